/*
 * Wraps the socket, eventfd and poll() calls that peers with a worker thread need. The three wait
 * functions go through pollWith(), which watches a WakeEvent next to the caller's descriptor, so
 * another thread can end a wait early by calling signal(). Timeouts become one fixed deadline, and
 * remaining() turns that back into a poll() argument on every round. Failed system calls end in
 * throwErrno(), while descriptors sit in Fd objects that close them when an exception passes.
 */
#include "Posix.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace corvane::testkit::detail {

// Reads errno itself, so call it straight after the failing call, before anything else can
// overwrite the value.
void throwErrno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

std::string hex(std::span<const std::uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (std::uint8_t b : bytes) {
        // The blank goes before every byte but the first, so 01 0a has no trailing blank and an
        // empty span gives an empty string.
        if (!out.empty())
            out += ' ';
        out += digits[b >> 4];
        out += digits[b & 0x0f];
    }
    return out;
}

void Fd::reset(int fd)
{
    // The old descriptor is closed before the new one is stored, so never pass the descriptor this
    // object already holds.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

Fd listenTcp(const std::string& host, int backlog, std::uint16_t& port, std::string_view who)
{
    // Zeroing leaves the port at 0, which asks bind() for a free one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Only dotted numeric addresses parse here; a name such as localhost is rejected because
    // nothing resolves it.
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        throw std::invalid_argument(std::string(who) + ": not an IPv4 address: " + host);
    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.valid())
        throwErrno("socket");
    const int one = 1;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throwErrno("bind " + host);
    if (::listen(listener.get(), backlog) != 0)
        throwErrno("listen");
    // After bind() the real port is known only to the kernel, so it is read back, and converted
    // from network byte order below.
    socklen_t size = sizeof address;
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throwErrno("getsockname");
    port = ntohs(address.sin_port);
    return listener;
}

WakeEvent::WakeEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (!fd_.valid())
        throwErrno("eventfd");
}

void WakeEvent::signal()
{
    const std::uint64_t one = 1;
    // Only fails when the counter would overflow, which leaves it readable.
    [[maybe_unused]] ssize_t n = ::write(fd_.get(), &one, sizeof one);
}

bool WakeEvent::signalled() const
{
    // A zero timeout makes this a pure check, and since the counter is not read, asking does not
    // use up the signal.
    pollfd p{fd_.get(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

namespace {

// poll() on the descriptor and the wake event until something happens or the
// time is up; EINTR restarts with the time that is left.
short pollWith(int fd, short events, const WakeEvent& wake, std::chrono::milliseconds timeout,
               bool* woken)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    *woken = false;
    for (;;) {
        pollfd p[2] = {{wake.fd(), POLLIN, 0}, {fd, events, 0}};
        // With a negative fd only the wake event is polled and p[1].revents keeps its initial 0.
        // remaining() is never negative, so poll() cannot be told to wait forever; an expired
        // deadline still gets one immediate look.
        const int n = ::poll(p, fd >= 0 ? 2 : 1, static_cast<int>(remaining(deadline).count()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throwErrno("poll");
        if (p[0].revents) {
            *woken = true;
            return 0;
        }
        return n == 0 ? 0 : p[1].revents;
    }
}

} // namespace

Ready waitReadable(int fd, const WakeEvent& wake, std::chrono::milliseconds timeout)
{
    bool woken = false;
    const short revents = pollWith(fd, POLLIN, wake, timeout, &woken);
    if (woken)
        return Ready::Woken;
    // Tested before POLLHUP, so a peer that sent data and then hung up is reported as Readable
    // until its bytes are drained. Errors count as readable too, which lets the caller's read()
    // report them.
    if (revents & (POLLIN | POLLERR | POLLNVAL))
        return Ready::Readable;
    if (revents & POLLHUP)
        return Ready::Hangup;
    return Ready::TimedOut;
}

bool waitWritable(int fd, const WakeEvent& wake, std::chrono::milliseconds timeout)
{
    bool woken = false;
    const short revents = pollWith(fd, POLLOUT, wake, timeout, &woken);
    // An error or hang-up also yields true; the write that follows then fails with the actual
    // errno.
    return !woken && revents != 0;
}

bool sleepUnlessWoken(const WakeEvent& wake, std::chrono::milliseconds duration)
{
    bool woken = false;
    pollWith(-1, 0, wake, duration, &woken);
    return !woken;
}

std::chrono::milliseconds remaining(std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    const auto left = deadline - steady_clock::now();
    if (left <= steady_clock::duration::zero())
        return milliseconds(0);
    // Round up so that a wait never ends before its deadline.
    return ceil<milliseconds>(left);
}

} // namespace corvane::testkit::detail
