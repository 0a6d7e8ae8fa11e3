// The keypad parameter view.
#include "corvane/parmviews/ParmKeypadView.h"

#include "OnlineRules.h"

#include "Padlane.h"
#include "corvane/connections/ProgramServices.h"
#include "corvane/controls/HxGrid.h"
#include "corvane/parm/ParmServices.h"
#include "corvane/text.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/GuiCalls.h"
#include "corvane/transfer/ViewJobs.h"
#include "hxdatafile/hxDataFileReader.h"

#ifdef CORVANE_HAVE_PARMEDITOR
#include "corvane/parmeditor/ParmEditor.h"
#endif

#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QThread>

#include <mutex>

namespace corvane::parmviews {

namespace {

// Tested against a group's attribute word in FillGrid, and only when all groups are listed for a
// user outside the maker group.
constexpr int kHiddenBit = 0x8000;

// The default runner. OnGridDblClick calls through the pointer below, so SetEditorRunner can put
// another function in place of the dialog.
void viewEditor(CParmKeypadView &view, int row) { view.OpenEditor(row); }
CParmKeypadView::EditorRunner g_editorRunner = &viewEditor;

// Also false while no application object exists, so callers then take the path for other threads.
bool onGuiThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// The wait cursor while a keypad call blocks the GUI thread; nothing on
// other threads.
class WaitCursor
{
public:
    // The thread is tested once and the answer kept, so the destructor restores the cursor exactly
    // when the constructor set it. Qt stacks override cursors, so nested objects are fine as long
    // as each set has its restore.
    WaitCursor() : m_on(onGuiThread())
    {
        if (m_on)
            QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~WaitCursor()
    {
        if (m_on)
            QApplication::restoreOverrideCursor();
    }
    // A copy would restore the cursor a second time and take an entry off the stack that belongs
    // to someone else.
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

private:
    bool m_on;
};

// A keypad request: zero-filled, the names left empty, value -1, and failed
// by time-out until the link answers.
S_POINT_VAL keypadRequest(int address)
{
    // A call that leaves the request untouched still reads as failed through the error field. The
    // value of -1 also lets LoadDriveInfo notice a reply that brought no version.
    S_POINT_VAL v{};
    v.registerAddress = address;
    v.dataType = DRIVER_TYPE_WORD;
    v.value = -1;
    v.error = 1;
    v.status = DRIVER_STATUS_TIMEOUT;
    return v;
}

// The group number must lie below the group count, so with 12 groups 0 to 11 pass. A null
// parameter array is accepted only when the count is 0, which makes the loop over it in FillGrid
// safe to enter.
bool usableGroup(const S_GROUP_INFO &g, int groupCount)
{
    return g.nGroupNo >= 0 && g.nGroupNo < groupCount && g.nParam >= 0 && (g.nParam == 0 || g.pParam);
}

// The value table has CodesPerGroup slots for each group, so a code outside this range has no slot
// of its own.
bool usableCode(int code) { return code >= 0 && code < parm::CodesPerGroup; }

} // namespace

// ---------------------------------------------------------------------------
// The link: open flag and channel record behind a mutex, shared by the view
// and its read job
// ---------------------------------------------------------------------------

struct CParmKeypadView::Link {
    // The host is held by reference and must outlive the link, which a running read job can keep
    // alive after the view has gone. The library entries are copied.
    Link(IKeypadViewHost &h, const PadlaneCalls &c) : host(h), calls(c), channel(InitChannel()) {}

    bool isOpen() const
    {
        std::lock_guard lock(mutex);
        return open;
    }

    // The box text of a missing keypad port, taken on the GUI thread (the
    // language file is not read from workers).
    void setNoPortText(const QString &text)
    {
        std::lock_guard lock(mutex);
        noPortText = text;
    }

