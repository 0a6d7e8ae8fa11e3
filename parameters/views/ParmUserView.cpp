// The user-group view.
#include "corvane/parmviews/ParmUserView.h"

#include "OnlineRules.h"

#include "corvane/connections/Dispatch.h"
#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ProgramServices.h"
#include "corvane/controls/HxGrid.h"
#include "corvane/parameters/ParmUserStore.h"
#include "corvane/parmcore/ParmRules.h"
#include "corvane/text.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/GuiCalls.h"
#include "corvane/transfer/ViewJobs.h"

#ifdef CORVANE_HAVE_PARMEDITOR
#include "corvane/parmeditor/ParmEditor.h"
#endif

#include <QApplication>
#include <QCursor>

#include <vector>

namespace corvane::parmviews {

namespace {

// The view constructed last; Current() hands it out. The constructor sets it and the destructor
// clears it, so it is null while no view exists.
CParmUserView *g_current = nullptr;

void viewEditor(CParmUserView &view, int row) { view.OpenEditor(row); }
// OnGridDblClick calls the editor through this pointer, so SetEditorRunner can put another
// function in place of the modal dialog.
CParmUserView::EditorRunner g_editorRunner = &viewEditor;

// A read of one register; an item never answered reads as failed.
S_POINT_VAL readRequest(const parm::StationContext &station, int address)
{
    S_POINT_VAL v{};
    text::setField(v.channelName, station.channelName, text::FieldPolicy::Terminated);
    text::setField(v.stationName, station.key, text::FieldPolicy::Terminated);
    v.registerAddress = address;
    v.dataType = 1;
    // Value and error start as a failure, so callers must test both the return code of GetValue
    // and v.error before they use v.value.
    v.value = -1;
    v.error = 1;
    v.status = 9;
    return v;
}

QString commErrorText(const IUserViewHost &host, const QString &key)
{
    QString text = host.LanguageText(QStringLiteral("Message"), QStringLiteral("AppMsg01"));
    if (text.isEmpty())
        text = QStringLiteral("Status is Communication Error");
    return QStringLiteral("Drive : %1\n%2").arg(key, text);
}

QString valueText(const IUserViewHost &host, const S_PARA_INFO &p, int value,
                  const parm::StationContext &station, QString *unit = nullptr)
{
    // The station supplies the message table and both motors' pole counts, so a value has to be
    // formatted with the context of the drive it came from.
    return rules::valueText(p, value, station.msgSpec, host.HzRpmMode(), station.motor1Poles,
                            station.motor2Poles, unit);
}

} // namespace

// ---------------------------------------------------------------------------
// The read job (view kind 1)
// ---------------------------------------------------------------------------

struct CParmUserView::ReadJob : transfer::IViewJob, std::enable_shared_from_this<ReadJob> {
    // A copy of one grid row taken on the GUI thread, so the reading loop never touches the grid.
    // The group and code texts are kept as well, because apply() compares them with the grid
    // later.
    struct Row {
        int row = 0;
        QString groupText;
        QString codeText;
        QString nameText;
        int group = -1;
        int code = 0;
    };
    // One answer on its way to the GUI thread. It carries the station key and the row copy, so
    // apply() can tell whether the grid still shows what was read.
    struct Result {
        QString key;
        Row row;
        bool commFail = false;
        int value = 0;
    };

    ReadJob(CParmUserView *v, IUserViewHost &h) : view(v), host(h) {}
    int RunJob(transfer::CDlgReadParm &dialog) override { return run(&dialog); }
    int run(transfer::CDlgReadParm *dialog);
    void apply(const Result &res);

