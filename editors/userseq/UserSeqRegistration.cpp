// The user-sequence view's place in the program: its host on the program
// object and the main frame, and its document template's hooks.
#include "corvane/userseq/UserSeqRegistration.h"

#include "corvane/userseq/UserSeqView.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/TemplateRegistry.h"
#include "corvane/transfer/GuiCalls.h"

#include <QProgressBar>

#include <functional>

namespace corvane::userseq {

namespace {

// The view's host on the running program.
class ProgramUserSeqHost final : public IUserSeqHost
{
public:
    explicit ProgramUserSeqHost(shell::CHalvexApp &app) : m_app(app) {}

    QString CurrentStationKey() const override
    {
        const shell::CMainFrame *frame = m_app.MainFrame();
        return frame ? frame->m_strCurStationKey : QString();
    }
    connections::CParmOnlineMap *Registry() const override { return m_app.Registry(); }
    int HzRpmMode() const override
    {
        return m_app.CommConfig().Read([](const connections::CCommConfig::Data &d) { return d.hzRpmMode; });
    }
    QString LanguageText(const QString &section, const QString &key) const override
    {
        return QString::fromStdString(m_app.GetLanguageText(section.toStdString(), key.toStdString()));
    }

    // The frame's progress bar, changed through the queue of the read job's
    // status texts and results, so that all of them keep their order.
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
};

} // namespace

void registerUserSeqView(shell::CHalvexApp &app)
{
    static ProgramUserSeqHost *host = nullptr;
    if (!host)
        host = new ProgramUserSeqHost(app); // lives as long as the program
    registerUserSeqView(app.Templates(), *host);
}

void registerUserSeqView(shell::CTemplateRegistry &templates, IUserSeqHost &host)
{
    shell::ViewHooks hooks;
    hooks.create = [&host] { return static_cast<QWidget *>(new CUserSeqView(host)); };
    hooks.show = [](QWidget &view, const shell::ShowArgs &) {
        auto &v = static_cast<CUserSeqView &>(view);
        v.BindCurrentStation();
        v.RefreshDiagram();
        return 0;
    };
    templates.RegisterHooks(shell::ViewKind::UserSeq, std::move(hooks));
}

} // namespace corvane::userseq
