// The application page view and its document.
#include "corvane/apppage/ApplicationView.h"

#include "corvane/appdir.h"
#include "corvane/connections/CommConfig.h"
#include "corvane/connections/Dispatch.h"
#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ProgramServices.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/text.h"
#include "corvane/text_qt.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/GuiCalls.h"
#include "corvane/transfer/ViewJobs.h"

#include <QApplication>
#include <QCursor>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <mutex>

namespace corvane::apppage {

// The threshold is warning, so the info message about unknown object types in createObjects stays
// silent unless logging rules enable it.
Q_LOGGING_CATEGORY(lcAppPage, "corvane.apppage", QtWarningMsg)

namespace {

// The view constructed last. A view's destructor clears it only if it still points to that view,
// so destroying an older view leaves a newer one current.
CApplicationView *g_current = nullptr;

void runEditor(CApplicationView &view)
{
    if (view.Editor())
        view.Editor()->DoModal();
}

// Called by OnParameterClick to show the editor. SetEditorRunner can replace the modal default,
// and a null runner brings it back.
CApplicationView::EditorRunner g_editorRunner = &runEditor;

// Results of ReadParameter that stand for no value: the station lacks the parameter, or the read
// failed. OnParameterClick turns each into its own message.
constexpr int kMissingParameter = -888;
constexpr int kReadFailed = -999;

// A read request of one parameter: an item the driver never answers reads
// as failed, not as a zero-filled success.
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

// A component must name exactly one directory level. Rejecting "..", a slash and the rest keeps
// resolvePageFile below the App folder, and a NUL would cut the path short in C file calls.
bool safeComponent(const QString &c)
{
    return !c.isEmpty() && c != QLatin1String(".") && c != QLatin1String("..")
           && !c.contains(QLatin1Char('/')) && !c.contains(QChar(0));
}

// Text 1 of a button or panel without its last two characters.
QString progressLabel(const std::string &text1)
{
    // The clamp matters for short texts: five characters give three, but one character would give
    // left(-1), for which QString returns the whole text instead of none.
    const QString t = text::fromRecord(text1);
    return t.left(std::max<qsizetype>(0, t.size() - 2));
}

} // namespace

// ---------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------

QStringList stationPagePath(const connections::CCommConfig &config, int bus, const QString &ip,
                            int stationNo, const QString &page)
{
    // The search runs inside Read, and the matching fields are copied into QStrings there, so no
    // pointer into the configuration is left once Read returns. An empty list means an unknown
    // bus, no matching station or a station without an application name.
    return config.Read([&](const connections::CCommConfig::Data &d) -> QStringList {
        auto result = [&](const char *model, const char *version, const char *application) {
            const QString app = text::fromRecord(text::field(application, 128));
            if (app.isEmpty())
                return QStringList();
            return QStringList{text::fromRecord(text::field(model, 30)),
                               text::fromRecord(text::field(version, 10)), app, page};
        };
        // TCP stations are found by address, the two serial kinds by station number. The first
        // match decides, even when its application name is empty.
        if (bus == parm::BusTcp) {
            const std::string want = ip.toStdString();
            for (const auto &s : d.tcpStations)
                if (text::field(s->stationIp) == want)
                    return result(s->modelName, s->codeVer, s->applicationName);
            return {};
        }
        const auto *list = bus == parm::BusRtu ? &d.rtuStations : bus == parm::Bus485 ? &d.zp485Stations : nullptr;
        if (!list)
            return {};
        for (const auto &s : *list)
            if (s->stationNo == stationNo)
                return result(s->modelName, s->codeVer, s->applicationName);
        return {};
    });
}

QString resolvePageFile(const QStringList &components)
{
    if (components.size() != 4)
        return {};
    // Descends from the App folder through model, version and application to the page. Each level
    // is looked up without regard to case and the name found on disk is used from there on,
    // because a configured name may differ in case from the real one on a case-sensitive file
    // system. A missing level ends the search with an empty result.
    std::string path = appdir::join(appdir::programFolder(), "App");
    for (const QString &c : components) {
        if (!safeComponent(c))
            return {};
        const std::string found = appdir::findNoCase(path, c.toStdString());
        if (found.empty())
            return {};
        path = appdir::join(path, found);
    }
    return text::fromRecord(path);
}

// ---------------------------------------------------------------------------
// The document
// ---------------------------------------------------------------------------

drw::ReadResult CApplicationDoc::LoadPage(const QString &file)
{
    // The document changes only when the file was read successfully; on failure the old page stays
    // until the caller replaces it. After success the page has been moved out of the result, so a
    // caller may use the result for its state and error but not for its page.
    drw::ReadResult r = drw::readPageFile(file.toStdString());
    if (r)
        TakePage(std::move(*r.page));
    return r;
}

void CApplicationDoc::RemoveAll()
{
    m_page = drw::DrwPage{};
    m_background = QImage();
}

void CApplicationDoc::TakePage(drw::DrwPage page)
{
    m_page = std::move(page);
    m_background = QImage();
    ++m_nLoads;
    // A page without a bitmap still counts as loaded. Its background stays null, and DrawPage then
    // leaves the white fill.
    if (m_page.width <= 0 || m_page.height <= 0)
        return;
    // The stored B,G,R,A bytes are ARGB32 in little-endian memory order;
    // composed once over opaque white.
    const QImage argb(m_page.pixels.data(), m_page.width, m_page.height, m_page.width * 4,
                      QImage::Format_ARGB32);
    // The ARGB image above borrows the bytes of m_page.pixels without copying them, at width * 4
    // bytes a row. The composed image owns its pixels, so the background no longer depends on that
    // buffer.
    QImage composed(m_page.width, m_page.height, QImage::Format_RGB32);
    composed.fill(Qt::white);
    {
        // The inner block ends the painter before the image is moved into m_background; an image
        // must not be moved while a painter is active on it.
        QPainter p(&composed);
        p.drawImage(0, 0, argb);
    }
    m_background = std::move(composed);
}

// ---------------------------------------------------------------------------
// The page widget
// ---------------------------------------------------------------------------

class CPageWidget : public QWidget
{
public:
    explicit CPageWidget(CApplicationView &view) : m_view(view)
    {
        setFixedSize(PageWidth, PageHeight);
        // Qt no longer clears the widget before a paint event, so DrawPage has to cover the whole
        // clip rectangle itself. Its white fill does that.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        m_view.DrawPage(p, event->rect());
    }

private:
    CApplicationView &m_view;
};

void CApplicationView::DrawPage(QPainter &p, const QRect &clip)
{
    p.fillRect(clip, Qt::white);
    if (m_doc.BackgroundFlag() == 1 && !m_doc.Background().isNull())
        p.drawImage(0, 0, m_doc.Background());
    for (const auto &o : m_objects) {
        // Objects wholly outside the repainted area are not drawn (their
        // 2-pixel lines reach one pixel past the rectangle).
        const PageRect r = o->Rect();
        if (!clip.intersects(QRect(r.left - 2, r.top - 2, r.width() + 4, r.height() + 4)))
            continue;
        o->Draw(p, *this);
    }
}

// ---------------------------------------------------------------------------
// The page read (view kind 2)
// ---------------------------------------------------------------------------

struct ObjectSnapshot {
    int type = 0;
    QString statusHead; // "[label] name" of its status line
    int group = 0, code = 0;
};

// All a page read needs from the view, copied in one step on the GUI thread. The read loop then
// works on this copy and does not touch the view or its document, which may change to another page
// meanwhile. The registry is a plain pointer and not owned.
struct CApplicationView::Snapshot {
    std::vector<ObjectSnapshot> objects;
    QString key;
    parm::StationContext station;
    connections::CParmOnlineMap *registry = nullptr;
    QString commErrorText;
};

struct CApplicationView::ObjectResult {
    QString key;
    int group = 0, code = 0, value = 0;
};

// Shared by the view, the job registration and the calls queued by post, so it can outlive the
// view. The view's destructor therefore sets the view pointer to null, and code on the GUI thread
// has to test it before use. The host is held by reference and must outlive the job.
struct CApplicationView::ReadJob : transfer::IViewJob, std::enable_shared_from_this<ReadJob> {
    ReadJob(CApplicationView *v, IAppPageHost &h) : view(v), host(h) {}
    int RunJob(transfer::CDlgReadParm &dialog) override { return run(&dialog); }
    int run(transfer::CDlgReadParm *dialog);
    // Queues one result; the first of a batch posts the call that applies
    // them all, so the GUI thread stores and repaints once per wake-up
    // instead of once per object.
    void post(ObjectResult result);
    // GUI thread: stores the queued results and repaints what they changed.
    void applyPending();

