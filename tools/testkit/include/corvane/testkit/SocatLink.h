// Two pseudo-terminals joined by a socat process: whatever is written to one
// link path comes out of the other. Use it when the peer lives in another
// process (a Python client, a tool) or when a test needs the port to go away
// and come back under the same name.
//
//     testkit::SocatLink link;           // starts socat, waits for both links
//     ::setenv("CORVANE_COM4", link.pathA().c_str(), 1);   // before threads start
//     run("client.py", link.pathB());
//     link.stop();                       // both ends hang up
//     link.restart();                    // same paths, new ptys
//
// The links live in a fresh folder under $TMPDIR (or /tmp). The paths are
// longer than a driver record's COM port field, so reach them through the
// CORVANE_COMn variables. The constructor and restart() throw
// std::runtime_error when socat does not come up within 10 s (the message
// carries socat's log). stop() ends socat with SIGTERM (SIGKILL after 5 s);
// the destructor stops it too and removes the folder.
#pragma once

#include <string>
#include <sys/types.h>

namespace corvane::testkit {

class SocatLink {
public:
    SocatLink();
    ~SocatLink();
    SocatLink(const SocatLink&) = delete;
    SocatLink& operator=(const SocatLink&) = delete;

    const std::string& pathA() const { return pathA_; }
    const std::string& pathB() const { return pathB_; }
    bool running() const { return pid_ > 0; }

    void stop();
    // stop() and a new socat on the same link paths.
    void restart();

private:
    void start();

    std::string folder_;
    std::string pathA_;
    std::string pathB_;
    std::string log_;
    pid_t pid_ = -1;
};

} // namespace corvane::testkit
