/*
 * Builds the graph window and joins it to a graph engine that samples, records and watches a
 * trigger. Engine, window and settings file share one set-up structure, loaded in the constructor
 * and saved in the destructor. Timer ticks pass through CTickTimers to the engine, which draws
 * through PlotSink and reports through Host. Menu and toolbar commands meet in RunCommand, which
 * ends by refreshing the action states. While controls are filled from the set-up, m_filling keeps
 * their change handlers from writing back. Scope files replace the set-up and the traces together,
 * after the whole file has been checked.
 */
#include "corvane/graphui/GraphDialog.h"

#include "corvane/appdir.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ProgramServices.h"
#include "corvane/graph/ScopeFile.h"
#include "corvane/instruments/LedWidget.h"
#include "corvane/instruments/PlotWidget.h"
#include "corvane/instruments/SevenSegment.h"
#include "corvane/instruments/SwitchLed.h"
#include "corvane/prompt.h"
#include "corvane/graph/EmfWriter.h"
#include "corvane/graphui/GraphPages.h"
#include "corvane/lang/LangIni.h"
#include "corvane/menus/ControlMenuGraphic.h"
#include "corvane/respak/ResourceLoader.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/text.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace corvane::graphui {

using graph::kChannelCount;
using graph::Timer;

IGraphEnvironment::~IGraphEnvironment() = default;

namespace {

QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

// Red sits in the low byte and blue in the third. The default cursor colour 65535 is 0x00FFFF, so
// red 255, green 255, blue 0: yellow.
QColor colour(graph::ColourRef c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// The station registry of the program, read under its own locks.
class RegistrySource final : public graph::IMonitorSource {
public:
    // The registry is asked for at each call and may be null. The methods returning int then give
    // 1 and leave their outputs alone, Keys gives an empty list and Lookup gives false.
    connections::CParmOnlineMap *map() { return connections::programServices().Registry(); }
    int AddGraphPoint(std::string_view key, int address) override
    {
        auto *m = map();
        return m ? m->AddGraphPoint(key, address) : 1;
    }
    int ReleaseGraphPoint(std::string_view key, int address) override
    {
        auto *m = map();
        return m ? m->ReleaseGraphPoint(key, address) : 1;
    }
    int GetMonitorValue(std::string_view key, int address, int *value) override
    {
        auto *m = map();
        return m ? m->GetMonitorValue(key, address, value) : 1;
    }
    std::vector<std::string> Keys() override
    {
        auto *m = map();
        return m ? m->Keys() : std::vector<std::string>{};
    }
    bool Lookup(std::string_view key, std::string *model, std::vector<graph::GraphItem> *items) override
    {
        auto *m = map();
        if (!m)
            return false;
        // Both ways of returning false come before the first write, so the caller's model and
        // items stay as they were for an unknown key.
        const auto info = m->Lookup(key);
        if (!info)
            return false;
        *model = info->GetModelName();
        items->clear();
        // The name is a fixed array that may be filled to its last byte without a closing zero, so
        // strnlen stops at the array's size.
        for (const auto &item : info->GetItems())
            items->push_back({item.address, std::string(item.name, strnlen(item.name, sizeof item.name)),
                              item.displayType, item.decimals});
        return true;
    }
};

class ProgramEnvironment final : public IGraphEnvironment {
public:
    // The cast gives null when the widget is not the main frame. Menu texts and resources are then
    // null and the language name is empty, while the other calls go through the program services
    // and need no frame.
    explicit ProgramEnvironment(QWidget *frame) : m_frame(qobject_cast<shell::CMainFrame *>(frame)) {}
    const lang::CLangIni *MenuTexts() override { return m_frame ? &m_frame->Texts() : nullptr; }
    std::string LanguageName() override { return m_frame ? m_frame->Texts().GetFileName() : std::string(); }
    const respak::ResourceLoader *Resources() override { return m_frame ? &m_frame->Resources() : nullptr; }
    graph::IMonitorSource &Source() override { return m_source; }
    std::string Text(std::string_view section, std::string_view key, std::string_view fallback) override
    {
        return connections::languageText(section, key, fallback);
    }
    void Message(const std::string &text) override
    {
        connections::askUser(text, PromptButtons::Ok, PromptIcon::None);
    }
    // True means the user answered No. Every other answer gives false, so callers must not read
    // the result as consent.
    bool AskYesNoIsNo(const std::string &text) override
    {
        return connections::askUser(text, PromptButtons::YesNo, PromptIcon::Question) == PromptAnswer::No;
    }
    bool CommunicationPaused() override { return connections::programServices().Flags().communicationPaused; }
    void TogglePauseCommunication() override
    {
        shell::TogglePauseCommunication(connections::programServices().Flags(),
                                        connections::programServices().Registry());
    }
    bool Closing() override { return connections::programServices().Flags().closing; }
    void Trace(const std::string &line) override { connections::programServices().Trace(line); }
    std::string SettingsFile() override { return ProgramFolder() + "/" + graph::kGraphSettingsFileName; }
    std::string ProgramFolder() override { return appdir::programFolder(); }

private:
    shell::CMainFrame *m_frame;
    RegistrySource m_source;
};

// Nanoseconds in a millisecond: periods are kept in nanoseconds, but QTimer takes whole
// milliseconds.
constexpr std::int64_t kNs = 1'000'000;

} // namespace

std::unique_ptr<IGraphEnvironment> makeProgramEnvironment(QWidget *frame)
{
    return std::make_unique<ProgramEnvironment>(frame);
}

// Tries the window's own screen, then the primary one, and with no screen at all gives 1024 by
// 768, so callers have an area to work with in any case.
QRect IGraphEnvironment::AvailableGeometry(QWidget *window)
{
    QScreen *screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Blocks until the dialog is closed. The choices go straight into the caller's printer, and false
// means there is nothing to print.
bool IGraphEnvironment::ChoosePrinter(QWidget *window, QPrinter &printer)
{
    QPrintDialog chooser(&printer, window);
    return chooser.exec() == QDialog::Accepted;
}

// ---- ticks ----

CTickTimers::CTickTimers(std::function<void(graph::Timer)> tick, bool manual)
    : m_tick(std::move(tick)), m_manual(manual)
{
    // One clock serves all the timers, and every start and due time is counted in nanoseconds from
    // here.
    m_clock.start();
}

// Starts a timer or restarts a running one. The count of ticks and the start time are set anew, so
// the first tick comes a full period from now. The period must not be 0, since due() divides by
// it.
void CTickTimers::start(Timer which, std::int64_t periodNs)
{
    auto &slot = m_slots[which];
    // A slot is made at the first start and kept after a stop, so the timeout is connected once
    // however often the timer is restarted.
    if (!slot) {
        slot = std::make_unique<Slot>();
        slot->timer.setTimerType(Qt::PreciseTimer);
        // The timer fires once and due() arms it again for what is left until the next due time. A
        // repeating timer of whole milliseconds would drift away from periods that are not whole.
        slot->timer.setSingleShot(true);
        connect(&slot->timer, &QTimer::timeout, this, [this, which] { due(which); });
    }
    slot->period = periodNs;
    // A new generation makes ticks that were posted before this start out of date; post() compares
    // the number when they arrive.
    ++slot->generation;
    slot->started = m_clock.nsecsElapsed();
    slot->done = 0;
    // With manual ticks the slot counts as running, but Qt's timer stays still and ticks come
    // through post(). Otherwise the wait is cut to whole milliseconds: 1,500,000 ns waits 1 ms.
    if (!m_manual)
        slot->timer.start(static_cast<int>(periodNs / kNs));
    else
        slot->timer.stop();
    slot->running = true;
}

// Stopping a timer that has never been started does nothing. Called from within a tick, it also
// ends the catching-up loop in due(), which looks at the running flag before each round.
void CTickTimers::stop(Timer which)
{
    auto it = m_slots.find(which);
    if (it == m_slots.end())
        return;
    it->second->timer.stop();
    it->second->running = false;
    ++it->second->generation;
}

// Answers from the slot's own flag, because Qt's single-shot timer is not active during its own
// timeout, nor at all with manual ticks.
bool CTickTimers::isActive(Timer which) const
{
    auto it = m_slots.find(which);
    return it != m_slots.end() && it->second->running;
}

void CTickTimers::post(Timer which)
{
    // A post left over from before a stop or restart is dropped.
    auto it = m_slots.find(which);
    // A timer without a slot counts as generation 0, and its first start makes that 1, so a tick
    // posted before the first start is dropped as well. The generation alone is compared: a tick
    // posted to a stopped timer still runs if nothing starts it meanwhile.
    const std::uint64_t generation = it == m_slots.end() ? 0 : it->second->generation;
    // The queued call runs the tick later from the event loop, not inside the caller, and Qt drops
    // it if this object is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, which, generation] {
            auto at = m_slots.find(which);
            if ((at == m_slots.end() ? 0 : at->second->generation) == generation)
                m_tick(which);
        },
        Qt::QueuedConnection);
}

