// Runs a program to its end for a test: its output, its exit status, and a
// bound on how long it may take.
//
//     const testkit::ChildResult r = testkit::runChild({python, script, file}, 60s);
//     EXPECT_EQ(r.exitCode, 0) << r.output;
//
// ChildOptions start it in another working directory, with variables of the
// environment set or removed, or with its standard error left to the test.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testkit {

struct ChildResult {
    int exitCode = -1; // -1 when it was killed or died of a signal
    bool timedOut = false;
    std::string output; // stdout, with stderr interleaved when captured
};

struct ChildOptions {
    // Where the child starts; empty: the test's own working directory.
    std::filesystem::path workingDirectory;
    // Variables (name, value) the child gets on top of, or in place of, the
    // test's environment.
    std::vector<std::pair<std::string, std::string>> setEnvironment;
    // Variables of the test's environment the child does not get.
    std::vector<std::string> unsetEnvironment;
    // false: the child writes its standard error to the test's, and output
    // holds its standard output alone.
    bool captureStderr = true;
};

// Starts argv[0] (searched on PATH) with standard input from /dev/null and
// waits at most `timeout`; a child still running then is killed. Throws
// std::system_error when it cannot be started (also when the working
// directory cannot be entered).
ChildResult runChild(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                     const ChildOptions& options = {});

// A folder the test harness names in the environment (CORVANE_SOURCE_DIR,
// CORVANE_BUILD_DIR); throws std::runtime_error when the variable is unset.
std::filesystem::path folderFromEnv(const char* name);

// Runs one of the build's own tools, $CORVANE_BUILD_DIR/bin/<tool>, with
// `args`, as runChild does.
ChildResult runBuildTool(const std::string& tool, std::vector<std::string> args,
                         std::chrono::milliseconds timeout);

} // namespace corvane::testkit
