// The inside of the simulator, shared by Simulator.cpp, Station.cpp and
// RtuLink.cpp.
#pragma once

#include "corvane/drivesim/Simulator.h"
#include "HexWord.h"

#include <modbus/modbus.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace corvane::drivesim {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace detail {

// Waiting for the rest of a request that has begun (TCP), and for a reply
// write to get through.
constexpr auto byteTimeout = 500ms;
constexpr auto writeTimeout = 1000ms;
// RTU: a frame still incomplete this long after its last byte is dropped;
// a frame of a function whose length we do not know ends at this silence.
constexpr auto rtuStaleFrame = 100ms;
constexpr auto rtuSilence = 20ms;

[[noreturn]] inline void throwErrno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept
    {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

inline void setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        throwErrno("fcntl");
}

// Tells a station's thread to end; every wait of the thread watches it.
class WakeEvent {
public:
    WakeEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        if (!fd_.valid())
            throwErrno("eventfd");
    }
    void signal()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd_.get(), &one, sizeof one);
        signalled_ = true;
    }
    bool signalled() const { return signalled_; }
    int fd() const { return fd_.get(); }

private:
    Fd fd_;
    std::atomic<bool> signalled_{false};
};

// Sleeps `duration` unless woken first; false when woken.
inline bool sleepUnlessWoken(const WakeEvent& wake, Clock::duration duration)
{
    const auto until = Clock::now() + duration;
    while (!wake.signalled()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left <= 0ms)
            return true;
        pollfd p{wake.fd(), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 200)));
    }
    return false;
}

// Writes all of `bytes`; false when the peer is gone, the write does not get
// through in time or the thread is told to end.
inline bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size, bool socket,
              const WakeEvent& wake)
{
    const auto until = Clock::now() + writeTimeout;
    while (size > 0) {
        const ssize_t n = socket ? ::send(fd, bytes, size, MSG_NOSIGNAL) : ::write(fd, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        if (wake.signalled() || Clock::now() >= until)
            return false;
        pollfd p[2] = {{fd, POLLOUT, 0}, {wake.fd(), POLLIN, 0}};
        ::poll(p, 2, 50);
    }
    return true;
}

// libmodbus writes its replies into one end of a socket pair; the station
// takes them from the other end, so it can send them as it likes (late,
// split, spoiled). RTU requests reach libmodbus the same way.
class Pipe {
public:
    Pipe()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) < 0)
            throwErrno("socketpair");
        ours_ = Fd(fds[0]);
        theirs_ = Fd(fds[1]);
        setNonBlocking(fds[0]);
        setNonBlocking(fds[1]);
    }
    // The end libmodbus reads from and writes to.
    int libmodbusEnd() const { return theirs_.get(); }

    void put(const std::uint8_t* bytes, std::size_t size)
    {
        if (::send(ours_.get(), bytes, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size))
            throwErrno("socketpair send");
    }
    std::vector<std::uint8_t> take() { return drain(ours_.get()); }
    // Drops what libmodbus left unread.
    void discardUnread() { drain(theirs_.get()); }

private:
    static std::vector<std::uint8_t> drain(int fd)
    {
        std::vector<std::uint8_t> out;
        std::uint8_t buf[512];
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n > 0)
                out.insert(out.end(), buf, buf + n);
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break;
        }
        return out;
    }

    Fd ours_;
    Fd theirs_;
};

// A libmodbus context used only for its framing: it never connects; its
// descriptor is set before each use.
inline modbus_t* newContext(bool tcp)
{
    modbus_t* ctx = tcp ? modbus_new_tcp("127.0.0.1", 1502)
                        : modbus_new_rtu("/dev/null", 19200, 'N', 8, 1);
    if (!ctx)
        throwErrno("cannot make a libmodbus context");
    const auto us = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(byteTimeout).count());
    modbus_set_indication_timeout(ctx, 0, us);
    modbus_set_byte_timeout(ctx, 0, us);
    return ctx;
}

struct ContextDeleter {
    void operator()(modbus_t* ctx) const { modbus_free(ctx); }
};
using Context = std::unique_ptr<modbus_t, ContextDeleter>;

struct MotionState {
    Motion motion;
    int reads = 0;
};

struct Rule {
    Fault fault;
    int taken = 0;
    int passed = 0; // requests let pass, up to fault.after
};

// What a station does with a request.
struct Reply {
    enum class Action { Send, Nothing, Close };
    Action action = Action::Nothing;
    std::vector<std::uint8_t> bytes;
    int splitMs = -1; // >= 0: in two writes this far apart
};

} // namespace detail

using namespace detail;

// ---------------------------------------------------------------------------
// Simulator::Impl: the clock of the motions, the log, the stations
// ---------------------------------------------------------------------------

struct Simulator::Impl {
    const Clock::time_point start = Clock::now();

    mutable std::mutex clockMutex;
    bool frozen = false;
    Clock::time_point frozenAt;
    Clock::duration frozenTotal{};