// Runs the ticks that have come due and arms the timer for the next one. With a period of 100 ms
// and a timeout handled 350 ms after the start, three ticks run, for 100, 200 and 300 ms, and the
// timer is set for the remaining 50 ms.
void CTickTimers::due(Timer which)
{
    Slot &slot = *m_slots.at(which);
    const std::int64_t now = m_clock.nsecsElapsed();
    // Whole periods since the start. A timeout that comes a little early finds no new tick due,
    // skips the loop and just waits out the rest.
    const std::int64_t due = (now - slot.started) / slot.period;
    // Every tick due since the start runs, a late one included.
    while (slot.done < due && slot.running) {
        ++slot.done;
        // Due times are counted from the start and not from the tick before, so a late tick does
        // not push back the ones after it.
        const std::int64_t dueAt = slot.started + slot.done * slot.period;
        // The clock is read for the observer's sake alone; without one the start time is not used.
        const std::int64_t start = m_observer ? m_clock.nsecsElapsed() : 0;
        m_tick(which);
        if (m_observer)
            m_observer(which, dueAt, start, m_clock.nsecsElapsed());
        if (which == Timer::Lamp)
            break; // the lamp toggles once per timeout
    }
    // The lamp's missed toggles are dropped and not made up: three periods late means one toggle,
    // and the count jumps to 3.
    if (which == Timer::Lamp)
        slot.done = due;
    // The tick may have stopped this timer, and arming it again would undo that.
    if (!slot.running || &slot != m_slots.at(which).get())
        return;
    const std::int64_t next = slot.started + (slot.done + 1) * slot.period;
    // When the ticks themselves took longer than a period, the next due time is already past, and
    // the wait becomes 0 instead of a negative number.
    slot.timer.start(static_cast<int>(std::max<std::int64_t>(0, (next - m_clock.nsecsElapsed()) / kNs)));
}

// ---- the engine's seams ----

class CDlgGraphMonitoring::PlotSink final : public graph::IPlotSink {
public:
    explicit PlotSink(CDlgGraphMonitoring &d) : m_d(d) {}
    // The plot is looked up at each call because the sink is made before buildUi creates the plot.
    // Until then nothing may be drawn through it.
    instruments::CPlotWidget &p() { return *m_d.m_plot; }
    void addPoint(int c, double x, double y) override { p().AddPoint(c, x, y); }
    void addGap(int c, double x) override { p().AddGap(c, x); }
    // Sets the range back to the start, with the points thrown away just when asked. The span is
    // in days, like every x here.
    void resetX(bool clear, double span) override
    {
        if (clear)
            for (int n = 0; n < p().TraceCount(); ++n)
                p().ClearTrace(n);
        p().SetXRange(0, span);
    }
    void setFollow(bool f) override { p().SetTracking(f); }
    bool isFrozen() const override { return m_d.m_plot->IsFrozen(); }
    void setFrozen(bool f) override { p().SetFrozen(f); }
    void setBrowse(bool b) override { p().SetBrowse(b); }
    // Notes the mode and nothing more: the plot is switched by setBrowse, and the check marks
    // follow at the next updateActions.
    void setViewMode(int mode) override { m_d.m_viewMode = mode; }
    double xMax() const override { return m_d.m_plot->XMax(); }
    void setUpFirstYAxis() override
    {
        if (p().YAxisCount() > 0)
            m_d.SetUpYAxis(0);
    }
    void setTraceTitle(int c, const std::string &t) override { p().SetTraceTitle(c, q(t)); }
    void setTraceVisible(int c, bool v) override { p().SetTraceVisible(c, v); }
    void setTraceWidth(int c, int w) override { p().SetTraceWidth(c, w); }
    // Axes are bound by name, and the names count from 1: graph 0 is "Y-Axis 1".
    void setTraceAxis(int c, int g) override { p().SetTraceAxis(c, QStringLiteral("Y-Axis %1").arg(g + 1)); }
    // A channel may keep a graph number for which there is no axis at present, such as graph 2
    // while one axis is shown. Such a call is passed over.
    void applyAutoScale(int graph) override
    {
        if (graph >= 0 && graph < p().YAxisCount())
            p().SetYTracking(graph, m_d.m_setup.autoScale != 0);
    }

private:
    CDlgGraphMonitoring &m_d;
};

class CDlgGraphMonitoring::Host final : public graph::IGraphHost {
public:
    explicit Host(CDlgGraphMonitoring &d) : m_d(d) {}
    std::string text(std::string_view s, std::string_view k, std::string_view f) override
    {
        return m_d.text(s, k, f);
    }
    void showMessage(const std::string &t) override { m_d.m_env->Message(t); }
    bool askYesNoIsNo(const std::string &t) override { return m_d.m_env->AskYesNoIsNo(t); }
    // The text goes straight into the channel's label, without the full refill of the row that
    // channelChanged brings.
    void setValueLabel(int c, const std::string &t) override { m_d.m_channelPage->rows[c].value->setText(q(t)); }
    void setElapsedText(const std::string &t) override { m_d.m_elapsed->setText(q(t)); }
    void setRecordCount(int c) override { m_d.m_counter->SetValue(c); }
    void setRecordLamp(bool on) override { m_d.m_recordLamp->SetOn(on); }
    void toggleRecordLamp() override { m_d.m_recordLamp->SetOn(!m_d.m_recordLamp->IsOn()); }
    void setTriggerLamp(bool on) override { m_d.m_triggerLamp->SetOn(on); }
    // Everything a trigger depends on is locked or freed together: channel, level, edge, and the
    // snapshot with its format.
    void enableTriggerSettings(bool e) override
    {
        CDlgGraphPropEvent &page = *m_d.m_eventPage;
        for (QWidget *w : std::initializer_list<QWidget *>{page.triggerChannel, page.triggerLevel, page.triggerEdge,
                                                           page.snapShot, page.snapFormat})
            w->setEnabled(e);
    }
    void enableRecordFolder(bool e) override { m_d.m_eventPage->recordBrowse->setEnabled(e); }
    std::string triggerLevelText() override { return m_d.m_eventPage->triggerLevel->text().trimmed().toStdString(); }
    bool saveSnapshot(int format) override { return m_d.saveSnapshot(format); }
    void traceLine(const std::string &l) override { m_d.m_env->Trace(l); }
    void commandStatesChanged() override { m_d.updateActions(); }
    bool communicationPaused() override { return m_d.m_env->CommunicationPaused(); }
    void togglePauseCommunication() override { m_d.m_env->TogglePauseCommunication(); }
    bool closing() override { return m_d.m_env->Closing(); }
    void channelChanged(int c) override { m_d.fillChannelRow(c); }

private:
    CDlgGraphMonitoring &m_d;
};

// ---- the window ----