    QPointer<CParmUserView> view; // GUI thread only
    IUserViewHost &host;
    parm::StationContext station; // the job's copy, GUI thread only
};

// Works in three steps: copy the rows on the GUI thread, read the registers one by one, and post
// each answer back to apply(). Returns 1 when there is no row to read or the view is gone,
// otherwise 0, also after a cancel or a communication error.
int CParmUserView::ReadJob::run(transfer::CDlgReadParm *dialog)
{
    std::vector<Row> rows;
    QString key;
    QString errorText;
    parm::StationContext snap;
    connections::CParmOnlineMap *registry = nullptr;
    // The lambda fills the locals by reference and the code below uses them at once, so this call
    // has to be finished before run() goes on.
    transfer::runOnGui([&] {
        CParmUserView *v = view.data();
        if (!v)
            return;
        key = v->m_strBoundKey;
        snap = v->BoundContext();
        // apply() uses this member on the GUI thread, while the loop below works with snap, so the
        // two threads share no context object.
        station = snap;
        registry = host.Registry();
        errorText = commErrorText(host, key.isEmpty() ? host.CurrentStationKey() : key);
        const controls::CHxGrid &g = *v->Grid();
        for (int r = 1; r < g.Rows(); ++r) {
            Row row{r, g.TextMatrix(r, ColGroup), g.TextMatrix(r, ColCode), g.TextMatrix(r, ColName)};
            // A row without a parameter gets group -1 but stays in the list, so the total and the
            // progress positions match the grid. With four rows and the third one empty, the
            // positions run 1, 2, 4 of 4.
            std::tie(row.group, row.code) = v->RowParameter(r, snap.paraSpec);
            rows.push_back(std::move(row));
        }
    });
    const int n = static_cast<int>(rows.size());
    if (n == 0)
        return 1;
    // Checked once before the loop, so a drive that is already in error gives one message instead
    // of a failure in each row.
    if (!registry || !snap.IsRegistered() || key.isEmpty()
        || registry->GetCommError(key.toStdString(), nullptr) != 0) {
        connections::askUser(errorText.toStdString(), PromptButtons::Ok, PromptIcon::Warning);
        return 0;
    }
    // Each posted result holds this pointer, so the job outlives the view while results are still
    // queued. It requires that the job is owned by a shared_ptr, as the constructor arranges with
    // make_shared.
    const auto self = shared_from_this();
    // Paired with the restore after the loop. The loop is left with break and not with return, so
    // the cursor and the progress bar are put back after a cancel too.
    transfer::postToGui([] { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); });
    host.ProgressRange(0, n & 0xFFFF);
    host.ProgressShow(true);
    for (int i = 0; i < n; ++i) {
        if (dialog && dialog->IsCancelled())
            break;
        const Row &r = rows[i];
        if (r.group < 0)
            continue; // a row the data file does not have
        S_POINT_VAL v = readRequest(snap, parm::GetParmAddress(snap, r.group, r.code));
        const int rc = connections::dispatch::GetValue(snap.busType, 1, &v);
        // Asked again because the read above may have taken a while; a value that arrives after
        // the cancel is dropped.
        if (dialog && dialog->IsCancelled())
            break;
        // The job can also run without a dialog, and then no status text is sent.
        if (rc == 0 && v.error == 0 && dialog)
            dialog->PostStatus(QStringLiteral("[%1] %2\n%3 / %4").arg(r.groupText, r.nameText).arg(i + 1).arg(n));
        host.ProgressPos(i + 1);
        // A failed call posts nothing, so the cell keeps its old text. A call that succeeds but
        // has v.error set goes on and shows CommFail.
        if (rc != 0)
            continue;
        Result res{key, r, v.error != 0, v.value};
        transfer::postToGui([self, res] { self->apply(res); });
    }
    host.ProgressShow(false);
    transfer::postToGui([] { QApplication::restoreOverrideCursor(); });
    return 0;
}

// Runs on the GUI thread, possibly well after the read, so it checks everything again before it
// writes to the grid.
void CParmUserView::ReadJob::apply(const Result &res)
{
    CParmUserView *v = view.data();
    if (!v)
        return;
    controls::CHxGrid &g = *v->Grid();
    // The grid may have been refilled or bound to another drive since the rows were copied. If row
    // 3 was read and a deletion has moved another parameter into row 3, the texts differ and the
    // result is dropped.
    if (res.key != v->m_strBoundKey || res.row.row >= g.Rows()
        || g.TextMatrix(res.row.row, ColGroup) != res.row.groupText
        || g.TextMatrix(res.row.row, ColCode) != res.row.codeText)
        return;
    if (res.commFail) {
        v->SetCurrentValueText(res.row.row, QStringLiteral("CommFail"));
        return;
    }
    const S_PARA_INFO *p = parm::FindParmInfo(res.row.group, res.row.code, station.paraSpec);
    if (!station.IsRegistered() || !p)
        return;
    v->SetCurrentValueText(res.row.row, valueText(host, *p, res.value, station));
    // A value read without error is stored as well as shown; the CommFail branch above returns
    // before this, so a failed read never replaces a stored value.
    parm::StoreParmValue(station, res.row.group, res.row.code, res.value, true);
}

// ---------------------------------------------------------------------------
// The kind-1 editor
// ---------------------------------------------------------------------------

