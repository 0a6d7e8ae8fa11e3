// The offline view, the model dialog and the user groups in the program: the
// offline template, the explorer's user-group store, the store's tree nodes
// and the file and user-group commands of the main frame.
#include "corvane/parmviews/ParmFileRegistration.h"

#include "corvane/parmviews/DlgSelectModel.h"
#include "corvane/parmviews/ParmOfflineView.h"
#include "corvane/parmviews/ParmUserView.h"

#include "corvane/parameters/ParmFileStore.h"
#include "corvane/parameters/ParmUserStore.h"
#include "corvane/prompt.h"
#include "corvane/respak/ResourceLoader.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/shell/TemplateRegistry.h"

#ifdef CORVANE_HAVE_EXPLORER
#include "corvane/explorer/ExplorerInterfaces.h"
#include "corvane/explorer/ExplorerPane.h"
#endif

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QPointer>
#include <QTreeWidget>

namespace corvane::parmviews {

namespace {

constexpr int kCodePictureBitmap = 384;
constexpr int kParmFileFilterString = 9;
constexpr int kUserGroupFilterString = 8;

QString qs(const std::string &s)
{
    return QString::fromStdString(s);
}

// Gives the offline view what it needs from the program. The main frame is asked for at each call
// and not kept, because it can be null. The answer is then an empty text or a null store, which
// callers must expect.
class ProgramOfflineHost final : public IOfflineViewHost
{
public:
    explicit ProgramOfflineHost(shell::CHalvexApp &app) : m_app(app) {}

    QString CurrentLanguage() const override
    {
        const shell::CMainFrame *frame = m_app.MainFrame();
        return frame ? frame->m_strCurLanguage : QString();
    }
    QString LanguageText(const QString &section, const QString &key) const override
    {
        return qs(m_app.GetLanguageText(section.toStdString(), key.toStdString()));
    }
    parameters::CParmFileStore *FileStore() const override
    {
        shell::CMainFrame *frame = m_app.MainFrame();
        return frame ? &frame->FileStore() : nullptr;
    }
    bool MakerGroup() const override { return m_app.m_makerGroup.load(); }
    QPixmap CodePicture() const override
    {
        // Loaded at first use and then kept, hence the mutable member in a const method. A picture
        // that came out null is tried again at the next call.
        if (m_picture.isNull())
            m_picture = QPixmap::fromImage(m_app.Resources().bitmap(kCodePictureBitmap));
        return m_picture;
    }
    void CommandStatesChanged() override
    {
        if (shell::CMainFrame *frame = m_app.MainFrame())
            frame->UpdateCommandStates();
    }

private:
    shell::CHalvexApp &m_app;
    mutable QPixmap m_picture;
};

// The user-group view's host: the online view's, with the frame's groups
// and the explorer's current item.
class ProgramUserHost final : public IUserViewHost
{
public:
    // Both references are kept, so the application and the online host must outlive this object.
    ProgramUserHost(shell::CHalvexApp &app, IOnlineViewHost &online) : m_app(app), m_online(online) {}

    QString CurrentLanguage() const override { return m_online.CurrentLanguage(); }
    QString LanguageText(const QString &section, const QString &key) const override
    {
        return m_online.LanguageText(section, key);
    }
    QString CurrentStationKey() const override { return m_online.CurrentStationKey(); }
    connections::CParmOnlineMap *Registry() const override { return m_online.Registry(); }
    bool MakerGroup() const override { return m_online.MakerGroup(); }
    bool CommunicationPaused() const override { return m_online.CommunicationPaused(); }
    int HzRpmMode() const override { return m_online.HzRpmMode(); }
    void SetExplorerDragText(const QString &text) override { m_online.SetExplorerDragText(text); }
    QPixmap CodePicture() const override { return m_online.CodePicture(); }
    void ProgressRange(int lower, int upper) override { m_online.ProgressRange(lower, upper); }
    void ProgressPos(int pos) override { m_online.ProgressPos(pos); }
    void ProgressShow(bool visible) override { m_online.ProgressShow(visible); }