CDlgGraphMonitoring::CDlgGraphMonitoring(QWidget *parent, std::unique_ptr<IGraphEnvironment> env,
                                         bool manualTicks)
    : QDialog(parent), m_env(std::move(env))
{
    setModal(false);
    setObjectName(QStringLiteral("graphMonitoring"));
    // The settings come first: the engine works on this same structure, and the controls are
    // filled from it.
    graph::CGraphSettings(m_env->SettingsFile()).LoadSettings(m_setup, m_env->ProgramFolder());
    // The engine takes references to the host, sink, timers and record file, so all four must
    // exist before it does.
    m_host = std::make_unique<Host>(*this);
    m_sink = std::make_unique<PlotSink>(*this);
    m_ticks = std::make_unique<CTickTimers>([this](Timer t) { tick(t); }, manualTicks);
    // Folder and clock are handed over as calls and not as values, so a record folder changed
    // later is seen without making the file object again.
    m_record = std::make_unique<graph::CRecordFile>([this] { return m_setup.recordPath; },
                                                    [this] { return m_env->Now(); });
    m_engine = std::make_unique<graph::CGraphEngine>(m_setup, m_env->Source(), *m_sink, *m_ticks,
                                                     *m_record, *m_host);
    // The widgets must stand before anything is filled in, as the fill reaches the plot, the
    // status row and all three pages.
    buildUi();
    buildMenus();
    fillControls();
    m_languageApplied = m_env->LanguageName();
    ApplyMenuTexts();
    ApplyCaptions();
    m_counter->SetValue(m_engine->recordCount());
    // Monitoring resumes after the fill because the fill clears the elapsed time and builds the
    // axes anew, which would wipe what a running engine had shown.
    m_engine->restoreRunning();
    updateActions();
    // Everything but the plot, and 100 pixels of plot at least.
    m_layout->activate();
    // The layout was activated just before so that its minimum size counts all the widgets, though
    // the window has not been shown yet.
    setMinimumHeight(m_layout->minimumSize().height());
}

CDlgGraphMonitoring::~CDlgGraphMonitoring()
{
    // The engine is told first, so what gets saved is the set-up as the engine leaves it.
    m_engine->onDestroy();
    graph::CGraphSettings(m_env->SettingsFile()).SaveSettings(m_setup);
}

std::string CDlgGraphMonitoring::text(std::string_view section, std::string_view key, std::string_view fallback)
{
    return m_env->Text(section, key, fallback);
}

// Both timeouts and posted ticks end up here, so manual and real ticks drive the engine in the
// same way.
void CDlgGraphMonitoring::tick(Timer t)
{
    switch (t) {
    case Timer::Sample:
        m_engine->OnSampleTick();
        break;
    case Timer::Record:
        m_engine->OnRecordTick();
        break;
    case Timer::Clock:
        m_engine->OnClockTick();
        break;
    case Timer::Lamp:
        m_engine->OnLampTick();
        break;
    }
}

// Gives null for an unknown number. Looking it up with find keeps the map unchanged, where the
// index operator would add an empty entry.
QAction *CDlgGraphMonitoring::Action(int id) const
{
    auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

void CDlgGraphMonitoring::buildUi()
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(4, 0, 4, 4);
    m_menuBar = new QMenuBar(this);
    // Keeps the menu bar inside this window on desktops that would otherwise move it to a bar
    // shared by all windows.
    m_menuBar->setNativeMenuBar(false);
    m_layout->setMenuBar(m_menuBar);

    // Every command of the window; the toolbar shows twelve of them.
    const struct {
        // The text serves as the button's label and as the tooltip when the language file has
        // none.
        int id;
        const char *text;
        bool checkable;
    } commands[] = {{32900, "Open", false},   {32901, "Save", false},      {32902, "Rename", false},
                    {32977, "Print", false},  {32971, "Copy", false},      {32968, "EMF", false},
                    {32969, "JPEG", false},   {32970, "BMP", false},       {32964, "MonOn", false},
                    {32965, "MonOff", false}, {32908, "RecOn", false},     {32966, "RecOff", false},
                    {32967, "TrgOn", false},  {32911, "TrgOff", false},    {32916, "AutoScale", true},
                    {32904, "Grid", true},    {32963, "Label", true},      {32972, "Normal", true},
                    {32923, "Browse", true},  {32878, "Mode", true},       {32875, "Cancel", false}};
    for (const auto &c : commands) {
        auto *a = new QAction(QString::fromLatin1(c.text), this);
        a->setData(c.id);
        a->setCheckable(c.checkable);
        // Qt sends triggered when the user sets off an action, not when the program calls
        // setChecked, so updateActions can set the marks without running commands.
        connect(a, &QAction::triggered, this, [this, id = c.id] { RunCommand(id); });
        m_actions[c.id] = a;
    }
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("graphToolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->setIconSize(QSize(16, 16));
    // The buttons in groups; the images by command from the image bar.
    const respak::ResourceLoader *resources = m_env->Resources();
    const std::optional<respak::Toolbar> images =
        resources ? resources->toolbar(557) : std::optional<respak::Toolbar>();
    // A 0 puts in a separator and makes no button. The order also numbers the tooltips in the
    // language file, so a button inserted here shifts the texts of those after it.
    for (int id : {32900, 32901, 0, 32964, 32965, 32908, 32966, 32967, 32911, 0, 32916, 32904, 32963, 0, 32977}) {
        if (!id) {
            m_toolBar->addSeparator();
            continue;
        }
        QAction *a = m_actions[id];
        if (images) {
            // Without a picture the action keeps its text, so the button can still be used.
            const QImage image = images->image(images->commands.indexOf(id));
            if (!image.isNull())
                a->setIcon(QIcon(QPixmap::fromImage(image)));
        }
        m_toolBar->addAction(a);
        m_toolButtons.push_back(a);
    }
    m_layout->addWidget(m_toolBar);

    m_plot = new instruments::CPlotWidget(this);
    m_plot->setObjectName(QStringLiteral("plot"));
    m_plot->setMinimumSize(300, 100);
    // The plot is emptied and then given one trace for each channel, so trace n is channel n. The
    // rest of the window relies on the two numbers being the same.
    m_plot->RemoveAllTraces();
    for (int n = 0; n < kChannelCount; ++n)
        m_plot->AddTrace();
    m_plot->RemoveAllYAxes();
    m_plot->AddYAxis();
    // One minute, as a part of a day of 1440 minutes.
    m_plot->SetXRange(0, 1.0 / 1440);
    m_plot->SetTracking(true);
    connect(m_plot, &instruments::CPlotWidget::yRangeChanged, this, &CDlgGraphMonitoring::onYAxisRangeChange);
    connect(m_plot, &instruments::CPlotWidget::xRangeChanged, this, &CDlgGraphMonitoring::onXAxisRangeChange);
    // The stretch factor gives the plot all the spare height; the rows around it keep theirs.
    m_layout->addWidget(m_plot, 1);

    auto *status = new QHBoxLayout;
    // Puts a captioned box into the status row. A second widget takes the caption number after the
    // first, so "Record" is 0, "Trigger" is 1 and the next box must start at 2.
    const auto group = [&](int title, const char *fallback, QWidget *w, QWidget *second = nullptr,
                           const char *secondTitle = nullptr) {
        auto *box = new QGroupBox(this);
        auto *l = new QHBoxLayout(box);
        l->setContentsMargins(6, 4, 6, 4);
        m_statusTitles[title] = new QLabel(QString::fromLatin1(fallback), box);
        l->addWidget(m_statusTitles[title]);
        l->addWidget(w);
        if (second) {
            m_statusTitles[title + 1] = new QLabel(QString::fromLatin1(secondTitle), box);
            l->addWidget(m_statusTitles[title + 1]);
            l->addWidget(second);
        }
        status->addWidget(box);
    };
    m_recordLamp = new instruments::CLedWidget(this);
    m_recordLamp->SetColor(Qt::red);
    m_triggerLamp = new instruments::CLedWidget(this);
    m_triggerLamp->SetColor(Qt::yellow);
    // A lamp has no minimum of its own: at the window's narrowest width the
    // status row would squeeze both to nothing (and a taller row would draw
    // them as ovals).
    for (instruments::CLedWidget *lamp : {m_recordLamp, m_triggerLamp})
        lamp->setFixedSize(16, 16);
    group(0, "Record", m_recordLamp, m_triggerLamp, "Trigger");
    m_elapsed = new QLabel(QStringLiteral("00:00:00"), this);
    m_elapsed->setMinimumWidth(64);
    group(2, "Elapsed Time", m_elapsed);
    m_counter = new instruments::CSevenSegment(this);
    m_counter->SetMinimumDigits(6);
    group(3, "Record Count", m_counter);
    m_span = new QComboBox(this);
    // The entries follow the order of the engine's table, so the chosen index can be handed on as
    // the table index.
    for (std::size_t n = 0; n < graph::kTimeSpanSeconds.size(); ++n)
        m_span->addItem(q(graph::timeSpanText(static_cast<int>(n))));
    group(4, "Time Span", m_span);
    m_scan = new QComboBox(this);
    for (std::size_t n = 0; n < graph::kScanTimeNs.size(); ++n)
        m_scan->addItem(q(graph::scanTimeText(static_cast<int>(n))));
    group(5, "Scan Time", m_scan);
    m_recordTime = new QComboBox(this);
    for (std::size_t n = 0; n < graph::kRecordTimeSeconds.size(); ++n)
        m_recordTime->addItem(q(graph::recordTimeText(static_cast<int>(n))));
    group(6, "Record Time", m_recordTime);
    m_layout->addLayout(status);
    // A fill from the set-up changes the index too, and a list without a choice reports -1.
    // Neither may reach the engine as the user's choice.
    connect(m_span, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!m_filling && i >= 0)
            m_engine->setTimeSpan(i);
    });
    connect(m_scan, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!m_filling && i >= 0)
            m_engine->setScanTime(i);
    });
    connect(m_recordTime, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!m_filling && i >= 0)
            m_engine->setRecordTime(i);
    });

    m_tabs = new QTabWidget(this);
    m_tabs->setTabPosition(QTabWidget::South);
    // The pages take this window as their owner object, and are made after the plot and the status
    // row.
    m_channelPage = new CDlgGraphPropChannel(*this, m_tabs);
    m_viewPage = new CDlgGraphPropView(*this, m_tabs);
    m_eventPage = new CDlgGraphPropEvent(*this, m_tabs);
    m_tabs->addTab(m_channelPage, QStringLiteral("Channel"));
    m_tabs->addTab(m_viewPage, QStringLiteral("Display"));
    m_tabs->addTab(m_eventPage, QStringLiteral("Trigger"));
    m_tabs->setCurrentIndex(0);
    m_tabs->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_layout->addWidget(m_tabs);
}

