// drivesim: serves simulated drives until interrupted (or "quit" on
// standard input), or runs one client request.
#include "CommandLine.h"

#include "corvane/drivesim/Simulator.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <iostream>
#include <map>
#include <utility>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

using namespace corvane::drivesim;

namespace {

int serve(const CommandLine& cl)
{
    // Signals arrive through a descriptor; no thread is interrupted by them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const int sigfd = ::signalfd(-1, &signals, SFD_CLOEXEC);

    std::map<std::string, StationImage> images;
    const auto image = [&](const std::string& own) -> const StationImage& {
        const std::string desc = own.empty() ? cl.model : own;
        if (desc.empty())
            throw std::runtime_error("a station has no model (give --model or =DESC)");
        auto it = images.find(desc);
        if (it == images.end()) {
            StationImage loaded = loadStationImage(desc, cl.version);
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
    std::cout << "drivesim: ready" << std::endl;

    bool input = true;
    std::string pending;
    for (;;) {
        pollfd fds[2] = {{sigfd, POLLIN, 0}, {input ? STDIN_FILENO : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents)
            break;
        if (fds[1].revents) {
            char buf[1024];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) {
                input = false; // standard input ended: serve on
                continue;
            }
            pending.append(buf, static_cast<std::size_t>(n));
            std::size_t nl;
            while ((nl = pending.find('\n')) != std::string::npos) {
                const std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                if (!runCommand(sim, line, std::cout)) {
                    sim.stop();
                    return 0;
                }
            }
        }
    }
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
    try {
        return serve(CommandLine::parse(args));
    } catch (const std::invalid_argument& e) {
        std::cerr << "drivesim: " << e.what() << '\n' << usageText;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "drivesim: " << e.what() << '\n';
        return 1;
    }
}
