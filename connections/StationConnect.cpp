// The program's side of the three field buses: channels in the driver
// libraries, connecting, adding and deleting stations, the identity check,
// registering monitor points, the drive search, and the start-up and
// shut-down of the buses.
#include "corvane/connections/CommConfig.h"

#include "corvane/connections/Dispatch.h"
#include "corvane/connections/DriverTable.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ProgramServices.h"
#include "corvane/text.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace corvane::connections {
namespace {

using Data = CCommConfig::Data;

// Drive registers read by the identity check.
constexpr int kModelCodeAddress = 0x300;
constexpr int kCodeVersionAddress = 0xE0B;
constexpr int kDataFileVersionAddress = 0x303;
// A model code read from a drive counts as valid from 1 to this value.
constexpr int kMaxModelCode = 15;

// Probe registers of the drive search.
constexpr int kRtuSearchAddress = 0;
constexpr int kZp485SearchAddress = 0x300;

constexpr std::string_view kEventSection = "Event Message";
constexpr std::string_view kMessageSection = "Message";

// Takes a real char array, since a plain pointer gives no N to deduce.
template <std::size_t N>
void setText(char (&field)[N], std::string_view value)
{
    text::setField(field, value, text::FieldPolicy::Terminated);
}

// One export of a bus's library; 1 when the bus or the export is missing.
template <class Fn, class... Args>
int call(int bus, Fn DriverTable::*member, Args... args)
{
    const DriverTable* table = driverTable(bus);
    // A bus may have no table, and a table may lack an export, so both are tested before the call.
    // For DLLInit the resulting 1 makes InitDrivers pass over that bus.
    if (!table || !(table->*member))
        return 1;
    return (table->*member)(args...);
}

std::string exportName(int bus, std::string_view name)
{
    const DriverTable* table = driverTable(bus);
    // A missing table or a null prefix leaves the bare name, so a bus without a library can still
    // be traced.
    std::string text = table && table->prefix ? table->prefix : "";
    text += name;
    return text;
}

void trace(int bus, std::string_view name)
{
    programServices().Trace("CCommConfig: " + exportName(bus, name));
}

// Any value other than the TCP and RTU buses ends up as ZP485, so the bus number has to be checked
// before it gets here.
CCommConfig::ChangeFlag listFlag(int bus)
{
    switch (bus) {
    case BusTcp:
        return CCommConfig::TcpListChanged;
    case BusRtu:
        return CCommConfig::RtuListChanged;
    default:
        return CCommConfig::Zp485ListChanged;
    }
}

int explorerCode(int bus)
{
    return bus == BusTcp ? ExplorerTcpNodes : bus == BusRtu ? ExplorerRtuNodes : ExplorerZp485Nodes;
}

std::string eventText(int bus, std::string_view ipOrNumber, std::string_view word)
{
    // RTU station 5 with the word "Add" gives "Modbus-RTU Station(No:5) Add".
    std::string text = bus == BusTcp   ? "Modbus-TCP Station(IP:"
                       : bus == BusRtu ? "Modbus-RTU Station(No:"
                                       : "ZP485 Station(No:";
    text += ipOrNumber;
    text += ") ";
    text += word;
    return text;
}

std::string deleteWord() { return languageText(kEventSection, "Msg01", "Delete"); }
std::string addWord() { return languageText(kEventSection, "Msg02", "Add"); }
std::string addFailWord() { return languageText(kEventSection, "Msg03", "Add Fail(Comm. Fail)"); }

// "%d.%02d" of a / b and a % b, or "%x.%02x" when hex.
std::string versionText(int major, int minor, bool hex)
{
    // With hex unset, 1 and 5 give "1.05"; with hex set, 1 and 18 give "1.12". Two full-size ints
    // and the dot fit in 32 characters.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, hex ? "%x.%02x" : "%d.%02d", major, minor);
    return buffer;
}

// ---- What differs between the TCP and the serial records ----

bool fitsBus(const _S_TCP_STN&, int bus) { return bus == BusTcp; }
// addStation uses this pair to refuse a record of the wrong kind, such as a serial record given
// for the TCP bus.
bool fitsBus(const _S_SRL_STN&, int bus) { return bus == BusRtu || bus == BusZp485; }

// The key serves both as the station name in the driver library and as the key in the registry.
// registerPoints relies on that when it traces a failed point back to its drive.
std::string stationKey(const _S_TCP_STN& r, int) { return tcpStationKey(text::field(r.stationIp)); }
std::string stationKey(const _S_SRL_STN& r, int bus) { return serialStationKey(bus, r.stationNo); }

std::string eventId(const _S_TCP_STN& r) { return std::string(text::field(r.stationIp)); }
std::string eventId(const _S_SRL_STN& r) { return std::to_string(r.stationNo); }

void fillAddress(S_STATION& station, const _S_TCP_STN& r)
{
    setText(station.address, text::field(r.stationIp));
    station.tcpPort = r.sockPort;
    station.slaveAddress = 0;
}

// The text address and the port keep the zeros that connectOne's value-initialized station gives
// them.
void fillAddress(S_STATION& station, const _S_SRL_STN& r)
{
    station.slaveAddress = r.stationNo;
}

// Whether a record can name a drive at all: a serial station number the
// dialogs accept (1 ... 255); a TCP address of four dotted numbers 0 ... 255
// and a port 1 ... 65535. Anything else would reach another drive (the slave
// address is one byte on the wire), a host nobody configured, or nothing
// (port 0, which a record without SockPort gets).
bool namesDrive(const _S_SRL_STN& r)
{
    return r.stationNo >= 1 && r.stationNo <= 255;
}

bool namesDrive(const _S_TCP_STN& r)
{
    if (r.sockPort < 1 || r.sockPort > 65535)
        return false;
    const std::string_view ip = text::field(r.stationIp);
    std::size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= ip.size() || ip[i] != '.')
                return false;
            ++i;
        }
        int value = 0;
        std::size_t digits = 0;
        // Reading up to four digits is enough to notice a part that is too long, and it keeps
        // value at 9999 or less, so it cannot overflow.
        while (i < ip.size() && ip[i] >= '0' && ip[i] <= '9' && digits < 4) {
            value = value * 10 + (ip[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return false;
    }
    // Text left over after the fourth part, such as a space or a fifth part, makes the address
    // invalid.
    return i == ip.size();
}

// The list of the bus for a record kind (the pointer only picks the kind).
template <class D>
auto& listOf(D& d, int, const _S_TCP_STN*)
{
    // Returns the list itself and not a copy; for the const Data inside Read the reference is
    // const as well.
    return d.tcpStations;
}

template <class D>
auto& listOf(D& d, int bus, const _S_SRL_STN*)
{
    return bus == BusRtu ? d.rtuStations : d.zp485Stations;
}

// The identity fields that the identity check brings up to date.
template <class Record>
void copyIdentity(Record& to, const Record& from)
{
    // Just these three fields are copied, so changes made to the rest of the listed record while
    // its drive was being connected are kept.
    std::memcpy(to.modelName, from.modelName, sizeof to.modelName);
    std::memcpy(to.codeVer, from.codeVer, sizeof to.codeVer);
    std::memcpy(to.dataFileVer, from.dataFileVer, sizeof to.dataFileVer);
}

S_CHANNEL serialChannel(int bus, const S_SERIAL_SETTINGS& s)
{
    // Zeroed first, so the fields a serial channel does not use, such as the server address, are
    // defined when the structure goes to the library.
    S_CHANNEL channel{};
    setText(channel.channelName, channelName(bus));
    channel.protocol = bus;
    channel.pollPeriodMs = s.pollPeriodMs;
    channel.responseTimeoutMs = s.responseTimeoutMs;
    channel.retryCount = s.retryCount;
    setText(channel.comPort, text::field(s.comPort));
    channel.baudRate = s.baudRate;
    channel.parity = s.parity;
    channel.dataBits = s.dataBits;
    channel.stopBits = s.stopBits;
    channel.rtsControl = s.flowControl;
    channel.rtsDelayBeforeMs = s.rtsDelayBeforeMs;
    channel.rtsDelayAfterMs = s.rtsDelayAfterMs;
    return channel;
}

// How connecting one record ended.
struct Outcome {
    // 0 means connected; anything else is the code of the step that failed.
    int result = 0;
    bool saveRefused = false; // the library refused the station
    bool identityChanged = false; // the identity check changed the record
};

// One read through the station's own library; nullopt when it failed.
std::optional<int> readRegister(const S_STATION& station, int address)
{
    // The library finds the drive by channel and station name, so the station must have been saved
    // there before this is called.
    S_POINT_VAL record{};
    std::memcpy(record.channelName, station.channelName, sizeof record.channelName);
    std::memcpy(record.stationName, station.stationName, sizeof record.stationName);
    record.registerAddress = address;
    record.dataType = DRIVER_TYPE_WORD;
    // The call as a whole can succeed while the single point carries an error, so both are checked
    // before the value is used.
    if (dispatch::GetValue(station.protocol, 1, &record) != 0 || record.error != 0)
        return std::nullopt;
    return record.value;
}

void reportDifference(std::string_view firstKey, std::string_view firstDefault,
                      std::string_view stored, std::string_view secondKey,
                      std::string_view secondDefault, std::string_view read)
{
    std::string text = languageText(kMessageSection, firstKey, firstDefault);
    text += '\n';
    text += stored;
    text += '\n';
    text += languageText(kMessageSection, secondKey, secondDefault);
    text += '\n';
    text += read;
    // This informs and does not ask: the caller writes the new value whatever the user does with
    // the message.
    askUser(text, PromptButtons::Ok, PromptIcon::Warning);
}

} // namespace