void CDlgGraphMonitoring::buildMenus()
{
    const respak::ResourceLoader *resources = m_env->Resources();
    const std::optional<respak::Menu> menu = resources ? resources->menu(198) : std::optional<respak::Menu>();
    for (int g = 0; g < 3; ++g) {
        // Without resources, or with too few entries, the title starts empty; ApplyMenuTexts puts
        // the text in later.
        const QString title = menu && g < menu->entries.size() ? menu->entries.at(g).text : QString();
        m_menus[g] = m_menuBar->addMenu(title);
        m_menus[g]->setObjectName(QStringLiteral("graphMenu%1").arg(g));
        // The placeholders 32998-33000, filled from the language file at
        // every opening.
        m_menus[g]->menuAction()->setData(32998 + g);
        // Without language texts the menu is left without its controller. The pause state is
        // passed as a call, so the menu reads the state of that moment and not the one at
        // start-up.
        if (const lang::CLangIni *texts = m_env->MenuTexts())
            new menus::CControlMenu_Graphic(*this, *texts, [this] { return m_env->CommunicationPaused(); },
                                            m_menus[g], g);
    }
}

void CDlgGraphMonitoring::ApplyMenuTexts()
{
    const char *fallback[] = {"File", "Monitoring", "View"};
    for (int g = 0; g < 3; ++g) {
        m_menus[g]->setTitle(q(text("Graphic Menu", std::to_string(g), fallback[g])));
        m_menus[g]->menuAction()->setToolTip(QString());
    }
    // Tooltips by button position; Print, the twelfth button, reads "11".
    for (std::size_t n = 0; n < m_toolButtons.size(); ++n)
        m_toolButtons[n]->setToolTip(
            q(text("Toolbar Graphic Tooltip", std::to_string(n), m_toolButtons[n]->text().toStdString())));
}

void CDlgGraphMonitoring::ApplyCaptions()
{
    setWindowTitle(q(text("Graphic Control", "Title", "Graph Monitoring")));
    const char *fallback[] = {"Record", "Trigger", "Elapsed Time", "Record Count", "Time Span", "Scan Time",
                              "Record Time"};
    // The keys count from 1 and the labels from 0: "Title01" is label 0 and "Title07" is label 6.
    for (int k = 0; k < 7; ++k)
        m_statusTitles[k]->setText(q(text("Graphic Control", "Title0" + std::to_string(k + 1), fallback[k])));
    const char *tabs[] = {"Channel", "Display", "Trigger"};
    for (int k = 0; k < 3; ++k)
        m_tabs->setTabText(k, q(text("Graphic Control", "Tab0" + std::to_string(k + 1), tabs[k])));
    m_channelPage->ApplyTexts();
    m_eventPage->ApplyTexts();
    m_viewPage->ApplyTexts();

    // The not-used text: the first entry of every list, the stored names
    // that hold it, and the titles of the traces that show it.
    const std::string old = m_engine->notUsedText();
    // The old text has to be copied before this call, as it is what the stored names are compared
    // with below.
    m_engine->refreshNotUsedText();
    const std::string now = m_engine->notUsedText();
    for (int n = 0; n < kChannelCount; ++n) {
        graph::ChannelSetup &c = m_setup.channels[n];
        graph::ChannelRuntime &r = m_engine->runtime(n);
        // Just a name that equals the old not-used text is exchanged. A real station or parameter
        // name is data and is not translated.
        if (c.idName == old)
            c.idName = now;
        if (c.addrName == old)
            c.addrName = now;
        if (!r.driveList.empty())
            r.driveList[0] = now;
        if (!r.dataList.empty())
            r.dataList[0] = now;
        // A trace has a title of its own when its channel is on with a station and a parameter
        // chosen. All others show the not-used text and need the new wording.
        const bool titled = c.on && r.driveSelection > 0 && r.dataSelection > 0
                            && r.dataSelection < static_cast<int>(r.dataList.size());
        if (!titled)
            m_plot->SetTraceTitle(n, q(now));
        fillChannelRow(n);
    }
}

void CDlgGraphMonitoring::RefreshLanguage()
{
    const std::string name = m_env->LanguageName();
    // The language file is compared by name without regard to case, and the same name ends the
    // call before any text is read again.
    if (QString::fromStdString(name).compare(QString::fromStdString(m_languageApplied), Qt::CaseInsensitive) == 0)
        return;
    m_languageApplied = name;
    ApplyMenuTexts();
    ApplyCaptions();
}

void CDlgGraphMonitoring::fillChannelRow(int n)
{
    // The flag is put back to what it was, not cleared, because fillControls calls this in the
    // middle of its own fill and still needs its handlers quiet afterwards.
    const bool was = m_filling;
    m_filling = true;
    CDlgGraphPropChannel::Row &r = m_channelPage->rows[n];
    const graph::ChannelSetup &c = m_setup.channels[n];
    const graph::ChannelRuntime &rt = m_engine->runtime(n);
    {
        const QSignalBlocker quiet(r.on);
        r.on->setChecked(c.on != 0);
    }
    r.on->SetColor(colour(c.colour));
    // Emptying and refilling a list changes its index several times, with a signal for each
    // change, so this belongs under the filling flag.
    r.drive->clear();
    for (const auto &k : rt.driveList)
        r.drive->addItem(q(k));
    r.drive->setCurrentIndex(rt.driveSelection);
    r.data->clear();
    for (const auto &k : rt.dataList)
        r.data->addItem(q(k));
    r.data->setCurrentIndex(rt.dataSelection);
    r.offset->setCurrentIndex(c.offsetIndex);
    r.div->setCurrentIndex(c.divIndex);
    const bool on = c.on != 0;
    // The controls open up step by step: the switch frees the station, a station frees the
    // parameter, and a parameter frees scale, line and colour. Index 0 is the not-used entry and
    // does not count as a choice.
    const bool usable = on && rt.dataSelection > 0;
    r.drive->setEnabled(on);
    r.data->setEnabled(on && rt.driveSelection > 0);
    r.offset->setEnabled(usable);
    r.div->setEnabled(usable);
    // A channel that is off gets no new value, so its last reading is removed and cannot pass for
    // a current one.
    if (!on)
        r.value->clear();

    CDlgGraphPropView &v = *m_viewPage;
    v.lineColour[n]->SetColor(colour(c.colour));
    v.lineColour[n]->setEnabled(usable);
    v.width[n]->setCurrentIndex(c.widthIndex);
    v.width[n]->setEnabled(usable);
    // The graph list may be shorter than the stored index, for example before it is filled. The
    // stored number is then left alone and the list keeps its choice.
    if (c.graphIndex < v.graph[n]->count())
        v.graph[n]->setCurrentIndex(c.graphIndex);
    // The choice of graph has an effect just while the graphs are separate.
    v.graph[n]->setEnabled(usable && m_setup.multiGraph);
    m_filling = was;
}

