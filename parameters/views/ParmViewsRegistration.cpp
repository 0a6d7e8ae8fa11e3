// The parameter views' place in the program: their hosts on the program object
// and the main frame, their document templates, the main frame's hooks and
// the explorer's keypad link.
#include "corvane/parmviews/ParmViewsRegistration.h"

#include "corvane/parmviews/KeypadCommands.h"
#include "corvane/parmviews/ParmFileRegistration.h"
#include "corvane/parmviews/ParmKeypadView.h"
#include "corvane/parmviews/ParmOnlineView.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/shell/TemplateRegistry.h"
#include "corvane/text.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/GuiCalls.h"

#ifdef CORVANE_HAVE_EXPLORER
#include "corvane/explorer/ExplorerInterfaces.h"
#endif

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>

#include <functional>

namespace corvane::parmviews {

namespace {

constexpr int kCodePictureBitmap = 384;

// The online view's host on the running program.
class ProgramOnlineHost final : public IOnlineViewHost
{
public:
    explicit ProgramOnlineHost(shell::CHalvexApp &app) : m_app(app) {}

    QString CurrentLanguage() const override
    {
        const shell::CMainFrame *frame = m_app.MainFrame();
        return frame ? frame->m_strCurLanguage : QString();
    }
    QString LanguageText(const QString &section, const QString &key) const override
    {
        return QString::fromStdString(m_app.GetLanguageText(section.toStdString(), key.toStdString()));
    }
    QString CurrentStationKey() const override
    {
        const shell::CMainFrame *frame = m_app.MainFrame();
        return frame ? frame->m_strCurStationKey : QString();
    }
    connections::CParmOnlineMap *Registry() const override { return m_app.Registry(); }
    bool MakerGroup() const override { return m_app.m_makerGroup.load(); }
    bool CommunicationPaused() const override { return m_app.Flags().communicationPaused.load(); }
    int HzRpmMode() const override
    {
        return m_app.CommConfig().Read([](const connections::CCommConfig::Data &d) { return d.hzRpmMode; });
    }
    void SetExplorerDragText(const QString &text) override { m_dragText = text; }
    QPixmap CodePicture() const override
    {
        if (m_picture.isNull())
            m_picture = QPixmap::fromImage(m_app.Resources().bitmap(kCodePictureBitmap));
        return m_picture;
    }

    // The frame's progress bar, changed through the same ordered queue as
    // the read job's status texts and row results, so that the bar and the
    // rows change in the order the job posts them (the last row's result
    // before the bar is hidden).
    void ProgressRange(int lower, int upper) override
    {
        onProgressBar([lower, upper](QProgressBar &bar) { bar.setRange(lower, upper); });
    }
    void ProgressPos(int pos) override
    {
        onProgressBar([pos](QProgressBar &bar) { bar.setValue(pos); });
    }
    void ProgressShow(bool visible) override
    {
        onProgressBar([visible](QProgressBar &bar) { bar.setVisible(visible); });
    }

private:
    // Any thread: the change runs on the GUI thread, on the frame of the
    // program object of that moment (none: nothing happens).
    static void onProgressBar(std::function<void(QProgressBar &)> change)
    {
        transfer::postToGui([change = std::move(change)] {
            shell::CHalvexApp *app = shell::CHalvexApp::instance();
            shell::CMainFrame *frame = app ? app->MainFrame() : nullptr;
            if (QProgressBar *bar = frame ? frame->ProgressBar() : nullptr)
                change(*bar);
        });
    }

    shell::CHalvexApp &m_app;
    QString m_dragText;
    mutable QPixmap m_picture;
};

// The keypad view's host on the running program.
class ProgramKeypadHost final : public IKeypadViewHost
{
public:
    explicit ProgramKeypadHost(shell::CHalvexApp &app, IOnlineViewHost &online)
        : m_app(app), m_online(online)
    {
    }