// ---------------------------------------------------------------------------
// Internal steps shared by both record kinds
// ---------------------------------------------------------------------------

struct CCommConfig::Steps {
    // The identity check. The list's change flag is set for a changed
    // record, or, when `changedOut` is given, the change is told there and
    // the caller decides.
    template <class Record>
    static int checkIdentity(CCommConfig& config, const S_STATION& station, Record* r,
                             bool* changedOut = nullptr)
    {
        if (!r)
            return 1;
        const int bus = station.protocol;
        bool changed = false;
        // Called on each way out after the first field may have been written, so a correction is
        // not lost when a later read fails.
        const auto markChanged = [&] {
            if (changedOut)
                *changedOut = changed;
            else
                config.markChanged(bus, changed);
        };

        const std::optional<int> code = readRegister(station, kModelCodeAddress);
        // Nothing in the record has been touched yet, so this exit needs no markChanged.
        if (!code || *code < 1 || *code > kMaxModelCode)
            return 1;
        const std::string model = programServices().GetModelName(*code);
        // An empty field is filled silently; another value is reported first.
        const std::string_view storedModel = text::field(r->modelName);
        if (storedModel.empty() || storedModel != model) {
            // The report has to come before setText, because storedModel is a view into the very
            // field that setText overwrites.
            if (!storedModel.empty()) {
                reportDifference("ComConfigMsg02", "Different Model with Configuration",
                                 storedModel, "ComConfigMsg03", "Change configuration to", model);
            }
            setText(r->modelName, model);
            changed = true;
        }

        const std::optional<int> codeVersion = readRegister(station, kCodeVersionAddress);
        if (!codeVersion) {
            // The model name may already be corrected at this point, so the change is recorded
            // although the check fails.
            markChanged();
            return 1;
        }
        // The register holds major times 100 plus minor in decimal: 105 gives 105 / 100 = 1 and
        // 105 % 100 = 5, so "1.05". A difference here is stored without a message, unlike the
        // other two fields.
        const std::string codeText = versionText(*codeVersion / 100, *codeVersion % 100, false);
        const std::string_view storedCode = text::field(r->codeVer);
        if (storedCode != codeText) {
            setText(r->codeVer, codeText);
            changed = true;
        }

        const std::optional<int> fileVersion = readRegister(station, kDataFileVersionAddress);
        if (!fileVersion) {
            markChanged();
            return 1;
        }
        // Here the high byte is the major and the low byte the minor, both printed in hex: 0x0112
        // is 274, which gives 1 and 18 and so "1.12".
        const std::string fileText = versionText(*fileVersion / 256, *fileVersion % 256, true);
        const std::string_view storedFile = text::field(r->dataFileVer);
        if (storedFile != fileText) {
            // As with the model, an empty field is filled without a message, and the old text is
            // shown before it is overwritten.
            if (!storedFile.empty()) {
                reportDifference("ComConfigMsg04", "Different Version with Configuration",
                                 storedFile, "ComConfigMsg05", "Change configuration to", fileText);
            }
            setText(r->dataFileVer, fileText);
            changed = true;
        }
        markChanged();
        return 0;
    }