    QPointer<CApplicationView> view; // GUI thread only
    IAppPageHost &host;
    parm::StationContext station;    // the job's copy; GUI thread only
    std::mutex pendingMutex;
    std::vector<ObjectResult> pending; // under pendingMutex
};

void CApplicationView::ReadJob::post(ObjectResult result)
{
    // If three results arrive before the GUI thread wakes, the first finds the queue empty and
    // posts the call, and the other two just join the queue. Testing and pushing under one lock
    // ensures that no result is left behind without a call to fetch it.
    bool first = false;
    {
        std::lock_guard lock(pendingMutex);
        first = pending.empty();
        pending.push_back(std::move(result));
    }
    // Posted after the lock is released. The captured shared pointer keeps the job alive until the
    // call has run.
    if (first)
        transfer::postToGui([self = shared_from_this()] { self->applyPending(); });
}

void CApplicationView::ReadJob::applyPending()
{
    std::vector<ObjectResult> batch;
    {
        std::lock_guard lock(pendingMutex);
        // Swapping empties the queue in one short step, so the reading thread is not held up by
        // the storing and repainting below. A result arriving after the swap finds the queue empty
        // and posts a new call.
        batch.swap(pending);
    }
    CApplicationView *v = view.data();
    if (!v)
        return;
    std::vector<std::pair<int, int>> changed;
    for (const ObjectResult &res : batch) {
        // The view may have been bound to another station since the read started; results tagged
        // with the old key are dropped.
        if (v->m_strBoundKey != res.key)
            continue;
        parm::StoreParmValue(station, res.group, res.code, res.value, true);
        changed.emplace_back(res.group, res.code);
    }
    if (changed.empty())
        return;
    // Repainting starts after the whole batch is stored, so objects are compared with the final
    // cached values.
    const parm::StationContext shown = v->BoundContext();
    for (const auto &[group, code] : changed)
        v->updateParameter(shown, group, code);
}

int CApplicationView::ReadJob::run(transfer::CDlgReadParm *dialog)
{
    Snapshot snap;
    // The snapshot is captured by reference and used right after this call, so the call has to
    // finish before run goes on. If the view is gone, the snapshot keeps its defaults and the null
    // registry ends the job below.
    transfer::runOnGui([this, &snap] {
        if (CApplicationView *v = view.data()) {
            snap = v->takeSnapshot();
            station = snap.station;
        }
    });
    // The order matters: the registry pointer is tested before GetCommError is called on it.
    if (!snap.registry || snap.key.isEmpty() || !snap.station.IsRegistered()
        || snap.registry->GetCommError(snap.key.toStdString(), nullptr) != 0) {
        connections::askUser(snap.commErrorText.toStdString(), PromptButtons::Ok, PromptIcon::Warning);
        return 1;
    }
    const int n = static_cast<int>(snap.objects.size());
    if (n == 0)
        return 1;
    const parm::StationContext &st = snap.station;
    // The range counts all objects, including those skipped below, so bar and text agree: with
    // five objects the third sets position 2 and, if it is read, shows "3 / 5".
    host.ProgressRange(0, n);
    host.ProgressShow(true);
    for (int i = 0; i < n; ++i) {
        if (dialog && dialog->IsCancelled())
            break;
        host.ProgressPos(i);
        const ObjectSnapshot &o = snap.objects[i];
        if (o.type != drw::typeParameterButton && o.type != drw::typeSwitchPanel)
            continue;
        if (dialog)
            dialog->PostStatus(QStringLiteral("%1\n%2 / %3").arg(o.statusHead).arg(i + 1).arg(n));
        // A parameter this station does not have is skipped before any request is sent.
        if (parm::FindParmIndex(o.group, o.code, st.paraSpec) < 0)
            continue;
        S_POINT_VAL v = readRequest(st, parm::GetParmAddress(st, o.group, o.code));
        // One blocking request per object, so Cancel takes effect between two reads at the latest
        // after the one in progress.
        const int rc = connections::dispatch::GetValue(st.busType, 1, &v);
        if (dialog && dialog->IsCancelled())
            break; // a read that ends after Cancel is dropped
        if (rc != 0 || v.error != 0)
            continue; // the entry stays as it was
        post(ObjectResult{snap.key, o.group, o.code, v.value});
    }
    // Also reached after Cancel, because the loop is left with break; a return from inside it
    // would leave the progress bar showing. The result 0 says that the loop ran, not that every
    // read succeeded.
    host.ProgressShow(false);
    return 0;
}

CApplicationView::Snapshot CApplicationView::takeSnapshot() const
{
    Snapshot s;
    s.key = m_strBoundKey;
    s.station = BoundContext();
    s.registry = m_host.Registry();
    s.commErrorText = communicationErrorText(s.key.isEmpty() ? m_host.CurrentStationKey() : s.key);
    const auto &objects = m_doc.Page().objects;
    s.objects.reserve(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const drw::DrwObject &o = objects[i];
        // Status heads run parallel to the page's objects. The bounds test covers a list that was
        // cleared and not yet rebuilt; the line then has an empty head.
        s.objects.push_back({o.type, i < m_statusHeads.size() ? m_statusHeads[i] : QString(), o.group, o.code});
    }
    return s;
}

int CApplicationView::ReadAllParameters(transfer::CDlgReadParm *dialog)
{
    // Runs the same read on the caller's thread. With a null dialog there is no status text and no
    // way to cancel.
    return m_readJob->run(dialog);
}

// ---------------------------------------------------------------------------
// The view
// ---------------------------------------------------------------------------

CApplicationView::CApplicationView(IAppPageHost &host, QWidget *parent)
    : QScrollArea(parent)
    , m_host(host)
{
    setObjectName(QStringLiteral("ApplicationView"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(128, 128, 128));
    setPalette(pal);
    setBackgroundRole(QPalette::Window);
    m_pPage = new CPageWidget(*this);
    setWidget(m_pPage);
    setWidgetResizable(false);
    m_editor = std::make_unique<parmeditor::CParmEditorDiagram>(*this, this);
    g_current = this;
    // Comes before the registration because run depends on runOnGui and postToGui as soon as the
    // job can be started.
    transfer::prepareGuiCalls();
    m_readJob = std::make_shared<ReadJob>(this, host);
    transfer::registerViewJob(transfer::ViewJobApplication, m_readJob);
}

CApplicationView::~CApplicationView()
{
    // First no new run can be found through the registration, then the view pointer is cleared for
    // calls still queued. The objects are released after that, while the view and its page widget
    // still exist.
    transfer::unregisterViewJob(transfer::ViewJobApplication, m_readJob.get());
    m_readJob->view = nullptr;
    if (g_current == this)
        g_current = nullptr;
    clearObjects();
    m_editor.reset();
}

CApplicationView *CApplicationView::Current()
{
    return g_current;
}

void CApplicationView::SetEditorRunner(EditorRunner runner)
{
    g_editorRunner = runner ? runner : &runEditor;
}

QWidget *CApplicationView::PageWidget() const
{
    return m_pPage;
}

std::shared_ptr<connections::CParmOnlineInfo> CApplicationView::BoundStation() const
{
    if (m_strBoundKey.isEmpty())
        return nullptr;
    // Looked up at every call instead of being kept, so a station that has left the registry gives
    // null. BoundContext turns that into an empty context, which callers detect with IsRegistered.
    connections::CParmOnlineMap *registry = m_host.Registry();
    return registry ? registry->Lookup(m_strBoundKey.toStdString()) : nullptr;
}

parm::StationContext CApplicationView::BoundContext() const
{
    auto info = BoundStation();
    return info ? parm::MakeStationContext(std::move(info)) : parm::StationContext{};
}

QString CApplicationView::languageText(const char *key, const char *fallback) const
{
    const QString t = m_host.LanguageText(QStringLiteral("Message"), QString::fromLatin1(key));
    return t.isEmpty() ? QString::fromLatin1(fallback) : t;
}

QString CApplicationView::communicationErrorText(const QString &key) const
{
    return QStringLiteral("Drive : %1\n%2").arg(key, languageText("AppMsg01", "Status is Communication Error"));
}

void CApplicationView::clearObjects()
{
    // Points at an element of m_objects, so it has to be reset along with them; otherwise
    // SetObjectValueText and RepaintObject would use a deleted object.
    m_pClicked = nullptr;
    m_objects.clear();
    m_statusHeads.clear();
}

void CApplicationView::createObjects()
{
    // The page read's status lines name each object by its texts; made once
    // per page rather than at every read.
    m_statusHeads.clear();
    for (const drw::DrwObject &o : m_doc.Page().objects)
        m_statusHeads.push_back(QStringLiteral("[%1] %2").arg(progressLabel(o.text1), text::fromRecord(o.text2)));
    for (std::size_t i = 0; i < m_doc.Page().objects.size(); ++i) {
        const drw::DrwObject &o = m_doc.Page().objects[i];
        auto obj = makeDrawObj(o, *this, m_pPage);
        if (!obj) {
            qCInfo(lcAppPage).noquote() << QStringLiteral("%1: object %2 has the unknown type %3; not shown")
                                               .arg(m_doc.Title())
                                               .arg(i)
                                               .arg(o.type);
            // m_objects can thus be shorter than the page's object list, while m_statusHeads has
            // an entry for every page object. An index into one list must not be used for the
            // other.
            continue;
        }
        m_objects.push_back(std::move(obj));
    }
}

void CApplicationView::showEmptyPage(const QString &title)
{
    clearObjects();
    m_doc.RemoveAll();
    m_doc.SetTitle(title);
    setWindowTitle(title);
    // Nothing was loaded, so opening the same page again tries again.
    m_strLastKey.clear();
    m_strLastPath.clear();
    m_pPage->update();
}

// Returns 0 only when a new page was loaded; 1 covers failures as well as a page that is already
// shown. A failed file lookup or load empties the view, whereas the earlier exits leave it
// untouched.
int CApplicationView::OpenDiagram(const QString &page)
{
    if (page.isEmpty())
        return 1;
    const QString key = m_host.CurrentStationKey();
    const int bus = m_host.CurrentBusType();
    connections::CCommConfig *config = m_host.CommConfig();
    if (!config)
        return 1;
    const QStringList components =
        stationPagePath(*config, bus, m_host.CurrentIp(), m_host.CurrentStationNo(), page);
    if (components.isEmpty())
        return 1; // no application configured: the page stays as it was
    const QString path = components.join(QLatin1Char('/'));
    // The path alone is not enough: two stations with the same model, version and application
    // share a page file, and going from one to the other must still bind the new key.
    if (key == m_strLastKey && path == m_strLastPath)
        return 1;

    // From here on reads and clicks go to this station, even if another one becomes current in the
    // main frame. The binding is made before the file is looked up, so an empty page belongs to
    // the new station too.
    m_strBoundKey = key;
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    const QString file = resolvePageFile(components);
    if (file.isEmpty()) {
        showEmptyPage(page);
        return 1;
    }
    const drw::ReadResult r = m_doc.LoadPage(file);
    if (!r) {
        showEmptyPage(page);
        connections::askUser((file + QStringLiteral("\n") + QString::fromStdString(r.error.text())).toStdString(),
                             PromptButtons::Ok, PromptIcon::Error);
        return 1;
    }
    // createObjects appends to m_objects without clearing it, so the old page's objects have to be
    // removed first.
    clearObjects();
    m_doc.SetTitle(page);
    setWindowTitle(page);
    createObjects();
    m_strLastKey = key;
    m_strLastPath = path;
    m_pPage->update();
    return 0;
}

int CApplicationView::ReadParameter(int group, int code)
{
    const parm::StationContext station = BoundContext();
    if (!station.IsRegistered() || parm::FindParmIndex(group, code, station.paraSpec) < 0)
        return kMissingParameter;
    S_POINT_VAL v = readRequest(station, parm::GetParmAddress(station, group, code));
    int rc = 0;
    {
        // The read below blocks the GUI thread, hence the wait cursor. Override cursors are
        // stacked, so this one needs its matching restore before the function goes on.
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        rc = connections::dispatch::GetValue(station.busType, 1, &v);
        QApplication::restoreOverrideCursor();
    }
    if (rc == 0 && v.error == 0) {
        parm::StoreParmValue(station, group, code, v.value, true);
        return v.value;
    }
    // A failed single read overwrites the cached entry with 0 and marks it as not valid. The page
    // read differs: it leaves the entry as it was.
    parm::StoreParmValue(station, group, code, 0, false);
    return kReadFailed;
}

int CApplicationView::OnParameterClick(CDrawObj &object)
{
    if (m_host.CommunicationPaused())
        return 1;
    connections::CParmOnlineMap *registry = m_host.Registry();
    const QString key = m_strBoundKey;
    if (!registry || key.isEmpty() || registry->GetCommError(key.toStdString(), nullptr) != 0) {
        connections::askUser(communicationErrorText(key.isEmpty() ? m_host.CurrentStationKey() : key).toStdString(),
                             PromptButtons::Ok, PromptIcon::Warning);
        return 1;
    }
    const parm::StationContext station = BoundContext();
    if (!station.IsRegistered())
        return 1;
    // Null when the clicked object is a switch panel. SetObjectValueText and RepaintObject then do
    // nothing, and RefreshSwitchPanels brings the panel up to date.
    m_pClicked = dynamic_cast<CDrawParameterBtn *>(&object);
    const int group = object.Group(), code = object.Code();
    const int value = ReadParameter(group, code);
    if (value == kReadFailed) {
        connections::askUser(languageText("AppMsg02", "Communication Fail").toStdString(), PromptButtons::Ok,
                             PromptIcon::Warning);
        return 1;
    }
    if (value == kMissingParameter) {
        connections::askUser(languageText("AppMsg03", "It's not a supporting Parameter").toStdString(),
                             PromptButtons::Ok, PromptIcon::Warning);
        return 1;
    }
    SetObjectValueText(parameterValueOnly(station, group, code));
    RepaintObject();
    RefreshSwitchPanels(group, code);
    m_editor->SetStation(parm::MakeStationContext(key.toStdString(), station.busType, registry));
    m_editor->SetParameter(group, code);
    g_editorRunner(*this);
    return 0;
}

void CApplicationView::SetObjectValueText(const QString &text)
{
    if (m_pClicked && m_pClicked->ParameterButton())
        m_pClicked->ParameterButton()->SetValueText(text);
}

void CApplicationView::RepaintObject()
{
    // repaint draws at once, while update would wait for the event loop; the button thus shows the
    // new value before the editor opens.
    if (m_pClicked && m_pClicked->ParameterButton())
        m_pClicked->ParameterButton()->repaint();
}

void CApplicationView::RefreshSwitchPanels(int group, int code)
{
    for (const auto &o : m_objects) {
        if (o->Type() == drw::typeSwitchPanel && o->Group() == group && o->Code() == code) {
            // One update covers the whole page and so all matching panels, which is why the search
            // stops at the first.
            m_pPage->update();
            return;
        }
    }
}

void CApplicationView::updateParameter(const parm::StationContext &station, int group, int code)
{
    // An object is repainted only when what it would show differs from what
    // it showed at its last paint: a read that brings the same value back
    // leaves the page as it is.
    QString text;
    // Text and value are worked out when the first matching object needs them and then reused,
    // since several objects can show the same parameter.
    bool haveText = false;
    int value = -1;
    bool haveValue = false;
    for (const auto &o : m_objects) {
        if (o->Group() != group || o->Code() != code)
            continue;
        if (o->Type() == drw::typeParameterButton) {
            auto &button = static_cast<CDrawParameterBtn &>(*o);
            CButtonParameter *b = button.ParameterButton();
            if (!b)
                continue;
            if (!haveText) {
                text = parameterValueText(station, group, code);
                haveText = true;
            }
            if (b->ValueText() != text)
                b->update();
        } else if (o->Type() == drw::typeSwitchPanel) {
            if (!haveValue) {
                // -1 stands for no cached value, whether the station is gone or the parameter has
                // not been read.
                if (!station.IsRegistered() || parm::GetCachedValue(group, code, station.values, &value) != 0)
                    value = -1;
                haveValue = true;
            }
            if (static_cast<CDrawSwitchPanel &>(*o).Value() != value) {
                const PageRect r = o->Rect();
                // A QRect of width w ends at left + w - 1. With left 10 and width 20 the extra 1
                // extends the area from column 29 to column 30, so the line on the right edge is
                // redrawn too; the height works the same way.
                m_pPage->update(QRect(r.left, r.top, r.width() + 1, r.height() + 1));
            }
        }
    }
}

void CApplicationView::OnLinkClick(const QString &target)
{
    // Queued: opening the page deletes the button whose handler runs now.
    QTimer::singleShot(0, qApp, [target] {
        // Runs later from the event loop with its own copy of the target and uses nothing of the
        // view, so it still works if the view is gone by then. Either hook may be unset, in which
        // case the click has no effect.
        shell::ShellHooks &hooks = shell::shellHooks();
        if (target.compare(QLatin1String("Main.drw"), Qt::CaseInsensitive) == 0) {
            if (hooks.selectPagesFolder)
                hooks.selectPagesFolder();
        } else if (hooks.selectPageNode) {
            hooks.selectPageNode(target);
        }
    });
}

QPixmap CApplicationView::ButtonBitmap(bool pressed) const
{
    QPixmap &face = m_buttonFaces[pressed ? 1 : 0];
    // Each face is fetched at first use and kept. A missing bitmap is not remembered, so the next
    // call asks the host again, and the caller gets a null pixmap until then.
    if (face.isNull()) {
        const QImage image = m_host.Bitmap(pressed ? BitmapButtonPressed : BitmapButtonNormal);
        if (!image.isNull())
            face = QPixmap::fromImage(image);
    }
    return face;
}

} // namespace corvane::apppage
