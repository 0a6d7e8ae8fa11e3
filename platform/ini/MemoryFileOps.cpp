/*
 * Imitates the POSIX file calls on a map from path to bytes, with errno and -1 on failure. open()
 * ties a new descriptor to a shared file object, and read(), write() and fchmod() reach the file
 * through that descriptor, not through its path. A file therefore stays usable through open
 * descriptors after it is renamed, removed or replaced. One mutex guards both maps, and each
 * operation takes it once.
 */
#include "corvane/ini.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace corvane::ini {

namespace {

struct MemoryFile {
    std::string bytes;
    mode_t mode = 0644;
};

struct OpenFile {
    std::shared_ptr<MemoryFile> file;
    // Shared by reads and writes: either one moves it on by the bytes it handled.
    std::size_t offset = 0;
    bool writable = false;
};

// Descriptors far above what the process uses, so that a mix-up with a real
// one shows at once.
constexpr int firstDescriptor = 1 << 20;

int fail(int error)
{
    errno = error;
    return -1;
}

} // namespace

struct MemoryFileOps::Impl {
    mutable std::mutex mutex;
    std::map<std::string, std::shared_ptr<MemoryFile>> files;
    std::map<int, OpenFile> open;
    int nextDescriptor = firstDescriptor;

    // Call with the mutex held and use the pointer only while holding it, since close() erases the
    // entry.
    OpenFile* find(int fd)
    {
        const auto it = open.find(fd);
        return it == open.end() ? nullptr : &it->second;
    }
};

MemoryFileOps::MemoryFileOps() : d(std::make_unique<Impl>()) {}

MemoryFileOps::~MemoryFileOps() = default;

// Puts a new object in the map instead of changing the old one, so descriptors already open keep
// the earlier bytes. The mode starts again at 0644.
void MemoryFileOps::put(const std::string& path, std::string_view bytes)
{
    std::lock_guard lock(d->mutex);
    auto file = std::make_shared<MemoryFile>();
    file->bytes.assign(bytes);
    d->files[path] = std::move(file);
}

std::string MemoryFileOps::get(const std::string& path) const
{
    std::lock_guard lock(d->mutex);
    const auto it = d->files.find(path);
    return it == d->files.end() ? std::string() : it->second->bytes;
}

bool MemoryFileOps::exists(const std::string& path) const
{
    std::lock_guard lock(d->mutex);
    return d->files.count(path) != 0;
}

void MemoryFileOps::remove(const std::string& path)
{
    std::lock_guard lock(d->mutex);
    d->files.erase(path);
}

int MemoryFileOps::stat(const char* path, struct ::stat* info)
{
    std::lock_guard lock(d->mutex);
    const auto it = d->files.find(path);
    if (it == d->files.end())
        return fail(ENOENT);
    *info = {};
    info->st_mode = S_IFREG | it->second->mode;
    info->st_size = static_cast<off_t>(it->second->bytes.size());
    info->st_nlink = 1;
    return 0;
}

// Takes no lock itself: stat() does, and std::mutex must not be locked twice by one thread.
int MemoryFileOps::lstat(const char* path, struct ::stat* info)
{
    return stat(path, info);
}

ssize_t MemoryFileOps::readlink(const char*, char*, std::size_t)
{
    return fail(EINVAL); // there are no links
}

int MemoryFileOps::open(const char* path, int flags, mode_t mode)
{
    std::lock_guard lock(d->mutex);
    auto it = d->files.find(path);
    if (it != d->files.end() && (flags & O_CREAT) && (flags & O_EXCL))
        return fail(EEXIST);
    if (it == d->files.end()) {
        if (!(flags & O_CREAT))
            return fail(ENOENT);
        auto file = std::make_shared<MemoryFile>();
        // Applies only to a file created here, and no umask is taken off; an existing file keeps
        // its mode.
        file->mode = mode & 07777;
        it = d->files.emplace(path, std::move(file)).first;
    }
    const bool writable = (flags & O_ACCMODE) != O_RDONLY;
    if (writable && (flags & O_TRUNC))
        it->second->bytes.clear();
    // Numbers are not reused after close(), so a stale descriptor fails with EBADF instead of
    // reaching another file.
    const int fd = d->nextDescriptor++;
    d->open[fd] = OpenFile{it->second, 0, writable};
    return fd;
}

ssize_t MemoryFileOps::read(int fd, void* buffer, std::size_t size)
{
    std::lock_guard lock(d->mutex);
    OpenFile* f = d->find(fd);
    if (!f)
        return fail(EBADF);
    const std::string& bytes = f->file->bytes;
    // Another descriptor may have truncated the file, leaving the offset past the end; that reads
    // as end of file, 0 bytes.
    const std::size_t n = f->offset < bytes.size() ? std::min(size, bytes.size() - f->offset) : 0;
    std::memcpy(buffer, bytes.data() + f->offset, n);
    f->offset += n;
    return static_cast<ssize_t>(n);
}

ssize_t MemoryFileOps::write(int fd, const void* buffer, std::size_t size)
{
    std::lock_guard lock(d->mutex);
    OpenFile* f = d->find(fd);
    if (!f || !f->writable)
        return fail(EBADF);
    std::string& bytes = f->file->bytes;
    // Grows the file only when needed: 5 bytes written at offset 0 of an 8-byte file leave the
    // last 3 in place. A gap before the offset is filled with zero bytes.
    if (bytes.size() < f->offset + size)
        bytes.resize(f->offset + size);
    std::memcpy(bytes.data() + f->offset, buffer, size);
    f->offset += size;
    return static_cast<ssize_t>(size);
}

int MemoryFileOps::fchmod(int fd, mode_t mode)
{
    std::lock_guard lock(d->mutex);
    OpenFile* f = d->find(fd);
    if (!f)
        return fail(EBADF);
    f->file->mode = mode & 07777;
    return 0;
}

int MemoryFileOps::fsync(int fd)
{
    std::lock_guard lock(d->mutex);
    // There is nothing to flush, but an unknown descriptor still fails.
    return d->find(fd) ? 0 : fail(EBADF);
}

int MemoryFileOps::close(int fd)
{
    std::lock_guard lock(d->mutex);
    return d->open.erase(fd) ? 0 : fail(EBADF);
}

int MemoryFileOps::rename(const char* from, const char* to)
{
    std::lock_guard lock(d->mutex);
    const auto it = d->files.find(from);
    if (it == d->files.end())
        return fail(ENOENT);
    // Taken out before the erase, which invalidates `it`. Renaming a file to its own name thus
    // keeps it, and an existing target is replaced.
    std::shared_ptr<MemoryFile> file = it->second;
    d->files.erase(it);
    d->files[to] = std::move(file);
    return 0;
}

int MemoryFileOps::unlink(const char* path)
{
    std::lock_guard lock(d->mutex);
    return d->files.erase(path) ? 0 : fail(ENOENT);
}

} // namespace corvane::ini