    // The one-station connect: save, identity, registry.
    template <class Record>
    static Outcome connectOne(CCommConfig& config, int bus, Record& r)
    {
        Outcome outcome;
        // A serial bus without a COM port has no channel to put a station on, so the connect ends
        // here before the library is called.
        if (bus != BusTcp) {
            const bool noPort = config.Read([bus](const Data& d) {
                const S_SERIAL_SETTINGS& s = bus == BusRtu ? d.rtuSettings : d.zp485Settings;
                return text::field(s.comPort).empty();
            });
            if (noPort) {
                outcome.result = 1;
                return outcome;
            }
        }

        const std::string channel(channelName(bus));
        const std::string key = stationKey(r, bus);
        // Tested before SaveStation, so an unusable address does not reach the library.
        if (!namesDrive(r)) {
            programServices().Trace("CCommConfig: " + key + " names no drive; not connected");
            outcome.result = 1;
            return outcome;
        }
        S_STATION station{};
        setText(station.channelName, channel);
        setText(station.stationName, key);
        station.protocol = bus;
        fillAddress(station, r);

        // Has to come first, because the identity reads below go through the station saved here.
        outcome.result = call(bus, &DriverTable::SaveStation, channel.c_str(), station);
        if (outcome.result != 0) {
            // Set apart from later failures because connectList drops a ZP485 record in this one
            // case. There is no saved station to take back yet.
            outcome.saveRefused = true;
            return outcome;
        }

        // The change is reported in the outcome and not flagged here, since r may be a working
        // copy that is not in any list.
        outcome.result = checkIdentity(config, station, &r, &outcome.identityChanged);
        if (outcome.result == 0) {
            CParmOnlineMap* registry = programServices().Registry();
            // The identity check has just brought the model and versions in r up to date, and the
            // registry picks its data file by them. Without a registry the connect counts as
            // failed.
            outcome.result = registry
                                 ? registry->AddStation(channel, key, text::field(r.modelName),
                                                        text::field(r.dataFileVer),
                                                        text::field(r.codeVer))
                                 : 1;
        }
        // Takes the saved station back after a failed check or add. The result of the deletion is
        // ignored, so the caller sees the original cause.
        if (outcome.result != 0)
            call(bus, &DriverTable::DelStation, channel.c_str(), key.c_str());
        return outcome;
    }

