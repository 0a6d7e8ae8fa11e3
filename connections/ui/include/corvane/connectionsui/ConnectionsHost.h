// What the connection windows (the overview, the add-drive dialogs, the
// serial settings and the port scan) need of the running program: the main
// frame, the communication configuration, the shared flags, the language
// texts, the resource pictures and the two flags that the access words turn
// on. The program object is the host in the program; tests bring their own.
//
// GUI thread only, except Flags() and the two switch flags, which are
// atomics for any thread.
#pragma once

#include <QPixmap>
#include <QString>

#include <atomic>
#include <string_view>

namespace corvane::connections {
class CCommConfig;
struct ProgramFlags;
}
namespace corvane::shell {
class CMainFrame;
}

namespace corvane::connectionsui {

class IConnectionsHost
{
public:
    virtual ~IConnectionsHost() = default;

    // The main frame; null before it is made and after it is gone.
    virtual shell::CMainFrame *Frame() const = 0;
    virtual connections::CCommConfig &Config() = 0;
    virtual connections::ProgramFlags &Flags() = 0;
    // The text under [section] key of the language file; empty when missing.
    virtual QString Text(std::string_view section, std::string_view key) const = 0;
    // A bitmap of the resource library; null when it has none.
    virtual QPixmap Bitmap(int id) const = 0;
    // Turned on by the access words, never off: the maker-only groups and
    // the keypad link are offered.
    virtual std::atomic<bool> &MakerGroupFlag() = 0;
    virtual std::atomic<bool> &KeypadFlag() = 0;
    // Rebuilds the explorer tree (after the maker-group switch).
    virtual void RefreshTree() = 0;
};

} // namespace corvane::connectionsui
