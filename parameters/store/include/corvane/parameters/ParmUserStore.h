// User parameter groups: lists of parameters of one connected drive that the
// user puts together, kept by the main frame and saved to .cus files.
//
// Every operation runs on the GUI thread and takes the main frame's current
// station key; the station's identity is looked up at each call (by default
// in the program services' registry of connected drives). Groups are shared
// records, so a view or job that took one keeps it alive after a close.
#pragma once

#include "corvane/parameters/ParmLibrary.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::parameters {

class CParmUserInfo {
public:
    // 0 inserted (kept ascending), 1 present or negative.
    int InsertParameter(int number);
    // 0 removed, 1 not present.
    int RemoveParameter(int number);

    // "NewCustom_<n>" for a group made in the program, else the full path
    // of the file it was loaded from or last saved to.
    std::string name;
    int modelCode = -1;
    int dataFileVersion = -1;
    int codeVersion = -1;
    // Parameter numbers, group x 100 + code; a file's order is kept.
    std::vector<int> numbers;
    std::string modelName;
    std::string dataFileVersionText;
    std::string codeVersionText;
    bool modified = false;
    // Shown in the tree; unique among the groups of one station.
    std::string displayName;
    std::string stationKey;
};

class CParmUserStore {
public:
    using GroupPtr = std::shared_ptr<CParmUserInfo>;

    // What a group needs of its drive.
    struct StationIdentity {
        int modelCode = 0;
        int dataFileVersion = 0;
        int codeVersion = 0;
        std::string modelName;
        std::string dataFileVersionText;
        std::string codeVersionText;
    };
    using StationLookup = std::function<std::optional<StationIdentity>(const std::string& key)>;

    // An empty lookup asks programServices().Registry().
    explicit CParmUserStore(StationLookup lookup = {});

    // A new group "NewCustom_<n>" of the current station. 1 when the
    // station is not connected; else 0.
    int AddNewGroup(const std::string& currentKey);
    // Opens a .cus file for the current station under `displayName` (made
    // unique). 0 added; 1 when the library refused it (no box), there is no
    // current station, the model or code version differ (their box) or the
    // file is open already.
    int OpenFile(const std::string& currentKey, const std::string& path,
                 const std::string& displayName);
    // Saves the shown group (`shownDisplayName` of the current station)
    // when it is modified; 1 otherwise.
    int SaveCurrentGroup(const std::string& currentKey, const std::string& shownDisplayName);
    enum class SaveOutcome { Saved, Declined, ChooserCancelled, Failed };
    // Asks, offers a file name, saves. 0 saved, 1 otherwise (the group
    // stays modified).
    int SaveModified(CParmUserInfo* group, SaveOutcome* how = nullptr);
    // Writes the group to `path` (empty: its name). The library's result;
    // 1 for no group.
    int SaveFile(CParmUserInfo* group, const std::string& path);
    // Closes a group: a modified one is offered for saving first; a
    // declined question closes it unsaved, a cancelled chooser or a failed
    // write keeps it. 0 closed, 1 kept or not found.
    int CloseGroup(const GroupPtr& group);
    // Inserts (removes) each number into the group of the current station
    // with that display name. 0 done, 1 no such group.
    int AddParameters(const std::string& currentKey, const std::string& displayName,
                      const std::vector<int>& numbers);
    int RemoveParameters(const std::string& currentKey, const std::string& displayName,
                         const std::vector<int>& numbers);
    int RemoveAll();

    // The group of that station and display name, or null.
    GroupPtr FindGroup(const std::string& stationKey, const std::string& displayName) const;
    // Every group, the newest first.
    const std::deque<GroupPtr>& Groups() const { return groups_; }

    // The save dialog's filter (the resource library's text).
    void SetFileFilter(std::string filter) { filter_ = std::move(filter); }

    // The part of a file name before its last point, as a group's display
    // name ("pump" of "/data/pump.cus").
    static std::string FileTitle(const std::string& path);

private:
    std::optional<StationIdentity> Station(const std::string& key) const;
    bool DisplayNameTaken(const std::string& stationKey, const std::string& name,
                          const CParmUserInfo* except) const;
    std::string UniqueDisplayName(const std::string& stationKey, const std::string& name,
                                  const CParmUserInfo* except) const;

    StationLookup lookup_;
    std::deque<GroupPtr> groups_;
    int counter_ = 0;
    std::string filter_ = "Corvane Custom File (*.cus)|*.cus||";
};

} // namespace corvane::parameters
