// A pseudo-terminal pair that stands in for a COM port.
//
// The code under test opens slavePath() like a serial device; the test (or a
// ModbusServer / ScriptPeer) talks through masterFd(). Both sides are raw
// (cfmakeraw: no echo, no line editing, no CR/LF translation, no flow control
// or signal characters), so every byte value passes unchanged.
//
// The pair keeps one idle descriptor open on the slave side. Without it the
// master reads EIO whenever nobody has the slave open, for instance between a
// driver closing the port and opening it again; with it the master simply
// sees no data.
//
//     testkit::PtyPair pty;
//     pty.exportAs("COM3");            // CORVANE_COM3=/dev/pts/N, before threads start
//     auto server = testkit::ModbusServer::rtu(pty.masterFd(), 1);
//     ... the driver opens "COM3" ...
//     pty.hangUp();                    // the device goes away
//
// The constructor throws std::runtime_error when the slave path is longer than
// 31 bytes, the width of a driver record's COM port field.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::testkit {

class PtyPair {
public:
    static constexpr std::size_t maxPathLength = 31;

    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // The master side (owned by the pair); -1 after hangUp().
    int masterFd() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }

    // Sets CORVANE_<comName> (e.g. CORVANE_COM3) to slavePath(), so that the
    // program's "COM3" opens this pair. setenv() is not thread-safe: call it
    // before any thread starts. The destructor restores the variable's earlier
    // value (or removes it).
    void exportAs(std::string_view comName);

    // Simulates the device going away, like a USB adapter being unplugged:
    // closes the master and the idle slave descriptor. The slave path
    // disappears, so opening it again fails; a descriptor the code under test
    // still holds reads end-of-file or EIO and fails to write. Afterwards
    // masterFd() is -1. A later test of recovery uses a new PtyPair (or a
    // SocatLink, whose paths survive a restart).
    void hangUp();

private:
    int master_ = -1;
    int idleSlave_ = -1;
    std::string slavePath_;
    std::vector<std::pair<std::string, std::optional<std::string>>> exported_;
};

} // namespace corvane::testkit
