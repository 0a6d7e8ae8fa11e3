/*
 * Reads the communication settings and station lists from an ini document into one Data value, and
 * writes the changed parts back. A load builds the whole Data without holding mutex_, then swaps
 * it in under the lock together with iniPath_ and iniState_. Those two decide whether a later save
 * may write. SaveConfig copies the parts marked as changed under mutex_, clears their marks,
 * writes the file without that lock and sets the marks again if the write fails. saveMutex_ is
 * taken before mutex_, and any new code that needs both has to keep that order.
 */
#include "corvane/connections/CommConfig.h"

#include "corvane/appdir.h"
#include "corvane/ini.h"
#include "corvane/text.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace corvane::connections {
namespace {

using ini::Document;

// The normal name is joined to the program folder and the project name to the folder given to
// LoadProjectIni, so the two kinds of start keep separate files.
constexpr std::string_view kNormalIniName = "hxConfig.ini";
constexpr std::string_view kProjectIniName = "hxRM700Prj.ini";
constexpr std::string_view kCommon = "COMMON_CONFIG";
constexpr std::string_view kTcpSettings = "COMM_CONFIG_TCP";
constexpr std::string_view kRtuSettings = "COMM_CONFIG_RTU";
constexpr std::string_view kZp485Settings = "COMM_CONFIG_485";
constexpr std::string_view kKeypadSettings = "COMM_CONFIG_Keypad";

// A damaged station count must not make the load allocate and later connect
// millions of records; the dialogs never configure more than 255 stations.
constexpr int kMaxStationCount = 255;

// The sections of one station list.
struct ListNames {
    std::string_view countSection; // holds TOT_COUNT
    std::string_view stationPrefix; // + index gives a station's section
};
constexpr ListNames kTcpList{"TCP_STATIONS", "TCP_Station_"};
constexpr ListNames kRtuList{"RTU_STATIONS", "RTU_Station_"};
constexpr ListNames kZp485List{"485_STATIONS", "485_Station_"};

// A line for whoever watches the program's standard error.
void trace(std::string_view line)
{
    // The line is put together first and goes out in one fwrite. The length is passed along, since
    // a string_view need not end in a zero.
    std::string text = "CCommConfig: ";
    text += line;
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// N comes from the array itself, so a caller cannot pass a wrong width. A plain char pointer does
// not compile here.
template <std::size_t N>
void setText(char (&field)[N], std::string_view value)
{
    text::setField(field, value, text::FieldPolicy::Terminated);
}

// A text key read with the width of the field it goes into.
template <std::size_t N>
void readText(const Document& doc, std::string_view section, std::string_view key,
              std::string_view defaultValue, char (&field)[N])
{
    setText(field, doc.getString(section, key, defaultValue, N));
}

// Reals are read whole, as far as they form a number; what is no finite
// number reads as 0.
double readReal(const Document& doc, std::string_view section, std::string_view key)
{
    const double value = text::parseDoublePrefix(doc.getString(section, key, "0", 64));
    return std::isfinite(value) ? value : 0.0;
}

// Gives stem, underscore and index, such as MonParm_1. The callers pass k + 1, so array slot 0 is
// stored under the suffix _1.
std::string indexedKey(std::string_view stem, int index)
{
    std::string key(stem);
    key += '_';
    key += text::formatInt(index);
    return key;
}

// Station indexes start at 0, unlike the key suffixes of indexedKey: a TOT_COUNT of 2 on the TCP
// list means the sections TCP_Station_0 and TCP_Station_1.
std::string stationSection(const ListNames& names, int index)
{
    return std::string(names.stationPrefix) + text::formatInt(index);
}

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

void loadCommon(const Document& doc, CCommConfig::Data& d, bool project)
{
    // When the ZP485 bit is set outside a project, the mask below keeps just the TCP and RTU bits,
    // so every other bit of the mode goes with it. A mode without the ZP485 bit is left exactly as
    // read.
    d.commMode = doc.getInt(kCommon, "COMM_MODE", 17);
    // After a normal start the ZP485 bus is never used.
    if (!project && (d.commMode & CommModeZp485))
        d.commMode &= CommModeTcp | CommModeRtu;
    d.hzRpmMode = doc.getInt(kCommon, "HZ_RPM_MODE", 0);
    readText(doc, kCommon, "LANGUAGE", "", d.language);
}

// The RTU and ZP485 sections share these keys and defaults. Each key falls back on its own, so a
// section with just COM_PORT still gets 9600 baud, 8 data bits and 3 retries. A key added here
// needs its counterpart in saveSerialSettings, or a changed value is lost at the next load.
void loadSerialSettings(const Document& doc, std::string_view section, S_SERIAL_SETTINGS& s)
{
    s.pollPeriodMs = doc.getInt(section, "COMM_PERIOD", 1000);
    s.responseTimeoutMs = doc.getInt(section, "COMM_TIME_OUT", 500);
    s.retryCount = doc.getInt(section, "RETRY_COUNT", 3);
    readText(doc, section, "COM_PORT", "", s.comPort);
    s.baudRate = doc.getInt(section, "BAUD_RATE", 9600);
    s.parity = doc.getInt(section, "PARITY", 0);
    s.dataBits = doc.getInt(section, "DATA_BIT", 8);
    s.stopBits = doc.getInt(section, "STOP_BIT", 0);
    s.flowControl = doc.getInt(section, "FLOW_CTRL", 0);
    s.rtsDelayBeforeMs = doc.getInt(section, "RTS_DLY_BEFORE", 0);
    s.rtsDelayAfterMs = doc.getInt(section, "RTS_DLY_AFTER", 15);
}

// Bounds the count before a loop uses it: -1 reads as 0 and 300 as 255, each with a trace line.
// Values from 0 to 255 pass unchanged. The file itself is not corrected here.
int loadStationCount(const Document& doc, const ListNames& names)
{
    const int count = doc.getInt(names.countSection, "TOT_COUNT", 0);
    if (count < 0 || count > kMaxStationCount) {
        const int bounded = count < 0 ? 0 : kMaxStationCount;
        trace(std::string(names.countSection) + " TOT_COUNT " + text::formatInt(count)
              + " read as " + text::formatInt(bounded));
        return bounded;
    }
    return count;
}

// The keys every station section has after its address.
template <class Record>
void loadStationTail(const Document& doc, const std::string& section, Record& r)
{
    // Slots 0 to 3 of the arrays match the key suffixes _1 to _4. saveStationTail uses the same
    // shift, and the two have to change together.
    for (int k = 0; k < 4; ++k) {
        r.monParm[k] = static_cast<short>(doc.getInt(section, indexedKey("MonParm", k + 1), 0));
        r.monMinMaxConfig[k] =
            static_cast<short>(doc.getInt(section, indexedKey("MonMinMaxConfig", k + 1), 0));
        r.monMin[k] = readReal(doc, section, indexedKey("Min", k + 1));
        r.monMax[k] = readReal(doc, section, indexedKey("Max", k + 1));
    }
    readText(doc, section, "Model_Name", "RK4", r.modelName);
    readText(doc, section, "DataFile_Ver", "1.00", r.dataFileVer);
    readText(doc, section, "Code_Ver", "1.00", r.codeVer);
    r.applicationUse = static_cast<short>(doc.getInt(section, "ApplicationUse", 0));
    readText(doc, section, "ApplicationName", "", r.applicationName);
}

// Station records are taken as read: number 0, duplicates and empty models
// are for the connect step to deal with.
CCommConfig::TcpStationList loadTcpSection(const Document& doc)
{
    // Each record is built from its own section, and a section that is absent still yields a
    // record filled with defaults. The list therefore has exactly as many records as the bounded
    // count, in the order of the file's indexes.
    CCommConfig::TcpStationList list;
    const int count = loadStationCount(doc, kTcpList);
    for (int i = 0; i < count; ++i) {
        const std::string section = stationSection(kTcpList, i);
        auto r = std::make_unique<_S_TCP_STN>();
        // The bus is not a key of the file. It follows from the list the station stands in.
        r->busType = BusTcp;
        // The spelling Statin_ is part of the file format, and saveTcpSection and saveRtuSection
        // write it the same way. Correcting it in one place would make existing names and
        // addresses read as defaults. A station without a name takes its section name, such as
        // TCP_Station_0.
        readText(doc, section, "Statin_Name", section, r->stationName);
        readText(doc, section, "Statin_IP", "127.0.0.1", r->stationIp);
        r->sockPort = doc.getInt(section, "SockPort", 0);
        loadStationTail(doc, section, *r);
        list.push_back(std::move(r));
    }
    return list;
}

// Serves both serial buses: names picks the sections to read and bus is stamped on each record.
// The two lists differ in nothing else.
CCommConfig::SerialStationList loadSerialSection(const Document& doc, const ListNames& names,
                                                 int bus)
{
    CCommConfig::SerialStationList list;
    const int count = loadStationCount(doc, names);
    for (int i = 0; i < count; ++i) {
        const std::string section = stationSection(names, i);
        auto r = std::make_unique<_S_SRL_STN>();
        r->busType = bus;
        readText(doc, section, "Statin_Name", section, r->stationName);
        r->stationNo = doc.getInt(section, "Statin_No", 0);
        loadStationTail(doc, section, *r);
        list.push_back(std::move(r));
    }
    return list;
}

// Everything the file gives, in the order of the loads: the common section,
// the settings, then the station lists. An empty document gives the defaults.
CCommConfig::Data loadAll(const Document& doc, bool project)
{
    // Without project, the ZP485 settings and station list stay as a new Data has them, whatever
    // the file holds for them. The registered marks are not set here either, so whoever installs
    // the result has to carry them over.
    CCommConfig::Data d;
    loadCommon(doc, d, project);
    readText(doc, kTcpSettings, "SVR_IP_ADD", "127.0.0.1", d.tcpServerIp);
    d.tcpPollPeriodMs = doc.getInt(kTcpSettings, "COMM_PERIOD", 50);
    d.tcpResponseTimeoutMs = doc.getInt(kTcpSettings, "COMM_TIME_OUT", 500);
    d.tcpRetryCount = doc.getInt(kTcpSettings, "RETRY_COUNT", 2);
    loadSerialSettings(doc, kRtuSettings, d.rtuSettings);
    if (project)
        loadSerialSettings(doc, kZp485Settings, d.zp485Settings);
    // The keypad link uses only its time-out and retries from the file; its
    // COM port is chosen at run time.
    d.keypadSettings.responseTimeoutMs = doc.getInt(kKeypadSettings, "COMM_TIME_OUT", 500);
    d.keypadSettings.retryCount = doc.getInt(kKeypadSettings, "RETRY_COUNT", 3);
    d.keypadSettings.comPort[0] = '\0';

    d.tcpStations = loadTcpSection(doc);
    d.rtuStations = loadSerialSection(doc, kRtuList, BusRtu);
    if (project)
        d.zp485Stations = loadSerialSection(doc, kZp485List, BusZp485);
    return d;
}

// ---------------------------------------------------------------------------
// Saving
// ---------------------------------------------------------------------------

// What a save writes, copied under the lock so that the file is written
// without it.
struct Snapshot {
    // Indexed by ChangeFlag. An entry is true when this save has cleared that mark and so owes the
    // file that part. The same entries tell a failed save which marks to set again.
    bool taken[CCommConfig::ChangeFlagCount] = {};
    int commMode = 0;
    int hzRpmMode = 0;
    std::string language;
    std::string tcpServerIp;
    int tcpPollPeriodMs = 0;
    int tcpResponseTimeoutMs = 0;
    int tcpRetryCount = 0;
    S_SERIAL_SETTINGS rtuSettings;
    S_SERIAL_SETTINGS keypadSettings;
    // Filled just when the list's change mark was taken. The records are held by value, so a
    // station edited or removed after the lock is released does not affect the write.
    std::vector<_S_TCP_STN> tcpStations;
    std::vector<_S_SRL_STN> rtuStations;
};

// The flags a save writes and clears; the ZP485 sections are never written.
constexpr CCommConfig::ChangeFlag kSavedFlags[] = {
    CCommConfig::CommonChanged,      CCommConfig::RtuSettingsChanged,
    CCommConfig::RtuListChanged,     CCommConfig::TcpSettingsChanged,
    CCommConfig::TcpListChanged,     CCommConfig::KeypadSettingsChanged,
};

// Writes the keys that loadSerialSettings reads, under the same names.
void saveSerialSettings(Document& doc, std::string_view section, const S_SERIAL_SETTINGS& s)
{
    doc.setInt(section, "COMM_PERIOD", s.pollPeriodMs);
    doc.setInt(section, "COMM_TIME_OUT", s.responseTimeoutMs);
    doc.setInt(section, "RETRY_COUNT", s.retryCount);
    doc.setString(section, "COM_PORT", text::field(s.comPort));
    doc.setInt(section, "BAUD_RATE", s.baudRate);
    doc.setInt(section, "PARITY", s.parity);
    doc.setInt(section, "DATA_BIT", s.dataBits);
    doc.setInt(section, "STOP_BIT", s.stopBits);
    doc.setInt(section, "FLOW_CTRL", s.flowControl);
    doc.setInt(section, "RTS_DLY_BEFORE", s.rtsDelayBeforeMs);
    doc.setInt(section, "RTS_DLY_AFTER", s.rtsDelayAfterMs);
}

// Counterpart of loadStationTail: the same keys, with the suffixes _1 to _4 for the slots 0 to 3.
// Record is either station type, as both have these members.
template <class Record>
void saveStationTail(Document& doc, const std::string& section, const Record& r)
{
    for (int k = 0; k < 4; ++k) {
        doc.setInt(section, indexedKey("MonParm", k + 1), r.monParm[k]);
        doc.setInt(section, indexedKey("MonMinMaxConfig", k + 1), r.monMinMaxConfig[k]);
        doc.setDoubleG(section, indexedKey("Min", k + 1), r.monMin[k], 10);
        doc.setDoubleG(section, indexedKey("Max", k + 1), r.monMax[k], 10);
    }
    doc.setString(section, "Model_Name", text::field(r.modelName));
    doc.setString(section, "DataFile_Ver", text::field(r.dataFileVer));
    doc.setString(section, "Code_Ver", text::field(r.codeVer));
    doc.setInt(section, "ApplicationUse", r.applicationUse);
    doc.setString(section, "ApplicationName", text::field(r.applicationName));
}

// Sections left over from a longer earlier list stay in the file; TOT_COUNT
// bounds the next load.
void saveRtuSection(Document& doc, const Snapshot& s)
{
    // Settings and list have separate change marks, so either can be written while the other part
    // of the file is left alone.
    if (s.taken[CCommConfig::RtuSettingsChanged])
        saveSerialSettings(doc, kRtuSettings, s.rtuSettings);
    if (!s.taken[CCommConfig::RtuListChanged])
        return;
    // A list cut from 5 stations to 3 writes 3 here. RTU_Station_3 and RTU_Station_4 may still
    // stand in the file, but the next load stops at index 2. A cleared list writes 0.
    doc.setInt(kRtuList.countSection, "TOT_COUNT", static_cast<long long>(s.rtuStations.size()));
    int i = 0;
    for (const _S_SRL_STN& r : s.rtuStations) {
        // The section index is the position in the list, not the station number. Removing the
        // first station therefore moves all later ones down by one section, which is why a list is
        // written as a whole.
        const std::string section = stationSection(kRtuList, i++);
        doc.setString(section, "Statin_Name", text::field(r.stationName));
        doc.setInt(section, "Statin_No", r.stationNo);
        saveStationTail(doc, section, r);
    }
}

void saveTcpSection(Document& doc, const Snapshot& s)
{
    if (s.taken[CCommConfig::TcpSettingsChanged]) {
        doc.setString(kTcpSettings, "SVR_IP_ADD", s.tcpServerIp);
        doc.setInt(kTcpSettings, "COMM_PERIOD", s.tcpPollPeriodMs);
        doc.setInt(kTcpSettings, "COMM_TIME_OUT", s.tcpResponseTimeoutMs);
        doc.setInt(kTcpSettings, "RETRY_COUNT", s.tcpRetryCount);
    }
    if (!s.taken[CCommConfig::TcpListChanged])
        return;
    doc.setInt(kTcpList.countSection, "TOT_COUNT", static_cast<long long>(s.tcpStations.size()));
    int i = 0;
    for (const _S_TCP_STN& r : s.tcpStations) {
        const std::string section = stationSection(kTcpList, i++);
        doc.setString(section, "Statin_Name", text::field(r.stationName));
        doc.setString(section, "Statin_IP", text::field(r.stationIp));
        doc.setInt(section, "SockPort", r.sockPort);
        saveStationTail(doc, section, r);
    }
}

// The keypad's COM port is chosen at run time and never saved.
void saveKeypadSection(Document& doc, const Snapshot& s)
{
    if (!s.taken[CCommConfig::KeypadSettingsChanged])
        return;
    doc.setInt(kKeypadSettings, "COMM_TIME_OUT", s.keypadSettings.responseTimeoutMs);
    doc.setInt(kKeypadSettings, "RETRY_COUNT", s.keypadSettings.retryCount);
}

// Copies the records themselves, not the pointers. The source is the live list, so the caller has
// to hold mutex_ during the call.
template <class Record>
std::vector<Record> copyList(const std::list<std::unique_ptr<Record>>& list)
{
    std::vector<Record> copy;
    copy.reserve(list.size());
    for (const auto& r : list)
        copy.push_back(*r);
    return copy;
}

// Finds the lowest number from 1 up that no record has. The list is in no particular order, so
// after each hit the scan starts again: an earlier record may hold the new candidate. With the
// numbers 2, 1, 4 the candidate goes from 1 to 2 to 3, and 3 is returned. An empty list gives 1,
// and duplicates do no harm.
template <class List>
int smallestFreeNumber(const List& list)
{
    // Restart from the head whenever the candidate is taken.
    int candidate = 1;
    bool taken = true;
    while (taken) {
        taken = false;
        for (const auto& r : list) {
            if (r->stationNo == candidate) {
                ++candidate;
                taken = true;
                break;
            }
        }
    }
    return candidate;
}

} // namespace

CCommConfig::CCommConfig() = default;

CCommConfig::~CCommConfig() = default;

// The normal start: the ini file in the program folder, with the ZP485 bus left out. The result is
// that of load, 0 or 2.
int CCommConfig::LoadConfig()
{
    return load(appdir::join(appdir::programFolder(), kNormalIniName), false);
}

// The argument may be empty, a folder or an ini file. An empty or blank one returns 1; otherwise
// the result is that of load, 0 or 2.
int CCommConfig::LoadProjectIni(std::string_view folder)
{
    if (text::fieldTrimmed(folder.data(), folder.size()).empty()) {
        // A proxy start without a project folder works on the defaults and
        // writes nowhere.
        Data defaults = loadAll(Document(std::filesystem::path()), true);
        // The registered marks are state of the running program and not of the file, so they move
        // from the old data to the new. Reading them under the same lock as the swap keeps a mark
        // set in between from being lost.
        std::lock_guard lock(mutex_);
        defaults.rtuRegistered = data_.rtuRegistered;
        defaults.zp485Registered = data_.zp485Registered;
        data_ = std::move(defaults);
        // With an empty path SaveConfig returns 1 before it touches any change mark.
        iniPath_.clear();
        iniState_ = IniState::None;
        return 1;
    }
    const std::string arg(folder);
    // Only the last component decides: a '.' in a parent folder
    // ("/home/j.smith/line1") does not make a project folder an ini file.
    std::string_view last(arg);
    // Trailing slashes would leave an empty last component, so "/prj/line1/" is first cut to
    // "/prj/line1", which then gives "line1". The size check keeps a lone "/" from being cut to
    // nothing.
    while (last.size() > 1 && last.back() == '/')
        last.remove_suffix(1);
    if (const std::size_t slash = last.rfind('/'); slash != std::string_view::npos)
        last.remove_prefix(slash + 1);
    // With the error_code overload a path that does not exist counts as no directory instead of
    // throwing. The dot then decides: "/prj/line1" gets the project file name appended, while
    // "/prj/my.ini" is used as it stands. An existing folder named "v1.2" is still taken as a
    // folder, because the directory test comes first.
    std::error_code ec;
    std::string path;
    if (std::filesystem::is_directory(arg, ec) || last.find('.') == std::string_view::npos)
        path = appdir::join(arg, kProjectIniName);
    else
        path = arg;
    return load(std::move(path), true);
}

// Shared by both starts. Returns 0 when the file was read, or was missing and could be created,
// and 2 when it could not be read or created. In either case the data in use has been replaced by
// the time it returns.
int CCommConfig::load(std::string path, bool project)
{
    Document doc(path);
    const ini::ReadStatus status = doc.load();
    Data loaded = loadAll(doc, project);
    const bool missing = status == ini::ReadStatus::Missing;
    if (missing) {
        // Marking everything as changed makes the SaveConfig call below write out a complete file
        // of defaults. The ZP485 marks are set as well, but a save passes over them.
        for (unsigned char& flag : loaded.changed)
            flag = 1;
    }
    {
        // The lock ends with this block because SaveConfig takes mutex_ itself. Holding it until
        // that call would lock the same mutex twice on one thread.
        std::lock_guard lock(mutex_);
        loaded.rtuRegistered = data_.rtuRegistered;
        loaded.zp485Registered = data_.zp485Registered;
        data_ = std::move(loaded);
        // Copied rather than moved, since the trace below still needs path.
        iniPath_ = path;
        // A missing file counts as readable, otherwise the save that should create it would be
        // refused. Just a file that exists but cannot be read blocks saving, so that its content
        // is not replaced by defaults.
        iniState_ = status == ini::ReadStatus::Unreadable ? IniState::Unreadable
                                                          : IniState::Readable;
    }
    if (status == ini::ReadStatus::Unreadable) {
        trace("cannot read " + path + "; the defaults are used and the file is left as it is");
        return 2;
    }
    if (missing)
        return SaveConfig() == 0 ? 0 : 2;
    return 0;
}

// Returns 0 when the document was saved, 1 when there is no file to save to, and 2 when the file
// could not be read earlier or cannot be written now.
int CCommConfig::SaveConfig()
{
    // Held through the whole write, unlike mutex_. Without it a slower save could put its older
    // snapshot over the file of a newer one.
    std::lock_guard saveLock(saveMutex_);
    Snapshot s;
    std::string path;
    {
        std::lock_guard lock(mutex_);
        if (iniPath_.empty())
            return 1;
        if (iniState_ == IniState::Unreadable) {
            trace("not saving " + iniPath_ + ": it could not be read");
            return 2;
        }
        path = iniPath_;
        // The marks are cleared under the same lock as the copying. A change made while the file
        // is being written then sets its mark again and goes out with the next save.
        for (ChangeFlag flag : kSavedFlags) {
            s.taken[flag] = data_.changed[flag] != 0;
            data_.changed[flag] = 0;
        }
        s.commMode = data_.commMode;
        s.hzRpmMode = data_.hzRpmMode;
        s.language = text::field(data_.language);
        s.tcpServerIp = text::field(data_.tcpServerIp);
        s.tcpPollPeriodMs = data_.tcpPollPeriodMs;
        s.tcpResponseTimeoutMs = data_.tcpResponseTimeoutMs;
        s.tcpRetryCount = data_.tcpRetryCount;
        s.rtuSettings = data_.rtuSettings;
        s.keypadSettings = data_.keypadSettings;
        // The lists are copied only when they will be written. The plain settings are cheap, so
        // they are copied in any case, and taken decides about their use.
        if (s.taken[TcpListChanged])
            s.tcpStations = copyList(data_.tcpStations);
        if (s.taken[RtuListChanged])
            s.rtuStations = copyList(data_.rtuStations);
    }

    // The document is not loaded first. It receives just the keys of the parts taken.
    Document doc(path);
    if (s.taken[CommonChanged]) {
        doc.setInt(kCommon, "COMM_MODE", s.commMode);
        doc.setInt(kCommon, "HZ_RPM_MODE", s.hzRpmMode);
        doc.setString(kCommon, "LANGUAGE", s.language);
    }
    saveRtuSection(doc, s);
    saveTcpSection(doc, s);
    saveKeypadSection(doc, s);
    if (doc.save())
        return 0;

    // The file is as it was: what was to be written stays pending.
    {
        std::lock_guard lock(mutex_);
        // Sets the taken marks and leaves the others alone, so a change made to another part
        // during the write keeps its mark.
        for (ChangeFlag flag : kSavedFlags) {
            if (s.taken[flag])
                data_.changed[flag] = 1;
        }
    }
    trace("cannot write " + path + "; the changes stay pending");
    return 2;
}

// Returns 0 when stations were removed and 1 when the list was already empty or the bus is
// unknown. A known bus gets its change mark even if nothing was removed. For ZP485 that mark leads
// to no write, as a save does not handle it.
int CCommConfig::ClearStationList(int bus)
{
    std::lock_guard lock(mutex_);
    bool removed = false;
    switch (bus) {
    case BusTcp:
        removed = !data_.tcpStations.empty();
        data_.tcpStations.clear();
        data_.setChanged(TcpListChanged);
        break;
    case BusRtu:
        removed = !data_.rtuStations.empty();
        data_.rtuStations.clear();
        data_.setChanged(RtuListChanged);
        break;
    case BusZp485:
        removed = !data_.zp485Stations.empty();
        data_.zp485Stations.clear();
        data_.setChanged(Zp485ListChanged);
        break;
    default:
        return 1;
    }
    return removed ? 0 : 1;
}

// Searches the serial lists; any other bus gets 1 without a search. The number is not reserved:
// two calls with no station added in between return the same one.
int CCommConfig::GetFreeStationNo(int bus) const
{
    std::lock_guard lock(mutex_);
    if (bus == BusRtu)
        return smallestFreeNumber(data_.rtuStations);
    if (bus == BusZp485)
        return smallestFreeNumber(data_.zp485Stations);
    return 1;
}

// Returns a copy, since a later load may replace iniPath_ as soon as the lock is released.
std::string CCommConfig::GetIniPath() const
{
    std::lock_guard lock(mutex_);
    return iniPath_;
}

// Changes the data in memory. The file follows with the next SaveConfig, which then writes the
// whole common section.
void CCommConfig::SetLanguage(std::string_view name)
{
    std::lock_guard lock(mutex_);
    setText(data_.language, name);
    data_.setChanged(CommonChanged);
}

std::string CCommConfig::GetLanguage() const
{
    std::lock_guard lock(mutex_);
    return std::string(text::field(data_.language));
}

} // namespace corvane::connections
