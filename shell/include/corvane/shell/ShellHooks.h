// Where the shell meets the subsystems built in other folders: parameter
// transfer and reports, monitoring and diagnostics, and the drive function
// editors. The shell calls them through the hooks below. A hook that no
// folder has registered does nothing and answers its neutral value, so the
// shell runs the same with or without those subsystems.
//
// The trip records and the trip list belong to the shell and are built here.
// GUI thread only, unless a line says otherwise.
#pragma once

#include <QLoggingCategory>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

struct S_TRIP_SPEC;
struct S_MSG_SPEC;

namespace corvane::connections {
class CParmOnlineMap;
struct ProgramFlags;
}

namespace corvane::shell {

// The shell's trace lines, off by default (QT_LOGGING_RULES turns them on):
// the start-up and shut-down steps, and the shell's other traces.
Q_DECLARE_LOGGING_CATEGORY(lcStartup) // "corvane.startup"
Q_DECLARE_LOGGING_CATEGORY(lcShell)   // "corvane.shell"

// One trip or warning record. Everything starts empty or zero.
struct CTripObject {
    int kind = 0;        // 0 trip, 3 warning
    QString time;        // local time when built, "yyyy/MM/dd HH:mm:ss"
    QString stationKey;  // "TCP_<ip>", "RTU_<n>", "485_<n>"
    QString modelName;
    QString capacity;
    QString nodeName;    // Statin_Name of the station's configuration record
    int code = 0;        // trip or warning code; 0 when the read failed
    std::vector<int> words;      // trip (or warning) words, 16 flag bits each
    std::vector<int> dataValues; // raw values of the trip (or warning) data items
    const S_TRIP_SPEC *tripSpec = nullptr; // borrowed from the data-file cache
    const S_MSG_SPEC *msgSpec = nullptr;   // borrowed from the data-file cache
};

// Trip records since start, oldest first; never trimmed.
using TripList = std::vector<std::unique_ptr<CTripObject>>;

// The content of a bottom pane made by another folder: the trip history
// (pane 106) and the compare results (pane 105). The shell makes the slot
// widget; the content is made when the slot is first shown and fills the
// slot (it places its own grid with LayoutGrid, EventLogDlg.h).
class CPaneSlot : public QWidget
{
    Q_OBJECT

public:
    struct Hooks {
        // Makes the content as a child of the slot.
        std::function<QWidget *(QWidget *slot)> create;
        // Re-reads the content's texts.
        std::function<void(QWidget &content)> applyLanguage;
        // Refills the content (the trip history after a new record).
        std::function<void(QWidget &content)> refill;
        // The trip history's open detail shows its record's names again
        // (after the trip scan changed the words of a station's newest
        // record).
        std::function<void(QWidget &content)> showTripNames;
    };

    explicit CPaneSlot(QWidget *parent = nullptr);
    ~CPaneSlot() override;

    void SetHooks(Hooks hooks);
    // The content, made now when it is not yet; null without a create hook.
    QWidget *Content();
    // The content when made; null otherwise.
    QWidget *ExistingContent() const { return m_content; }
    void ApplyLanguage();
    void Refill();
    void ShowTripNames();
    // Makes the content when the slot is in sight (shown and not covered
    // by the pane in front of it); a dock calls it when its tab comes to
    // the front.
    void ShowIfInSight();

protected:
    void showEvent(QShowEvent *event) override;
    // The content takes the slot's whole rectangle.
    void resizeEvent(QResizeEvent *event) override;

private:
    Hooks m_hooks;
    QPointer<QWidget> m_content;
};

// The graph monitoring dialog as the main frame uses it.
class IGraphDialog
{
public:
    virtual ~IGraphDialog() = default;
    virtual QWidget *Widget() = 0;
    virtual void SetMonitorRun(int run, int restoring) = 0;
    virtual void SetRecordRun(int run) = 0;
    virtual void RefreshLanguage() = 0;
    // Monitor run combined with the named flag, as the graph menus read it.
    virtual int IsMonitorStopped() = 0;
    virtual int IsRecordRun() = 0;
    virtual int IsMonitorRunWithoutRecord() = 0;
    virtual int IsMonitorRunWithoutTrigger() = 0;
    virtual int IsTriggerRun() = 0;
    virtual int SavedMonitorRun() const = 0;
    virtual int SavedRecordRun() const = 0;
    // The view settings the graph menus check: auto scale, grid, legend and
    // the view choice (0 normal, 1 browse).
    virtual int AutoScale() const = 0;
    virtual int ShowGrid() const = 0;
    virtual int ShowLegend() const = 0;
    virtual int ViewMode() const = 0;
    // Runs a command of the graph menus (911-989); other ids do nothing.
    virtual void OnMenuCommand(int id) = 0;
};

// The parameter report window as the main frame uses it.
class IReportWindow
{
public:
    virtual ~IReportWindow() = default;
    virtual QWidget *Widget() = 0;
    virtual void ShowReport() = 0;
    virtual int Layout() const = 0;
};

class CMainFrame;

// The registered entry points. A default-constructed set has none.
struct ShellHooks {
    // Run in order by the program's start-up right after the main frame is
    // made: a subsystem registers its command handlers and enable rules on
    // the frame there (CMainFrame::SetCommandHandler, SetCommandRule).
    std::vector<std::function<void(CMainFrame &frame)>> frameCommands;

