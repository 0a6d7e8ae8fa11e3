/*
 * Keeps the table of connected drives, one shared record per station key, and passes requests for
 * a station on to its record. The table is changed with the lookup lock, the structure lock and
 * the table mutex held, taken in that order; a reader needs either the lookup lock or the table
 * mutex. Requests passed on by key run under the lookup lock, while Lookup, Stations, Keys and
 * GetCount take just the table mutex and return copies. AddStation loads a record completely
 * before any lock is taken, falling back to another data file of the same major version when the
 * exact one does not load.
 */
#include "corvane/connections/ParmOnlineMap.h"

#include "RegistryLocks.h"

#include "corvane/appdir.h"
#include "corvane/connections/ProgramServices.h"
#include "corvane/storage.h"
#include "corvane/text.h"
#include "hxdatafile/hxDataFileReader.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace corvane::connections {

namespace {

constexpr int MaxPointAddress = 0xFFFF;

// Accepts 1 to 65535, so 0 and negative numbers are refused. The two Add calls check with it; the
// Release calls leave an odd address to the record.
bool validAddress(int address)
{
    return address >= 1 && address <= MaxPointAddress;
}

std::string messageText(std::string_view key, std::string_view fallback)
{
    return languageText("Message", key, fallback);
}

// "%02d"
std::string twoDigits(int n)
{
    // 7 becomes "07" and 12 stays "12"; a longer number is not cut.
    std::string s = text::formatInt(n);
    return s.size() < 2 ? "0" + s : s;
}

// The version becomes part of a file name, so a slash, a space or empty text is refused. Dots may
// pass because dataFilePath turns them into underscores.
bool isVersionText(std::string_view version)
{
    return !version.empty() && std::all_of(version.begin(), version.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
               || c == '.';
    });
}

// The data file the reader picks for a model and code version
// (DataFile/<model>/<model>_<M>_<mm>.inv, the extension in any case) when
// something of that name is there; empty when nothing is.
std::string dataFilePath(std::string_view model, std::string_view codeVersion)
{
    namespace fs = std::filesystem;
    if (!appdir::isSafeName(model) || !isVersionText(codeVersion))
        return {};
    std::string stem = std::string(model) + "_" + std::string(codeVersion);
    // The replacement starts behind the model name, so dots in the model itself stay: model "A.1"
    // with version "2.05" gives "A.1_2_05".
    std::replace(stem.begin() + static_cast<std::ptrdiff_t>(model.size()), stem.end(), '.', '_');
    const std::string folder = appdir::join(appdir::programFolder(), "DataFile", model);
    // The exact name first, else the first of its case variants by name.
    const std::string exact = stem + ".inv";
    std::error_code ec;
    std::string best;
    // A folder that cannot be opened sets ec and yields an end iterator, so the loop does not run
    // and the result is empty.
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name == exact)
            return appdir::join(folder, exact);
        // Equal length leaves exactly four characters after the stem, and these alone are compared
        // without case. Directory order is unspecified, so the smallest name is kept to make the
        // choice repeatable: ".INV" wins over ".Inv".
        if (name.size() == exact.size() && name.compare(0, stem.size(), stem) == 0
            && text::equalsNoCase(std::string_view(name).substr(stem.size()), ".inv")
            && (best.empty() || name < best))
            best = name;
    }
    return best.empty() ? std::string() : appdir::join(folder, best);
}

// Why the data file at `path` cannot be read: not a regular file (a folder,
// a pipe, a link that leads nowhere) or the compound-file error. Empty when
// it opens (the load failed for another reason).
std::string unreadableReason(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // status follows links, so a link is judged by what it leads to.
    const fs::file_status status = fs::status(path, ec);
    if (ec)
        return ec.message();
    // Decided before the reader opens the path, because opening a pipe can block until something
    // writes to it.
    if (!fs::is_regular_file(status))
        return "not a regular file";
    storage::Reader reader;
    if (reader.open(path))
        return {};
    return reader.error().empty() ? std::string("not a compound file") : reader.error();
}

// A data file that is there but cannot be read is not a missing one: the
// reason goes to standard error and into the event log, naming the file.
// The user is asked as for a missing file all the same.
void reportUnreadable(std::string_view model, std::string_view codeVersion)
{
    const std::string path = dataFilePath(model, codeVersion);
    if (path.empty())
        return;
    const std::string reason = unreadableReason(path);
    if (reason.empty())
        return;
    const std::string line =
        messageText("ParmOnlineMsg03", "Data file") + ": " + path + ": " + reason;
    const std::string traced = "CParmOnlineMap: " + line + "\n";
    std::fwrite(traced.data(), 1, traced.size(), stderr);
    programServices().AddEventLog(line);
}

} // namespace

// Holds the lookup lock for the life of the object. It keeps a reference, so the map must outlive
// it.
CParmOnlineMap::LookupLock::LookupLock(const CParmOnlineMap& map) : map_(map)
{
    map_.locks_->lockLookup();
}

CParmOnlineMap::LookupLock::~LookupLock()
{
    map_.locks_->unlockLookup();
}

