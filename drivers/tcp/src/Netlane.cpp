/*
 * Exposes the Modbus TCP driver as C functions: an MT_ export either passes its arguments to the
 * one shared Library object or refuses at once. The object is given a factory that makes a TcpLink
 * for a channel, and the link does the work on frames and sockets. Names passed beside a record
 * are ignored.
 */
#include "Netlane.h"

#include "TcpLink.h"

using corvane::drivers::Library;

namespace {

// The library's one state object, made on first use and never destroyed:
// MT_DLLExit ends the workers, and no static destructor may run under them.
Library& lib()
{
    // The unit address is stored, never sent; the program passes 0 for it.
    static Library* const instance = new Library(
        {"MT", corvane::drivers::Layout::StationChannels, 32, DRIVER_PROTOCOL_MODBUS_TCP, 30000, 0, 255},
        [](corvane::drivers::Channel& channel) {
            return std::make_unique<corvane::drivers::tcp::TcpLink>(channel);
        });
    return *instance;
}

} // namespace

extern "C" {

int32_t MT_DLLInit(void) { return lib().dllInit(); }
int32_t MT_DLLExit(void) { return lib().dllExit(); }
// Refuses without calling lib(), so it does not even create the shared object. Channel settings
// come in through MT_SaveChannelInfo instead.
int32_t MT_SaveChannel(const char*, S_CHANNEL) { return Library::refuse(); }
int32_t MT_SaveChannelInfo(const char*, S_CHANNEL channel) { return lib().saveChannelInfo(channel); }
int32_t MT_DelChannel(const char*) { return Library::refuse(); }
int32_t MT_SaveStation(const char*, S_STATION station) { return lib().saveStation(station); }
int32_t MT_DelStation(const char* channel, const char* station) { return lib().delStation(channel, station); }
int32_t MT_GetValue(int32_t count, S_POINT_VAL* items) { return lib().getValue(count, items); }
int32_t MT_SetValue(int32_t count, S_POINT_VAL* items) { return lib().setValue(count, items); }
int32_t MT_GetValueEX(int32_t count, S_POINT_VAL* items, int32_t timeoutMs)
{
    // A negative timeout is taken as 0, so -5 and 0 have the same effect. MT_GetValue passes no
    // timeout at all and leaves the choice to the library.
    return lib().getValue(count, items, timeoutMs < 0 ? 0 : timeoutMs);
}
int32_t MT_SetValueEX(int32_t count, S_POINT_VAL* items, int32_t timeoutMs)
{
    return lib().setValue(count, items, timeoutMs < 0 ? 0 : timeoutMs);
}
int32_t MT_AddMonitoring(int32_t count, S_POINT* points) { return lib().addMonitoring(count, points); }
int32_t MT_DelMonitoring(int32_t count, S_POINT* points) { return lib().delMonitoring(count, points); }
int32_t MT_DelStationAllMonitoring(const char* channel, const char* station)
{
    return lib().delStationAllMonitoring(channel, station);
}
// Refused like the other calls on a whole channel; monitoring is cleared station by station
// through MT_DelStationAllMonitoring.
int32_t MT_DelChannelAllMonitoring(const char*) { return Library::refuse(); }
int32_t MT_GetMonitorValue(int32_t count, S_POINT_VAL* items) { return lib().getMonitorValue(count, items); }
int32_t MT_GetStaStatus(int32_t count, S_POINT* points) { return lib().getStaStatus(count, points); }

} // extern "C"
