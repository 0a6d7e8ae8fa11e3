// Runs a program to its end for a test: its standard output and error
// together, its exit status, and a bound on how long it may take.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace corvane::testkit::tests {

struct ChildResult {
    int exitCode = -1; // -1 when it was killed or died of a signal
    bool timedOut = false;
    std::string output; // stdout and stderr interleaved
};

// Starts argv[0] (searched on PATH) and waits at most `timeout`; a child
// still running then is killed.
ChildResult runChild(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

} // namespace corvane::testkit::tests
