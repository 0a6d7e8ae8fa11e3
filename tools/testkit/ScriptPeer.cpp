/*
 * Plays a fixed list of steps against the program under test, over a TCP connection or a pty
 * master. The builder calls queue steps, start() hands them to one thread, and run() executes them
 * in order until one throws. Incoming bytes pass through pump() into two places: a log for the
 * test to inspect and a queue that the expect steps consume. The mutex covers the log and the
 * result, while the step list needs no lock because it is frozen once the thread starts.
 * Destroying the peer wakes the thread out of any wait and joins it.
 */
#include "corvane/testkit/ScriptPeer.h"

#include "Posix.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace corvane::testkit {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Works bit by bit from the low end: each set bit shifted out folds in the constant. The single
// byte 01 gives 0x807E, and an empty span returns the start value 0xFFFF.
std::uint16_t crc16Modbus(std::span<const std::uint8_t> bytes)
{
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

Bytes rtuFrame(std::uint8_t slave, const Bytes& pdu)
{
    Bytes frame;
    frame.reserve(pdu.size() + 3);
    frame.push_back(slave);
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    // Computed before the checksum bytes are appended, so it covers the slave address and the pdu.
    // Slave 1 with pdu 03 00 00 00 0a has the checksum 0xCDC5, sent low byte first as c5 cd.
    const std::uint16_t crc = crc16Modbus(frame);
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

Bytes mbapFrame(std::uint16_t transaction, std::uint8_t unit, const Bytes& pdu)
{
    // The length field counts the unit byte as well as the pdu, but not the six bytes up to and
    // including itself. A pdu of 5 bytes is announced as 00 06. Unlike the RTU checksum, these
    // fields go high byte first.
    const std::size_t length = pdu.size() + 1;
    Bytes frame = {static_cast<std::uint8_t>(transaction >> 8),
                   static_cast<std::uint8_t>(transaction & 0xFF),
                   0,
                   0,
                   static_cast<std::uint8_t>(length >> 8),
                   static_cast<std::uint8_t>(length & 0xFF),
                   unit};
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    return frame;
}

namespace {

// Waiting for a client has this limit of its own, separate from the timeout of the step that needs
// the connection. The failure text in channel() spells out 30 s, so change both together.
constexpr auto acceptTimeout = 30s;
constexpr auto writeTimeout = 10s;

enum class StepKind { Expect, ExpectLength, Send, SendSplit, Wait, Silence, Close };

// Which fields count depends on the kind: count is the expected length or the split point, and
// duration is a timeout, a gap or a pause.
struct Step {
    StepKind kind;
    Bytes bytes;
    std::size_t count = 0;
    std::chrono::milliseconds duration{0};

    std::string describe() const
    {
        switch (kind) {
        case StepKind::Expect:
            return "expect " + detail::hex(bytes);
        case StepKind::ExpectLength:
            return "expect " + std::to_string(count) + " bytes";
        case StepKind::Send:
            return "send " + detail::hex(bytes);
        case StepKind::SendSplit:
            return "send split at " + std::to_string(count) + ": " + detail::hex(bytes);
        case StepKind::Wait:
            return "wait " + std::to_string(duration.count()) + " ms";
        case StepKind::Silence:
            return "silence " + std::to_string(duration.count()) + " ms";
        case StepKind::Close:
            return "close";
        }
        return {};
    }
};

// A step that cannot go on; the message says why.
struct StepFailed {
    std::string message;
};

} // namespace

struct ScriptPeer::Impl {
    bool tcp = false;
    std::uint16_t port = 0;
    detail::Fd listener;
    // Invalid until channel() accepts a client, and again after a close step.
    detail::Fd connection; // TCP only
    // Borrowed from the caller and never closed here, so it must stay open until the script thread
    // has ended.
    int ptyFd = -1;

    std::vector<Step> steps;
    bool started = false;
    std::thread thread;
    detail::WakeEvent wake;

    // Guards the log and the result.
    mutable std::mutex mutex;
    std::condition_variable finishedChanged;
    std::vector<ReceivedByte> log;
    ScriptResult result;

    // Only the script thread touches this.
    std::deque<std::uint8_t> queued;

    void run();
    void execute(const Step& step);
    int channel(); // the descriptor to talk through, accepting a client if need be
    // Reads what is there (waiting until `deadline`); false on time-out.
    bool pump(Clock::time_point deadline);
    void pumpUntil(Clock::time_point deadline);
    void take(std::size_t count, std::chrono::milliseconds timeout, Bytes* out);
    void write(std::span<const std::uint8_t> bytes);
};

void ScriptPeer::Impl::run()
{
    // The outcome is built in a local and published once at the end, so waitFinished() never sees
    // a half-written result.
    ScriptResult r;
    r.passed = true;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        try {
            execute(steps[i]);
        } catch (const StepFailed& f) {
            r.passed = false;
            r.failedStep = static_cast<int>(i);
            r.message = "step " + std::to_string(i) + " (" + steps[i].describe() + "): " + f.message;
            // Later steps depend on the state that earlier ones leave, so the first failure ends
            // the script. Its index counts from 0.
            break;
        } catch (const std::exception& e) {
            r.passed = false;
            r.failedStep = static_cast<int>(i);
            r.message = "step " + std::to_string(i) + " (" + steps[i].describe() + "): " + e.what();
            break;
        }
    }
    r.finished = true;
    std::lock_guard lock(mutex);
    result = r;
    finishedChanged.notify_all();
}

int ScriptPeer::Impl::channel()
{
    if (!tcp)
        return ptyFd;
    // One client serves all steps until a close step drops it; the next step that needs the
    // channel then accepts another.
    if (connection.valid())
        return connection.get();
    switch (detail::waitReadable(listener.get(), wake, acceptTimeout)) {
    case detail::Ready::Woken:
        throw StepFailed{"stopped"};
    case detail::Ready::TimedOut:
    case detail::Ready::Hangup:
        throw StepFailed{"no client connected within 30 s"};
    case detail::Ready::Readable:
        break;
    }
    connection.reset(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.valid())
        detail::throwErrno("accept");
    // Turns off Nagle's algorithm, so small writes, such as the first half of a split send, are
    // not held back to be merged with later ones.
    const int one = 1;
    ::setsockopt(connection.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return connection.get();
}

// True means only that the time was not up, not that bytes arrived, so callers must check the
// queue or the clock again.
bool ScriptPeer::Impl::pump(Clock::time_point deadline)
{
    const int fd = channel();
    switch (detail::waitReadable(fd, wake, detail::remaining(deadline))) {
    case detail::Ready::Woken:
        throw StepFailed{"stopped"};
    case detail::Ready::TimedOut:
        return false;
    case detail::Ready::Hangup:
    case detail::Ready::Readable:
        break;
    }
    std::uint8_t buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A TCP peer that closes shows up as a zero read, while a pty master on Linux reports EIO once
    // no slave descriptor is open.
    if (n == 0 || (n < 0 && errno == EIO))
        throw StepFailed{"the other side closed"};
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN)
            return true;
        detail::throwErrno("read");
    }
    // Bytes from one read() share this timestamp, so the log cannot show gaps between bytes that
    // were picked up together.
    const auto now = Clock::now();
    std::lock_guard lock(mutex);
    for (ssize_t i = 0; i < n; ++i) {
        log.push_back({now, buffer[i]});
        queued.push_back(buffer[i]);
    }
    return true;
}

