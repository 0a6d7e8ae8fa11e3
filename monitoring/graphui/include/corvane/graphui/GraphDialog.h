// The graph monitoring window: the plot, the status row (recording and
// trigger lamps, elapsed time, record counter, span, sample and record
// periods), the toolbar, and the channel, view and event pages. The engine
// behind it is corvane_graph's CGraphEngine; the window supplies its seams.
#pragma once

#include "corvane/graph/GraphEngine.h"
#include "corvane/graph/GraphSettings.h"
#include "corvane/graph/RecordFile.h"
#include "corvane/graph/ScopeFile.h"
#include "corvane/shell/ShellHooks.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <array>
#include <map>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QToolBar;

namespace corvane::instruments {
class CLedWidget;
class CPlotWidget;
class CSevenSegment;
class CSwitchLed;
} // namespace corvane::instruments

namespace corvane::graphui {

// The program's services the window uses; the default one goes to the
// program (registry, flags, language, boxes).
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
};

std::unique_ptr<IGraphEnvironment> makeProgramEnvironment();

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
    int SavedMonitorRun() const override { return m_setup.monitorRun; }
    int SavedRecordRun() const override { return m_setup.recordRun; }

    graph::CGraphEngine &Engine() { return *m_engine; }
    instruments::CPlotWidget &Plot() { return *m_plot; }
    QAction *Action(int id) const;
    // The enable and check states follow the run state.
    void updateActions();
    // The command of an id, as the toolbar and menus run it.
    void RunCommand(int id);
    bool LoadScopeFile(const std::string &path);
    bool SaveScopeFile(const std::string &path);
    // Saves the plot image in format 1 EMF, 2 JPEG, 3 BMP.
    bool SaveImage(const std::string &path, int format);
    CTickTimers &Ticks() { return *m_ticks; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    class Host;
    class PlotSink;
    void buildUi();
    void fillChannelRow(int channel);
    void fillControls();
    void tick(graph::Timer timer);
    graph::ScopeData captureScope() const;

    std::unique_ptr<IGraphEnvironment> m_env;
    graph::GraphSetup m_setup;
    std::unique_ptr<Host> m_host;
    std::unique_ptr<PlotSink> m_sink;
    std::unique_ptr<CTickTimers> m_ticks;
    std::unique_ptr<graph::CRecordFile> m_record;
    std::unique_ptr<graph::CGraphEngine> m_engine;
    std::string m_scopePath;

    instruments::CPlotWidget *m_plot = nullptr;
    QToolBar *m_toolBar = nullptr;
    std::map<int, QAction *> m_actions;
    instruments::CLedWidget *m_recordLamp = nullptr;
    instruments::CLedWidget *m_triggerLamp = nullptr;
    QLabel *m_elapsed = nullptr;
    instruments::CSevenSegment *m_counter = nullptr;
    QComboBox *m_span = nullptr;
    QComboBox *m_scan = nullptr;
    QComboBox *m_recordTime = nullptr;
    QTabWidget *m_tabs = nullptr;
    struct Row {
        instruments::CSwitchLed *on = nullptr;
        QComboBox *drive = nullptr;
        QComboBox *data = nullptr;
        QComboBox *offset = nullptr;
        QComboBox *div = nullptr;
        QLabel *value = nullptr;
    };
    std::array<Row, graph::kChannelCount> m_rows;
    QComboBox *m_triggerChannel = nullptr;
    QLineEdit *m_triggerLevel = nullptr;
    QComboBox *m_triggerEdge = nullptr;
    QCheckBox *m_snapShot = nullptr;
    QComboBox *m_snapFormat = nullptr;
    QCheckBox *m_autoScale = nullptr;
    QLineEdit *m_yMin = nullptr;
    QLineEdit *m_yMax = nullptr;
    bool m_filling = false;
};

// Sets shellHooks().createGraphDialog and the frame's graph command (32959,
// 715, 32993): the first use makes the window, a visible window is hidden,
// a hidden one shown with the saved run state.
void registerGraphMonitor();

} // namespace corvane::graphui
