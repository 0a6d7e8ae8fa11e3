// The program's main window: menu bar, two toolbars, the explorer dock on
// the left, the event log, trip history and result list tabbed together at
// the bottom, the tabbed view area and a status bar with two text panes and
// a progress bar.
//
// The program object builds it, calls Create() (the window's creation:
// false ends the start-up) and shows it. Closing the window runs the first
// half of the program's shut-down (closeEvent): the closing flag, the
// monitoring stop, timer 33, the wait for the busy flags, the drivers' exit
// and the layout save, in that order. A close that finds a modal dialog open
// (it may run a job that calls the drivers) sets the closing flag, rejects
// the dialog and runs the shut-down once the dialog has returned. What the
// frame needs of the program object comes through IFrameHost.
//
// Commands: every command is a QAction carrying its id. A part of the
// program registers the handler of an id with SetCommandHandler() and may
// give it an enable rule with SetCommandRule(); an id is enabled while it
// has a handler and its rule (if any) says yes. The rules are asked again
// after each command, when the current station, the explorer's selection or
// the active view changes, before any menu opens, and on UpdateCommandStates().
// The parts of the program register their commands once the frame exists,
// through ShellHooks::frameCommands. The frame's own station commands (add,
// delete, status-field refresh) come in the same way (registerStationCommands).
// The frame holds the explorer tree, which reaches the frame's current
// station, title and commands through a host of the frame's own.
//
// Destruction deletes the views, the graph dialog, the report window, the
// tree, the bottom panes' contents and the frame's other windows first, and
// the registry and the parameter-file store after them.
//
// The caption is the frame's title text (the current station, or a file),
// followed by the document name of the view in front.
//
// GUI thread only, except the Post... members (status text and progress),
// which any thread may call: they are queued onto the GUI thread in call
// order.
#pragma once

#include "corvane/connections/ProgramServices.h"
#include "corvane/parm/ParmServices.h"
#include "corvane/shell/CommandTable.h"
#include "corvane/shell/ShellHooks.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

class QDockWidget;
class QLabel;
class QMenu;
class QProgressBar;
class QSplashScreen;
class QTimer;
class QToolBar;

namespace corvane::respak {
class ResourceLoader;
}
namespace corvane::lang {
class CLangIni;
}
namespace corvane::connections {
class CCommConfig;
class CParmOnlineInfo;
class CParmOnlineMap;
}
namespace corvane::parameters {
class CParmFileStore;
class CParmUserStore;
}
namespace corvane::explorer {
class CExplorerPane;
class IExplorerHost;
}

namespace corvane::shell {

class CDlgCommonConfig;
class CEventList;
class CEventLogDlg;
class CPaneSlot;
class CTemplateRegistry;
class IGraphDialog;
class IReportWindow;

// What the main frame needs of the program object.
class IFrameHost {
public:
    virtual ~IFrameHost() = default;

