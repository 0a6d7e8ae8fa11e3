// The online parameter view.
#include "corvane/parmviews/ParmOnlineView.h"

#include "OnlineRules.h"

#include "corvane/connections/Dispatch.h"
#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ProgramServices.h"
#include "corvane/controls/HxGrid.h"
#include "corvane/parm/ParmServices.h"
#include "corvane/text.h"
#include "corvane/text_qt.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/GuiCalls.h"
#include "corvane/transfer/ViewJobs.h"

#ifdef CORVANE_HAVE_PARMEDITOR
#include "corvane/parmeditor/ParmEditor.h"
#endif

#include <QApplication>
#include <QCursor>

#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

namespace corvane::parmviews {

namespace {

constexpr int kHiddenBit = 0x8000;

CParmOnlineView *g_current = nullptr;

void viewEditor(CParmOnlineView &view, int row) { view.OpenEditor(row); }
void gridDrag(CParmOnlineView &view) { view.Grid()->DragClip(); }

CParmOnlineView::EditorRunner g_editorRunner = &viewEditor;
CParmOnlineView::DragRunner g_dragRunner = &gridDrag;

// The wait cursor while a read blocks the GUI thread.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// A read request of one parameter. An item the driver never answers reads
// as failed by time-out, not as a zero-filled success.
S_POINT_VAL readRequest(const parm::StationContext &station, int address)
{
    S_POINT_VAL v{};
    text::setField(v.channelName, station.channelName, text::FieldPolicy::Terminated);
    text::setField(v.stationName, station.key, text::FieldPolicy::Terminated);
    v.registerAddress = address;
    v.dataType = 1;
    v.value = -1;
    v.error = 1;
    v.status = 9;
    return v;
}

// Whether a group record may give rows: its number inside the group array
// and a parameter array as long as it says.
bool usableGroup(const S_GROUP_INFO &g, int groupCount)
{
    return g.nGroupNo >= 0 && g.nGroupNo < groupCount && g.nParam >= 0 && (g.nParam == 0 || g.pParam);
}

bool usableCode(int code) { return code >= 0 && code <= 99; }

// One event line per data file that holds entries outside the tables.
void reportDamagedSpec(const connections::CParmOnlineInfo &info, const S_PARA_SPEC *spec)
{
    static std::mutex mutex;
    static std::set<const S_PARA_SPEC *> told;
    {
        std::lock_guard lock(mutex);
        if (!told.insert(spec).second)
            return;
    }
    connections::programServices().AddEventLog(
        "Data file " + info.GetModelName() + " " + info.GetDataFileVersion()
        + ": groups or parameters numbered outside the tables are not shown");
}

} // namespace

// ---------------------------------------------------------------------------
// The read job (view kind 0)
// ---------------------------------------------------------------------------

struct CParmOnlineView::RowSnapshot {
    int row = 0;
    QString groupText;
    QString codeText;
    QString nameText;
    int group = -1;
    int code = 0;
};

struct CParmOnlineView::Snapshot {
    std::vector<RowSnapshot> rows;
    QString key;
    parm::StationContext station; // the bound station, copied when the job starts
    connections::CParmOnlineMap *registry = nullptr;
    QString commErrorText;
};

struct CParmOnlineView::RowResult {
    QString key;
    int row = 0;
    QString groupText;
    QString codeText;
    int group = -1;
    int code = 0;
    bool commFail = false;
    int value = 0;
};

struct CParmOnlineView::ReadJob : transfer::IViewJob, std::enable_shared_from_this<ReadJob> {
    ReadJob(CParmOnlineView *v, IOnlineViewHost &h) : view(v), host(h) {}

    int RunJob(transfer::CDlgReadParm &dialog) override { return run(&dialog); }
    int run(transfer::CDlgReadParm *dialog);

