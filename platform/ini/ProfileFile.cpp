#include "ProfileFile.h"

#include "corvane/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace corvane::ini {

FileOps::~FileOps() = default;

int FileOps::stat(const char* path, struct ::stat* info)
{
    return ::stat(path, info);
}

int FileOps::lstat(const char* path, struct ::stat* info)
{
    return ::lstat(path, info);
}

ssize_t FileOps::readlink(const char* path, char* buffer, std::size_t size)
{
    return ::readlink(path, buffer, size);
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

namespace {

// The file a write to `path` replaces: `path` itself, or, when it is a
// symbolic link, the file the chain of links ends at (which need not exist
// yet). False, with errno set, for a chain that does not end.
bool writeTarget(const std::filesystem::path& path, std::filesystem::path& target)
{
    constexpr int maxLinks = 40; // as the kernel allows
    target = path;
    for (int hops = 0; hops <= maxLinks; ++hops) {
        struct ::stat info {};
        if (ops().lstat(target.c_str(), &info) != 0)
            return errno == ENOENT; // a new file under this name
        if (!S_ISLNK(info.st_mode))
            return true;
        std::string link(std::max<std::size_t>(static_cast<std::size_t>(info.st_size), 255) + 1,
                         '\0');
        const ssize_t n = ops().readlink(target.c_str(), link.data(), link.size());
        if (n < 0)
            return false;
        if (static_cast<std::size_t>(n) >= link.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        link.resize(static_cast<std::size_t>(n));
        const std::filesystem::path next(link);
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    errno = ELOOP;
    return false;
}

} // namespace

bool replaceFile(const std::filesystem::path& path, const std::string& bytes,
                 const FileContent& old)
{
    if (old.status == ReadStatus::Unreadable)
        return false;
    const bool existed = old.status == ReadStatus::Ok;
    // A file that nobody may write is the user's way of keeping it as it
    // is; renaming over it would ignore that (and does not even need the
    // write bit).
    if (existed && (old.permissions & 0222) == 0) {
        errno = EACCES;
        return false;
    }
    // A link stays a link: the file it names is replaced, in that file's
    // own folder, so that the rename stays atomic.
    std::filesystem::path target;
    if (!writeTarget(path, target))
        return false;
    const std::string base = target.string() + ".tmp-" + text::formatInt(::getpid()) + "-";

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
    ok = ok && ops().rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok)
        ops().unlink(temporary.c_str());
    return ok;
}

} // namespace detail
} // namespace corvane::ini
