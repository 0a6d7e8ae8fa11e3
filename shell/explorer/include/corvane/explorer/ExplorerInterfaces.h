// What the explorer tree reaches in other parts of the program, each through
// a small interface that the part building it registers at start-up:
//
// - the keypad link of the keypad view (open, read the drive, close, its
//   parameter groups);
// - the user-group store (the groups with their display names, model codes
//   and station keys, and adding parameters to a group);
// - the read job of a double-click (a view kind run through the read wait
//   dialog);
// - the add-drive dialogs of the station commands.
//
// A registration of null (or an empty function) means "not built": the tree
// then behaves as if the keypad link failed, the user-group folders stay
// empty and accept no drop, a double-click reads nothing, and the add
// commands open no dialog.
//
// GUI thread only.
#pragma once

#include <QString>

#include <functional>
#include <vector>

struct S_PARA_SPEC;

namespace corvane::shell {
class CMainFrame;
}

namespace corvane::explorer {

// ---- Keypad link ------------------------------------------------------------

// The one link to a drive keypad, owned by the keypad view.
class IKeypadLink {
public:
    virtual ~IKeypadLink() = default;
    // True while the link is open.
    virtual bool IsChannelOpen() const = 0;
    // Opens the link; afterwards IsChannelOpen() tells whether it worked.
    virtual void OpenChannel() = 0;
    // Reads the drive's versions and data file over the open link; 0 done,
    // non-zero failed (the keypad view reports the cause).
    virtual int LoadDriveInfo() = 0;
    virtual void CloseChannel() = 0;
    // The keypad's parameter groups; null before LoadDriveInfo succeeded.
    virtual const S_PARA_SPEC *Groups() const = 0;
};

// The keypad link of the open keypad view; null when there is none.
using KeypadLinkProvider = std::function<IKeypadLink *()>;
void SetKeypadLinkProvider(KeypadLinkProvider provider);
IKeypadLink *keypadLink();

// ---- User-group store ---------------------------------------------------------

// One user parameter group as the tree shows it.
struct UserGroupEntry {
    QString displayName; // unique among the groups of one station
    int modelCode = 0;
    QString stationKey;  // "TCP_%s", "RTU_%d", ...
};

class IUserGroupStore {
public:
    virtual ~IUserGroupStore() = default;
    // Every group, in store order.
    virtual std::vector<UserGroupEntry> Groups() const = 0;
    // Adds parameter numbers (group x 100 + code, each valid) to the group
    // of that display name of that station, keeping its list ascending.
    // 0 done; non-zero when there is no such group.
    virtual int AddParameters(const QString &stationKey, const QString &displayName,
                              const std::vector<int> &numbers) = 0;
};

// The main frame's user-group store; null when not built.
void SetUserGroupStore(IUserGroupStore *store);
IUserGroupStore *userGroupStore();

// ---- Read job -----------------------------------------------------------------

// The read jobs of a double-click, by the view kind of the read wait
// dialog.
enum ReadKind {
    ReadOnline = 0,
    ReadUserGroup = 1,
    ReadApplication = 2,
    ReadKeypad = 3,
    ReadTimeEvent = 4,
    ReadUserSeq = 6,
};

// Runs the read wait dialog modally with a view kind; its result.
using ReadJobRunner = std::function<int(int viewKind)>;
void SetReadJobRunner(ReadJobRunner runner);
// The registered runner; empty when none.
const ReadJobRunner &readJobRunner();

// ---- Add-drive dialogs ------------------------------------------------------

// What the serial settings dialog tells its opener: whether it ended with
// OK, and which links had their port turned off (changed to no port).
struct SerialConfigResult {
    bool accepted = false;
    bool rtuPortTurnedOff = false;
    bool zp485PortTurnedOff = false;
};

// The add-drive dialogs the station commands open modally, and the serial
// settings dialog.
class IAddStationDialogs {
public:
    virtual ~IAddStationDialogs() = default;
    // The Modbus TCP station dialog.
    virtual void OpenTcp(shell::CMainFrame &frame) = 0;
    // The serial station dialog for bus 1 (Modbus RTU) or 2 (ZP485) in a
    // mode (0: one station number).
    virtual void OpenSerial(shell::CMainFrame &frame, int bus, int mode) = 0;
    // The serial settings dialog; without one nothing opens and nothing is
    // accepted.
    virtual SerialConfigResult OpenSerialConfig(shell::CMainFrame & /*frame*/) { return {}; }
};

void SetAddStationDialogs(IAddStationDialogs *dialogs);
IAddStationDialogs *addStationDialogs();

} // namespace corvane::explorer
