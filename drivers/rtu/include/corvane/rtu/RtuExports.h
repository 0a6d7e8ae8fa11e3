// The twenty extern "C" exports of a serial-bus library on the driver core.
//
//     CORVANE_RTU_EXPORTS(MR, lib())
//
// defines MR_DLLInit ... MR_SearchINVEX, each one call of the member of the
// same name on the object that the expression `bus` names: a
// corvane::drivers::Library, or a class derived from it that hides some of
// the members with its own (the derived class's member is the one called).
// The prototypes must already be declared by the library's public header, so
// that a signature that drifts from it does not compile. Use the macro once,
// at namespace scope, in the one source file of the shared library; its
// linker version script exports the prefix alone.
#pragma once

#include "corvane/drivers/DriverCore.h"
#include "corvane/drivers/DriverRecords.h"
#include "platform/export.h"

#include <cstdint>

namespace corvane::rtu {

// The EX forms take the caller's time-out; a negative one counts as 0.
inline std::int32_t exportTimeout(std::int32_t timeoutMs)
{
    // The three EX exports below (GetValueEX, SetValueEX and SearchINVEX) pass their time-out
    // through here, so the bus members are never handed a negative one from these entry points: -1
    // becomes 0, while 0 and 250 pass unchanged. There is no upper bound here, so a very large
    // time-out reaches the member as it is. The exports without EX pass no time-out at all, which
    // leaves the choice to the member.
    return timeoutMs < 0 ? 0 : timeoutMs;
}

} // namespace corvane::rtu

// The bus expression is pasted into each body, so it is evaluated again on every call and must
// name the same object each time; the parentheses keep a compound expression whole before the dot.
// getValue, setValue and searchInv are called both with and without a time-out, so a derived class
// that hides one of these names must accept both forms, because hiding a name hides all its
// overloads. Counts and pointers are forwarded unchanged. Comments inside the macro need the block
// form: a line comment would swallow the continued lines after it. Helper names are fully
// qualified so that the macro expands in any namespace.
#define CORVANE_RTU_EXPORTS(prefix, bus)                                                      \
    extern "C" {                                                                              \
    CORVANE_EXPORT int32_t prefix##_DLLInit(void) { return (bus).dllInit(); }                 \
    CORVANE_EXPORT int32_t prefix##_DLLExit(void) { return (bus).dllExit(); }                 \
    CORVANE_EXPORT int32_t prefix##_SaveChannel(const char* name, S_CHANNEL channel)          \
    {                                                                                         \
        return (bus).saveChannel(name, channel);                                              \
    }                                                                                         \
    CORVANE_EXPORT int32_t prefix##_DelChannel(const char* name)                              \
    {                                                                                         \
        return (bus).delChannel(name);                                                        \
    }                                                                                         \
    CORVANE_EXPORT int32_t prefix##_PauseChannel(S_CHANNEL channel, int32_t* result)          \
    {                                                                                         \
        return (bus).pauseChannel(channel, result);                                           \
    }                                                                                         \
    CORVANE_EXPORT int32_t prefix##_ResumeChannel(S_CHANNEL channel, int32_t* result)         \
    {                                                                                         \
        return (bus).resumeChannel(channel, result);                                          \
    }                                                                                         \
    /* The leading name is not read: the record names its channel. */                        \
    CORVANE_EXPORT int32_t prefix##_SaveStation(const char* /*name*/, S_STATION station)      \
    {                                                                                         \
        return (bus).saveStation(station);                                                    \
    }                                                                                         \
    CORVANE_EXPORT int32_t prefix##_DelStation(const char* channel, const char* station)      \
    {                                                                                         \
        return (bus).delStation(channel, station);                                            \
    }                                                                                         \
    CORVANE_EXPORT int32_t prefix##_GetValue(int32_t count, S_POINT_VAL* items)               \
    {                                                                                         \
        return (bus).getValue(count, items);                                                  \
    }                                                                                         \
    CORVANE_EXPORT int32_t prefix##_SetValue(int32_t count, S_POINT_VAL* items)               \
    {                                                                                         \
        return (bus).setValue(count, items);                                                  \
    }                                                                                         \
    CORVANE_EXPORT int32_t prefix##_GetValueEX(int32_t count, S_POINT_VAL* items,             \
                                               int32_t timeoutMs)                             \
    {                                                                                         \
        return (bus).getValue(count, items, ::corvane::rtu::exportTimeout(timeoutMs));        \
    }                                                                                         \
    CORVANE_EXPORT int32_t prefix##_SetValueEX(int32_t count, S_POINT_VAL* items,             \
                                               int32_t timeoutMs)                             \
    {                                                                                         \
        return (bus).setValue(count, items, ::corvane::rtu::exportTimeout(timeoutMs));        \
    }                                                                                         \
    CORVANE_EXPORT int32_t prefix##_AddMonitoring(int32_t count, S_POINT* points)             \
    {                                                                                         \
        return (bus).addMonitoring(count, points);                                            \
    }                                                                                         \
    CORVANE_EXPORT int32_t prefix##_DelMonitoring(int32_t count, S_POINT* points)             \
    {                                                                                         \
        return (bus).delMonitoring(count, points);                                            \
    }                                                                                         \
    CORVANE_EXPORT int32_t prefix##_DelStationAllMonitoring(const char* channel,              \
                                                            const char* station)              \
    {                                                                                         \
        return (bus).delStationAllMonitoring(channel, station);                               \
    }                                                                                         \
    CORVANE_EXPORT int32_t prefix##_DelChannelAllMonitoring(const char* channel)              \
    {                                                                                         \
        return (bus).delChannelAllMonitoring(channel);                                        \
    }                                                                                         \
    CORVANE_EXPORT int32_t prefix##_GetMonitorValue(int32_t count, S_POINT_VAL* items)        \
    {                                                                                         \
        return (bus).getMonitorValue(count, items);                                           \
    }                                                                                         \
    CORVANE_EXPORT int32_t prefix##_GetStaStatus(int32_t count, S_POINT* points)              \
    {                                                                                         \
        return (bus).getStaStatus(count, points);                                             \
    }                                                                                         \
    CORVANE_EXPORT int32_t prefix##_SearchINV(int32_t slave, int32_t count, S_SEARCH* probes, \
                                              int32_t* anyError)                              \
    {                                                                                         \
        return (bus).searchInv(slave, count, probes, anyError);                               \
    }                                                                                         \
    CORVANE_EXPORT int32_t prefix##_SearchINVEX(int32_t slave, int32_t count,                 \
                                                S_SEARCH* probes, int32_t* anyError,          \
                                                int32_t timeoutMs)                            \
    {                                                                                         \
        return (bus).searchInv(slave, count, probes, anyError,                                \
                               ::corvane::rtu::exportTimeout(timeoutMs));                     \
    }                                                                                         \
    } /* extern "C" */
