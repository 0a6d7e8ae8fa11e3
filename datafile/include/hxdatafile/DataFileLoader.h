// Reads one drive data file (a compound file) into a CDataFileInfo.
//
// Reading is lenient: a missing storage or stream leaves its records zero, a
// stream shorter than its counts promise gives zero-filled records, and
// reading goes on. Only a file that cannot be opened as a compound file
// fails. Counts are bounded: a count is honoured as stored while it is at
// most 65,536 and the zero-filled records of the whole file stay at most
// 65,536; beyond that it is cut to the whole records its stream holds.
// Negative counts become 0, and the offered input and output bits are
// clamped to the number of terminals. Each count handed out that differs
// from the stored one gives a damage note.
//
//     CDataFileInfo info(path);
//     const LoadResult r = loadDataFile(path, info);
//     if (!r.ok) ... r.error ...
//     for (const DamageNote& n : r.notes) ... n.text() ...
#pragma once

#include "hxdatafile/DataFileInfo.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace corvane::datafile {

// A count that was handed out other than stored.
struct DamageNote {
    std::string storage;  // e.g. "Trip Spec", "Parameter Spec/Group-3"
    std::string stream;   // e.g. "Trip Name"
    std::string count;    // which count, e.g. "warning names"
    std::int64_t stored = 0;
    std::int32_t used = 0;

    // "Trip Spec/Trip Name: warning names: stored 2147483647, used 3"
    std::string text() const;
};

struct LoadResult {
    bool ok = false;
    std::string error;              // why the file could not be read (ok false)
    std::vector<DamageNote> notes;  // in reading order
    std::uint64_t bytesAllocated = 0; // every buffer and array the load allocated
};

// Reads the file at `path` into `info`, replacing what it held. When the
// file cannot be opened as a compound file (ok false), `info` stays as it was.
LoadResult loadDataFile(const std::string& path, CDataFileInfo& info);

// The same for the bytes of a file in memory.
LoadResult loadDataFile(std::span<const std::uint8_t> bytes, CDataFileInfo& info);

// The one line the reader library writes to stderr for a damaged file:
// "hxDataFileReader: <path>: <note>; <note>..." (empty without notes).
std::string damageLine(const std::string& path, const std::vector<DamageNote>& notes);

} // namespace corvane::datafile
