/*
 * Runs a socat child that joins two ptys, reached through the links a and b in a temporary folder
 * of this object's own. The constructor makes the folder and calls start(), which returns once
 * both links lead to a terminal device. stop() ends and reaps the child, and restart() does both
 * in turn on the same paths. A pid_ above zero marks a child not yet reaped.
 */
#include "corvane/testkit/SocatLink.h"

#include "Posix.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace corvane::testkit {

namespace {

using namespace std::chrono_literals;

constexpr auto startTimeout = 10s;
constexpr auto termTimeout = 5s;

std::string tempRoot()
{
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// A link exists once socat has made it and its pty is there to open.
bool linkReady(const std::string& path)
{
    // stat() follows the link, so one whose pty is gone fails here instead of counting as ready.
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

std::string readLog(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits up to `timeout` for the child to end; true when it has been reaped.
bool reap(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // ECHILD means no such child is left to wait for, so it counts as ended too.
        if (r == pid || (r < 0 && errno == ECHILD))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
}

} // namespace

SocatLink::SocatLink()
{
    std::string pattern = tempRoot() + "/socat-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        detail::throwErrno("mkdtemp " + pattern);
    folder_ = pattern;
    pathA_ = folder_ + "/a";
    pathB_ = folder_ + "/b";
    log_ = folder_ + "/socat.log";
    try {
        start();
    } catch (...) {
        // The destructor does not run when the constructor throws, so the folder has to go here.
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
        throw;
    }
}

SocatLink::~SocatLink()
{
    stop();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

void SocatLink::start()
{
    // A killed socat leaves its links behind; a new one must not be taken
    // for ready because of them.
    std::error_code ec;
    std::filesystem::remove(pathA_, ec);
    std::filesystem::remove(pathB_, ec);

    const std::string a = "pty,raw,echo=0,link=" + pathA_;
    const std::string b = "pty,raw,echo=0,link=" + pathB_;
    std::vector<char*> argv = {const_cast<char*>("socat"), const_cast<char*>("-d"),
                               const_cast<char*>("-d"), const_cast<char*>(a.c_str()),
                               const_cast<char*>(b.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Appending keeps the output of earlier runs across restart(), so a log quoted in an error may
    // begin with theirs.
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // The actions run in order: descriptor 1 must already be the log when stderr is made a copy of
    // it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, "socat", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // posix_spawnp returns its error number, while throwErrno takes no code and so depends on
        // errno.
        errno = rc;
        detail::throwErrno("cannot start socat");
    }
    pid_ = pid;

    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    while (!(linkReady(pathA_) && linkReady(pathB_))) {
        int status = 0;
        // This call already reaps a child that has ended, so stop() is skipped for it: its pid
        // could by then belong to another process.
        const bool ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
        if (ended || std::chrono::steady_clock::now() >= deadline) {
            if (!ended)
                stop();
            pid_ = -1;
            throw std::runtime_error(std::string("SocatLink: socat ")
                                     + (ended ? "ended" : "did not make its links in time")
                                     + "; its log:\n" + readLog(log_));
        }
        std::this_thread::sleep_for(5ms);
    }
}

void SocatLink::stop()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    // Each signal gets up to 5 s, so stopping takes about 10 s at worst.
    if (!reap(pid_, termTimeout)) {
        ::kill(pid_, SIGKILL);
        reap(pid_, termTimeout);
    }
    pid_ = -1;
}

void SocatLink::restart()
{
    stop();
    start();
}

} // namespace corvane::testkit
