// The bus side of the polling engine: what a field-bus library supplies so
// that the core's workers can talk to its drives. One Transport object
// belongs to one channel (a serial port, or one TCP station's connection)
// and is only ever used by the worker bound to that channel, or by an export
// while that worker is out of its poll loop.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace corvane::drivers {

class Channel;
class Station;

// The run flag of the worker that is calling, with its interruptible pause.
// Every blocking step of a transport is bounded and checks running() at
// least every 50 ms.
class RunControl {
public:
    virtual ~RunControl() = default;
    virtual bool running() const = 0;
    // Sleeps for ms milliseconds; returns false at once when the run flag is
    // (or becomes) cleared.
    virtual bool pause(int ms) const = 0;
};

enum class Function : std::uint8_t { ReadRegister = 0x03, WriteRegister = 0x06 };

// One single-register request, as the engine asks for it.
struct Request {
    Function function = Function::ReadRegister;
    std::int32_t slaveAddress = 0;     // the record's or block's slave address
    std::int32_t registerAddress = 0;  // as the program numbers it
    std::int32_t value = 0;            // writes: the value; the frame carries value & 0xFFFF
};

struct Frame {
    std::array<std::uint8_t, 16> bytes{};
    int size = 0;
};

struct Reply {
    static constexpr int capacity = 2048;
    std::array<std::uint8_t, capacity> bytes{};
    int size = 0;
};

// Result of making the transport ready for one step.
enum class Readiness {
    Ready,      // go on with the step
    Failed,     // open or connect failed: one transport failure
    Connected,  // a new connection was made; the step ends here, nothing counts
    Stopped     // cut short by a cleared run flag: nothing counts, nothing is written
};

struct Outcome {
    enum class Kind { Replied, Failed, Stopped };
    Kind kind = Kind::Failed;
    std::int32_t status = 0;  // Failed: 4 (send failure) or 9 (time-out)
};

struct Checked {
    std::int32_t status = 0;     // 0: a valid reply; otherwise the reply's status
    std::int32_t value = 0;      // register value of a valid read reply
    int dataOffset = 0;          // block data of a valid read reply: first byte ...
    int dataCount = 0;           // ... and its count as the reply states it
};

class Transport {
public:
    virtual ~Transport() = default;

    // Worker thread: make the port or connection ready for a step on station.
    virtual Readiness makeReady(Station& station, const RunControl& run) = 0;
    // Worker thread: the frame of the next transaction, which follows at
    // once (Modbus TCP numbers each one with its transaction identifier).
    virtual Frame build(const Request& request) = 0;
    // Worker thread: send the frame and collect the reply within timeoutMs
    // (already resolved: never 0). Replied fills reply.
    virtual Outcome transact(Station& station, Function function, const Frame& request,
                             int timeoutMs, const RunControl& run, Reply& reply) = 0;
    // The reply checks of the bus against the request that was sent; pure.
    virtual Checked check(Function function, const Frame& request, const Reply& reply) const = 0;

    // Worker thread: the station's third consecutive transport failure (the
    // core calls it only where the bus resets then).
    virtual void resetAfterFailures(Station& station) = 0;
    // Worker thread: the worker leaves its poll loop.
    virtual void leavePolling() {}

    // The remaining hooks run on an export's thread while the bound worker
    // (if any) is out of its poll loop.
    // The workers were stopped by a configuration export.
    virtual void resetOnStop() = 0;
    // The channel's settings were replaced.
    virtual void channelSaved() {}
    // A station of the channel was saved (anew or for the first time).
    virtual void stationSaved(Station& station) { (void)station; }
    // The channel is paused: release the port or connection now.
    virtual void close() {}
};

// Makes the transport of a new channel; the channel outlives it.
using TransportFactory = std::function<std::unique_ptr<Transport>(Channel& channel)>;

} // namespace corvane::drivers
