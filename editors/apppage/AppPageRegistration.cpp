// The page view's place in the program: its host on the program object and
// the main frame, and its document template.
#include "corvane/apppage/AppPageRegistration.h"

#include "corvane/apppage/ApplicationView.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/respak/ResourceLoader.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/TemplateRegistry.h"

namespace corvane::apppage {

namespace {

// Adapter between the page view and the program object. The main frame is fetched anew at each
// call because it may not exist; the station queries then answer with an empty string or 0, and
// progress calls do nothing.
class ProgramPageHost final : public IAppPageHost
{
public:
    explicit ProgramPageHost(shell::CHalvexApp &app) : m_app(app) {}

    QString CurrentStationKey() const override
    {
        const shell::CMainFrame *f = m_app.MainFrame();
        return f ? f->m_strCurStationKey : QString();
    }
    int CurrentBusType() const override
    {
        const shell::CMainFrame *f = m_app.MainFrame();
        return f ? f->m_nCurBusType : 0;
    }
    QString CurrentIp() const override
    {
        const shell::CMainFrame *f = m_app.MainFrame();
        return f ? f->m_strCurIp : QString();
    }
    int CurrentStationNo() const override
    {
        const shell::CMainFrame *f = m_app.MainFrame();
        return f ? f->m_nCurStationNo : 0;
    }
    connections::CParmOnlineMap *Registry() const override { return m_app.Registry(); }
    connections::CCommConfig *CommConfig() const override { return &m_app.CommConfig(); }
    // Loaded at each call rather than kept, so a click sees the state at that moment.
    bool CommunicationPaused() const override { return m_app.Flags().communicationPaused.load(); }
    QString LanguageText(const QString &section, const QString &key) const override
    {
        return QString::fromStdString(m_app.GetLanguageText(section.toStdString(), key.toStdString()));
    }
    QImage Bitmap(int id) const override { return m_app.Resources().bitmap(id); }
    void ProgressRange(int lower, int upper) override
    {
        if (shell::CMainFrame *f = m_app.MainFrame())
            f->PostProgressRange(lower, upper);
    }
    void ProgressPos(int pos) override
    {
        if (shell::CMainFrame *f = m_app.MainFrame())
            f->PostProgressPos(pos);
    }
    void ProgressShow(bool visible) override
    {
        if (shell::CMainFrame *f = m_app.MainFrame())
            f->PostProgressShow(visible);
    }

private:
    shell::CHalvexApp &m_app;
};

} // namespace

// The host is built from the first app passed in and reused by later calls. It is never deleted
// because the hooks registered below keep a reference to it.
void registerAppPageView(shell::CHalvexApp &app)
{
    static ProgramPageHost *host = nullptr;
    if (!host)
        host = new ProgramPageHost(app); // lives as long as the program
    registerAppPageView(app.Templates(), *host);
}

void registerAppPageView(shell::CTemplateRegistry &templates, IAppPageHost &host)
{
    shell::ViewHooks hooks;
    // The lambda captures the host by reference, so the host must outlive the registry's use of
    // these hooks.
    hooks.create = [&host] { return static_cast<QWidget *>(new CApplicationView(host)); };
    // The static_cast holds because the create hook of the same view kind makes nothing but
    // CApplicationView. The result is that of OpenDiagram: 0 when a page was loaded, otherwise 1.
    hooks.show = [](QWidget &view, const shell::ShowArgs &args) {
        return static_cast<CApplicationView &>(view).OpenDiagram(args.text);
    };
    templates.RegisterHooks(shell::ViewKind::Application, std::move(hooks));
}

} // namespace corvane::apppage
