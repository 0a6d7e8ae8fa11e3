// Small POSIX helpers shared by the test kit's peers: error reporting, an
// owned descriptor, a listening TCP socket, a wake-up event for threads that
// sit in poll(), and bounded waits on a descriptor.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvane::testkit::detail {

// Throws std::system_error for errno with `what` as its message.
[[noreturn]] void throwErrno(const std::string& what);

// Two hex digits per byte, separated by blanks ("01 03 00 0a").
std::string hex(std::span<const std::uint8_t> bytes);

// Closes its descriptor on destruction.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// A TCP socket listening on the IPv4 address `host`, on a free port that the
// kernel picks and that is stored in `port`. An address that is not IPv4
// throws std::invalid_argument naming `who`; socket errors throw
// std::system_error.
Fd listenTcp(const std::string& host, int backlog, std::uint16_t& port, std::string_view who);

// An eventfd that a worker thread polls beside its descriptors; once
// signalled it stays readable, so every later wait returns at once.
class WakeEvent {
public:
    WakeEvent();
    void signal();
    bool signalled() const;
    int fd() const { return fd_.get(); }

private:
    Fd fd_;
};

enum class Ready { Readable, Hangup, Woken, TimedOut };

// Waits until `fd` has data (or an error or hang-up to report), the wake
// event fires or `timeout` passes. The wake event wins over the descriptor.
Ready waitReadable(int fd, const WakeEvent& wake, std::chrono::milliseconds timeout);

// Waits until `fd` can take more bytes; false on time-out or wake-up.
bool waitWritable(int fd, const WakeEvent& wake, std::chrono::milliseconds timeout);

// Sleeps for `duration` unless the wake event fires first; false when woken.
bool sleepUnlessWoken(const WakeEvent& wake, std::chrono::milliseconds duration);

// Milliseconds left until `deadline`, never negative.
std::chrono::milliseconds remaining(std::chrono::steady_clock::time_point deadline);

} // namespace corvane::testkit::detail
