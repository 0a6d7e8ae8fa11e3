/*
 * Connects the wizard dialog to the program's main frame. registerWizardHost adds a frame hook
 * that binds two command ids to one handler and ties both to the frame having a current drive. The
 * handler wraps application and frame in a FrameHost, the interface through which the dialog
 * reaches them. RunWizardCommand then checks the station, loads the specs and runs the plug-in,
 * and shows the dialog only if the plug-in reports an install.
 */
#include "corvane/wizardhost/WizardHostRegistration.h"

#include "corvane/prompt.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/text_qt.h"

#include <QPointer>
#include <QProgressBar>

namespace corvane::wizardhost {

namespace {

// The running program's frame as the host sees it.
class FrameHost final : public IWizardHostFrame
{
public:
    FrameHost(shell::CHalvexApp& app, shell::CMainFrame& frame) : m_app(app), m_frame(&frame) {}

    parm::StationContext CurrentStation() const override
    {
        return m_frame ? m_frame->CurrentStationContext() : parm::StationContext{};
    }
    QString CurrentLanguage() const override { return m_frame ? m_frame->m_strCurLanguage : QString(); }
    std::string LanguageText(std::string_view section, std::string_view key) const override
    {
        return m_app.GetLanguageText(section, key);
    }
    QWidget* DialogParent() const override { return m_frame.data(); }
    void ProgressRange(int lower, int upper) override
    {
        if (QProgressBar* bar = progress())
            bar->setRange(lower, upper);
    }
    void ProgressPos(int pos) override
    {
        if (QProgressBar* bar = progress())
            bar->setValue(pos);
    }
    void ProgressShow(bool visible) override
    {
        if (QProgressBar* bar = progress())
            bar->setVisible(visible);
    }
    bool IsClosing() const override { return m_app.Flags().closing.load(); }

private:
    QProgressBar* progress() const { return m_frame ? m_frame->ProgressBar() : nullptr; }

    shell::CHalvexApp& m_app;
    // Becomes null if the frame is destroyed while a dialog or message box runs its own event
    // loop; the accessors that use it then return empty values or do nothing.
    QPointer<shell::CMainFrame> m_frame;
};

} // namespace

int RunWizardCommand(IWizardHostFrame& host)
{
    const parm::StationContext station = host.CurrentStation();
    if (!station.IsRegistered())
        return -1;
    CWizardInstallDlg dialog(host, host.DialogParent());
    dialog.SetStation(station.modelName, station.dataFileVersion, station.codeVersion);

    const std::string& code = station.codeVersion;
    // The part before the first dot is the lookup key: "3.21" gives "3". A version without a dot
    // gives no key and skips the check.
    const std::size_t dot = code.find('.');
    const std::string key = dot == std::string::npos ? std::string() : code.substr(0, dot);
    const std::string name = key.empty() ? std::string() : host.LanguageText("Code Version Name", key);
    // A name listed for this code version means the wizard does not serve the drive, so the user
    // is told and nothing is loaded.
    if (!name.empty()) {
        std::string text = host.LanguageText("Code Version Name", "WizardMsg");
        if (text.empty())
            text = "Drive does not  service Wizard";
        if (!host.IsClosing())
            prompt().message(host.DialogParent(), "", name + " " + text, PromptButtons::Ok,
                             PromptIcon::None);
        return -1;
    }
    dialog.LoadSpecs();
    // The program may have begun to close while the plug-in was showing, so that is checked before
    // another dialog opens.
    if (dialog.RunWizardPlugin() != wizard::kResultInstalled || host.IsClosing())
        return -1;
    // The list has to be filled before exec; 0 means not cancelled, which leaves Install enabled.
    dialog.ListChanges(0);
    return dialog.exec();
}

void registerWizardHost(shell::CHalvexApp& app)
{
    shell::shellHooks().frameCommands.push_back([&app](shell::CMainFrame& frame) {
        for (const int id : {IdWizardCommand, IdWizardMenuItem}) {
            frame.SetCommandHandler(id, [&app, &frame](int) {
                // Living on the stack is enough: RunWizardCommand returns only after its dialog,
                // which refers to the host, is gone.
                FrameHost host(app, frame);
                RunWizardCommand(host);
            });
            frame.SetCommandRule(id, [&frame] { return frame.IsDriveCurrent(); });
        }
    });
}

} // namespace corvane::wizardhost
