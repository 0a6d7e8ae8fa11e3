/*
 * Shows a drive's time-event settings as a form and moves them to and from the drive. A read goes
 * through RunLoad and PendingValues into the station's table, which ShowSchedule decodes into
 * m_schedule and the controls. Applying runs the other way: CurrentForm snapshots the controls,
 * CollectSchedule puts them into m_schedule, BuildWritePlan makes m_plan and RunSave sends it step
 * by step. Between their calls to the GUI thread the jobs work from a JobCopy, so the view may
 * close while one runs. RefreshView must bind a station before there is anything to show, and
 * BoundStation looks it up anew on each call.
 */
#include "corvane/timeevent/TimeEventFView.h"

#include "corvane/timeevent/TimeEventRegDlg.h"

#include "corvane/connections/Dispatch.h"
#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ProgramServices.h"
#include "corvane/parm/ParmServices.h"
#include "corvane/text.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/GuiCalls.h"
#include "corvane/transfer/ViewJobs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QCursor>
#include <QDateEdit>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <mutex>
#include <optional>

namespace corvane::timeevent {

namespace {

// The view constructed last. A destroyed view clears it only if it is still the current one.
CTimeEventFView *g_current = nullptr;

QString qs(const std::string &s) { return QString::fromStdString(s); }

// The pickers' range: what a QDateEdit shows without clamping.
const QDate kMinDate(1752, 9, 14);
// Declared with kMinDate at namespace level because the clamp and the picker must agree. If the
// picker's range were narrower, it would change a date by itself and ClockChanged could take that
// for an edit.
const QDate kMaxDate(9999, 12, 31);

// A drive date as the picker can show it: a day past its month's end or a
// date outside the range is clamped.
DriveDate clampDate(DriveDate d)
{
    // The month is clamped first because the number of days depends on it: 31 February 2023
    // becomes the 28th. The year is clamped only for that count, since daysInMonth needs a valid
    // date to give a usable upper bound.
    d.month = std::clamp(d.month, 1, 12);
    d.day = std::clamp(d.day, 1, QDate(std::clamp(d.year, 1752, 9999), d.month, 1).daysInMonth());
    // The year itself goes in unclamped. Year 0 does not exist in QDate, so it is invalid and
    // becomes the minimum; year 12000 is valid but late, and becomes the maximum.
    QDate q(d.year, d.month, d.day);
    if (!q.isValid() || q < kMinDate)
        q = kMinDate;
    if (q > kMaxDate)
        q = kMaxDate;
    return DriveDate{q.year(), q.month(), q.day()};
}

// A time of 1440 or more shows 23:59; a negative one 00:00.
DriveTime clampTime(DriveTime t)
{
    // Compared in minutes, so that 24:00, which is 1440, is caught as well as larger values. QTime
    // has no 24:00 and would be invalid, leaving the picker with something other than m_schedule
    // holds.
    const int minutes = t.hour * 60 + t.minute;
    if (minutes >= 1440)
        return DriveTime{23, 59};
    if (minutes < 0)
        return DriveTime{0, 0};
    return t;
}

// A read request of one parameter; an item the driver never answers reads
// as failed.
S_POINT_VAL request(const parm::StationContext &station, int address, int value)
{
    // Error is set before the call and has to be cleared by an answer. Callers therefore test both
    // the call's return code and this field. Reads pass -1 as the value.
    S_POINT_VAL v{};
    text::setField(v.channelName, station.channelName, text::FieldPolicy::Terminated);
    text::setField(v.stationName, station.key, text::FieldPolicy::Terminated);
    v.registerAddress = address;
    v.dataType = 1;
    v.value = value;
    v.error = 1;
    v.status = 9;
    return v;
}

// Qt keeps override cursors on a stack, so each construction must be matched by one restore. A
// copy would restore twice, hence the deleted copies; the destructor also covers early returns.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace

// ---------------------------------------------------------------------------
// The jobs (view kinds 4 and 5)
// ---------------------------------------------------------------------------

struct CTimeEventFView::Job : transfer::IViewJob {
    // The flag decides which way RunJob goes. One load job and one save job are made per view, and
    // both stay registered for the view's lifetime.
    Job(CTimeEventFView *v, ITimeEventHost &h, bool w) : view(v), host(h), write(w) {}
    int RunJob(transfer::CDlgReadParm &dialog) override
    {
        // A save returns 0 and a load passes on RunLoad's 1.
        if (write) {
            RunSave(*this, &dialog);
            return 0;
        }
        return RunLoad(*this, &dialog);
    }
    // The view is reached only on the GUI thread, through the guarded
    // pointer, so a view closed while the job runs is never touched.
    QPointer<CTimeEventFView> view;
    ITimeEventHost &host; // outlives every view
    bool write;
};

namespace {

// What a job copies from the view when it starts.
struct JobCopy {
    // Filled on the GUI thread in one go and then used by the job alone, so the bus loops need no
    // access to the view or its spec tables. hasGroup stays false when there is no view or
    // station, which is what keeps those loops from running.
    parm::StationContext station;
    bool hasGroup = false;
    std::vector<int> codes;             // group 11's codes in spec order
    std::vector<WriteStep> plan;
    QString groupLoad;                  // [TimeEvent] GroupLoad
    std::string groupName;
    std::map<int, std::string> names;   // parameter names by code
};

// The values a job has read or confirmed, stored into the station's table on
// the GUI thread: the first of a batch posts the call that stores them all,
// so the GUI thread wakes once per batch instead of once per value.
class PendingValues : public std::enable_shared_from_this<PendingValues>
{
public:
    // Must be created with make_shared, because post calls shared_from_this. The posted call holds
    // a reference, so values still waiting are stored even if the job has already returned and
    // dropped its own.
    explicit PendingValues(parm::StationContext station) : m_station(std::move(station)) {}

    void post(int code, int value)
    {
        bool first = false;
        {
            std::lock_guard lock(m_mutex);
            // Emptiness is tested before the value is added, under the same lock. With three posts
            // before the GUI thread wakes, the first sees an empty list and posts the call; the
            // other two only append, and one store takes all three.
            first = m_pending.empty();
            m_pending.emplace_back(code, value);
        }
        if (first)
            transfer::postToGui([self = shared_from_this()] { self->store(); });
    }

private:
    void store()
    {
        // The batch is swapped out under the lock and stored after it is released, so the job is
        // not held up by the table. The swap leaves the list empty, which makes the next post
        // schedule a new call. Order is kept, so of two values for one code the later one wins.
        std::vector<std::pair<int, int>> batch;
        {
            std::lock_guard lock(m_mutex);
            batch.swap(m_pending);
        }
        for (const auto &[code, value] : batch)
            parm::StoreParmValue(m_station, kGroup, code, value, true);
    }

