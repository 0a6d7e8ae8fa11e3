// The detail view's place in the program: its host on the program object
// and the main frame, and its document template.
#include "corvane/detail/DetailRegistration.h"

#include "corvane/detail/NodeDetailForm.h"

#include "corvane/appdir.h"
#include "corvane/connections/CommConfig.h"
#include "corvane/parameters/ParmFileStore.h"
#include "corvane/parmeditor/ParmEditor.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/shell/TemplateRegistry.h"
#include "corvane/trips/TripsRegistration.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace corvane::monitoring {

using detail::CNodeDetailForm;
using detail::INodeDetailHost;

namespace {

// Adapter that lets the detail view reach the program through INodeDetailHost. It holds a
// reference to the program object and caches nothing, so a changed station, language or flag shows
// on the next call. The program object has to outlive it.
class ProgramDetailHost final : public INodeDetailHost
{
public:
    explicit ProgramDetailHost(shell::CHalvexApp &app) : m_app(app) {}
    const shell::CHalvexApp &App() const { return m_app; }

    // Returns the default Station while there is no main frame, so callers need no null check of
    // their own.
    Station CurrentStation() const override
    {
        Station s;
        if (const shell::CMainFrame *frame = m_app.MainFrame()) {
            s.busType = frame->m_nCurBusType;
            s.key = frame->m_strCurStationKey;
            s.ip = frame->m_strCurIp;
            s.number = frame->m_nCurStationNo;
        }
        return s;
    }
    QString CurrentLanguage() const override
    {
        const shell::CMainFrame *frame = m_app.MainFrame();
        return frame ? frame->m_strCurLanguage : QString();
    }
    QString LanguageText(const QString &section, const QString &key) const override
    {
        return QString::fromStdString(m_app.GetLanguageText(section.toStdString(), key.toStdString()));
    }
    connections::CParmOnlineMap *Registry() const override { return m_app.Registry(); }
    connections::CCommConfig &Config() const override { return m_app.CommConfig(); }
    bool CommunicationPaused() const override { return m_app.Flags().communicationPaused.load(); }
    bool Closing() const override { return m_app.Flags().closing.load(); }
    // The lists are keyed by model and code version joined with an underscore: model "A" with
    // version "1.02" looks up "A_1.02". Without a main frame or a matching key the result is an
    // empty list.
    QStringList Applications(const QString &model, const QString &codeVersion) const override
    {
        QStringList out;
        shell::CMainFrame *frame = m_app.MainFrame();
        if (!frame)
            return out;
        const auto &lists = frame->FileStore().Applications();
        const auto it = lists.find((model + QLatin1Char('_') + codeVersion).toStdString());
        if (it != lists.end())
            for (const std::string &name : it->second)
                out << QString::fromStdString(name);
        return out;
    }
    // The shell hook may be unset, and then the call does nothing. FillPageNodes follows the same
    // rule.
    void UpdateStationText(int kind) override
    {
        if (shell::shellHooks().updateStationText)
            shell::shellHooks().updateStationText(kind);
    }
    void FillPageNodes(const QString &model, const QString &codeVersion, const QString &application) override
    {
        if (shell::shellHooks().fillPageNodes)
            shell::shellHooks().fillPageNodes(model, codeVersion, application);
    }
    QString PictureFolder() const override
    {
        return QString::fromStdString(appdir::programFolder()) + QStringLiteral("/Series");
    }
    parmeditor::IParmRequestDriver &Driver() const override { return parmeditor::dispatcherDriver(); }

private:
    shell::CHalvexApp &m_app;
};

} // namespace

void registerDetailViews(shell::CHalvexApp &app)
{
    // One host per program object, living as long as it: a program object
    // made later in the same process (a restart) gets its own.
    static ProgramDetailHost *host = nullptr;
    // The address tells program objects apart. A second call with the same object keeps the host
    // and only registers the hooks again.
    if (!host || &host->App() != &app) {
        delete host;
        host = new ProgramDetailHost(app);
    }
    registerDetailViews(app.Templates(), *host);
    trips::registerTripHistory(app);
}

// The create hook keeps a reference to the host, not a copy, so the host must live as long as
// views can be created or are open.
void registerDetailViews(shell::CTemplateRegistry &templates, INodeDetailHost &host)
{
    shell::ViewHooks hooks;
    hooks.create = [&host] {
        auto *view = new CNodeDetailForm(host);
        // The view rebinds when its subwindow becomes the active one.
        QMetaObject::invokeMethod(
            view,
            [view] {
                // Queued, because the view has no parent yet when the create hook returns. Once
                // the event loop runs, the walk goes from the view through its subwindow and the
                // area's viewport up to the QMdiArea. Without such an ancestor nothing is
                // connected.
                for (QWidget *w = view->parentWidget(); w; w = w->parentWidget()) {
                    if (auto *area = qobject_cast<QMdiArea *>(w)) {
                        QObject::connect(area, &QMdiArea::subWindowActivated, view,
                                         [view](QMdiSubWindow *sub) {
                                             // Qt sends a null subwindow when no window is active,
                                             // hence the test before the comparison.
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
    // Passes on the result of RefreshStation: 0 when bound, 1 when the station has no record. The
    // cast relies on the create hook above being what made the view.
    hooks.show = [](QWidget &view, const shell::ShowArgs &) {
        return static_cast<CNodeDetailForm &>(view).RefreshStation();
    };
    templates.RegisterHooks(shell::ViewKind::NodeDetail, std::move(hooks));
}

} // namespace corvane::monitoring
