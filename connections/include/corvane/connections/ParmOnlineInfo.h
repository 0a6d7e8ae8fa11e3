// Everything the program holds about one connected drive: its identity, the
// data-file records of its model and version, its parameter value table, its
// monitor points with their latest polled values, its communication state,
// the capacity and voltage texts shown with it, and the run commands.
//
// The registry of connected drives (CParmOnlineMap) creates the record, loads
// it and hands it out as a shared_ptr; the monitoring poll updates it.
//
// Threads and locks:
// - Identity, versions, data-file records, value-table size and the item
//   lists are set while the record is loaded, before the registry shows it,
//   and do not change afterwards.
// - The monitor points (descriptions, S_POINT and S_POINT_VAL records) are
//   read and changed only while the caller holds the registry's lookup lock
//   (or before the record is in a registry). The poll holds that lock for
//   its whole pass. The run commands take that lock themselves to read the
//   status word.
// - The communication-error flag, the error count, the pole counts and the
//   trip state are atomics.
// - The capacity and voltage texts, their cached words and the last trip and
//   warning texts sit behind a mutex of the record; readers get copies. The
//   drive reads of UpdateNodeText() are done without that mutex.
// - No bus transaction runs while the registry's lookup lock is held: the
//   poll notes a station's recovery under that lock, reads the node words
//   (ReadNodeWords) after releasing it and stores the texts (StoreNodeText)
//   under it again.
#pragma once

#include "corvane/drivers/DriverRecords.h"
#include "hxdatafile/records.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::connections {

class CParmOnlineMap;
class RegistryLocks;

// Who owns a monitor point.
enum MonitorOwner {
    OwnerPermanent = 0, // added at load, never released
    OwnerTrip = 1,      // trip or warning detail (also a graph point given back)
    OwnerGraph = 2      // graph monitor
};

// Addresses the record always monitors once its data file has common items.
enum PermanentAddress {
    StatusWordAddress = 0x305,
    DetailValue1Address = 0x383,
    DetailValue2Address = 0x384
};

// One monitor point. The registry's own points carry only the address, the
// owner kind and the count of owners beyond the first; the detail item list
// fills every field, with owner kind 0.
struct _MON_PARM {
    int address = 0;
    char name[30] = {};
    int displayType = 0;
    int decimals = 0;
    int flags = 0;
    int carriedValue = 0; // carried unchanged from the data file
    int gaugeMax = 0;
    int gaugeMin = 0;
    char unit[10] = {};
    int ownerKind = OwnerPermanent;
    int extraOwners = 0;
};

// One monitor item the views offer.
struct MonitorItem {
    int address = 0;
    char name[30] = {};
    int displayType = 0;
    int decimals = 0; // decimals, or the bit number of a terminal item
    char unit[10] = {};
};

class CParmOnlineInfo {
public:
    // A record for the station `stationKey` on `channelName`. The version
    // numbers are parsed from the texts; the model number starts at -1.
    CParmOnlineInfo(std::string channelName, std::string stationKey, std::string modelName,
                    std::string dataFileVersion, std::string codeVersion);
    ~CParmOnlineInfo();
    CParmOnlineInfo(const CParmOnlineInfo&) = delete;
    CParmOnlineInfo& operator=(const CParmOnlineInfo&) = delete;

    // ---- Identity (fixed once the record is visible) ----
    const std::string& GetChannelName() const { return channelName_; }
    const std::string& GetStationKey() const { return stationKey_; }
    const std::string& GetModelName() const { return modelName_; }
    const std::string& GetDataFileVersion() const { return dataFileVersion_; }
    // The drive's code version, or the older one whose data file replaced it.
    const std::string& GetCodeVersion() const { return codeVersion_; }
    int GetModelNumber() const { return modelNumber_; }
    int GetDataFileVersionNumber() const { return dataFileVersionNumber_; }
    int GetCodeVersionNumber() const { return codeVersionNumber_; }
    void SetModelNumber(int number) { modelNumber_ = number; }
    // Takes an older code version "M.mm" in place of the drive's own.
    void SetCodeVersion(std::string codeVersion);

    // 0 for "TCP_CH", 1 for "RTU_CH", 2 for "485_CH", else -1.
    int GetChannelType() const { return busType_; }

