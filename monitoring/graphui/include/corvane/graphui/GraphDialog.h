// The graph monitoring window: a menu bar of three run-time menus, the
// toolbar, the plot, the status row (recording and trigger lamps, elapsed
// time, record counter, span, sample and record periods) and the channel,
// view and event pages. The engine behind it is corvane_graph's
// CGraphEngine; the window supplies its seams.
#pragma once

#include "corvane/graph/GraphEngine.h"
#include "corvane/graph/GraphSettings.h"
#include "corvane/graph/RecordFile.h"
#include "corvane/graph/ScopeFile.h"
#include "corvane/shell/ShellHooks.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QRect>
#include <QTimer>

#include <ctime>
#include <map>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPrinter;
class QTabWidget;
class QToolBar;
class QVBoxLayout;

namespace corvane::lang {
class CLangIni;
}
namespace corvane::respak {
class ResourceLoader;
}

namespace corvane::instruments {
class CLedWidget;
class CPlotWidget;
class CSevenSegment;
} // namespace corvane::instruments

namespace corvane::graphui {

class CDlgGraphPropChannel;
class CDlgGraphPropEvent;
class CDlgGraphPropView;

// The program's services the window uses; the default one goes to the
// program (registry, flags, language, boxes, screen, printer).
class IGraphEnvironment {
public:
    virtual ~IGraphEnvironment();
    virtual graph::IMonitorSource &Source() = 0;
    virtual std::string Text(std::string_view section, std::string_view key, std::string_view fallback) = 0;
    virtual void Message(const std::string &text) = 0;
    virtual bool AskYesNoIsNo(const std::string &text) = 0;
    virtual bool CommunicationPaused() = 0;
    virtual void TogglePauseCommunication() = 0;
    virtual bool Closing() = 0;
    virtual void Trace(const std::string &line) = 0;
    // The settings file and the default record and snapshot folder.
    virtual std::string SettingsFile() = 0;
    virtual std::string ProgramFolder() = 0;
    // The loaded language file the menus are built from; null: no menus.
    virtual const lang::CLangIni *MenuTexts() { return nullptr; }
    // The resource library: the menu bar's placeholders (menu 198), the
    // toolbar (556) and its images (557). Null: the built-in layout, no
    // images.
    virtual const respak::ResourceLoader *Resources() { return nullptr; }
    // The current language name; a change re-applies the captions.
    virtual std::string LanguageName() { return {}; }
    // The wall clock of snapshot names, record lines and the print title.
    virtual std::time_t Now() { return std::time(nullptr); }
    // The work area of the screen the window is on.
    virtual QRect AvailableGeometry(QWidget *window);
    // Lets the user choose and set up the printer; false for cancel.
    virtual bool ChoosePrinter(QWidget *window, QPrinter &printer);
};

std::unique_ptr<IGraphEnvironment> makeProgramEnvironment(QWidget *frame);

// Timers that run every tick due since their start, so a busy GUI thread
// loses no sample and x stays on the wall clock. Manual: nothing runs by
// itself; tests call the ticks.
class CTickTimers : public QObject, public graph::ITickSource {
    Q_OBJECT
public:
    explicit CTickTimers(std::function<void(graph::Timer)> tick, bool manual = false);
    void start(graph::Timer timer, std::int64_t periodNs) override;
    void stop(graph::Timer timer) override;
    bool isActive(graph::Timer timer) const override;
    void post(graph::Timer timer) override;
    // Told of every timed tick: when it was due, when it ran and when it
    // was done, in nanoseconds of the timers' clock (benchmarks).
    using Observer = std::function<void(graph::Timer, std::int64_t due, std::int64_t start, std::int64_t end)>;
    void setObserver(Observer observer) { m_observer = std::move(observer); }

private:
    struct Slot {
        QTimer timer;
        std::int64_t period = 0;
        std::int64_t started = 0;
        std::int64_t done = 0; // ticks run since the start
        bool running = false;
        std::uint64_t generation = 0;
    };
    void due(graph::Timer which);
    std::function<void(graph::Timer)> m_tick;
    Observer m_observer;
    bool m_manual;
    QElapsedTimer m_clock;
    std::map<graph::Timer, std::unique_ptr<Slot>> m_slots;
};

class CDlgGraphMonitoring : public QDialog, public shell::IGraphDialog {
    Q_OBJECT
public:
    CDlgGraphMonitoring(QWidget *parent, std::unique_ptr<IGraphEnvironment> env, bool manualTicks = false);
    ~CDlgGraphMonitoring() override;

    // shell::IGraphDialog
    QWidget *Widget() override { return this; }
    void SetMonitorRun(int run, int firstShow) override;
    void SetRecordRun(int run) override;
    void RefreshLanguage() override;
    int IsMonitorStopped() override { return !m_engine->isMonitorRun(); }
    int IsRecordRun() override { return m_engine->isRecordRun(); }
    int IsMonitorRunWithoutRecord() override { return m_engine->isMonitorRun() && !m_setup.recordRun; }
    int IsMonitorRunWithoutTrigger() override { return m_engine->isMonitorRun() && !m_setup.triggerRun; }
    int IsTriggerRun() override { return m_engine->isTriggerRun(); }
    int SavedMonitorRun() const override { return m_setup.monitorRun; }
    int SavedRecordRun() const override { return m_setup.recordRun; }
    int AutoScale() const override { return m_setup.autoScale; }
    int ShowGrid() const override { return m_setup.showGrid; }
    int ShowLegend() const override { return m_setup.showLegend; }
    int ViewMode() const override { return m_viewMode; }
    void OnMenuCommand(int id) override;

