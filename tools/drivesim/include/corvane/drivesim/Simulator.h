// A drive simulator on libmodbus: stations that answer Modbus TCP and RTU
// requests (functions 3 and 6) from their own register image, with faults on
// demand, a request log and counters. Framing, CRC and replies are
// libmodbus's.
//
//     drivesim::Simulator sim;
//     auto image = drivesim::loadStationImage("tools/models/RK4.json");
//     drivesim::Station& a = sim.addTcp("127.0.0.2", 0, image); // port 0: any free one
//     ... connect to 127.0.0.2:a.port() ...
//     drivesim::RtuLink& link = sim.addRtuLink(tmp / "COM1");   // a symlink to a pty
//     drivesim::Station& s2 = sim.addRtuSlave(link, 2, image);
//     s2.addFault("silence at 0x305 count 3");
//     EXPECT_EQ(s2.requests().at(0).wireAddress, 0x304);
//     a.addFault("exception 20 at 0x1203 on write");   // reads of 0x1203 answer
//     sim.clearRequests();                              // ... then, in row order:
//     for (const drivesim::Request& r : sim.requests()) // r.isRead(), r.address, r.value
//
// A TCP station is its own listener on HOST:PORT with its own image and
// counters; it accepts connections at any time, several at once, and answers
// any unit id. An RTU link is a pseudo-terminal reached through a symlink
// (the simulator keeps an idle descriptor on its slave side, so a driver
// closing and reopening the port never hangs the link up); its slaves each
// have an image, and requests for other slave addresses are ignored.
// Program address A is wire address A on TCP and (A - 1) & 0xFFFF on RTU.
// A write to a parameter with limits in the image (StationImage::limits)
// outside its minimum and maximum, or to a read-only one, is answered with
// exception 3 and changes nothing.
//
// Every member may be called from any thread while stations run (a link's
// hangUp() and restore() from one thread at a time). Stations and links stay
// valid until the simulator is destroyed.
#pragma once

#include "corvane/drivesim/Fault.h"
#include "corvane/drivesim/StationImage.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::drivesim {

// One request as a station received it.
struct Request {
    std::chrono::steady_clock::time_point time;
    std::string station;          // Station::name()
    int unit = 0;                 // TCP unit identifier or RTU slave address
    int function = 0;
    std::uint16_t wireAddress = 0; // the address field as sent
    std::uint16_t address = 0;     // the same as a program address
    std::uint16_t value = 0;       // register count, or the value written (function 6)
    std::string fault;             // Fault::text() of the fault that took it; empty: answered

    bool isRead() const { return function == 3; }
    bool isWrite() const { return function == 6; }
};

class Simulator;

class Station {
public:
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // "tcp:127.0.0.2:1502" or "rtu:LINK:2".
    const std::string& name() const;
    bool isTcp() const;
    const std::string& host() const; // TCP
    std::uint16_t port() const;      // TCP; 0 on RTU
    int slave() const;               // RTU; 0 on TCP
    // The station number in tagged values: the last number of the host on
    // TCP, the slave address on RTU.
    int tag() const;
    const std::string& description() const;

    std::uint16_t wireAddress(std::uint16_t address) const;
    bool serves(std::uint16_t address) const;
    // What a read of `address` would give now (a tagged register: its last
    // value served; reading it here counts nothing).
    std::uint16_t get(std::uint16_t address) const;
    // Serves `address` with value & 0xFFFF from now on; a motion of that
    // address ends.
    void set(std::uint16_t address, int value);

    // Throws std::invalid_argument for a fault of the other bus.
    void addFault(const Fault& fault);
    void addFault(std::string_view text);
    // Ends every request fault, the trip and the warning.
    void clearFaults();

    std::vector<Request> requests() const; // this station's, oldest first
    // Forgets this station's requests (the counters go on).
    void clearRequests();
    int requestCount() const;
    int acceptCount() const;     // TCP connections accepted since the start
    int openConnections() const; // TCP connections open now
    int poleWordWrites() const;

    struct Impl;

private:
    friend class Simulator;
    explicit Station(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

class RtuLink {
public:
    ~RtuLink();
    RtuLink(const RtuLink&) = delete;
    RtuLink& operator=(const RtuLink&) = delete;

    // The symlink, and the pseudo-terminal it points to now.
    const std::filesystem::path& path() const;
    std::string devicePath() const;

    // The device goes away: the pseudo-terminal is closed (a descriptor a
    // driver holds reads end-of-file or EIO) and the symlink removed.
    void hangUp();
    // A new pseudo-terminal behind the same symlink; the slaves keep their
    // images. Nothing happens while the link is up.
    void restore();
    bool up() const;

    struct Impl;

private:
    friend class Simulator;
    explicit RtuLink(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

class Simulator {
public:
    Simulator();
    // Stops every station and removes the links.
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Starts serving at once. Throws std::runtime_error when the address
    // cannot be bound or a fault of the image does not parse.
    Station& addTcp(const std::string& host, std::uint16_t port, const StationImage& image);
    // Makes a pseudo-terminal and the symlink `link` to it (an existing
    // symlink there is replaced; any other file there is an error).
    RtuLink& addRtuLink(const std::filesystem::path& link);
    // slave 1 to 247, one station per address on a link.
    Station& addRtuSlave(RtuLink& link, int slave, const StationImage& image);

    std::vector<Station*> stations() const;
    Station* find(std::string_view name) const;

    // Freezes every motion (values and tagged counters stay as they are).
    void setFrozen(bool frozen);
    bool frozen() const;

    // Every station's requests, in the order they arrived.
    std::vector<Request> requests() const;
    // Forgets every station's requests (the counters go on).
    void clearRequests();
    // Whether requests() keeps every request (the default). A long-running
    // program turns it off, so that memory does not grow with the traffic;
    // the counters and setLog() go on.
    void setKeepRequests(bool keep);
    // Also writes each request to `out` as one line (nullptr: no more):
    //     SECONDS STATION unit U fn F wire W address A value V|count N [fault TEXT]
    // The stream must outlive the simulator or a later setLog call.
    void setLog(std::ostream* out);

    // Ends every station's thread and removes the links. Idempotent.
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace corvane::drivesim
