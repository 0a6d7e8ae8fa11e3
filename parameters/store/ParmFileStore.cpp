/*
 * Catalogues a program folder and converts version numbers to and from their texts. The
 * constructor runs three scans, each walking sorted folder listings and filling a map of its own.
 * The data-file scan is the involved one: the file name yields the code version, LoadSpecs binds a
 * record to the reader's specs and sizes its value table, and the scan then fills in defaults and
 * bus addresses. A record has to pass through LoadSpecs before its table is indexed, as a fresh
 * one has no entries.
 */
#include "corvane/parameters/ParmFileStore.h"

#include "corvane/appdir.h"
#include "corvane/text.h"
#include "hxdatafile/hxDataFileReader.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

namespace corvane::parameters {

namespace fs = std::filesystem;

namespace {

// The names of the entries of `dir` that are folders (or are not, with
// `folders` false), in byte order. Symbolic links count as what they point
// to. A folder that cannot be read lists nothing.
std::vector<std::string> listEntries(const std::string& dir, bool folders)
{
    std::vector<std::string> names;
    std::error_code ec;
    // The increment reports through `ec` too, so an error halfway ends the loop instead of
    // throwing, and the names read so far are kept.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        // An entry whose type cannot be determined answers false, so it is listed among the files.
        if (it->is_directory(typeEc) == folders)
            names.push_back(it->path().filename().string());
    }
    // Directory iteration has no promised order. The scans store with insert_or_assign, where the
    // last name wins, so sorting settles which one that is.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> listFolders(const std::string& dir)
{
    return listEntries(dir, true);
}

std::vector<std::string> listFiles(const std::string& dir)
{
    return listEntries(dir, false);
}

bool endsWithNoCase(std::string_view name, std::string_view tail)
{
    // The size test comes first because the subtraction is unsigned and would wrap for a name
    // shorter than the tail.
    return name.size() >= tail.size() &&
           text::equalsNoCase(name.substr(name.size() - tail.size()), tail);
}

// The code-version text "<major>.<minor>" of a data file named
// <model>_<major>_<minor>.<ext>; none when the name does not fit.
std::optional<std::string> codeVersionOfFile(std::string_view name, std::string_view model)
{
    // For model TM6 and TM6_1_20.inv, `l` is 3, the second underscore is at 5 and the point at 8,
    // which cuts out "1" and "20" and gives "1.20".
    const std::size_t l = model.size();
    if (!name.starts_with(model) || name.size() <= l || name[l] != '_')
        return std::nullopt;
    // Starting one past the first character of the major part keeps that part from being empty:
    // TM6__20.inv finds no second underscore and is refused. Whether the parts are digits is not
    // checked.
    const std::size_t underscore = name.find('_', l + 2);
    if (underscore == std::string_view::npos)
        return std::nullopt;
    const std::size_t point = name.find('.', underscore + 1);
    if (point == std::string_view::npos)
        return std::nullopt;
    const std::string_view major = name.substr(l + 1, underscore - (l + 1));
    const std::string_view minor = name.substr(underscore + 1, point - (underscore + 1));
    if (major.empty() || minor.empty())
        return std::nullopt;
    std::string version(major);
    version += '.';
    version += minor;
    return version;
}

std::string hex(unsigned v)
{
    // A 32-bit value needs at most 8 hexadecimal digits, so to_chars has room enough. It writes no
    // terminator, hence the string is built up to `r.ptr`.
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
    return std::string(buf, r.ptr);
}

int decimalDigit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

std::string_view beforePoint(std::string_view text)
{
    return text.substr(0, text.find('.'));
}

std::string cutName(std::string_view name)
{
    return std::string(text::utf8Truncate(name, CParmFileStore::NameLimit));
}

} // namespace

CParmFileStore::CParmFileStore(ModelNameSink setModelName)
    : setModelName_(std::move(setModelName))
{
    // Without a program folder the store is still constructed, with empty catalogues.
    const std::string& folder = appdir::programFolder();
    if (folder.empty())
        return;
    ScanDataFiles(folder);
    ScanApplications(folder);
    ScanDiagrams(folder);
}

CParmFileStore::~CParmFileStore() = default;

// A result of 0 does not promise a table: GetParaSpec may have given null or no groups, and
// `values` then keeps what it held. Callers have to look at `paraSpec` themselves, as
// ScanDataFiles does.
int CParmFileStore::LoadSpecs(CParmFileInfo& record)
{
    const char* model = record.modelName.c_str();
    const char* dataFile = record.dataFileVersionText.c_str();
    const char* code = record.codeVersionText.c_str();
    // Nothing may be assigned to the record above this return, or a refused call would leave it
    // half changed.
    if (const int r = ::SetDataFile_Ver(model, dataFile, code); r != 0)
        return r;
    record.paraSpec = ::GetParaSpec(model, dataFile, code);
    record.msgSpec = ::GetMessageSpec(model, dataFile, code);
    if (record.paraSpec && record.paraSpec->nGroup > 0) {
        // A parameter's bus address, group * 256 + code + base, is one 16-bit
        // register, so no group from position 256 on can be reached. A file
        // that claims more is damaged: its table stops there rather than
        // growing by 800 bytes for every group claimed.
        int groups = record.paraSpec->nGroup;
        if (groups > MaxGroups) {
            std::fprintf(stderr,
                         "Corvane: data file of %s %s: Parameter Spec/Total Group: groups: "
                         "stored %d, used %d\n",
                         model, code, groups, MaxGroups);
            groups = MaxGroups;
        }
        // Assigning rather than resizing zeroes old entries when a record is bound again. 12
        // groups give 1200 entries, the last being group 11 code 99 at 1199.
        record.values.assign(static_cast<std::size_t>(groups) * 100, S_PARM_VALUE{});
    }
    return 0;
}

void CParmFileStore::ScanDataFiles(const std::string& folder)
{
    const std::string dataFiles = appdir::join(folder, "DataFile");
    for (const std::string& model : listFolders(dataFiles)) {
        for (const std::string& name : listFiles(appdir::join(dataFiles, model))) {
            if (!endsWithNoCase(name, "inv"))
                continue;
            const std::optional<std::string> codeVersion = codeVersionOfFile(name, model);
            if (!codeVersion)
                continue;

            auto record = std::make_unique<CParmFileInfo>();
            record->modelName = model;
            record->codeVersionText = *codeVersion;
            record->codeVersion = ParseCodeVersion(*codeVersion);
            // Also caches the data file, so that every file found here is
            // known to the reader's lookups afterwards.
            LoadSpecs(*record);

            // Zeroed because `nAddrBase` is read below even when GetDeviceInfo refuses. The
            // template then has an empty data-file version and a key such as TM6__1.20.
            S_DEVICE_INFO device{};
            if (::GetDeviceInfo(model.c_str(), "", codeVersion->c_str(), &device) == 0) {
                record->dataFileVersionText = std::string(text::field(device.szDataFileVer));
                record->dataFileVersion = ParseDataFileVersion(record->dataFileVersionText);
                record->modelCode = device.nModelCode;
                if (setModelName_)
                    setModelName_(device.nModelCode, model);
            }
            // Tested after the sink has been told, so a model code is announced even when its file
            // yields no template.
            if (!record->paraSpec)
                continue;

            // The defaults with their bus addresses. Entries outside the
            // table (a group number or code out of range) are left out.
            const S_PARA_SPEC& spec = *record->paraSpec;
            // The loop runs over the groups the spec claims, while the table may have been capped.
            // The index test below, not the loop bound, keeps writes inside `values`.
            const int count = record->Count();
            for (int g = 0; g < spec.nGroup; ++g) {
                const S_GROUP_INFO& group = spec.pGroup[g];
                for (int p = 0; p < group.nParam; ++p) {
                    const S_PARA_INFO& param = group.pParam[p];
                    // The index test cannot replace this one: code 100 in group 3 would give 400,
                    // the slot of group 4 code 0.
                    if (param.nCode < 0 || param.nCode >= 100)
                        continue;
                    // Widened so that a huge group number cannot overflow the product. Group 12
                    // code 5 gives index 1205.
                    const long long index = static_cast<long long>(group.nGroupNo) * 100 + param.nCode;
                    if (index < 0 || index >= count)
                        continue;
                    S_PARM_VALUE& entry = record->values[static_cast<std::size_t>(index)];
                    // Group 12 code 5 gives 12 * 256 + 5 = 3077 before the base is added. The sum
                    // is unsigned so that extreme values wrap instead of overflowing.
                    entry.nAddr = static_cast<int>(static_cast<unsigned>(group.nGroupNo) * 256u +
                                                   static_cast<unsigned>(param.nCode) +
                                                   static_cast<unsigned>(device.nAddrBase));
                    entry.nValue = param.nDefault;
                    ++record->parameterTotal;
                }
            }

            std::string key = TemplateKey(model, record->dataFileVersionText, *codeVersion);
            templates_.insert_or_assign(std::move(key), std::move(record));
        }
    }
}

void CParmFileStore::ScanApplications(const std::string& folder)
{
    const std::string app = appdir::join(folder, "App");
    for (const std::string& model : listFolders(app)) {
        const std::string modelDir = appdir::join(app, model);
        for (const std::string& version : listFolders(modelDir)) {
            std::vector<std::string> names;
            for (const std::string& application : listFolders(appdir::join(modelDir, version)))
                names.push_back(cutName(application));
            if (!names.empty())
                applications_.insert_or_assign(model + '_' + version, std::move(names));
        }
    }
}

void CParmFileStore::ScanDiagrams(const std::string& folder)
{
    const std::string app = appdir::join(folder, "App");
    for (const std::string& model : listFolders(app)) {
        const std::string modelDir = appdir::join(app, model);
        for (const std::string& version : listFolders(modelDir)) {
            const std::string versionDir = appdir::join(modelDir, version);
            for (const std::string& application : listFolders(versionDir)) {
                std::vector<std::string> pages;
                for (const std::string& name : listFiles(appdir::join(versionDir, application))) {
                    // Unlike the ending of data files, this one is compared case-sensitively, so
                    // PAGE.DRW is left out.
                    if (name.ends_with(".drw"))
                        pages.push_back(cutName(name));
                }
                if (!pages.empty())
                    diagrams_.insert_or_assign(model + '_' + version + '_' + application,
                                               std::move(pages));
            }
        }
    }
}

const CParmFileInfo* CParmFileStore::FindTemplate(std::string_view key) const
{
    // The map's transparent comparison takes the view without building a string. The record stays
    // owned by the map.
    const auto it = templates_.find(key);
    return it == templates_.end() ? nullptr : it->second.get();
}

std::string CParmFileStore::TemplateKey(std::string_view model, std::string_view dataFileVersion,
                                        std::string_view codeVersion)
{
    // The texts are joined as they stand, so "1.2" and "1.20" lead to different keys although they
    // look like one version.
    std::string key(model);
    key += '_';
    key += dataFileVersion;
    key += '_';
    key += codeVersion;
    return key;
}

std::string CParmFileStore::FormatDataFileVersion(int v)
{
    // As "%x" of an int: the bits of the value, so negatives print as
    // their two's complement.
    std::string minor = hex(static_cast<unsigned>(v % 256));
    if (minor.size() < 2)
        minor.insert(0, 1, '0');
    return hex(static_cast<unsigned>(v / 256)) + '.' + minor;
}

std::string CParmFileStore::FormatCodeVersion(int v)
{
    // 105 leaves a remainder of 5; without the padding it would come out as "1.5" instead of
    // "1.05".
    std::string minor = text::formatInt(v % 100);
    if (minor.size() < 2)
        minor.insert(0, 1, '0');
    return text::formatInt(v / 100) + '.' + minor;
}

// Both parsers take their texts from files and folder names, so a huge
// major number wraps around in unsigned arithmetic instead of overflowing.
int CParmFileStore::ParseDataFileVersion(std::string_view text)
{
    const auto major = static_cast<unsigned>(text::parseIntPrefix(beforePoint(text)));
    // The digits are taken by position from the end, so a short minor part still works: in "1.5"
    // the point counts as 0 and the result is (1 * 16 + 0) * 16 + 5, or 0x105.
    const unsigned a = text.size() >= 2 ? decimalDigit(text[text.size() - 2]) : 0;
    const unsigned b = !text.empty() ? decimalDigit(text.back()) : 0;
    return static_cast<int>((major * 16u + a) * 16u + b);
}

int CParmFileStore::ParseCodeVersion(std::string_view text)
{
    // The size test keeps the unsigned subtraction from wrapping. Just the last two characters
    // count: "2.105" gives 2 * 100 + 5 = 205.
    const std::string_view minor = text.size() >= 2 ? text.substr(text.size() - 2) : text;
    const auto major = static_cast<unsigned>(text::parseIntPrefix(beforePoint(text)));
    return static_cast<int>(major * 100u + static_cast<unsigned>(text::parseIntPrefix(minor)));
}

} // namespace corvane::parameters