    graph::CGraphEngine &Engine() { return *m_engine; }
    graph::GraphSetup &Setup() { return m_setup; }
    IGraphEnvironment &Environment() { return *m_env; }
    instruments::CPlotWidget &Plot() { return *m_plot; }
    CDlgGraphPropChannel &ChannelPage() { return *m_channelPage; }
    CDlgGraphPropEvent &EventPage() { return *m_eventPage; }
    CDlgGraphPropView &ViewPage() { return *m_viewPage; }
    QMenuBar *MenuBar() const { return m_menuBar; }
    QToolBar *ToolBar() const { return m_toolBar; }
    QTabWidget *Tabs() const { return m_tabs; }
    // The window's action of a command id (toolbar and shortcuts).
    QAction *Action(int id) const;
    // The enable and check states follow the run state.
    void updateActions();
    // The command of an id, as the toolbar and menus run it.
    void RunCommand(int id);
    bool LoadScopeFile(const std::string &path);
    bool SaveScopeFile(const std::string &path);
    // Saves the plot image in format 1 EMF, 2 JPEG, 3 BMP; false when
    // nothing was written.
    bool SaveImage(const std::string &path, int format);
    // The plot as the images and the clipboard get it.
    QImage PlotImage() const;
    // Prints the plot in the print palette (black on white, the date as
    // title); the screen keeps its colours.
    void PrintPlot(QPrinter &printer);
    CTickTimers &Ticks() { return *m_ticks; }

    // The channel set-up of the pages, beside the engine's.
    void FillStationList(int channel, bool apply);
    void SwitchChannel(int channel, bool on);
    void SelectChannelStation(int channel, int selection);
    void SelectChannelParameter(int channel, int selection);
    void SetChannelLineWidth(int channel, int index);
    void SetChannelGraph(int channel, int graph);
    // Rebuilds the y axes: one, or `Graph Number` stacked ones.
    void ArrangeGraphs(bool multiGraph);
    void SetUpYAxis(int axis);
    // The number of y axes the view settings give.
    int AxisCount() const;
    // The page's channel row and the view page's controls of a channel
    // follow the channel table.
    void fillChannelRow(int channel);
    // The captions of the language file; the not-used text in the lists.
    void ApplyCaptions();
    void ApplyMenuTexts();

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    void showEvent(QShowEvent *event) override;

private:
    class Host;
    class PlotSink;
    void buildUi();
    void buildMenus();
    void fillControls();
    void fitToScreen();
    void tick(graph::Timer timer);
    graph::ScopeData captureScope() const;
    void openScope();
    void saveScope(bool as);
    void saveScreen(int format);
    void printCommand();
    void copyToClipboard();
    void toggleAutoScale();
    void toggleGrid();
    void toggleLegend();
    void setNormalView();
    void setBrowseView();
    void onYAxisRangeChange(int axis, double oldMin, double oldSpan, double newMin, double newSpan);
    void onXAxisRangeChange(double oldMin, double oldSpan, double newMin, double newSpan);
    std::string text(std::string_view section, std::string_view key, std::string_view fallback);
    bool saveSnapshot(int format);

    std::unique_ptr<IGraphEnvironment> m_env;
    graph::GraphSetup m_setup;
    std::unique_ptr<Host> m_host;
    std::unique_ptr<PlotSink> m_sink;
    std::unique_ptr<CTickTimers> m_ticks;
    std::unique_ptr<graph::CRecordFile> m_record;
    std::unique_ptr<graph::CGraphEngine> m_engine;
    std::string m_scopePath;
    std::string m_languageApplied;
    int m_viewMode = 0;
    bool m_fitted = false;

    QVBoxLayout *m_layout = nullptr;
    QMenuBar *m_menuBar = nullptr;
    std::array<QMenu *, 3> m_menus{};
    instruments::CPlotWidget *m_plot = nullptr;
    QToolBar *m_toolBar = nullptr;
    std::map<int, QAction *> m_actions;
    std::vector<QAction *> m_toolButtons; // in bar order, separators skipped
    instruments::CLedWidget *m_recordLamp = nullptr;
    instruments::CLedWidget *m_triggerLamp = nullptr;
    QLabel *m_elapsed = nullptr;
    instruments::CSevenSegment *m_counter = nullptr;
    QComboBox *m_span = nullptr;
    QComboBox *m_scan = nullptr;
    QComboBox *m_recordTime = nullptr;
    std::array<QLabel *, 7> m_statusTitles{};
    QTabWidget *m_tabs = nullptr;
    CDlgGraphPropChannel *m_channelPage = nullptr;
    CDlgGraphPropEvent *m_eventPage = nullptr;
    CDlgGraphPropView *m_viewPage = nullptr;
    bool m_filling = false;

    friend class CDlgGraphPropChannel;
    friend class CDlgGraphPropEvent;
    friend class CDlgGraphPropView;
};

// Sets shellHooks().createGraphDialog and the frame's graph command (32959,
// 715, 32993), which runs CMainFrame::OnGraphMonitoring.
void registerGraphMonitor();

} // namespace corvane::graphui
