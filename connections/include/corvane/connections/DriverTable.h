// The driver libraries of the three field buses as tables of function
// pointers: bus 0 Modbus TCP (Netlane, MT_), bus 1 Modbus RTU (Serlane, MR_),
// bus 2 ZP485 (ZP_).
//
// Every library call of the connections code goes through driverTable(), so
// that tests can put a recording fake, or a recorder around the linked
// libraries, in place of a bus's table.
#pragma once

#include "corvane/drivers/DriverRecords.h"

#include <cstdint>

namespace corvane::connections {

// One library's exports, all of the same shape as the field-bus libraries'.
// A library without an export leaves its member null (Netlane has no
// PauseChannel, ResumeChannel or search; Serlane no SaveChannelInfo).
struct DriverTable {
    const char* prefix; // "MT_", "MR_", "ZP_": the libraries' export prefix

    int32_t (*DLLInit)();
    int32_t (*DLLExit)();
    int32_t (*SaveChannel)(const char* name, S_CHANNEL channel);
    int32_t (*SaveChannelInfo)(const char* name, S_CHANNEL channel);
    int32_t (*DelChannel)(const char* name);
    int32_t (*PauseChannel)(S_CHANNEL channel, int32_t* result);
    int32_t (*ResumeChannel)(S_CHANNEL channel, int32_t* result);
    int32_t (*SaveStation)(const char* name, S_STATION station);
    int32_t (*DelStation)(const char* channel, const char* station);
    int32_t (*GetValue)(int32_t count, S_POINT_VAL* items);
    int32_t (*SetValue)(int32_t count, S_POINT_VAL* items);
    int32_t (*GetValueEX)(int32_t count, S_POINT_VAL* items, int32_t timeoutMs);
    int32_t (*SetValueEX)(int32_t count, S_POINT_VAL* items, int32_t timeoutMs);
    int32_t (*AddMonitoring)(int32_t count, S_POINT* points);
    int32_t (*DelMonitoring)(int32_t count, S_POINT* points);
    int32_t (*DelStationAllMonitoring)(const char* channel, const char* station);
    int32_t (*DelChannelAllMonitoring)(const char* channel);
    int32_t (*GetMonitorValue)(int32_t count, S_POINT_VAL* items);
    int32_t (*GetStaStatus)(int32_t count, S_POINT* points);
    int32_t (*SearchINV)(int32_t slave, int32_t count, S_SEARCH* probes, int32_t* anyError);
    int32_t (*SearchINVEX)(int32_t slave, int32_t count, S_SEARCH* probes, int32_t* anyError,
                           int32_t timeoutMs);
};

// The table that calls for bus 0, 1 or 2 use now; nullptr for another bus.
// Safe from any thread.
const DriverTable* driverTable(int bus);

// The table filled from the libraries linked into the program, whatever is
// installed; nullptr for another bus. When this build has no ZP485 library,
// bus 2's table refuses every call (its DLLInit returns 1, so the bus stays
// unused).
const DriverTable* linkedDriverTable(int bus);

// Makes `table` the one calls for `bus` use; nullptr restores the linked one.
// The table must stay valid until it is replaced. For tests: install before
// the code under test runs and restore after it stopped, since a call in
// flight keeps using the table it started with.
void installDriverTable(int bus, const DriverTable* table);

} // namespace corvane::connections
