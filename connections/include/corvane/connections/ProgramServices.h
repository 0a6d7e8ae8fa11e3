// What the connections code needs of the program object: model names, the
// event log, language texts, the shared flags, the registry of connected
// drives and the notices that a bus's station list changed.
//
// The program object implements IProgramServices and installs it at
// start-up; tests install a fake. Until one is installed a fallback answers:
// no model names, no texts, event and trace lines on stderr, no registry,
// notices dropped.
//
// Threads. Connections code calls these from the GUI thread, the range-scan
// worker and the monitoring poll:
// - AddEventLog, Trace and the two notices may be called from any thread.
//   An implementation posts them to the GUI thread in call order and never
//   waits for it.
// - GetModelName, FindModelId and GetLanguageText may be called from any
//   thread and return copies; they never wait for the GUI thread.
// - The flags are atomics, read and written from any thread without a lock.
// - The services show no message boxes. Questions go through askUser()
//   below (corvane_prompt, which carries a call from a worker to the GUI
//   thread and waits for the answer). Once the closing flag is set nothing
//   is asked and the default answer is taken.
// - Rule for callers: no question, no nested event loop and no wait for the
//   GUI thread while this thread holds a lock of the registry or the
//   CCommConfig lock.
#pragma once

#include "corvane/prompt.h"

#include <atomic>
#include <string>
#include <string_view>

namespace corvane::connections {

class CParmOnlineMap;

// Codes of the explorer's channel-node refresh, per bus.
enum ExplorerRefreshCode { ExplorerTcpNodes = 2, ExplorerRtuNodes = 3, ExplorerZp485Nodes = 4 };

// Codes of the connection overview's station-list notice: the bus number.
enum OverviewRefreshCode { OverviewTcp = 0, OverviewRtu = 1, OverviewZp485 = 2 };

// The program object's flags that are shared across threads.
struct ProgramFlags {
    std::atomic<bool> communicationPaused{false}; // views and trip points skip drive traffic
    std::atomic<bool> closing{false};             // set once when the main window closes
    std::atomic<bool> monitoringActive{false};    // the monitoring thread is started
    std::atomic<bool> tripScanBusy{false};        // a trip scan runs
    // A range scan of the add-drive dialogs adds stations; set and cleared by
    // its worker, read by the connection overview, which skips its refresh.
    std::atomic<bool> rangeScanBusy{false};
};

class IProgramServices {
public:
    virtual ~IProgramServices() = default;

    // The model name stored for a model code; "" when none.
    virtual std::string GetModelName(int code) const = 0;
    // The model code whose stored name equals `name` exactly; -1 when none.
    virtual int FindModelId(std::string_view name) const = 0;

    // One line for the event log; the event log stamps it with the time.
    virtual void AddEventLog(std::string_view text) = 0;
    // A diagnostic line for whoever watches the program (never shown in a
    // window).
    virtual void Trace(std::string_view line) = 0;

    // The language text under [section] key; "" when missing or empty.
    virtual std::string GetLanguageText(std::string_view section, std::string_view key) const = 0;

    virtual ProgramFlags& Flags() = 0;

    // The main frame's registry of connected drives; null when there is none
    // (before the main frame is built and after it is destroyed).
    virtual CParmOnlineMap* Registry() = 0;

    // The explorer's channel nodes of a bus are to be rebuilt
    // (ExplorerRefreshCode).
    virtual void RebuildChannelNodes(int explorerCode) = 0;
    // A bus's station list changed; told to the connection overview when one
    // exists (OverviewRefreshCode).
    virtual void OnStationListChanged(int overviewCode) = 0;
};

// Installs the services every later call of programServices() uses; nullptr
// restores the fallback. The caller keeps ownership and uninstalls before
// destroying them; install before other threads use them.
void installProgramServices(IProgramServices* services);

// The installed services, or the fallback. Safe from any thread.
IProgramServices& programServices();

// The language text, or `fallback` when it is empty.
std::string languageText(std::string_view section, std::string_view key,
                         std::string_view fallback);

// Asks the user through prompt() with the program's title. While the closing
// flag is set nothing is shown and the answer is cancelAnswer(buttons) (OK
// for an OK box, No for a Yes/No box). See the rule above on locks.
PromptAnswer askUser(std::string_view text, PromptButtons buttons, PromptIcon icon);

} // namespace corvane::connections