    // The one-record connect of callers outside the lists: a changed
    // identity sets the bus list's flag, as the identity check does.
    template <class Record>
    static int connectRecord(CCommConfig& config, int bus, Record& r)
    {
        const Outcome outcome = connectOne(config, bus, r);
        // Done even when the connect failed, because the record may have been corrected before the
        // failing step.
        config.markChanged(bus, outcome.identityChanged);
        return outcome.result;
    }

    // The whole-list connect of the start-up.
    template <class Record>
    static int connectList(CCommConfig& config, int bus)
    {
        // Stays null; its type alone selects the right listOf overload.
        const Record* kind = nullptr;
        // The records to work on, by identity: one may be deleted meanwhile
        // by someone else, so each is looked up again before and after.
        const std::vector<const Record*> ids = config.Read([&](const Data& d) {
            // The pointers are kept for comparison and are not dereferenced after this Read, since
            // their records may be gone by then.
            std::vector<const Record*> out;
            for (const auto& r : listOf(d, bus, kind))
                out.push_back(r.get());
            return out;
        });
        if (ids.empty())
            return 1;

        // The result is that of the last record tried: outcomes 1 then 0 return 0. An empty list,
        // or one whose records have all vanished, returns 1.
        int last = 1;
        for (const Record* id : ids) {
            // A close asked for meanwhile (the launcher ended, a signal) stops
            // the list here, so start-up waits for at most the drive being
            // connected now; the rest stay listed as they are.
            if (programServices().Flags().closing.load()) {
                programServices().Trace("CCommConfig: closing; the rest of the list is not connected");
                break;
            }
            // Connecting works on a copy, so the slow driver calls and any message to the user
            // happen outside Read and Modify.
            Record copy;
            const bool present = config.Read([&](const Data& d) {
                for (const auto& r : listOf(d, bus, kind)) {
                    if (r.get() == id) {
                        copy = *r;
                        return true;
                    }
                }
                return false;
            });
            if (!present)
                continue;

            const Outcome outcome = connectOne(config, bus, copy);
            last = outcome.result;
            // A drive that is off, answers wrongly or has no data file stays
            // listed, unconnected, and is saved as it was; so does a record
            // that names no drive. Only a ZP485 station its library refuses
            // is dropped.
            const bool drop = outcome.saveRefused && bus == BusZp485;
            const bool connected = outcome.result == 0;
            if (!connected && !drop)
                continue;
            // The record is searched again because the list may have changed during the connect;
            // if it is gone, nothing is written.
            config.Modify([&](Data& d) {
                auto& list = listOf(d, bus, kind);
                for (auto it = list.begin(); it != list.end(); ++it) {
                    if (it->get() != id)
                        continue;
                    if (drop) {
                        list.erase(it);
                        d.setChanged(listFlag(bus));
                    } else {
                        copyIdentity(**it, copy);
                        if (outcome.identityChanged)
                            d.setChanged(listFlag(bus));
                    }
                    // Leaves the loop at once, since erase has made the iterator invalid.
                    return;
                }
            });
            // The explorer and the station list are told after Modify has returned, not from
            // inside the change.
            if (drop) {
                programServices().RebuildChannelNodes(explorerCode(bus));
                programServices().OnStationListChanged(bus);
            }
        }
        return last;
    }