    QPointer<CParmOnlineView> view; // GUI thread only
    IOnlineViewHost &host;
    // The job's copy of the bound station, for the rows' results; GUI
    // thread only. Applying a result takes no registry lock, so the GUI
    // thread never waits for a poll that waits for the read in flight.
    parm::StationContext station;
};

int CParmOnlineView::ReadJob::run(transfer::CDlgReadParm *dialog)
{
    Snapshot snap;
    transfer::runOnGui([this, &snap] {
        if (CParmOnlineView *v = view.data()) {
            snap = v->takeSnapshot();
            station = snap.station;
        }
    });
    const int n = static_cast<int>(snap.rows.size());
    if (n == 0)
        return 1;

    if (!snap.registry || !snap.station.IsRegistered() || snap.key.isEmpty()
        || snap.registry->GetCommError(snap.key.toStdString(), nullptr) != 0) {
        connections::askUser(snap.commErrorText.toStdString(), PromptButtons::Ok, PromptIcon::Warning);
        return 0;
    }

    const parm::StationContext &station = snap.station;
    const auto self = shared_from_this();

    transfer::postToGui([] { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); });
    host.ProgressRange(0, n & 0xFFFF);
    host.ProgressShow(true);
    for (int i = 0; i < n; ++i) {
        if (dialog && dialog->IsCancelled())
            break;
        const RowSnapshot &r = snap.rows[i];
        if (r.group < 0)
            continue; // a row whose group is not in the data file: left as it is
        S_POINT_VAL v = readRequest(station, parm::GetParmAddress(station, r.group, r.code));
        const int rc = connections::dispatch::GetValue(station.busType, 1, &v);
        // A read that ends after Cancel is dropped: Cancel stops at the next
        // check, and the rows from there on stay as they were.
        if (dialog && dialog->IsCancelled())
            break;
        if (rc == 0 && v.error == 0 && dialog)
            dialog->PostStatus(QStringLiteral("[%1] %2\n%3 / %4")
                                   .arg(r.groupText, r.nameText)
                                   .arg(i + 1)
                                   .arg(n));
        host.ProgressPos(i + 1);
        if (rc != 0)
            continue; // the call was refused as a whole: the row stays as it is
        RowResult res{snap.key, r.row, r.groupText, r.codeText, r.group, r.code, v.error != 0, v.value};
        transfer::postToGui([self, res] {
            if (CParmOnlineView *view = self->view.data())
                view->applyRowResult(res, self->station);
        });
    }
    host.ProgressShow(false);
    transfer::postToGui([] { QApplication::restoreOverrideCursor(); });
    return 0;
}

// ---------------------------------------------------------------------------
// The kind-0 editor, owned by the view
// ---------------------------------------------------------------------------

#ifdef CORVANE_HAVE_PARMEDITOR
struct CParmOnlineView::EditorLink : parmeditor::IParmEditorOwner {
    explicit EditorLink(CParmOnlineView &v) : view(v) {}

    controls::CHxGrid *EditorGrid() override { return view.Grid(); }
    int SetCurrentValueText(int row, const QString &text) override
    {
        return view.SetCurrentValueText(row, text);
    }
    int ShownGroup() const override { return view.ShownGroup(); }
    // The editor reads and writes the view's bound station, never another
    // one that happens to be current.
    parm::StationContext EditorStation() const override { return view.BoundContext(); }
    int RpmDisplayMode() const override { return view.Host().HzRpmMode(); }

    CParmOnlineView &view;
    std::unique_ptr<parmeditor::CParmEditor> editor;
};
#else
struct CParmOnlineView::EditorLink {
    std::unique_ptr<QDialog> editor;
};
#endif

void CParmOnlineView::OpenEditor(int row)
{
#ifdef CORVANE_HAVE_PARMEDITOR
    if (!m_editor || !m_editor->editor)
        return;
    if (Grid()->Row() != row)
        Grid()->SetRow(row);
    m_editor->editor->DoModal();
#else
    (void)row;
#endif
}

