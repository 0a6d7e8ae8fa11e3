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
#include "corvane/shell/MainFrame.h"
#include "corvane/text.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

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

QColor colour(graph::ColourRef c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// The station registry of the program, read under its own locks.
class RegistrySource final : public graph::IMonitorSource {
public:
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
        const auto info = m->Lookup(key);
        if (!info)
            return false;
        *model = info->GetModelName();
        items->clear();
        for (const auto &item : info->GetItems())
            items->push_back({item.address, std::string(item.name, strnlen(item.name, sizeof item.name)),
                              item.displayType, item.decimals});
        return true;
    }
};

class ProgramEnvironment final : public IGraphEnvironment {
public:
    graph::IMonitorSource &Source() override { return m_source; }
    std::string Text(std::string_view section, std::string_view key, std::string_view fallback) override
    {
        return connections::languageText(section, key, fallback);
    }
    void Message(const std::string &text) override
    {
        connections::askUser(text, PromptButtons::Ok, PromptIcon::None);
    }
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
    RegistrySource m_source;
};

constexpr std::int64_t kNs = 1'000'000;

} // namespace

std::unique_ptr<IGraphEnvironment> makeProgramEnvironment()
{
    return std::make_unique<ProgramEnvironment>();
}

// ---- ticks ----

CTickTimers::CTickTimers(std::function<void(graph::Timer)> tick, bool manual)
    : m_tick(std::move(tick)), m_manual(manual)
{
    m_clock.start();
}

void CTickTimers::start(Timer which, std::int64_t periodNs)
{
    auto &slot = m_slots[which];
    if (!slot) {
        slot = std::make_unique<Slot>();
        slot->timer.setTimerType(Qt::PreciseTimer);
        slot->timer.setSingleShot(true);
        connect(&slot->timer, &QTimer::timeout, this, [this, which] { due(which); });
    }
    slot->period = periodNs;
    ++slot->generation;
    slot->started = m_clock.nsecsElapsed();
    slot->done = 0;
    if (!m_manual)
        slot->timer.start(static_cast<int>(periodNs / kNs));
    else
        slot->timer.stop();
    slot->running = true;
}

void CTickTimers::stop(Timer which)
{
    auto it = m_slots.find(which);
    if (it == m_slots.end())
        return;
    it->second->timer.stop();
    it->second->running = false;
    ++it->second->generation;
}

bool CTickTimers::isActive(Timer which) const
{
    auto it = m_slots.find(which);
    return it != m_slots.end() && it->second->running;
}

void CTickTimers::post(Timer which)
{
    // A post left over from before a stop or restart is dropped.
    auto it = m_slots.find(which);
    const std::uint64_t generation = it == m_slots.end() ? 0 : it->second->generation;
    QMetaObject::invokeMethod(
        this,
        [this, which, generation] {
            auto at = m_slots.find(which);
            if ((at == m_slots.end() ? 0 : at->second->generation) == generation)
                m_tick(which);
        },
        Qt::QueuedConnection);
}

void CTickTimers::due(Timer which)
{
    Slot &slot = *m_slots.at(which);
    const std::int64_t now = m_clock.nsecsElapsed();
    const std::int64_t due = (now - slot.started) / slot.period;
    // Every tick due since the start runs, a late one included.
    while (slot.done < due && slot.running) {
        ++slot.done;
        m_tick(which);
        if (which == Timer::Lamp)
            break; // the lamp toggles once per timeout
    }
    if (which == Timer::Lamp)
        slot.done = due;
    if (!slot.running || &slot != m_slots.at(which).get())
        return;
    const std::int64_t next = slot.started + (slot.done + 1) * slot.period;
    slot.timer.start(static_cast<int>(std::max<std::int64_t>(0, (next - m_clock.nsecsElapsed()) / kNs)));
}

// ---- the engine's seams ----