    template <class Record>
    static int addStation(CCommConfig& config, int bus, std::unique_ptr<Record>& r)
    {
        // The caller's pointer is emptied only on success. After a failure it still owns the
        // record, which may by then carry a corrected identity.
        if (!r || !fitsBus(*r, bus))
            return 1;
        // Key and event text are built now, because r is empty once it has been moved into the
        // list.
        const std::string key = stationKey(*r, bus);
        const std::string id = eventId(*r);
        const Outcome outcome = connectOne(config, bus, *r);
        std::string word;
        if (outcome.result == 0) {
            config.Modify([&](Data& d) {
                // Must be set before the move on the next line takes the record away.
                r->busType = bus;
                listOf(d, bus, r.get()).push_front(std::move(r));
                d.setChanged(listFlag(bus));
            });
            // By now connectOne has put the station into the registry, which is where
            // registerPoints looks for it.
            config.registerPoints(bus, &key);
            word = addWord();
        } else {
            word = addFailWord();
        }
        const std::string line = eventText(bus, id, word);
        // The explorer is rebuilt after a failure too, but the station list is reported as changed
        // only when a record was added.
        programServices().RebuildChannelNodes(explorerCode(bus));
        if (outcome.result == 0)
            programServices().OnStationListChanged(bus);
        programServices().AddEventLog(line);
        return outcome.result;
    }
};

void CCommConfig::markChanged(int bus, bool changed)
{
    if (!changed)
        return;
    Modify([bus](Data& d) { d.setChanged(listFlag(bus)); });
}

// ---------------------------------------------------------------------------
// Channels
// ---------------------------------------------------------------------------

void CCommConfig::RegisterTcpChannel()
{
    // The settings are copied out first, so the library is called with a consistent set and
    // outside the Read.
    const S_CHANNEL channel = Read([](const Data& d) {
        S_CHANNEL c{};
        setText(c.channelName, channelName(BusTcp));
        c.protocol = BusTcp;
        c.pollPeriodMs = d.tcpPollPeriodMs;
        c.responseTimeoutMs = d.tcpResponseTimeoutMs;
        c.retryCount = d.tcpRetryCount;
        setText(c.serverAddress, text::field(d.tcpServerIp));
        return c;
    });
    call(BusTcp, &DriverTable::SaveChannelInfo, "TCP_CH", channel);
}

void CCommConfig::registerSerialChannel(int bus)
{
    const std::string channelText(channelName(bus));
    // Settings and registered flag are taken in one Read, so they belong to the same moment.
    struct Snapshot {
        S_SERIAL_SETTINGS settings;
        bool registered;
    };
    const Snapshot s = Read([bus](const Data& d) {
        return bus == BusRtu ? Snapshot{d.rtuSettings, d.rtuRegistered != 0}
                             : Snapshot{d.zp485Settings, d.zp485Registered != 0};
    });
    // Three outcomes: with a COM port the channel is saved, with none but a registered channel it
    // is deleted, and with neither the flag is left alone.
    int registered = -1; // unchanged
    if (!text::field(s.settings.comPort).empty()) {
        call(bus, &DriverTable::SaveChannel, channelText.c_str(), serialChannel(bus, s.settings));
        registered = 1;
    } else if (s.registered) {
        call(bus, &DriverTable::DelChannel, channelText.c_str());
        registered = 0;
    }
    if (registered >= 0)
        setRegistered(bus, registered != 0);
}

void CCommConfig::setRegistered(int bus, bool registered)
{
    // Every bus but RTU is stored as ZP485, so callers pass one of the two serial buses.
    Modify([&](Data& d) {
        (bus == BusRtu ? d.rtuRegistered : d.zp485Registered) = registered ? 1 : 0;
    });
}

bool CCommConfig::isRegistered(int bus) const
{
    return Read([bus](const Data& d) {
        return (bus == BusRtu ? d.rtuRegistered : d.zp485Registered) != 0;
    });
}

void CCommConfig::RegisterRtuChannel() { registerSerialChannel(BusRtu); }

void CCommConfig::Register485Channel() { registerSerialChannel(BusZp485); }