QDialog *CParmOnlineView::Editor() const
{
    return m_editor ? m_editor->editor.get() : nullptr;
}

// ---------------------------------------------------------------------------
// The view
// ---------------------------------------------------------------------------

CParmOnlineView::CParmOnlineView(IOnlineViewHost &host, QWidget *parent)
    : CParmGridView(host, parent)
    , m_host(host)
{
    setObjectName(QString::number(IdForm));
    Grid()->setObjectName(QString::number(IdGrid));
    InitGridLayout();
    ResizeGrid();

    controls::CHxGrid *g = Grid();
    connect(g, &controls::CHxGrid::DblClick, this, [this] { OnGridDblClick(); });
    connect(g, &controls::CHxGrid::BeforeMouseDown, this, &CParmOnlineView::onBeforeMouseDown,
            Qt::DirectConnection);
    connect(g, &controls::CHxGrid::MouseMove, this,
            [this](Qt::MouseButtons b, Qt::KeyboardModifiers, QPoint pos) { onMouseMove(b, pos); });
    connect(g, &controls::CHxGrid::MouseUp, this,
            [this](Qt::MouseButton, Qt::KeyboardModifiers, QPoint pos) { onMouseUp(pos); });
    connect(g, &controls::CHxGrid::StartDrag, this, [this](const QString &) { OnGridStartDrag(); });

#ifdef CORVANE_HAVE_PARMEDITOR
    m_editor = std::make_unique<EditorLink>(*this);
    m_editor->editor = std::make_unique<parmeditor::CParmEditor>(parmeditor::EditorOnline, *m_editor, this);
#endif

    g_current = this;
    transfer::prepareGuiCalls();
    m_readJob = std::make_shared<ReadJob>(this, host);
    transfer::registerViewJob(transfer::ViewJobOnline, m_readJob);
}

CParmOnlineView::~CParmOnlineView()
{
    transfer::unregisterViewJob(transfer::ViewJobOnline, m_readJob.get());
    m_readJob->view = nullptr;
    if (g_current == this)
        g_current = nullptr;
    m_editor.reset();
}

CParmOnlineView *CParmOnlineView::Current()
{
    return g_current;
}

void CParmOnlineView::SetEditorRunner(EditorRunner runner)
{
    g_editorRunner = runner ? runner : &viewEditor;
}

void CParmOnlineView::SetDragRunner(DragRunner runner)
{
    g_dragRunner = runner ? runner : &gridDrag;
}

parm::StationContext CParmOnlineView::BoundContext() const
{
    auto info = BoundStation();
    return info ? parm::MakeStationContext(std::move(info)) : parm::StationContext{};
}

std::shared_ptr<connections::CParmOnlineInfo> CParmOnlineView::BoundStation() const
{
    if (m_strBoundKey.isEmpty())
        return nullptr;
    connections::CParmOnlineMap *registry = m_host.Registry();
    return registry ? registry->Lookup(m_strBoundKey.toStdString()) : nullptr;
}

void CParmOnlineView::bind(const QString &key)
{
    connections::CParmOnlineMap *registry = m_host.Registry();
    const bool found = registry && registry->Lookup(key.toStdString()) != nullptr;
    m_strBoundKey = found ? key : QString();
}

int CParmOnlineView::ShowCurrentStation(int group)
{
    RefreshHeadersForLanguage();
    const QString key = m_host.CurrentStationKey();
    if (key.isEmpty())
        return 1;
    bind(key);
    const auto info = BoundStation();
    if (info && info->GetParaSpec()) {
        FillGrid(group);
        m_nShownGroup = group;
    } else {
        showNoStation();
    }
    return 0;
}

void CParmOnlineView::RefreshGroup()
{
    const auto info = BoundStation();
    if (info && info->GetParaSpec())
        FillGrid(m_nShownGroup);
    else
        showNoStation();
}