// Brings all the controls and the plot in line with the set-up, at start-up and after a scope
// file. The order counts: station lists before titles, the range fields before the axes, and the
// axes before the traces are bound to them.
void CDlgGraphMonitoring::fillControls()
{
    m_filling = true;
    m_elapsed->clear();
    m_span->setCurrentIndex(m_setup.timeSpanIndex);
    m_scan->setCurrentIndex(m_setup.scanTimeIndex);
    m_recordTime->setCurrentIndex(m_setup.recordTimeIndex);
    // The eight colours start from their defaults at every fill.
    m_setup.background = graph::kDefaultBackground;
    m_setup.textColour = graph::kDefaultText;
    m_setup.gridColour = graph::kDefaultGrid;
    m_setup.cursorColour = graph::kDefaultCursor;
    // The cursor first takes the grid colour; the picker sets its own.
    m_plot->SetColors(colour(m_setup.background), colour(m_setup.textColour), colour(m_setup.gridColour),
                      colour(m_setup.gridColour));
    CDlgGraphPropView &v = *m_viewPage;
    for (int n = 0; n < kChannelCount; ++n) {
        graph::ChannelSetup &c = m_setup.channels[n];
        c.colour = graph::kDefaultTraceColours[n];
        // The engine is called directly and the row is filled at the end of the loop body, once
        // the trace has its colour, width and title.
        m_engine->FillStationList(n, true);
        const auto &rt = m_engine->runtime(n);
        m_plot->SetTraceColor(n, colour(c.colour));
        m_plot->SetTraceWidth(n, graph::kLineWidth[c.widthIndex]);
        m_plot->SetTraceVisible(n, c.on != 0);
        // The upper limit keeps the title lookup inside the list when the stored choice no longer
        // fits it.
        const bool titled = c.on && rt.dataSelection > 0 && rt.dataSelection < static_cast<int>(rt.dataList.size());
        m_plot->SetTraceTitle(n, q(titled ? rt.dataList[rt.dataSelection] : m_engine->notUsedText()));
        fillChannelRow(n);
    }
    // The view page.
    v.multiGraph->setChecked(m_setup.multiGraph != 0);
    v.graphCount->setText(QString::number(m_setup.graphNumber));
    v.background->SetColor(colour(m_setup.background));
    v.text->SetColor(colour(m_setup.textColour));
    v.grid->SetColor(colour(m_setup.gridColour));
    v.cursor->SetColor(colour(m_setup.cursorColour));
    v.graphCount->setEnabled(m_setup.multiGraph != 0);
    v.apply->setEnabled(m_setup.multiGraph != 0);
    v.arrangement->setEnabled(m_setup.multiGraph != 0);
    for (int n = 0; n < kChannelCount; ++n) {
        // Blocks the signals of the list itself while its entries are replaced.
        const QSignalBlocker quiet(v.graph[n]);
        v.graph[n]->clear();
        for (int g = 1; g <= std::max(1, m_setup.graphNumber); ++g)
            v.graph[n]->addItem(QStringLiteral("Graph %1").arg(g));
        // While the graphs are not separate the list shows "Graph 1", whatever graph the channel
        // has stored.
        v.graph[n]->setCurrentIndex(m_setup.multiGraph && m_setup.channels[n].graphIndex < m_setup.graphNumber
                                        ? m_setup.channels[n].graphIndex
                                        : 0);
    }
    m_plot->SetGrid(m_setup.showGrid != 0);
    m_plot->SetLegend(m_setup.showLegend != 0);
    v.autoScale->setChecked(m_setup.autoScale != 0);
    // The fields are filled before the axes are arranged, because with auto scale off SetUpYAxis
    // has the view page read the range and then uses it.
    v.yMin->setText(q(text::formatF(m_setup.yAxisMin, 2)));
    v.yMax->setText(q(text::formatF(m_setup.yAxisMax, 2)));
    v.yMin->setEnabled(!m_setup.autoScale);
    v.yMax->setEnabled(!m_setup.autoScale);
    v.showGrid->setChecked(m_setup.showGrid != 0);
    v.showLegend->setChecked(m_setup.showLegend != 0);
    // Takes away the old axes and builds new ones, so bindings made earlier would not last; that
    // is why the traces are bound after it.
    ArrangeGraphs(m_setup.multiGraph != 0);
    // The traces on their graphs; the stored graph of a channel stays as it
    // is while the graphs are not separate.
    for (int n = 0; n < kChannelCount; ++n)
        m_plot->SetTraceAxis(n, m_plot->YAxisName(m_setup.multiGraph ? std::max(0, v.graph[n]->currentIndex()) : 0));

    // The event page.
    CDlgGraphPropEvent &e = *m_eventPage;
    e.triggerChannel->setCurrentIndex(m_setup.triggerChannel);
    e.triggerLevel->setText(q(text::formatF(m_setup.triggerLevel, 2)));
    e.triggerEdge->setCurrentIndex(m_setup.triggerEdge ? 1 : 0);
    e.snapShot->setChecked(m_setup.snapShot != 0);
    // The stored snapshot format counts from 1 to 3 and the list from 0, so the default 3 selects
    // the last entry, index 2.
    e.snapFormat->setCurrentIndex(m_setup.snapShotFilterIndex - 1);
    e.recordFolder->setText(q(m_setup.recordPath));
    e.snapFolder->setText(q(m_setup.snapShotPath));
    m_filling = false;
}

// How many axes the set-up asks for. The plot may have another number for a moment, so callers
// that touch the axes check both.
int CDlgGraphMonitoring::AxisCount() const
{
    return m_setup.multiGraph ? std::clamp(m_setup.graphNumber, 1, 4) : 1;
}

// Gives one axis its range, tracking, colour and cursor from the set-up. An axis that does not
// exist is passed over.
void CDlgGraphMonitoring::SetUpYAxis(int axis)
{
    if (axis < 0 || axis >= m_plot->YAxisCount())
        return;
    if (!m_setup.autoScale) {
        // The range is read from the fields first, so text typed there takes part. The plot wants
        // a start and a span: -20 to 150 becomes -20 and 170.
        m_viewPage->ReadRange();
        m_plot->SetYRange(axis, m_setup.yAxisMin, m_setup.yAxisMax - m_setup.yAxisMin);
    }
    m_plot->SetYTracking(axis, m_setup.autoScale != 0);
    if (m_setup.multiGraph) {
        // Axis n takes the colour of channel n, whichever channels are drawn on it. The limit
        // keeps the index inside the channel table.
        m_plot->SetYAxisColor(axis, colour(m_setup.channels[std::min(axis, kChannelCount - 1)].colour));
        // The cursor over all channels takes the grid colour (until the
        // cursor picker sets one again).
        m_plot->SetColors(m_plot->BackgroundColor(), m_plot->TextColor(), m_plot->GridColor(), m_plot->GridColor());
        m_plot->SetCursorAll(true);
    } else {
        m_plot->SetYAxisColor(axis, QColor(255, 255, 255));
        m_plot->SetCursorAll(false);
    }
}

void CDlgGraphMonitoring::ArrangeGraphs(bool multiGraph)
{
    m_plot->RemoveAllYAxes();
    // The plot always keeps one axis: the scope file and the range events
    // read the first.
    const int n = std::clamp(m_setup.graphNumber, 1, 4);
    // Separate graphs with a count of one look like a single graph, so both get one axis over the
    // full height.
    if (!multiGraph || n == 1) {
        m_plot->AddYAxis();
        m_plot->SetYAxisPlacement(0, 0, 100);
        SetUpYAxis(0);
    } else {
        for (int i = 0; i < n; ++i) {
            const int a = m_plot->AddYAxis();
            // Places are in percent of the height: of four graphs, the second runs from 25 to 50.
            m_plot->SetYAxisPlacement(a, i * 100.0 / n, (i + 1) * 100.0 / n);
            SetUpYAxis(a);
        }
    }
    // Traces bound to an axis that is gone go to the first.
    for (int c = 0; c < kChannelCount; ++c)
        if (m_plot->TraceAxis(c) >= m_plot->YAxisCount())
            m_plot->SetTraceAxis(c, m_plot->YAxisName(0));
}