int CCommConfig::SetScanChannel(int bus, const S_SERIAL_SETTINGS& settings)
{
    const std::string channelText(channelName(bus));
    // For RTU a registered channel is deleted before the new one is saved, while for ZP485 the new
    // settings are saved straight over the old.
    if (bus == BusRtu) {
        if (isRegistered(bus)) {
            call(bus, &DriverTable::DelChannel, channelText.c_str());
            setRegistered(bus, false);
        }
        const int result =
            call(bus, &DriverTable::SaveChannel, channelText.c_str(), serialChannel(bus, settings));
        setRegistered(bus, true);
        return result;
    }
    if (bus == BusZp485) {
        // An empty port on ZP485 asks for the channel to be removed; it gives 1 when there is none
        // to remove.
        if (text::field(settings.comPort).empty()) {
            if (!isRegistered(bus))
                return 1;
            const int result = call(bus, &DriverTable::DelChannel, channelText.c_str());
            setRegistered(bus, false);
            return result;
        }
        const int result =
            call(bus, &DriverTable::SaveChannel, channelText.c_str(), serialChannel(bus, settings));
        setRegistered(bus, true);
        return result;
    }
    return 1;
}

int CCommConfig::DeleteSerialChannel(int bus)
{
    if (bus != BusRtu && bus != BusZp485)
        return 1;
    const std::string channelText(channelName(bus));
    const int result = call(bus, &DriverTable::DelChannel, channelText.c_str());
    // The flag is cleared whatever the library answered, so ExitDrivers will not delete the
    // channel a second time.
    setRegistered(bus, false);
    return result;
}

// ---------------------------------------------------------------------------
// Stations
// ---------------------------------------------------------------------------

int CCommConfig::CheckDriveIdentity(const S_STATION& station, _S_TCP_STN* record)
{
    // No changedOut is passed, so a corrected record sets the change flag of its bus list
    // directly.
    return Steps::checkIdentity(*this, station, record);
}

int CCommConfig::CheckDriveIdentity(const S_STATION& station, _S_SRL_STN* record)
{
    return Steps::checkIdentity(*this, station, record);
}

int CCommConfig::ConnectTcpStations(_S_TCP_STN* record)
{
    // A record connects that one drive; null connects the whole list, as InitDrivers does.
    return record ? Steps::connectRecord(*this, BusTcp, *record)
                  : Steps::connectList<_S_TCP_STN>(*this, BusTcp);
}

int CCommConfig::ConnectRtuStations(_S_SRL_STN* record)
{
    return record ? Steps::connectRecord(*this, BusRtu, *record)
                  : Steps::connectList<_S_SRL_STN>(*this, BusRtu);
}

int CCommConfig::Connect485Stations(_S_SRL_STN* record)
{
    return record ? Steps::connectRecord(*this, BusZp485, *record)
                  : Steps::connectList<_S_SRL_STN>(*this, BusZp485);
}

int CCommConfig::AddStation(int bus, std::unique_ptr<_S_TCP_STN>& record)
{
    return Steps::addStation(*this, bus, record);
}

int CCommConfig::AddStation(int bus, std::unique_ptr<_S_SRL_STN>& record)
{
    return Steps::addStation(*this, bus, record);
}

int CCommConfig::DeleteTcpStation(int bus, std::string_view ip)
{
    if (bus != BusTcp)
        return 1;
    // Only the first match is erased. ip is used again afterwards, so it must not be a view into
    // the record being deleted.
    const bool found = Modify([&](Data& d) {
        for (auto it = d.tcpStations.begin(); it != d.tcpStations.end(); ++it) {
            if (text::field((*it)->stationIp) == ip) {
                d.tcpStations.erase(it);
                d.setChanged(TcpListChanged);
                return true;
            }
        }
        return false;
    });
    // The registry and the library are updated after Modify has returned, so the list is not held
    // during the driver call.
    if (found)
        UnregisterTcpStation(ip);
    // Sent even when nothing was found; the event log entry below needs a real deletion.
    programServices().OnStationListChanged(OverviewTcp);
    if (found)
        programServices().AddEventLog(eventText(BusTcp, ip, deleteWord()));
    return found ? 0 : 1;
}

int CCommConfig::DeleteSerialStation(int bus, int number)
{
    if (bus != BusRtu && bus != BusZp485)
        return 1;
    // The record leaves the list here, and its connection is taken down afterwards, in the same
    // order as for a TCP station.
    const bool found = Modify([&](Data& d) {
        SerialStationList& list = bus == BusRtu ? d.rtuStations : d.zp485Stations;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if ((*it)->stationNo == number) {
                list.erase(it);
                d.setChanged(listFlag(bus));
                return true;
            }
        }
        return false;
    });
    if (found)
        UnregisterSerialStation(bus, number);
    programServices().OnStationListChanged(bus);
    if (found)
        programServices().AddEventLog(eventText(bus, std::to_string(number), deleteWord()));
    return found ? 0 : 1;
}