void ScriptPeer::Impl::pumpUntil(Clock::time_point deadline)
{
    // Keeps reading during a pause, so arriving bytes get timely log entries and a close by the
    // other side fails the step at once. The result of pump() can be ignored because the loop
    // checks the clock itself.
    while (Clock::now() < deadline)
        pump(deadline);
}

void ScriptPeer::Impl::take(std::size_t count, std::chrono::milliseconds timeout, Bytes* out)
{
    const auto deadline = Clock::now() + timeout;
    try {
        // Bytes left from earlier steps count first. If enough are queued, or count is 0, the step
        // succeeds without touching the channel.
        while (queued.size() < count) {
            if (!pump(deadline))
                throw StepFailed{"timed out after " + std::to_string(timeout.count()) + " ms"};
        }
    } catch (StepFailed& f) {
        const Bytes got(queued.begin(), queued.end());
        f.message += "; received " + std::to_string(got.size()) + " of "
                   + std::to_string(count) + " bytes: " + detail::hex(got);
        throw;
    }
    // Takes exactly count bytes from the front; anything beyond stays queued for the next expect
    // step.
    out->assign(queued.begin(), queued.begin() + static_cast<std::ptrdiff_t>(count));
    queued.erase(queued.begin(), queued.begin() + static_cast<std::ptrdiff_t>(count));
}