#ifdef CORVANE_HAVE_PARMEDITOR
struct CParmUserView::EditorLink : parmeditor::IParmEditorOwner {
    explicit EditorLink(CParmUserView &v) : view(v) {}
    controls::CHxGrid *EditorGrid() override { return view.Grid(); }
    int SetCurrentValueText(int row, const QString &text) override { return view.SetCurrentValueText(row, text); }
    // The rows can come from different groups, each with its own group text, so there is no single
    // group number to report.
    int ShownGroup() const override { return -1; }
    parm::StationContext EditorStation() const override { return view.BoundContext(); }
    int RpmDisplayMode() const override { return view.Host().HzRpmMode(); }

    CParmUserView &view;
    // The dialog is built with a reference to this link as its owner, so the link must live at
    // least as long as the dialog.
    std::unique_ptr<parmeditor::CParmEditor> editor;
};
#else
struct CParmUserView::EditorLink {};
#endif

void CParmUserView::OpenEditor(int row)
{
#ifdef CORVANE_HAVE_PARMEDITOR
    if (!m_editor || !m_editor->editor)
        return;
    // DoModal takes no row, so the grid's current row tells the editor which parameter to open.
    if (Grid()->Row() != row)
        Grid()->SetRow(row);
    m_editor->editor->DoModal();
#else
    (void)row;
#endif
}

QDialog *CParmUserView::Editor() const
{
#ifdef CORVANE_HAVE_PARMEDITOR
    return m_editor ? m_editor->editor.get() : nullptr;
#else
    return nullptr;
#endif
}

void CParmUserView::SetEditorRunner(EditorRunner runner)
{
    // A null runner brings back the built-in editor, so g_editorRunner can be called without a
    // check.
    g_editorRunner = runner ? runner : &viewEditor;
}

// ---------------------------------------------------------------------------
// The view
// ---------------------------------------------------------------------------

CParmUserView::CParmUserView(IUserViewHost &host, QWidget *parent)
    : CParmGridView(host, parent), m_host(host)
{
    setObjectName(QString::number(IdForm));
    Grid()->setObjectName(QString::number(IdGrid));
    InitGridLayout();
    ResizeGrid();
    controls::CHxGrid *g = Grid();
    connect(g, &controls::CHxGrid::DblClick, this, [this] { OnGridDblClick(); });
    connect(g, &controls::CHxGrid::KeyDown, this, [this](int key, Qt::KeyboardModifiers) { OnGridKeyDown(key); });
#ifdef CORVANE_HAVE_PARMEDITOR
    m_editor = std::make_unique<EditorLink>(*this);
    // Built only after the link exists, because the dialog is given *m_editor as its owner.
    m_editor->editor = std::make_unique<parmeditor::CParmEditor>(parmeditor::EditorUserGroup, *m_editor, this);
#endif
    g_current = this;
    transfer::prepareGuiCalls();
    // A shared_ptr is needed here, since run() calls shared_from_this().
    m_readJob = std::make_shared<ReadJob>(this, host);
    transfer::registerViewJob(transfer::ViewJobUser, m_readJob);
}

CParmUserView::~CParmUserView()
{
    // The job is unregistered first and then loses its view, so results still in the queue find a
    // null view and do nothing.
    transfer::unregisterViewJob(transfer::ViewJobUser, m_readJob.get());
    m_readJob->view = nullptr;
    // A newer view may have taken the place already; closing an older one must not clear it.
    if (g_current == this)
        g_current = nullptr;
    // Destroyed here while the grid and the rest of the view still exist, as the link refers to
    // both.
    m_editor.reset();
}

CParmUserView *CParmUserView::Current()
{
    return g_current;
}

// Looked up in the registry on each call and not kept, so a drive that has left the registry gives
// an empty context. Callers have to check paraSpec or IsRegistered().
parm::StationContext CParmUserView::BoundContext() const
{
    connections::CParmOnlineMap *registry = m_host.Registry();
    auto info = registry && !m_strBoundKey.isEmpty() ? registry->Lookup(m_strBoundKey.toStdString()) : nullptr;
    return info ? parm::MakeStationContext(std::move(info)) : parm::StationContext{};
}

void CParmUserView::bind(const QString &key)
{
    connections::CParmOnlineMap *registry = m_host.Registry();
    const bool found = registry && !key.isEmpty() && registry->Lookup(key.toStdString()) != nullptr;
    // The view is bound only to a key the registry knows; otherwise the key becomes empty and the
    // grid is hidden at the next FillGrid.
    m_strBoundKey = found ? key : QString();
    if (!found)
        m_bHidden = true;
}

