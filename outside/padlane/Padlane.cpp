// The MRK_ exports: one keypad on one COM port, served by this library's own
// copy of the driver core with the RTU transport.
//
// The link is the core's channel "CHA001" holding one station at the
// keypad's slave address. Opening files the channel anew (its worker is not
// bound yet) and opens the port at once, so that the caller learns whether
// the port can be had; closing deletes the channel, which closes the port.
#include "Padlane.h"

#include "corvane/drivers/DriverCore.h"
#include "corvane/rtu/ComNames.h"
#include "corvane/rtu/RtuTransport.h"
#include "corvane/text.h"
#include "platform/export.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

using namespace corvane;

constexpr const char* channelKey = "CHA001";
constexpr const char* stationKey = "KEYPAD";
// The reply time-out of a channel record that names none.
constexpr int defaultReplyTimeoutMs = 1000;

template <std::size_t N>
void put(char (&field)[N], const char* text)
{
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
}

int replyTimeoutOf(const S_CHANNEL& c)
{
    return c.responseTimeoutMs > 0 ? c.responseTimeoutMs : defaultReplyTimeoutMs;
}

// The RTU transport with two changes. Every transaction waits the channel's
// own reply time-out: the core hands the caller's whole wait to each
// transaction when a call is timed, and the link's calls are timed only to
// bound the wait. And the third failure in a row closes the port at once
// (the next request reopens it), so that a keypad unplugged and plugged in
// again is found without a new open and the port is not held meanwhile; the
// attempts left of that request fail as unanswered without a send.
class KeypadTransport final : public drivers::Transport {
public:
    explicit KeypadTransport(drivers::Channel& channel)
        : channel_(channel)
        , owned_(rtu::rtuTransportFactory("MRK")(channel))
        , inner_(dynamic_cast<rtu::RtuTransport*>(owned_.get()))
    {
        if (!inner_)
            throw std::logic_error("the RTU factory made another transport");
    }

    drivers::Readiness makeReady(drivers::Station& station, const drivers::RunControl& run) override
    {
        return inner_->makeReady(station, run);
    }
    drivers::Frame build(const drivers::Request& request) override
    {
        return inner_->build(request);
    }
    drivers::Outcome transact(drivers::Station& station, drivers::Function function,
                              const drivers::Frame& request, int /*timeoutMs*/,
                              const drivers::RunControl& run, drivers::Reply& reply) override
    {
        if (inner_->portState() != rtu::RtuTransport::PortState::Open)
            return {drivers::Outcome::Kind::Failed, DRIVER_STATUS_TIMEOUT};
        return inner_->transact(station, function, request, replyTimeoutOf(channel_.settings), run,
                                reply);
    }
    drivers::Checked check(drivers::Function function, const drivers::Frame& request,
                           const drivers::Reply& reply) const override
    {
        return inner_->check(function, request, reply);
    }
    void resetAfterFailures(drivers::Station&) override { inner_->close(); }
    void leavePolling() override { inner_->leavePolling(); }
    void resetOnStop() override { inner_->resetOnStop(); }
    void channelSaved() override { inner_->channelSaved(); }
    void stationSaved(drivers::Station& station) override { inner_->stationSaved(station); }
    void close() override { inner_->close(); }

private:
    drivers::Channel& channel_;
    std::unique_ptr<drivers::Transport> owned_;
    rtu::RtuTransport* inner_;
};

// Lets an export open the port of a channel that no worker serves yet.
struct AlwaysRunning final : drivers::RunControl {
    bool running() const override { return true; }
    bool pause(int) const override { return true; }
};

class Keypad {
public:
    Keypad()
        : lib_(traits(), [this](drivers::Channel& channel) {
            auto t = std::make_unique<KeypadTransport>(channel);
            made_ = t.get();
            return t;
        })
    {
        lib_.dllInit();
    }