int CCommConfig::DeleteAllStations(int bus)
{
    // Relies on the TCP and ZP485 buses having the lowest and the highest bus number.
    if (bus < BusTcp || bus > BusZp485)
        return 1;
    // Taken out of the list in one step; each is then removed from the
    // registry and its library.
    std::vector<std::string> ids = Modify([bus](Data& d) {
        // Both kinds are gathered as text, so one loop can serve them; serial numbers are turned
        // back into integers when they are unregistered.
        std::vector<std::string> out;
        if (bus == BusTcp) {
            for (const auto& r : d.tcpStations)
                out.emplace_back(text::field(r->stationIp));
            d.tcpStations.clear();
        } else {
            SerialStationList& list = bus == BusRtu ? d.rtuStations : d.zp485Stations;
            for (const auto& r : list)
                out.push_back(std::to_string(r->stationNo));
            list.clear();
        }
        if (!out.empty())
            d.setChanged(listFlag(bus));
        return out;
    });
    for (const std::string& id : ids) {
        if (bus == BusTcp)
            UnregisterTcpStation(id);
        else
            UnregisterSerialStation(bus, text::parseIntPrefix(id));
        programServices().AddEventLog(eventText(bus, id, deleteWord()));
    }
    // Sent once for the whole deletion, after the last station has been unregistered.
    programServices().OnStationListChanged(bus);
    return ids.empty() ? 1 : 0;
}

int CCommConfig::UnregisterTcpStation(std::string_view ip)
{
    return unregisterKey(BusTcp, tcpStationKey(ip));
}

int CCommConfig::UnregisterSerialStation(int bus, int number)
{
    if (bus != BusRtu && bus != BusZp485)
        return 1;
    return unregisterKey(bus, serialStationKey(bus, number));
}

int CCommConfig::unregisterKey(int bus, const std::string& key)
{
    // The registry goes first, so the drive can no longer be found there when the library drops
    // it. A listed station that never connected is not in the registry, so that result is ignored
    // and the library's is returned.
    if (CParmOnlineMap* registry = programServices().Registry())
        registry->RemoveStation(key);
    const std::string channel(channelName(bus));
    return call(bus, &DriverTable::DelStation, channel.c_str(), key.c_str());
}

bool CCommConfig::IsTcpStationListed(int bus, std::string_view ip) const
{
    if (bus != BusTcp)
        return false;
    return Read([ip](const Data& d) {
        for (const auto& r : d.tcpStations) {
            if (text::field(r->stationIp) == ip)
                return true;
        }
        return false;
    });
}

bool CCommConfig::IsSerialStationListed(int bus, int number) const
{
    if (bus != BusRtu && bus != BusZp485)
        return false;
    return Read([bus, number](const Data& d) {
        const SerialStationList& list = bus == BusRtu ? d.rtuStations : d.zp485Stations;
        for (const auto& r : list) {
            if (r->stationNo == number)
                return true;
        }
        return false;
    });
}

// ---------------------------------------------------------------------------
// Monitor points
// ---------------------------------------------------------------------------

int CCommConfig::AddTcpMonitoring(const _S_TCP_STN* record)
{
    // Null stands for every connected station of the bus, here and in the two serial versions
    // below.
    if (!record)
        return registerPoints(BusTcp, nullptr);
    const std::string key = tcpStationKey(text::field(record->stationIp));
    return registerPoints(BusTcp, &key);
}

int CCommConfig::AddRtuMonitoring(const _S_SRL_STN* record)
{
    if (!record)
        return registerPoints(BusRtu, nullptr);
    const std::string key = serialStationKey(BusRtu, record->stationNo);
    return registerPoints(BusRtu, &key);
}

int CCommConfig::Add485Monitoring(const _S_SRL_STN* record)
{
    if (!record)
        return registerPoints(BusZp485, nullptr);
    const std::string key = serialStationKey(BusZp485, record->stationNo);
    return registerPoints(BusZp485, &key);
}

