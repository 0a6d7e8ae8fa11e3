// drivesim: serves simulated drives until interrupted (or "quit" on
// standard input or the control socket), runs one client request, or sends
// one line to a running simulator's control socket.
#include "CommandLine.h"
#include "ControlSocket.h"

#include "corvane/drivesim/Simulator.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <utility>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

using namespace corvane::drivesim;

namespace {

// Setup runs in a fixed order: signals, stations, startup faults, control socket, then one poll
// loop that handles all commands on this thread. Setup errors leave as exceptions for main() to
// turn into an exit code. A signal, a "quit" and a failed poll all end in the same orderly way
// with 0.
int serve(const CommandLine& cl)
{
    // Signals arrive through a descriptor; no thread is interrupted by them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // Blocked before the simulator exists, because a new thread inherits the mask of the thread
    // that creates it. With the signals left unblocked, SIGINT would end the process by default
    // instead of becoming readable on sigfd.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const int sigfd = ::signalfd(-1, &signals, SFD_CLOEXEC);

    // Images are cached by description, so two stations of one model load it once. The lambda
    // returns references into the map, which stay valid because std::map does not move its
    // elements on insertion.
    std::map<std::string, StationImage> images;
    const auto image = [&](const std::string& own) -> const StationImage& {
        const std::string desc = own.empty() ? cl.model : own;
        if (desc.empty())
            throw std::runtime_error("a station has no model (give --model or =DESC)");
        auto it = images.find(desc);
        if (it == images.end()) {
            StationImage loaded = loadStationImage(desc, cl.version);
            // Done before the image is cached, so each station sharing it goes without limits too.
            if (!cl.rangeChecks)
                loaded.limits.clear();
            it = images.emplace(desc, std::move(loaded)).first;
        }
        return it->second;
    };

    Simulator sim;
    sim.setKeepRequests(false);
    std::ofstream log;
    if (cl.log == "-") {
        sim.setLog(&std::cout);
    } else if (!cl.log.empty()) {
        log.open(cl.log, std::ios::app);
        if (!log)
            throw std::runtime_error("cannot write the log " + cl.log);
        sim.setLog(&log);
    }
    for (const CommandLine::Tcp& t : cl.tcp) {
        Station& s = sim.addTcp(t.host, t.port, image(t.description));
        std::cout << "drivesim: " << s.name() << " serves " << s.description() << '\n';
    }
    for (const CommandLine::Rtu& r : cl.rtu) {
        RtuLink& link = sim.addRtuLink(r.link);
        for (const CommandLine::Slave& sl : r.slaves) {
            Station& s = sim.addRtuSlave(link, sl.slave, image(sl.description));
            std::cout << "drivesim: " << s.name() << " serves " << s.description() << " on "
                      << link.devicePath() << '\n';
        }
    }
    for (const std::string& f : cl.faults)
        applyFault(sim, f);
    std::optional<ControlSocket> control;
    if (!cl.control.empty()) {
        control.emplace(cl.control);
        std::cout << "drivesim: commands on " << control->path() << '\n';
    }
    // Printed after stations, faults and control socket are set up, and flushed by endl, so a
    // script waiting for this line through a pipe can start at once.
    std::cout << "drivesim: ready" << std::endl;

    // Runs the complete lines of `pending`; false once a line was "quit".
    const auto runLines = [&](std::string& pending, std::ostream& out, bool fromSocket) {
        // Text after the last line break stays in `pending` for the next read: "a\nb" runs "a" and
        // keeps "b". Each line is erased before it runs, and a "quit" leaves the lines behind it
        // unrun.
        std::size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (fromSocket)
                std::cout << "drivesim: ctl " << line << std::endl;
            if (!runCommand(sim, line, out))
                return false;
        }
        return true;
    };

    bool input = true;
    std::string pending;
    std::vector<ControlConnection> connections;
    for (;;) {
        // The first three slots are fixed, so connection i is found at fds[3 + i]. An absent
        // source gets descriptor -1, which poll() skips with revents 0.
        std::vector<pollfd> fds = {{sigfd, POLLIN, 0}, {input ? STDIN_FILENO : -1, POLLIN, 0},
                                   {control ? control->fd() : -1, POLLIN, 0}};
        for (const ControlConnection& c : connections)
            fds.push_back({c.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // The signal itself is not read from the descriptor, since any of the three means the
        // same: leave the loop.
        if (fds[0].revents)
            break;
        if (fds[1].revents) {
            char buf[1024];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) {
                // From the next round on the slot holds -1. A closed input left in the set would
                // be reported ready each time and the loop would spin.
                input = false; // standard input ended: serve on
            } else {
                pending.append(buf, static_cast<std::size_t>(n));
                if (!runLines(pending, std::cout, false))
                    break;
            }
        }
        bool quit = false;
        // The list must not grow or shrink inside this loop, or its indexes would no longer match
        // `fds`; closed entries are just marked.
        for (std::size_t i = 0; i < connections.size() && !quit; ++i) {
            if (!fds[3 + i].revents)
                continue;
            ControlConnection& c = connections[i];
            char buf[4096];
            const ssize_t n = ::read(c.fd, buf, sizeof buf);
            // Nothing to read after all: the connection stays. Other read errors go on with n < 0
            // and end in the close below.
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n > 0)
                c.pending.append(buf, static_cast<std::size_t>(n));
            else if (!c.pending.empty())
                c.pending += '\n'; // the last line, sent without its line break
            std::ostringstream answer;
            quit = !runLines(c.pending, answer, true);
            // Measured after the complete lines were taken out, so it limits the unfinished rest
            // and not a batch of many short lines.
            const bool tooLong = c.pending.size() > maxControlLine;
            if (tooLong)
                answer << "error: a line longer than " << maxControlLine << " bytes\n";
            // A client that has finished sending still reads the answer.
            sendAnswer(c.fd, answer.str());
            if (n <= 0 || tooLong) {
                ::close(c.fd);
                // Marks the entry for erase_if below, which also keeps the final cleanup from
                // closing the descriptor twice.
                c.fd = -1;
            }
        }
        std::erase_if(connections, [](const ControlConnection& c) { return c.fd < 0; });
        if (quit)
            break;
        // New connections have no slot in this round's `fds`, so they are added after the loop
        // over connections and polled from the next round.
        if (control && fds[2].revents) {
            for (int fd; (fd = control->accept()) >= 0;)
                connections.push_back({fd, {}});
        }
    }
    for (const ControlConnection& c : connections)
        ::close(c.fd);
    // `log` is declared after `sim` and destroyed before it, so the simulator is stopped while the
    // stream it writes to still exists.
    sim.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
        std::cout << usageText;
        return 0;
    }
    if (!args.empty() && args[0] == "client")
        return runClient({args.begin() + 1, args.end()}, std::cout, std::cerr);
    if (!args.empty() && args[0] == "ctl")
        return runControlClient({args.begin() + 1, args.end()}, std::cout, std::cerr);
    try {
        // std::invalid_argument derives from std::exception, so its handler has to come first. It
        // gives exit code 2 with the usage text; other failures give 1 and the message alone.
        return serve(CommandLine::parse(args));
    } catch (const std::invalid_argument& e) {
        std::cerr << "drivesim: " << e.what() << '\n' << usageText;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "drivesim: " << e.what() << '\n';
        return 1;
    }
}
