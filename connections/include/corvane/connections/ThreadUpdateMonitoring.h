// The monitoring thread: keeps the registry of connected drives current.
// About every 10 ms it asks each connected station's library for the
// station's state and copies every monitored value out of the libraries into
// the station's records. The libraries poll the drives on their own threads;
// this thread only collects what they hold, so views, the trip scan and the
// graph read the registry without talking to a library.
//
// Start sets the program's monitoring-active flag and runs the loop on a
// thread of its own: one poll, then a 10 ms wait (steady clock), so each poll
// starts one period after the previous one ended and polls never overlap.
// Stop clears the running flag, wakes the loop, waits for the poll in flight
// to end, joins the thread and clears monitoring-active. Nothing terminates
// the thread: a stop that takes longer than 3000 ms writes a trace line and
// keeps waiting (a poll is bounded by the drivers' time-outs).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace corvane::connections {

class CParmOnlineMap;

class CThreadUpdateMonitoring {
public:
    // The thread's message numbers.
    enum Message {
        StartMonitoringMessage = 0x84D,
        StopMonitoringMessage = 0x850
    };
    static constexpr std::chrono::milliseconds Period{10};
    static constexpr std::chrono::milliseconds StopTraceAfter{3000};

    // A stopped thread that will poll `registry`, which must outlive it.
    explicit CThreadUpdateMonitoring(CParmOnlineMap& registry);
    // Stops a running thread.
    ~CThreadUpdateMonitoring();
    CThreadUpdateMonitoring(const CThreadUpdateMonitoring&) = delete;
    CThreadUpdateMonitoring& operator=(const CThreadUpdateMonitoring&) = delete;

    // Starts monitoring. 0; 1 when it runs already (nothing changes).
    int Start();
    // Stops monitoring and returns once the thread has ended. 0; 1 when it
    // was not started (nothing changes).
    int Stop();
    // Start for 0x84D, Stop for 0x850, nothing (0) for 0x84E and 0x84F, 1
    // for any other number.
    int HandleMessage(int message);

    bool IsRunning() const;
    // Poll passes completed since construction.
    std::uint64_t GetPollCount() const;

    // One poll pass over the registry, holding its lookup lock for the pass:
    // every station's state, then the values of every station that answers.
    // The node words of stations that answer again are read from their
    // drives after the lock is released.
    static void PollStations(CParmOnlineMap& registry);

private:
    void run();

    CParmOnlineMap& registry_;
    std::mutex controlMutex_; // serialises Start and Stop
    mutable std::mutex mutex_; // guards the members below
    std::condition_variable wake_;
    bool running_ = false;
    bool finished_ = true;
    std::uint64_t polls_ = 0;
    std::thread thread_;
};

} // namespace corvane::connections
