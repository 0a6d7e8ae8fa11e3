/*
 * Fits the RTU frames, the transaction and the serial port to the driver core's transport
 * interface. makeReady opens the port, build makes the request, transact exchanges it and check
 * judges the reply. The reset methods just mark state_ as Closed; the next makeReady then closes
 * and reopens the port. drainDue_ carries an unanswered request over to the next transact, which
 * first clears the line.
 */
#include "corvane/rtu/RtuTransport.h"

#include "corvane/rtu/RtuFrame.h"
#include "corvane/rtu/RtuTransaction.h"
#include "corvane/text.h"

#include <algorithm>
#include <span>
#include <string>
#include <utility>

namespace corvane::rtu {

using drivers::Function;

// logPrefix_ copies the parameter because port_ moves from it, so port_ has to stay declared after
// logPrefix_ in the class.
RtuTransport::RtuTransport(drivers::Channel& channel, std::string logPrefix, ComSystem system)
    : channel_(channel)
    , logPrefix_(logPrefix)
    , system_(std::move(system))
    , port_(std::move(logPrefix))
{
    resolve();
}

// The path is cached: a changed COM name or environment variable takes effect at the next
// channelSaved. A name that does not resolve leaves device_ empty, and opening it fails.
void RtuTransport::resolve()
{
    device_ = resolveComName(text::field(channel_.settings.comPort), system_);
}

drivers::Readiness RtuTransport::makeReady(drivers::Station&, const drivers::RunControl& run)
{
    if (!run.running())
        return drivers::Readiness::Stopped;
    // Both tests are needed: a reset marks the state Closed while the port is still open, and
    // leavePolling closes the port while the state still says Open.
    if (portState() == PortState::Open && port_.isOpen())
        return drivers::Readiness::Ready;
    port_.close();
    const S_CHANNEL& s = channel_.settings;
    // The settings are read at each open, so a new baud rate applies once the port is reopened.
    if (port_.open(device_, {s.baudRate, s.parity, s.dataBits, s.stopBits})) {
        state_ = static_cast<int>(PortState::Open);
        return drivers::Readiness::Ready;
    }
    state_ = static_cast<int>(PortState::Failed);
    return drivers::Readiness::Failed;
}

drivers::Frame RtuTransport::build(const drivers::Request& request)
{
    const rtu::Frame f = request.function == Function::WriteRegister
        ? writeRequest(request.slaveAddress, request.registerAddress, request.value)
        : readRequest(request.slaveAddress, request.registerAddress);
    drivers::Frame out;
    std::copy(f.begin(), f.end(), out.bytes.begin());
    out.size = static_cast<int>(f.size());
    return out;
}

drivers::Outcome RtuTransport::transact(drivers::Station&, Function function,
                                        const drivers::Frame& request, int timeoutMs,
                                        const drivers::RunControl& run, drivers::Reply& reply)
{
    const S_CHANNEL& s = channel_.settings;
    const RtsControl rts{s.rtsControl == 1, s.rtsDelayBeforeMs, s.rtsDelayAfterMs};
    const std::size_t expected =
        function == Function::WriteRegister ? writeReplyLength : readReplyLength;
    reply.size = 0;
    const Running running = [&run] { return run.running(); };
    // The purge inside the transaction drops what has already arrived, not a reply still on its
    // way. RTU replies carry no transaction number, so a late one could pass for the answer to the
    // next request.
    if (drainDue_) {
        const std::size_t dropped = drainLine(port_, drainQuietMs_, running);
        // drainDue_ stays set on a stop, so the next call drains again.
        if (!run.running())
            return {drivers::Outcome::Kind::Stopped, 0};
        drainDue_ = false;
        if (dropped > 0)
            drivers::reportLine(logPrefix_, "dropped " + std::to_string(dropped)
                                                + " late byte(s) on " + device_
                                                + " before the next request");
    }
    const TransactResult r =
        rtu::transact(port_, std::span(request.bytes.data(), static_cast<std::size_t>(request.size)),
                      expected, timeoutMs, rts, std::span(reply.bytes), running);
    // Status 9 is the time-out. After it, or after a stop once the request was sent, the drive may
    // still answer; the line must then stay quiet for as long as this request was allowed to take.
    if ((r.outcome == TransactResult::Outcome::Failed && r.status == 9)
        || (r.outcome == TransactResult::Outcome::Stopped && r.sent)) {
        drainDue_ = true;
        drainQuietMs_ = timeoutMs;
    }
    switch (r.outcome) {
    case TransactResult::Outcome::Reply:
        reply.size = static_cast<int>(r.count);
        return {drivers::Outcome::Kind::Replied, 0};
    case TransactResult::Outcome::Failed:
        // Part of a reply by the time-out is a reply too short, judged by
        // check(); only nothing at all is a time-out.
        if (r.status == 9 && r.count > 0) {
            reply.size = static_cast<int>(r.count);
            return {drivers::Outcome::Kind::Replied, 0};
        }
        return {drivers::Outcome::Kind::Failed, r.status};
    case TransactResult::Outcome::Stopped:
        break;
    }
    return {drivers::Outcome::Kind::Stopped, 0};
}

drivers::Checked RtuTransport::check(Function function, const drivers::Frame& request,
                                     const drivers::Reply& reply) const
{
    return checkRtuReply(function, request, reply);
}

drivers::Checked checkRtuReply(Function function, const drivers::Frame& request,
                               const drivers::Reply& reply)
{
    const std::span<const std::uint8_t> bytes(reply.bytes.data(), static_cast<std::size_t>(reply.size));
    drivers::Checked c;
    c.status = checkReply(bytes, std::span(request.bytes.data(), static_cast<std::size_t>(request.size)));
    // The transaction hands over a normal reply only once it is complete, so
    // one shorter than its expected length was cut off.
    const std::size_t expected =
        function == Function::WriteRegister ? writeReplyLength : readReplyLength;
    if (c.status == 0 && bytes.size() < expected)
        c.status = 1;
    // A value is filled in just for a good read. Offset 3 skips slave, function and byte count, so
    // reply bytes 3 and 4 make the value: 0x4B and 0x34 give 0x4B34.
    if (c.status == 0 && function == Function::ReadRegister) {
        c.value = replyValue(bytes);
        c.dataOffset = 3;
        c.dataCount = static_cast<int>(replyData(bytes).size());
    }
    return c;
}

// Leaves the port open and its lock held until the next makeReady or close.
void RtuTransport::resetAfterFailures(drivers::Station&)
{
    state_ = static_cast<int>(PortState::Closed);
}

// Gives up the device and its lock at once, without touching state_; makeReady notices through
// isOpen.
void RtuTransport::leavePolling()
{
    port_.close();
}

void RtuTransport::resetOnStop()
{
    state_ = static_cast<int>(PortState::Closed);
}

// The saved channel may name another port, so the path is resolved again and the state forces a
// reopen with the new settings.
void RtuTransport::channelSaved()
{
    resolve();
    state_ = static_cast<int>(PortState::Closed);
}

void RtuTransport::close()
{
    port_.close();
    state_ = static_cast<int>(PortState::Closed);
}

drivers::TransportFactory rtuTransportFactory(std::string logPrefix, ComSystem system)
{
    // The factory may be called for several channels, so the captured prefix and system are copied
    // into each transport, not moved.
    return [prefix = std::move(logPrefix), system = std::move(system)](drivers::Channel& channel) {
        return std::make_unique<RtuTransport>(channel, prefix, system);
    };
}

} // namespace corvane::rtu