    // OpenChannel of the view, from any thread.
    int openChannel()
    {
        // Set before the lock is requested, so the cursor also shows while the GUI thread waits
        // for another thread to finish with the link.
        WaitCursor wait;
        // A unique_lock because the path without a port has to release the mutex early.
        std::unique_lock lock(mutex);
        if (open)
            return 0;
        if (retired)
            return 1; // the view has gone: a job still running opens nothing
        const KeypadLinkSettings settings = host.KeypadSettings();
        if (settings.comPort.empty()) {
            // The text is copied and the mutex released before the message box opens. Otherwise
            // isOpen and closeChannel would block on other threads until the user answers.
            const std::string text = noPortText.toStdString();
            lock.unlock();
            connections::askUser(text, PromptButtons::Ok, PromptIcon::Warning);
            return 1;
        }
        // Port, time-out and retry count are taken from the host at every opening, so changed
        // settings apply after a close and a new open. The other channel fields keep what
        // InitChannel gave them.
        text::setField(channel.comPort, settings.comPort, text::FieldPolicy::Terminated);
        channel.responseTimeoutMs = settings.responseTimeoutMs;
        channel.retryCount = settings.retryCount;
        // Starts as a failure, so a missing library entry, or one that writes no result, does not
        // count as an opened channel.
        std::int32_t result = 1;
        if (calls.openChannel)
            calls.openChannel(channel, &result);
        // Any result other than 0 leaves the link closed, and the next request tries to open it
        // again.
        open = result == 0;
        return result;
    }

    // Closing a closed link succeeds and calls nothing, so retire and CloseChannel may both run.
    int closeChannel()
    {
        std::lock_guard lock(mutex);
        if (!open)
            return 0;
        std::int32_t result = 1;
        if (calls.closeChannel)
            calls.closeChannel(&result);
        // After a failed close the link still counts as open: a later openChannel returns 0
        // without calling the library, and the next closeChannel tries again.
        if (result == 0)
            open = false;
        return result;
    }

    // Neither locks nor tests the open flag; GetValue, LoadDriveInfo and the read job open the
    // channel first. A result of 0 is only half the answer, since those callers that use the value
    // also check the request's error field.
    int call(S_POINT_VAL *request, bool write)
    {
        const auto fn = write ? calls.setValue : calls.getValue;
        if (!request || !fn)
            return 1;
        return fn(1, request);
    }

    // Closes the link for good (the view goes away).
    void retire()
    {
        {
            // The inner block frees the mutex before closeChannel locks it again, as std::mutex is
            // not recursive. The flag is set before closing, so a job that is waiting for the
            // mutex cannot reopen the channel afterwards.
            std::lock_guard lock(mutex);
            retired = true;
        }
        closeChannel();
    }

    IKeypadViewHost &host;
    const PadlaneCalls calls;
    // Guards the channel record, the box text and both flags. It is mutable so that the const
    // isOpen can lock it.
    mutable std::mutex mutex;
    S_CHANNEL channel;
    QString noPortText;
    bool open = false;
    bool retired = false;
};

// ---------------------------------------------------------------------------
// The read job (view kind 3)
// ---------------------------------------------------------------------------

struct CParmKeypadView::RowSnapshot {
    // Copies of the cell texts, taken on the GUI thread, so that the job's loop never touches the
    // grid.
    int row = 0;
    QString groupText;
    QString codeText;
    QString nameText;
    // A negative group marks a row whose name was not found; the job passes over it.
    int group = -1;
    int code = 0;
};

struct CParmKeypadView::RowResult {
    // Row and texts travel back together, so that applyRowResult can check that the row still
    // shows the same parameter.
    int row = 0;
    QString groupText;
    QString codeText;
    int group = -1;
    int code = 0;
    bool commFail = false;
    int value = 0;
};

// Held through shared pointers, because results posted to the GUI thread may run after the view
// has dropped its own reference. Each posted call keeps the job alive, and the job keeps the link
// alive.
struct CParmKeypadView::ReadJob : transfer::IViewJob, std::enable_shared_from_this<ReadJob> {
    ReadJob(CParmKeypadView *v, IKeypadViewHost &h, std::shared_ptr<Link> l)
        : view(v), host(h), link(std::move(l))
    {
    }

    int RunJob(transfer::CDlgReadParm &dialog) override { return run(&dialog); }
    int run(transfer::CDlgReadParm *dialog);

