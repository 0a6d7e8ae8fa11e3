#include "corvane/shell/CommandTable.h"

#include <algorithm>
#include <array>

namespace corvane::shell {
namespace {

using R = TableRule;

// Sorted by id. The owners: "frame" and "program" are the shell's own;
// "parameters" the
// parameter files, user groups and keypad, "transfer" the transfers and
// reports, "monitoring" the graph monitor, "editors" the setup wizard.
constexpr std::array kTable{
    CommandEntry{102, R::Always, "frame"},
    CommandEntry{103, R::Always, "frame"},
    CommandEntry{104, R::Always, "frame"},
    CommandEntry{105, R::Always, "frame"},
    CommandEntry{106, R::Always, "frame"},
    // Run-time menus, group 0: the file menu.
    CommandEntry{702, R::Owner, "parameters"},  // undo in the offline view
    CommandEntry{703, R::Owner, "parameters"},  // redo
    CommandEntry{704, R::Owner, "transfer"},    // report: the report source resolves
    CommandEntry{705, R::Always, "transfer"},   // convert a parameter file
    CommandEntry{707, R::Always, "frame"},      // exit
    // Group 1: the drive menu.
    CommandEntry{711, R::StationCurrent, "frame"},        // delete the drive
    CommandEntry{712, R::TransferAvailable, "transfer"},  // upload
    CommandEntry{713, R::TransferAvailable, "transfer"},  // download
    CommandEntry{714, R::Always, "transfer"},             // compare
    CommandEntry{715, R::Always, "monitoring"},           // graph monitoring
    CommandEntry{716, R::DriveCurrent, "editors"},        // setup wizard
    CommandEntry{718, R::EepromSaveAvailable, "frame"},   // save to EEPROM
    // Group 2: settings.
    CommandEntry{720, R::Always, "frame"}, // serial settings (the add dialogs' registration)
    CommandEntry{721, R::Always, "frame"},       // common settings
    CommandEntry{722, R::Always, "program"},     // language
    // Group 3: help.
    CommandEntry{730, R::Always, "program"},
    CommandEntry{731, R::Always, "program"},
    // Sub-menus: parameter files, user groups, adding a drive.
    CommandEntry{800, R::Always, "parameters"},
    CommandEntry{801, R::Always, "parameters"},
    CommandEntry{802, R::Owner, "parameters"}, // the menu offers it while a file node is chosen
    CommandEntry{803, R::Owner, "parameters"},
    CommandEntry{810, R::Always, "parameters"},
    CommandEntry{811, R::Always, "parameters"},
    CommandEntry{812, R::Owner, "parameters"}, // the menu: while a group node is chosen
    CommandEntry{813, R::Owner, "parameters"},
    CommandEntry{820, R::RtuEnabled, "frame"},              // add a Modbus RTU drive
    CommandEntry{821, R::TcpEnabled, "frame"},              // add a Modbus TCP drive
    CommandEntry{822, R::KeypadDisconnected, "parameters"}, // connect the keypad
    // Explorer pop-up and station commands.
    CommandEntry{32880, R::Always, "frame"},
    CommandEntry{32881, R::StationCurrent, "frame"},
    CommandEntry{32886, R::Always, "frame"},
    CommandEntry{32887, R::Always, "frame"},
    CommandEntry{32888, R::Always, "frame"},
    CommandEntry{32897, R::KeypadDisconnected, "parameters"},
    CommandEntry{32898, R::KeypadConnected, "parameters"},
    CommandEntry{32905, R::DriveCurrent, "editors"},
    CommandEntry{32917, R::Always, "parameters"},
    CommandEntry{32918, R::Always, "parameters"},
    CommandEntry{32919, R::Always, "parameters"},
    CommandEntry{32920, R::Always, "parameters"},
    CommandEntry{32933, R::Always, "frame"},
    CommandEntry{32937, R::Always, "parameters"},
    CommandEntry{32938, R::Always, "parameters"},
    CommandEntry{32939, R::StationCurrent, "transfer"},
    CommandEntry{32940, R::Always, "transfer"},
    CommandEntry{32942, R::Always, "transfer"},
    CommandEntry{32945, R::Owner, "transfer"},
    // The control toolbar.
    CommandEntry{32948, R::DriveCurrent, "frame"},
    CommandEntry{32949, R::DriveCurrent, "frame"},
    CommandEntry{32950, R::DriveCurrent, "frame"},
    CommandEntry{32953, R::StationCurrent, "transfer"},
    CommandEntry{32959, R::Always, "monitoring"},
    CommandEntry{32960, R::Always, "parameters"},
    CommandEntry{32961, R::Always, "parameters"},
    CommandEntry{32975, R::Always, "frame"},
    // The main toolbar.
    CommandEntry{32983, R::Always, "parameters"},
    CommandEntry{32984, R::Always, "parameters"},
    CommandEntry{32985, R::ParmFileNodeChosen, "parameters"},
    CommandEntry{32986, R::Owner, "parameters"},
    CommandEntry{32987, R::Owner, "parameters"},
    CommandEntry{32988, R::Owner, "transfer"},
    CommandEntry{32989, R::Always, "frame"},
    CommandEntry{32990, R::StationCurrent, "transfer"},
    CommandEntry{32991, R::StationCurrent, "transfer"},
    CommandEntry{32992, R::Always, "transfer"},
    CommandEntry{32993, R::Always, "monitoring"},
    CommandEntry{32994, R::Always, "frame"},
    // The program's about and help commands.
    CommandEntry{57664, R::Always, "program"},
    CommandEntry{57670, R::Always, "program"},
};

static_assert(std::is_sorted(kTable.begin(), kTable.end(),
                             [](const CommandEntry &a, const CommandEntry &b) { return a.id < b.id; }));

} // namespace

std::span<const CommandEntry> commandTable()
{
    return kTable;
}

const CommandEntry *findCommand(int id)
{
    const auto it = std::lower_bound(kTable.begin(), kTable.end(), id,
                                     [](const CommandEntry &e, int v) { return e.id < v; });
    return it != kTable.end() && it->id == id ? &*it : nullptr;
}

bool IsStationCurrent(const CommandSnapshot &s)
{
    return !s.stationKey.isEmpty();
}

bool IsDriveCurrent(const CommandSnapshot &s)
{
    return !s.stationKey.isEmpty() && s.stationKey != QLatin1String("Keypad");
}

bool IsTransferAvailable(const CommandSnapshot &s)
{
    return IsStationCurrent(s);
}

bool IsEepromSaveAvailable(const CommandSnapshot &s)
{
    return IsDriveCurrent(s) && s.registered && s.modelCode != 5 && s.modelCode != 9
           && s.modelCode != 10;
}

bool IsTcpEnabled(const CommandSnapshot &s)
{
    return (s.commMode & 0x001) != 0;
}

bool IsRtuEnabled(const CommandSnapshot &s)
{
    return (s.commMode & 0x010) != 0;
}

bool IsKeypadDisconnected(const CommandSnapshot &s)
{
    return !s.keypadConnected;
}

bool EvaluateRule(TableRule rule, const CommandSnapshot &s)
{
    switch (rule) {
    case R::Always:
    case R::Owner:
        return true;
    case R::DriveCurrent:
        return IsDriveCurrent(s);
    case R::StationCurrent:
        return IsStationCurrent(s);
    case R::TransferAvailable:
        return IsTransferAvailable(s);
    case R::EepromSaveAvailable:
        return IsEepromSaveAvailable(s);
    case R::TcpEnabled:
        return IsTcpEnabled(s);
    case R::RtuEnabled:
        return IsRtuEnabled(s);
    case R::KeypadDisconnected:
        return !s.keypadConnected;
    case R::KeypadConnected:
        return s.keypadConnected;
    case R::ParmFileNodeChosen:
        return s.parmFileNodeChosen;
    case R::UserGroupNodeChosen:
        return s.userGroupNodeChosen;
    }
    return true;
}

} // namespace corvane::shell
