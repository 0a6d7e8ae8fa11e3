// Modbus RTU as the bus of the driver core: one RtuTransport per channel
// (a COM port), owning the port and its state.
//
// The channel's "COMn" name is resolved to a device when the transport is
// made and whenever the channel is saved again, on the export's thread; the
// worker only opens what was resolved. The port is opened by the first step
// that needs it, closed when the worker leaves its poll loop, when the
// channel is paused or saved, and marked for reopening when every station of
// the channel is in error.
//
// A reply that has begun but is not complete at the time-out is a reply too
// short (status 1); a time-out (9) is a time-out with no byte at all.
//
// A drive may still answer a request after its time-out. So after a
// transaction that timed out (or was cut short once its request had gone
// out), the next one first drains the line until it has been quiet for that
// time-out (at most twice that in all); what it drops is reported on stderr.
// A late reply therefore never answers the next request.
#pragma once

#include "corvane/drivers/DriverCore.h"
#include "corvane/drivers/Transport.h"
#include "corvane/rtu/ComNames.h"
#include "corvane/rtu/SerialPort.h"

#include <atomic>
#include <string>

namespace corvane::rtu {

class RtuTransport final : public drivers::Transport {
public:
    enum class PortState { Closed = 0, Open = 1, Failed = 2 };

    RtuTransport(drivers::Channel& channel, std::string logPrefix, ComSystem system);

    drivers::Readiness makeReady(drivers::Station& station, const drivers::RunControl& run) override;
    drivers::Frame build(const drivers::Request& request) override;
    drivers::Outcome transact(drivers::Station& station, drivers::Function function,
                              const drivers::Frame& request, int timeoutMs,
                              const drivers::RunControl& run, drivers::Reply& reply) override;
    drivers::Checked check(drivers::Function function, const drivers::Frame& request,
                           const drivers::Reply& reply) const override;

    void resetAfterFailures(drivers::Station& station) override;
    void leavePolling() override;
    void resetOnStop() override;
    void channelSaved() override;
    void close() override;

    PortState portState() const { return static_cast<PortState>(state_.load()); }
    // The device the channel's COM name resolved to ("" when it is none).
    const std::string& device() const { return device_; }

private:
    void resolve();

    drivers::Channel& channel_;
    std::string logPrefix_;
    ComSystem system_;
    SerialPort port_;
    std::string device_;
    std::atomic<int> state_{static_cast<int>(PortState::Closed)};
    // Worker thread only: a drain is due before the next send.
    bool drainDue_ = false;
    int drainQuietMs_ = 0;
};

// The checks of a reply to `request` as the engine takes them: status 0 with
// the value and the data bytes, or the status.
drivers::Checked checkRtuReply(drivers::Function function, const drivers::Frame& request,
                               const drivers::Reply& reply);

// The factory the Library is made with. `logPrefix` leads the port's
// messages ("MR", "ZP").
drivers::TransportFactory rtuTransportFactory(std::string logPrefix,
                                              ComSystem system = defaultComSystem());

} // namespace corvane::rtu