class CDlgGraphMonitoring::PlotSink final : public graph::IPlotSink {
public:
    explicit PlotSink(CDlgGraphMonitoring &d) : m_d(d) {}
    instruments::CPlotWidget &p() { return *m_d.m_plot; }
    void addPoint(int c, double x, double y) override { p().AddPoint(c, x, y); }
    void addGap(int c, double x) override { p().AddGap(c, x); }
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
    void setViewMode(int) override {}
    double xMax() const override { return m_d.m_plot->XMax(); }
    void setUpFirstYAxis() override
    {
        const auto &s = m_d.m_setup;
        p().SetYTracking(0, s.autoScale != 0);
        if (!s.autoScale)
            p().SetYRange(0, s.yAxisMin, s.yAxisMax - s.yAxisMin);
    }
    void setTraceTitle(int c, const std::string &t) override { p().SetTraceTitle(c, q(t)); }
    void setTraceVisible(int c, bool v) override { p().SetTraceVisible(c, v); }
    void setTraceWidth(int c, int w) override { p().SetTraceWidth(c, w); }
    void setTraceAxis(int c, int g) override { p().SetTraceAxis(c, QStringLiteral("Y-Axis %1").arg(g + 1)); }

private:
    CDlgGraphMonitoring &m_d;
};

class CDlgGraphMonitoring::Host final : public graph::IGraphHost {
public:
    explicit Host(CDlgGraphMonitoring &d) : m_d(d) {}
    std::string text(std::string_view s, std::string_view k, std::string_view f) override
    {
        return m_d.m_env->Text(s, k, f);
    }
    void showMessage(const std::string &t) override { m_d.m_env->Message(t); }
    bool askYesNoIsNo(const std::string &t) override { return m_d.m_env->AskYesNoIsNo(t); }
    void setValueLabel(int c, const std::string &t) override { m_d.m_rows[c].value->setText(q(t)); }
    void setElapsedText(const std::string &t) override { m_d.m_elapsed->setText(q(t)); }
    void setRecordCount(int c) override { m_d.m_counter->SetValue(c); }
    void setRecordLamp(bool on) override { m_d.m_recordLamp->SetOn(on); }
    void toggleRecordLamp() override { m_d.m_recordLamp->SetOn(!m_d.m_recordLamp->IsOn()); }
    void setTriggerLamp(bool on) override { m_d.m_triggerLamp->SetOn(on); }
    void enableTriggerSettings(bool e) override
    {
        for (QWidget *w : std::initializer_list<QWidget *>{m_d.m_triggerChannel, m_d.m_triggerLevel,
                                                           m_d.m_triggerEdge, m_d.m_snapShot, m_d.m_snapFormat})
            w->setEnabled(e);
    }
    void enableRecordFolder(bool) override {}
    std::string triggerLevelText() override { return m_d.m_triggerLevel->text().toStdString(); }
    bool saveSnapshot(int format) override
    {
        const char *ext = format == 1 ? ".emf" : format == 2 ? ".jpg" : ".bmp";
        const std::string name = graph::MakeStampedFileName(m_d.m_setup.snapShotPath, std::time(nullptr), ext);
        return m_d.SaveImage(name, format);
    }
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
    graph::CGraphSettings(m_env->SettingsFile()).LoadSettings(m_setup, m_env->ProgramFolder());
    m_host = std::make_unique<Host>(*this);
    m_sink = std::make_unique<PlotSink>(*this);
    m_ticks = std::make_unique<CTickTimers>([this](Timer t) { tick(t); }, manualTicks);
    m_record = std::make_unique<graph::CRecordFile>([this] { return m_setup.recordPath; });
    m_engine = std::make_unique<graph::CGraphEngine>(m_setup, m_env->Source(), *m_sink, *m_ticks,
                                                     *m_record, *m_host);
    buildUi();
    fillControls();
    m_engine->restoreRunning();
    updateActions();
}

CDlgGraphMonitoring::~CDlgGraphMonitoring()
{
    m_engine->onDestroy();
    graph::CGraphSettings(m_env->SettingsFile()).SaveSettings(m_setup);
}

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

