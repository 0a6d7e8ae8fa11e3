/* ZP485: the drives of the RS-485 line, on their own COM port.
 *
 * The export shape, records and codes are those of the Modbus RTU library
 * (Serlane.h) with the prefix ZP_, and so is the traffic on the wire. The
 * program files one channel, "485_CH", and its drives under the keys
 * "485_%d" with the station number as slave address. Records carry protocol
 * code 2 (DRIVER_PROTOCOL_ZP485); a channel or station with any other code
 * is refused. Every export returns 0 when it ran and 1 when it refused.
 *
 * One difference: ZP_AddMonitoring writes each entry's `result`, 1 when the
 * entry's channel is not saved (the point is not taken and never polled),
 * else 0. When the call itself is refused, every entry reads 1. */
#ifndef ZP485_H
#define ZP485_H

#include "corvane/drivers/DriverRecords.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t ZP_DLLInit(void);
int32_t ZP_DLLExit(void);

int32_t ZP_SaveChannel(const char* name, S_CHANNEL channel);
int32_t ZP_DelChannel(const char* name);
int32_t ZP_PauseChannel(S_CHANNEL channel, int32_t* result);
int32_t ZP_ResumeChannel(S_CHANNEL channel, int32_t* result);

int32_t ZP_SaveStation(const char* name, S_STATION station);
int32_t ZP_DelStation(const char* channel, const char* station);

int32_t ZP_GetValue(int32_t count, S_POINT_VAL* items);
int32_t ZP_SetValue(int32_t count, S_POINT_VAL* items);
int32_t ZP_GetValueEX(int32_t count, S_POINT_VAL* items, int32_t timeoutMs);
int32_t ZP_SetValueEX(int32_t count, S_POINT_VAL* items, int32_t timeoutMs);

int32_t ZP_AddMonitoring(int32_t count, S_POINT* points);
int32_t ZP_DelMonitoring(int32_t count, S_POINT* points);
int32_t ZP_DelStationAllMonitoring(const char* channel, const char* station);
int32_t ZP_DelChannelAllMonitoring(const char* channel);

int32_t ZP_GetMonitorValue(int32_t count, S_POINT_VAL* items);
int32_t ZP_GetStaStatus(int32_t count, S_POINT* points);

int32_t ZP_SearchINV(int32_t slave, int32_t count, S_SEARCH* probes, int32_t* anyError);
int32_t ZP_SearchINVEX(int32_t slave, int32_t count, S_SEARCH* probes, int32_t* anyError,
                       int32_t timeoutMs);

#ifdef __cplusplus
}
#endif

#endif
