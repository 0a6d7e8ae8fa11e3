// One dispatcher per driver operation: the caller passes the bus of the
// station it addresses (0 Modbus TCP, 1 Modbus RTU, 2 ZP485) and the call
// goes to that bus's library through its driver table.
//
// Each returns the library's result (0: the call ran; the outcome of each
// record is in its error and status fields), or 1 for another bus, a null
// array or a count below 1, in which case no library is called and the
// records are untouched. A caller accepts a read value when the dispatcher
// returned 0 and the record's error is 0.
//
// The dispatchers hold no lock of their own; each library takes its own lock
// inside the call. Callers may hold the registry's locks (registry before
// library), never the CCommConfig lock.
#pragma once

#include "corvane/drivers/DriverRecords.h"

#include <string>
#include <string_view>

namespace corvane::connections {

// The channel of a bus: "TCP_CH", "RTU_CH", "485_CH"; "" for another bus.
std::string_view channelName(int bus);
// The bus of a channel name; -1 for another name.
int busOfChannel(std::string_view channel);
// Station keys: "TCP_" + the IP text; "RTU_%d" (bus 1) or "485_%d" (bus 2)
// with the station number ("" for another bus).
std::string tcpStationKey(std::string_view ip);
std::string serialStationKey(int bus, int number);

namespace dispatch {

// Single reads and writes: they return when every record is answered or the
// library's time-out has passed.
int GetValue(int bus, int count, S_POINT_VAL* records);
// timeoutMs above 0: the library's EX form with that time-out; else the
// plain form (the library's own time-out).
int SetValue(int bus, int count, S_POINT_VAL* records, int timeoutMs);

// Monitor points. The registration calls are configuration calls of the
// library (they stop its workers for a moment); the two copy-outs never wait
// for a drive.
int AddMonitoring(int bus, int count, S_POINT* points);
int DelMonitoring(int bus, int count, S_POINT* points);
int GetMonitorValue(int bus, int count, S_POINT_VAL* records);
// The station state: registerAddress := the station's error flag, dataType
// := 0 or 1, result 0 found; for a station the library does not know only
// result (1) changes.
int GetStaStatus(int bus, int count, S_POINT* points);

} // namespace dispatch
} // namespace corvane::connections
