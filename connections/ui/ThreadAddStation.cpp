/*
 * Tries a range of station numbers or last octets one by one on a thread of its own, so that the
 * GUI stays usable. Run() adds the stations directly, but sends status, progress and the callbacks
 * to the GUI thread through postToGui. The owner requests a stop through the shared flag and has
 * to keep it alive until Join() returns.
 */
#include "corvane/connectionsui/ThreadAddStation.h"

#include "DialogSupport.h"

#include "corvane/connectionsui/ScanWaits.h"

#include "corvane/connections/ProgramServices.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/transfer/GuiCalls.h"

#include <chrono>

namespace corvane::connectionsui {

CThreadAddStation::CThreadAddStation(Job job, connections::CCommConfig &config,
                                     connections::ProgramFlags &flags, const std::atomic<bool> &stop,
                                     Gui gui)
    : m_job(std::move(job))
    , m_config(config)
    , m_flags(flags)
    , m_stop(stop)
    , m_gui(std::move(gui))
{
    transfer::prepareGuiCalls();
}

CThreadAddStation::~CThreadAddStation()
{
    Join();
}

void CThreadAddStation::Start()
{
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Run(); });
}

void CThreadAddStation::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void CThreadAddStation::post(std::function<void(shell::CMainFrame &)> call)
{
    // The frame is tested when the call runs on the GUI thread, since it may have gone while the
    // call was queued.
    transfer::postToGui([frame = m_gui.frame, call = std::move(call)] {
        if (frame)
            call(*frame);
    });
}

void CThreadAddStation::Run()
{
    m_flags.rangeScanBusy = true;
    transfer::postToGui([set = m_gui.setScanState] { set(true); });
    // Both ends count: 10 to 20 gives 11 steps.
    const int count = m_job.last - m_job.first + 1;
    post([count](shell::CMainFrame &f) {
        f.PostProgressRange(0, count);
        f.PostProgressPos(0);
        f.PostProgressShow(true);
    });
    int tries = 0;
    // The stop flag is read only here, so a request waits for the current add and the pause after
    // it.
    for (int n = m_job.first; n <= m_job.last && !m_stop.load(); ++n) {
        int result = 1;
        QString line;
        if (m_job.tcp) {
            const QString address =
                QStringLiteral("%1.%2.%3.%4").arg(m_job.octet1).arg(m_job.octet2).arg(m_job.octet3).arg(n);
            line = QStringLiteral("Modbus-TCP (IP:%1) %2...").arg(address, m_job.status);
            post([line](shell::CMainFrame &f) { f.PostStatusText(line); });
            result = addTcpStation(m_config, m_job.name, address, m_job.port);
        } else {
            line = QStringLiteral("%1 (%2:%3) %4...").arg(m_job.protocol, m_job.label).arg(n).arg(m_job.status);
            post([line](shell::CMainFrame &f) { f.PostStatusText(line); });
            result = addSerialStation(m_config, m_job.bus, m_job.name, n);
        }
        (void)result; // AddStation tells the outcome in the event log
        m_tries = ++tries;
        post([tries](shell::CMainFrame &f) { f.PostProgressPos(tries); });
        const auto pause = std::chrono::milliseconds(scanPauseMs());
        if (pause.count() > 0)
            std::this_thread::sleep_for(pause);
    }
    post([](shell::CMainFrame &f) {
        f.PostStatusText(QString());
        f.PostProgressShow(false);
    });
    m_flags.rangeScanBusy = false;
    // Posted last and not called directly: the dialogs' handler joins this thread, which can't
    // join itself.
    transfer::postToGui(m_gui.done);
}

} // namespace corvane::connectionsui