    // ---- Data file ----
    // Selects and loads the data file by model and code version: its six
    // record sets, a zero-filled value table of groups x 100 entries, the
    // pole counts, the item lists and the permanent points 0x305, 0x383 and
    // 0x384 (when the file has common items). 0, or the reader's non-zero
    // result before anything changed.
    int LoadSpecs();
    // Re-reads the two pole counts from the drive's pole word. 0, or the
    // reader's non-zero result (both counts are then 4).
    int ReadStatusFields();
    // Builds the item lists once; the item count.
    int BuildMonitorItems();

    const S_PARA_SPEC* GetParaSpec() const { return paraSpec_; }
    const S_MSG_SPEC* GetMessageSpec() const { return msgSpec_; }
    const S_COMMON_SPEC* GetCommonSpec() const { return commonSpec_; }
    const S_IO_SPEC* GetIOSpec() const { return ioSpec_; }
    const S_TRIP_SPEC* GetTripSpec() const { return tripSpec_; }
    const S_INIT_ORDER* GetInitOrder() const { return initOrder_; }

    // The value table, indexed group x 100 + code; null when empty.
    S_PARM_VALUE* GetValueTable() { return valueTable_.empty() ? nullptr : valueTable_.data(); }
    int GetValueTableEntries() const { return static_cast<int>(valueTable_.size()); }
    int GetParameterTotal() const { return parameterTotal_; }

    // Common items, then one item per input bit, then one per output bit.
    const std::vector<MonitorItem>& GetItems() const { return items_; }
    // The common items in _MON_PARM form.
    const std::vector<_MON_PARM>& GetDetailItems() const { return detailItems_; }
    int GetItemCount() const { return static_cast<int>(items_.size()); }
    int GetCommonItemCount() const { return commonItemCount_; }
    int GetInputItemCount() const { return inputItemCount_; }
    int GetOutputItemCount() const { return outputItemCount_; }

    // ---- Communication state ----
    // -1 not polled yet, 0 answering, 1 in error.
    int GetCommError() const { return commError_.load(); }
    // Consecutive failed polls; -1 right after first contact or recovery.
    int GetErrorCount() const { return errorCount_.load(); }
    // Asks the library for the station's state and returns the new
    // communication-error flag. A station the library does not know, or a
    // call the dispatcher refuses, counts as a failed poll. On recovery (and
    // at first contact) the capacity and voltage words are read again.
    int PollStatus();
    // The same without the drive reads: on recovery the cached words are
    // cleared and *recovered is set; the caller then reads the node words
    // and stores the texts itself, outside the registry's lookup lock.
    int PollStatus(bool* recovered);

    int GetMotor1Poles() const { return motor1Poles_.load(); }
    int GetMotor2Poles() const { return motor2Poles_.load(); }

    // Reads the capacity (0x301) and voltage (0x302) words when not cached
    // and rebuilds both texts; a failed read shows "Fail" and is read again
    // at the next call.
    void UpdateNodeText();
    // The two words UpdateNodeText shows: the cached one, or a fresh read
    // when none is cached; nullopt when that read failed.
    struct NodeWords {
        std::optional<int> capacity;
        std::optional<int> voltage;
    };
    // The drive reads of UpdateNodeText; takes no lock of the record.
    NodeWords ReadNodeWords() const;
    // Caches the words that were read and rebuilds both texts.
    void StoreNodeText(const NodeWords& words);
    std::string GetCapacityText() const;
    std::string GetVoltageText() const;
    // The cached words; 0 when not read.
    int GetCapacityWord() const;
    int GetVoltageWord() const;

    // ---- Trip scan ----
    // Last trip / warning text := that row of the trip or warning names; a row
    // outside the list (or no list) makes the text empty.
    void SetTripText(int row);
    void SetWarningText(int row);
    std::string GetLastTripText() const;
    std::string GetLastWarningText() const;
    // 0 none, 1 trip recorded, 2 warning recorded.
    int GetTripState() const { return tripState_.load(); }
    void SetTripState(int state) { tripState_.store(state); }