    // The shared flags: closing is set by the close, trip-scan busy and
    // monitoring active are waited for.
    virtual connections::ProgramFlags &Flags() = 0;
    // Requests the monitoring thread's stop and joins it.
    virtual int StopMonitoringThread() = 0;
    // Closes the field-bus libraries.
    virtual int ExitDrivers() = 0;
    // The program's event lines and language texts, shown by the event-log
    // pane; both outlive the frame.
    virtual CEventList &Events() = 0;
    virtual const lang::CLangIni &Texts() const = 0;
    // Told each model code, with its name, while the frame's parameter-file
    // store catalogues the data files.
    virtual void SetModelName(int /*code*/, std::string_view /*name*/) {}
    // The communication configuration the station commands add to and
    // delete from; null: they do nothing.
    virtual connections::CCommConfig *StationConfig() { return nullptr; }
    // True after a proxy start, where no drive may be added.
    virtual bool IsProxyStart() const { return false; }
    // True once the maker-only groups are shown.
    virtual bool MakerGroupVisible() const { return false; }
    // The template registry whose views the frame shows and retitles; null
    // when there is none.
    virtual CTemplateRegistry *ViewRegistry() { return nullptr; }
    // The program's trip records, which the trip scan appends to; null:
    // records are not kept.
    virtual TripList *TripRecords() { return nullptr; }
    // True while the keypad link is offered (the keypad-connect menu item
    // is shown).
    virtual bool KeypadViewShown() const { return false; }
};

// A subwindow of the view area: Tab moves no focus between its children.
class CViewSubWindow : public QMdiSubWindow
{
    Q_OBJECT

public:
    explicit CViewSubWindow(QWidget *parent = nullptr);

protected:
    bool focusNextPrevChild(bool next) override;
};

class CMainFrame : public QMainWindow
{
    Q_OBJECT

public:
    // Command, pane and status-pane ids of the frame.
    enum : int {
        IdExplorerPane = 6,
        IdEventPane = 102,
        IdResultPane = 105,
        IdTripPane = 106,
        IdPaneGraphMode = 32973, // red bold text while communication is paused
        IdPaneStatusText = 32974,
        IdPaneProgress = 32962,
        IdFirstMenuPlaceholder = 32978, // 32978..32981: the four top-level menus
        IdMainToolbar = 551,
        IdMainToolbarImages = 553,
        IdControlToolbar = 358,
        IdControlToolbarImages = 558,
        IdSplashBitmap = 121,
        IdTripScanTimer = 33,
        TopMenuCount = 4,
        IdFirstPaneCommand = 102, // 102..106: show the bottom pane of that id
        IdLastPaneCommand = 106,
        IdHelpButton = 32994, // the main toolbar's help button runs IdHelp
        IdHelp = 57670,       // the program's help command
        IdAbout = 57664,      // the program's about command
        // Commands the frame handles itself.
        IdRunForward = 32948,
        IdStop = 32949,
        IdRunReverse = 32950,
        IdMenuExit = 707,
        IdMenuDeleteStation = 711,
        IdMenuSaveEeprom = 718,
        IdMenuCommonConfig = 721,
        IdMenuLanguage = 722,
        IdMenuHelp = 730,
        IdMenuAbout = 731,
        IdMenuAddRtuStation = 820,
        IdMenuAddTcpStation = 821,
        // The idle update of the command states while the window is active.
        IdleUpdateMs = 250,
    };

    using CommandHandler = std::function<void(int id)>;
    using CommandRule = std::function<bool()>;

    // Catalogues the program folder into the parameter-file store (model
    // names go to the host) and loads the skin (LoadSkin). `resources` must
    // be loaded and outlive the frame.
    CMainFrame(const respak::ResourceLoader &resources, IFrameHost &host,
               QWidget *parent = nullptr);
    ~CMainFrame() override;

    // Builds the window's content; false when a part of it cannot be made
    // (a menu or toolbar missing from the resources).
    bool Create();

    // The skin: <program folder>/PN7Skin.qss when present, after the
    // built-in tooltip colours.
    void LoadSkin();

    // --- commands ---
    // The action of a command id, made (disabled) on first use.
    QAction *CommandAction(int id);
    // Registers (or, with an empty handler, removes) the handler of an id.
    void SetCommandHandler(int id, CommandHandler handler);
    // Registers (or, with an empty rule, removes) the enable rule of an id:
    // the id is enabled while it has a handler and no rule, or a rule that
    // answers true. A rule is asked on the GUI thread and should be cheap.
    void SetCommandRule(int id, CommandRule rule);
    // The enable state of an id, asked now (menus, toolbars, the explorer's
    // pop-up).
    bool IsCommandEnabled(int id) const;
    // Asks every rule again and updates the actions. An id of the command
    // table (CommandTable.h) is also asked the table's rule, which no
    // registration replaces.
    void UpdateCommandStates();
    // The state the table's rules and the menus' queries read, taken now.
    CommandSnapshot Snapshot() const;
    // Runs the handler of an enabled id, then updates the command states;
    // false when the id has no handler or its rule refuses it.
    bool DispatchCommand(int id);
    bool HasCommandHandler(int id) const { return m_handlers.count(id) != 0; }
    // Runs every entry of ShellHooks::frameCommands on this frame, in
    // order, then updates the command states. The program's start-up runs it
    // right after Create().
    void RegisterFrameCommands();
    // Registers the station commands: delete (32881, while a station is
    // current), the status-field refresh (32975) and the add commands
    // (32880, 32886-32888, while add dialogs are registered with
    // explorer::SetAddStationDialogs) and the serial settings (32933, 32989,
    // 720, also while dialogs are registered). Running it again changes
    // nothing.
    void RegisterStationCommands();

