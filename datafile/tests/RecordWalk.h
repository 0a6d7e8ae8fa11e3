// Reads every element of every array of a loaded file's records by the
// counts handed out, and sums the bytes, so that a test sees a change and the
// sanitizers see any element that is not there.
#pragma once

#include "hxdatafile/records.h"

#include <cstddef>
#include <cstdint>

namespace corvane::datafile::test {

inline std::uint64_t sumBytes(const void* data, std::size_t size, std::uint64_t h)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

template <class T>
std::uint64_t sumArray(const T* data, std::int32_t n, std::uint64_t h)
{
    for (std::int32_t i = 0; i < n; ++i)
        h = sumBytes(&data[i], sizeof(T), h);
    return h;
}

inline std::uint64_t walk(const S_PARA_SPEC* para, const S_MSG_SPEC* msg,
                          const S_COMMON_SPEC* common, const S_IO_SPEC* io,
                          const S_TRIP_SPEC* trip, const S_INIT_ORDER* init)
{
    std::uint64_t h = 14695981039346656037ull;
    if (para) {
        for (std::int32_t g = 0; g < para->nGroup; ++g) {
            h = sumBytes(&para->pGroup[g], sizeof(S_GROUP_HEADER), h);
            h = sumArray(para->pGroup[g].pParam, para->pGroup[g].nParam, h);
        }
    }
    if (msg) {
        for (std::int32_t m = 0; m < msg->nMsg; ++m)
            h = sumArray(msg->pMsg[m].pTitle, msg->pMsg[m].nTitles, h);
    }
    if (common)
        h = sumArray(common->pCommon, common->nCommon, h);
    if (io) {
        h = sumBytes(io, sizeof(S_IO_HEADER), h);
        h = sumArray(io->pInput, io->nInput, h);
        h = sumArray(io->pOutput, io->nOutput, h);
        h = sumArray(io->pInputTitle, io->nInputTitle, h);
        h = sumArray(io->pOutputTitle, io->nOutputTitle, h);
        // The offered bits name terminal records.
        h = sumArray(io->pInput, io->nInputBits, h);
        h = sumArray(io->pOutput, io->nOutputBits, h);
    }
    if (trip) {
        h = sumBytes(trip, sizeof(S_TRIP_HEADER), h);
        h = sumArray(trip->pTripData, trip->nTripData, h);
        h = sumArray(trip->pWarnData, trip->nWarnData, h);
        h = sumArray(trip->pTripName, trip->nTrip, h);
        h = sumArray(trip->pWarnName, trip->nWarn, h);
        h = sumArray(trip->pTripAddr, trip->nTripAddr, h);
        h = sumArray(trip->pWarnAddr, trip->nWarnAddr, h);
    }
    if (init)
        h = sumArray(init->pAddr, init->nInit, h);
    return h;
}

} // namespace corvane::datafile::test