    CPaneSlot::Hooks tripHistory;   // pane 106
    CPaneSlot::Hooks resultList;    // pane 105
    // The graph dialog and the report window: made once with the main frame
    // as parent; the frame owns and deletes what they return.
    std::function<std::unique_ptr<IGraphDialog>(QWidget *frame)> createGraphDialog;
    std::function<std::unique_ptr<IReportWindow>(QWidget *frame)> createReportWindow;
    // The explorer's channel nodes of a bus are to be rebuilt (explorer
    // refresh code), and a bus's station list changed (overview code); the
    // program object calls them on the GUI thread in notice order.
    std::function<void(int explorerCode)> rebuildChannelNodes;
    std::function<void(int overviewCode)> stationListChanged;
    // Rebuilds the explorer tree.
    std::function<void()> rebuildTree;

    // The explorer tree's services for the rest of the program; the main
    // frame sets them while its explorer pane exists (and rebuildTree and
    // rebuildChannelNodes with them).
    // Rebuilds the tree, for a switch of the maker-group word (RefreshTree).
    std::function<void()> refreshTree;
    // Selects the drive node `station` (its text before the first "_")
    // under the channel node `channel` (RTU or TCP channel text); 1 for an
    // empty channel text, else 0 (SelectStationNode).
    std::function<int(const QString &channel, const QString &station)> selectStationNode;
    // Refills the selected drive's pages folder for an application
    // (FillPageNodes).
    std::function<void(const QString &model, const QString &codeVersion,
                       const QString &application)>
        fillPageNodes;
    // Rewrites the selected drive node's text from its station record; kind
    // 2 Modbus TCP, 3 Modbus RTU, 4 ZP485 (UpdateStationText).
    std::function<void(int kind)> updateStationText;
    // Selects a page node of the selected drive, which opens the page
    // (SelectPageNode).
    std::function<void(const QString &page)> selectPageNode;
    // Selects the pages folder that the selected node is or lies in, which
    // opens the start page (SelectPagesFolder).
    std::function<void()> selectPagesFolder;

    // The open online parameter view, registered by the folder that builds
    // it: refills its shown group (RefreshGroup), and the station key it
    // shows (empty when no online view is open).
    std::function<void()> refreshOnlineGroup;
    std::function<QString()> onlineViewStationKey;
    // Refills the open user-group view's grid.
    std::function<void()> refreshUserGroupView;
    // A station was deleted from the configuration and the registry; the
    // views bound to its key refresh themselves.
    std::function<void(const QString &key)> stationDeleted;
};

// The hooks of the process; registered by the building folders at start-up,
// before the main frame is made.
ShellHooks &shellHooks();

// Pauses the communication when it runs, resumes it when paused: pausing
// sets the flag and then unregisters every monitor point of the registry;
// resuming registers them again and then clears the flag. A null registry
// only toggles the flag.
void TogglePauseCommunication(connections::ProgramFlags &flags,
                              connections::CParmOnlineMap *registry);

} // namespace corvane::shell
