// The program's nine kinds of view and the registry that opens them.
//
// Each kind has one template: its index (1-9), the resource id of its
// template string, its name and the hooks of the folder that builds the
// view. At most one view of each kind exists; it lives in a subwindow of the
// main frame's MDI area. A kind whose hooks are not registered has no view:
// opening it makes nothing and the Show call is skipped.
//
// GUI thread only.
#pragma once

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>

namespace corvane::respak {
class ResourceLoader;
}

namespace corvane::shell {

// The template index, which is also the order of the open flags and the
// view pointers.
enum class ViewKind {
    ConnectionInfo = 1, // "ConnectionInfoView", 151
    ParmOnline,         // "ParmOnlineView", 112
    ParmOffline,        // "ParmOfflineView", 113
    NodeDetail,         // "NodeDetailForm", 114
    ParmUser,           // "ParmUserView", 120
    ParmKeypad,         // "ParmKeypadView", 117
    Application,        // "ApplicationView", 118
    TimeEvent,          // "TimeEventView", 152
    UserSeq,            // "UserSeqView", 153
};
inline constexpr int ViewKindCount = 9;

// The arguments of a Show call: a number (mode, group or keypad argument)
// and a text (file path, group name or page path), as the kind uses them.
struct ShowArgs {
    int number = 0;
    QString text;
};

struct ViewHooks {
    // Makes the view (without parent); the registry puts it into a new
    // subwindow. Null: the view could not be made.
    std::function<QWidget *()> create;
    // The Show call on the view; its result is the Show operation's.
    std::function<int(QWidget &view, const ShowArgs &args)> show;
};

struct DocTemplate {
    ViewKind kind = ViewKind::ConnectionInfo;
    int resourceId = 0;
    QString name;
    ViewHooks hooks;
};

class CTemplateRegistry : public QObject
{
    Q_OBJECT

public:
    explicit CTemplateRegistry(QObject *parent = nullptr);
    ~CTemplateRegistry() override;

    // The names become the second newline-separated field of each
    // template's resource string, where that field is not empty.
    void ApplyTemplateStrings(const respak::ResourceLoader &resources);

    // Makes the subwindow of a view in the area (default: the area's
    // addSubWindow).
    using SubWindowMaker = std::function<QMdiSubWindow *(QWidget *view)>;

    // The area the subwindows go into; without one no view opens.
    void SetMdiArea(QMdiArea *area, SubWindowMaker makeSubWindow = {});
    QMdiArea *MdiArea() const { return m_area; }

    // The building folder's hooks; replaces earlier ones of the kind.
    void RegisterHooks(ViewKind kind, ViewHooks hooks);

    const DocTemplate &Template(ViewKind kind) const;
    // The kind of a template name compared without case; false when none.
    bool FindKind(const QString &name, ViewKind *kind) const;

    bool IsOpen(ViewKind kind) const;
    QWidget *View(ViewKind kind) const;
    int OpenedViewCount() const { return m_openedCount; }
    QString CurrentViewName() const { return m_currentName; }
    ViewKind TemplateToOpen() const { return m_toOpen; }
    void SetTemplateToOpen(ViewKind kind) { m_toOpen = kind; }

    // Brings the open view of the template named `name` (without case) to
    // the front, maximised, and makes it the current view. False, and
    // nothing happens, for an unknown name or a kind without an open view.
    bool OpenView(const QString &name);
    // Opens a view of the template to open: a new subwindow, shown, and the
    // opened-view count raised. A view without a window title gets the
    // template's name as its document name. Without a create hook (or when
    // it gives null) nothing is made, the count stays and a trace line
    // "<name>: no view" is written. Returns the view or null.
    QWidget *OpenNewView();

    // A Show operation: OpenView when the kind is open, otherwise
    // OpenNewView of the kind; then the show hook on the view. Returns the
    // hook's result, or `noViewResult` when there is no view or no hook.
    int Show(ViewKind kind, const ShowArgs &args, int noViewResult = 0);

signals:
    void viewOpened(corvane::shell::ViewKind kind);
    void viewClosed(corvane::shell::ViewKind kind);

private:
    static int slot(ViewKind kind) { return static_cast<int>(kind) - 1; }
    void closed(ViewKind kind);

    QPointer<QMdiArea> m_area;
    SubWindowMaker m_makeSubWindow;
    std::array<DocTemplate, ViewKindCount> m_templates;
    std::array<bool, ViewKindCount> m_open{};
    std::array<QPointer<QWidget>, ViewKindCount> m_views;
    int m_openedCount = 0;
    QString m_currentName = QStringLiteral("ConnectionInfoView");
    ViewKind m_toOpen = ViewKind::ConnectionInfo;
};

} // namespace corvane::shell
