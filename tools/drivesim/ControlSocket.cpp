/*
 * Provides both ends of a control channel over a Unix stream socket. The listening side claims the
 * path in its constructor, hands out non-blocking connections and writes answers under a time
 * limit. The client side joins its arguments into one line, sends it, closes its sending direction
 * and reads until the other side closes. Both ends build the address with the same function and
 * measure their limits on a monotonic clock. Set-up failures on the listening side are exceptions,
 * while the client reports its own as messages and exit statuses.
 */
#include "ControlSocket.h"

#include <cerrno>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace corvane::drivesim {

namespace {

// The structure starts zeroed and the path must be shorter than sun_path, so at least one zero
// byte remains to end the string. A longer path is refused, not cut off, since a cut path would
// name another file.
sockaddr_un socketAddress(const std::string& path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        throw std::runtime_error("the socket path " + path + " is empty or longer than "
                                 + std::to_string(sizeof addr.sun_path - 1) + " bytes");
    std::memcpy(addr.sun_path, path.data(), path.size());
    return addr;
}

// Reads errno, so it must be called before any other call that could change it.
std::string reason()
{
    return std::strerror(errno);
}

// Whether something accepts connections at the socket file `path`.
bool listening(const sockaddr_un& addr)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A socket file whose owner has ended still exists but refuses connections, so connecting
    // tells a live listener from a leftover file.
    const bool live = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return live;
}

// The monotonic clock is not moved by changes to the system time, so a wait cannot be stretched or
// cut short by them.
long long nowMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

// The steps depend on their order: check what is at the path, remove a dead socket, bind, restrict
// the mode, and only then listen.
ControlSocket::ControlSocket(std::string path) : m_path(std::move(path))
{
    const sockaddr_un addr = socketAddress(m_path);
    struct stat st{};
    // lstat does not follow links, so a symbolic link at the path is itself judged, and refused as
    // not being a socket.
    if (::lstat(m_path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            throw std::runtime_error(m_path + " exists and is not a socket; not replacing it");
        if (listening(addr))
            throw std::runtime_error("another simulator listens on " + m_path);
        ::unlink(m_path.c_str()); // left behind by a simulator that has ended
    }
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0)
        throw std::runtime_error("cannot make a socket: " + reason());
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // The text is taken before close(), which may change errno. The path is not removed here,
        // as the failed bind did not create it.
        const std::string why = reason();
        ::close(m_fd);
        throw std::runtime_error("cannot create the socket " + m_path + ": " + why);
    }
    // Commands change what the drives answer: only this user may send them.
    // Nothing can connect before listen(), so there is no window.
    if (::chmod(m_path.c_str(), 0600) != 0 || ::listen(m_fd, 8) != 0) {
        // bind has created the file by now, and a destructor does not run for an object whose
        // constructor throws, so both the descriptor and the path are released here.
        const std::string why = reason();
        ::close(m_fd);
        ::unlink(m_path.c_str());
        throw std::runtime_error("cannot listen on " + m_path + ": " + why);
    }
}

ControlSocket::~ControlSocket()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }
}

// The new descriptor does not inherit the listener's non-blocking mode on Linux, so it is asked
// for here. sendAnswer depends on it: on a blocking descriptor, send() could wait past the time
// limit.
int ControlSocket::accept() const
{
    return ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
}

void sendAnswer(int fd, const std::string& answer)
{
    std::size_t done = 0;
    // The second covers the whole answer, not each piece, so a client that reads a few bytes at a
    // time cannot extend it.
    const long long end = nowMs() + 1000;
    while (done < answer.size()) {
        const ssize_t n = ::send(fd, answer.data() + done, answer.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            // send() may take only part of the data; the loop goes on from the first byte not yet
            // sent.
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const long long left = end - nowMs();
            pollfd p{fd, POLLOUT, 0};
            if (left > 0 && ::poll(&p, 1, static_cast<int>(left)) > 0)
                continue;
        }
        return; // the client has gone or does not read: the answer is dropped
    }
}

int runControlClient(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.size() < 2) {
        err << "usage: drivesim ctl SOCKET LINE...\n";
        return 2;
    }
    std::string line;
    for (std::size_t i = 1; i < args.size(); ++i) {
        // A line break ends a command on the socket, so an argument holding one would turn a
        // single request into several.
        if (args[i].find('\n') != std::string::npos) {
            err << "drivesim ctl: a line holds no line break\n";
            return 2;
        }
        if (!line.empty())
            line += ' ';
        line += args[i];
    }
    sockaddr_un addr{};
    try {
        addr = socketAddress(args[0]);
    } catch (const std::exception& e) {
        err << "drivesim ctl: " << e.what() << '\n';
        return 2;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        err << "drivesim ctl: cannot reach a simulator at " << args[0] << ": " << reason() << '\n';
        if (fd >= 0)
            ::close(fd);
        return 1;
    }
    line += '\n';
    std::size_t sent = 0;
    while (sent < line.size()) {
        const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err << "drivesim ctl: the simulator closed the socket: " << reason() << '\n';
            ::close(fd);
            return 1;
        }
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR); // the simulator answers, then closes

    // The answer comes at once; ten seconds cover a loaded machine.
    std::string answer;
    const long long end = nowMs() + 10000;
    for (;;) {
        const long long left = end - nowMs();
        pollfd p{fd, POLLIN, 0};
        // Once the deadline has passed, poll is skipped and the 0 counts as a timeout. This also
        // keeps a negative time, which poll takes as no limit, from being passed.
        const int r = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            // Whatever has arrived is still printed, although the exit status reports failure.
            out << answer;
            err << "drivesim ctl: no complete answer within 10 s\n";
            ::close(fd);
            return 1;
        }
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // A read of 0 bytes means the other side has closed, which is how the end of the answer is
        // recognised; it has no length or end mark.
        if (n <= 0)
            break;
        answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    out << answer;
    out.flush();
    // Only an "error:" at the start of a line counts. "get" answers followed by a line "error:
    // ..." give status 1, while the same word in the middle of a line does not.
    return answer.starts_with("error:") || answer.find("\nerror:") != std::string::npos ? 1 : 0;
}

} // namespace corvane::drivesim