// This and the next three calls work alike: the engine decides and changes the set-up, then the
// row is filled again, so the controls show what was accepted and not what was clicked.
void CDlgGraphMonitoring::FillStationList(int channel, bool apply)
{
    m_engine->FillStationList(channel, apply);
    fillChannelRow(channel);
}

void CDlgGraphMonitoring::SwitchChannel(int channel, bool on)
{
    m_engine->SwitchChannel(channel, on);
    fillChannelRow(channel);
}

void CDlgGraphMonitoring::SelectChannelStation(int channel, int selection)
{
    m_engine->SelectChannelStation(channel, selection);
    fillChannelRow(channel);
}

void CDlgGraphMonitoring::SelectChannelParameter(int channel, int selection)
{
    m_engine->SelectChannelParameter(channel, selection);
    fillChannelRow(channel);
}

// A line width changes neither the lists nor what is enabled, so the row need not be filled again.
void CDlgGraphMonitoring::SetChannelLineWidth(int channel, int index)
{
    m_engine->SetChannelLineWidth(channel, index);
}

void CDlgGraphMonitoring::SetChannelGraph(int channel, int graph)
{
    // Limited to the axes on the plot: with two axes, graph 3 becomes 1, and with none it becomes
    // 0.
    m_engine->SetChannelGraph(channel, std::clamp(graph, 0, std::max(0, m_plot->YAxisCount() - 1)));
}

// Derives every enabled state and check mark from the engine and the set-up, so no command has to
// keep track of them. Files, printing and the view modes need monitoring stopped; recording and
// the trigger need it running.
void CDlgGraphMonitoring::updateActions()
{
    const bool running = m_engine->isMonitorRun();
    const bool recording = m_engine->isRecordRun();
    const bool armed = m_engine->isTriggerRun();
    // Commands that are missing from this table, such as copy, the grid and the pause, stay
    // enabled in every state.
    const std::map<int, bool> enabled = {
        {32900, !running}, {32901, !running}, {32902, !running}, {32977, !running}, {32968, !running},
        {32969, !running}, {32970, !running}, {32964, !running}, {32965, running}, {32908, running && !recording},
        {32966, running && recording}, {32967, running && !armed}, {32911, running && armed},
        {32972, !running}, {32923, !running}};
    // The result of Action is used unchecked, so each number in the table must also be among the
    // commands made in buildUi.
    for (const auto &[id, on] : enabled)
        Action(id)->setEnabled(on);
    // A checkable action flips its own mark when clicked. Setting the marks from the state puts
    // that right when the command changed nothing, as with "Normal" chosen in normal view.
    Action(32916)->setChecked(m_setup.autoScale != 0);
    Action(32904)->setChecked(m_setup.showGrid != 0);
    Action(32963)->setChecked(m_setup.showLegend != 0);
    Action(32972)->setChecked(m_viewMode == 0);
    Action(32923)->setChecked(m_viewMode == 1);
    Action(32878)->setChecked(m_env->CommunicationPaused());
}

// The menu has numbers of its own, which are turned into the toolbar's: 921 becomes 32964,
// monitoring on. Both ways then share RunCommand, and an unknown number is ignored.
void CDlgGraphMonitoring::OnMenuCommand(int id)
{
    static const std::map<int, int> commands = {
        {911, 32900}, {912, 32901}, {913, 32902}, {916, 32971}, {918, 32977}, {920, 32875}, {921, 32964},
        {922, 32965}, {924, 32908}, {925, 32966}, {927, 32967}, {928, 32911}, {930, 32878}, {933, 32916},
        {934, 32904}, {935, 32963}, {951, 32968}, {952, 32969}, {953, 32970}, {961, 32972}, {962, 32923}};
    const auto it = commands.find(id);
    if (it != commands.end())
        RunCommand(it->second);
}

void CDlgGraphMonitoring::RunCommand(int id)
{
    // A disabled command does nothing, wherever it came from.
    if (QAction *a = Action(id); a && !a->isEnabled())
        return;
    // Numbers without a case fall through to the default and just refresh the states.
    switch (id) {
    case 32964:
        m_engine->monitorOn();
        break;
    case 32965:
        m_engine->monitorOff();
        break;
    case 32908:
        m_engine->SetRecordRun(true);
        break;
    case 32966:
        m_engine->SetRecordRun(false);
        break;
    case 32967:
        // The level may still stand as typed text in its field, so it is stored before the engine
        // arms the trigger with it.
        m_eventPage->StoreTriggerLevel();
        m_engine->SetTriggerRun(true);
        break;
    case 32911:
        m_engine->SetTriggerRun(false);
        break;
    case 32916:
        toggleAutoScale();
        break;
    case 32904:
        toggleGrid();
        break;
    case 32963:
        toggleLegend();
        break;
    case 32972:
        setNormalView();
        break;
    case 32923:
        setBrowseView();
        break;
    case 32878:
        m_engine->TogglePauseMode();
        break;
    case 32900:
        openScope();
        break;
    case 32901:
        saveScope(false);
        break;
    case 32902:
        saveScope(true);
        break;
    case 32968:
    case 32969:
    case 32970:
        // The three image commands follow each other, so the difference gives the format: 32968 is
        // 1, 32969 is 2 and 32970 is 3.
        saveScreen(id - 32968 + 1);
        break;
    case 32977:
        printCommand();
        break;
    case 32971:
        copyToClipboard();
        break;
    case 32875:
        hide(); // cancel: monitoring goes on hidden
        break;
    default:
        break;
    }
    // Whatever the command did, including a cancelled dialog, the marks and enabled states are
    // worked out again.
    updateActions();
}

// ---- view options ----

void CDlgGraphMonitoring::toggleAutoScale()
{
    CDlgGraphPropView &v = *m_viewPage;
    // The box on the page is set first and the page's handler called next, so the toolbar takes
    // the same path as a click on the box. The grid and the legend below work the same way.
    v.autoScale->setChecked(!m_setup.autoScale);
    v.OnAutoScale();
    if (m_plot->YAxisCount() > 0)
        m_plot->SetYTracking(0, m_setup.autoScale != 0);
}

void CDlgGraphMonitoring::toggleGrid()
{
    m_viewPage->showGrid->setChecked(!m_setup.showGrid);
    m_viewPage->OnShowGrid();
}

void CDlgGraphMonitoring::toggleLegend()
{
    m_viewPage->showLegend->setChecked(!m_setup.showLegend);
    m_viewPage->OnShowLegend();
}

void CDlgGraphMonitoring::setNormalView()
{
    // Returns to following the data, but just from browsing (mode 1). In normal view it does
    // nothing and so does not clear the plot.
    if (m_viewMode != 1)
        return;
    m_viewMode = 0;
    m_plot->SetBrowse(false);
    m_plot->SetFrozen(false);
    // The traces are cleared here and the axes set up again after it, as browsing may have moved
    // their ranges.
    m_engine->ResetPlot(true);
    // The smaller of the two counts is used because the set-up may ask for more axes than the plot
    // has.
    for (int a = 0; a < std::min(AxisCount(), m_plot->YAxisCount()); ++a)
        SetUpYAxis(a);
    m_plot->SetTracking(true);
}

void CDlgGraphMonitoring::setBrowseView()
{
    // Entered just from normal view. The traces stay, and browsing is merely allowed on the plot.
    if (m_viewMode != 0)
        return;
    m_viewMode = 1;
    m_plot->SetBrowse(true);
}

void CDlgGraphMonitoring::onYAxisRangeChange(int axis, double oldMin, double, double newMin, double newSpan)
{
    // The auto scale grows downward with "YAxis Max" as the top, so long as
    // that leaves the data above in view.
    if (!m_engine->isMonitorRun() || newMin >= oldMin || !m_plot->YTracking(axis))
        return;
    // With "YAxis Max" at 100, a new minimum of -20 and a span of 70, the data ends at 50, so the
    // top becomes 100 and the range is set to -20 with a span of 120. Had the data reached 130,
    // the top would stay at 130.
    const double top = std::max(m_setup.yAxisMax, newMin + newSpan);
    // A span that already fits is left alone. The change made here keeps the minimum, so a signal
    // it causes ends at the test above and does not go round in circles.
    if (top - newMin != newSpan)
        m_plot->SetYRange(axis, newMin, top - newMin);
}

