/*
 * Connects the time event view to the running program. A host object answers the view's requests
 * for texts, settings, command handlers, images and progress by passing them to the application or
 * its main frame. Registration gives the template registry two hooks, one that builds a view on
 * that host and one that refreshes it.
 */
#include "corvane/timeevent/TimeEventRegistration.h"

#include "corvane/timeevent/TimeEventFView.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/TemplateRegistry.h"
#include "corvane/transfer/GuiCalls.h"

#include <QProgressBar>

namespace corvane::timeevent {

namespace {

constexpr int kCheckBoxBitmap = 584;

// The view's host on the running program.
class ProgramTimeEventHost final : public ITimeEventHost
{
public:
    explicit ProgramTimeEventHost(shell::CHalvexApp &app) : m_app(app) {}

    QString LanguageText(const QString &section, const QString &key) const override
    {
        return QString::fromStdString(m_app.GetLanguageText(section.toStdString(), key.toStdString()));
    }
    QString CurrentStationKey() const override
    {
        // The frame is looked up on each call, since there may be none; the key is then empty.
        const shell::CMainFrame *frame = m_app.MainFrame();
        return frame ? frame->m_strCurStationKey : QString();
    }
    connections::CParmOnlineMap *Registry() const override { return m_app.Registry(); }
    int HzRpmMode() const override
    {
        return m_app.CommConfig().Read([](const connections::CCommConfig::Data &d) { return d.hzRpmMode; });
    }
    void SetCommandHandler(int id, std::function<void()> handler) override
    {
        shell::CMainFrame *frame = m_app.MainFrame();
        if (!frame)
            return;
        // An empty handler goes on as nullptr. Wrapped in the lambda it would pass for a set
        // handler and throw std::bad_function_call when run.
        if (handler)
            frame->SetCommandHandler(id, [handler = std::move(handler)](int) { handler(); });
        else
            frame->SetCommandHandler(id, nullptr);
    }
    QImage CheckBoxes() const override { return m_app.Resources().bitmap(kCheckBoxBitmap); }

    void ProgressRange(int lower, int upper) override
    {
        // The limits are captured by value, because the change may run after this call has
        // returned.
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
    // Any thread: the change runs on the GUI thread, in posting order, on the
    // frame of that moment.
    static void onProgressBar(std::function<void(QProgressBar &)> change)
    {
        transfer::postToGui([change = std::move(change)] {
            // Looked up when the posted change runs; without an application, frame or bar the
            // change is dropped.
            shell::CHalvexApp *app = shell::CHalvexApp::instance();
            shell::CMainFrame *frame = app ? app->MainFrame() : nullptr;
            if (QProgressBar *bar = frame ? frame->ProgressBar() : nullptr)
                change(*bar);
        });
    }

    shell::CHalvexApp &m_app;
};

} // namespace

void registerTimeEventView(shell::CHalvexApp &app)
{
    static ProgramTimeEventHost *host = nullptr;
    // Made on the first call and kept, because the hooks hold a reference to it.
    if (!host)
        host = new ProgramTimeEventHost(app); // lives as long as the program
    registerTimeEventView(app.Templates(), *host);
}

void registerTimeEventView(shell::CTemplateRegistry &templates, ITimeEventHost &host)
{
    // The create hook captures the host by reference, so the host has to outlive the hooks. The
    // cast in the show hook relies on being given a view that create made.
    shell::ViewHooks hooks;
    hooks.create = [&host] { return static_cast<QWidget *>(new CTimeEventFView(host)); };
    hooks.show = [](QWidget &view, const shell::ShowArgs &) {
        return static_cast<CTimeEventFView &>(view).RefreshView();
    };
    templates.RegisterHooks(shell::ViewKind::TimeEvent, std::move(hooks));
}

} // namespace corvane::timeevent
