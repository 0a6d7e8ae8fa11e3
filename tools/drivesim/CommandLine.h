// The drivesim program's command line and its commands on standard input.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::drivesim {

class Simulator;
class Station;

struct CommandLine {
    struct Tcp {
        std::string host;
        std::uint16_t port = 0;
        std::string description; // empty: the default model
    };
    struct Slave {
        int slave = 0;
        std::string description;
    };
    struct Rtu {
        std::string link;
        std::vector<Slave> slaves;
    };

    std::string model;   // --model
    std::string version; // --version
    std::string log;     // --log
    std::string control; // --ctl: the control socket's path
    bool rangeChecks = true; // off with --no-range-check: writes are taken as they come
    std::vector<Tcp> tcp;
    std::vector<Rtu> rtu;
    std::vector<std::string> faults; // "[SELECTOR] FAULT"

    // Throws std::invalid_argument with the reason.
    static CommandLine parse(const std::vector<std::string>& args);
};

// The stations a selector names: "tcp:HOST[:PORT]", "rtu:LINK[:SLAVE]", or
// every station for an empty selector or "*".
std::vector<Station*> selectStations(const Simulator& sim, std::string_view selector);

// Applies "[SELECTOR] FAULT" to the stations it names (stations of the other
// bus are skipped when the selector names no single station). Throws
// std::invalid_argument with the reason.
void applyFault(Simulator& sim, std::string_view text);

// Runs one line typed on standard input; false for "quit". Answers and
// errors go to `out`.
bool runCommand(Simulator& sim, std::string_view line, std::ostream& out);

// `drivesim client TARGET read|write ADDRESS [VALUE]`; the exit status.
int runClient(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

extern const char* const usageText;

} // namespace corvane::drivesim