    parameters::CParmUserStore *UserStore() const override
    {
        shell::CMainFrame *frame = m_app.MainFrame();
        return frame ? &frame->UserStore() : nullptr;
    }
    QString ExplorerCurrentText() const override
    {
#ifdef CORVANE_HAVE_EXPLORER
        shell::CMainFrame *frame = m_app.MainFrame();
        explorer::CExplorerPane *pane = frame ? frame->ExplorerPane() : nullptr;
        const QTreeWidgetItem *item = pane ? pane->Tree()->currentItem() : nullptr;
        // Column 0 holds the name shown in the tree. No frame, no pane or no current item gives an
        // empty text.
        return item ? item->text(0) : QString();
#else
        return {};
#endif
    }

private:
    shell::CHalvexApp &m_app;
    IOnlineViewHost &m_online;
};

// Calls `activated` whenever the view's subwindow becomes the active one.
void followActivation(QWidget *view, std::function<void()> activated)
{
    // The view is created without a parent, so there is no area to find yet. The queued call runs
    // from the event loop, once the view can have been placed in its subwindow. With the view as
    // context, the call is dropped if the view is deleted first.
    QMetaObject::invokeMethod(
        view,
        [view, activated] {
            // Climbs from the view through its parents to the area that holds the subwindows. If
            // there is none, nothing is connected.
            for (QWidget *w = view->parentWidget(); w; w = w->parentWidget()) {
                if (auto *area = qobject_cast<QMdiArea *>(w)) {
                    QObject::connect(area, &QMdiArea::subWindowActivated, view,
                                     [view, activated](QMdiSubWindow *sub) {
                                         // The signal comes with null when no subwindow is active,
                                         // so this is tested before the widget is read.
                                         if (sub && sub->widget() == view)
                                             activated();
                                     });
                    break;
                }
            }
        },
        Qt::QueuedConnection);
}

#ifdef CORVANE_HAVE_EXPLORER
// The explorer's view of the frame's user groups.
class UserGroupAdapter final : public explorer::IUserGroupStore
{
public:
    explicit UserGroupAdapter(shell::CHalvexApp &app) : m_app(app) {}