QAction *CDlgGraphMonitoring::Action(int id) const
{
    auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

void CDlgGraphMonitoring::buildUi()
{
    setWindowTitle(q(m_env->Text("Graphic Control", "Title", "Graph Monitoring")));
    auto *layout = new QVBoxLayout(this);
    m_toolBar = new QToolBar(this);
    const struct {
        int id;
        const char *text;
        bool checkable;
    } commands[] = {{32900, "Open", false},     {32901, "Save", false},    {0, nullptr, false},
                    {32964, "MonOn", false},    {32965, "MonOff", false},  {32908, "RecOn", false},
                    {32966, "RecOff", false},   {32967, "TrgOn", false},   {32911, "TrgOff", false},
                    {0, nullptr, false},        {32916, "AutoScale", true}, {32904, "Grid", true},
                    {32963, "Label", true},     {0, nullptr, false},       {32878, "Mode", true}};
    int position = 0;
    for (const auto &c : commands) {
        if (!c.id) {
            m_toolBar->addSeparator();
            continue;
        }
        QAction *a = m_toolBar->addAction(QString::fromLatin1(c.text));
        a->setData(c.id);
        a->setCheckable(c.checkable);
        a->setToolTip(q(m_env->Text("Toolbar Graphic Tooltip", std::to_string(position++), c.text)));
        connect(a, &QAction::triggered, this, [this, id = c.id] { RunCommand(id); });
        m_actions[c.id] = a;
    }
    layout->addWidget(m_toolBar);

    m_plot = new instruments::CPlotWidget(this);
    m_plot->setMinimumHeight(100);
    for (int n = 0; n < kChannelCount; ++n)
        m_plot->AddTrace();
    layout->addWidget(m_plot, 1);

    auto *status = new QHBoxLayout;
    const auto group = [&](const std::string &key, const char *fallback, QWidget *w) {
        auto *box = new QGroupBox(this);
        auto *l = new QHBoxLayout(box);
        l->addWidget(new QLabel(q(m_env->Text("Graphic Control", key, fallback)), box));
        l->addWidget(w);
        status->addWidget(box);
    };
    m_recordLamp = new instruments::CLedWidget(this);
    m_recordLamp->SetColor(Qt::red);
    m_triggerLamp = new instruments::CLedWidget(this);
    m_triggerLamp->SetColor(Qt::yellow);
    group("Title01", "Record", m_recordLamp);
    group("Title02", "Trigger", m_triggerLamp);
    m_elapsed = new QLabel(QStringLiteral("00:00:00"), this);
    group("Title03", "Elapsed", m_elapsed);
    m_counter = new instruments::CSevenSegment(this);
    m_counter->SetMinimumDigits(6);
    group("Title04", "Count", m_counter);
    m_span = new QComboBox(this);
    for (std::size_t n = 0; n < graph::kTimeSpanSeconds.size(); ++n)
        m_span->addItem(q(graph::timeSpanText(static_cast<int>(n))));
    group("Title05", "Span", m_span);
    m_scan = new QComboBox(this);
    for (std::size_t n = 0; n < graph::kScanTimeNs.size(); ++n)
        m_scan->addItem(q(graph::scanTimeText(static_cast<int>(n))));
    group("Title06", "Sample", m_scan);
    m_recordTime = new QComboBox(this);
    for (std::size_t n = 0; n < graph::kRecordTimeSeconds.size(); ++n)
        m_recordTime->addItem(q(graph::recordTimeText(static_cast<int>(n))));
    group("Title07", "Record", m_recordTime);
    layout->addLayout(status);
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
    auto *channelPage = new QWidget(m_tabs);
    auto *grid = new QGridLayout(channelPage);
    for (int n = 0; n < kChannelCount; ++n) {
        Row &r = m_rows[n];
        r.on = new instruments::CSwitchLed(channelPage);
        r.drive = new QComboBox(channelPage);
        r.data = new QComboBox(channelPage);
        r.offset = new QComboBox(channelPage);
        for (double o : graph::kOffset)
            r.offset->addItem(QString::number(o));
        r.div = new QComboBox(channelPage);
        for (double d : graph::kDivision)
            r.div->addItem(QString::number(d));
        r.value = new QLabel(channelPage);
        r.value->setMinimumWidth(90);
        grid->addWidget(new QLabel(QStringLiteral("CH%1").arg(n + 1), channelPage), n, 0);
        grid->addWidget(r.on, n, 1);
        grid->addWidget(r.drive, n, 2);
        grid->addWidget(r.data, n, 3);
        grid->addWidget(r.offset, n, 4);
        grid->addWidget(r.div, n, 5);
        grid->addWidget(r.value, n, 6);
        connect(r.on, &QAbstractButton::toggled, this, [this, n](bool on) {
            if (!m_filling)
                m_engine->SwitchChannel(n, on);
        });
        connect(r.drive, &QComboBox::activated, this, [this, n](int i) { m_engine->SelectChannelStation(n, i); });
        connect(r.data, &QComboBox::activated, this, [this, n](int i) { m_engine->SelectChannelParameter(n, i); });
        connect(r.offset, &QComboBox::activated, this, [this, n](int i) { m_engine->SetChannelOffset(n, i); });
        connect(r.div, &QComboBox::activated, this, [this, n](int i) { m_engine->SetChannelDivision(n, i); });
    }
    m_tabs->addTab(channelPage, q(m_env->Text("Graphic Control", "Tab01", "Channel")));

    auto *viewPage = new QWidget(m_tabs);
    auto *view = new QHBoxLayout(viewPage);
    m_autoScale = new QCheckBox(QStringLiteral("Auto Scale"), viewPage);
    m_yMin = new QLineEdit(viewPage);
    m_yMax = new QLineEdit(viewPage);
    view->addWidget(m_autoScale);
    view->addWidget(m_yMin);
    view->addWidget(m_yMax);
    connect(m_autoScale, &QCheckBox::toggled, this, [this](bool) {
        if (!m_filling)
            RunCommand(32916);
    });
    m_tabs->addTab(viewPage, q(m_env->Text("Graphic Control", "Tab02", "View")));

    auto *eventPage = new QWidget(m_tabs);
    auto *event = new QHBoxLayout(eventPage);
    m_triggerChannel = new QComboBox(eventPage);
    for (int n = 0; n < kChannelCount; ++n)
        m_triggerChannel->addItem(QStringLiteral("CH%1").arg(n + 1));
    m_triggerLevel = new QLineEdit(eventPage);
    m_triggerEdge = new QComboBox(eventPage);
    m_triggerEdge->addItems({QStringLiteral("Rising"), QStringLiteral("Falling")});
    m_snapShot = new QCheckBox(QStringLiteral("Snap Shot"), eventPage);
    m_snapFormat = new QComboBox(eventPage);
    m_snapFormat->addItems({QStringLiteral("Meta File (*.emf)"), QStringLiteral("JPEG File (*.jpg)"),
                            QStringLiteral("BMP File (*.bmp)")});
    for (QWidget *w : std::initializer_list<QWidget *>{m_triggerChannel, m_triggerLevel, m_triggerEdge,
                                                       m_snapShot, m_snapFormat})
        event->addWidget(w);
    connect(m_triggerChannel, &QComboBox::activated, this, [this](int i) { m_setup.triggerChannel = i; });
    connect(m_triggerEdge, &QComboBox::activated, this, [this](int i) { m_setup.triggerEdge = i; });
    connect(m_snapShot, &QCheckBox::toggled, this, [this](bool on) { m_setup.snapShot = on ? 1 : 0; });
    connect(m_snapFormat, &QComboBox::activated, this, [this](int i) { m_setup.snapShotFilterIndex = i + 1; });
    m_tabs->addTab(eventPage, q(m_env->Text("Graphic Control", "Tab03", "Event")));
    layout->addWidget(m_tabs);
}

void CDlgGraphMonitoring::fillChannelRow(int n)
{
    const bool was = m_filling;
    m_filling = true;
    Row &r = m_rows[n];
    const graph::ChannelSetup &c = m_setup.channels[n];
    const graph::ChannelRuntime &rt = m_engine->runtime(n);
    r.on->setChecked(c.on != 0);
    r.on->SetColor(colour(c.colour));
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
    const bool usable = c.on && rt.dataSelection > 0;
    r.drive->setEnabled(c.on != 0);
    r.data->setEnabled(c.on && rt.driveSelection > 0);
    r.offset->setEnabled(usable);
    r.div->setEnabled(usable);
    m_filling = was;
}

void CDlgGraphMonitoring::fillControls()
{
    m_filling = true;
    m_span->setCurrentIndex(m_setup.timeSpanIndex);
    m_scan->setCurrentIndex(m_setup.scanTimeIndex);
    m_recordTime->setCurrentIndex(m_setup.recordTimeIndex);
    m_setup.background = graph::kDefaultBackground;
    m_setup.textColour = graph::kDefaultText;
    m_setup.gridColour = graph::kDefaultGrid;
    m_setup.cursorColour = graph::kDefaultCursor;
    m_plot->SetColors(colour(m_setup.background), colour(m_setup.textColour), colour(m_setup.gridColour),
                      colour(m_setup.gridColour));
    for (int n = 0; n < kChannelCount; ++n) {
        graph::ChannelSetup &c = m_setup.channels[n];
        c.colour = graph::kDefaultTraceColours[n];
        m_engine->FillStationList(n, true);
        const auto &rt = m_engine->runtime(n);
        m_plot->SetTraceColor(n, colour(c.colour));
        m_plot->SetTraceWidth(n, graph::kLineWidth[c.widthIndex]);
        m_plot->SetTraceVisible(n, c.on != 0);
        const bool titled = c.on && rt.dataSelection > 0 && rt.dataSelection < static_cast<int>(rt.dataList.size());
        m_plot->SetTraceTitle(n, q(titled ? rt.dataList[rt.dataSelection] : m_engine->notUsedText()));
        fillChannelRow(n);
    }
    m_plot->SetGrid(m_setup.showGrid != 0);
    m_plot->SetLegend(m_setup.showLegend != 0);
    m_autoScale->setChecked(m_setup.autoScale != 0);
    m_yMin->setText(q(text::formatF(m_setup.yAxisMin, 2)));
    m_yMax->setText(q(text::formatF(m_setup.yAxisMax, 2)));
    m_yMin->setEnabled(!m_setup.autoScale);
    m_yMax->setEnabled(!m_setup.autoScale);
    m_sink->setUpFirstYAxis();
    m_triggerChannel->setCurrentIndex(m_setup.triggerChannel);
    m_triggerLevel->setText(q(text::formatF(m_setup.triggerLevel, 2)));
    m_triggerEdge->setCurrentIndex(m_setup.triggerEdge ? 1 : 0);
    m_snapShot->setChecked(m_setup.snapShot != 0);
    m_snapFormat->setCurrentIndex(m_setup.snapShotFilterIndex - 1);
    m_filling = false;
}

void CDlgGraphMonitoring::updateActions()
{
    const bool running = m_engine->isMonitorRun();
    const bool recording = m_engine->isRecordRun();
    const bool armed = m_engine->isTriggerRun();
    const std::map<int, bool> enabled = {
        {32900, !running}, {32901, !running},           {32964, !running},
        {32965, running},  {32908, running && !recording}, {32966, running && recording},
        {32967, running && !armed}, {32911, running && armed}};
    for (const auto &[id, on] : enabled)
        if (QAction *a = Action(id))
            a->setEnabled(on);
    Action(32916)->setChecked(m_setup.autoScale != 0);
    Action(32904)->setChecked(m_setup.showGrid != 0);
    Action(32963)->setChecked(m_setup.showLegend != 0);
    Action(32878)->setChecked(m_env->CommunicationPaused());
}

void CDlgGraphMonitoring::RunCommand(int id)
{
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
        m_engine->SetTriggerRun(true);
        break;
    case 32911:
        m_engine->SetTriggerRun(false);
        break;
    case 32916: {
        m_setup.autoScale = !m_setup.autoScale;
        if (!m_setup.autoScale) {
            double lo = text::parseDoublePrefix(m_yMin->text().toStdString());
            double hi = text::parseDoublePrefix(m_yMax->text().toStdString());
            if (hi < lo)
                std::swap(lo, hi);
            m_setup.yAxisMin = lo;
            m_setup.yAxisMax = hi;
            if (m_engine->isMonitorRun())
                m_plot->SetYRange(0, lo, hi - lo);
            m_yMin->setText(q(text::formatF(lo, 2)));
            m_yMax->setText(q(text::formatF(hi, 2)));
        }
        m_plot->SetYTracking(0, m_setup.autoScale != 0);
        m_filling = true;
        m_autoScale->setChecked(m_setup.autoScale != 0);
        m_filling = false;
        m_yMin->setEnabled(!m_setup.autoScale);
        m_yMax->setEnabled(!m_setup.autoScale);
        break;
    }
    case 32904:
        m_setup.showGrid = !m_setup.showGrid;
        m_plot->SetGrid(m_setup.showGrid != 0);
        break;
    case 32963:
        m_setup.showLegend = !m_setup.showLegend;
        m_plot->SetLegend(m_setup.showLegend != 0);
        break;
    case 32878:
        m_engine->TogglePauseMode();
        break;
    case 32900: {
        FileRequest request;
        request.title = m_env->Text("Graphic Control", "FileOpenTitle", "Open Scope File");
        request.filter = m_env->Text("Graphic Control", "FindTitle", "Scope File") + " (*.sco)|*.sco||";
        request.defaultExtension = "sco";
        request.startFolder = m_scopePath;
        if (auto path = prompt().openFile(this, request))
            LoadScopeFile(*path);
        break;
    }
    case 32901: {
        std::string path = m_scopePath;
        if (path.empty()) {
            FileRequest request;
            request.title = m_env->Text("Graphic Control", "FileSaveTitle", "Save Scope File");
            request.filter = m_env->Text("Graphic Control", "FindTitle", "Scope File") + " (*.sco)|*.sco||";
            request.defaultExtension = "sco";
            auto chosen = prompt().saveFile(this, request);
            if (!chosen)
                break;
            path = *chosen;
        }
        SaveScopeFile(path);
        break;
    }
    default:
        break;
    }
    updateActions();
}

