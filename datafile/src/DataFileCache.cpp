/*
 * Loads data files on request and keeps each one parsed, found again by a key made of model and
 * code version. setDataFileVer has to succeed for a pair before the getters give anything for it;
 * they only search memory and never open a file. mutex_ guards entries_, and the pointers handed
 * out lead into separately allocated records, so they stay valid when entries_ grows. Calls that
 * return a status give 0 for success and 1 for failure.
 */
#include "hxdatafile/DataFileCache.h"

#include "hxdatafile/DataFileLoader.h"

#include "corvane/appdir.h"
#include "corvane/text.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace corvane::datafile {
namespace {

std::string_view orEmpty(const char* text)
{
    return text ? std::string_view(text) : std::string_view();
}

// A code version of letters, digits and dots ("1.03", or the "%x.%02x" of a
// keypad's version word): nothing that could climb out of a folder.
bool isSafeVersion(std::string_view version)
{
    return !version.empty() && std::all_of(version.begin(), version.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               c == '.';
    });
}

// Major and minor version as atoi reads the texts before and after the
// first '.'; without a '.', major 0 and the whole text is the minor.
std::pair<int, int> splitVersion(std::string_view version)
{
    // "1.03" gives {1, 3} and so does "1.3": leading zeros are lost, so these numbers order
    // versions but do not identify a file.
    const std::size_t dot = version.find('.');
    if (dot == std::string_view::npos)
        return {0, text::parseIntPrefix(version)};
    return {text::parseIntPrefix(version.substr(0, dot)),
            text::parseIntPrefix(version.substr(dot + 1))};
}

} // namespace

CDataFileCache::CDataFileCache(std::string programFolder) : folder_(std::move(programFolder)) {}

CDataFileCache::~CDataFileCache() = default;

CDataFileCache& CDataFileCache::instance()
{
    // Built on the first call, which C++ makes thread-safe for a local static. It is never
    // deleted, so pointers given to callers outlive static destruction at exit.
    static CDataFileCache* const cache = new CDataFileCache(appdir::programFolder());
    return *cache;
}

// "TST" and "1.00" give "TST_1_00", which is both the lookup key and the file name without its
// extension. An empty result means the pair was refused, and callers must test for it.
std::string CDataFileCache::makeKey(const char* model, const char* codeVersion)
{
    const std::string_view m = orEmpty(model);
    const std::string_view v = orEmpty(codeVersion);
    if (!appdir::isSafeName(m) || !isSafeVersion(v))
        return {};
    std::string key;
    key.reserve(m.size() + 1 + v.size());
    key.append(m).append("_");
    for (char c : v)
        key += c == '.' ? '_' : c;
    return key;
}

// Gives the path below DataFile/<model>, or an empty string when no file matches. The exact name
// is tried first, so the folder is listed only when that fails.
std::string CDataFileCache::filePath(const std::string& model, const std::string& key) const
{
    namespace fs = std::filesystem;
    const std::string dir = appdir::join(folder_, "DataFile", model);
    const std::string exact = appdir::join(dir, key + ".inv");
    std::error_code ec;
    if (fs::exists(exact, ec))
        return exact;
    // The same name with ".inv" in another case (".INV").
    std::string best;
    // With ec passed, a folder that is missing or cannot be opened gives an empty range instead of
    // an exception.
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        // The 4 is the length of ".inv". The key part must match with case; among several matches
        // the smallest name wins, so the order of the listing does not matter.
        if (name.size() == key.size() + 4 && name.compare(0, key.size(), key) == 0 &&
            text::equalsNoCase(std::string_view(name).substr(key.size()), ".inv") &&
            (best.empty() || name < best))
            best = name;
    }
    return best.empty() ? std::string() : appdir::join(dir, best);
}

// The caller must already hold mutex_; it is not taken here.
CDataFileInfo* CDataFileCache::findLocked(const std::string& key) const
{
    for (const Entry& e : entries_) {
        if (e.key == key)
            return e.info.get();
    }
    return nullptr;
}