    QString CurrentLanguage() const override { return m_online.CurrentLanguage(); }
    QString LanguageText(const QString &section, const QString &key) const override
    {
        return m_online.LanguageText(section, key);
    }
    bool MakerGroup() const override { return m_online.MakerGroup(); }
    bool CommunicationPaused() const override { return m_online.CommunicationPaused(); }
    QPixmap CodePicture() const override { return m_online.CodePicture(); }
    void SetFrameTitle(const QString &title) override
    {
        if (shell::CMainFrame *frame = m_app.MainFrame())
            frame->SetFrameTitle(title);
    }
    KeypadLinkSettings KeypadSettings() const override
    {
        return m_app.CommConfig().Read([](const connections::CCommConfig::Data &d) {
            const auto &k = d.keypadSettings;
            return KeypadLinkSettings{std::string(text::field(k.comPort)), k.responseTimeoutMs,
                                      k.retryCount};
        });
    }
    void ProgressRange(int lower, int upper) override { m_online.ProgressRange(lower, upper); }
    void ProgressPos(int pos) override { m_online.ProgressPos(pos); }
    void ProgressShow(bool visible) override { m_online.ProgressShow(visible); }

private:
    shell::CHalvexApp &m_app;
    IOnlineViewHost &m_online;
};

} // namespace

void registerParmViews(shell::CHalvexApp &app)
{
    static ProgramOnlineHost *host = nullptr;
    static ProgramKeypadHost *keypadHost = nullptr;
    if (!host) {
        host = new ProgramOnlineHost(app); // both live as long as the program
        keypadHost = new ProgramKeypadHost(app, *host);
    }
    registerParmViews(app.Templates(), *host);
    registerKeypadView(app.Templates(), *keypadHost);
    registerKeypadCommands();
    registerParmFileViews(app, *host);
}

void registerParmViews(shell::CTemplateRegistry &templates, IOnlineViewHost &host)
{
    shell::ViewHooks hooks;
    hooks.create = [&host] {
        auto *view = new CParmOnlineView(host);
        // The view rebinds when its subwindow becomes the active one.
        QMetaObject::invokeMethod(
            view,
            [view] {
                for (QWidget *w = view->parentWidget(); w; w = w->parentWidget()) {
                    if (auto *area = qobject_cast<QMdiArea *>(w)) {
                        QObject::connect(area, &QMdiArea::subWindowActivated, view,
                                         [view](QMdiSubWindow *sub) {
                                             if (sub && sub->widget() == view)
                                                 view->OnActivateView();
                                         });
                        break;
                    }
                }
            },
            Qt::QueuedConnection);
        return static_cast<QWidget *>(view);
    };
    hooks.show = [](QWidget &view, const shell::ShowArgs &args) {
        return static_cast<CParmOnlineView &>(view).ShowCurrentStation(args.number);
    };
    templates.RegisterHooks(shell::ViewKind::ParmOnline, std::move(hooks));

#ifdef CORVANE_HAVE_EXPLORER
    // The explorer's read double-click: the wait dialog runs the job of the
    // open view of the kind (a kind without a view closes it at once).
    explorer::SetReadJobRunner([](int viewKind) { return transfer::RunReadJob(viewKind); });
#endif

    shell::ShellHooks &shellHooks = shell::shellHooks();
    shellHooks.refreshOnlineGroup = [] {
        if (CParmOnlineView *view = CParmOnlineView::Current())
            view->RefreshGroup();
    };
    shellHooks.onlineViewStationKey = [] {
        CParmOnlineView *view = CParmOnlineView::Current();
        return view ? view->BoundKey() : QString();
    };
    shellHooks.stationDeleted = [](const QString &key) {
        if (CParmOnlineView *view = CParmOnlineView::Current())
            view->OnStationDeleted(key);
    };
}

#ifdef CORVANE_HAVE_EXPLORER
namespace {

// The open keypad view as the explorer's keypad link; a view that has gone
// away is never called.
class KeypadViewLink final : public explorer::IKeypadLink
{
public:
    QPointer<CParmKeypadView> view;

    bool IsChannelOpen() const override { return view && view->IsChannelOpen(); }
    void OpenChannel() override
    {
        if (view)
            view->OpenChannel();
    }
    int LoadDriveInfo() override { return view ? view->LoadDriveInfo() : 1; }
    void CloseChannel() override
    {
        if (view)
            view->CloseChannel();
    }
    const S_PARA_SPEC *Groups() const override { return view ? view->Groups() : nullptr; }
};

} // namespace
#endif

void registerKeypadView(shell::CTemplateRegistry &templates, IKeypadViewHost &host)
{
    shell::ViewHooks hooks;
    hooks.create = [&host] {
        return static_cast<QWidget *>(new CParmKeypadView(host));
    };
    hooks.show = [](QWidget &view, const shell::ShowArgs &args) {
        return static_cast<CParmKeypadView &>(view).Refresh(args.number);
    };
    templates.RegisterHooks(shell::ViewKind::ParmKeypad, std::move(hooks));

#ifdef CORVANE_HAVE_EXPLORER
    // The registry's guarded pointer: no link once the view is closed.
    explorer::SetKeypadLinkProvider([&templates]() -> explorer::IKeypadLink * {
        static KeypadViewLink link;
        link.view = qobject_cast<CParmKeypadView *>(templates.View(shell::ViewKind::ParmKeypad));
        return link.view ? &link : nullptr;
    });
#endif
}

} // namespace corvane::parmviews
