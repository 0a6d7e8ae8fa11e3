// The report window in the running program: its sources are the frame's
// station registry, parameter-file store and user groups, and the keypad
// view; its settings live in the program folder's hxConfig.ini.
#include "corvane/report/ReportRegistration.h"

#include "DlgReportView.h"

#include "corvane/parmviews/ParmKeypadView.h"
#include "corvane/report/ReportProgramSources.h"
#include "corvane/report/ReportSettings.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/shell/TemplateRegistry.h"

#include <QPointer>

#include <memory>

namespace corvane::transfer {
namespace {

using report::ReportSource;

// Gives either a complete source or none: the view must exist and be a CParmKeypadView, and its
// snapshot must hold both specs and at least one value.
std::optional<ReportSource> keypadSource(shell::CHalvexApp &app)
{
    auto *view = qobject_cast<parmviews::CParmKeypadView *>(
        app.Templates().View(shell::ViewKind::ParmKeypad));
    if (!view)
        return std::nullopt;
    parmviews::KeypadData data = view->Snapshot();
    if (!data.paraSpec || !data.msgSpec || data.values.empty())
        return std::nullopt;
    ReportSource source;
    source.paraSpec = data.paraSpec;
    source.msgSpec = data.msgSpec;
    source.modelName = data.modelName.toStdString();
    source.modelVersion = data.versionText.toStdString();
    // The values are moved out, so data.values must not be read after this line.
    source.adoptValues(std::move(data.values));
    return source;
}

// The callbacks read the frame and the application each time they are called, so the report
// follows the selection, language and station of that moment rather than those at creation. The
// environment keeps plain pointers into `app`, which must therefore outlive it.
report::ReportWindowEnvironment programEnvironment(shell::CHalvexApp &app,
                                                   shell::CMainFrame *frame)
{
    report::ReportWindowEnvironment env;
    env.texts = &app.Texts();
    env.resources = &app.Resources();
    env.settingsPath = report::reportSettingsPath(app.GetAppDir());
    shell::CHalvexApp *a = &app;
    // Turns null when the frame is destroyed, and is null from the start if the caller had no main
    // frame. Each callback that captures it tests it first and then answers with an empty value.
    QPointer<shell::CMainFrame> f(frame);
    env.selection = [f] {
        report::ReportSelection s;
        if (f) {
            s.kind = f->m_nReportKind;
            s.item = f->m_strReportItem;
            s.userGroup = f->m_strReportUserGroup;
            s.parmFile = f->m_strReportParmFile;
            s.stationKey = f->m_strCurStationKey;
        }
        return s;
    };
    env.languageName = [f] { return f ? f->m_strCurLanguage : QString(); };
    report::ReportSources &sources = env.sources;
    sources.drive = [f](const std::string &key) -> std::optional<ReportSource> {
        // A frame that has no registry yet counts as no source, the same as a missing frame.
        if (!f || !f->RegistryIfAny())
            return std::nullopt;
        return report::driveSource(*f->RegistryIfAny(), key);
    };
    sources.openFile = [f](const std::string &path) -> std::optional<ReportSource> {
        if (!f)
            return std::nullopt;
        return report::openFileSource(f->FileStore(), path);
    };
    sources.userGroups = [f] {
        return f ? report::userGroupEntries(f->UserStore())
                 : std::vector<report::UserGroupEntry>{};
    };
    sources.keypad = [a] { return keypadSource(*a); };
    sources.currentKey = [f] { return f ? f->m_strCurStationKey.toStdString() : std::string(); };
    sources.makerFlag = [a] { return a->MakerGroupVisible(); };
    return env;
}

} // namespace

// The hooks keep the address of `app`, so it must stay alive as long as they can be called.
void registerReports(shell::CHalvexApp &app)
{
    shell::CHalvexApp *a = &app;
    shell::shellHooks().createReportWindow =
        [a](QWidget *frame) -> std::unique_ptr<shell::IReportWindow> {
        // Null if the widget is not a main frame. The window is still built with `frame` as its
        // parent, but its selection stays at the defaults.
        auto *mainFrame = qobject_cast<shell::CMainFrame *>(frame);
        return std::make_unique<report::CDlgReportView>(programEnvironment(*a, mainFrame), frame);
    };
    // This appends, while the window hook above is assigned: a second call would replace that hook
    // but register the commands twice.
    shell::shellHooks().frameCommands.push_back(
        [](shell::CMainFrame &frame) { frame.RegisterReportCommands(); });
}

} // namespace corvane::transfer