    const parm::StationContext m_station; // the job's copy; read on the GUI thread
    std::mutex m_mutex;
    std::vector<std::pair<int, int>> m_pending; // under m_mutex
};

} // namespace

// Runs the same code as the registered job, but on the dialog the caller passes in.
int CTimeEventFView::LoadFromDrive(transfer::CDlgReadParm *dialog)
{
    return RunLoad(*m_readJob, dialog);
}

void CTimeEventFView::SaveToDrive(transfer::CDlgReadParm *dialog)
{
    RunSave(*m_writeJob, dialog);
}

int CTimeEventFView::RunLoad(Job &job, transfer::CDlgReadParm *dialog)
{
    // The lambda captures by reference and its results are read right after it, so this relies on
    // runOnGui not returning before the lambda has run. The host pointer comes from the job, not
    // from the view, because the view may be gone.
    JobCopy copy;
    ITimeEventHost *host = &job.host;
    transfer::runOnGui([&] {
        dialog->setWindowTitle(host->LanguageText(QStringLiteral("Dialog Common"), QStringLiteral("Loading")));
        // The view and the station are tested only here, on the GUI thread. An early return leaves
        // hasGroup false, so the bus loop is skipped and the function goes straight on to the
        // final refresh.
        CTimeEventFView *view = job.view.data();
        auto station = view ? view->BoundStation() : nullptr;
        if (!station)
            return;
        copy.station = parm::MakeStationContext(station);
        if (const S_GROUP_INFO *g = view->BoundGroup(*station)) {
            copy.hasGroup = true;
            for (int i = 0; i < g->nParam; ++i)
                copy.codes.push_back(g->pParam[i].nCode);
        }
        copy.groupLoad = view->Text("GroupLoad");
    });
    const parm::StationContext &station = copy.station;
    if (station.IsRegistered() && copy.hasGroup && station.hasAddressBase) {
        const int n = static_cast<int>(copy.codes.size());
        host->ProgressRange(0, n);
        host->ProgressShow(true);
        const auto values = std::make_shared<PendingValues>(station);
        // Counts from 1 because i is also the progress position and the "i / n" in the status; the
        // code index is therefore i - 1.
        for (int i = 1; i <= n; ++i) {
            if (dialog->IsCancelled())
                break;
            // Each parameter is a request of its own, so Cancel takes effect between two values
            // and a failed one costs only itself.
            const int code = copy.codes[i - 1];
            S_POINT_VAL v = request(station, parm::GetParmAddress(station, kGroup, code), -1);
            const int rc = connections::dispatch::GetValue(station.busType, 1, &v);
            if (dialog->IsCancelled())
                break; // a read that ends after Cancel is dropped
            // A failed read is neither stored nor shown in the status text, so the station's table
            // keeps what it had for that code. The progress position moves on regardless.
            const bool ok = rc == 0 && v.error == 0;
            if (ok)
                dialog->PostStatus(QStringLiteral("%1\n%2 / %3").arg(copy.groupLoad).arg(i).arg(n));
            host->ProgressPos(i);
            if (ok)
                values->post(code, v.value);
        }
        host->ProgressShow(false);
    }
    // Shown also when cancelled or when the station is missing; served from
    // the wait dialog's loop.
    transfer::runOnGui([&] {
        if (CTimeEventFView *view = job.view.data())
            view->ShowSchedule();
    });
    return 1;
}

void CTimeEventFView::RunSave(Job &job, transfer::CDlgReadParm *dialog)
{
    // As in RunLoad, everything the writes need is copied on the GUI thread first. The plan is
    // copied too, so a later change of m_plan does not reach a save that is running.
    JobCopy copy;
    ITimeEventHost *host = &job.host;
    transfer::runOnGui([&] {
        const int hzRpm = host->HzRpmMode();
        dialog->setWindowTitle(host->LanguageText(QStringLiteral("TimeEvent"), QStringLiteral("Saving")));
        CTimeEventFView *view = job.view.data();
        auto station = view ? view->BoundStation() : nullptr;
        if (!station)
            return;
        copy.station = parm::MakeStationContext(station);
        copy.hasGroup = view->BoundGroup(*station) != nullptr;
        copy.plan = view->m_plan;
        // The spec pointer belongs to the station, which the local shared pointer keeps alive
        // while the names are copied out. After this block only the copied strings are used.
        const S_PARA_SPEC *spec = station->GetParaSpec();
        copy.groupName = GetGroupName(spec, kGroupPosition);
        for (const WriteStep &s : copy.plan)
            copy.names[s.code] = GetParmName(spec, kGroupPosition, s.code, hzRpm);
    });
    host->ProgressRange(0, kWriteTotal);
    host->ProgressShow(true);
    const parm::StationContext &station = copy.station;
    if (station.IsRegistered() && copy.hasGroup) {
        const auto values = std::make_shared<PendingValues>(station);
        const QString groupName = qs(copy.groupName);
        // operator[] would add an empty name for an unknown code, but the names were filled from
        // the same plan whose steps are labelled here.
        auto label = [&](int code, int position) {
            return QStringLiteral("[%1] %2\n%3 / %4")
                .arg(groupName, qs(copy.names[code]))
                .arg(position)
                .arg(kWriteTotal);
        };
        // One write; its result text. Only a confirmed write is stored.
        auto writeOne = [&](const WriteStep &s, int value, bool send) -> QString {
            // Progress moves before the outcome is known, so steps that fail or are not sent count
            // too. A step without a value, or a station without an address base, is reported as
            // failed with no bus call.
            host->ProgressPos(s.position);
            if (!send || !station.hasAddressBase)
                return QStringLiteral("Fail\n") + label(s.code, s.position);
            S_POINT_VAL v = request(station, parm::GetParmAddress(station, kGroup, s.code), value);
            // Two kinds of failure: if the call itself fails the status text is empty, while an
            // error in the answered item gives the "Fail" text with the parameter's name.
            if (connections::dispatch::SetValue(station.busType, 1, &v, 100) != 0)
                return QString();
            if (v.error != 0)
                return QStringLiteral("Fail\n") + label(s.code, s.position);
            values->post(s.code, value);
            return QStringLiteral("Success\n") + label(s.code, s.position);
        };
        // A read-back; none when it failed.
        auto readBack = [&](const WriteStep &s) -> std::optional<int> {
            if (!station.hasAddressBase || dialog->IsCancelled())
                return std::nullopt;
            S_POINT_VAL v = request(station, parm::GetParmAddress(station, kGroup, s.code), -1);
            if (connections::dispatch::GetValue(station.busType, 1, &v) != 0 || v.error != 0)
                return std::nullopt;
            // What the drive answered is stored even when it is not the value that was written, so
            // the table shows the drive's state and not the wish.
            values->post(s.code, v.value);
            return v.value;
        };
        // Cancel is honoured before a step only where the plan marks a cancel point. Steps without
        // the mark are still written after Cancel, which lets the plan keep steps together that
        // belong together.
        for (const WriteStep &s : copy.plan) {
            if (s.cancelPoint && dialog->IsCancelled())
                break;
            QString status;
            // A step with several tries is repeated until the read-back equals the value. Writing
            // 5 with 3 tries and reading back 4, then 5, ends after the second try. Cancel also
            // ends the repetition, as readBack then gives nothing. The read-back only decides
            // about another try; the status is that of the last write.
            if (s.tries > 1) {
                for (int t = 0; t < s.tries; ++t) {
                    status = writeOne(s, s.value.value_or(-1), s.value.has_value());
                    const auto back = readBack(s);
                    if (back && s.value && *back == *s.value)
                        break;
                    if (dialog->IsCancelled())
                        break;
                }
            } else {
                status = writeOne(s, s.value.value_or(-1), s.value.has_value());
            }
            dialog->PostStatus(status);
        }
    }
    host->ProgressShow(false);
}

// ---------------------------------------------------------------------------
// The view
// ---------------------------------------------------------------------------

CTimeEventFView::CTimeEventFView(ITimeEventHost &host, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
{
    // The numeric id serves as the object name, as it does for the controls built below.
    setObjectName(QString::number(IdForm));
    setWindowTitle(QStringLiteral("TimeEvent"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    // The order matters. BuildControls creates the lists and fills m_texts, which ApplyLanguage
    // walks through. SetupListColumns and CreateCellEditors need the lists, and FillCombos fills
    // the cell editors. No station is bound yet, so FillCombos leaves the event, action and month
    // boxes empty for now.
    BuildControls();
    ApplyLanguage();
    m_date->setDate(QDate(2000, 1, 1));
    m_time->setTime(QTime(0, 0));
    SetupListColumns();
    CreateCellEditors();
    FillCombos();

    // The jobs can be started by others as soon as they are registered, so this comes after the
    // form is complete. The view keeps its own references to both jobs for unregistering them and
    // for the direct calls LoadFromDrive and SaveToDrive.
    g_current = this;
    transfer::prepareGuiCalls();
    m_readJob = std::make_shared<Job>(this, host, false);
    m_writeJob = std::make_shared<Job>(this, host, true);
    transfer::registerViewJob(transfer::ViewJobTimeEventLoad, m_readJob);
    transfer::registerViewJob(transfer::ViewJobTimeEventSave, m_writeJob);
    m_host.SetCommandHandler(CommandRead, [this] { OnReadCommand(); });
}

CTimeEventFView::~CTimeEventFView()
{
    // The handler captures this view, so it is taken out before any member goes away.
    m_host.SetCommandHandler(CommandRead, nullptr);
    transfer::unregisterViewJob(transfer::ViewJobTimeEventLoad, m_readJob.get());
    transfer::unregisterViewJob(transfer::ViewJobTimeEventSave, m_writeJob.get());
    // A running job may still hold its Job. QPointer would clear itself only in the base class
    // destructor, after this class's members are gone, so the pointers are cleared here and a
    // later GUI call finds no view.
    m_readJob->view = nullptr;
    m_writeJob->view = nullptr;
    // A newer view may have taken over in the meantime; its pointer must not be cleared by an
    // older one closing.
    if (g_current == this)
        g_current = nullptr;
}

CTimeEventFView *CTimeEventFView::Current()
{
    return g_current;
}

QString CTimeEventFView::Text(const char *key) const
{
    return m_host.LanguageText(QStringLiteral("TimeEvent"), QString::fromLatin1(key));
}

QString CTimeEventFView::Message(const char *key) const
{
    return m_host.LanguageText(QStringLiteral("Message"), QString::fromLatin1(key));
}

// Returns null when nothing is bound or there is no registry, so callers test the result. They
// hold the shared pointer for as long as they use the station's spec or message tables.
std::shared_ptr<connections::CParmOnlineInfo> CTimeEventFView::BoundStation() const
{
    connections::CParmOnlineMap *registry = m_host.Registry();
    if (m_boundKey.isEmpty() || !registry)
        return nullptr;
    return registry->Lookup(m_boundKey.toStdString());
}

// A group without parameters counts as no group, so callers may walk pParam from 0 to nParam
// without further tests. The pointer is into the station's tables and must not outlive the
// caller's hold on the station.
const S_GROUP_INFO *CTimeEventFView::BoundGroup(const connections::CParmOnlineInfo &station) const
{
    const S_GROUP_INFO *g = GroupAt(station.GetParaSpec(), kGroupPosition);
    return g && g->nParam > 0 && g->pParam ? g : nullptr;
}

void CTimeEventFView::BuildControls()
{
    // Object names are more than labels here: ShowSummerTime finds its three captions by them, and
    // focusNextPrevChild passes over widgets without a name.
    auto named = [](QWidget *w, int id) {
        w->setObjectName(QString::number(id));
        return w;
    };
    // Widgets listed in m_texts get their text from ApplyLanguage. The fallback shows only until
    // then, and the key must be a string that outlives the view, since the pointer is kept.
    auto group = [&](int id, const char *key, const char *fallback) {
        auto *box = new QGroupBox(QString::fromLatin1(fallback), this);
        named(box, id);
        m_texts.push_back({box, key});
        return box;
    };
    auto label = [&](QWidget *parent, int id, const char *key, const char *fallback) {
        auto *l = new QLabel(QString::fromLatin1(fallback), parent);
        named(l, id);
        // No key means a fixed text, like the "~" between the dates, which ApplyLanguage then
        // leaves alone.
        if (key)
            m_texts.push_back({l, key});
        return l;
    };

    auto *top = new QGridLayout(this);

    QGroupBox *use = group(1298, "G_Use", "Use");
    m_useOn = new QRadioButton(QStringLiteral("ON"), use);
    m_useOff = new QRadioButton(QStringLiteral("OFF"), use);
    named(m_useOn, IdUseOn);
    named(m_useOff, IdUseOff);
    auto *useGroup = new QButtonGroup(this);
    useGroup->addButton(m_useOn);
    useGroup->addButton(m_useOff);
    m_useOff->setChecked(true);
    auto *useRow = new QHBoxLayout(use);
    useRow->addWidget(m_useOn);
    useRow->addWidget(m_useOff);
    m_apply = new QPushButton(QStringLiteral("Apply"), this);
    named(m_apply, IdApply);
    m_texts.push_back({m_apply, "ButtonOK"});

    QGroupBox *now = group(1293, "G_DriveNow", "Drive Now");
    m_date = new QDateEdit(now);
    named(m_date, IdDate);
    m_date->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    // Set before any date is shown. clampDate keeps values within the same limits, so setDate does
    // not alter them.
    m_date->setDateRange(kMinDate, kMaxDate);
    m_date->setAlignment(Qt::AlignRight);
    m_time = new QTimeEdit(now);
    named(m_time, IdTime);
    m_time->setDisplayFormat(QStringLiteral("HH:mm"));
    m_time->setAlignment(Qt::AlignRight);
    auto *nowRow = new QHBoxLayout(now);
    nowRow->addWidget(m_date);
    nowRow->addWidget(m_time);

    QGroupBox *summer = group(1304, "G_SummerTime", "Summer Time");
    m_summerOn = new QRadioButton(QStringLiteral("ON"), summer);
    m_summerOff = new QRadioButton(QStringLiteral("OFF"), summer);
    named(m_summerOn, IdSummerOn);
    named(m_summerOff, IdSummerOff);
    auto *summerGroup = new QButtonGroup(this);
    summerGroup->addButton(m_summerOn);
    summerGroup->addButton(m_summerOff);
    m_summerOff->setChecked(true);
    m_startMonth = new QComboBox(summer);
    named(m_startMonth, IdStartMonth);
    m_startDay = new QLineEdit(summer);
    named(m_startDay, IdStartDay);
    m_stopMonth = new QComboBox(summer);
    named(m_stopMonth, IdStopMonth);
    m_stopDay = new QLineEdit(summer);
    named(m_stopDay, IdStopDay);
    for (QLineEdit *e : {m_startDay, m_stopDay}) {
        e->setAlignment(Qt::AlignRight);
        // The filter gives the day fields their focus handling: the old value is kept on entry and
        // tested on leaving. The months use their combo signals instead.
        e->installEventFilter(this);
    }
    auto *summerGrid = new QGridLayout(summer);
    summerGrid->addWidget(m_summerOn, 0, 0);
    summerGrid->addWidget(m_summerOff, 0, 1);
    summerGrid->addWidget(label(summer, 1326, "G_SummerTimeStart", "Start Date"), 1, 0);
    summerGrid->addWidget(m_startMonth, 1, 1);
    summerGrid->addWidget(m_startDay, 1, 2);
    summerGrid->addWidget(label(summer, 1331, nullptr, "~"), 1, 3);
    summerGrid->addWidget(label(summer, 1327, "G_SummerTimeStop", "Stop Date"), 2, 0);
    summerGrid->addWidget(m_stopMonth, 2, 1);
    summerGrid->addWidget(m_stopDay, 2, 2);

    QGroupBox *event = group(1289, "G_TimeEvent", "Time Event");
    m_event = new QComboBox(event);
    named(m_event, IdEvent);
    m_action = new QComboBox(event);
    named(m_action, IdAction);
    m_previewButton = new QPushButton(QStringLiteral("Preview"), event);
    named(m_previewButton, IdPreview);
    m_texts.push_back({m_previewButton, "ButtonPreview"});
    auto *eventGrid = new QGridLayout(event);
    eventGrid->addWidget(label(event, 1296, "T_EventSelect", "Event Select :"), 0, 0);
    eventGrid->addWidget(m_event, 0, 1);
    eventGrid->addWidget(label(event, 1290, "T_EventActionSelect", "Action Select :"), 1, 0);
    eventGrid->addWidget(m_action, 1, 1);
    eventGrid->addWidget(m_previewButton, 0, 2, 2, 1);

    QGroupBox *periods = group(1291, "G_EventPeriod", "Event Period");
    m_periods = new controls::CListCtrlEx(periods);
    // The controls are created in the order Tab should visit them, because focusNextPrevChild
    // takes its order from the child list. Moving a block of this function also moves its place in
    // the tab order.
    named(m_periods, IdPeriods);
    (new QVBoxLayout(periods))->addWidget(m_periods);
    QGroupBox *exceptions = group(1292, "G_EventException", "Event Exception");
    m_exceptions = new controls::CListCtrlEx(exceptions);
    named(m_exceptions, IdExceptions);
    (new QVBoxLayout(exceptions))->addWidget(m_exceptions);

    top->addWidget(use, 0, 0);
    top->addWidget(m_apply, 0, 1);
    top->addWidget(now, 1, 0, 1, 2);
    top->addWidget(summer, 2, 0, 1, 2);
    top->addWidget(event, 3, 0, 1, 2);
    top->addWidget(periods, 4, 0, 1, 2);
    top->addWidget(exceptions, 5, 0, 1, 2);

    QPalette tip;
    tip.setColor(QPalette::ToolTipBase, Qt::black);
    tip.setColor(QPalette::ToolTipText, Qt::white);
    m_action->setPalette(tip);
    m_summerOn->setPalette(tip);

    connect(m_apply, &QPushButton::clicked, this, &CTimeEventFView::OnApply);
    connect(m_previewButton, &QPushButton::clicked, this, &CTimeEventFView::OnPreview);
    // activated and clicked fire for the user's own actions only, not when code sets an index or a
    // check. ShowSchedule can therefore fill the form without starting these handlers, and calls
    // those it needs itself.
    connect(m_event, &QComboBox::activated, this, [this] { OnEventSelChange(); });
    connect(m_action, &QComboBox::activated, this, [this] { OnActionSelChange(); });
    connect(m_summerOn, &QRadioButton::clicked, this, [this] { ShowSummerTime(true); });
    connect(m_summerOff, &QRadioButton::clicked, this, [this] { ShowSummerTime(false); });
    connect(m_startMonth, &QComboBox::activated, this, [this] { OnSummerMonthChange(true); });
    connect(m_stopMonth, &QComboBox::activated, this, [this] { OnSummerMonthChange(false); });
    connect(m_periods, &QTableWidget::cellDoubleClicked, this, [this](int row, int col) {
        // Columns 3 to 9 are the seven weekday cells. A double click switches the "V" on or off,
        // and CurrentForm takes any text in the cell as set.
        if (col >= 3 && col <= 9)
            m_periods->SetItemText(row, col, m_periods->GetItemText(row, col).isEmpty() ? QStringLiteral("V") : QString());
    });
}

void CTimeEventFView::ApplyLanguage()
{
    // The type of the widget decides which setter is used; a widget of another class put into
    // m_texts would be passed over silently. Radio buttons are not in the list and keep ON and
    // OFF.
    for (auto &[widget, key] : m_texts) {
        const QString t = Text(key);
        if (auto *box = qobject_cast<QGroupBox *>(widget))
            box->setTitle(t);
        else if (auto *l = qobject_cast<QLabel *>(widget))
            l->setText(t);
        else if (auto *b = qobject_cast<QPushButton *>(widget))
            b->setText(t);
    }
    m_action->setToolTip(Message("TimeEventMsg05"));
    m_summerOn->setToolTip(Message("TimeEventMsg08"));
}

void CTimeEventFView::SetupListColumns()
{
    // The number of widths is the number of columns: ten for periods, five for exceptions. Title
    // keys come from the prefix and the column, so column 3 of the periods uses "IDX_3".
    struct List {
        controls::CListCtrlEx *list;
        const char *prefix;
        std::vector<int> widths;
    };
    const List lists[] = {
        {m_periods, "IDX_%1", {75, 80, 80, 40, 40, 40, 40, 40, 40, 40}},
        {m_exceptions, "IDX_EX_%1", {85, 80, 80, 50, 40}},
    };
    for (const List &l : lists) {
        // Rows go away on every call, also when only the titles change. RefreshView therefore
        // calls ShowSchedule afterwards, which makes them again.
        l.list->DeleteAllItems();
        const int n = static_cast<int>(l.widths.size());
        // Columns and header are set up on the first call only. Later calls, after a language
        // change for instance, just replace the titles and leave the widths as they are.
        if (l.list->GetColumnCount() == 0) {
            for (int c = 0; c < n; ++c)
                l.list->InsertColumn(c, Text(QString::fromLatin1(l.prefix).arg(c).toLatin1().constData()),
                                     Qt::AlignCenter, l.widths[c]);
            l.list->InitHeader(m_host.CheckBoxes());
        } else {
            for (int c = 0; c < n; ++c)
                if (QTableWidgetItem *h = l.list->horizontalHeaderItem(c))
                    h->setText(Text(QString::fromLatin1(l.prefix).arg(c).toLatin1().constData()));
        }
    }
}

void CTimeEventFView::CreateCellEditors()
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    m_dayEditor = new QLineEdit(this);
    m_dayEditor->setObjectName(QString::number(IdDayEditor));
    m_dayEditor->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_dayEditor));
    m_dayEditor->setAlignment(Qt::AlignCenter);
    // One combo box edits the time columns of both lists, so it can serve only one cell at a time.
    // It is editable and does not insert, so other times than the listed ones can be typed without
    // growing the list.
    m_timeEditor = new QComboBox(this);
    m_monthEditor = new QComboBox(this);
    for (QComboBox *c : {m_timeEditor, m_monthEditor}) {
        c->setObjectName(QString::number(IdComboEditor));
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
    }
    for (QWidget *w : std::initializer_list<QWidget *>{m_dayEditor, m_timeEditor, m_monthEditor}) {
        w->setFont(font);
        w->hide();
    }
    // Puts the cell's text into the editor, which may still hold the text of the last cell it was
    // used for.
    auto begin = [](QWidget *&editor, int, int, QString *text, int, controls::CListCtrlEx *, int) {
        if (auto *c = qobject_cast<QComboBox *>(editor)) {
            c->setEditText(*text);
            c->setMaxVisibleItems(24);
        } else if (auto *e = qobject_cast<QLineEdit *>(editor)) {
            e->setText(*text);
        }
    };
    // An edit that is given up returns 0 without calling OnCellEnd, so the cell keeps its text.
    auto end = [this](QWidget *&, int item, int subItem, QString *text, int, controls::CListCtrlEx *list, int commit) {
        return commit ? OnCellEnd(list, item, subItem, text) : 0;
    };
    m_periods->SetColumnEditor(1, begin, end, m_timeEditor);
    m_periods->SetColumnEditor(2, begin, end, m_timeEditor);
    m_exceptions->SetColumnEditor(1, begin, end, m_timeEditor);
    m_exceptions->SetColumnEditor(2, begin, end, m_timeEditor);
    m_exceptions->SetColumnEditor(3, begin, end, m_monthEditor);
    m_exceptions->SetColumnEditor(4, begin, end, m_dayEditor);
}

int CTimeEventFView::OnCellEnd(controls::CListCtrlEx *list, int item, int subItem, QString *text)
{
    QString typed;
    // The column alone picks the editor. This works because columns 3 and 4 have editors only in
    // the exceptions list; in the periods list they are weekday cells without one.
    if (subItem == 4)
        typed = m_dayEditor->text();
    else
        typed = (subItem == 3 ? m_monthEditor : m_timeEditor)->currentText();
    // The row is passed with the text it had before the edit, because one time may have to be
    // judged against the other.
    std::vector<std::string> row;
    for (int c = 0; c < list->GetColumnCount(); ++c)
        row.push_back(list->GetItemText(item, c).toStdString());
    const CellOutcome o = EndCellEdit(list == m_periods ? ListKind::Period : ListKind::Exception, row, subItem,
                                      typed.toStdString());
    // No cell text means the input was refused: 0 is returned and the old text stays. Otherwise
    // *text carries the accepted form, which may differ from what was typed, and column 2 is
    // changed along with it when the outcome says so.
    if (!o.cell)
        return 0;
    *text = qs(*o.cell);
    if (o.column2)
        list->SetItemText(item, 2, qs(*o.column2));
    return 1;
}

void CTimeEventFView::FillCombos()
{
    auto station = BoundStation();
    const S_GROUP_INFO *g = station ? BoundGroup(*station) : nullptr;
    if (station && g) {
        m_event->clear();
        // Events are recognised by name: both parts must occur in it. At most kEvents are taken,
        // in table order. OnEventSelChange uses the position in this box as the index into
        // m_schedule.events, so that order has to be the order of the events.
        for (int i = 0; i < g->nParam && m_event->count() < kEvents; ++i) {
            const std::string name(TrimRight(text::field(g->pParam[i].szName)));
            if (name.find("T-Event") != std::string::npos && name.find("Period") != std::string::npos)
                m_event->addItem(qs(name));
        }
        if (m_event->count() > 0)
            m_event->setCurrentIndex(0);
        m_action->clear();
        const S_PARA_SPEC *spec = station->GetParaSpec();
        const S_MSG_SPEC *msg = station->GetMessageSpec();
        if (const S_PARA_INFO *p = FindParm(spec, kGroupPosition, kCodeAction)) {
            // Only the options the table holds.
            const int titles = msg && p->nDecimal >= 0 && p->nDecimal < msg->nMsg && msg->pMsg
                                   ? msg->pMsg[p->nDecimal].nTitles
                                   : 0;
            // The parameter's nDecimal selects the message entry here. With nMax 20 and 8 titles,
            // last is 7 and eight options appear; with no titles it is at most -1 and the box
            // stays empty. Option numbers start at 0, so the box's index equals the parameter
            // value.
            const int last = std::min(p->nMax, titles - 1);
            for (int value = 0; value <= last; ++value)
                m_action->addItem(qs(OptionText(msg, p->nDecimal, value)));
        }
        if (m_action->count() > 0)
            m_action->setCurrentIndex(0);
        // The item data holds the month as 1 to 12 while the index runs from 0 to 11. Code that
        // compares dates uses the data, code that selects a month uses the index.
        for (QComboBox *c : {m_startMonth, m_stopMonth}) {
            c->clear();
            for (int m = 1; m <= 12; ++m)
                c->addItem(QLocale().monthName(m, QLocale::ShortFormat), m);
        }
        const int codes[2] = {kCodeSummerStart, kCodeSummerStop};
        QComboBox *months[2] = {m_startMonth, m_stopMonth};
        QLineEdit *days[2] = {m_startDay, m_stopDay};
        for (int i = 0; i < 2; ++i) {
            const S_PARA_INFO *p = FindParm(spec, kGroupPosition, codes[i]);
            // A date is stored as month index times 31 plus day index. The fallback 93 gives 93 /
            // 31 = 3, the fourth month, and 93 % 31 + 1 = 1, so 1 April. A month outside the year
            // leaves the box without a selection.
            const int d = p ? p->nDefault : 93;
            months[i]->setCurrentIndex(d / 31 >= 0 && d / 31 < 12 ? d / 31 : -1);
            days[i]->setText(QString::asprintf("%02d", d % 31 + 1));
        }
    }
    // The cell editors do not depend on a station and are filled in any case. 24:00 is offered as
    // well as 00:00, which makes 25 entries.
    m_timeEditor->clear();
    for (int h = 0; h <= 24; ++h)
        m_timeEditor->addItem(QString::asprintf("%02d:00", h));
    m_monthEditor->clear();
    for (int m = 1; m <= 12; ++m)
        m_monthEditor->addItem(QString::number(m), m);
}

int CTimeEventFView::RefreshView()
{
    connections::CParmOnlineMap *registry = m_host.Registry();
    // The view binds to the host's current station only if the registry knows it; otherwise the
    // binding is dropped, and the form does not go on working with the former station.
    const QString key = m_host.CurrentStationKey();
    if (registry && !key.isEmpty() && registry->Lookup(key.toStdString()))
        m_boundKey = key;
    else
        m_boundKey.clear();
    // The order is fixed: the columns are set up after the binding and before ShowSchedule, which
    // needs the emptied lists and the filled combo boxes.
    ApplyLanguage();
    SetupListColumns();
    FillCombos();
    return ShowSchedule();
}

int CTimeEventFView::ShowSchedule()
{
    WaitCursor wait;
    auto station = BoundStation();
    const S_GROUP_INFO *g = station ? BoundGroup(*station) : nullptr;
    if (station && g) {
        const parm::StationContext ctx = parm::MakeStationContext(station);
        const S_PARA_SPEC *spec = station->GetParaSpec();
        // A value read from the drive comes first, then the table's default, and 0 for a code the
        // table lacks. The form can therefore be shown before anything was read.
        auto value = [&](int code) {
            int v = 0;
            if (parm::GetCachedValue(kGroup, code, ctx.values, &v) == 0)
                return v;
            const S_PARA_INFO *p = FindParm(spec, kGroupPosition, code);
            return p ? p->nDefault : 0;
        };
        m_schedule = DecodeSchedule(value);
        // The clamped values go back into m_schedule, not just into the pickers. ClockChanged
        // later compares the pickers with m_schedule, and an unclamped value there would look like
        // an edit by the user and cause the clock to be written.
        m_schedule.driveDate = clampDate(m_schedule.driveDate);
        m_schedule.driveTime = clampTime(m_schedule.driveTime);
        m_date->setDate(QDate(m_schedule.driveDate.year, m_schedule.driveDate.month, m_schedule.driveDate.day));
        m_time->setTime(QTime(m_schedule.driveTime.hour, m_schedule.driveTime.minute));

        QComboBox *months[2] = {m_startMonth, m_stopMonth};
        QLineEdit *days[2] = {m_startDay, m_stopDay};
        const std::string *texts[2] = {&m_schedule.summerStart, &m_schedule.summerStop};
        for (int i = 0; i < 2; ++i) {
            // The month is selected only when the text is a valid date; the day comes from the
            // plain split, so the field shows a number even when no month can be selected.
            const auto md = ParseMonthDay(*texts[i]);
            months[i]->setCurrentIndex(md ? md->month - 1 : -1);
            int m = 0, d = 0;
            SplitMonthDay(*texts[i], &m, &d);
            days[i]->setText(QString::asprintf("%02d", d));
        }
        // Equal start and stop dates are how "no summer time" is stored, so the switch is derived
        // from them. When it is off, this call also replaces the dates just set.
        ShowSummerTime(m_schedule.summerStart != m_schedule.summerStop);

        // The rows are made again only when they are not all there; the
        // texts of every cell are set below either way.
        if (m_periods->GetItemCount() != kPeriods) {
            m_periods->DeleteAllItems();
            for (int k = 0; k < kPeriods; ++k)
                m_periods->InsertItemWithData(k, QString());
        }
        if (m_exceptions->GetItemCount() != kExceptions) {
            m_exceptions->DeleteAllItems();
            for (int j = 0; j < kExceptions; ++j)
                m_exceptions->InsertItemWithData(j, QString());
        }
        for (int k = 0; k < kPeriods; ++k) {
            m_periods->SetItemText(k, 0, qs(FormatNumberText(Text("TEXT_PERIOD").toStdString(), k + 1)));
            // The weekday cells are cleared first because SetWeekdayMarks only adds marks; without
            // this, days from the former schedule would remain.
            for (int c = 3; c <= 9; ++c)
                m_periods->SetItemText(k, c, QString());
            m_periods->SetItemText(k, 1, qs(m_schedule.periods[k].start));
            m_periods->SetItemText(k, 2, qs(m_schedule.periods[k].end));
            SetWeekdayMarks(k, m_schedule.periods[k].weekdays);
        }
        for (int j = 0; j < kExceptions; ++j) {
            const ExceptionEntry &x = m_schedule.exceptions[j];
            m_exceptions->SetItemText(j, 0, qs(FormatNumberText(Text("TEXT_EXCEPTION").toStdString(), j + 1)));
            m_exceptions->SetItemText(j, 1, qs(x.start));
            m_exceptions->SetItemText(j, 2, qs(x.end));
            const auto md = ParseMonthDay(x.date);
            // An exception without a valid date shows -1 in both the month and the day cell.
            m_exceptions->SetItemText(j, 3, QString::number(md ? md->month : -1));
            m_exceptions->SetItemText(j, 4, QString::asprintf("%02d", md ? md->day : -1));
        }
        (m_schedule.use == 1 ? m_useOn : m_useOff)->setChecked(true);
    }
    // Setting the boxes by code does not run their handlers, so they are called here: first the
    // event, which sets the check marks and the action, then the action, which is tested against
    // the one just selected.
    OnEventSelChange();
    OnActionSelChange();
    m_loaded = true;
    return 1;
}

void CTimeEventFView::ShowSummerTime(bool on)
{
    // setChecked does not emit clicked, so this does not call itself again.
    m_summerOn->setChecked(on);
    m_summerOff->setChecked(!on);
    // Index 3 and day 1 for both give equal dates, which stand for "off". CurrentForm does not
    // look at the ON and OFF buttons, so these equal dates are the only way the choice reaches the
    // schedule.
    if (!on) {
        m_startMonth->setCurrentIndex(3);
        m_stopMonth->setCurrentIndex(3);
        m_startDay->setText(QStringLiteral("1"));
        m_stopDay->setText(QStringLiteral("1"));
    }
    // These captions have no member of their own and are found by the ids given to them in
    // BuildControls. Changing an id there must be repeated here.
    for (int id : {1326, 1327, 1331})
        if (QWidget *w = findChild<QWidget *>(QString::number(id)))
            w->setVisible(on);
    for (QWidget *w : std::initializer_list<QWidget *>{m_startMonth, m_stopMonth, m_startDay, m_stopDay})
        w->setVisible(on);
    // What is shown now becomes the month to fall back to when the user's next choice is refused.
    m_savedStartMonth = m_startMonth->currentIndex();
    m_savedStopMonth = m_stopMonth->currentIndex();
}

void CTimeEventFView::SetEventChecks(int mask)
{
    // Only sets checks and does not clear any, so OnEventSelChange empties both lists first. The
    // row limits cover a list that holds no rows, as after OnReadCommand.
    for (int k = 0; k < kPeriods && k < m_periods->GetItemCount(); ++k)
        if (mask & GetEventMaskBit(0, k))
            m_periods->SetCheck(k, true);
    for (int j = 0; j < kExceptions && j < m_exceptions->GetItemCount(); ++j)
        if (mask & GetEventMaskBit(1, j))
            m_exceptions->SetCheck(j, true);
}

void CTimeEventFView::SetWeekdayMarks(int row, int mask)
{
    // The bits run against the columns: bit 0 is column 9 and bit 6 is column 3. A mask of 0x41
    // marks columns 9 and 3.
    for (int bit = 0; bit <= 6; ++bit)
        if (mask & (1 << bit))
            m_periods->SetItemText(row, 9 - bit, QStringLiteral("V"));
}

void CTimeEventFView::OnEventSelChange()
{
    for (controls::CListCtrlEx *l : {m_periods, m_exceptions})
        for (int r = 0; r < l->GetItemCount(); ++r)
            l->SetCheck(r, false);
    // An empty box gives -1; the checks are then left cleared and the action is not touched.
    const int e = m_event->currentIndex();
    if (e < 0 || e >= kEvents)
        return;
    SetEventChecks(m_schedule.events[e].mask);
    const int action = m_schedule.events[e].action;
    // An action outside the listed options shows as no selection, not as some other action.
    m_action->setCurrentIndex(action >= 0 && action < m_action->count() ? action : -1);
}

void CTimeEventFView::OnActionSelChange()
{
    // With no action chosen there is nothing that could be taken twice, and the bus read below is
    // saved.
    const QString text = m_action->currentText();
    if (text == QStringLiteral("None") || m_action->currentIndex() < 0)
        return;
    WaitCursor wait;
    // Three cases are kept apart: no value means the terminals could not be read, an empty list
    // means none answered, and otherwise there is one entry per input that answered. ActionTaken
    // gets a null pointer for the first.
    std::optional<std::vector<TerminalFunction>> terminals;
    if (auto station = BoundStation()) {
        const S_IO_SPEC *io = station->GetIOSpec();
        const parm::StationContext ctx = parm::MakeStationContext(station);
        if (io && io->nInput > 0 && io->pInput) {
            std::vector<S_POINT_VAL> req;
            for (int i = 0; i < io->nInput; ++i)
                req.push_back(request(ctx, io->pInput[i].nFuncAddr, -1));
            // All inputs go out in one request, on the calling thread, so the form waits for the
            // answer under the wait cursor. The return code covers the call; each item's own error
            // is tested in the loop.
            if (connections::dispatch::GetValue(ctx.busType, static_cast<int>(req.size()), req.data()) == 0) {
                terminals.emplace();
                for (const S_POINT_VAL &v : req) {
                    if (v.error != 0)
                        continue;
                    // The value comes from the drive, so it is checked against the title table
                    // before it is used as an index. A value outside keeps its number with an
                    // empty name.
                    const bool inTable = io->pInputTitle && v.value >= 0 && v.value < io->nInputTitle;
                    terminals->push_back(
                        {inTable ? std::string(text::field(io->pInputTitle[v.value])) : std::string(), v.value});
                }
            }
        }
    }
    if (ActionTaken(text.toStdString(), m_action->currentIndex(), m_event->currentIndex(), m_schedule.events,
                    terminals ? &*terminals : nullptr)) {
        connections::askUser(Message("TimeEventMsg06").toStdString(), PromptButtons::Ok, PromptIcon::Warning);
        // Falls back to the first option. Setting the index by code does not emit activated, so
        // the check does not run again.
        m_action->setCurrentIndex(0);
    }
}

bool CTimeEventFView::eventFilter(QObject *watched, QEvent *event)
{
    const bool start = watched == m_startDay;
    if (start || watched == m_stopDay) {
        // The value is kept on entry because by the time the field is left the old text is gone.
        // FocusOut then decides whether the new text stays.
        if (event->type() == QEvent::FocusIn)
            (start ? m_savedStartDay : m_savedStopDay) = QString::number(
                text::parseIntPrefix((start ? m_startDay : m_stopDay)->text().toStdString()));
        else if (event->type() == QEvent::FocusOut)
            OnSummerDayFocusOut(start);
    }
    // The event is only watched, not consumed, so the line edits still handle their focus changes
    // themselves.
    return QWidget::eventFilter(watched, event);
}

void CTimeEventFView::OnSummerDayFocusOut(bool start)
{
    // The dates are compared as a pair, but only the field being left is put back. A month box
    // without a selection has no data and gives 0 here.
    const int sm = m_startMonth->currentData().toInt();
    const int tm = m_stopMonth->currentData().toInt();
    const std::string sd = m_startDay->text().toStdString();
    const std::string td = m_stopDay->text().toStdString();
    if (start && SummerStartFallsBack(sm, sd, tm, td))
        m_startDay->setText(m_savedStartDay);
    if (!start && SummerStopFallsBack(sm, sd, tm, td))
        m_stopDay->setText(m_savedStopDay);
}

void CTimeEventFView::OnSummerMonthChange(bool start)
{
    const int sm = m_startMonth->currentData().toInt();
    const int tm = m_stopMonth->currentData().toInt();
    const std::string sd = m_startDay->text().toStdString();
    const std::string td = m_stopDay->text().toStdString();
    // Only the box the user changed can fall back. The saved index is renewed afterwards either
    // way, so the next refusal returns to the last accepted month and not to the one first shown.
    if (start) {
        if (SummerStartFallsBack(sm, sd, tm, td))
            m_startMonth->setCurrentIndex(m_savedStartMonth);
        m_savedStartMonth = m_startMonth->currentIndex();
    } else {
        if (SummerStopFallsBack(sm, sd, tm, td))
            m_stopMonth->setCurrentIndex(m_savedStopMonth);
        m_savedStopMonth = m_stopMonth->currentIndex();
    }
}

FormState CTimeEventFView::CurrentForm() const
{
    // A plain copy of the controls that changes nothing, used for applying as well as for the
    // preview. Texts are taken as they stand; judging them is left to the schedule functions.
    FormState f;
    f.useOn = m_useOn->isChecked();
    const QDate d = m_date->date();
    f.date = DriveDate{d.year(), d.month(), d.day()};
    const QTime t = m_time->time();
    f.time = DriveTime{t.hour(), t.minute()};
    f.startMonth = m_startMonth->currentData().toInt();
    f.startDay = m_startDay->text().toStdString();
    f.stopMonth = m_stopMonth->currentData().toInt();
    f.stopDay = m_stopDay->text().toStdString();
    // Lists may be short or empty, so missing rows keep the defaults of FormState.
    for (int k = 0; k < kPeriods && k < m_periods->GetItemCount(); ++k) {
        PeriodRow &r = f.periods[k];
        r.start = m_periods->GetItemText(k, 1).toStdString();
        r.end = m_periods->GetItemText(k, 2).toStdString();
        // days[0] is column 3, the cell that SetWeekdayMarks fills from bit 6; days[6] is column 9
        // and bit 0.
        for (int c = 0; c < 7; ++c)
            r.days[c] = !m_periods->GetItemText(k, 3 + c).isEmpty();
        r.checked = m_periods->GetCheck(k);
    }
    for (int j = 0; j < kExceptions && j < m_exceptions->GetItemCount(); ++j) {
        ExceptionRow &r = f.exceptions[j];
        r.start = m_exceptions->GetItemText(j, 1).toStdString();
        r.end = m_exceptions->GetItemText(j, 2).toStdString();
        r.month = m_exceptions->GetItemText(j, 3).toStdString();
        r.day = m_exceptions->GetItemText(j, 4).toStdString();
        r.checked = m_exceptions->GetCheck(j);
    }
    f.selectedEvent = m_event->currentIndex();
    f.action = m_action->currentIndex();
    return f;
}

// Gives -1 when no station is bound. Without a registry the answer code is 1 and the word 0, and
// DriveStoppedFromStatus decides what that means. OnApply accepts only 1, so an unknown state
// blocks writing just as a running drive does.
int CTimeEventFView::IsDriveStopped() const
{
    connections::CParmOnlineMap *registry = m_host.Registry();
    if (m_boundKey.isEmpty())
        return -1;
    int word = 0;
    const int answer = registry ? registry->GetMonitorValue(m_boundKey.toStdString(), StatusWordAddress, &word) : 1;
    return DriveStoppedFromStatus(false, answer, word);
}

void CTimeEventFView::OnApply()
{
    auto station = BoundStation();
    // The tests run in this order so that the user gets the first reason that applies, and nothing
    // in m_schedule changes until the question below is answered with OK.
    if (!station || IsDriveStopped() != 1) {
        connections::askUser(Message("TimeEventMsg07").toStdString(), PromptButtons::Ok, PromptIcon::Warning);
        return;
    }
    if (!m_loaded) {
        connections::askUser(Message("TimeEventMsg01").toStdString(), PromptButtons::Ok, PromptIcon::Warning);
        return;
    }
    const FormState form = CurrentForm();
    if (IsScheduleChanged(form, m_schedule) == 0) {
        connections::askUser(Message("TimeEventMsg03").toStdString(), PromptButtons::Ok, PromptIcon::Information);
        return;
    }
    if (connections::askUser(Message("TimeEventMsg02").toStdString(), PromptButtons::OkCancel,
                             PromptIcon::Question) != PromptAnswer::Ok)
        return;
    // The clock is written only when a picker differs from what was shown.
    const ClockChange clock = ClockChanged(form, m_schedule);
    // From here on m_schedule holds what the form shows. The clock had to be compared before this,
    // because afterwards the form and m_schedule would agree.
    CollectSchedule(form, m_schedule);
    const S_PARA_SPEC *spec = station->GetParaSpec();
    // The plan is built from the updated schedule, with the table's default for a code or no value
    // if the table lacks it. A step that ends up without a value is reported by RunSave as failed
    // and is not sent.
    m_plan = BuildWritePlan(m_schedule,
                            [spec](int code) -> std::optional<int> {
                                const S_PARA_INFO *p = FindParm(spec, kGroupPosition, code);
                                return p ? std::optional<int>(p->nDefault) : std::nullopt;
                            },
                            clock);
    // Despite its name the call also starts the save job; the id decides. RunSave takes its own
    // copy of m_plan, so the plan must be complete before this line.
    transfer::RunReadJob(transfer::ViewJobTimeEventSave);
}

PreviewTexts CTimeEventFView::MakePreviewTexts() const
{
    PreviewTexts t;
    t.calendar.summerSubject = Text("G_SummerTime").toStdString();
    // Without a station the action callback stays unset, while the other texts are filled in
    // either way.
    if (auto station = BoundStation()) {
        const S_PARA_INFO *p = FindParm(station->GetParaSpec(), kGroupPosition, kCodeAction);
        const S_MSG_SPEC *msg = station->GetMessageSpec();
        // The index is -1 when the table has no action parameter, and it is passed on to
        // OptionText as it is.
        const int index = p ? p->nDecimal : -1;
        // The record lives as long as the shared pointer the callback holds.
        t.calendar.actionText = [station, msg, index](int action) { return OptionText(msg, index, action); };
    }
    t.weekViewType = Text("WeekViewType");
    t.monthViewType = Text("MonthViewType");
    t.periodFormat = Text("TEXT_PERIOD");
    t.exceptionFormat = Text("TEXT_EXCEPTION");
    t.title = Text("PreviewTitle");
    return t;
}

void CTimeEventFView::OnPreview()
{
    // m_preview is kept between calls, so it is emptied first; otherwise entries of the last
    // preview would show again. The preview is made from the form as it stands, so edits that were
    // not applied are included.
    m_preview.Reset();
    CollectPreviewSchedule(CurrentForm(), m_schedule, m_preview);
    CTimeEventRegDlg dialog(m_preview, MakePreviewTexts(), this);
    dialog.exec();
}

void CTimeEventFView::OnReadCommand()
{
    // The rows are removed first, so old values are not on view while the drive is read. RunLoad
    // ends with ShowSchedule even after Cancel, and that makes the rows again.
    m_periods->DeleteAllItems();
    m_exceptions->DeleteAllItems();
    transfer::RunReadJob(transfer::ViewJobTimeEventLoad);
}

bool CTimeEventFView::focusNextPrevChild(bool next)
{
    // Tab moves through the form's controls in their creation order; the
    // frame's subwindow moves no focus of its own.
    QList<QWidget *> order;
    for (QWidget *w : findChildren<QWidget *>()) {
        // The lists are searched through all levels, so inner parts have to be kept out: the line
        // edits inside combo boxes by their parent, helper widgets by their missing name, and the
        // hidden cell editors by their visibility.
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() &&
            w->parentWidget() && !qobject_cast<QLineEdit *>(w->parentWidget()) &&
            !qobject_cast<QComboBox *>(w->parentWidget()) && w->objectName().size() > 0)
            order.push_back(w);
    }
    if (order.isEmpty())
        return false;
    QWidget *focus = QApplication::focusWidget();
    // The focus may sit on an inner widget, such as the line edit of a date picker, so an ancestor
    // of the focus widget counts as the current position.
    qsizetype at = -1;
    for (qsizetype i = 0; i < order.size(); ++i)
        if (order[i] == focus || order[i]->isAncestorOf(focus))
            at = i;
    const qsizetype n = order.size();
    // Steps round the ring without going negative: with five controls, going back from 0 gives (0
    // + 4) % 5 = 4. If the focus is on none of them, Tab starts at the first and Shift+Tab at the
    // last.
    const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
    order[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace corvane::timeevent