int CCommConfig::registerPoints(int bus, const std::string* key)
{
    CParmOnlineMap* registry = programServices().Registry();
    if (!registry)
        return 0;
    // The lookup lock keeps the poll away while points are registered and
    // marked; the library's lock is taken inside the call (registry first).
    CParmOnlineMap::LookupLock lock(*registry);
    // Maps station keys to their records, so a point that the library refuses can be reported to
    // its owner.
    std::map<std::string, CParmOnlineMap::InfoPtr, std::less<>> owners;
    std::vector<S_POINT> points;
    if (key) {
        CParmOnlineMap::InfoPtr info = registry->Lookup(*key);
        // A station that is not connected has no points to register, which does not count as an
        // error.
        if (!info)
            return 0;
        points = info->CopyPoints();
        owners.emplace(*key, std::move(info));
    } else {
        const std::string_view channel = channelName(bus);
        for (CParmOnlineMap::InfoPtr& info : registry->Stations()) {
            // The registry mixes the stations of all buses; the channel name picks out those of
            // this one.
            if (info->GetChannelName() != channel)
                continue;
            const std::vector<S_POINT> own = info->CopyPoints();
            points.insert(points.end(), own.begin(), own.end());
            // Stations returned its own vector of pointers, so moving one out of it leaves the
            // registry as it is.
            owners.emplace(info->GetStationKey(), std::move(info));
        }
    }
    if (points.empty())
        return 0;
    // All points go to the library in one call, which reports on each through its result field;
    // the loop below reads these.
    dispatch::AddMonitoring(bus, static_cast<int>(points.size()), points.data());
    for (const S_POINT& p : points) {
        if (p.result == 0)
            continue;
        // The station name in a point is the registry key, so it leads straight to the owner. A
        // name without an owner is passed over.
        const auto owner = owners.find(text::field(p.stationName));
        if (owner != owners.end())
            owner->second->MarkNotMonitored(p.registerAddress);
    }
    return 0;
}

// probes must have room for count entries. Only the first is prepared here, with the channel and
// the register to try; the rest go to the library as the caller left them.
int CCommConfig::SearchDrive(int bus, int slave, int count, S_SEARCH* probes)
{
    if ((bus != BusRtu && bus != BusZp485) || count < 1 || !probes)
        return 1;
    probes[0] = S_SEARCH{};
    setText(probes[0].channelName, channelName(bus));
    probes[0].registerAddress = bus == BusRtu ? kRtuSearchAddress : kZp485SearchAddress;
    // Starts as an error, so a missing export, or one that writes nothing back, does not look like
    // a drive that was found.
    int32_t anyError = 1;
    call(bus, &DriverTable::SearchINV, slave, count, probes, &anyError);
    // The conditional applies to the whole or-expression: 0 needs both the overall flag and the
    // first probe to be free of errors.
    return anyError != 0 || probes[0].error != 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Start-up and shut-down of the buses
// ---------------------------------------------------------------------------

int CCommConfig::InitDrivers()
{
    // A bit mask with one bit per bus, read once so that all three buses start from the same
    // setting.
    const int commMode = Read([](const Data& d) { return d.commMode; });

    trace(BusTcp, "DLLInit");
    // Each step needs the one before: the library, then the channel, then the stations on it, then
    // their monitor points. If the library does not start, this bus is skipped and the next is
    // still tried.
    if (call(BusTcp, &DriverTable::DLLInit) == 0) {
        RegisterTcpChannel();
        if (commMode & CommModeTcp) {
            ConnectTcpStations(nullptr);
            AddTcpMonitoring(nullptr);
        } else {
            ClearStationList(BusTcp);
        }
    }

    trace(BusRtu, "DLLInit");
    if (call(BusRtu, &DriverTable::DLLInit) == 0) {
        RegisterRtuChannel();
        // With its bit unset, the bus still gets its channel but no station is connected and its
        // list is cleared instead.
        if (commMode & CommModeRtu) {
            ConnectRtuStations(nullptr);
            AddRtuMonitoring(nullptr);
        } else {
            ClearStationList(BusRtu);
        }
    }

    trace(BusZp485, "DLLInit");
    if (call(BusZp485, &DriverTable::DLLInit) == 0) {
        Register485Channel();
        if (commMode & CommModeZp485) {
            Connect485Stations(nullptr);
            Add485Monitoring(nullptr);
        } else {
            ClearStationList(BusZp485);
        }
    }
    // Always 0, even when a bus did not start; a caller cannot learn of that from the result.
    return 0;
}

int CCommConfig::ExitDrivers()
{
    trace(BusTcp, "DLLExit");
    call(BusTcp, &DriverTable::DLLExit);

    // The serial channels are deleted while their library is still running, hence before DLLExit.
    // Clearing the flag keeps a second call from deleting them again.
    for (int bus : {BusRtu, BusZp485}) {
        if (isRegistered(bus)) {
            trace(bus, "DelChannel");
            const std::string channel(channelName(bus));
            call(bus, &DriverTable::DelChannel, channel.c_str());
            setRegistered(bus, false);
        }
        trace(bus, "DLLExit");
        // Called whether or not a channel was registered; for a bus without a library, call simply
        // returns 1.
        call(bus, &DriverTable::DLLExit);
    }
    return 0;
}

} // namespace corvane::connections