    std::int32_t open(const S_CHANNEL& record, std::int32_t* result)
    {
        std::lock_guard g(lock_);
        if (!result)
            return 1;
        *result = 1;
        if (record.protocol != DRIVER_PROTOCOL_MODBUS_RTU
            || rtu::resolveComName(text::field(record.comPort)).empty())
            return 1;
        dropChannel();
        S_CHANNEL settings = record;
        put(settings.channelName, channelKey);
        S_STATION station{};
        put(station.channelName, channelKey);
        put(station.stationName, stationKey);
        station.protocol = DRIVER_PROTOCOL_MODBUS_RTU;
        station.slaveAddress = PADLANE_KEYPAD_SLAVE;
        made_ = nullptr;
        if (lib_.saveChannel(channelKey, settings) != 0 || lib_.saveStation(station) != 0 || !made_) {
            dropChannel();
            return 1;
        }
        // No worker is bound to the new channel before the first request, so
        // its port is this thread's to open.
        drivers::Station probe;
        if (made_->makeReady(probe, AlwaysRunning()) != drivers::Readiness::Ready) {
            dropChannel();
            *result = DRIVER_STATUS_PORT_FAILURE;
            return 0;
        }
        settings_ = settings;
        open_ = true;
        *result = 0;
        return 0;
    }

    std::int32_t close(std::int32_t* result)
    {
        std::lock_guard g(lock_);
        if (!result)
            return 1;
        dropChannel();
        *result = 0;
        return 0;
    }

    std::int32_t call(std::int32_t count, S_POINT_VAL* items, bool write)
    {
        std::lock_guard g(lock_);
        if (!open_ || (count > 0 && !items))
            return 1;
        const int n = std::max<std::int32_t>(count, 0);
        std::vector<S_POINT_VAL> copies(items, items + n);
        for (S_POINT_VAL& c : copies) {
            put(c.channelName, channelKey);
            put(c.stationName, stationKey);
        }
        // Bounded by the attempts of the requests, whatever the keypad does.
        const std::int64_t perRequest =
            std::int64_t(std::max(1, settings_.retryCount)) * (std::int64_t(replyTimeoutOf(settings_)) + 50);
        const int bound = static_cast<int>(
            std::min<std::int64_t>(std::max(n, 1) * perRequest + 1000, std::numeric_limits<int>::max()));
        const std::int32_t rc = write ? lib_.setValue(n, copies.data(), bound)
                                      : lib_.getValue(n, copies.data(), bound);
        if (rc != 0)
            return rc;
        for (int i = 0; i < n; ++i) {
            items[i].value = copies[std::size_t(i)].value;
            items[i].rawError = copies[std::size_t(i)].rawError;
            items[i].error = copies[std::size_t(i)].error;
            items[i].status = copies[std::size_t(i)].status;
        }
        return 0;
    }

private:
    static drivers::BusTraits traits()
    {
        drivers::BusTraits t;
        t.prefix = "MRK";
        t.layout = drivers::Layout::PortChannels;
        t.workerCount = 1;
        t.protocol = DRIVER_PROTOCOL_MODBUS_RTU;
        return t;
    }

    // Deleting the channel stops its worker and closes the port (DTR dropped).
    void dropChannel()
    {
        lib_.delChannel(channelKey);
        made_ = nullptr;
        open_ = false;
    }

    std::mutex lock_;
    drivers::Library lib_;
    drivers::Transport* made_ = nullptr; // the transport of the channel filed last
    S_CHANNEL settings_{};
    bool open_ = false;
};

// Made on first use and never destroyed: no static destructor may tear the
// tree down under a running worker.
Keypad& keypad()
{
    static Keypad* const instance = new Keypad();
    return *instance;
}

} // namespace

extern "C" {

CORVANE_EXPORT int32_t MRK_OpenChannel(S_CHANNEL channel, int32_t* result)
{
    return keypad().open(channel, result);
}

CORVANE_EXPORT int32_t MRK_CloseChannel(int32_t* result)
{
    return keypad().close(result);
}

CORVANE_EXPORT int32_t MRK_GetValue(int32_t count, S_POINT_VAL* items)
{
    return keypad().call(count, items, false);
}

CORVANE_EXPORT int32_t MRK_SetValue(int32_t count, S_POINT_VAL* items)
{
    return keypad().call(count, items, true);
}

} // extern "C"