// The lock covers only the search. The record is used after it is released, which relies on
// entries being complete before they are added.
CDataFileInfo* CDataFileCache::find(const char* model, const char* codeVersion)
{
    const std::string key = makeKey(model, codeVersion);
    if (key.empty())
        return nullptr;
    std::lock_guard lock(mutex_);
    return findLocked(key);
}

// The lock is held from the lookup through the load, so two threads asking for the same new file
// read it once.
int CDataFileCache::setDataFileVer(const char* model, const char* codeVersion)
{
    const std::string key = makeKey(model, codeVersion);
    // A null or empty version also ends here, so splitVersion below gets real text.
    if (key.empty() || folder_.empty())
        return 1;
    std::lock_guard lock(mutex_);
    if (findLocked(key))
        return 0;
    const std::string path = filePath(model, key);
    if (path.empty())
        return 1;
    auto info = std::make_unique<CDataFileInfo>(path);
    // A failed load leaves no entry behind, so the next call tries the file again.
    const LoadResult result = loadDataFile(path, *info);
    if (!result.ok)
        return 1;
    // Damage does not fail the load. It is reported once per cached file, since later calls return
    // at the lookup above.
    if (!result.notes.empty()) {
        const std::string line = damageLine(path, result.notes) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    const auto [major, minor] = splitVersion(codeVersion);
    entries_.push_back({key, model, major, minor, std::move(info)});
    return 0;
}

// Gives the highest cached minor version below the given one within the same major, or -1. With
// 1.00 and 1.02 cached, "1.03" gives 2 and "1.00" gives -1. Files on disk that were not loaded do
// not count.
int CDataFileCache::getRecentVersion(const char* model, const char* codeVersion)
{
    const std::string_view m = orEmpty(model);
    const auto [major, minor] = splitVersion(orEmpty(codeVersion));
    int best = -1;
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_) {
        if (e.model == m && e.major == major && best < e.minor && e.minor < minor)
            best = e.minor;
    }
    return best;
}

// Copies the record to the caller; on failure *out is left untouched.
int CDataFileCache::getDeviceInfo(const char* model, const char* codeVersion, S_DEVICE_INFO* out)
{
    if (!out)
        return 1;
    const CDataFileInfo* info = find(model, codeVersion);
    if (!info)
        return 1;
    *out = info->deviceInfo();
    return 0;
}

// Part is fixed at compile time, so each getter below is this one lookup with a different
// accessor, and null when the pair is not cached.
template <typename T, T* (CDataFileInfo::*Part)()>
T* CDataFileCache::partOf(const char* model, const char* codeVersion)
{
    CDataFileInfo* info = find(model, codeVersion);
    return info ? (info->*Part)() : nullptr;
}

S_PARA_SPEC* CDataFileCache::getParaSpec(const char* model, const char* codeVersion)
{
    return partOf<S_PARA_SPEC, &CDataFileInfo::paraSpec>(model, codeVersion);
}

S_MSG_SPEC* CDataFileCache::getMessageSpec(const char* model, const char* codeVersion)
{
    // The degree-sign titles were fixed at the load.
    return partOf<S_MSG_SPEC, &CDataFileInfo::messageSpec>(model, codeVersion);
}

S_COMMON_SPEC* CDataFileCache::getCommonSpec(const char* model, const char* codeVersion)
{
    return partOf<S_COMMON_SPEC, &CDataFileInfo::commonSpec>(model, codeVersion);
}

S_IO_SPEC* CDataFileCache::getIOSpec(const char* model, const char* codeVersion)
{
    return partOf<S_IO_SPEC, &CDataFileInfo::ioSpec>(model, codeVersion);
}

S_TRIP_SPEC* CDataFileCache::getTripSpec(const char* model, const char* codeVersion)
{
    return partOf<S_TRIP_SPEC, &CDataFileInfo::tripSpec>(model, codeVersion);
}

S_INIT_ORDER* CDataFileCache::getInitOrder(const char* model, const char* codeVersion)
{
    return partOf<S_INIT_ORDER, &CDataFileInfo::initOrder>(model, codeVersion);
}

} // namespace corvane::datafile