    // The program's language texts and keypad-view flag.
    const lang::CLangIni &Texts() const { return m_host.Texts(); }
    bool KeypadViewShown() const { return m_host.KeypadViewShown(); }

    // --- widgets ---
    // The four top-level menus; each is filled from the language file when
    // it opens (menus::CControlMenu of group 0..3).
    QMenu *TopMenu(int index) const; // 0..3, null otherwise
    // Caption of a top-level menu; an empty text disables and hides it.
    void SetTopMenuText(int index, const QString &text);
    QToolBar *MainToolBar() const { return m_mainToolBar; }
    QToolBar *ControlToolBar() const { return m_controlToolBar; }
    // Caption of button k (in bar order) of a toolbar, set even when empty;
    // its tooltip becomes empty.
    static void SetToolbarButtonText(QToolBar *bar, int index, const QString &text);
    // Docks 6, 102, 105, 106; null for another id.
    QDockWidget *Pane(int id) const;
    // The explorer tree in dock 6; null before Create().
    explorer::CExplorerPane *ExplorerPane() const { return m_explorerPane; }
    // The slots of docks 105 (result list) and 106 (trip history), made by
    // Create() with the hooks shellHooks().resultList and tripHistory; their
    // content is made when the pane is first shown. Null for another id.
    CPaneSlot *PaneSlot(int id) const;
    // Brings a bottom pane (102, 105, 106) to the front.
    void ShowPane(int id);
    // The graph monitoring dialog and the report window, made through
    // shellHooks().createGraphDialog / createReportWindow with the frame as
    // parent by a call with `make` while there is none, kept and deleted by
    // the frame's destructor. Null while there is none.
    IGraphDialog *GraphDialog(bool make = true);
    // The graph monitoring command (32959, 715, 32993): makes the dialog on
    // first use, hides a visible one, shows a hidden one and restores its
    // saved run state.
    void OnGraphMonitoring();
    // The resource library the frame was made with.
    const respak::ResourceLoader &Resources() const { return m_resources; }
    IReportWindow *ReportWindow(bool make = true);
    QMdiArea *MdiArea() const { return m_mdiArea; }
    // Puts a view into a new subwindow of the view area (CViewSubWindow)
    // and returns the subwindow.
    QMdiSubWindow *AddSubWindow(QWidget *view);
    QLabel *StatusPane(int id) const; // 32973, 32974
    QProgressBar *ProgressBar() const { return m_progress; }
    CEventLogDlg *EventLogDlg() const { return m_eventLogDlg; }

    // --- title ---
    // The frame's title text, string 57344 once the window is made. The
    // caption shows it without its trailing line break, followed by " - "
    // and the name of the current view's document while a view is open.
    int SetFrameTitle(const QString &text);
    QString FrameTitle() const { return m_strTitle; }

    // --- station commands ---
    enum : int {
        IdAddStation = 32880, // the bus of the channel node last right-clicked
        IdDeleteStation = 32881,
        IdAddTcpStation = 32886,
        IdAddRtuStation = 32887,
        IdAdd485Station = 32888,
        IdRefreshStatusFields = 32975,
        IdSerialConfig = 32933,
        IdToolbarSerialConfig = 32989,
        IdMenuSerialConfig = 720,
    };
    // Add a drive through the add dialogs: refused in a proxy start
    // ("IntegratedMsg01"), and on a serial bus without a COM port.
    void OnAddTcpStation();
    void OnAddRtuStation();
    void OnAdd485Station();
    // Deletes the current station after asking; with the keypad current,
    // removes the keypad node without asking.
    void OnDeleteStation();
    // Deletes every station of bus 0, 1 or 2 and, when there was one,
    // rebuilds that bus's channel node; another bus does nothing.
    void RemoveChannelStations(int bus);
    // The serial settings dialog (through the add dialogs' registration);
    // after OK, a link whose port was turned off loses its stations.
    void OnSerialConfig();
    // Makes the station of a channel node text (TCP or RTU channel) and an
    // address text current and returns its title; another channel text
    // leaves no station current and returns an empty title.
    QString SetCurrentStation(const QString &channel, const QString &address);
    // The display mode (HZ_RPM_MODE, 1 rpm, 0 Hz): a new mode is stored
    // and the open online and user-group views are refilled.
    void ApplyHzRpmMode(int mode);
    // The drives re-read their pole counts; in rpm mode the online view is
    // refilled when its drive's counts changed.
    void OnRefreshStatusFields();

