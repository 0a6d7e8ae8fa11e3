// A program object for the connection windows' tests: the main frame's host
// and the windows' host in one, with the shipped English texts, a
// configuration with short driver settings (time-out 200 ms, two tries), a
// template registry and the resource library of this build tree.
#pragma once

#include "corvane/connections/CommConfig.h"
#include "corvane/connections/ProgramServices.h"
#include "corvane/connectionsui/ConnectionsHost.h"
#include "corvane/lang/LangIni.h"
#include "corvane/respak/ResourceLoader.h"
#include "corvane/shell/EvtObject.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/shell/TemplateRegistry.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/text.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace corvane::connectionsui::testing {

template <std::size_t N>
void setText(char (&field)[N], std::string_view value)
{
    text::setField(field, value, text::FieldPolicy::Terminated);
}

// Waits up to `limit` for `done`, keeping the GUI thread's events going.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(15))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline const respak::ResourceLoader &testResources()
{
    static respak::ResourceLoader *loader = [] {
        auto *l = new respak::ResourceLoader;
        l->load(QStringLiteral(RESPAK_FILE));
        return l;
    }();
    return *loader;
}

class UiTestHost : public shell::IFrameHost, public IConnectionsHost
{
public:
    UiTestHost()
    {
        lang.SetFileName((testkit::TempProgramFolder::stagedApp() / "Lang/English.ini").string());
        lang.Load();
        config.Modify([](connections::CCommConfig::Data &d) {
            d.commMode = connections::CommModeTcp | connections::CommModeRtu;
            d.tcpPollPeriodMs = 50;
            d.tcpResponseTimeoutMs = 200;
            d.tcpRetryCount = 2;
            setText(d.tcpServerIp, "127.0.0.1");
            d.rtuSettings.pollPeriodMs = 50;
            d.rtuSettings.responseTimeoutMs = 200;
            d.rtuSettings.retryCount = 2;
            d.rtuSettings.baudRate = 19200;
            d.rtuSettings.dataBits = 8;
        });
    }
    ~UiTestHost() override { frame.reset(); }

    // Makes the main frame; false when it could not be made.
    bool MakeFrame()
    {
        frame = std::make_unique<shell::CMainFrame>(testResources(), *this);
        if (!frame->Create())
            return false;
        frame->m_strCurLanguage = QStringLiteral("English");
        views.SetMdiArea(frame->MdiArea());
        return true;
    }

    // ---- both hosts ----
    connections::ProgramFlags &Flags() override { return flags; }

    // ---- the main frame's host ----
    int StopMonitoringThread() override { return 1; }
    int ExitDrivers() override
    {
        if (onExitDrivers)
            onExitDrivers();
        return 0;
    }
    shell::CEventList &Events() override { return events; }
    const lang::CLangIni &Texts() const override { return lang; }
    connections::CCommConfig *StationConfig() override { return &config; }
    shell::CTemplateRegistry *ViewRegistry() override { return &views; }
    bool MakerGroupVisible() const override { return makerGroup.load(); }

    // ---- the connection windows' host ----
    shell::CMainFrame *Frame() const override { return frame.get(); }
    connections::CCommConfig &Config() override { return config; }
    QString Text(std::string_view section, std::string_view key) const override
    {
        return QString::fromStdString(lang.GetString(section, key));
    }
    QPixmap Bitmap(int id) const override { return QPixmap::fromImage(testResources().bitmap(id)); }
    std::atomic<bool> &MakerGroupFlag() override { return makerGroup; }
    std::atomic<bool> &KeypadFlag() override { return keypad; }
    void RefreshTree() override
    {
        ++treeRefreshes;
        if (const auto &refresh = shell::shellHooks().refreshTree)
            refresh();
    }

    connections::ProgramFlags flags;
    shell::CEventList events;
    lang::CLangIni lang;
    connections::CCommConfig config;
    shell::CTemplateRegistry views;
    std::atomic<bool> makerGroup{false};
    std::atomic<bool> keypad{false};
    int treeRefreshes = 0;
    std::function<void()> onExitDrivers; // the frame's shut-down reached the drivers' exit
    std::unique_ptr<shell::CMainFrame> frame;
};

} // namespace corvane::connectionsui::testing