    // ---- Monitor points: the caller holds the registry's lookup lock ----
    // 1 when no point has that address; else *value := the point's value and
    // the result is its error (0 good, 1 failed or not read yet, -1 refused
    // by the library).
    int GetMonitorValue(int address, int* value) const;
    // A permanent point at the address, replacing one there; not registered
    // with the library (the station's batch does that).
    void AddPermanentPoint(int address);
    // A graph point: an existing point becomes graph-owned with one more
    // owner; a new one is registered at once. 0.
    int AddGraphPoint(int address);
    // A trip detail point: an existing point gets one more owner; a new one
    // is registered at once unless communication is paused. 0.
    int AddTripPoint(int address);
    // Drops one owner; the last one removes the point and unregisters it
    // (a trip point not while communication is paused). Permanent points
    // stay. 0.
    int ReleaseGraphPoint(int address);
    int ReleaseTripPoint(int address);
    // AddTripPoint / ReleaseTripPoint for every address of the data file's
    // trip address list (kind 1) or warning address list (kind 2).
    void AddTripPoints(int kind);
    void ReleaseTripPoints(int kind);
    // One library batch of every point that is not graph-owned and not
    // refused; points the library refuses are marked -1. 0.
    int RegisterMonitoring();
    int UnregisterMonitoring();

    // Copies of every point's S_POINT, in address order (for registering
    // the station's points with its library).
    std::vector<S_POINT> CopyPoints() const;
    // Marks the point at the address as refused by the library (error -1):
    // it is never polled or batched again.
    void MarkNotMonitored(int address);
    // Copies of a point's description and value record.
    std::optional<_MON_PARM> GetPoint(int address) const;
    std::optional<S_POINT_VAL> GetPointValue(int address) const;
    int GetPointCount() const { return static_cast<int>(points_.size()); }

    // One pass over the value records for the monitoring poll: each record
    // not refused is copied out of the library; a failed copy keeps the last
    // good value with the new error and status.
    void PollMonitorValues();

    // ---- Run commands (0x382): the error of the last write, 0 written ----
    int RunForward();
    int RunReverse();
    int Stop();

private:
    friend class CParmOnlineMap;

    struct Point {
        _MON_PARM desc;
        S_POINT point;
        S_POINT_VAL value;
    };

    Point& makePoint(int address, int kind);
    void registerPoint(Point& p);
    int release(int address, bool graph);
    int runCommand(int value, std::string_view messageKey, std::string_view fallback);
    // One synchronous read of `address`; nullopt when it failed.
    std::optional<int> readWord(int address) const;

    const std::string channelName_;
    const std::string stationKey_;
    const std::string modelName_;
    const std::string dataFileVersion_;
    std::string codeVersion_;
    int modelNumber_ = -1;
    int dataFileVersionNumber_ = 0;
    int codeVersionNumber_ = 0;
    const int busType_;

    const S_PARA_SPEC* paraSpec_ = nullptr;
    const S_MSG_SPEC* msgSpec_ = nullptr;
    const S_COMMON_SPEC* commonSpec_ = nullptr;
    const S_IO_SPEC* ioSpec_ = nullptr;
    const S_TRIP_SPEC* tripSpec_ = nullptr;
    const S_INIT_ORDER* initOrder_ = nullptr;
    std::vector<S_PARM_VALUE> valueTable_;
    int parameterTotal_ = 0;

    bool itemsBuilt_ = false;
    std::vector<MonitorItem> items_;
    std::vector<_MON_PARM> detailItems_;
    int commonItemCount_ = 0;
    int inputItemCount_ = 0;
    int outputItemCount_ = 0;

    std::map<int, Point> points_; // guarded by the registry's lookup lock
    // The locks of the registry that holds the record; set when it is
    // stored, null before.
    std::shared_ptr<RegistryLocks> locks_;

    std::atomic<int> commError_{-1};
    std::atomic<int> errorCount_{-1};
    std::atomic<int> motor1Poles_{4};
    std::atomic<int> motor2Poles_{4};
    std::atomic<int> tripState_{0};

    mutable std::mutex textMutex_; // guards the members below
    std::string capacityText_;
    std::string voltageText_;
    std::string lastTripText_;
    std::string lastWarningText_;
    int capacityWord_ = 0;
    int voltageWord_ = 0;
};

} // namespace corvane::connections