graph::ScopeData CDlgGraphMonitoring::captureScope() const
{
    graph::ScopeData d;
    d.elapsedSeconds = static_cast<std::int32_t>(m_engine->elapsedSeconds());
    d.timeSpanIndex = m_setup.timeSpanIndex;
    d.yMin = m_plot->YMin(0);
    d.yMax = m_plot->YMin(0) + m_plot->YSpan(0);
    d.graphCount = m_setup.graphNumber;
    d.multiGraph = m_setup.multiGraph;
    for (int n = 0; n < kChannelCount; ++n) {
        const graph::ChannelSetup &c = m_setup.channels[n];
        graph::ScopeChannel &s = d.channels[n];
        s.on = c.on;
        s.id = c.id;
        s.addr = static_cast<std::int16_t>(static_cast<std::uint16_t>(c.addr));
        s.addrIndex = c.addrIndex;
        s.idName = c.idName;
        s.addrName = c.addrName;
        s.offsetIndex = c.offsetIndex;
        s.divIndex = c.divIndex;
        s.colour = c.colour;
        s.widthIndex = c.widthIndex;
        s.graphIndex = c.graphIndex;
        if (c.on)
            m_plot->ForEachPoint(n, [&](double x, double y, bool valid) {
                d.points[n].push_back({x, valid ? std::optional<double>(y) : std::nullopt});
            });
    }
    return d;
}

