/*
 * Keeps one template and at most one open view for each view kind, and opens, raises or tracks
 * those views in an MDI area. Show is the main path: it raises an open view or has OpenNewView
 * create one through the registered hooks, then passes the arguments to the view's show hook. The
 * open flags, view pointers and count are set together on opening and reset together when the
 * sub-window is destroyed. The MDI area and the hooks have to be set before a view can be created.
 */
#include "corvane/shell/TemplateRegistry.h"

#include "corvane/respak/ResourceLoader.h"
#include "corvane/shell/ShellHooks.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace corvane::shell {

namespace {

struct TemplateRow {
    ViewKind kind;
    int resourceId;
    const char *name;
};

// The constructor copies row i to m_templates[i], while lookups use slot(kind), so the rows must
// stand in slot order.
constexpr TemplateRow Rows[ViewKindCount] = {
    {ViewKind::ConnectionInfo, 151, "ConnectionInfoView"},
    {ViewKind::ParmOnline, 112, "ParmOnlineView"},
    {ViewKind::ParmOffline, 113, "ParmOfflineView"},
    {ViewKind::NodeDetail, 114, "NodeDetailForm"},
    {ViewKind::ParmUser, 120, "ParmUserView"},
    {ViewKind::ParmKeypad, 117, "ParmKeypadView"},
    {ViewKind::Application, 118, "ApplicationView"},
    {ViewKind::TimeEvent, 152, "TimeEventView"},
    {ViewKind::UserSeq, 153, "UserSeqView"},
};

QMdiSubWindow *subWindowOf(QWidget *view)
{
    // The search starts at the parent and climbs, as a sub-window maker may put other widgets
    // between the view and its sub-window.
    for (QWidget *w = view ? view->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(w))
            return sub;
    }
    return nullptr;
}

} // namespace

CTemplateRegistry::CTemplateRegistry(QObject *parent)
    : QObject(parent)
{
    for (int i = 0; i < ViewKindCount; ++i) {
        m_templates[i].kind = Rows[i].kind;
        m_templates[i].resourceId = Rows[i].resourceId;
        m_templates[i].name = QString::fromLatin1(Rows[i].name);
    }
}

CTemplateRegistry::~CTemplateRegistry() = default;

void CTemplateRegistry::ApplyTemplateStrings(const respak::ResourceLoader &resources)
{
    for (DocTemplate &t : m_templates) {
        // The name is the second line of the resource string: "A\nB\nC" gives "B". With fewer than
        // two lines, or an empty second one, the built-in name stays.
        const QStringList fields = resources.string(t.resourceId).split(QLatin1Char('\n'));
        if (fields.size() > 1 && !fields[1].isEmpty())
            t.name = fields[1];
    }
}

void CTemplateRegistry::SetMdiArea(QMdiArea *area, SubWindowMaker makeSubWindow)
{
    m_area = area;
    m_makeSubWindow = std::move(makeSubWindow);
}

void CTemplateRegistry::RegisterHooks(ViewKind kind, ViewHooks hooks)
{
    m_templates[slot(kind)].hooks = std::move(hooks);
}

const DocTemplate &CTemplateRegistry::Template(ViewKind kind) const
{
    return m_templates[slot(kind)];
}

bool CTemplateRegistry::FindKind(const QString &name, ViewKind *kind) const
{
    // Compares with the current names, so a name replaced by ApplyTemplateStrings is no longer
    // found. Of two equal names the first in the table wins.
    for (const DocTemplate &t : m_templates) {
        if (t.name.compare(name, Qt::CaseInsensitive) == 0) {
            if (kind)
                *kind = t.kind;
            return true;
        }
    }
    return false;
}

bool CTemplateRegistry::IsOpen(ViewKind kind) const
{
    return m_open[slot(kind)];
}

QWidget *CTemplateRegistry::View(ViewKind kind) const
{
    return m_views[slot(kind)];
}

// Only brings an open view to the front; for an unknown name or a closed view it returns false and
// creates nothing.
bool CTemplateRegistry::OpenView(const QString &name)
{
    ViewKind kind;
    if (!FindKind(name, &kind) || !IsOpen(kind))
        return false;
    QMdiSubWindow *sub = subWindowOf(View(kind));
    if (!sub || !m_area)
        return false;
    sub->showMaximized();
    m_area->setActiveSubWindow(sub);
    m_currentName = Template(kind).name;
    return true;
}

QWidget *CTemplateRegistry::OpenNewView()
{
    // The kind comes from m_toOpen, which has to be set before the call, as Show does.
    const ViewKind kind = m_toOpen;
    const DocTemplate &t = Template(kind);
    if (IsOpen(kind)) {
        OpenView(t.name);
        return View(kind);
    }
    QWidget *view = (m_area && t.hooks.create) ? t.hooks.create() : nullptr;
    if (!view) {
        qCDebug(lcShell).noquote() << t.name + QStringLiteral(": no view");
        return nullptr;
    }
    // A new document is named after its template until its view names it.
    if (view->windowTitle().isEmpty())
        view->setWindowTitle(t.name);
    QMdiSubWindow *sub = m_makeSubWindow ? m_makeSubWindow(view) : m_area->addSubWindow(view);
    // Closing must destroy the sub-window, not hide it, because its destroyed signal is what marks
    // the kind as closed.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // The state is stored before the window is shown and viewOpened is emitted, so code run by
    // either already finds the view open.
    m_open[slot(kind)] = true;
    m_views[slot(kind)] = view;
    ++m_openedCount;
    connect(sub, &QObject::destroyed, this, [this, kind] { closed(kind); });
    sub->show();
    m_area->setActiveSubWindow(sub);
    m_currentName = t.name;
    emit viewOpened(kind);
    return view;
}

int CTemplateRegistry::Show(ViewKind kind, const ShowArgs &args, int noViewResult)
{
    if (IsOpen(kind)) {
        OpenView(Template(kind).name);
    } else {
        m_toOpen = kind;
        OpenNewView();
    }
    // Looked up afresh, since opening may have failed. The caller picks noViewResult to tell that
    // case from a result of the hook.
    QWidget *view = View(kind);
    const auto &show = Template(kind).hooks.show;
    if (!view || !show)
        return noViewResult;
    return show(*view, args);
}

void CTemplateRegistry::closed(ViewKind kind)
{
    // Keeps the count from being lowered twice for one view. The view may already be gone here, so
    // its pointer is cleared without being used.
    if (!m_open[slot(kind)])
        return;
    m_open[slot(kind)] = false;
    m_views[slot(kind)] = nullptr;
    --m_openedCount;
    emit viewClosed(kind);
}

} // namespace corvane::shell