void CParmOnlineView::OnStationDeleted(const QString &key)
{
    if (!key.isEmpty() && key == m_strBoundKey)
        RefreshGroup();
}

// The header row only, and the title of a view that shows no station.
void CParmOnlineView::showNoStation()
{
    Grid()->SetRows(1);
    if (m_bTitled) {
        m_strTitle.clear();
        setWindowTitle(m_strUnboundTitle);
    }
}

void CParmOnlineView::OnActivateView()
{
    if (m_strBoundKey.isEmpty())
        return;
    const QString key = m_host.CurrentStationKey();
    if (key.isEmpty() || key == m_strBoundKey)
        return;
    bind(key);
    RefreshGroup();
}

void CParmOnlineView::FillGrid(int group)
{
    controls::CHxGrid &g = *Grid();
    controls::CHxGrid::HeldUpdates held(g);
    g.SetRows(1);
    const auto info = BoundStation();
    if (!info)
        return;
    const S_PARA_SPEC *spec = info->GetParaSpec();
    if (!spec || !info->GetMessageSpec() || spec->nGroup <= 0 || !spec->pGroup)
        return;

    const bool all = group < 0 || group >= spec->nGroup;
    const bool maker = m_host.MakerGroup();
    std::vector<std::pair<int, const S_PARA_INFO *>> rows;
    bool damaged = false;
    auto addGroup = [&](int pos, bool testGroupAttr) {
        const S_GROUP_INFO &gi = spec->pGroup[pos];
        if (!usableGroup(gi, spec->nGroup)) {
            damaged = true;
            return;
        }
        if (testGroupAttr && !maker && (gi.nAttr & kHiddenBit))
            return;
        for (int i = 0; i < gi.nParam; ++i) {
            const S_PARA_INFO &p = gi.pParam[i];
            if (!usableCode(p.nCode)) {
                damaged = true;
                continue;
            }
            if (!rules::rowHidden(gi.nAttr, p.nAttr, maker, false))
                rows.emplace_back(pos, &p);
        }
    };
    if (all) {
        for (int pos = 0; pos < spec->nGroup; ++pos)
            addGroup(pos, true);
    } else {
        addGroup(group, false);
    }
    if (damaged)
        reportDamagedSpec(*info, spec);

    if (!m_bTitled) {
        m_strUnboundTitle = windowTitle();
        m_bTitled = true;
    }
    m_strTitle = all ? QStringLiteral("ALL") : rules::fieldText(spec->pGroup[group].szName);
    g.SetColHidden(ColGroup, !all);
    g.SetRows(static_cast<int>(rows.size()) + 1);
    const QPixmap picture = m_host.CodePicture();
    const parm::StationContext station = parm::MakeStationContext(info);
    for (std::size_t i = 0; i < rows.size(); ++i)
        fillRow(static_cast<int>(i) + 1, rows[i].first, *rows[i].second, station, picture);
    setWindowTitle(m_strTitle);
}

QString CParmOnlineView::valueText(const S_PARA_INFO &p, int value, const parm::StationContext &station,
                                   QString *unit) const
{
    return rules::valueText(p, value, station.msgSpec, m_host.HzRpmMode(), station.motor1Poles,
                            station.motor2Poles, unit);
}

void CParmOnlineView::fillRow(int row, int groupPos, const S_PARA_INFO &p,
                              const parm::StationContext &station, const QPixmap &picture)
{
    controls::CHxGrid &g = *Grid();
    const S_PARA_SPEC &spec = *station.paraSpec;
    g.SetTextMatrix(row, ColGroup, rules::fieldText(spec.pGroup[groupPos].szName));
    g.SetTextMatrix(row, ColCode, QString::number(p.nCode));
    if (!picture.isNull())
        g.SetCellPicture(row, ColCode, picture);
    g.SetTextMatrix(row, ColName, m_host.HzRpmMode() == 1 ? rules::fieldText(p.szName2) : rules::fieldText(p.szName));
    QString unit;
    g.SetTextMatrix(row, ColDefault, valueText(p, p.nDefault, station, &unit));
    int value = 0;
    if (parm::GetCachedValue(groupPos, p.nCode, station.values, &value) == 0) {
        g.SetTextMatrix(row, ColValue, valueText(p, value, station));
        MarkChangedRow(row);
    }
    g.SetTextMatrix(row, ColUnit, unit);
}

