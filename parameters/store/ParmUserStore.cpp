/*
 * Keeps the user's own parameter groups that are open, newest first, and moves them between memory
 * and user files. A group belongs to one station key; its `name` is the file path, or a made-up
 * name until it is saved, while `displayName` is the text by which callers find it. A replaceable
 * station lookup supplies the model and versions that a new group takes over and an opened file is
 * checked against. Edits set `modified`, and CloseGroup and SaveCurrentGroup pass modified groups
 * to SaveModified, which asks the user, settles the path and writes through SaveFile.
 */
#include "corvane/parameters/ParmUserStore.h"

#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ProgramServices.h"
#include "corvane/parameters/ParmFileStore.h"
#include "corvane/parmcore/FileRules.h"
#include "corvane/prompt.h"

#include <filesystem>

namespace corvane::parameters {

namespace fs = std::filesystem;

namespace {

// SaveModified recognises an unsaved group by the first 9 characters of its name, so a prefix of
// another length needs a change there too.
constexpr const char* kNewGroupPrefix = "NewCustom";

std::string message(std::string_view key, std::string_view fallback)
{
    return connections::languageText("Message", key, fallback);
}

void box(const std::string& text)
{
    connections::askUser(text, PromptButtons::Ok, PromptIcon::Warning);
}

std::optional<CParmUserStore::StationIdentity> registryLookup(const std::string& key)
{
    connections::CParmOnlineMap* registry = connections::programServices().Registry();
    if (!registry || key.empty())
        return std::nullopt;
    const auto station = registry->Lookup(key);
    if (!station)
        return std::nullopt;
    // The values are matched by position: three numbers, then the model name and both version
    // texts. Two swapped numbers would still compile.
    return CParmUserStore::StationIdentity{station->GetModelNumber(),
                                           station->GetDataFileVersionNumber(),
                                           station->GetCodeVersionNumber(),
                                           station->GetModelName(),
                                           station->GetDataFileVersion(),
                                           station->GetCodeVersion()};
}

} // namespace

int CParmUserInfo::InsertParameter(int number)
{
    // Just an answer of 0 counts as a change, so a refused number does not cause a question about
    // saving later.
    const int r = parmcore::InsertNumber(numbers, number);
    if (r == 0)
        modified = true;
    return r;
}

int CParmUserInfo::RemoveParameter(int number)
{
    const int r = parmcore::RemoveNumber(numbers, number);
    if (r == 0)
        modified = true;
    return r;
}

// An empty lookup is replaced by the registry's, so Station can call `lookup_` untested; calling
// an empty std::function would throw.
CParmUserStore::CParmUserStore(StationLookup lookup)
    : lookup_(lookup ? std::move(lookup) : StationLookup(registryLookup))
{
}

std::optional<CParmUserStore::StationIdentity> CParmUserStore::Station(const std::string& key) const
{
    return lookup_(key);
}

std::string CParmUserStore::FileTitle(const std::string& path)
{
    const std::string file = fs::path(path).filename().string();
    const std::size_t point = file.rfind('.');
    // The last point counts, so pump.v2.cus gives "pump.v2". A name like .cus, with its point in
    // front, is kept whole instead of becoming empty.
    return point == std::string::npos || point == 0 ? file : file.substr(0, point);
}

// `except` is compared by address, so a group being renamed does not clash with itself; null
// leaves no group out.
bool CParmUserStore::DisplayNameTaken(const std::string& stationKey, const std::string& name,
                                      const CParmUserInfo* except) const
{
    for (const GroupPtr& g : groups_) {
        if (g.get() != except && g->stationKey == stationKey && g->displayName == name)
            return true;
    }
    return false;
}

std::string CParmUserStore::UniqueDisplayName(const std::string& stationKey,
                                              const std::string& name,
                                              const CParmUserInfo* except) const
{
    // The test covers one station, so two stations may each show a group called "pump".
    return parmcore::UniqueName(name, [&](const std::string& candidate) {
        return DisplayNameTaken(stationKey, candidate, except);
    });
}

CParmUserStore::GroupPtr CParmUserStore::FindGroup(const std::string& stationKey,
                                                   const std::string& displayName) const
{
    // Display names are made unique per station when they are set, so the first match is the one
    // meant. The shared pointer returned keeps the group alive even if the list drops it.
    for (const GroupPtr& g : groups_) {
        if (g->stationKey == stationKey && g->displayName == displayName)
            return g;
    }
    return nullptr;
}

int CParmUserStore::AddNewGroup(const std::string& currentKey)
{
    const std::optional<StationIdentity> station = Station(currentKey);
    if (!station)
        return 1;
    auto group = std::make_shared<CParmUserInfo>();
    // The identity is copied into the group, so SaveFile later needs no station lookup.
    group->modelCode = station->modelCode;
    group->dataFileVersion = station->dataFileVersion;
    group->codeVersion = station->codeVersion;
    group->modelName = station->modelName;
    group->dataFileVersionText = station->dataFileVersionText;
    group->codeVersionText = station->codeVersionText;
    group->stationKey = currentKey;
    // One counter serves all stations: after NewCustom_4 on one, the next new group on another is
    // NewCustom_5.
    ++counter_;
    group->name = std::string(kNewGroupPrefix) + '_' + std::to_string(counter_);
    for (const GroupPtr& g : groups_) {
        if (g->stationKey == currentKey && g->name == group->name)
            return 0;
    }
    // An opened file may already be shown under this text, so the display name is made unique
    // separately from `name`.
    group->displayName = UniqueDisplayName(currentKey, group->name, nullptr);
    groups_.push_front(std::move(group));
    return 0;
}

int CParmUserStore::OpenFile(const std::string& currentKey, const std::string& path,
                             const std::string& displayName)
{
    // Cleaned first, so that the search for an already open file below matches however the path
    // was written.
    const std::string name = CParmFileStore::CleanPath(path);
    const ParmLibrary& library = parmLibrary();
    S_USER_GROUP_INFO info{};
    // A null array counts as a refusal even when the library answers 0.
    if (name.empty() || library.getUserGrpInfo(name.c_str(), &info) != 0 || !info.pNumber)
        return 1;
    // The library's array goes back on every path from here.
    struct Free {
        const ParmLibrary& library;
        void* p;
        ~Free() { library.freeParm(p); }
    } release{library, info.pNumber};

    const std::optional<StationIdentity> station = Station(currentKey);
    if (!station)
        return 1;
    // The model is checked before the version because code versions are bare numbers: 120 of one
    // model equals 120 of another.
    if (info.nModelCode != station->modelCode) {
        const auto& services = connections::programServices();
        box("Node Model : " + services.GetModelName(station->modelCode) +
            "\nUser File Model : " + services.GetModelName(info.nModelCode));
        return 1;
    }
    // The data-file version is not compared.
    if (info.nCodeVer != station->codeVersion) {
        // The versions must be equal, not just compatible: a file of 120 is refused by a station
        // at 121.
        box(message("UserMsg01", "Different Code Version") + " : " +
            message("UserMsg02", "Can not Open User File"));
        return 1;
    }
    // The same file may be open once for each station; a second attempt for this one ends with 1
    // and no box.
    for (const GroupPtr& g : groups_) {
        if (g->stationKey == currentKey && g->name == name)
            return 1;
    }
    auto group = std::make_shared<CParmUserInfo>();
    group->name = name;
    group->modelCode = info.nModelCode;
    // Taken from the file and not from the station, as the two may differ here. SaveFile writes
    // this value back.
    group->dataFileVersion = info.nDataFileVer;
    group->codeVersion = info.nCodeVer;
    group->stationKey = currentKey;
    // Copied, because `release` frees the library's array when the function returns.
    group->numbers.assign(info.pNumber, info.pNumber + info.nCount);
    group->displayName = UniqueDisplayName(currentKey, displayName, nullptr);
    groups_.push_front(std::move(group));
    return 0;
}

int CParmUserStore::SaveFile(CParmUserInfo* group, const std::string& path)
{
    if (!group)
        return 1;
    // The library works on a copy, so the group's own numbers are out of its reach. `info` just
    // points into `copy`, which has to live until the call is over.
    std::vector<int> copy = group->numbers;
    const S_USER_GROUP_INFO info{group->modelCode, group->dataFileVersion, group->codeVersion,
                                 static_cast<int>(copy.size()), copy.data()};
    // Neither `name` nor `modified` is touched here; SaveModified does that, so after a direct
    // call the group still counts as changed.
    const std::string target = path.empty() ? group->name : path;
    return parmLibrary().setUserGrpInfo(target.c_str(), info);
}

int CParmUserStore::SaveModified(CParmUserInfo* group, SaveOutcome* how)
{
    // Folds the outcome to 0 for Saved and 1 for the rest. A caller that must tell a declined
    // question from a failure needs `how`.
    const auto done = [&](SaveOutcome o) {
        if (how)
            *how = o;
        return o == SaveOutcome::Saved ? 0 : 1;
    };
    if (!group)
        return done(SaveOutcome::Failed);
    const std::string label = message("UserMsg03", "New User File");
    const std::string question = message("UserMsg04", "Save File?");
    // An opened or saved group is named by an absolute path, which does not start with this
    // prefix.
    const bool isNew = group->name.compare(0, 9, kNewGroupPrefix) == 0;
    const std::string text = isNew ? label + " : " + group->name + '\n' + question
                                   : label + " : \n" + group->name + '\n' + question;
    if (connections::askUser(text, PromptButtons::OkCancel, PromptIcon::Question) != PromptAnswer::Ok)
        return done(SaveOutcome::Declined);

    FileRequest request;
    request.title = message("UserMsg05", "Save User Group File");
    request.filter = filter_;
    request.defaultExtension = "cus";
    request.overwritePrompt = false;
    // The made-up name of a new group is no path, so there is no folder or file name to suggest.
    if (!isNew) {
        const fs::path p(group->name);
        request.startFolder = p.parent_path().string();
        request.startName = p.filename().string();
    }
    const std::optional<std::string> chosen = prompt().saveFile(nullptr, request);
    if (!chosen || chosen->empty())
        return done(SaveOutcome::ChooserCancelled);
    const std::string path = CParmFileStore::CleanPath(*chosen);

    int result = 0;
    if (path != group->name) {
        // Tested before anything is written, so the file of another open group of this station is
        // not overwritten and the two do not end up with one `name`.
        for (const GroupPtr& g : groups_) {
            if (g.get() != group && g->stationKey == group->stationKey && g->name == path) {
                box(message("UserMsg06", "Save User Group File : Fail") + '\n' +
                    message("UserMsg07", "Same named file is loaded already"));
                return done(SaveOutcome::Failed);
            }
        }
        // `group` is excepted so that it can keep its title: saving pump.cus to another folder may
        // show "pump" again.
        const std::string title = UniqueDisplayName(group->stationKey, FileTitle(path), group);
        result = SaveFile(group, path);
        // Renamed also when the write failed; it stays modified then.
        group->name = path;
        group->displayName = title;
    } else {
        // The empty path makes SaveFile use the group's own name, which equals `path` here.
        result = SaveFile(group, "");
    }
    if (result != 0) {
        box(message("UserMsg06", "Save User Group File : Fail") + '\n' + path);
        return done(SaveOutcome::Failed);
    }
    // Reached after a successful write. Clearing the flag earlier would let CloseGroup drop
    // unsaved edits without a question.
    group->modified = false;
    return done(SaveOutcome::Saved);
}

int CParmUserStore::SaveCurrentGroup(const std::string& currentKey, const std::string& shownDisplayName)
{
    if (shownDisplayName.empty())
        return 1;
    for (const GroupPtr& g : groups_) {
        // An unmodified group is passed over and ends in 1 like an unknown one, so 1 need not mean
        // a failed write.
        if (g->displayName == shownDisplayName && g->stationKey == currentKey && g->modified)
            return SaveModified(g.get());
    }
    return 1;
}

int CParmUserStore::CloseGroup(const GroupPtr& group)
{
    // The search is by pointer, not by name, so a group closed before is refused even if the
    // caller still holds it.
    const auto it = std::find(groups_.begin(), groups_.end(), group);
    if (!group || it == groups_.end())
        return 1;
    if (group->modified) {
        SaveOutcome how = SaveOutcome::Failed;
        SaveModified(group.get(), &how);
        // SaveModified returns 1 for a declined question as well, so `how` decides. Declined goes
        // on and closes the group without saving its edits.
        if (how == SaveOutcome::ChooserCancelled || how == SaveOutcome::Failed)
            return 1;
    }
    groups_.erase(std::find(groups_.begin(), groups_.end(), group));
    return 0;
}

int CParmUserStore::AddParameters(const std::string& currentKey, const std::string& displayName,
                                  const std::vector<int>& numbers)
{
    const GroupPtr group = FindGroup(currentKey, displayName);
    if (!group)
        return 1;
    // The answers are ignored: a refused number does not stop those after it, and the 0 below says
    // just that the group was found.
    for (const int n : numbers)
        group->InsertParameter(n);
    return 0;
}

int CParmUserStore::RemoveParameters(const std::string& currentKey, const std::string& displayName,
                                     const std::vector<int>& numbers)
{
    const GroupPtr group = FindGroup(currentKey, displayName);
    if (!group)
        return 1;
    for (const int n : numbers)
        group->RemoveParameter(n);
    return 0;
}

int CParmUserStore::RemoveAll()
{
    // Modified groups go without a question, unlike in CloseGroup. One still held through a shared
    // pointer elsewhere lives on outside the list.
    groups_.clear();
    return 0;
}

} // namespace corvane::parameters
