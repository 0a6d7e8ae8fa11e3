// The online view's place in the program: its host on the program object
// and the main frame, its document template and the main frame's hooks.
#include "corvane/parmviews/ParmViewsRegistration.h"

#include "corvane/parmviews/ParmFileRegistration.h"
#include "corvane/parmviews/ParmOnlineView.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/shell/TemplateRegistry.h"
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

} // namespace

void registerParmViews(shell::CHalvexApp &app)
{
    static ProgramOnlineHost *host = nullptr;
    if (!host)
        host = new ProgramOnlineHost(app); // lives as long as the program
    registerParmViews(app.Templates(), *host);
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

} // namespace corvane::parmviews
