// The launcher watch: a thread that waits for another process to end.
//
// A proxy start names the launcher's process id; the program closes when
// that process ends, so that it does not outlive its launcher:
//
//     auto watch = std::make_unique<procwatch::CProcessMonitor>([frame] { ... queue a close ... });
//     watch->Watch(launcherPid);
//     ...
//     watch.reset();   // stops and joins the thread, nothing is reported
//
// The thread waits on a pidfd of the process and on the monitor's own stop
// event (an eventfd). Where pidfd_open is refused, it asks kill(pid, 0)
// every 250 ms instead.
#pragma once

#include <sys/types.h>

#include <functional>
#include <thread>

namespace corvane::procwatch {

class CProcessMonitor {
public:
    // Runs on the watch thread, once, when the watched process has ended.
    using EndedHandler = std::function<void()>;

    enum class Method {
        Automatic, // pidfd, or polling where pidfd_open is refused
        PollOnly,  // always kill(pid, 0) every 250 ms
    };

    explicit CProcessMonitor(EndedHandler onEnded, Method method = Method::Automatic);
    // Signals the stop event and joins the thread; the handler is not called
    // afterwards (nor during, unless the process had already ended).
    ~CProcessMonitor();
    CProcessMonitor(const CProcessMonitor&) = delete;
    CProcessMonitor& operator=(const CProcessMonitor&) = delete;

    // Stops any earlier watch, then watches `pid`. False, and no thread,
    // when pid is not positive or names no process (it has already ended):
    // then the handler is never called.
    bool Watch(pid_t pid);

    // Whether a watch thread was started and has not been stopped.
    bool watching() const { return thread_.joinable(); }

private:
    void stop();
    void waitPidfd(int pidfd);
    void waitPolling(pid_t pid);

    EndedHandler onEnded_;
    Method method_;
    int stopEvent_ = -1;
    std::thread thread_;
};

} // namespace corvane::procwatch