bool CDlgGraphMonitoring::SaveScopeFile(const std::string &path)
{
    std::string error;
    if (!graph::CScopeFile::Save(path, captureScope(), &error)) {
        m_env->Message(error);
        return false;
    }
    m_scopePath = path;
    m_env->Message(m_env->Text("Message", "GraphicMsg13", "It saves the Scope File successfully"));
    return true;
}

bool CDlgGraphMonitoring::LoadScopeFile(const std::string &path)
{
    graph::ScopeData d;
    std::string error;
    // The whole file is checked before anything of the set-up changes.
    if (!graph::CScopeFile::Load(path, &d, &error)) {
        m_env->Message(error);
        return false;
    }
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
        const graph::ScopeChannel &s = d.channels[n];
        graph::ChannelSetup &c = m_setup.channels[n];
        c.on = s.on;
        c.id = s.id;
        c.addr = static_cast<std::uint16_t>(s.addr);
        c.addrIndex = s.addrIndex;
        c.idName = s.idName;
        c.addrName = s.addrName;
        c.offsetIndex = s.offsetIndex;
        c.divIndex = s.divIndex;
        c.widthIndex = s.widthIndex;
        c.graphIndex = s.graphIndex;
    }
    fillControls();
    m_elapsed->setText(q(graph::FormatElapsed(d.elapsedSeconds)));
    m_plot->SetXRange(0, graph::kTimeSpanSeconds[m_setup.timeSpanIndex] / graph::kSecondsPerDay);
    for (int n = 0; n < kChannelCount; ++n) {
        m_plot->ClearTrace(n);
        for (const auto &p : d.points[n]) {
            if (p.y)
                m_plot->AddPoint(n, p.x, *p.y);
            else
                m_plot->AddGap(n, p.x);
        }
    }
    m_scopePath = path;
    if (!m_plot->IsFrozen())
        m_plot->SetFrozen(true);
    m_plot->SetBrowse(true);
    m_env->Message(m_env->Text("Message", "GraphicMsg14", "It opens the Scope File successfully"));
    return true;
}

