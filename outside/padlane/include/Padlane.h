/* Padlane: the keypad link, a drive keypad on a COM port of its own.
 *
 * The keypad answers Modbus RTU on the link's serial settings at slave
 * PADLANE_KEYPAD_SLAVE, with the frames of the Modbus RTU library (Serlane).
 * The records and status codes are those of corvane/drivers/DriverRecords.h.
 * Every call may come from any thread; the calls are served one at a time.
 *
 * MRK_OpenChannel: opens the link with the channel record (protocol 1, the
 *   "COMn" port, line settings, RTS fields, response time-out, retry count).
 *   Returns 1 and sets *result to 1 (when result is not null) for a refused
 *   record: another protocol, a port name that names no device, or a null
 *   result. Otherwise returns 0, with *result 0 when the port is open and 3
 *   when it cannot be opened (missing, or in use). An open link is closed
 *   and opened again with the new record.
 * MRK_CloseChannel: closes the link; *result 0 (also when it was not open).
 *   Returns 1 only for a null result.
 * MRK_GetValue, MRK_SetValue: read or write `count` single registers at the
 *   records' addresses (the channel and station names are not read). 1 and
 *   the records untouched when the link is not open; else 0, with each
 *   record's value, rawError, error and status written. */
#ifndef PADLANE_H
#define PADLANE_H

#include "corvane/drivers/DriverRecords.h"

#include <stdint.h>

/* The keypad's Modbus slave address. */
#define PADLANE_KEYPAD_SLAVE 1

#ifdef __cplusplus
extern "C" {
#endif

int32_t MRK_OpenChannel(S_CHANNEL channel, int32_t* result);
int32_t MRK_CloseChannel(int32_t* result);
int32_t MRK_GetValue(int32_t count, S_POINT_VAL* items);
int32_t MRK_SetValue(int32_t count, S_POINT_VAL* items);

#ifdef __cplusplus
}
#endif

#endif