// Declared after a LookupLock wherever both are needed; destruction runs in reverse, so the
// structure lock is released first.
CParmOnlineMap::StructureLock::StructureLock(const CParmOnlineMap& map) : map_(map)
{
    map_.locks_->lockStructure();
}

CParmOnlineMap::StructureLock::~StructureLock()
{
    map_.locks_->unlockStructure();
}

// AddStation hands this same lock object to each record it stores, so the map and its records work
// with one pair of mutexes.
CParmOnlineMap::CParmOnlineMap() : locks_(std::make_shared<RegistryLocks>())
{
}

CParmOnlineMap::~CParmOnlineMap()
{
    RemoveAll();
}

int CParmOnlineMap::RemoveAll()
{
    LookupLock lookup(*this);
    StructureLock structure(*this);
    // The records are swapped out under the table mutex but destroyed after it is released, still
    // under the two outer locks. A record's destructor therefore never runs with the table mutex
    // held here.
    std::map<std::string, InfoPtr, std::less<>> gone;
    {
        std::lock_guard table(tableMutex_);
        gone.swap(stations_);
    }
    return 0;
}

// Returns 0 once the record is stored, 1 for an unknown model, and otherwise the code of the
// LoadSpecs call that failed. Nothing is stored on failure, and a record already under the key
// stays in place.
int CParmOnlineMap::AddStation(std::string_view channelName, std::string_view stationKey,
                               std::string_view modelName, std::string_view dataFileVersion,
                               std::string_view codeVersion)
{
    // The new record is loaded, and the user asked, while nobody else can
    // see it and no lock is held; both locks are taken only to store it.
    const int modelId = programServices().FindModelId(modelName);
    // The fallback services answer -1 for every model, so no station can be added before the
    // program installs its own.
    if (modelId < 0)
        return 1;
    auto info = std::make_shared<CParmOnlineInfo>(std::string(channelName), std::string(stationKey),
                                                  std::string(modelName),
                                                  std::string(dataFileVersion),
                                                  std::string(codeVersion));
    info->SetModelNumber(modelId);

    int r = info->LoadSpecs();
    if (r != 0) {
        reportUnreadable(modelName, codeVersion);
        const std::string model(modelName);
        // For model "M" and version "1.05" the expected name is "M_1_05.INV" and the major part is
        // "1". If the latest minor found is 7, the replacement version below becomes "1.07".
        std::string codeKey(codeVersion);
        std::replace(codeKey.begin(), codeKey.end(), '.', '_');
        const std::string expected = model + "_" + codeKey + ".INV";
        // Without a dot, find returns npos and substr keeps the whole text, so "2" is its own
        // major part.
        const std::string major(codeVersion.substr(0, codeVersion.find('.')));
        const int latest = GetRecentDataFile_Ver(model.c_str(), std::string(codeVersion).c_str());

        const std::string title = messageText("ParmOnlineMsg03", "Data file");
        const std::string noFile =
            messageText("ParmOnlineMsg04", "There is no data file for connected inverter");
        const std::string download =
            messageText("ParmOnlineMsg05", "Please download it from Vorlund website");

        if (latest < 0) {
            // Nothing to fall back on: tell it and fail the add.
            if (IsQuiet())
                programServices().AddEventLog(expected + " : " + noFile);
            else
                askUser(title + ": " + expected + "\n" + noFile + "\n" + download,
                        PromptButtons::Ok, PromptIcon::Warning);
            return r;
        }

        const std::string replacement = major + "." + twoDigits(latest);
        // A quiet run does not wait for an answer: the replacement is taken and logged. Otherwise
        // any answer but Yes ends the add with the code of the first load, which r still holds.
        if (IsQuiet()) {
            programServices().AddEventLog(
                expected + " -> " + model + "_" + major + "_" + twoDigits(latest) + ".INV : "
                + messageText("ParmOnlineMsg07",
                              "The file registered in inverter will be replaced"));
        } else {
            const std::string question =
                messageText("ParmOnlineMsg06", "Will you open the latest data file?");
            if (askUser(title + ": " + expected + "\n" + noFile + "\n" + download + "\n" + question,
                        PromptButtons::YesNo, PromptIcon::Question)
                != PromptAnswer::Yes)
                return r;
        }
        // Only the new record gets the replacement version. The caller's text is untouched, so its
        // own station entry keeps the version read from the drive.
        info->SetCodeVersion(replacement);
        r = info->LoadSpecs();
        if (r != 0) {
            reportUnreadable(modelName, replacement);
            return r;
        }
    }

    LookupLock lookup(*this);
    StructureLock structure(*this);
    // Set just before the record becomes visible; until here no other thread could reach it.
    info->locks_ = locks_;
    // Declared before the table guard so that it is destroyed after it: the old record of a
    // duplicate key is let go once the table mutex is free.
    InfoPtr replaced;
    std::lock_guard table(tableMutex_);
    auto it = stations_.find(stationKey);
    if (it != stations_.end()) {
        replaced = std::move(it->second);
        it->second = std::move(info);
    } else {
        stations_.emplace(std::string(stationKey), std::move(info));
    }
    return 0;
}