// Moves the view back to 0 with its width kept. The range set here starts at 0, so a further
// signal finds nothing to do. While monitoring runs the engine has charge of the x range.
void CDlgGraphMonitoring::onXAxisRangeChange(double, double, double newMin, double newSpan)
{
    // Browsing never shows x below 0.
    if (!m_engine->isMonitorRun() && newMin < 0)
        m_plot->SetXRange(0, newSpan);
}

// ---- scope files ----

graph::ScopeData CDlgGraphMonitoring::captureScope() const
{
    graph::ScopeData d;
    d.elapsedSeconds = static_cast<std::int32_t>(m_engine->elapsedSeconds());
    d.timeSpanIndex = m_setup.timeSpanIndex;
    // The file has room for one y range, so that of the first axis stands for all. The plot gives
    // a start and a span, from which the maximum is added up.
    d.yMin = m_plot->YMin(0);
    d.yMax = m_plot->YMin(0) + m_plot->YSpan(0);
    d.graphCount = m_setup.graphNumber;
    d.multiGraph = m_setup.multiGraph;
    for (int n = 0; n < kChannelCount; ++n) {
        const graph::ChannelSetup &c = m_setup.channels[n];
        graph::ScopeChannel &s = d.channels[n];
        s.on = c.on;
        s.id = c.id;
        // Keeps the low 16 bits and stores them signed: 40000 becomes -25536. LoadScopeFile goes
        // the same way back.
        s.addr = static_cast<std::int16_t>(static_cast<std::uint16_t>(c.addr));
        s.addrIndex = c.addrIndex;
        s.idName = c.idName;
        s.addrName = c.addrName;
        s.offsetIndex = c.offsetIndex;
        s.divIndex = c.divIndex;
        s.colour = c.colour;
        s.widthIndex = c.widthIndex;
        s.graphIndex = c.graphIndex;
        // Points are taken from channels that are on; the others keep their settings and have an
        // empty trace.
        if (c.on)
            m_plot->ForEachPoint(n, [&](double x, double y, bool valid) {
                // A gap is kept as a time without a value, so the break in the line is there again
                // after loading.
                d.points[n].push_back({x, valid ? std::optional<double>(y) : std::nullopt});
            });
    }
    return d;
}

namespace {

FileRequest scopeRequest(std::string title, std::string kind, std::string folder)
{
    FileRequest request;
    request.title = std::move(title);
    // The filter is a text and a pattern parted by bars and closed by two bars, as in "Scope File
    // (*.sco)|*.sco||".
    request.filter = kind + " (*.sco)|*.sco||";
    request.defaultExtension = "sco";
    request.startFolder = std::move(folder);
    request.overwritePrompt = true;
    return request;
}

// The folder of the file in use comes first, then the one from the program's settings. With
// neither the result is empty and the dialog gets no starting folder.
std::string scopeFolder(const std::string &current)
{
    if (!current.empty())
        return QFileInfo(q(current)).absolutePath().toStdString();
    // [Main] "Scope File Dir" of the program's settings, only read.
    return QSettings().value(QStringLiteral("Main/Scope File Dir")).toString().toStdString();
}

} // namespace

void CDlgGraphMonitoring::openScope()
{
    // A cancelled dialog gives no path, and then nothing is loaded and no message is shown.
    const FileRequest request =
        scopeRequest(text("Graphic Control", "FileOpenTitle", "Open Scope File"),
                     text("Graphic Control", "FindTitle", "Scope File"), scopeFolder(m_scopePath));
    if (auto path = prompt().openFile(this, request))
        LoadScopeFile(*path);
}

void CDlgGraphMonitoring::saveScope(bool as)
{
    // An empty path means ask. "Save as" asks every time, a plain save just until a file has been
    // loaded or saved; after that it writes to the same file without a question.
    std::string path = as ? std::string() : m_scopePath;
    if (path.empty()) {
        FileRequest request = scopeRequest(
            as ? text("Graphic Control", "FileSaveAsTitle", "Save Scope File As")
               : text("Graphic Control", "FileSaveTitle", "Save Scope File"),
            text("Graphic Control", "FindTitle", "Scope File"), scopeFolder(m_scopePath));
        // The current name is offered again, so saving under a similar name needs little typing.
        if (!m_scopePath.empty())
            request.startName = QFileInfo(q(m_scopePath)).fileName().toStdString();
        auto chosen = prompt().saveFile(this, request);
        if (!chosen)
            return;
        path = *chosen;
    }
    SaveScopeFile(path);
}

bool CDlgGraphMonitoring::SaveScopeFile(const std::string &path)
{
    // The path is taken over after the file has been written. When a "save as" fails, the next
    // plain save still goes to the former file.
    std::string error;
    if (!graph::CScopeFile::Save(path, captureScope(), &error)) {
        m_env->Message(text("Message", "GraphicMsg12", "It fails to save the Scope File") + "\n" + error);
        return false;
    }
    m_scopePath = path;
    m_env->Message(text("Message", "GraphicMsg13", "It saves the Scope File successfully"));
    return true;
}

// Replaces set-up, controls and traces by those of the file. False means the file was refused and
// nothing here was changed.
bool CDlgGraphMonitoring::LoadScopeFile(const std::string &path)
{
    graph::ScopeData d;
    std::string error;
    // The whole file is checked before anything of the set-up changes.
    if (!graph::CScopeFile::Load(path, &d, &error)) {
        m_env->Message(error);
        return false;
    }
    // Ticks are stopped so that no new sample lands among the loaded points. The open command is
    // disabled while monitoring runs, so this matters when the method is called by another way.
    if (m_engine->isMonitorRun()) {
        m_ticks->stop(Timer::Sample);
        m_ticks->stop(Timer::Record);
    }
    m_setup.timeSpanIndex = d.timeSpanIndex;
    m_setup.graphNumber = d.graphCount;
    m_setup.multiGraph = d.multiGraph;
    m_setup.yAxisMin = d.yMin;
    m_setup.yAxisMax = d.yMax;
    for (int n = 0; n < kChannelCount; ++n) {
        // All of the channel but its colour is taken over; fillControls gives the traces their
        // default colours.
        const graph::ScopeChannel &s = d.channels[n];
        graph::ChannelSetup &c = m_setup.channels[n];
        c.on = s.on;
        c.id = s.id;
        // Through the unsigned type a stored -25536 becomes 40000 again; a direct conversion would
        // leave the address negative.
        c.addr = static_cast<std::uint16_t>(s.addr);
        c.addrIndex = s.addrIndex;
        c.idName = s.idName;
        c.addrName = s.addrName;
        c.offsetIndex = s.offsetIndex;
        c.divIndex = s.divIndex;
        c.widthIndex = s.widthIndex;
        c.graphIndex = s.graphIndex;
    }
    // Comes before the lines below because it clears the elapsed time and builds the axes anew,
    // which would undo them.
    fillControls();
    m_elapsed->setText(q(graph::FormatElapsed(d.elapsedSeconds)));
    // Sets the file's range on each axis directly; the range fields show it with two decimals.
    if (!m_setup.autoScale)
        for (int a = 0; a < m_plot->YAxisCount(); ++a)
            m_plot->SetYRange(a, d.yMin, d.yMax - d.yMin);
    // Seconds are divided by the seconds of a day to give the plot's unit: 60 s becomes 1/1440.
    m_plot->SetXRange(0, graph::kTimeSpanSeconds[m_setup.timeSpanIndex] / graph::kSecondsPerDay);
    for (int n = 0; n < kChannelCount; ++n) {
        // Old points go first, so the trace holds the file's points alone, and a channel without
        // stored points ends up empty.
        m_plot->ClearTrace(n);
        for (const auto &p : d.points[n]) {
            if (p.y)
                m_plot->AddPoint(n, p.x, *p.y);
            else
                m_plot->AddGap(n, p.x);
        }
    }
    m_scopePath = path;
    m_plot->SetFrozen(true);
    m_plot->SetBrowse(true);
    m_env->Message(text("Message", "GraphicMsg14", "It opens the Scope File successfully"));
    return true;
}

