#include "ProfileFile.h"

#include "corvane/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvane::ini {

FileOps::~FileOps() = default;

int FileOps::stat(const char* path, struct ::stat* info)
{
    return ::stat(path, info);
}

int FileOps::open(const char* path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

ssize_t FileOps::read(int fd, void* buffer, std::size_t size)
{
    return ::read(fd, buffer, size);
}

ssize_t FileOps::write(int fd, const void* buffer, std::size_t size)
{
    return ::write(fd, buffer, size);
}

int FileOps::fchmod(int fd, mode_t mode)
{
    return ::fchmod(fd, mode);
}

int FileOps::fsync(int fd)
{
    return ::fsync(fd);
}

int FileOps::close(int fd)
{
    return ::close(fd);
}

int FileOps::rename(const char* from, const char* to)
{
    return ::rename(from, to);
}

int FileOps::unlink(const char* path)
{
    return ::unlink(path);
}

namespace {

std::mutex& profileMutex()
{
    static std::mutex mutex;
    return mutex;
}

FileOps& realOps()
{
    static FileOps ops;
    return ops;
}

// Guarded by profileMutex().
FileOps* installedOps = nullptr;
unsigned temporaryCounter = 0;

FileOps& ops()
{
    return installedOps ? *installedOps : realOps();
}

bool writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ops().write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

void installFileOps(FileOps* fileOps)
{
    std::lock_guard lock(profileMutex());
    installedOps = fileOps;
}

namespace detail {

std::unique_lock<std::mutex> lockProfiles()
{
    return std::unique_lock(profileMutex());
}

FileContent readFile(const std::filesystem::path& path)
{
    FileContent result;
    struct ::stat info {};
    if (ops().stat(path.c_str(), &info) != 0) {
        result.status = errno == ENOENT || errno == ENOTDIR ? ReadStatus::Missing
                                                            : ReadStatus::Unreadable;
        return result;
    }
    // A directory, a device or a pipe is no profile file (and a pipe would
    // block the read).
    result.status = ReadStatus::Unreadable;
    if (!S_ISREG(info.st_mode))
        return result;
    result.permissions = info.st_mode & 07777;
    const int fd = ops().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return result;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ops().read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ops().close(fd);
            result.bytes.clear();
            return result;
        }
        if (n == 0)
            break;
        result.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ops().close(fd);
    result.status = ReadStatus::Ok;
    return result;
}

bool replaceFile(const std::filesystem::path& path, const std::string& bytes,
                 const FileContent& old)
{
    if (old.status == ReadStatus::Unreadable)
        return false;
    const bool existed = old.status == ReadStatus::Ok;
    const std::string base = path.string() + ".tmp-" + text::formatInt(::getpid()) + "-";

    // A new file gets the usual bits the umask leaves; a replaced one is
    // created private and then given the old file's bits.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = base + text::formatInt(++temporaryCounter);
        fd = ops().open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        existed ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    bool ok = (!existed || ops().fchmod(fd, old.permissions) == 0) && writeAll(fd, bytes)
              && ops().fsync(fd) == 0;
    ok = ops().close(fd) == 0 && ok;
    ok = ok && ops().rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        ops().unlink(temporary.c_str());
    return ok;
}

} // namespace detail
} // namespace corvane::ini