int CParmOnlineMap::RemoveStation(std::string_view stationKey)
{
    LookupLock lookup(*this);
    StructureLock structure(*this);
    // Declared ahead of the guard for the same reason as in AddStation. A caller that still has
    // the pointer from Lookup or Stations keeps the record alive after its removal.
    InfoPtr removed;
    std::lock_guard table(tableMutex_);
    const auto it = stations_.find(stationKey);
    if (it == stations_.end())
        return 1;
    removed = std::move(it->second);
    stations_.erase(it);
    return 0;
}

// The caller must hold the lookup lock or the table mutex. Writers hold both, so either one keeps
// the table still during the search. Gives null for an unknown key.
CParmOnlineMap::InfoPtr CParmOnlineMap::findLocked(std::string_view stationKey) const
{
    const auto it = stations_.find(stationKey);
    return it == stations_.end() ? nullptr : it->second;
}

int CParmOnlineMap::AddGraphPoint(std::string_view stationKey, int address)
{
    if (!validAddress(address))
        return 1;
    // Held until the record has answered, so the station cannot be removed or replaced halfway
    // through the call.
    LookupLock lookup(*this);
    const InfoPtr info = findLocked(stationKey);
    return info ? info->AddGraphPoint(address) : 1;
}

int CParmOnlineMap::AddTripPoint(std::string_view stationKey, int address)
{
    if (!validAddress(address))
        return 1;
    LookupLock lookup(*this);
    const InfoPtr info = findLocked(stationKey);
    return info ? info->AddTripPoint(address) : 1;
}

int CParmOnlineMap::ReleaseGraphPoint(std::string_view stationKey, int address)
{
    LookupLock lookup(*this);
    const InfoPtr info = findLocked(stationKey);
    return info ? info->ReleaseGraphPoint(address) : 1;
}

int CParmOnlineMap::ReleaseTripPoint(std::string_view stationKey, int address)
{
    LookupLock lookup(*this);
    const InfoPtr info = findLocked(stationKey);
    return info ? info->ReleaseTripPoint(address) : 1;
}

int CParmOnlineMap::GetMonitorValue(std::string_view stationKey, int address, int* value) const
{
    LookupLock lookup(*this);
    const InfoPtr info = findLocked(stationKey);
    if (!info)
        return 1;
    // A communication error comes before the value: its flag is returned and *value is left as it
    // was.
    if (const int flag = info->GetCommError(); flag != 0)
        return flag;
    return info->GetMonitorValue(address, value);
}

int CParmOnlineMap::GetCommError(std::string_view stationKey, int* errorCount) const
{
    LookupLock lookup(*this);
    const InfoPtr info = findLocked(stationKey);
    if (!info)
        return 1;
    // errorCount may be null when just the flag is wanted. For an unknown station it is not
    // written.
    if (errorCount)
        *errorCount = info->GetErrorCount();
    return info->GetCommError();
}

int CParmOnlineMap::UnregisterAllMonitoring()
{
    LookupLock lookup(*this);
    StructureLock structure(*this);
    for (const auto& [key, info] : stations_)
        info->UnregisterMonitoring();
    return 0;
}

int CParmOnlineMap::RegisterAllMonitoring()
{
    LookupLock lookup(*this);
    StructureLock structure(*this);
    // Stays 1 for an empty table; otherwise the result is that of the last station in key order.
    int r = 1;
    for (const auto& [key, info] : stations_)
        r = info->RegisterMonitoring();
    return r;
}

void CParmOnlineMap::RefreshStatusFields()
{
    // Works on a copy of the list, so this function holds no registry lock while the drives are
    // read. Stations with a communication error are skipped.
    for (const InfoPtr& info : Stations()) {
        if (info->GetCommError() == 0)
            info->ReadStatusFields();
    }
}

// Usable without the lookup lock. The shared pointer keeps the record alive, but the station may
// have left the table by the time it is used.
CParmOnlineMap::InfoPtr CParmOnlineMap::Lookup(std::string_view stationKey) const
{
    std::lock_guard table(tableMutex_);
    return findLocked(stationKey);
}

// The pointers are copied under the mutex, so callers can walk the result while others add or
// remove stations.
std::vector<CParmOnlineMap::InfoPtr> CParmOnlineMap::Stations() const
{
    std::lock_guard table(tableMutex_);
    std::vector<InfoPtr> all;
    all.reserve(stations_.size());
    for (const auto& [key, info] : stations_)
        all.push_back(info);
    return all;
}

std::vector<std::string> CParmOnlineMap::Keys() const
{
    std::lock_guard table(tableMutex_);
    std::vector<std::string> keys;
    keys.reserve(stations_.size());
    for (const auto& [key, info] : stations_)
        keys.push_back(key);
    return keys;
}

int CParmOnlineMap::GetCount() const
{
    std::lock_guard table(tableMutex_);
    return static_cast<int>(stations_.size());
}

// Builds without the lock check answer true for every thread, so this suits assertions and not a
// decision whether to lock.
bool CParmOnlineMap::HoldsLookupLock() const
{
    return locks_->holdsLookup();
}

} // namespace corvane::connections