// ---- images, printing, clipboard ----

QImage CDlgGraphMonitoring::PlotImage() const
{
    // A plot that is very small, or has not been laid out yet, would give a useless picture, so
    // below 100 pixels either way 800 by 400 is used.
    const QSize size = m_plot->size().width() < 100 || m_plot->size().height() < 100 ? QSize(800, 400)
                                                                                      : m_plot->size();
    return m_plot->ToImage(size);
}

bool CDlgGraphMonitoring::SaveImage(const std::string &path, int format)
{
    // In this format a pixel is one 32-bit word, which is what the meta file writer reads below.
    const QImage image = PlotImage().convertToFormat(QImage::Format_RGB32);
    if (format == 1) {
        std::string error;
        // The writer wants the row length in pixels, not bytes: 1200 bytes are 300 pixels. The
        // error text stays here, and the caller learns just that it failed.
        return graph::CEmfWriter::Write(path, image.width(), image.height(),
                                        reinterpret_cast<const std::uint32_t *>(image.constBits()),
                                        static_cast<int>(image.bytesPerLine() / 4), &error);
    }
    if (format == 2) {
        QImageWriter writer(q(path), "jpeg");
        writer.setQuality(100);
        writer.setProgressiveScanWrite(true);
        return writer.write(image);
    }
    if (format == 3)
        return image.save(q(path), "BMP");
    return false;
}

// Saves without asking, under a name from the clock in the snapshot folder. MakeStampedFileName
// picks a free name, so two pictures of one second do not overwrite each other.
bool CDlgGraphMonitoring::saveSnapshot(int format)
{
    const char *ext = format == 1 ? ".emf" : format == 2 ? ".jpg" : ".bmp";
    const std::string name = graph::MakeStampedFileName(m_setup.snapShotPath, m_env->Now(), ext);
    return SaveImage(name, format);
}

void CDlgGraphMonitoring::saveScreen(int format)
{
    static const char *const ext[] = {"emf", "jpg", "bmp"};
    static const char *const names[] = {"Meta File", "JPEG File", "BMP File"};
    // The format must be from 1 to 3, as both tables are read with it unchecked; RunCommand passes
    // nothing else.
    const std::string e = ext[format - 1];
    FileRequest request;
    request.title = text("Graphic Control", "SaveScopeScreen", "Save Scope Screen");
    // The keys count from 1: format 2 reads "FileFormat02" and gives "JPEG File (*.jpg)|*.jpg||".
    request.filter = text("Graphic Control", "FileFormat0" + std::to_string(format), names[format - 1]) + " (*." + e
                     + ")|*." + e + "||";
    request.defaultExtension = e;
    request.startFolder = m_setup.snapShotPath;
    request.overwritePrompt = true;
    const auto path = prompt().saveFile(this, request);
    if (!path)
        return;
    if (!SaveImage(*path, format))
        m_env->Message("It fails to save the image: " + *path);
}

void CDlgGraphMonitoring::PrintPlot(QPrinter &printer)
{
    // The print palette, the screen's colours kept aside.
    const QColor background = m_plot->BackgroundColor(), textColour = m_plot->TextColor(),
                 gridColour = m_plot->GridColor(), cursorColour = m_plot->CursorColor();
    // The axis colours are kept one by one, since with separate graphs each axis has its own.
    std::vector<QColor> axes;
    for (int a = 0; a < m_plot->YAxisCount(); ++a)
        axes.push_back(m_plot->YAxisColor(a));
    const QDateTime now = QDateTime::fromSecsSinceEpoch(m_env->Now());
    m_plot->SetTitle(QLocale(QLocale::English).toString(now.date(), QStringLiteral("dddd, MMMM dd, yyyy")));
    // Title and colours are changed on the real plot widget, so whatever is changed here has to be
    // put back after drawing.
    m_plot->SetColors(Qt::white, Qt::black, gridColour, cursorColour);
    if (!axes.empty())
        m_plot->SetYAxisColor(0, Qt::black);
    {
        // The block ends the painter, and with it the print job, before the screen colours return.
        QPainter painter(&printer);
        const QRect page = painter.viewport();
        const QSize logical(1000, 600);
        // The smaller ratio makes the whole picture fit without distortion: on a page of 5000 by
        // 3600 the ratios are 5 and 6, so it is drawn 5000 by 3000.
        const double scale = std::min(page.width() / double(logical.width()), page.height() / double(logical.height()));
        painter.scale(scale, scale);
        QFont font = painter.font();
        // The font is sized in units of the 1000 by 600 picture, so it grows with the scale and
        // looks alike at any printer resolution.
        font.setPixelSize(12);
        painter.setFont(font);
        m_plot->Render(painter, logical);
    }
    m_plot->SetTitle(QString());
    m_plot->SetColors(background, textColour, gridColour, cursorColour);
    for (int a = 0; a < static_cast<int>(axes.size()); ++a)
        m_plot->SetYAxisColor(a, axes[a]);
    // With separate graphs the axes of switched-on channels take their channel's colour; the
    // others keep the colour put back above.
    if (m_setup.multiGraph)
        for (int n = 0; n < kChannelCount && n < m_plot->YAxisCount(); ++n)
            if (m_setup.channels[n].on)
                m_plot->SetYAxisColor(n, colour(m_setup.channels[n].colour));
}

void CDlgGraphMonitoring::printCommand()
{
    // The page is set to landscape before the dialog, so the user sees that choice and can still
    // change it.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    if (m_env->ChoosePrinter(this, printer))
        PrintPlot(printer);
}

void CDlgGraphMonitoring::copyToClipboard()
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setImage(PlotImage());
}

// ---- run state, showing, closing ----

void CDlgGraphMonitoring::SetMonitorRun(int run, int firstShow)
{
    m_engine->SetMonitorRun(run != 0, firstShow != 0);
    updateActions();
}

void CDlgGraphMonitoring::SetRecordRun(int run)
{
    m_engine->SetRecordRun(run != 0);
    updateActions();
}

void CDlgGraphMonitoring::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Done once, at the first showing; later showings keep the size the user has given the window.
    if (!m_fitted) {
        m_fitted = true;
        fitToScreen();
    }
}

void CDlgGraphMonitoring::fitToScreen()
{
    // The first time the window is taller than the work area, it shrinks
    // to it; the plot, which takes the extra space, absorbs the difference.
    const QRect area = m_env->AvailableGeometry(this);
    // The height of the title bar and border, which the work area has to hold as well. With an
    // area of 768 and a frame of 30, the window itself may be 738 high.
    const int frame = frameGeometry().height() - geometry().height();
    const int room = area.height() - std::max(0, frame);
    if (height() > room && room > 0) {
        // The minimum height wins over the work area, so on a very low screen the window stays
        // taller than the room there is.
        resize(width(), std::max(minimumHeight(), room));
        // Moved to the top as well, since a window made smaller in its old place could still reach
        // below the work area.
        move(x(), area.top());
    }
}

void CDlgGraphMonitoring::closeEvent(QCloseEvent *event)
{
    // Closing tells the engine, unlike the cancel command and Escape, which hide the window and
    // leave the engine as it is.
    m_engine->onClose();
    updateActions();
    event->accept();
}

void CDlgGraphMonitoring::reject()
{
    hide(); // Escape: the cancel command, monitoring goes on hidden
}

// ---- registration ----

void registerGraphMonitor()
{
    // The shell makes the window through this hook, so it needs to know just the interface and not
    // this class.
    shell::shellHooks().createGraphDialog = [](QWidget *frame) -> std::unique_ptr<shell::IGraphDialog> {
        return std::make_unique<CDlgGraphMonitoring>(frame, makeProgramEnvironment(frame));
    };
    shell::shellHooks().frameCommands.push_back([](shell::CMainFrame &frame) {
        // Three command numbers of the main frame open the same window. The handler is kept by the
        // frame it refers to.
        for (int id : {32959, 715, 32993})
            frame.SetCommandHandler(id, [&frame](int) { frame.OnGraphMonitoring(); });
    });
}

} // namespace corvane::graphui
