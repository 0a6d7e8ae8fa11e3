// The registry of connected drives: one CParmOnlineInfo per station, found by
// its station key ("TCP_%s", "RTU_%d", "485_%d"). The connect steps fill it,
// the monitoring poll updates it, and views, the trip scan and the other
// subsystems read drive state from it.
//
// Records are shared: every lookup returns a shared_ptr, so a drive that is
// removed or replaced while someone holds its record stays valid for that
// holder (it is no longer polled).
//
// Locks. Two recursive locks, always taken lookup first:
// - the lookup lock: every keyed operation, every walk that works on the
//   records, the poll for its whole pass, and every change of a drive's
//   monitor points;
// - the structure lock, after the lookup lock: adding, removing, the
//   register-all and unregister-all loops, and the trip scan.
// Nobody takes the structure lock alone. The plain reads of the table
// (Lookup, Stations, Keys, GetCount) take neither: they take a third lock,
// innermost, that only guards the table and is held by the structural
// changes while they change it, so a lookup never waits for a poll pass.
// Debug builds keep a per-thread record of the registry locks held and
// abort when the lookup lock is taken while only the structure lock is held.
// No lock of the registry is held while the user is asked: AddStation loads
// a new drive and asks about a missing data file before it takes any lock,
// and takes both only to insert the loaded record.
#pragma once

#include "corvane/connections/ParmOnlineInfo.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::connections {

class CThreadUpdateMonitoring;

class CParmOnlineMap {
public:
    using InfoPtr = std::shared_ptr<CParmOnlineInfo>;

    CParmOnlineMap();
    ~CParmOnlineMap();
    CParmOnlineMap(const CParmOnlineMap&) = delete;
    CParmOnlineMap& operator=(const CParmOnlineMap&) = delete;

    // Holds the lookup lock for its lifetime.
    class LookupLock {
    public:
        explicit LookupLock(const CParmOnlineMap& map);
        ~LookupLock();
        LookupLock(const LookupLock&) = delete;
        LookupLock& operator=(const LookupLock&) = delete;

    private:
        const CParmOnlineMap& map_;
    };

    // Holds the structure lock for its lifetime; take a LookupLock first.
    class StructureLock {
    public:
        explicit StructureLock(const CParmOnlineMap& map);
        ~StructureLock();
        StructureLock(const StructureLock&) = delete;
        StructureLock& operator=(const StructureLock&) = delete;

    private:
        const CParmOnlineMap& map_;
    };

    // Drops every entry. 0.
    int RemoveAll();

    // Loads a record for the station and stores it under the key, replacing
    // an entry there. 0 added; 1 when the model name is unknown (silent);
    // else the non-zero data-file load result. A missing data file is
    // replaced by the latest cached one of the same major version: in quiet
    // mode with an event line, otherwise when the user says Yes.
    int AddStation(std::string_view channelName, std::string_view stationKey,
                   std::string_view modelName, std::string_view dataFileVersion,
                   std::string_view codeVersion);
    // 0 removed; 1 unknown key.
    int RemoveStation(std::string_view stationKey);

    // The station's point operations. Add: 1 for an unknown key or an
    // address outside 1 ... 0xFFFF. Release: 1 for an unknown key. Else 0.
    int AddGraphPoint(std::string_view stationKey, int address);
    int AddTripPoint(std::string_view stationKey, int address);
    int ReleaseGraphPoint(std::string_view stationKey, int address);
    int ReleaseTripPoint(std::string_view stationKey, int address);

    // 1 for an unknown key; the station's communication-error flag when it
    // is not 0 (*value untouched); else the station's point result: 0 with
    // *value, 1 after a failed poll (with the last good value) or for an
    // address without a point (*value untouched), -1 for a refused point.
    int GetMonitorValue(std::string_view stationKey, int address, int* value) const;
    // The communication-error flag (-1 not polled yet, 0 answering, 1 in
    // error) and, when errorCount is not null, the consecutive-error count;
    // 1 for an unknown key (count untouched).
    int GetCommError(std::string_view stationKey, int* errorCount) const;

    // Every station's UnregisterMonitoring; 0.
    int UnregisterAllMonitoring();
    // Every station's RegisterMonitoring; the last one's result, 1 when the
    // registry is empty.
    int RegisterAllMonitoring();

    // Every station that is answering re-reads its pole counts. The drive
    // reads run outside the registry's locks.
    void RefreshStatusFields();

    // Quiet: data-file problems are decided automatically and told in the
    // event log instead of message boxes. One flag for the whole registry.
    void SetQuiet(bool quiet) { quiet_.store(quiet); }
    bool IsQuiet() const { return quiet_.load(); }

    // The record of the key, or null.
    InfoPtr Lookup(std::string_view stationKey) const;
    // The records, in key order.
    std::vector<InfoPtr> Stations() const;
    std::vector<std::string> Keys() const;
    int GetCount() const;

    // Debug builds: whether this thread holds the lookup lock of this
    // registry (always true in other builds).
    bool HoldsLookupLock() const;

private:
    friend class CThreadUpdateMonitoring; // walks the table under the lookup lock

    InfoPtr findLocked(std::string_view stationKey) const;

    const std::shared_ptr<RegistryLocks> locks_;
    // Held, innermost, while the table changes and by the plain reads; read
    // freely by whoever holds the lookup lock (no change happens then).
    mutable std::mutex tableMutex_;
    std::map<std::string, InfoPtr, std::less<>> stations_;
    std::atomic<bool> quiet_{false};
};

} // namespace corvane::connections
