/*
 * Holds one table of driver functions for each bus and hands out the one currently installed. Each
 * bus starts with its linked library's table; installDriverTable can put another in its place, and
 * a null table brings the linked one back. Callers look the table up by bus number and have to
 * expect null for an unknown bus.
 */
#include "corvane/connections/DriverTable.h"

#include "Netlane.h"
#include "Serlane.h"

#include <atomic>

#if CORVANE_HAVE_ZP485
#include "ZP485.h"
#endif

namespace corvane::connections {
namespace {

constexpr int kBusCount = 3;

// The entries are matched by position, so their order must follow the members of DriverTable. A
// nullptr marks a function this library does not offer, and a caller has to test for it before
// calling.
const DriverTable kNetlane = {
    "MT_",
    MT_DLLInit,
    MT_DLLExit,
    MT_SaveChannel,
    MT_SaveChannelInfo,
    MT_DelChannel,
    nullptr,
    nullptr,
    MT_SaveStation,
    MT_DelStation,
    MT_GetValue,
    MT_SetValue,
    MT_GetValueEX,
    MT_SetValueEX,
    MT_AddMonitoring,
    MT_DelMonitoring,
    MT_DelStationAllMonitoring,
    MT_DelChannelAllMonitoring,
    MT_GetMonitorValue,
    MT_GetStaStatus,
    nullptr,
    nullptr,
};

const DriverTable kSerlane = {
    "MR_",
    MR_DLLInit,
    MR_DLLExit,
    MR_SaveChannel,
    nullptr,
    MR_DelChannel,
    MR_PauseChannel,
    MR_ResumeChannel,
    MR_SaveStation,
    MR_DelStation,
    MR_GetValue,
    MR_SetValue,
    MR_GetValueEX,
    MR_SetValueEX,
    MR_AddMonitoring,
    MR_DelMonitoring,
    MR_DelStationAllMonitoring,
    MR_DelChannelAllMonitoring,
    MR_GetMonitorValue,
    MR_GetStaStatus,
    MR_SearchINV,
    MR_SearchINVEX,
};

#if CORVANE_HAVE_ZP485
const DriverTable kZp485 = {
    "ZP_",
    ZP_DLLInit,
    ZP_DLLExit,
    ZP_SaveChannel,
    nullptr,
    ZP_DelChannel,
    ZP_PauseChannel,
    ZP_ResumeChannel,
    ZP_SaveStation,
    ZP_DelStation,
    ZP_GetValue,
    ZP_SetValue,
    ZP_GetValueEX,
    ZP_SetValueEX,
    ZP_AddMonitoring,
    ZP_DelMonitoring,
    ZP_DelStationAllMonitoring,
    ZP_DelChannelAllMonitoring,
    ZP_GetMonitorValue,
    ZP_GetStaStatus,
    ZP_SearchINV,
    ZP_SearchINVEX,
};
#else
// Without the library every call is refused; DLLInit's 1 keeps the bus unused.
int32_t refuse0() { return 1; }
// One stub for each signature. Functions with the same parameters share it, as GetValue, SetValue
// and GetMonitorValue do below.
int32_t refuseChannel(const char*, S_CHANNEL) { return 1; }
int32_t refuseName(const char*) { return 1; }
int32_t refusePause(S_CHANNEL, int32_t*) { return 1; }
int32_t refuseStation(const char*, S_STATION) { return 1; }
int32_t refuseNames(const char*, const char*) { return 1; }
int32_t refuseValues(int32_t, S_POINT_VAL*) { return 1; }
int32_t refuseValuesEx(int32_t, S_POINT_VAL*, int32_t) { return 1; }
int32_t refusePoints(int32_t, S_POINT*) { return 1; }
int32_t refuseSearch(int32_t, int32_t, S_SEARCH*, int32_t*) { return 1; }
int32_t refuseSearchEx(int32_t, int32_t, S_SEARCH*, int32_t*, int32_t) { return 1; }

// Has its nullptr in the same place as the table of the real library, so a test for a present
// entry gives the same answer in both builds.
const DriverTable kZp485 = {
    "ZP_",
    refuse0,
    refuse0,
    refuseChannel,
    nullptr,
    refuseName,
    refusePause,
    refusePause,
    refuseStation,
    refuseNames,
    refuseValues,
    refuseValues,
    refuseValuesEx,
    refuseValuesEx,
    refusePoints,
    refusePoints,
    refuseNames,
    refuseName,
    refuseValues,
    refusePoints,
    refuseSearch,
    refuseSearchEx,
};
#endif

// Stays fixed, so that the linked table can be found again after another has been installed.
const DriverTable* const kLinked[kBusCount] = {&kNetlane, &kSerlane, &kZp485};

std::atomic<const DriverTable*> gInstalled[kBusCount] = {{&kNetlane}, {&kSerlane}, {&kZp485}};

bool validBus(int bus)
{
    return bus >= 0 && bus < kBusCount;
}

} // namespace

// The acquire here pairs with the release in installDriverTable: a thread that sees a new pointer
// also sees the table's content as it was filled before the install.
const DriverTable* driverTable(int bus)
{
    return validBus(bus) ? gInstalled[bus].load(std::memory_order_acquire) : nullptr;
}

const DriverTable* linkedDriverTable(int bus)
{
    return validBus(bus) ? kLinked[bus] : nullptr;
}

// Just the pointer is stored, so the table must outlive every use of it. An unknown bus is
// ignored.
void installDriverTable(int bus, const DriverTable* table)
{
    if (!validBus(bus))
        return;
    gInstalled[bus].store(table ? table : kLinked[bus], std::memory_order_release);
}

} // namespace corvane::connections
