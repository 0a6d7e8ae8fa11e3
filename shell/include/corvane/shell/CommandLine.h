// The program's command line.
//
// A launcher starts the program as a proxy: the first token (the program
// path as given) contains the keyword "Travex" anywhere, case-sensitively;
// argument 1 is the launcher's process id in hexadecimal ("0x" optional),
// argument 2 the PLC project folder; argument 3 is accepted and ignored.
// Missing arguments count as empty. Any other first token is a normal start.
// docs/proxy-start.md describes this for launchers.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace corvane::shell {

struct CommandLine {
    bool proxy = false;        // a proxy start
    pid_t launcherPid = 0;     // the launcher to watch; 0 for none
    std::string projectFolder; // proxy start only; may be empty
};

// The meaning of argv (argument 0 first). The launcher pid is 0 unless
// argument 1 is a positive hexadecimal number that fits a pid.
CommandLine ParseCommandLine(const std::vector<std::string> &args);

} // namespace corvane::shell
