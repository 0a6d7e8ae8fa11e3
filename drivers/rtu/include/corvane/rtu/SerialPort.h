// The serial port layer: line settings as termios, and a port that opens,
// writes, reads and closes with every blocking step bounded.
//
// A port is opened exclusively (TIOCEXCL and a non-blocking flock), so a port
// that another program or another channel holds fails to open. All state is
// per port object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <termios.h>

namespace corvane::rtu {

// Answers whether the calling worker should go on; every wait checks it at
// least every 10 ms.
using Running = std::function<bool()>;

// The line settings of a channel, with the codes of the channel record.
struct LineSettings {
    int baudRate = 9600;
    int parity = 0;   // 1 odd, 2 even, 3 mark, 4 space, anything else none
    int dataBits = 8; // 7, anything else 8
    int stopBits = 0; // 2 two, 1 one and a half, anything else one
};

// The termios form of LineSettings.
struct LineForm {
    speed_t speed = B0;      // the B constant of the rate, B0 when it has none
    bool customRate = false; // set the rate through termios2 BOTHER
    unsigned rate = 0;       // the rate in bits per second
    tcflag_t cflag = 0;      // CSIZE, PARENB, PARODD, CMSPAR, CSTOPB, CLOCAL, CREAD
    bool oneAndHalfStop = false; // code 1: no termios form, sent as two stop bits
};

LineForm lineForm(const LineSettings& settings);

// Raw mode (cfmakeraw), the form's character size, parity and stop bits,
// CLOCAL|CREAD, no software flow control, VMIN = VTIME = 0, and the speed
// when it has a B constant.
void applyLineForm(termios& t, const LineForm& form);

// Sleeps `ms` milliseconds against CLOCK_MONOTONIC with absolute deadlines
// (no busy-wait), in slices of at most 10 ms; returns early when `running`
// turns false. Returns whether the whole delay passed.
bool preciseDelay(int ms, const Running& running);

// What a transaction needs of a port; SerialPort is the real one, tests
// record the calls.
class SerialLine {
public:
    virtual ~SerialLine() = default;
    // Throws away what is queued in both directions.
    virtual void purge() = 0;
    virtual void setRts(bool on) = 0;
    // Writes all of `bytes` within 200 ms; returns the number written.
    virtual std::size_t write(std::span<const std::uint8_t> bytes, const Running& running) = 0;
    // Waits until the output queue is empty (bounded); false when it did not empty.
    virtual bool drain(const Running& running) = 0;
    virtual bool delay(int ms, const Running& running) = 0;
    // Waits up to `sliceMs` (at most 10) for bytes and reads at most
    // `buffer.size()` of them; returns the count, 0 when none came.
    virtual std::size_t read(std::span<std::uint8_t> buffer, int sliceMs) = 0;
};

class SerialPort final : public SerialLine {
public:
    // `logPrefix` starts the one-line messages written to stderr.
    explicit SerialPort(std::string logPrefix = {});
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens `path` (closing a port still held), applies the settings, raises
    // DTR and RTS, purges. False when the device is missing or in use; errno
    // tells why.
    bool open(const std::string& path, const LineSettings& settings);
    // Drops DTR, gives up the exclusive hold and closes. No-op when closed.
    void close();
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    void purge() override;
    void setRts(bool on) override;
    std::size_t write(std::span<const std::uint8_t> bytes, const Running& running) override;
    bool drain(const Running& running) override;
    bool delay(int ms, const Running& running) override;
    std::size_t read(std::span<std::uint8_t> buffer, int sliceMs) override;

    static constexpr int writeLimitMs = 200;
    static constexpr int drainLimitMs = 200;

private:
    void log(const std::string& text) const;
    void setModemLines(int bits, bool on);

    int fd_ = -1;
    std::string logPrefix_;
    bool oneAndHalfLogged_ = false;
};

} // namespace corvane::rtu