std::shared_ptr<parameters::CParmUserInfo> CParmUserView::ShownGroup() const
{
    parameters::CParmUserStore *store = m_host.UserStore();
    if (!store || m_strDisplayName.isEmpty() || m_strBoundKey.isEmpty())
        return nullptr;
    return store->FindGroup(m_strBoundKey.toStdString(), m_strDisplayName.toStdString());
}

// Turns the texts of a row back into group and code. The result {-1, 0} stands for the header, a
// row out of range, an empty row or a parameter the model lacks; with any other result
// FindParmInfo finds an entry for the same spec.
std::pair<int, int> CParmUserView::RowParameter(int row, const S_PARA_SPEC *spec) const
{
    const controls::CHxGrid &g = *Grid();
    if (row < 1 || row >= g.Rows() || g.TextMatrix(row, ColCode).isEmpty())
        return {-1, 0};
    const int group = parm::FindGroupNumber(g.TextMatrix(row, ColGroup).toStdString(), spec);
    const int code = g.TextMatrix(row, ColCode).toInt();
    if (group < 0 || !parm::FindParmInfo(group, code, spec))
        return {-1, 0};
    return {group, code};
}

int CParmUserView::ShowCurrentStation(const QString &displayName)
{
    RefreshHeadersForLanguage();
    m_strTitle = QStringLiteral("User");
    setWindowTitle(m_strTitle);
    // Cleared before the lookups, because the branch below and bind() may set it again.
    m_bHidden = false;
    const QString key = m_host.CurrentStationKey();
    if (displayName.isEmpty() || key.isEmpty()) {
        m_bHidden = true;
    } else if (parameters::CParmUserStore *store = m_host.UserStore()) {
        if (const auto group = store->FindGroup(key.toStdString(), displayName.toStdString())) {
            m_strTitle = QStringLiteral("User-") + QString::fromStdString(group->name);
            m_strDisplayName = displayName;
            if (key != m_strBoundKey)
                bind(key);
        }
    }
    FillGrid();
    setWindowTitle(m_strTitle);
    return 0;
}

void CParmUserView::FillGrid()
{
    controls::CHxGrid &g = *Grid();
    // Stays in scope until the function returns, early returns included, so it covers the whole
    // refill.
    controls::CHxGrid::HeldUpdates held(g);
    // Leaves only the header row, so no old row survives any of the early returns.
    g.SetRows(1);
    const parm::StationContext station = BoundContext();
    const S_PARA_SPEC *spec = station.paraSpec;
    // A group closed meanwhile, or a drive gone, shows the hidden grid.
    const auto group = ShownGroup();
    if (!spec || m_bHidden || !group) {
        g.hide();
        return;
    }
    g.show();
    if (!station.msgSpec)
        return;
    const bool maker = m_host.MakerGroup();
    const QPixmap picture = m_host.CodePicture();
    // One row for each number plus the header. Hidden parameters take their row away again below,
    // while negative or unknown numbers leave an empty row at the end.
    int rows = static_cast<int>(group->numbers.size()) + 1;
    g.SetRows(rows);
    int next = 1;
    for (const int h : group->numbers) {
        if (h < 0)
            continue;
        // A number packs group and code as group * 100 + code: 1207 is group 12, code 7.
        // OnGridKeyDown builds the same form.
        const int gi = h / 100;
        const int code = h % 100;
        const int pos = parm::FindParmIndex(gi, code, spec);
        if (pos < 0)
            continue; // not in the model: its row stays empty at the end
        const S_GROUP_INFO &grp = spec->pGroup[gi];
        const S_PARA_INFO &p = grp.pParam[pos];
        if (parmcore::IsHiddenRow(grp.nAttr, p.nAttr, maker)) {
            // Shrinks the grid from the end and leaves next alone, so the filled rows stay
            // together. Five numbers give 6 rows; one hidden parameter makes it 5, with the other
            // four in rows 1 to 4.
            g.SetRows(--rows);
            continue;
        }
        const int row = next++;
        g.SetTextMatrix(row, ColGroup, rules::fieldText(grp.szName));
        g.SetTextMatrix(row, ColCode, QString::number(p.nCode));
        if (!picture.isNull())
            g.SetCellPicture(row, ColCode, picture);
        g.SetTextMatrix(row, ColName,
                        m_host.HzRpmMode() == 1 ? rules::fieldText(p.szName2) : rules::fieldText(p.szName));
        QString unit;
        g.SetTextMatrix(row, ColDefault, valueText(m_host, p, p.nDefault, station, &unit));
        int value = 0;
        // Without a cached value the value cell stays blank and the row is not marked.
        if (parm::GetCachedValue(gi, code, station.values, &value) == 0) {
            g.SetTextMatrix(row, ColValue, valueText(m_host, p, value, station));
            MarkChangedRow(row);
        }
        g.SetTextMatrix(row, ColUnit, unit);
    }
}