void ScriptPeer::Impl::write(std::span<const std::uint8_t> bytes)
{
    const int fd = channel();
    while (!bytes.empty()) {
        // The limit applies to each round, so a long transfer may take longer in total as long as
        // some bytes keep moving.
        if (!detail::waitWritable(fd, wake, writeTimeout))
            throw StepFailed{wake.signalled() ? "stopped" : "the other side takes no more bytes"};
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
        // SIGPIPE that would end the test process. It works only on sockets, so the pty uses plain
        // write().
        const ssize_t n = tcp ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                              : ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            throw StepFailed{std::string("write failed: ") + std::strerror(errno)};
        // A call may accept only part of the data; the rest goes out in the next round.
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
}

void ScriptPeer::Impl::execute(const Step& step)
{
    switch (step.kind) {
    case StepKind::Expect: {
        Bytes got;
        take(step.bytes.size(), step.duration, &got);
        if (got != step.bytes)
            throw StepFailed{"received " + detail::hex(got)};
        return;
    }
    case StepKind::ExpectLength: {
        Bytes got;
        take(step.count, step.duration, &got);
        return;
    }
    case StepKind::Send:
        write(step.bytes);
        return;
    case StepKind::SendSplit: {
        const std::span<const std::uint8_t> all(step.bytes);
        write(all.first(step.count));
        // Reading goes on during the gap, so a reply to the first part is queued for a later
        // expect step.
        pumpUntil(Clock::now() + step.duration);
        write(all.subspan(step.count));
        return;
    }
    case StepKind::Wait:
        pumpUntil(Clock::now() + step.duration);
        return;
    case StepKind::Silence:
        pumpUntil(Clock::now() + step.duration);
        // Bytes that arrive in the quiet time do not fail the step. They are dropped together with
        // older unread ones, so later expect steps start afresh, yet they remain in the log.
        queued.clear();
        return;
    case StepKind::Close:
        if (!tcp)
            throw StepFailed{"a pty peer cannot close; use PtyPair::hangUp()"};
        connection.reset();
        // Leftovers of the old connection must not satisfy an expect step that is meant for the
        // next client.
        queued.clear();
        return;
    }
}

ScriptPeer::ScriptPeer(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

std::unique_ptr<ScriptPeer> ScriptPeer::tcp(const std::string& host)
{
    auto d = std::make_unique<Impl>();
    d->tcp = true;
    // The socket listens before start() is called, so a client may connect early and wait in the
    // backlog.
    d->listener = detail::listenTcp(host, 4, d->port, "ScriptPeer");
    return std::unique_ptr<ScriptPeer>(new ScriptPeer(std::move(d)));
}

std::unique_ptr<ScriptPeer> ScriptPeer::pty(int masterFd)
{
    if (masterFd < 0)
        throw std::invalid_argument("ScriptPeer: no pty descriptor");
    auto d = std::make_unique<Impl>();
    d->ptyFd = masterFd;
    return std::unique_ptr<ScriptPeer>(new ScriptPeer(std::move(d)));
}

ScriptPeer::~ScriptPeer()
{
    // The signal must precede the join, or a thread inside a long wait would hold up destruction
    // until its timeout. The join in turn must precede the release of Impl, which the thread still
    // uses.
    d->wake.signal();
    if (d->thread.joinable())
        d->thread.join();
}

std::uint16_t ScriptPeer::port() const
{
    return d->port;
}

namespace {

void addStep(ScriptPeer::Impl& d, Step step)
{
    // The script thread walks the vector without a lock, and an insertion could move its elements.
    if (d.started)
        throw std::logic_error("ScriptPeer: steps must be added before start()");
    d.steps.push_back(std::move(step));
}

} // namespace

ScriptPeer& ScriptPeer::expect(Bytes bytes, std::chrono::milliseconds timeout)
{
    addStep(*d, {StepKind::Expect, std::move(bytes), 0, timeout});
    return *this;
}

ScriptPeer& ScriptPeer::expectLength(std::size_t count, std::chrono::milliseconds timeout)
{
    addStep(*d, {StepKind::ExpectLength, {}, count, timeout});
    return *this;
}

ScriptPeer& ScriptPeer::send(Bytes bytes)
{
    addStep(*d, {StepKind::Send, std::move(bytes)});
    return *this;
}

ScriptPeer& ScriptPeer::sendSplit(Bytes bytes, std::size_t at, std::chrono::milliseconds gap)
{
    // A split point of 0 or at the very end is allowed; one part is then empty and only the gap
    // remains before or after the data.
    if (at > bytes.size())
        throw std::invalid_argument("ScriptPeer: split point beyond the bytes to send");
    addStep(*d, {StepKind::SendSplit, std::move(bytes), at, gap});
    return *this;
}

ScriptPeer& ScriptPeer::wait(std::chrono::milliseconds duration)
{
    addStep(*d, {StepKind::Wait, {}, 0, duration});
    return *this;
}

ScriptPeer& ScriptPeer::silence(std::chrono::milliseconds duration)
{
    addStep(*d, {StepKind::Silence, {}, 0, duration});
    return *this;
}

ScriptPeer& ScriptPeer::close()
{
    addStep(*d, {StepKind::Close});
    return *this;
}

void ScriptPeer::start()
{
    if (d->started)
        throw std::logic_error("ScriptPeer: started twice");
    d->started = true;
    // The thread holds a plain pointer to Impl, which stays valid because the destructor joins
    // before freeing it.
    d->thread = std::thread([impl = d.get()] { impl->run(); });
}

ScriptResult ScriptPeer::waitFinished(std::chrono::milliseconds timeout)
{
    ScriptResult r;
    if (!d->started) {
        r.message = "the script was never started";
        return r;
    }
    std::unique_lock lock(d->mutex);
    // The predicate covers a script that finished before this call as well as spurious wake-ups.
    // Running out of time does not stop the script, so the caller may wait again.
    if (!d->finishedChanged.wait_for(lock, timeout, [this] { return d->result.finished; })) {
        r.message = "the script was still running";
        return r;
    }
    return d->result;
}

std::vector<ReceivedByte> ScriptPeer::received() const
{
    // Returns a copy taken under the lock, so it can be called while the script is still running
    // and then shows the bytes so far.
    std::lock_guard lock(d->mutex);
    return d->log;
}

Bytes ScriptPeer::receivedBytes() const
{
    std::lock_guard lock(d->mutex);
    Bytes bytes;
    bytes.reserve(d->log.size());
    for (const ReceivedByte& b : d->log)
        bytes.push_back(b.value);
    return bytes;
}

} // namespace corvane::testkit
