// The program object: start-up and shut-down of Corvane, and the store of
// what the whole program shares.
//
// main() makes the QApplication, then one CHalvexApp, and drives it:
//
//     CHalvexApp app;
//     const bool started = app.InitInstance(args);
//     const int status = started ? qApp->exec() : 1;
//     app.ExitInstance();
//
// Between the two it holds the communication configuration, the language
// texts, the resource library, the template registry, the model-name map,
// the event and trip lists, the monitoring thread and the shared flags, and
// offers the small services used everywhere. It is also the connections'
// program services (installed for its lifetime).
//
// Threads: the flags are atomics for any thread; AddEventLog, Trace and the
// notices may be called from any thread and are posted to the GUI thread;
// GetModelName, FindModelId and GetLanguageText may be called from any
// thread. Everything else is GUI-thread only.
#pragma once

#include "corvane/connections/CommConfig.h"
#include "corvane/connections/ProgramServices.h"
#include "corvane/lang/LangIni.h"
#include "corvane/respak/ResourceLoader.h"
#include "corvane/shell/CommandLine.h"
#include "corvane/shell/EventLogDlg.h"
#include "corvane/shell/EvtObject.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/shell/TemplateRegistry.h"

#include <QPointer>
#include <QString>

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::connections {
class CParmOnlineMap;
class CThreadUpdateMonitoring;
}
namespace corvane::procwatch {
class CProcessMonitor;
}
namespace corvane::singleinstance {
class SingleInstance;
}

namespace corvane::shell {

class CHalvexApp : public connections::IProgramServices, public IFrameHost
{
public:
    // Command ids of the two commands the program object handles.
    enum Command { ID_APP_ABOUT = 57664, ID_HELP = 57670 };
    static constexpr int EventLimit = CEventList::DefaultLimit;

    // Construct after the QApplication, on its thread. Installs itself as
    // the program services and as instance().
    CHalvexApp();
    ~CHalvexApp() override;
    CHalvexApp(const CHalvexApp &) = delete;
    CHalvexApp &operator=(const CHalvexApp &) = delete;

    // The one program object; null when there is none.
    static CHalvexApp *instance();

    // Start-up with the raw arguments (argument 0 first). True: run the
    // event loop. False: start-up failed (any message was shown).
    bool InitInstance(const std::vector<std::string> &args);
    // Shut-down after the event loop, also after a failed start-up.
    int ExitInstance();
    // Closing asks nothing about unsaved files or groups.
    bool SaveAllModified() { return true; }

    // ---- Paths ----
    // The program folder (programFolder()), cached at the first call.
    std::string GetAppDir();
    // The running program's folder: its full path cut before the last '/',
    // or CORVANE_HOME when that is set (programFolder()); empty when there
    // is none or it is "/".
    static std::string GetExeDirectory();
    // The same into a buffer of `size` bytes with its terminator: 0 done;
    // 1 (buffer unchanged) when there is no folder or it does not fit.
    static int GetExeDirectory(char *dst, std::size_t size);

    // ---- Program services ----
    std::string GetModelName(int code) const override;
    int FindModelId(std::string_view name) const override;
    void SetModelName(int code, std::string_view name);
    void AddEventLog(std::string_view text) override;
    void Trace(std::string_view line) override;
    std::string GetLanguageText(std::string_view section, std::string_view key) const override;
    // Of both interfaces.
    connections::ProgramFlags &Flags() override { return m_flags; }
    // Of the main frame's host interface.
    CEventList &Events() override { return *m_events; }
    const lang::CLangIni &Texts() const override { return m_lang; }
    connections::CCommConfig *StationConfig() override { return &m_config; }
    bool IsProxyStart() const override { return m_proxy.load(); }
    bool MakerGroupVisible() const override { return m_makerGroup.load(); }
    CTemplateRegistry *ViewRegistry() override { return &m_templates; }
    TripList *TripRecords() override { return &m_trips; }
    bool KeypadViewShown() const override { return m_keypadView.load(); }
    connections::CParmOnlineMap *Registry() override;
    void RebuildChannelNodes(int explorerCode) override;
    void OnStationListChanged(int overviewCode) override;

    // ---- Flags besides ProgramFlags (only ever turned on) ----
    std::atomic<bool> m_makerGroup{false}; // maker-only groups visible
    std::atomic<bool> m_keypadView{false}; // keypad link offered
    std::atomic<bool> m_proxy{false};      // proxy start

    // ---- Communication ----
    // The three buses up and down (the configuration's start-up and
    // shut-down of the driver libraries), with trace lines. 0.
    int InitDrivers();
    int ExitDrivers() override;
    // 1 when a thread exists already or there is no registry, else 0.
    int StartMonitoringThread();
    // Cooperative stop and join. 1 when there is none, else 0.
    int StopMonitoringThread() override;
    bool HasMonitoringThread() const { return m_monitor != nullptr; }
    void TogglePauseCommunication();

