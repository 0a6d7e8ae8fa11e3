// The connection windows' place in the program: the program object as their
// host, the overview's template and the add-drive dialogs.
#include "corvane/connectionsui/ConnectionsUiRegistration.h"

#include "corvane/connectionsui/AddStationDialogs.h"
#include "corvane/connectionsui/ConnectionInfoView.h"
#include "corvane/connectionsui/ConnectionsHost.h"

#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/shell/TemplateRegistry.h"

#include <memory>

namespace corvane::connectionsui {

namespace {

// Set by the second registerConnectionsUi() and null before that. The host is not owned here.
IConnectionsHost *s_host = nullptr;

class ProgramConnectionsHost final : public IConnectionsHost
{
public:
    explicit ProgramConnectionsHost(shell::CHalvexApp &app) : m_app(app) {}

    // Asked for anew at each call, because registration comes before the frame is made.
    shell::CMainFrame *Frame() const override { return m_app.MainFrame(); }
    connections::CCommConfig &Config() override { return m_app.CommConfig(); }
    connections::ProgramFlags &Flags() override { return m_app.Flags(); }
    QString Text(std::string_view section, std::string_view key) const override
    {
        return QString::fromStdString(m_app.GetLanguageText(section, key));
    }
    QPixmap Bitmap(int id) const override { return QPixmap::fromImage(m_app.Resources().bitmap(id)); }
    std::atomic<bool> &MakerGroupFlag() override { return m_app.m_makerGroup; }
    std::atomic<bool> &KeypadFlag() override { return m_app.m_keypadView; }
    void RefreshTree() override
    {
        // Does nothing until a refresh hook has been set.
        if (const auto &refresh = shell::shellHooks().refreshTree)
            refresh();
    }

private:
    shell::CHalvexApp &m_app;
};

} // namespace

IConnectionsHost *connectionsHost()
{
    return s_host;
}

void registerConnectionsUi(shell::CHalvexApp &app)
{
    static ProgramConnectionsHost *host = nullptr;
    // Made on the first call; later calls reuse that host, and with it the program object it was
    // given.
    if (!host)
        host = new ProgramConnectionsHost(app); // lives as long as the program
    registerConnectionsUi(app.Templates(), *host);
}

void registerConnectionsUi(shell::CTemplateRegistry &templates, IConnectionsHost &host)
{
    s_host = &host;
    shell::ViewHooks hooks;
    // The host is captured by reference, so it must outlive the registered hooks and the views
    // they create.
    hooks.create = [&host] { return static_cast<QWidget *>(new CConnectionInfoView(host)); };
    hooks.show = [](QWidget &view, const shell::ShowArgs &args) {
        // The cast relies on the view having come from the create hook above. The number passed in
        // becomes the view's mode.
        static_cast<CConnectionInfoView &>(view).SetViewMode(args.number);
        return 0;
    };
    templates.RegisterHooks(shell::ViewKind::ConnectionInfo, std::move(hooks));

    // The add-drive dialogs of the station commands; registered before the
    // frame is made, so that its add commands are offered.
    static std::unique_ptr<CAddStationDialogs> dialogs;
    // On a repeated registration the old dialogs are withdrawn before the next line destroys them,
    // so the registered pointer never refers to a deleted object.
    explorer::SetAddStationDialogs(nullptr);
    dialogs = std::make_unique<CAddStationDialogs>(host);
    explorer::SetAddStationDialogs(dialogs.get());
}

} // namespace corvane::connectionsui
