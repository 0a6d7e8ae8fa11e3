/*
 * Starts short-lived child processes and checks when CProcessMonitor reports their end, once with
 * Method::Automatic and once with Method::PollOnly. A Sleeper supplies a process that ends by
 * itself or by a signal, and a Recorder counts the handler's calls made on the watch thread. Each
 * test sets its time limits around the 250 ms poll interval, so that the slower method passes too.
 */
#include "corvane/procwatch.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

extern char** environ;

namespace corvane::procwatch {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A `sleep` child that a reaper thread waits for, so it leaves no zombie:
// kill(pid, 0) still finds a zombie, and a real launcher is not our child.
class Sleeper {
public:
    explicit Sleeper(const char* seconds)
    {
        char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>(seconds), nullptr};
        if (posix_spawnp(&pid_, "sleep", nullptr, nullptr, argv, environ) != 0)
            throw std::runtime_error("cannot start sleep");
        // The lambda copies the pid and does not touch the Sleeper, so the thread depends on no
        // member.
        reaper_ = std::thread([pid = pid_] { ::waitpid(pid, nullptr, 0); });
    }
    ~Sleeper()
    {
        // After waitEnd() the thread is no longer joinable and the kill is skipped; the reaped pid
        // could by then name another process.
        if (reaper_.joinable()) {
            ::kill(pid_, SIGKILL);
            reaper_.join();
        }
    }
    pid_t pid() const { return pid_; }
    // Waits until the process has ended and been reaped.
    void waitEnd() { reaper_.join(); }

private:
    pid_t pid_ = 0;
    std::thread reaper_;
};

// Records the handler's calls, from whichever thread makes them.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;

    CProcessMonitor::EndedHandler handler()
    {
        // The handler keeps a bare pointer to this Recorder. The tests declare the Recorder before
        // the monitor, so the monitor is destroyed, and its thread joined, first.
        return [this] {
            std::lock_guard lock(mutex);
            ++calls;
            changed.notify_all();
        };
    }
    bool waitCall(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex);
        // The predicate also catches a call made before the wait began. As calls is not reset,
        // waitCall() returns at once after the first report.
        return changed.wait_for(lock, limit, [this] { return calls > 0; });
    }
    int count()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
};

class ProcessMonitorTest : public testing::TestWithParam<CProcessMonitor::Method> {};

TEST_P(ProcessMonitorTest, ReportsTheEndOfTheProcessOnce)
{
    Recorder recorder;
    CProcessMonitor monitor(recorder.handler(), GetParam());
    // The child ends after about 500 ms, outside the 300 ms in which no report may come. Polling
    // can add up to 250 ms, so a report near 750 ms still meets the 1500 ms limit.
    Sleeper launcher("0.5");
    const auto start = Clock::now();
    ASSERT_TRUE(monitor.Watch(launcher.pid()));
    EXPECT_FALSE(recorder.waitCall(300ms)) << "reported while the process still runs";
    ASSERT_TRUE(recorder.waitCall(1500ms));
    EXPECT_LT(Clock::now() - start, 1500ms);
    // Longer than one poll interval, so that a second report from a thread still polling would be
    // counted.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(recorder.count(), 1);
}

TEST_P(ProcessMonitorTest, DestroyedWatchReportsNothingAndJoinsAtOnce)
{
    Recorder recorder;
    Sleeper launcher("0.3");
    auto monitor = std::make_unique<CProcessMonitor>(recorder.handler(), GetParam());
    ASSERT_TRUE(monitor->Watch(launcher.pid()));
    std::this_thread::sleep_for(50ms);
    const auto start = Clock::now();
    monitor.reset();
    // The limit lies below the 250 ms interval: the polling thread has to be woken by the stop
    // event, not by the end of its pause.
    EXPECT_LT(Clock::now() - start, 100ms);
    launcher.waitEnd();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(recorder.count(), 0);
}

TEST_P(ProcessMonitorTest, NoProcessGivesNoWatch)
{
    pid_t ended = 0;
    char* argv[] = {const_cast<char*>("true"), nullptr};
    ASSERT_EQ(posix_spawnp(&ended, "true", nullptr, nullptr, argv, environ), 0);
    // Reaping the child here is what makes its pid name no process; as a zombie it would still be
    // found.
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);

    Recorder recorder;
    // For kill(), 0 means the caller's process group and -1 every process it may signal, so both
    // would seem to exist if Watch() did not refuse them by value.
    for (const pid_t pid : {ended, pid_t(0), pid_t(-1)}) {
        CProcessMonitor monitor(recorder.handler(), GetParam());
        EXPECT_FALSE(monitor.Watch(pid)) << pid;
        EXPECT_FALSE(monitor.watching()) << pid;
    }
    EXPECT_EQ(recorder.count(), 0);
}

TEST_P(ProcessMonitorTest, NewWatchReplacesTheOld)
{
    Recorder recorder;
    CProcessMonitor monitor(recorder.handler(), GetParam());
    Sleeper first("0.3");
    Sleeper second("30");
    ASSERT_TRUE(monitor.Watch(first.pid()));
    ASSERT_TRUE(monitor.Watch(second.pid()));
    first.waitEnd();
    // The first process has ended by now, and 600 ms spans two poll intervals, so a leftover watch
    // on it would show here.
    EXPECT_FALSE(recorder.waitCall(600ms));
    ::kill(second.pid(), SIGTERM);
    second.waitEnd();
    EXPECT_TRUE(recorder.waitCall(1500ms));
}

INSTANTIATE_TEST_SUITE_P(Methods, ProcessMonitorTest,
                         testing::Values(CProcessMonitor::Method::Automatic,
                                         CProcessMonitor::Method::PollOnly),
                         [](const auto& info) {
                             // The returned text becomes the last part of the test name, where
                             // GoogleTest accepts only letters, digits and underscores.
                             return std::string(info.param == CProcessMonitor::Method::Automatic
                                                    ? "Pidfd"
                                                    : "Polling");
                         });

} // namespace
} // namespace corvane::procwatch