    // ---- Language ----
    // Loads the file into the texts; shows "Unable to locate ini file: %s"
    // and returns false when it cannot.
    bool LoadLanguage(const std::string &path);
    // Writes the texts into the main frame; keepTree 0 also rebuilds the
    // explorer tree.
    void ApplyLanguage(int keepTree);

    // ---- Views ----
    bool OpenView(const QString &name) { return m_templates.OpenView(name); }
    QWidget *OpenNewView() { return m_templates.OpenNewView(); }
    void ShowConnectionInfo(int mode);
    void ShowParmOnline(int group);
    void ShowParmOffline(const QString &path, int group);
    void ShowNodeDetail();
    void ShowParmUser(const QString &name);
    // The keypad view's result; 1 when there is no keypad view.
    int ShowParmKeypad(int arg);
    void ShowApplication(const QString &pagePath);
    void ShowTimeEvent();
    void ShowUserSeq();

    // ---- Commands ----
    // Opens <program folder>/Help/<[Help] HelpFile, or the default>; a
    // missing file or a failed open shows a message naming the path.
    void OnHelp();
    void OnAppAbout();
    // The language dialog (made once); on OK a new choice is loaded and the
    // texts applied with the keep-tree flag. A file that does not load
    // keeps the texts.
    void OnConfigLanguage(int keepTree);

    // ---- Store ----
    connections::CCommConfig &CommConfig() { return m_config; }
    lang::CLangIni &Lang() { return m_lang; }
    const lang::CLangIni &Lang() const { return m_lang; }
    respak::ResourceLoader &Resources() { return m_resources; }
    CTemplateRegistry &Templates() { return m_templates; }
    CEventList &EventList() { return *m_events; }
    TripList &Trips() { return m_trips; }
    CMainFrame *MainFrame() const { return m_frame; }
    // The event-log pane: the one set here (not owned), else the main
    // frame's; null when there is none.
    void SetEventLogPane(CEventLogDlg *pane) { m_eventPane = pane; }
    CEventLogDlg *EventLogPane() const
    {
        return m_eventPane ? m_eventPane.data() : (m_frame ? m_frame->EventLogDlg() : nullptr);
    }
    // The main frame's registry of connected drives, set by whoever makes
    // it (null when there is none).
    void SetStationRegistry(connections::CParmOnlineMap *registry) { m_registry = registry; }
    const CommandLine &StartCommandLine() const { return m_commandLine; }

private:
    // The steps of InitInstance. True also when start-up stopped early for
    // a close (which InitInstance then runs).
    bool startUp(const std::vector<std::string> &args);
    // True, once with a trace line, when a close has been asked for: start-up
    // then ends before `nextStep`.
    bool stopsForClose(const char *nextStep);
    // A close asked for by a termination signal or the launcher's end: at
    // once after start-up; during it, held (and a waiting start-up question
    // cancelled) until start-up has stopped or finished.
    void requestClose(const char *reason);
    void closeMainWindow();
    void watchTerminationSignals();

    connections::ProgramFlags m_flags;
    connections::CCommConfig m_config;
    lang::CLangIni m_lang;
    respak::ResourceLoader m_resources;
    CTemplateRegistry m_templates;
    std::unique_ptr<CEventList> m_events;
    TripList m_trips;
    QPointer<CEventLogDlg> m_eventPane;
    QPointer<QDialog> m_languageDlg; // a child of the main frame
    mutable std::mutex m_modelMutex; // guards m_modelNames
    std::map<int, std::string> m_modelNames;
    connections::CParmOnlineMap *m_registry = nullptr;
    std::unique_ptr<connections::CThreadUpdateMonitoring> m_monitor;
    std::string m_appDir;
    CommandLine m_commandLine;
    std::unique_ptr<singleinstance::SingleInstance> m_instance;
    QPointer<CMainFrame> m_frame; // owned; deleted in ExitInstance
    std::unique_ptr<procwatch::CProcessMonitor> m_watch;
    std::unique_ptr<QObject> m_signalNotifier;
    // Context of the queued close calls: they are dropped once it is gone.
    std::unique_ptr<QObject> m_closeContext;
    std::string m_guardFailure;  // why the single-instance guard could not be made
    bool m_startingUp = false;   // InitInstance runs
    bool m_startStopped = false; // start-up stopped early for a close
};

// The program object (instance()); only while one exists.
inline CHalvexApp &theApp() { return *CHalvexApp::instance(); }

} // namespace corvane::shell
