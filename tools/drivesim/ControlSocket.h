// The drivesim program's control socket: the commands of standard input,
// taken from other processes over a Unix stream socket.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace corvane::drivesim {

// A listening Unix socket at a path, readable and writable by this user only.
// A socket file left behind by a simulator that has ended is replaced; a live
// one, or any other kind of file at the path, is refused (std::runtime_error).
// The path is removed again when the object goes.
class ControlSocket {
public:
    explicit ControlSocket(std::string path);
    ~ControlSocket();
    ControlSocket(const ControlSocket&) = delete;
    ControlSocket& operator=(const ControlSocket&) = delete;

    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }

    // A new connection, non-blocking; -1 when there is none.
    int accept() const;

private:
    std::string m_path;
    int m_fd = -1;
};

// One connection to the control socket: lines in, answers out.
struct ControlConnection {
    int fd = -1;
    std::string pending; // bytes after the last complete line
};

// Longest line a connection may send; a longer one ends the connection with
// an error answer, so that a stray writer cannot grow the buffer without end.
constexpr std::size_t maxControlLine = 64 * 1024;

// Writes an answer to a connection, waiting at most a second for room, so
// that a client that stops reading cannot hold the simulator up.
void sendAnswer(int fd, const std::string& answer);

// `drivesim ctl SOCKET LINE...`: sends the words of LINE as one command line
// and prints the answer. Exit status 0, 1 when the answer is an error or the
// socket cannot be reached, 2 for a bad command line.
int runControlClient(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace corvane::drivesim
