/* Netlane: the Modbus TCP field-bus library. Every station (drive) has its
 * own worker thread and connection; the records are those of
 * corvane/drivers/DriverRecords.h. Every export returns 0 (done) or 1
 * (refused). */
#ifndef NETLANE_H
#define NETLANE_H

#include "corvane/drivers/DriverRecords.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NETLANE_API __attribute__((visibility("default")))

NETLANE_API int32_t MT_DLLInit(void);
NETLANE_API int32_t MT_DLLExit(void);
NETLANE_API int32_t MT_SaveChannel(const char* name, S_CHANNEL channel);
NETLANE_API int32_t MT_SaveChannelInfo(const char* name, S_CHANNEL channel);
NETLANE_API int32_t MT_DelChannel(const char* name);
NETLANE_API int32_t MT_SaveStation(const char* name, S_STATION station);
NETLANE_API int32_t MT_DelStation(const char* channel, const char* station);
NETLANE_API int32_t MT_GetValue(int32_t count, S_POINT_VAL* items);
NETLANE_API int32_t MT_SetValue(int32_t count, S_POINT_VAL* items);
NETLANE_API int32_t MT_GetValueEX(int32_t count, S_POINT_VAL* items, int32_t timeoutMs);
NETLANE_API int32_t MT_SetValueEX(int32_t count, S_POINT_VAL* items, int32_t timeoutMs);
NETLANE_API int32_t MT_AddMonitoring(int32_t count, S_POINT* points);
NETLANE_API int32_t MT_DelMonitoring(int32_t count, S_POINT* points);
NETLANE_API int32_t MT_DelStationAllMonitoring(const char* channel, const char* station);
NETLANE_API int32_t MT_DelChannelAllMonitoring(const char* channel);
NETLANE_API int32_t MT_GetMonitorValue(int32_t count, S_POINT_VAL* items);
NETLANE_API int32_t MT_GetStaStatus(int32_t count, S_POINT* points);

#ifdef __cplusplus
}
#endif

#endif /* NETLANE_H */