    std::vector<explorer::UserGroupEntry> Groups() const override
    {
        // The entries are copies, so the explorer holds no pointer into the store. Without a frame
        // the list is empty.
        std::vector<explorer::UserGroupEntry> entries;
        if (shell::CMainFrame *frame = m_app.MainFrame()) {
            for (const auto &g : frame->UserStore().Groups())
                entries.push_back({qs(g->displayName), g->modelCode, qs(g->stationKey)});
        }
        return entries;
    }
    int AddParameters(const QString &stationKey, const QString &displayName,
                      const std::vector<int> &numbers) override
    {
        shell::CMainFrame *frame = m_app.MainFrame();
        // Without a frame the result is 1, the value the store itself gives for a group it does
        // not find.
        return frame ? frame->UserStore().AddParameters(stationKey.toStdString(),
                                                        displayName.toStdString(), numbers)
                     : 1;
    }

private:
    shell::CHalvexApp &m_app;
};

// The open file whose node (or one of its group nodes) is the tree's
// current item; null when none is.
std::shared_ptr<parameters::CParmFileInfo> chosenFile(shell::CMainFrame &frame)
{
    explorer::CExplorerPane *pane = frame.ExplorerPane();
    if (!pane || !frame.IsParmFileNodeChosen())
        return nullptr;
    const QTreeWidgetItem *item = pane->Tree()->currentItem();
    for (const auto &[path, record] : frame.FileStore().OpenFiles()) {
        const QTreeWidgetItem *node = pane->ParmFileNode(record.get());
        // Climbs from the current item to the root and looks for this file's node. With a group
        // node current, the first step fails and its parent, the file node, matches. A file
        // without a node is skipped.
        for (const QTreeWidgetItem *i = item; node && i; i = i->parent()) {
            if (i == node)
                return record;
        }
    }
    return nullptr;
}

// The user group whose node is the tree's current item, else the one the
// user-group view shows.
std::shared_ptr<parameters::CParmUserInfo> chosenGroup(shell::CMainFrame &frame)
{
    explorer::CExplorerPane *pane = frame.ExplorerPane();
    // A chosen node decides alone: if the store has no group of that name for the current station,
    // the result is null and the view is not asked.
    if (pane && frame.IsUserGroupNodeChosen() && pane->Tree()->currentItem())
        return frame.UserStore().FindGroup(frame.m_strCurStationKey.toStdString(),
                                           pane->Tree()->currentItem()->text(0).toStdString());
    // Else the group the user-group view shows.
    const CParmUserView *view = CParmUserView::Current();
    return view ? view->ShownGroup() : nullptr;
}

void refreshUserGroupNodes(shell::CMainFrame &frame)
{
    if (explorer::CExplorerPane *pane = frame.ExplorerPane())
        pane->RefreshUserGroupNodes();
}
#endif

// The file a save or close is about: the chosen node's, else the one the
// offline view shows.
std::string targetFile(shell::CMainFrame &frame)
{
#ifdef CORVANE_HAVE_EXPLORER
    // The tree goes before the view, so save and close may act on another file than the one on
    // show. With neither, the path is empty.
    if (const auto record = chosenFile(frame))
        return record->path;
#else
    (void)frame;
#endif
    const CParmOfflineView *view = CParmOfflineView::Current();
    return view ? view->Path().toStdString() : std::string();
}

std::string openDialog(const respak::ResourceLoader &resources, shell::CMainFrame &frame,
                       int filterString, const char *extension)
{
    FileRequest request;
    request.filter = resources.string(filterString).toStdString();
    request.defaultExtension = extension;
    // The chosen file is going to be read, so there is nothing to overwrite. A cancelled dialog
    // comes back as an empty path, which the callers take as nothing to do.
    request.overwritePrompt = false;
    return prompt().openFile(static_cast<QWidget *>(&frame), request).value_or(std::string());
}

} // namespace

// Connects the frame's command ids with the stores and the views. The handlers stay in the frame
// after this function returns, so they keep pointers to the frame and the resources, which must
// live as long, and a copy of the text lookup.
void registerParmFileCommands(shell::CMainFrame &frame, const respak::ResourceLoader &resources,
                              TextLookup text)
{
    using Rule = shell::CMainFrame::CommandRule;
    // Gives several ids one action and one rule. The id is dropped on the way, so an action cannot
    // tell which of its ids called it. Without a rule argument an empty rule is set.
    const auto add = [&frame](std::initializer_list<int> ids, std::function<void()> run, Rule rule = {}) {
        for (const int id : ids) {
            frame.SetCommandHandler(id, [run](int) { run(); });
            frame.SetCommandRule(id, rule);
        }
    };
    shell::CMainFrame *f = &frame;

#ifdef CORVANE_HAVE_EXPLORER
    // The store's nodes in the tree.
    f->FileStore().SetNodeSink(
        {[f](parameters::CParmFileInfo &file, bool select) {
             // Making the new node current lets the commands that go by the tree's current item
             // find this file.
             explorer::CExplorerPane *pane = f->ExplorerPane();
             QTreeWidgetItem *node = pane ? pane->AddParmFileNode(&file) : nullptr;
             if (node && select)
                 pane->Tree()->setCurrentItem(node);
         },
         [f](parameters::CParmFileInfo &file, const std::string &oldPath) {
             explorer::CExplorerPane *pane = f->ExplorerPane();
             // The node is found by the record's address, which a rename leaves alone. The offline
             // view knows its file by path and so needs the old and the new one.
             if (QTreeWidgetItem *node = pane ? pane->ParmFileNode(&file) : nullptr)
                 node->setText(0, qs(file.path));
             if (CParmOfflineView *view = CParmOfflineView::Current())
                 view->FollowRename(qs(oldPath), qs(file.path));
         },
         [f](parameters::CParmFileInfo &file) {
             if (explorer::CExplorerPane *pane = f->ExplorerPane())
                 pane->RemoveParmFileNode(&file);
         }});
#endif
    // Set here because the store has no access to the resources. The open dialog for user groups
    // uses the same filter string.
    f->UserStore().SetFileFilter(resources.string(kUserGroupFilterString).toStdString());
    const respak::ResourceLoader *res = &resources;

    // ---- Parameter files ----
    add({32960, 32983, 800}, [f, text] {
        // Made once with the frame and kept.
        auto *dialog = f->findChild<CDlgSelectModel *>(QString::number(CDlgSelectModel::IdDialog));
        // The frame is the parent, so it deletes the dialog when it goes itself.
        if (!dialog)
            dialog = new CDlgSelectModel(f->FileStore(), text, f);
        if (dialog->DoModal() == QDialog::Accepted)
            f->FileStore().NewFile(dialog->ChosenModel().toStdString(),
                                   dialog->DataFileVersion().toStdString(),
                                   dialog->CodeVersion().toStdString());
    });
    add({32937, 32984, 801}, [f, res] {
        const std::string path = openDialog(*res, *f, kParmFileFilterString, "hxp");
        if (!path.empty())
            f->OpenParmFile(qs(path));
    });
    // The target is worked out when the command runs, not when it is registered. The rule below
    // asks the same function, so both speak of the same file.
    const auto save = [f] { f->FileStore().SaveCurrentFile(targetFile(*f)); };
    const Rule fileToSave = [f] {
        const auto record = f->FileStore().FindOpenFile(targetFile(*f));
        return record && record->modified;
    };
    add({32938, 802}, save, fileToSave);
    // This id also needs a file node chosen in the tree; a file that is only on show in the
    // offline view does not enable it.
    add({32985}, save, [f, fileToSave] { return f->IsParmFileNodeChosen() && fileToSave(); });
    add({32961, 803},
        [f] {
            const std::string path = targetFile(*f);
            // Held across the close: saving on close may give the file a new
            // name, which the offline view follows, so the view is matched
            // against the name the file had last.
            const auto record = f->FileStore().FindOpenFile(path);
            // A result other than 0 means the file is still open, so the view must keep showing
            // it.
            if (!record || f->FileStore().CloseFile(path) != 0)
                return;
            CParmOfflineView *view = CParmOfflineView::Current();
            // If a file opened as a.hxp is saved as b.hxp on closing, path still says a.hxp, while
            // the view and the record both say b.hxp.
            if (view && view->Path().toStdString() == record->path)
                view->ShowParmFile(QString(), -1);
        },
        [f] { return f->FileStore().FindOpenFile(targetFile(*f)) != nullptr; });
    // The view is looked up at each call, as it may have been closed or replaced since. Without
    // one the rule disables the command. Redo works the same way.
    add({32986, 702}, [] {
        if (CParmOfflineView *view = CParmOfflineView::Current())
            view->OnUndo();
    },
        [] { return CParmOfflineView::Current() && CParmOfflineView::Current()->CanUndo(); });
    add({32987, 703}, [] {
        if (CParmOfflineView *view = CParmOfflineView::Current())
            view->OnRedo();
    },
        [] { return CParmOfflineView::Current() && CParmOfflineView::Current()->CanRedo(); });

#ifdef CORVANE_HAVE_EXPLORER
    // ---- User groups ----
    const Rule driveCurrent = [f] { return f->IsDriveCurrent(); };
    add({32917, 810},
        [f] {
            // The tree is filled again only when a group was added. The store refuses a station
            // that is not connected.
            if (f->UserStore().AddNewGroup(f->m_strCurStationKey.toStdString()) == 0)
                refreshUserGroupNodes(*f);
        },
        driveCurrent);
    add({32918, 811},
        [f, res] {
            const std::string path = openDialog(*res, *f, kUserGroupFilterString, "cus");
            // The group is shown under the file's title, while the path tells which file it is.
            if (!path.empty())
                f->OpenUserGroup(qs(path), qs(parameters::CParmUserStore::FileTitle(path)));
        },
        driveCurrent);
    add({32919, 812},
        [f] {
            if (const auto group = chosenGroup(*f)) {
                // Copied before the save, because saving can change the name: NewCustom_1 saved as
                // pump.cus is shown as pump afterwards. The view needs both names to follow.
                const std::string before = group->displayName;
                f->UserStore().SaveCurrentGroup(f->m_strCurStationKey.toStdString(), before);
                // Done whatever the save returned, as a failed write also leaves the group with
                // its new name. After a cancelled save both names are the same.
                if (CParmUserView *view = CParmUserView::Current())
                    view->FollowRename(qs(before), qs(group->displayName));
                refreshUserGroupNodes(*f);
            }
        },
        [f] {
            const auto group = chosenGroup(*f);
            return group && group->modified;
        });
    add({32920, 813},
        [f] {
            // The group is fetched before the close and held by a shared pointer, so it stays
            // valid meanwhile. If the close is refused, because its save failed, the tree and the
            // view are left as they are.
            if (const auto group = chosenGroup(*f); group && f->UserStore().CloseGroup(group) == 0) {
                refreshUserGroupNodes(*f);
                // A view that showed it now shows the hidden grid.
                if (CParmUserView *view = CParmUserView::Current())
                    view->FillGrid();
            }
        },
        [f] { return chosenGroup(*f) != nullptr; });
#endif
}

// Registers the user-group and offline views, the explorer's group store and the frame commands.
// The application and the online host are kept by reference in objects that last to the end of the
// program.
void registerParmFileViews(shell::CHalvexApp &app, IOnlineViewHost &online)
{
    static ProgramOfflineHost *host = nullptr;
    // A second call does nothing, so the hooks and the frame commands are not registered twice.
    if (host)
        return;
    host = new ProgramOfflineHost(app); // lives as long as the program
    static ProgramUserHost *userHost = new ProgramUserHost(app, online);

    shell::ViewHooks user;
    user.create = [] {
        auto *view = new CParmUserView(*userHost);
        // The groups may have changed while another window was in front, so the view is told each
        // time its subwindow becomes active.
        followActivation(view, [view] { view->OnActivateView(); });
        return static_cast<QWidget *>(view);
    };
    user.show = [](QWidget &view, const shell::ShowArgs &args) {
        // The cast is unchecked and relies on the create hook above: under this kind, views must
        // be made as CParmUserView.
        return static_cast<CParmUserView &>(view).ShowCurrentStation(args.text);
    };
    app.Templates().RegisterHooks(shell::ViewKind::ParmUser, std::move(user));
    shell::shellHooks().refreshUserGroupView = [] {
        if (CParmUserView *view = CParmUserView::Current())
            view->FillGrid();
    };

    shell::ViewHooks hooks;
    hooks.create = [] { return static_cast<QWidget *>(new CParmOfflineView(*host)); };
    hooks.show = [](QWidget &view, const shell::ShowArgs &args) {
        return static_cast<CParmOfflineView &>(view).ShowParmFile(args.text, args.number);
    };
    app.Templates().RegisterHooks(shell::ViewKind::ParmOffline, std::move(hooks));

#ifdef CORVANE_HAVE_EXPLORER
    // Static, because the explorer is given its address and uses it after this function has
    // returned.
    static UserGroupAdapter groups(app);
    explorer::SetUserGroupStore(&groups);
#endif
    // The commands belong to a frame, so their registration waits in a hook that gets the frame as
    // its argument.
    shell::shellHooks().frameCommands.push_back([&app](shell::CMainFrame &frame) {
        registerParmFileCommands(frame, app.Resources(), [&app](const QString &section, const QString &key) {
            return qs(app.GetLanguageText(section.toStdString(), key.toStdString()));
        });
    });
}

} // namespace corvane::parmviews