int CParmOnlineView::GetParmAddress(int group, int code) const
{
    return parm::GetParmAddress(BoundContext(), group, code);
}

int CParmOnlineView::FindParmPosition(int group, int code) const
{
    const auto info = BoundStation();
    return info ? parm::FindParmIndex(group, code, info->GetParaSpec()) : -1;
}

int CParmOnlineView::FindGroupNumber(const QString &name) const
{
    const auto info = BoundStation();
    return info ? parm::FindGroupNumber(name.toStdString(), info->GetParaSpec()) : -1;
}

int CParmOnlineView::StoreParmValue(int group, int code, int value)
{
    const parm::StationContext station = BoundContext();
    if (station.IsRegistered())
        parm::StoreParmValue(station, group, code, value, true);
    return 0;
}

QString CParmOnlineView::FormatValue(int displayType, int value, int decimals) const
{
    const auto info = BoundStation();
    return rules::formatValue(displayType, value, decimals, info ? info->GetMessageSpec() : nullptr);
}

QString CParmOnlineView::communicationErrorText(const QString &key) const
{
    QString text = m_host.LanguageText(QStringLiteral("Message"), QStringLiteral("AppMsg01"));
    if (text.isEmpty())
        text = QStringLiteral("Status is Communication Error");
    return QStringLiteral("Drive : %1\n%2").arg(key, text);
}

CParmOnlineView::Snapshot CParmOnlineView::takeSnapshot() const
{
    Snapshot s;
    s.key = m_strBoundKey;
    s.station = BoundContext();
    s.registry = m_host.Registry();
    s.commErrorText = communicationErrorText(s.key.isEmpty() ? m_host.CurrentStationKey() : s.key);
    const controls::CHxGrid &g = *Grid();
    const int rows = g.Rows();
    s.rows.reserve(rows > 1 ? rows - 1 : 0);
    for (int r = 1; r < rows; ++r) {
        RowSnapshot row;
        row.row = r;
        row.groupText = g.TextMatrix(r, ColGroup);
        row.codeText = g.TextMatrix(r, ColCode);
        row.nameText = g.TextMatrix(r, ColName);
        row.group = parm::FindGroupNumber(row.groupText.toStdString(), s.station.paraSpec);
        row.code = row.codeText.toInt();
        s.rows.push_back(std::move(row));
    }
    return s;
}

int CParmOnlineView::ReadAllParameters(transfer::CDlgReadParm *dialog)
{
    return m_readJob->run(dialog);
}

void CParmOnlineView::applyRowResult(const RowResult &res, const parm::StationContext &station)
{
    controls::CHxGrid &g = *Grid();
    // RefreshGroup (or a rebind) may have refilled the grid meanwhile.
    if (res.key != m_strBoundKey || res.row >= g.Rows() || g.TextMatrix(res.row, ColGroup) != res.groupText
        || g.TextMatrix(res.row, ColCode) != res.codeText)
        return;
    if (res.commFail) {
        SetCurrentValueText(res.row, QStringLiteral("CommFail"));
        return;
    }
    const S_PARA_INFO *p = parm::FindParmInfo(res.group, res.code, station.paraSpec);
    if (!station.IsRegistered() || !p)
        return;
    SetCurrentValueText(res.row, valueText(*p, res.value, station));
    parm::StoreParmValue(station, res.group, res.code, res.value, true);
}