    mutable std::mutex logMutex;
    std::vector<Request> log;
    bool keepRequests = true;
    std::ostream* logOut = nullptr;

    mutable std::mutex stationsMutex;
    std::vector<std::unique_ptr<Station>> stations;
    std::vector<std::unique_ptr<RtuLink>> links;

    std::int64_t motionMs() const
    {
        std::lock_guard lock(clockMutex);
        const Clock::time_point now = frozen ? frozenAt : Clock::now();
        return std::chrono::duration_cast<std::chrono::milliseconds>(now - start - frozenTotal)
            .count();
    }
    bool isFrozen() const
    {
        std::lock_guard lock(clockMutex);
        return frozen;
    }

    void record(const Request& r)
    {
        std::lock_guard lock(logMutex);
        if (keepRequests)
            log.push_back(r);
        if (!logOut)
            return;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(r.time - start).count();
        std::string frac = std::to_string(ms % 1000);
        frac.insert(0, 3 - frac.size(), '0');
        std::string line = std::to_string(ms / 1000) + '.' + frac + ' ' + r.station + " unit "
            + std::to_string(r.unit) + " fn " + std::to_string(r.function) + " wire "
            + hexWord(r.wireAddress) + " address " + hexWord(r.address)
            + (r.function == 6 ? " value " : " count ") + std::to_string(r.value);
        if (!r.fault.empty())
            line += " fault " + r.fault;
        *logOut << line << '\n';
        logOut->flush();
    }
};

struct Station::Impl {
    Simulator::Impl* sim = nullptr;
    bool tcp = false;
    std::string name;
    std::string host;
    std::uint16_t port = 0;
    int slave = 0;
    int tag = 0;
    std::string description;

    // Guards everything below up to the counters.
    mutable std::mutex mutex;
    modbus_mapping_t* mapping = nullptr; // by wire address
    std::bitset<65536> served;           // by program address
    std::map<std::uint16_t, MotionState> motions;
    std::map<std::uint16_t, WriteLimit> limits;
    std::optional<std::uint16_t> poleWordAddress;
    std::optional<std::uint16_t> tripCodeAddress;
    std::optional<std::uint16_t> warningCodeAddress;
    std::vector<Rule> rules;
    int requestCount = 0;
    int poleWordWrites = 0;

    std::atomic<int> accepts{0};
    std::atomic<int> open{0};

    // TCP: the station's own thread.
    Fd listener;
    std::unique_ptr<WakeEvent> wake;
    std::thread thread;

    ~Impl()
    {
        stopThread();
        if (mapping)
            modbus_mapping_free(mapping);
    }

    std::uint16_t wire(std::uint16_t address) const
    {
        return tcp ? address : static_cast<std::uint16_t>(address - 1);
    }
    std::uint16_t program(std::uint16_t wireAddress) const
    {
        return tcp ? wireAddress : static_cast<std::uint16_t>(wireAddress + 1);
    }

    // With the mutex held.
    std::uint16_t& cell(std::uint16_t address) { return mapping->tab_registers[wire(address)]; }
    std::uint16_t motionValue(MotionState& m, bool countRead) const;
    std::uint16_t valueOf(std::uint16_t address, bool countRead);
    void applyWrite(std::uint16_t address, std::uint16_t value);
    void applyImageFault(const Fault& fault);
    void addFaultLocked(const Fault& fault);

    void load(const StationImage& image);
    Reply serve(modbus_t* ctx, const std::uint8_t* req, int length, Pipe& pipe,
                const WakeEvent& wake);
    // `substitute`: an answer fault whose value the read answers for the
    // addresses it covers.
    std::vector<std::uint8_t> answer(modbus_t* ctx, const std::uint8_t* req, int length,
                                     Pipe& pipe, const Fault* substitute = nullptr);
    std::vector<std::uint8_t> exceptionReply(modbus_t* ctx, const std::uint8_t* req, int code,
                                             Pipe& pipe);

    void startThread();
    void stopThread();
    void runTcp();
};

// Sends a reply on `fd`; false when the connection is to be closed.
bool sendReply(int fd, bool socket, const Reply& reply, const WakeEvent& wake);

struct RtuLink::Impl {
    Simulator::Impl* sim = nullptr;
    std::filesystem::path path;

    mutable std::mutex mutex;
    std::map<int, Station::Impl*> slaves;
    std::string device;
    bool up = false;

    // Touched only by the thread that starts and stops the link, and by the
    // link's own thread while it runs.
    Fd master;
    Fd idleSlave;
    std::unique_ptr<WakeEvent> wake;
    std::thread thread;

    ~Impl() { goDown(); }

    void comeUp();
    void goDown();
    void run();
    // False when the frame was ours but broken (bad CRC).
    bool handleFrame(modbus_t* ctx, Pipe& pipe, const std::vector<std::uint8_t>& frame);
};

} // namespace corvane::drivesim
