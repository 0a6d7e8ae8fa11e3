// The communication configuration: which field buses are enabled, the
// settings of the Modbus TCP channel and of the three serial links (Modbus
// RTU, ZP485, drive keypad), and the configured stations of each bus.
//
// It is loaded from one ini file at start-up and written back section by
// section as it changes. Two ini files carry the same content: hxConfig.ini
// in the program folder after a normal start, and the PLC project's
// hxRM700Prj.ini after a proxy start. The one that was loaded is the ini file
// in use and receives every later save. The ZP485 settings and stations are
// read from the project ini only and are never written.
//
// Locking. The GUI thread and the range-scan worker both change the lists,
// and GUI timers walk them meanwhile. One mutex guards the lists, the
// records, the settings, the change flags and the ini path. Code reaches the
// data through Read() and Modify(), which run a function under that mutex,
// or through the members below, which take it themselves. It is a leaf lock:
// a function run under it must not call a driver library, show a message
// box, take another lock or call back into this object, and must hand out
// copies, never pointers or references into the data.
#pragma once

#include "corvane/drivers/DriverRecords.h"

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace corvane::connections {

// Bus numbers: the index of a station list and the protocol code of its
// driver records.
enum Bus { BusTcp = 0, BusRtu = 1, BusZp485 = 2 };

// Bits of COMM_MODE: the enabled buses.
enum CommModeBit { CommModeTcp = 0x001, CommModeRtu = 0x010, CommModeZp485 = 0x100 };

// The settings of one serial link, copied whole by the serial configuration
// dialog and the COM port scan.
struct S_SERIAL_SETTINGS {
    int pollPeriodMs = 0;      // COMM_PERIOD
    int responseTimeoutMs = 0; // COMM_TIME_OUT
    int retryCount = 0;        // RETRY_COUNT
    char comPort[32] = {};     // COM_PORT, "COMn"; empty: the link is not used
    int baudRate = 0;          // BAUD_RATE
    int parity = 0;            // PARITY: 0 none, 1 odd, 2 even, 3 mark, 4 space
    int dataBits = 0;          // DATA_BIT
    int stopBits = 0;          // STOP_BIT: 0 one, 1 one and a half, 2 two
    int flowControl = 0;       // FLOW_CTRL: 1 raises RTS around every send
    int rtsDelayBeforeMs = 0;  // RTS_DLY_BEFORE
    int rtsDelayAfterMs = 0;   // RTS_DLY_AFTER
};

// One configured Modbus TCP station. Its station key is "TCP_" + stationIp.
struct _S_TCP_STN {
    int busType = 0;                // BusTcp
    char stationName[128] = {};     // Statin_Name
    char stationIp[64] = {};        // Statin_IP, IPv4 text
    int sockPort = 0;               // SockPort
    char codeVer[10] = {};          // Code_Ver "M.mm", as last read from the drive
    char dataFileVer[10] = {};      // DataFile_Ver "M.mm", as last read
    char modelName[30] = {};        // Model_Name, as last read
    short applicationUse = 0;       // ApplicationUse
    char applicationName[128] = {}; // ApplicationName
    short monParm[4] = {};          // MonParm_1 ... _4: monitor parameters of the detail view
    short monMinMaxConfig[4] = {};  // MonMinMaxConfig_1 ... _4: own range on or off
    double monMin[4] = {};          // Min_1 ... _4: lower ends
    double monMax[4] = {};          // Max_1 ... _4: upper ends
};

// One configured Modbus RTU (busType 1) or ZP485 (busType 2) station. Its
// station key is "RTU_" or "485_" + the decimal stationNo.
struct _S_SRL_STN {
    int busType = 0;                // BusRtu or BusZp485, set when it is listed
    char stationName[128] = {};     // Statin_Name
    int stationNo = 0;              // Statin_No, 1 ... 255 as the dialogs accept it
    char codeVer[10] = {};          // Code_Ver
    char dataFileVer[10] = {};      // DataFile_Ver
    char modelName[30] = {};        // Model_Name
    short applicationUse = 0;       // ApplicationUse
    char applicationName[128] = {}; // ApplicationName
    short monParm[4] = {};          // MonParm_1 ... _4
    short monMinMaxConfig[4] = {};  // MonMinMaxConfig_1 ... _4
    double monMin[4] = {};          // Min_1 ... _4
    double monMax[4] = {};          // Max_1 ... _4
};

class CCommConfig {
public:
    // Owned records; stations added at run time go to the front.
    using TcpStationList = std::list<std::unique_ptr<_S_TCP_STN>>;
    using SerialStationList = std::list<std::unique_ptr<_S_SRL_STN>>;

    // The change flags, one per ini section group. Whoever changes a setting
    // or a list sets its flag; SaveConfig() writes the flagged sections.
    enum ChangeFlag {
        CommonChanged,
        TcpSettingsChanged,
        RtuSettingsChanged,
        Zp485SettingsChanged,
        KeypadSettingsChanged,
        TcpListChanged,
        RtuListChanged,
        Zp485ListChanged,
        ChangeFlagCount
    };

    // Everything the lock guards except the ini path.
    struct Data {
        TcpStationList tcpStations;
        SerialStationList rtuStations;
        SerialStationList zp485Stations;
        int commMode = 0;                  // COMM_MODE, CommModeBit values
        int hzRpmMode = 0;                 // HZ_RPM_MODE: 1 speeds in rpm, 0 in Hz
        char language[128] = {};           // LANGUAGE
        int tcpPollPeriodMs = 0;           // COMM_CONFIG_TCP COMM_PERIOD
        int tcpResponseTimeoutMs = 0;      // COMM_CONFIG_TCP COMM_TIME_OUT
        int tcpRetryCount = 0;             // COMM_CONFIG_TCP RETRY_COUNT
        char tcpServerIp[64] = {};         // COMM_CONFIG_TCP SVR_IP_ADD
        S_SERIAL_SETTINGS rtuSettings;     // channel "RTU_CH"
        S_SERIAL_SETTINGS zp485Settings;   // channel "485_CH"
        S_SERIAL_SETTINGS keypadSettings;  // only time-out, retries and COM port are used
        unsigned char changed[ChangeFlagCount] = {}; // 0/1 per ChangeFlag
        unsigned char zp485Registered = 0; // "485_CH" saved in the ZP485 library
        unsigned char rtuRegistered = 0;   // "RTU_CH" saved in the Modbus RTU library

        void setChanged(ChangeFlag flag) { changed[flag] = 1; }
        bool isChanged(ChangeFlag flag) const { return changed[flag] != 0; }
    };

    CCommConfig();
    ~CCommConfig();
    CCommConfig(const CCommConfig&) = delete;
    CCommConfig& operator=(const CCommConfig&) = delete;

    // Normal start: loads programFolder()/hxConfig.ini, which becomes the ini
    // file in use. A COMM_MODE with the ZP485 bit keeps only the TCP and RTU
    // bits; the ZP485 settings stay zero and its list empty. The keypad COM
    // port is cleared. A missing file is created at once with the defaults
    // (all change flags set, then SaveConfig()).
    // Returns 0; 2 when the existing file cannot be read (the defaults are
    // held, nothing is saved) or the missing one cannot be created.
    int LoadConfig();

    // Proxy start with the PLC project folder from the command line. The ini
    // file in use is: none for an empty or blank argument (the defaults are
    // held, return 1); <folder>/hxRM700Prj.ini for an existing folder;
    // otherwise the argument itself when it contains a '.', else
    // <argument>/hxRM700Prj.ini. Reads everything, ZP485 included, with
    // COMM_MODE as it is. Missing and unreadable files as in LoadConfig().
    int LoadProjectIni(std::string_view folder);

    // Writes the flagged sections to the ini file in use with one atomic
    // replace, in the order COMMON, RTU (settings, stations), TCP (settings,
    // stations), keypad, and clears their flags. Returns 0; 1 when no ini
    // file is in use; 2 when the file could not be read at load or the
    // save failed: the file is then as it was and every flag stays set, so
    // the next successful save writes what is pending.
    int SaveConfig();

    // Frees every record of the list of bus 0, 1 or 2 and sets the list's
    // change flag, without touching drivers or the registry of connected
    // drives. Returns 0 when records were removed, 1 for an empty list or
    // another bus.
    int ClearStationList(int bus);

    // The smallest station number from 1 upward that no station of bus 1 or
    // 2 uses (256 when 1 ... 255 are all taken); 1 for any other bus.
    int GetFreeStationNo(int bus) const;

    // The ini file in use; empty before a load and after a blank project
    // folder.
    std::string GetIniPath() const;

    // LANGUAGE := name (cut to 127 bytes at a character boundary), and the
    // common change flag set.
    void SetLanguage(std::string_view name);
    std::string GetLanguage() const;

    // ---- Channels and stations in the driver libraries ----
    //
    // The operations below talk to the driver libraries (through the
    // dispatch of Dispatch.h), to the registry of connected drives and to
    // the program services (ProgramServices.h). They take this object's lock
    // only for copies in and out of the data, never across a library call or
    // a question. They run on the GUI thread; AddStation and the deletes also
    // on the range-scan worker while its dialog is modal.

    // "TCP_CH" in Netlane with the TCP settings. The result is not used.
    void RegisterTcpChannel();
    // "RTU_CH" in Serlane with the RTU settings when the RTU COM port is set,
    // and the RTU registered byte := 1 whatever the library answered; with
    // an empty port a registered channel is deleted and the byte := 0.
    void RegisterRtuChannel();
    // The same for "485_CH" in the ZP485 library.
    void Register485Channel();
    // For the COM port scan. Bus 1: deletes a registered "RTU_CH", saves it
    // with `settings` (byte := 1) and returns the save's result. Bus 2: an
    // empty port deletes a registered "485_CH" (byte := 0; the delete's
    // result, 1 when none was registered); otherwise saves it without a
    // delete first (byte := 1; the save's result). Another bus: 1, no call.
    int SetScanChannel(int bus, const S_SERIAL_SETTINGS& settings);
    // For the COM port scan: deletes the channel of bus 1 ("RTU_CH") or 2
    // ("485_CH") from its library and clears its registered byte; the
    // library's result, 1 for another bus (no call).
    int DeleteSerialChannel(int bus);

    // Connect one record that is in no list yet: save the station in its
    // library, check the drive's identity (the record takes what the drive
    // reports), add it to the registry. 0 connected; else non-zero, and the
    // library holds nothing of the station. An RTU or ZP485 record while the
    // bus's COM port is empty, a serial number outside 1 ... 255, or a TCP
    // address that is not four dotted numbers 0 ... 255 or a port outside
    // 1 ... 65535 gives 1 without a library call (a trace line).
    // With a null record: every record of the bus's list, in list order.
    // A connected record takes the drive's identity (change flag when it
    // differs). One that fails stays listed, unconnected and unchanged, with
    // no change flag (a drive that is off, answers wrongly or has no data
    // file, a refused station on TCP and RTU, an empty COM port, a record
    // that names no drive); only a ZP485 station its library refuses is
    // dropped (change flag, explorer and overview notices). Returns the last
    // record's result, 1 for an empty list.
    int ConnectTcpStations(_S_TCP_STN* record);
    int ConnectRtuStations(_S_SRL_STN* record);
    int Connect485Stations(_S_SRL_STN* record);

    // Reads model code (0x300), code version (0xE0B) and data-file version
    // (0x303) through the station's library (station.protocol is its bus)
    // and brings the record up to date, setting the bus list's change flag.
    // A stored model or data-file version that differs is reported in one OK
    // box each before it is replaced. The code version is "%d.%02d" of
    // v / 100, v % 100; the data-file version "%x.%02x" of v / 256, v % 256.
    // 0 ok; 1 for a null record, a failed read or a model code outside 1-15.
    // The record must not be in a list (pass a copy of a listed one).
    int CheckDriveIdentity(const S_STATION& station, _S_TCP_STN* record);
    int CheckDriveIdentity(const S_STATION& station, _S_SRL_STN* record);

    // Connects a new station of `bus` and, when it connected, links it at
    // the head of the bus's list (ownership moves out of `record`) and
    // registers its monitor points. Writes the event line ("Add" or "Add
    // Fail(Comm. Fail)") and sends the notices. 0 ok; else non-zero and the
    // caller still owns the record; 1 for a null record or a record of
    // another bus's kind.
    int AddStation(int bus, std::unique_ptr<_S_TCP_STN>& record);
    int AddStation(int bus, std::unique_ptr<_S_SRL_STN>& record);

    // Deletes the first listed station with that IP (bus 0) or number (bus 1
    // or 2): unlinked and freed, removed from the registry, then from its
    // library, with an event line. The overview is told in any case.
    // 0 deleted; 1 not found or another bus.
    int DeleteTcpStation(int bus, std::string_view ip);
    int DeleteSerialStation(int bus, int number);
    // The same for every station of the list, then one overview notice.
    // 0 when one was deleted; 1 for an empty list or another bus.
    int DeleteAllStations(int bus);

    // Removes the station from the registry, then from its library; the
    // library's result (1 for a serial bus other than 1 or 2).
    int UnregisterTcpStation(std::string_view ip);
    int UnregisterSerialStation(int bus, int number);

    bool IsTcpStationListed(int bus, std::string_view ip) const;
    bool IsSerialStationListed(int bus, int number) const;

    // Registers the monitor points of one connected station (record given)
    // or of every connected station of the bus (null) with the bus's library
    // in one call, under the registry's lookup lock. Points the library
    // refuses are marked -1 and never polled. 0.
    int AddTcpMonitoring(const _S_TCP_STN* record);
    int AddRtuMonitoring(const _S_SRL_STN* record);
    int Add485Monitoring(const _S_SRL_STN* record);

    // One drive search for `slave` on the scan channel: bus 1 probes
    // register 0 on "RTU_CH", bus 2 register 0x300 on "485_CH" (the first
    // probe is zero-filled and set so). 0 when the drive answered; 1
    // otherwise, also for another bus (no call), a count below 1 or null
    // probes.
    static int SearchDrive(int bus, int slave, int count, S_SEARCH* probes);

    // The program object's start-up of the three buses, in the order Modbus
    // TCP, Modbus RTU, ZP485, each only when its library's DLLInit gives 0:
    // register the channel; when the bus's COMM_MODE bit is set, connect
    // the whole list and register the monitor points of its stations;
    // otherwise ClearStationList. A library whose DLLInit failed is left
    // alone and its list stays as loaded. 0.
    int InitDrivers();
    // The program object's shut-down of the three buses, after the
    // monitoring thread stopped: MT_DLLExit; a registered "RTU_CH" deleted,
    // MR_DLLExit; a registered "485_CH" deleted, ZP_DLLExit. 0.
    int ExitDrivers();

    // Runs f(const Data&) under the lock and returns its result.
    template <class F>
    decltype(auto) Read(F&& f) const
    {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(std::as_const(data_));
    }

    // Runs f(Data&) under the lock and returns its result. f sets the change
    // flags of what it changes.
    template <class F>
    decltype(auto) Modify(F&& f)
    {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(data_);
    }

private:
    enum class IniState { None, Readable, Unreadable };

    // The connect steps, shared by the TCP and the serial records.
    struct Steps;
    void markChanged(int bus, bool changed);
    void registerSerialChannel(int bus);
    void setRegistered(int bus, bool registered);
    bool isRegistered(int bus) const;
    int unregisterKey(int bus, const std::string& key);
    // Registers the points of the station `key`, or of every station of the
    // bus when key is null.
    int registerPoints(int bus, const std::string* key);

    int load(std::string path, bool project);

    mutable std::mutex mutex_;
    Data data_;
    std::string iniPath_;
    IniState iniState_ = IniState::None;

    // Serialises whole saves, so that an older snapshot never overwrites a
    // newer one. Taken before mutex_, never while holding it.
    std::mutex saveMutex_;
};

} // namespace corvane::connections
