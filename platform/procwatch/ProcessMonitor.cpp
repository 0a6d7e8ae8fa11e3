#include "corvane/procwatch.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

namespace corvane::procwatch {

namespace {

constexpr int kPollPeriodMs = 250;

int openPidfd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Whether the stop event is signalled, waiting at most timeoutMs (-1: no
// limit). Also true when the wait itself fails, so the thread ends.
bool waitStop(int stopEvent, int timeoutMs)
{
    pollfd fd{stopEvent, POLLIN, 0};
    for (;;) {
        const int n = ::poll(&fd, 1, timeoutMs);
        if (n >= 0)
            return n > 0;
        if (errno != EINTR)
            return true;
    }
}

} // namespace

CProcessMonitor::CProcessMonitor(EndedHandler onEnded, Method method)
    : onEnded_(std::move(onEnded)), method_(method)
{
    stopEvent_ = ::eventfd(0, EFD_CLOEXEC);
    if (stopEvent_ < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

CProcessMonitor::~CProcessMonitor()
{
    stop();
    ::close(stopEvent_);
}

void CProcessMonitor::stop()
{
    if (!thread_.joinable())
        return;
    const std::uint64_t one = 1;
    while (::write(stopEvent_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
    // Reset the event for a later Watch().
    std::uint64_t value = 0;
    while (::read(stopEvent_, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

bool CProcessMonitor::Watch(pid_t pid)
{
    stop();
    if (pid <= 0)
        return false;
    if (method_ == Method::Automatic) {
        const int pidfd = openPidfd(pid);
        if (pidfd >= 0) {
            thread_ = std::thread([this, pidfd] { waitPidfd(pidfd); });
            return true;
        }
        if (errno == ESRCH)
            return false;
    }
    // kill(pid, 0) fails with EPERM for a process of another user, which is
    // still alive; only ESRCH says it is gone.
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    thread_ = std::thread([this, pid] { waitPolling(pid); });
    return true;
}

void CProcessMonitor::waitPidfd(int pidfd)
{
    pollfd fds[2] = {{stopEvent_, POLLIN, 0}, {pidfd, POLLIN, 0}};
    bool ended = false;
    for (;;) {
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        // The stop event wins over a process that ended at the same moment:
        // a watch being destroyed reports nothing.
        ended = n > 0 && !(fds[0].revents & POLLIN) && (fds[1].revents & POLLIN);
        break;
    }
    ::close(pidfd);
    if (ended && onEnded_)
        onEnded_();
}

void CProcessMonitor::waitPolling(pid_t pid)
{
    while (!waitStop(stopEvent_, kPollPeriodMs)) {
        if (::kill(pid, 0) != 0 && errno == ESRCH) {
            if (onEnded_)
                onEnded_();
            return;
        }
    }
}

} // namespace corvane::procwatch
