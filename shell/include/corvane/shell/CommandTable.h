// The main frame's command table: every command id of the frame's toolbars
// and menus, and the run-time menu ranges 700-799 and 800-899, with the
// enable rule each one follows. The handlers are registered by the part of
// the program that owns the command (CMainFrame::SetCommandHandler); an id
// is enabled while it has a handler and its rule says yes. An id that the
// table does not list is enabled exactly while it has a handler.
//
// The frame asks an id's table rule together with the rule that the id's
// owner may register (CMainFrame::SetCommandRule): both must say yes, and no
// registration removes the table's rule. The rules marked Owner are the
// owner's queries alone (the offline view's undo, the report source), which
// come with the owner's registration.
//
// The frame's state queries read a CommandSnapshot, so that they can be
// asked of any state without a frame.
#pragma once

#include <QString>

#include <span>

namespace corvane::shell {

enum class TableRule {
    Always,              // no rule
    DriveCurrent,        // a drive is current
    StationCurrent,      // a drive or the keypad is current
    TransferAvailable,   // the same as StationCurrent
    EepromSaveAvailable, // a registered drive whose model code is not 5, 9 or 10
    TcpEnabled,          // COMM_MODE bit 0x001
    RtuEnabled,          // COMM_MODE bit 0x010
    KeypadDisconnected,
    KeypadConnected,
    ParmFileNodeChosen,
    UserGroupNodeChosen,
    Owner, // asked through the owner's registered rule
};

struct CommandEntry {
    int id;
    TableRule rule;
    // Who registers the handler: "frame", "program" or the folder that builds
    // the command.
    const char *owner;
};

// Every listed id, in ascending order.
std::span<const CommandEntry> commandTable();
// The entry of an id, or null when the table does not list it.
const CommandEntry *findCommand(int id);

// What the state queries read.
struct CommandSnapshot {
    QString stationKey;     // current key: "TCP_...", "RTU_n", "485_n", "Keypad" or empty
    int commMode = 0;       // COMM_MODE
    bool registered = false; // the current key is in the station registry
    int modelCode = -1;     // the registry record's model number
    bool keypadConnected = false;
    bool parmFileNodeChosen = false;
    bool userGroupNodeChosen = false;
};

bool IsStationCurrent(const CommandSnapshot &s);
bool IsDriveCurrent(const CommandSnapshot &s);
bool IsTransferAvailable(const CommandSnapshot &s);
bool IsEepromSaveAvailable(const CommandSnapshot &s);
bool IsTcpEnabled(const CommandSnapshot &s);
bool IsRtuEnabled(const CommandSnapshot &s);
bool IsKeypadDisconnected(const CommandSnapshot &s);

// The answer of a rule the frame answers itself; true for Always and Owner.
bool EvaluateRule(TableRule rule, const CommandSnapshot &s);

} // namespace corvane::shell
