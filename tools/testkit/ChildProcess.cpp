/*
 * Runs a program for a test, collects its output and enforces a time limit. runChild builds the
 * environment, spawns the program with its output on a pipe, reads until end of output or the
 * deadline, then reaps it. runBuildTool is the short way to a program of the build tree, which it
 * finds through folderFromEnv.
 */
#include "corvane/testkit/ChildProcess.h"

#include "Posix.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string_view>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace corvane::testkit {
namespace {

// The test's environment without the variables that options remove or set,
// then the ones it sets.
std::vector<std::string> childEnvironment(const ChildOptions& options)
{
    auto dropped = [&](std::string_view entry) {
        // An entry without '=' counts as a name as a whole, since substr accepts npos.
        const std::string_view name = entry.substr(0, entry.find('='));
        return std::find(options.unsetEnvironment.begin(), options.unsetEnvironment.end(), name)
                   != options.unsetEnvironment.end()
               || std::any_of(options.setEnvironment.begin(), options.setEnvironment.end(),
                              [&](const auto& set) { return set.first == name; });
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!dropped(*e))
            env.emplace_back(*e);
    // Inherited entries of these names are already gone, so the new value does not compete with an
    // old one. A name both unset and set ends up set.
    for (const auto& [name, value] : options.setEnvironment)
        env.push_back(name + "=" + value);
    return env;
}

} // namespace

// argv must hold at least the program name, which is looked up in PATH when it has no slash.
ChildResult runChild(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                     const ChildOptions& options)
{
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copies made by dup2 as
    // 1 and 2 stay open there.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        detail::throwErrno("pipe2");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    if (options.captureStderr)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // envp points into these strings, so env must stay unchanged until the spawn is done.
    std::vector<std::string> env = childEnvironment(options);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    // The parent's write end must be closed as well, or the read below would never see end of
    // output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // posix_spawnp returns the error number instead of setting errno.
    if (rc != 0) {
        ::close(pipeFds[0]);
        throw std::system_error(rc, std::generic_category(), "cannot start " + argv[0]);
    }

    ChildResult result;
    // One deadline covers all the reading, so steady output does not extend it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The cast rounds towards zero, so less than a millisecond left already counts as timed
        // out.
        if (left.count() <= 0) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0)
            break; // end of output: the child has closed its side
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    int status = 0;
    // Also reaps a child that was just killed, which would otherwise remain as a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // After a time-out or death by a signal, exitCode keeps its default.
    if (!result.timedOut && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

std::filesystem::path folderFromEnv(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        throw std::runtime_error(std::string(name) + " is not set");
    return value;
}

// Taking args by value lets the program path be inserted without changing the caller's list.
ChildResult runBuildTool(const std::string& tool, std::vector<std::string> args,
                         std::chrono::milliseconds timeout)
{
    args.insert(args.begin(), (folderFromEnv("CORVANE_BUILD_DIR") / "bin" / tool).string());
    return runChild(args, timeout);
}

} // namespace corvane::testkit