void CParmUserView::FollowRename(const QString &from, const QString &to)
{
    // An empty name means that no group is shown, so it must not count as a match.
    if (from.isEmpty() || from != m_strDisplayName)
        return;
    // Set before the lookup, since ShownGroup() searches by this name. The title changes only if
    // the store already finds the group under the new name.
    m_strDisplayName = to;
    if (const auto group = ShownGroup()) {
        m_strTitle = QStringLiteral("User-") + QString::fromStdString(group->name);
        setWindowTitle(m_strTitle);
    }
}

void CParmUserView::OnActivateView()
{
    const QString key = m_host.CurrentStationKey();
    // An unbound view is left alone here; ShowCurrentStation binds it once it finds the group.
    if (!m_strBoundKey.isEmpty() && key != m_strBoundKey)
        bind(key);
    const QString text = m_host.ExplorerCurrentText();
    // With the same group only the rows are filled again, which picks up changes to the group or
    // the cached values.
    if (text != m_strDisplayName)
        ShowCurrentStation(text);
    else
        FillGrid();
}

int CParmUserView::ReadAllParameters(transfer::CDlgReadParm *dialog)
{
    return m_readJob->run(dialog);
}

void CParmUserView::OnGridDblClick()
{
    if (m_host.CommunicationPaused())
        return;
    connections::CParmOnlineMap *registry = m_host.Registry();
    if (!registry || m_strBoundKey.isEmpty() || registry->GetCommError(m_strBoundKey.toStdString(), nullptr) != 0) {
        connections::askUser(
            commErrorText(m_host, m_strBoundKey.isEmpty() ? m_host.CurrentStationKey() : m_strBoundKey).toStdString(),
            PromptButtons::Ok, PromptIcon::Warning);
        return;
    }
    controls::CHxGrid &g = *Grid();
    const int row = g.Row();
    // The double-click counts only on the current row, so a click elsewhere, such as on the
    // header, neither reads nor opens the editor.
    if (g.MouseRow() != row)
        return;
    const parm::StationContext station = BoundContext();
    const auto [group, code] = RowParameter(row, station.paraSpec);
    if (group < 0 || !station.IsRegistered())
        return; // an empty row: no read, no editor
    const S_PARA_INFO *p = parm::FindParmInfo(group, code, station.paraSpec);
    // Reads just this parameter and waits for the answer, so the editor opens on a fresh value
    // when the drive replies.
    S_POINT_VAL v = readRequest(station, parm::GetParmAddress(station, group, code));
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    const int rc = connections::dispatch::GetValue(station.busType, 1, &v);
    QApplication::restoreOverrideCursor();
    // A failed read leaves the cell and the stored value as they were, and the editor still opens.
    if (rc == 0 && v.error == 0) {
        SetCurrentValueText(row, valueText(m_host, *p, v.value, station));
        parm::StoreParmValue(station, group, code, v.value, true);
    }
    g_editorRunner(*this, row);
}

void CParmUserView::OnGridKeyDown(int key)
{
    if (key != Qt::Key_Delete)
        return;
    controls::CHxGrid &g = *Grid();
    const int n = g.SelectedRows();
    if (n < 1)
        return;
    const S_PARA_SPEC *spec = BoundContext().paraSpec;
    std::vector<int> numbers;
    // Stops once n parameters are collected. Selected rows without a parameter are skipped and do
    // not count towards n.
    for (int row = 1; row < g.Rows() && static_cast<int>(numbers.size()) < n; ++row) {
        if (!g.IsSelected(row))
            continue;
        const auto [group, code] = RowParameter(row, spec);
        if (group >= 0)
            numbers.push_back(group * 100 + code);
    }
    parameters::CParmUserStore *store = m_host.UserStore();
    if (numbers.empty() || !store)
        return;
    // The grid is filled again only when the store reports success with 0; otherwise the rows stay
    // as shown.
    if (store->RemoveParameters(m_strBoundKey.toStdString(), m_strDisplayName.toStdString(), numbers) == 0)
        FillGrid();
}

} // namespace corvane::parmviews
