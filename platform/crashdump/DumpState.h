// What InstallCrashDumpHandler() prepares for the handler, which may not
// allocate, read settings or ask the C library about time zones.
#pragma once

#include <limits.h>

#include <atomic>
#include <cstddef>

namespace corvane::crashdump::detail {

struct DumpState {
    char programFolder[PATH_MAX] = {}; // empty: no dump is written
    char product[64] = {};
    char version[32] = {};
    char prefix[16] = {};
    unsigned memoryFlags = 0;
    unsigned dumpCount = 10;
    unsigned long pageSize = 4096;
    std::atomic<long> utcOffset{0}; // seconds east of UTC
};

DumpState& state();

} // namespace corvane::crashdump::detail
