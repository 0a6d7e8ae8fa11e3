// The ZP_ exports: this library's own copy of the driver core with the RTU
// transport, accepting protocol code 2, and an AddMonitoring that writes each
// entry's result.
#include "ZP485.h"

#include "corvane/drivers/DriverCore.h"
#include "corvane/rtu/RtuExports.h"
#include "corvane/rtu/RtuTransport.h"

#include <cstring>
#include <mutex>

namespace {

using corvane::drivers::Library;

// The core, with the members that the result rule of addMonitoring touches
// hidden by its own (the export macro calls them on this type). They take the
// channels lock, so that no channel is saved or deleted between filing the
// points and looking their channels up. That lock is always taken before the
// library lock, which never calls out.
class Zp485Bus : public Library {
public:
    using Library::Library;

    std::int32_t dllInit()
    {
        std::lock_guard g(channels_);
        return Library::dllInit();
    }

    std::int32_t dllExit()
    {
        std::lock_guard g(channels_);
        return Library::dllExit();
    }

    std::int32_t saveChannel(const char* name, const S_CHANNEL& channel)
    {
        std::lock_guard g(channels_);
        return Library::saveChannel(name, channel);
    }

    std::int32_t delChannel(const char* name)
    {
        std::lock_guard g(channels_);
        return Library::delChannel(name);
    }

    // Every entry's result: 1 when its channel is not saved (the core skips
    // the point, so it is never polled), else 0; 1 for all when the call is
    // refused.
    std::int32_t addMonitoring(std::int32_t count, S_POINT* points)
    {
        std::lock_guard g(channels_);
        const std::int32_t rc = Library::addMonitoring(count, points);
        if (!points)
            return rc;
        for (std::int32_t i = 0; i < count; ++i)
            points[i].result = rc == 0 && channelSaved(points[i]) ? 0 : 1;
        return rc;
    }

private:
    // The core's copy-out answers "not found" for a channel it does not file,
    // looked up exactly as the point was.
    bool channelSaved(const S_POINT& point)
    {
        S_POINT_VAL probe{};
        std::memcpy(probe.channelName, point.channelName, sizeof probe.channelName);
        std::memcpy(probe.stationName, point.stationName, sizeof probe.stationName);
        probe.registerAddress = point.registerAddress;
        probe.dataType = point.dataType;
        return Library::getMonitorValue(1, &probe) == 0 && probe.status != DRIVER_STATUS_NOT_FOUND;
    }

    std::mutex channels_;
};

// Made on first use and never destroyed: no static destructor may tear the
// tree down under a running worker.
Zp485Bus& bus()
{
    static Zp485Bus* const instance = [] {
        corvane::drivers::BusTraits traits;
        traits.prefix = "ZP";
        traits.layout = corvane::drivers::Layout::PortChannels;
        traits.workerCount = 4;
        traits.protocol = DRIVER_PROTOCOL_ZP485;
        traits.waitTimeoutMs = 60000;
        return new Zp485Bus(traits, corvane::rtu::rtuTransportFactory("ZP"));
    }();
    return *instance;
}

} // namespace

CORVANE_RTU_EXPORTS(ZP, bus())