    // --- the parameter report ---
    enum : int {
        IdReport = 32945,       // the explorer's pop-up and the report command
        IdReportButton = 32988, // the main toolbar's report button
        IdMenuReport = 704,     // the run-time menu's report item
    };
    // Makes the report window once (shellHooks().createReportWindow; a box
    // "Error creating Report Dialog" when that fails, "Error Creating Dialog
    // Object" when no report window can be made at all), re-targets it to
    // the report selection (IReportWindow::ShowReport) and shows it, under
    // the wait cursor. The selection is the last ResolveReportSource's.
    void OnReport();
    // The report selection from the explorer's selected node and its
    // ancestors: kind 0 with "ALL" or a group name for a drive's parameter
    // node or one of its groups, 3 for the keypad node or one of its groups,
    // 2 with the user-group name for a drive's user group, 1 with the path
    // (and "ALL" or the group name) for a parameter file or one of its
    // groups. True when the node names a source; otherwise false with kind
    // -1 and the three texts empty. Makes the report window once, silently.
    bool ResolveReportSource();
    // Registers OnReport on 32945, 32988 and 704, each with the rule
    // ResolveReportSource. Running it again changes nothing.
    void RegisterReportCommands();

    // --- status text and progress, from any thread ---
    // The text is taken by value and shown in pane 32974.
    void PostStatusText(QString text);
    void PostProgressRange(int lower, int upper);
    void PostProgressPos(int pos);
    void PostProgressStep(int step);
    void PostProgressStepIt();
    void PostProgressShow(bool visible);

    // --- trip-scan timer 33 ---
    // Starts it single-shot with this period; each tick calls the handler
    // (none: the tick does nothing), which re-arms it itself.
    void StartTripScanTimer(int periodMs);
    void SetTripScanHandler(std::function<void()> handler);
    QTimer *TripScanTimer() const { return m_tripTimer; }
    // The frame's own tick handler (the default one): while communication
    // is paused, pane 32973 shows the graph-mode text and the timer runs on;
    // otherwise the pane is cleared and, unless closing or a scan is busy,
    // one scan runs (the trip pane comes to the front after a new record)
    // and the timer is re-armed with 500 ms unless closing.
    void OnTripTimer();
    // One pass over the registry under its lookup and structure locks: each
    // answering drive's status word (0x305) against its recorded trip state
    // (TripTransition).
    void ScanTrips();
    // A new record (kind 1 trip, 2 warning) of the drive, read from the
    // drive now, appended to the program's trip list.
    void AddTripRecord(int kind, connections::CParmOnlineInfo &station);
    // The newest record of the drive follows its monitored detail values.
    void RefreshTripDetails(int kind, const connections::CParmOnlineInfo &station);

    // --- data used by other parts of the program ---
    // Current station.
    int m_nCurBusType = 0; // 0 Modbus TCP, 1 Modbus RTU, 2 ZP485
    int m_nCurStationNo = 0;
    QString m_strCurIp;
    QString m_strCurStationKey; // "TCP_%s", "RTU_%d", "485_%d", "Keypad" or empty
    bool IsDriveCurrent() const;   // key neither empty nor "Keypad"
    bool IsStationCurrent() const; // key not empty
    // The frame's queries of the command table (CommandTable.h).
    bool IsTcpEnabled() const { return shell::IsTcpEnabled(Snapshot()); }
    bool IsRtuEnabled() const { return shell::IsRtuEnabled(Snapshot()); }
    bool IsTransferAvailable() const { return shell::IsTransferAvailable(Snapshot()); }
    bool IsEepromSaveAvailable() const { return shell::IsEepromSaveAvailable(Snapshot()); }
    bool IsKeypadDisconnected() const { return m_nKeypadConnected == 0; }
    // The configured name (Statin_Name) of a station: bus 0 the Modbus TCP
    // station of the IP after "TCP_", bus 1 and 2 the Modbus RTU and ZP485
    // station of the number after the four-character prefix (a number <= 0
    // finds nothing); the first match. Empty for a key shorter than five
    // characters, another bus or no match.
    QString GetStationName(int bus, const QString &key) const;