    QPointer<CParmKeypadView> view; // GUI thread only
    IKeypadViewHost &host;
    std::shared_ptr<Link> link;
};

// Takes the rows and the station once on the GUI thread, then reads them one by one and posts each
// result back. Returns 1 if there were no rows or the view has gone, and otherwise 0, even after a
// cancel or a failed opening.
int CParmKeypadView::ReadJob::run(transfer::CDlgReadParm *dialog)
{
    std::vector<RowSnapshot> rows;
    parm::StationContext station;
    // The lambda fills locals by reference and they are used right below, so this call has to
    // finish before run goes on. The results further down are posted without waiting.
    transfer::runOnGui([&] {
        if (CParmKeypadView *v = view.data()) {
            rows = v->takeRows();
            station = v->KeypadContext();
        }
    });
    const int n = static_cast<int>(rows.size());
    if (n == 0)
        return 1;
    // Taken once here and copied into every posted result, which is what keeps the job alive until
    // the last of them has run.
    const auto self = shared_from_this();

    // Posted because the override cursor belongs to the GUI thread. The loop is left only by its
    // end or by break, so the matching restore below is reached on every normal path.
    transfer::postToGui([] { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); });
    // Only the low 16 bits of the count are passed on: 70000 rows would give a range of 4464.
    host.ProgressRange(0, n & 0xFFFF);
    host.ProgressShow(true);
    for (int i = 0; i < n; ++i) {
        if (dialog && dialog->IsCancelled())
            break;
        const RowSnapshot &r = rows[std::size_t(i)];
        // Moved before the group test, so rows that are skipped still advance the bar.
        host.ProgressPos(i + 1);
        if (r.group < 0)
            continue; // a row whose group is not in the data file: left as it is
        S_POINT_VAL v = keypadRequest(parm::GetParmAddress(station, r.group, r.code));
        // Returns at once while the link is open, so in effect only the first row opens it, or a
        // row that follows a close made elsewhere.
        const bool opened = link->openChannel() == 0;
        const int rc = opened ? link->call(&v, false) : 1;
        // A read that ends after Cancel is dropped.
        if (dialog && dialog->IsCancelled())
            break;
        // Both must hold: the library call went through and the request itself reports no error.
        const bool ok = rc == 0 && v.error == 0;
        if (ok && dialog)
            dialog->PostStatus(QStringLiteral("[%1] %2\n%3 / %4").arg(r.groupText, r.nameText).arg(i + 1).arg(n));
        const RowResult res{r.row, r.groupText, r.codeText, r.group, r.code, !ok, v.value};
        // The view pointer is tested inside the posted call, on the GUI thread, since the view may
        // be destroyed between posting and running.
        transfer::postToGui([self, res] {
            if (CParmKeypadView *view = self->view.data())
                view->applyRowResult(res);
        });
        // Without a link every further row would ask again: the job ends.
        if (!opened)
            break;
    }
    host.ProgressShow(false);
    transfer::postToGui([] { QApplication::restoreOverrideCursor(); });
    return 0;
}

// ---------------------------------------------------------------------------
// The kind-2 editor, owned by the view
// ---------------------------------------------------------------------------

#ifdef CORVANE_HAVE_PARMEDITOR
struct CParmKeypadView::EditorLink : parmeditor::IParmEditorOwner {
    // Passes the editor's requests on to the view, so that the editor shares the view's grid,
    // value table and link. The view has to outlive this object.
    explicit EditorLink(CParmKeypadView &v) : view(v) {}

    controls::CHxGrid *EditorGrid() override { return view.Grid(); }
    int SetCurrentValueText(int row, const QString &text) override
    {
        return view.SetCurrentValueText(row, text);
    }
    int ShownGroup() const override { return view.ShownGroup(); }
    parm::StationContext EditorStation() const override { return view.KeypadContext(); }
    // Fixed at 0, in line with valueText, which shows raw values.
    int RpmDisplayMode() const override { return 0; }
    int KeypadGetValue(S_POINT_VAL &request) override { return view.GetValue(&request); }
    int KeypadSetValue(S_POINT_VAL &request) override { return view.SetValue(&request); }

