/*
 * Runs a tty in raw mode: opens and locks it, sets its line form, and moves bytes with
 * non-blocking calls and short polls. lineForm turns the settings into termios flags, and open
 * applies them. Waits are measured against monotonic deadlines and cut into slices of at most 10
 * ms, so that a stop is noticed soon. With no port open, write returns 0 at once while read still
 * waits out its slice.
 */
#include "corvane/rtu/SerialPort.h"

#include "CustomRate.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

namespace corvane::rtu {

namespace {

struct RateConstant {
    unsigned rate;
    speed_t speed;
};

// A rate missing from this table is set through termios2 instead.
constexpr RateConstant rateConstants[] = {
    {50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200},
    {300, B300}, {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400},
    {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800},
    {500000, B500000}, {576000, B576000}, {921600, B921600}, {1000000, B1000000},
    {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
    {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
    {4000000, B4000000},
};

constexpr long nsPerMs = 1000000;

timespec monotonicNow()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

timespec plusMs(timespec t, long ms)
{
    t.tv_sec += ms / 1000;
    t.tv_nsec += (ms % 1000) * nsPerMs;
    // One carry is enough, as both parts are below a second: 999500000 ns plus 1 ms becomes one
    // more second and 500000 ns.
    if (t.tv_nsec >= 1000000000) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000;
    }
    return t;
}

bool before(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Milliseconds from now until `deadline`, rounded up; 0 when it has passed.
int msUntil(const timespec& deadline)
{
    const timespec now = monotonicNow();
    if (!before(now, deadline))
        return 0;
    const long long ns = (deadline.tv_sec - now.tv_sec) * 1000000000LL
                         + (deadline.tv_nsec - now.tv_nsec);
    // Rounding up makes 0.2 ms count as 1, so 0 means that the deadline has passed, which write
    // and drain rely on.
    return static_cast<int>((ns + nsPerMs - 1) / nsPerMs);
}

void sleepUntil(const timespec& t)
{
    // The time is absolute, so resuming after a signal does not lengthen the sleep.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

} // namespace

LineForm lineForm(const LineSettings& s)
{
    LineForm f;
    f.rate = s.baudRate > 0 ? static_cast<unsigned>(s.baudRate) : 0;
    f.customRate = true;
    for (const auto& c : rateConstants) {
        if (c.rate == f.rate) {
            f.speed = c.speed;
            f.customRate = false;
        }
    }
    // CLOCAL ignores the carrier line, so a three-wire cable works. Data bits other than 7 mean 8.
    f.cflag = CLOCAL | CREAD | (s.dataBits == 7 ? CS7 : CS8);
    switch (s.parity) {
    case 1: f.cflag |= PARENB | PARODD; break;
    case 2: f.cflag |= PARENB; break;
    // CMSPAR fixes the parity bit: with PARODD it is 1 (mark), without it 0 (space).
    case 3: f.cflag |= PARENB | PARODD | CMSPAR; break;
    case 4: f.cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (s.stopBits == 2 || s.stopBits == 1)
        f.cflag |= CSTOPB;
    f.oneAndHalfStop = s.stopBits == 1;
    return f;
}

void applyLineForm(termios& t, const LineForm& form)
{
    ::cfmakeraw(&t);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // Old size, parity and stop bits must go before the new ones are or-ed in. CRTSCTS goes too,
    // since RTS is switched by hand through setRts.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= form.cflag;
    // With both at 0 a read returns at once with what is there; the waiting is done by poll.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (!form.customRate) {
        ::cfsetispeed(&t, form.speed);
        ::cfsetospeed(&t, form.speed);
    }
}

// Returns false if stopped early. A delay of 25 ms sleeps 10, 10 and 5, asking `running` before
// each slice; zero or less returns true without asking.
bool preciseDelay(int ms, const Running& running)
{
    if (ms <= 0)
        return true;
    const timespec deadline = plusMs(monotonicNow(), ms);
    for (;;) {
        if (running && !running())
            return false;
        const timespec now = monotonicNow();
        if (!before(now, deadline))
            return true;
        timespec slice = plusMs(now, 10);
        if (before(deadline, slice))
            slice = deadline;
        sleepUntil(slice);
    }
}

SerialPort::SerialPort(std::string logPrefix)
    : logPrefix_(std::move(logPrefix))
{
}

SerialPort::~SerialPort()
{
    close();
}

void SerialPort::log(const std::string& text) const
{
    // The line goes out in a single write, which keeps messages of several threads from mixing
    // within a line.
    std::string line = logPrefix_.empty() ? text : logPrefix_ + " " + text;
    line += '\n';
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

void SerialPort::setModemLines(int bits, bool on)
{
    if (fd_ < 0)
        return;
    // A pseudo-terminal has no modem lines and answers ENOTTY or EINVAL:
    // nothing to do then.
    ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits);
}

bool SerialPort::open(const std::string& path, const LineSettings& settings)
{
    close();
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    // O_NONBLOCK stays set for the life of the descriptor: write depends on EAGAIN to get back to
    // its deadline and stop checks.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved because closing may change it, and a held lock is reported as EBUSY, like
        // a tty opened exclusively elsewhere.
        const int e = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        errno = e;
        return false;
    }
    ::ioctl(fd, TIOCEXCL);
    // Stored only once the lock is held. The failures above close the plain descriptor, so that
    // close() never clears the exclusive flag of another holder.
    fd_ = fd;

    const LineForm form = lineForm(settings);
    termios t{};
    if (::tcgetattr(fd_, &t) == 0) {
        applyLineForm(t, form);
        ::tcsetattr(fd_, TCSANOW, &t);
    }
    // Must follow tcsetattr, which would otherwise write back the speed read before the change.
    if (form.customRate)
        detail::setCustomRate(fd_, form.rate);
    // Logged once per object, however often the port is reopened.
    if (form.oneAndHalfStop && !oneAndHalfLogged_) {
        oneAndHalfLogged_ = true;
        log("stop bits code 1 (one and a half) has no termios form: using two stop bits");
    }
    setModemLines(TIOCM_DTR | TIOCM_RTS, true);
    purge();
    return true;
}

void SerialPort::close()
{
    if (fd_ < 0)
        return;
    setModemLines(TIOCM_DTR, false);
    // The exclusive flag belongs to the tty, not to this descriptor: clear it
    // so that a later open of the same device (ours or another's) succeeds.
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
}

void SerialPort::purge()
{
    if (fd_ >= 0)
        ::tcflush(fd_, TCIOFLUSH);
}

void SerialPort::setRts(bool on)
{
    setModemLines(TIOCM_RTS, on);
}

// Returns how many bytes the driver accepted; fewer than given means an error, a stop or the end
// of writeLimitMs. They may still be queued, which is what drain waits for.
std::size_t SerialPort::write(std::span<const std::uint8_t> bytes, const Running& running)
{
    if (fd_ < 0)
        return 0;
    const timespec deadline = plusMs(monotonicNow(), writeLimitMs);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // A full queue or a signal is worth another try, within the deadline; other errors end the
        // write.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        const int left = msUntil(deadline);
        if (left == 0 || (running && !running()))
            break;
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, left < 10 ? left : 10);
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
            break;
    }
    return done;
}

bool SerialPort::drain(const Running& running)
{
    if (fd_ < 0)
        return false;
    const timespec deadline = plusMs(monotonicNow(), drainLimitMs);
    for (;;) {
        int queued = 0;
        // TIOCOUTQ counts the bytes still queued. A device that cannot tell is taken as drained,
        // so the caller is not held up.
        if (::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0)
            return true;
        if (msUntil(deadline) == 0 || (running && !running()))
            return false;
        sleepUntil(plusMs(monotonicNow(), 1));
    }
}

bool SerialPort::delay(int ms, const Running& running)
{
    return preciseDelay(ms, running);
}

// Returns as soon as some bytes are there, often part of a reply, so callers add up the counts.
// The slice is held to 0 to 10 ms, and 0 means that nothing came.
std::size_t SerialPort::read(std::span<std::uint8_t> buffer, int sliceMs)
{
    if (sliceMs > 10)
        sliceMs = 10;
    if (sliceMs < 0)
        sliceMs = 0;
    const timespec sliceEnd = plusMs(monotonicNow(), sliceMs);
    if (fd_ < 0 || buffer.empty()) {
        // Waits even without a port or room, so that a caller's loop does not spin.
        sleepUntil(sliceEnd);
        return 0;
    }
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, sliceMs);
    if (r > 0 && (p.revents & POLLIN)) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n > 0)
            return static_cast<std::size_t>(n);
    }
    // A hung-up device reports at once; wait out the slice so that the
    // caller does not spin until its time-out.
    sleepUntil(sliceEnd);
    return 0;
}

} // namespace corvane::rtu