    // Run control of the current drive (0x382): refused with the
    // communication-error box while the drive is not answering; a write the
    // drive does not take shows the same box.
    void OnRunForward();
    void OnStop();
    void OnRunReverse();
    // Saves the current drive's parameters to its EEPROM after asking:
    // writes 0, then 1, to the data file's EEPROM-save address and tells
    // the outcome. Silent when the drive or its device record is missing.
    void SaveToEeprom();
    // The common-settings dialog (made once); OK applies it.
    void OnCommonConfig();
    // Stores a new communication mode (a bus turned off loses its stations;
    // a bus turned on waits for the next start) and display mode.
    void ApplyCommonSettings(int commMode, int hzRpmMode);

    // The registry of connected drives. The destructor deletes the views
    // and dialogs first and the registry after them; RegistryIfAny() is null
    // from then on.
    connections::CParmOnlineMap &Registry() { return *m_registry; }
    connections::CParmOnlineMap *RegistryIfAny() const { return m_registry.get(); }

    // --- parameter services on the current station ---
    // The current station as the parameter services see it, made from the
    // current key and bus type (a registered drive's record looked up now).
    parm::StationContext CurrentStationContext() const;
    // The driver channel of the current bus type.
    QString GetChannelName() const;
    // Bus address of (group number, code) of the current station, -1 when
    // it has none; and its inverse (1 done, -1 outputs unchanged).
    int GetParmAddress(int group, int code) const;
    int SplitParmAddress(int address, int *group, int *code) const;
    static int FindParmIndex(int groupIndex, int code, const S_PARA_SPEC *spec)
    {
        return parm::FindParmIndex(groupIndex, code, spec);
    }
    static int GetCachedValue(int group, int code, const parm::CParmValueTable &table, int *value)
    {
        return parm::GetCachedValue(group, code, table, value);
    }
    // Stores into `table` with the current station's address.
    int StoreParmValue(int group, int code, int value, const parm::CParmValueTable &table,
                       bool valid) const;
    static QString GetGroupName(int group, const S_PARA_SPEC *spec);
    static int FindGroupNumber(const QString &name, const S_PARA_SPEC *spec);
    // With spec null, the current station's parameter spec.
    int GetParmNumber(const QString &groupName, const QString &code,
                      const S_PARA_SPEC *spec = nullptr) const;
    static QString FormatValue(int value, int count, int type, const S_MSG_SPEC *msg);
    static QString FormatParmValue(int groupIndex, int code, int value, const S_PARA_SPEC *spec,
                                   const S_MSG_SPEC *msg, QString *unit = nullptr);
    static double ScaledToDouble(int value, int decimals)
    {
        return parm::ScaledToDouble(value, decimals);
    }
    // The parameter-file store, with the catalogue made when the frame was
    // constructed.
    parameters::CParmFileStore &FileStore() { return *m_fileStore; }
    // The user parameter groups of every drive.
    parameters::CParmUserStore &UserStore() { return *m_userStore; }
    // Opens a parameter file (its node selected); the store's result.
    int OpenParmFile(const QString &path);
    // Opens a user-group file for the current station under `title`; on 0
    // the tree's user-group nodes are rebuilt. The store's result.
    int OpenUserGroup(const QString &path, const QString &title);
    bool IsParmFileNodeChosen() const { return m_bParmFileChosen; }
    bool IsUserGroupNodeChosen() const { return m_bUserGroupChosen; }