void CParmOnlineView::OnGridDblClick()
{
    if (m_host.CommunicationPaused())
        return;
    connections::CParmOnlineMap *registry = m_host.Registry();
    if (!registry || m_strBoundKey.isEmpty()
        || registry->GetCommError(m_strBoundKey.toStdString(), nullptr) != 0) {
        connections::askUser(
            communicationErrorText(m_strBoundKey.isEmpty() ? m_host.CurrentStationKey() : m_strBoundKey)
                .toStdString(),
            PromptButtons::Ok, PromptIcon::Warning);
        return;
    }
    controls::CHxGrid &g = *Grid();
    const int row = g.Row();
    if (g.MouseRow() != row || row < 1 || row >= g.Rows())
        return;
    const parm::StationContext station = BoundContext();
    if (!station.IsRegistered())
        return;
    const int group = parm::FindGroupNumber(g.TextMatrix(row, ColGroup).toStdString(), station.paraSpec);
    const int code = g.TextMatrix(row, ColCode).toInt();
    const S_PARA_INFO *p = parm::FindParmInfo(group, code, station.paraSpec);
    if (!p)
        return; // not a parameter of the bound station's data file
    S_POINT_VAL v = readRequest(station, parm::GetParmAddress(station, group, code));
    int rc = 0;
    {
        WaitCursor wait;
        rc = connections::dispatch::GetValue(station.busType, 1, &v);
    }
    if (rc == 0 && v.error == 0) {
        SetCurrentValueText(row, valueText(*p, v.value, station));
        parm::StoreParmValue(station, group, code, v.value, true);
    }
    g_editorRunner(*this, row);
}

bool CParmOnlineView::OnGridBeforeMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift,
                                            QPoint pos)
{
    if (button != Qt::LeftButton || shift != Qt::NoModifier)
        return false;
    controls::CHxGrid &g = *Grid();
    const int row = g.MouseRow();
    if (row < g.FixedRows())
        return false;
    int r1 = -1, c1 = -1, r2 = -1, c2 = -1;
    g.GetSelection(r1, c1, r2, c2);
    if (row < std::min(r1, r2) || row > std::max(r1, r2))
        return false;
    if (g.ListBoxSelection() && !g.IsSelected(row))
        return false;
    (void)pos; // the first move, not the press, gives the drag's origin
    m_bDragWatch = true;
    m_bDragOrigin = false;
    m_nDragRow = row;
    return true;
}

void CParmOnlineView::onBeforeMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint pos,
                                        bool *cancel)
{
    // A watched press leaves the selection as it is: the moves and the
    // release that follow decide between a drag and a click.
    if (OnGridBeforeMouseDown(button, shift, pos) && cancel)
        *cancel = true;
}

void CParmOnlineView::onMouseMove(Qt::MouseButtons buttons, QPoint pos)
{
    if (!m_bDragWatch)
        return;
    if (!(buttons & Qt::LeftButton)) {
        endDragWatch();
        return;
    }
    if (!m_bDragOrigin) {
        m_dragOrigin = pos;
        m_bDragOrigin = true;
        return;
    }
    const QPoint d = pos - m_dragOrigin;
    if (std::abs(d.x()) + std::abs(d.y()) > DragDistance) {
        endDragWatch();
        g_dragRunner(*this);
    }
}

void CParmOnlineView::onMouseUp(QPoint)
{
    if (!m_bDragWatch)
        return;
    controls::CHxGrid &g = *Grid();
    const int row = m_nDragRow;
    endDragWatch();
    if (g.ListBoxSelection()) {
        g.SetIsSelected(-1, false);
        g.SetIsSelected(row, true);
    }
}

void CParmOnlineView::endDragWatch()
{
    m_bDragWatch = false;
    m_bDragOrigin = false;
    m_nDragRow = -1;
}

void CParmOnlineView::OnGridStartDrag()
{
    m_strDragText = Grid()->Clip();
    m_host.SetExplorerDragText(m_strDragText);
    emit dragStarted(m_strDragText);
}

} // namespace corvane::parmviews