    CParmKeypadView &view;
    // The editor also has the view as its Qt parent. Deleting it through this pointer first takes
    // it off the parent's child list, so it is not deleted twice.
    std::unique_ptr<parmeditor::CParmEditor> editor;
};
#else
// Keeps the same member name, so that Editor compiles in both builds. Without the editor no object
// of this type is created and Editor returns null.
struct CParmKeypadView::EditorLink {
    std::unique_ptr<QDialog> editor;
};
#endif

void CParmKeypadView::OpenEditor(int row)
{
#ifdef CORVANE_HAVE_PARMEDITOR
    if (!m_editor || !m_editor->editor)
        return;
    // Makes the requested row current before the dialog starts, and leaves the grid alone if it
    // already is.
    if (Grid()->Row() != row)
        Grid()->SetRow(row);
    m_editor->editor->DoModal();
#else
    (void)row;
#endif
}

QDialog *CParmKeypadView::Editor() const
{
    return m_editor ? m_editor->editor.get() : nullptr;
}

// Null brings the default back, so the pointer can be called without a test. There is one runner
// for all keypad views.
void CParmKeypadView::SetEditorRunner(EditorRunner runner)
{
    g_editorRunner = runner ? runner : &viewEditor;
}

// ---------------------------------------------------------------------------
// The view
// ---------------------------------------------------------------------------

PadlaneCalls CParmKeypadView::LibraryCalls()
{
    // The entries are matched by position, so their order must follow the fields of PadlaneCalls:
    // open, close, get, set.
    return PadlaneCalls{&MRK_OpenChannel, &MRK_CloseChannel, &MRK_GetValue, &MRK_SetValue};
}

CParmKeypadView::CParmKeypadView(IKeypadViewHost &host, QWidget *parent)
    : CParmKeypadView(host, LibraryCalls(), parent)
{
}

CParmKeypadView::CParmKeypadView(IKeypadViewHost &host, const PadlaneCalls &calls, QWidget *parent)
    : CParmGridView(host, parent)
    , m_host(host)
    , m_link(std::make_shared<Link>(host, calls))
{
    setObjectName(QString::number(IdForm));
    Grid()->setObjectName(QString::number(IdGrid));
    // Cells are not edited in place here; a double click leads to the editor instead.
    InitGridLayout(false);
    ResizeGrid();
    connect(Grid(), &controls::CHxGrid::DblClick, this, [this] { OnGridDblClick(); });

#ifdef CORVANE_HAVE_PARMEDITOR
    // The link object comes first because the editor takes it as its owner.
    m_editor = std::make_unique<EditorLink>(*this);
    m_editor->editor = std::make_unique<parmeditor::CParmEditor>(parmeditor::EditorKeypad, *m_editor, this);
#endif

    // Stored before the job is registered, so that a read on another thread finds the text ready
    // when no port is set.
    m_link->setNoPortText(keypadText("Msg01", "Set COM Port of Keypad"));
    transfer::prepareGuiCalls();
    m_readJob = std::make_shared<ReadJob>(this, host, m_link);
    transfer::registerViewJob(transfer::ViewJobKeypad, m_readJob);
}

// The order matters. Unregistering first takes the job out of reach of new requests, and clearing
// its view pointer makes results still queued do nothing. The editor goes while the view it refers
// to is intact, and retiring the link last closes the channel and stops a running job from
// reopening it.
CParmKeypadView::~CParmKeypadView()
{
    transfer::unregisterViewJob(transfer::ViewJobKeypad, m_readJob.get());
    m_readJob->view = nullptr;
    m_editor.reset();
    m_link->retire();
}

// The values a link starts with. The port stays empty until Link::openChannel fills it in, and
// that call also replaces the time-out and retry count given here.
S_CHANNEL CParmKeypadView::InitChannel()
{
    S_CHANNEL c{};
    text::setField(c.channelName, "CHA001", text::FieldPolicy::Terminated);
    c.protocol = DRIVER_PROTOCOL_MODBUS_RTU;
    c.pollPeriodMs = 1000;
    c.responseTimeoutMs = 1000;
    c.retryCount = 3;
    c.baudRate = 19200;
    c.parity = 0;
    c.dataBits = 8;
    c.stopBits = 0;
    c.rtsControl = 0;
    c.rtsDelayBeforeMs = 0;
    c.rtsDelayAfterMs = 15;
    return c;
}

QString CParmKeypadView::keypadText(const char *key, const char *fallback) const
{
    const QString text = m_host.LanguageText(QStringLiteral("Keypad Station"), QString::fromLatin1(key));
    return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}

int CParmKeypadView::OpenChannel()
{
    return m_link->openChannel();
}

// The cached values are blanked even if the close fails. The table keeps its size, so it still
// fits the bound data file.
int CParmKeypadView::CloseChannel()
{
    const int result = m_link->closeChannel();
    for (S_PARM_VALUE &entry : m_table)
        entry = S_PARM_VALUE{};
    return result;
}

bool CParmKeypadView::IsChannelOpen() const
{
    return m_link->isOpen();
}

// Opens the channel when needed. A result of 0 means the call was made; the caller still has to
// look at the request's error field.
int CParmKeypadView::GetValue(S_POINT_VAL *request)
{
    if (!request || OpenChannel() != 0)
        return 1;
    return m_link->call(request, false);
}

// Unlike GetValue this does not open the channel, so a write relies on an earlier read having
// opened it.
int CParmKeypadView::SetValue(S_POINT_VAL *request)
{
    return m_link->call(request, true);
}

// Drops the specification pointers and the table together, so the table never has a size that
// belongs to another data file. The grid keeps its rows until the next fill.
void CParmKeypadView::unbind()
{
    m_pParaSpec = nullptr;
    m_pMsgSpec = nullptr;
    m_table.clear();
    m_nParameterTotal = 0;
}

// Reads the version from the keypad, picks the data file for the model and that version, and sizes
// the value table to it. The old binding is dropped first, so after any failure the view has no
// data rather than data of another version.
int CParmKeypadView::LoadDriveInfo()
{
    WaitCursor wait;
    m_strVersion.clear();
    m_nVersion = 0;
    unbind();

    S_POINT_VAL v = keypadRequest(VersionAddress);
    if (OpenChannel() != 0 || m_link->call(&v, false) != 0 || v.error != 0)
        return 1;
    // The request starts with -1, so a call that reports success without filling in a value ends
    // here.
    if (v.value < 0) {
        connections::askUser(keypadText("Msg02", "Fail to get version from Keypad").toStdString(),
                             PromptButtons::Ok, PromptIcon::Warning);
        return 1;
    }
    m_nVersion = v.value;
    // The high byte is the major part and the low byte the minor part, both printed in
    // hexadecimal. A value of 1298 is 5 * 256 + 18 and gives "5.12"; 1285 gives "5.05" because the
    // minor part is padded to two digits.
    m_strVersion = QString::asprintf("%x.%02x", v.value / 256, v.value % 256);

    const std::string model = m_strModel.toStdString();
    const std::string version = m_strVersion.toStdString();
    const S_PARA_SPEC *spec = nullptr;
    const S_MSG_SPEC *msg = nullptr;
    // The specifications are fetched only after the data file for this model and version was
    // selected successfully; otherwise both stay null and the check below reports it.
    if (SetDataFile_Ver(model.c_str(), version.c_str(), version.c_str()) == 0) {
        spec = GetParaSpec(model.c_str(), version.c_str(), version.c_str());
        msg = GetMessageSpec(model.c_str(), version.c_str(), version.c_str());
    }
    if (!spec || spec->nGroup <= 0 || !spec->pGroup) {
        connections::askUser(keypadText("Msg03", "Fail to read and write Data File").toStdString(),
                             PromptButtons::Ok, PromptIcon::Warning);
        return 1;
    }
    m_pParaSpec = spec;
    m_pMsgSpec = msg;
    // One blank slot for each possible code of each group, whether or not the data file uses that
    // code.
    m_table.assign(std::size_t(spec->nGroup) * parm::CodesPerGroup, S_PARM_VALUE{});
    // Negative counts are left out, so groups with 20, -1 and 15 parameters add up to 35.
    for (int pos = 0; pos < spec->nGroup; ++pos)
        if (spec->pGroup[pos].nParam > 0)
            m_nParameterTotal += spec->pGroup[pos].nParam;
    return 0;
}

// Gives a consistent copy of the view's data to any thread. Without a bound data file only the
// model name is filled in.
KeypadData CParmKeypadView::Snapshot() const
{
    KeypadData d;
    const auto copy = [this, &d] {
        d.modelName = m_strModel;
        if (!m_pParaSpec)
            return;
        d.versionText = m_strVersion;
        d.modelCode = ModelCode;
        d.version = m_nVersion;
        d.paraSpec = m_pParaSpec;
        d.msgSpec = m_pMsgSpec;
        // The values are copied, whereas the two specifications are handed over as pointers.
        d.values = m_table;
        d.count = static_cast<int>(m_table.size());
        d.parameterTotal = m_nParameterTotal;
    };
    // The members change on the GUI thread, so other threads have the copy made there. On the GUI
    // thread itself it runs directly.
    if (onGuiThread())
        copy();
    else
        transfer::runOnGui(copy);
    return d;
}

parm::StationContext CParmKeypadView::KeypadContext() const
{
    parm::StationContext s;
    s.kind = parm::StationKind::Keypad;
    s.key = std::string(parm::KeypadKey);
    s.channelName = "Keypad-Channel";
    s.modelName = m_strModel.toStdString();
    // The version read from the keypad serves as both the data file version and the code version.
    s.dataFileVersion = s.codeVersion = m_strVersion.toStdString();
    s.hasAddressBase = true;
    s.addressBase = parm::KeypadAddressBase;
    s.paraSpec = m_pParaSpec;
    s.msgSpec = m_pMsgSpec;
    s.modelCode = ModelCode;
    // The cast is needed because this method is const while StoreParmValue writes values through
    // the context. The table refers to the view's own storage, so a context should not be kept
    // across LoadDriveInfo.
    s.values = parm::CParmValueTable(const_cast<S_PARM_VALUE *>(ValueTable()), Count());
    return s;
}

// Renews the language texts even when nothing is bound. The grid and the shown group change only
// if a data file is bound.
int CParmKeypadView::Refresh(int group)
{
    RefreshHeadersForLanguage();
    m_link->setNoPortText(keypadText("Msg01", "Set COM Port of Keypad"));
    if (m_pParaSpec) {
        FillGrid(group);
        m_nShownGroup = group;
    }
    m_host.SetFrameTitle(QStringLiteral("Keypad"));
    return 0;
}

// A group outside the file's range means all groups: with 12 groups, -1 and 12 list everything and
// 11 lists the last group.
void CParmKeypadView::FillGrid(int group)
{
    controls::CHxGrid &g = *Grid();
    controls::CHxGrid::HeldUpdates held(g);
    // Every early return below therefore leaves just the header row.
    g.SetRows(1);
    const S_PARA_SPEC *spec = m_pParaSpec;
    if (!spec || !m_pMsgSpec || spec->nGroup <= 0 || !spec->pGroup)
        return;

    const bool all = group < 0 || group >= spec->nGroup;
    const bool maker = m_host.MakerGroup();
    // The visible parameters are collected first, so the row count can be set once before the
    // cells are filled.
    std::vector<std::pair<int, const S_PARA_INFO *>> rows;
    auto addGroup = [&](int pos, bool testGroupAttr) {
        const S_GROUP_INFO &gi = spec->pGroup[pos];
        if (!usableGroup(gi, spec->nGroup))
            return;
        // Hidden groups drop out of the full list. A group asked for by number skips this test,
        // though its attribute still goes into rowHidden for each parameter.
        if (testGroupAttr && !maker && (gi.nAttr & kHiddenBit))
            return;
        for (int i = 0; i < gi.nParam; ++i) {
            const S_PARA_INFO &p = gi.pParam[i];
            if (usableCode(p.nCode) && !rules::rowHidden(gi.nAttr, p.nAttr, maker, false))
                rows.emplace_back(pos, &p);
        }
    };
    if (all) {
        for (int pos = 0; pos < spec->nGroup; ++pos)
            addGroup(pos, true);
    } else {
        addGroup(group, false);
    }

    m_strTitle = all ? QStringLiteral("ALL") : rules::fieldText(spec->pGroup[group].szName);
    // The column is only hidden, and fillRow still writes it: takeRows and OnGridDblClick find the
    // group through its text.
    g.SetColHidden(ColGroup, !all);
    g.SetRows(static_cast<int>(rows.size()) + 1);
    const QPixmap picture = m_host.CodePicture();
    for (std::size_t i = 0; i < rows.size(); ++i)
        fillRow(static_cast<int>(i) + 1, rows[i].first, *rows[i].second, picture);
    setWindowTitle(m_strTitle);
}

QString CParmKeypadView::valueText(const S_PARA_INFO &p, int value, QString *unit) const
{
    // Raw values and units in every display mode: the keypad never shows rpm.
    return rules::valueText(p, value, m_pMsgSpec, 0, 0, 0, unit);
}

void CParmKeypadView::fillRow(int row, int groupPos, const S_PARA_INFO &p, const QPixmap &picture)
{
    controls::CHxGrid &g = *Grid();
    g.SetTextMatrix(row, ColGroup, rules::fieldText(m_pParaSpec->pGroup[groupPos].szName));
    g.SetTextMatrix(row, ColCode, QString::number(p.nCode));
    if (!picture.isNull())
        g.SetCellPicture(row, ColCode, picture);
    g.SetTextMatrix(row, ColName, rules::fieldText(p.szName));
    QString unit;
    g.SetTextMatrix(row, ColDefault, valueText(p, p.nDefault, &unit));
    int value = 0;
    // Filling never talks to the keypad. A parameter without a cached value keeps an empty value
    // cell and is not coloured, since comparing an empty text with the default would mark it as
    // changed.
    if (parm::GetCachedValue(groupPos, p.nCode, KeypadContext().values, &value) == 0) {
        g.SetTextMatrix(row, ColValue, valueText(p, value));
        MarkChangedRow(row);
    }
    g.SetTextMatrix(row, ColUnit, unit);
}

int CParmKeypadView::FindParmPosition(int group, int code) const
{
    return parm::FindParmIndex(group, code, m_pParaSpec);
}

// Stores through a temporary context that refers to the view's table. The outcome of the store is
// not passed on; the result is 0 either way.
int CParmKeypadView::StoreParmValue(int group, int code, int value)
{
    parm::StoreParmValue(KeypadContext(), group, code, value, true);
    return 0;
}

QString CParmKeypadView::FormatValue(int displayType, int value, int decimals) const
{
    return rules::formatValue(displayType, value, decimals, m_pMsgSpec);
}

std::vector<CParmKeypadView::RowSnapshot> CParmKeypadView::takeRows() const
{
    std::vector<RowSnapshot> out;
    const controls::CHxGrid &g = *Grid();
    const int rows = g.Rows();
    // Without the test, a grid with 0 rows would turn -1 into a huge unsigned size.
    out.reserve(rows > 1 ? std::size_t(rows - 1) : 0);
    for (int r = 1; r < rows; ++r) {
        RowSnapshot row;
        row.row = r;
        row.groupText = g.TextMatrix(r, ColGroup);
        row.codeText = g.TextMatrix(r, ColCode);
        row.nameText = g.TextMatrix(r, ColName);
        // Rows carry no group number, so it is looked up from the displayed name.
        row.group = parm::FindGroupNumber(row.groupText.toStdString(), m_pParaSpec);
        row.code = row.codeText.toInt();
        out.push_back(std::move(row));
    }
    return out;
}

// Runs the job on the calling thread. With a null dialog there is no status text and no way to
// cancel.
int CParmKeypadView::ReadAllParameters(transfer::CDlgReadParm *dialog)
{
    return m_readJob->run(dialog);
}

void CParmKeypadView::applyRowResult(const RowResult &res)
{
    controls::CHxGrid &g = *Grid();
    // A refill (another group, a new binding) may have changed the row.
    if (res.row >= g.Rows() || g.TextMatrix(res.row, ColGroup) != res.groupText
        || g.TextMatrix(res.row, ColCode) != res.codeText)
        return;
    // Only the cell changes; the cached value stays as it was. The text differs from the default,
    // so the row gets the colour of a changed one.
    if (res.commFail) {
        SetCurrentValueText(res.row, QStringLiteral("CommFail"));
        return;
    }
    const S_PARA_INFO *p = parm::FindParmInfo(res.group, res.code, m_pParaSpec);
    if (!p)
        return;
    SetCurrentValueText(res.row, valueText(*p, res.value));
    StoreParmValue(res.group, res.code, res.value);
}

// Reads the clicked parameter afresh, updates cell and cache, and then opens the editor on that
// row.
void CParmKeypadView::OnGridDblClick()
{
    if (m_host.CommunicationPaused())
        return;
    controls::CHxGrid &g = *Grid();
    const int row = g.Row();
    // The mouse must be over the current row and that row must hold data, so double clicks on the
    // header or on empty space do nothing.
    if (g.MouseRow() != row || row < 1 || row >= g.Rows())
        return;
    const int group = parm::FindGroupNumber(g.TextMatrix(row, ColGroup).toStdString(), m_pParaSpec);
    const int code = g.TextMatrix(row, ColCode).toInt();
    const S_PARA_INFO *p = parm::FindParmInfo(group, code, m_pParaSpec);
    if (!p)
        return;
    S_POINT_VAL v = keypadRequest(parm::GetParmAddress(KeypadContext(), group, code));
    int rc = 1;
    {
        // The inner block ends the wait cursor before the editor opens; otherwise the dialog would
        // run under it.
        WaitCursor wait;
        rc = GetValue(&v);
    }
    // After a failed read both the cell and the cached value stay as they were.
    if (rc == 0 && v.error == 0) {
        SetCurrentValueText(row, valueText(*p, v.value));
        StoreParmValue(group, code, v.value);
    }
    // The editor opens whether the read worked or not.
    g_editorRunner(*this, row);
}

} // namespace corvane::parmviews
