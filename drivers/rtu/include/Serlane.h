/* Serlane: Modbus RTU on COM ports.
 *
 * Channels are COM ports ("COMn", resolved through CORVANE_COMn or the fixed
 * numbering of docs/serial-ports.md), stations are drives on a port by slave
 * address. Every export returns 0 when it ran and 1 when it refused; what
 * happened to each item is in its error and status fields. Items are looked
 * up by their channelName. */
#ifndef SERLANE_H
#define SERLANE_H

#include "corvane/drivers/DriverRecords.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t MR_DLLInit(void);
int32_t MR_DLLExit(void);

int32_t MR_SaveChannel(const char* name, S_CHANNEL channel);
int32_t MR_DelChannel(const char* name);
int32_t MR_PauseChannel(S_CHANNEL channel, int32_t* result);
int32_t MR_ResumeChannel(S_CHANNEL channel, int32_t* result);

int32_t MR_SaveStation(const char* name, S_STATION station);
int32_t MR_DelStation(const char* channel, const char* station);

int32_t MR_GetValue(int32_t count, S_POINT_VAL* items);
int32_t MR_SetValue(int32_t count, S_POINT_VAL* items);
int32_t MR_GetValueEX(int32_t count, S_POINT_VAL* items, int32_t timeoutMs);
int32_t MR_SetValueEX(int32_t count, S_POINT_VAL* items, int32_t timeoutMs);

int32_t MR_AddMonitoring(int32_t count, S_POINT* points);
int32_t MR_DelMonitoring(int32_t count, S_POINT* points);
int32_t MR_DelStationAllMonitoring(const char* channel, const char* station);
int32_t MR_DelChannelAllMonitoring(const char* channel);

int32_t MR_GetMonitorValue(int32_t count, S_POINT_VAL* items);
int32_t MR_GetStaStatus(int32_t count, S_POINT* points);

int32_t MR_SearchINV(int32_t slave, int32_t count, S_SEARCH* probes, int32_t* anyError);
int32_t MR_SearchINVEX(int32_t slave, int32_t count, S_SEARCH* probes, int32_t* anyError,
                       int32_t timeoutMs);

#ifdef __cplusplus
}
#endif

#endif