    // Older-model and converted file paths of the conversion command.
    QString m_strOldModelPath;
    QString m_strConvertedPath;
    // Report source.
    QString m_strReportItem;
    QString m_strReportUserGroup;
    QString m_strReportParmFile;
    int m_nReportKind = -1; // -1 none, 0 drive, 1 parameter file, 2 user group, 3 keypad
    int m_nGraphFirstShow = 0;
    int m_nKeypadConnected = 0;
    QString m_strCurLanguage;
    bool m_bUserGroupChosen = false;
    bool m_bParmFileChosen = false;
    // Pane 32973's text while communication is paused.
    QString m_strGraphModeText;
    // Set by a new trip or warning record: the trip scan brings the trip
    // pane to the front.
    bool m_bSelectTripPane = false;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // A language text, or `fallback` when it is empty.
    QString Text(std::string_view section, std::string_view key,
                 const QString &fallback = {}) const;
    // A message box with OK (or OK and Cancel); true for OK.
    bool Ask(const QString &text, bool withCancel);
    void AddSerialStation(int bus);
    void UpdateFrameTitle();
    void FollowCurrentSubWindow(QMdiSubWindow *sub);
    void CreateMenus();
    bool CreateToolBar(QToolBar *&bar, const QString &objectName, int barId, int imagesId);
    void CreateDocks();
    // The frame's own commands: the pane commands and the help button.
    void RegisterFrameOwnCommands();
    void CreateStatusBar();
    // Installs the command table's rules and the frame's own table commands.
    void RegisterTableCommands();
    bool IsCommandEnabled(int id, const CommandSnapshot &snapshot) const;
    void RunControl(int which);
    void ShowStatusText(const QString &text);
    // Queues a call for the GUI thread; the calls run in the order posted.
    void Post(std::function<void()> call);
    Q_INVOKABLE void takePosted();
    // Closes again once the modal dialog that a close rejected has returned.
    void RetryCloseWhenModalEnded();
    void SaveLayout();

    const respak::ResourceLoader &m_resources;
    IFrameHost &m_host;

    std::unique_ptr<parameters::CParmFileStore> m_fileStore;
    std::unique_ptr<parameters::CParmUserStore> m_userStore;
    std::unique_ptr<connections::CParmOnlineMap> m_registry;

    std::map<int, QAction *> m_actions;
    std::map<int, CommandHandler> m_handlers;
    std::map<int, CommandRule> m_rules;
    bool m_updatingCommands = false; // UpdateCommandStates runs
    bool m_destroying = false;       // the destructor runs: no rule is asked
    QObject *m_menuWatch = nullptr;  // updates the command states before a menu shows

    QMenu *m_topMenus[TopMenuCount] = {};
    QToolBar *m_mainToolBar = nullptr;
    QToolBar *m_controlToolBar = nullptr;
    QDockWidget *m_explorerDock = nullptr;
    std::unique_ptr<explorer::IExplorerHost> m_explorerHost;
    explorer::CExplorerPane *m_explorerPane = nullptr; // child of the explorer dock
    QDockWidget *m_eventDock = nullptr;
    QDockWidget *m_tripDock = nullptr;
    QDockWidget *m_resultDock = nullptr;
    CPaneSlot *m_tripSlot = nullptr;   // content of m_tripDock
    CPaneSlot *m_resultSlot = nullptr; // content of m_resultDock
    std::unique_ptr<IGraphDialog> m_graphDialog;
    std::unique_ptr<IReportWindow> m_reportWindow;
    CEventLogDlg *m_eventLogDlg = nullptr;
    QMdiArea *m_mdiArea = nullptr;
    QLabel *m_graphModePane = nullptr;
    QLabel *m_statusTextPane = nullptr;
    QProgressBar *m_progress = nullptr;
    int m_progressStep = 1;
    QTimer *m_tripTimer = nullptr;
    std::function<void()> m_tripScanHandler;
    QObject *m_noToolTip = nullptr; // drops the toolbar buttons' tooltips
    QTimer *m_idleTimer = nullptr;  // the idle update of the command states
    CDlgCommonConfig *m_commonConfigDlg = nullptr; // made once, a child of the frame

    std::mutex m_postedMutex;
    std::vector<std::function<void()>> m_posted; // under m_postedMutex

    QString m_strTitle;                       // frame title text
    QPointer<QMdiSubWindow> m_titledSub;      // the view whose name the caption shows
    QMetaObject::Connection m_titledSubTitle; // its title changes

    int m_closeLoopLevel = -1;          // loop level of a close that waits for a modal dialog
    QPointer<QWidget> m_rejectedModal; // the dialog that close rejected
    bool m_closed = false;     // the ordered shut-down has run
};

// Adds the frame's station commands to ShellHooks::frameCommands
// (CMainFrame::RegisterStationCommands on the new frame).
void registerStationCommands();

} // namespace corvane::shell