bool CDlgGraphMonitoring::SaveImage(const std::string &path, int format)
{
    const QImage image = m_plot->ToImage(m_plot->size().isEmpty() ? QSize(800, 400) : m_plot->size());
    bool ok = false;
    if (format == 2) {
        QImageWriter writer(q(path), "jpeg");
        writer.setQuality(100);
        writer.setProgressiveScanWrite(true);
        ok = writer.write(image);
    } else if (format == 3) {
        ok = image.save(q(path), "BMP");
    }
    return ok;
}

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

void CDlgGraphMonitoring::RefreshLanguage()
{
    m_engine->refreshNotUsedText();
}

void CDlgGraphMonitoring::closeEvent(QCloseEvent *event)
{
    m_engine->onClose();
    updateActions();
    event->accept();
}

void CDlgGraphMonitoring::reject()
{
    hide(); // cancel: monitoring goes on hidden
}

// ---- registration ----

void registerGraphMonitor()
{
    shell::shellHooks().createGraphDialog = [](QWidget *frame) -> std::unique_ptr<shell::IGraphDialog> {
        return std::make_unique<CDlgGraphMonitoring>(frame, makeProgramEnvironment());
    };
    shell::shellHooks().frameCommands.push_back([](shell::CMainFrame &frame) {
        auto firstShow = std::make_shared<int>(1);
        const auto command = [&frame, firstShow](int) {
            shell::IGraphDialog *dialog = frame.GraphDialog();
            if (!dialog) {
                connections::askUser("Error Creating Dialog Object", PromptButtons::Ok, PromptIcon::Error);
                return;
            }
            QWidget *w = dialog->Widget();
            if (w->isVisible()) {
                w->hide();
                return;
            }
            w->show();
            dialog->RefreshLanguage();
            dialog->SetMonitorRun(dialog->SavedMonitorRun(), *firstShow);
            if (dialog->SavedMonitorRun())
                dialog->SetRecordRun(dialog->SavedRecordRun());
            *firstShow = 0;
        };
        for (int id : {32959, 715, 32993})
            frame.SetCommandHandler(id, command);
    });
}

} // namespace corvane::graphui
