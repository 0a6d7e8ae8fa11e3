/*
 * Writes channel values to a time-stamped CSV file, one line per call, and picks unused names for
 * such files. A record file must be opened before lines are written; opening again closes the
 * current file and starts another. The descriptor is the shared state, with a negative value
 * meaning closed.
 */
#include "corvane/graph/RecordFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::graph {

namespace {
std::string formatLocal(std::time_t when, const char* format)
{
    std::tm local{};
    localtime_r(&when, &local);
    char buffer[64];
    const std::size_t n = std::strftime(buffer, sizeof buffer, format, &local);
    return std::string(buffer, n);
}

// The first try has no suffix; later ones add _1, _2 and so on before the extension.
std::string candidate(const std::string& folder, std::time_t when, const std::string& ext, int n)
{
    std::string name = folder;
    if (!name.empty() && name.back() != '/')
        name += '/';
    name += "Snapshot_" + formatLocal(when, "%Y%m%d%H%M%S");
    if (n > 0)
        name += "_" + std::to_string(n);
    return name + ext;
}

std::time_t now()
{
    return std::time(nullptr);
}
} // namespace

// Only picks a name and creates nothing. lstat does not follow links, so a dangling link also
// counts as taken.
std::string MakeStampedFileName(const std::string& folder, std::time_t when, const std::string& ext)
{
    for (int n = 0;; ++n) {
        const std::string name = candidate(folder, when, ext, n);
        struct stat info {};
        if (::lstat(name.c_str(), &info) != 0 && errno == ENOENT)
            return name;
    }
}

// An empty clock is replaced by the system time, so clock_ can be called without a check.
CRecordFile::CRecordFile(std::function<std::string()> folder, WallClock clock)
    : folder_(std::move(folder)), clock_(clock ? std::move(clock) : WallClock(now))
{
}

CRecordFile::~CRecordFile()
{
    close();
}

bool CRecordFile::open()
{
    close();
    // The folder is asked for at each opening, so a changed setting takes effect with the next
    // file. The time is read once, so retries differ only in their suffix.
    const std::string folder = folder_();
    const std::time_t when = clock_();
    // Created exclusively: a name taken meanwhile moves on to the next.
    for (int n = 0; n < 10000; ++n) {
        const std::string name = candidate(folder, when, ".csv", n);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            fd_ = fd;
            path_ = name;
            return true;
        }
        // Only a taken name is worth another try; a missing folder, for example, would fail for
        // each suffix.
        if (errno != EEXIST)
            return false;
    }
    return false;
}

std::string CRecordFile::LineText(std::time_t when, const std::array<std::string, kChannelCount>& texts)
{
    std::string line = formatLocal(when, "%Y.%m.%d %H:%M:%S");
    // An empty text still adds its separator, which keeps later channels in their columns.
    for (const std::string& t : texts)
        line += ", " + t;
    line += "\r\n";
    return line;
}

bool CRecordFile::writeLine(const std::array<std::string, kChannelCount>& texts)
{
    if (fd_ < 0)
        return false;
    const std::string line = LineText(clock_(), texts);
    ssize_t n;
    do
        n = ::write(fd_, line.data(), line.size());
    while (n < 0 && errno == EINTR);
    // A partly written line counts as failure.
    return n == static_cast<ssize_t>(line.size());
}

// Resetting the descriptor makes a second call harmless, as when the destructor follows an
// explicit close.
void CRecordFile::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

} // namespace corvane::graph
