// The range-scan worker of the add-drive dialogs: tries one address after
// the other on its own thread (Modbus TCP last octets, or serial station
// numbers), each through the dialog's add try, with a pause after each, and
// shows its progress in the main frame's status pane and progress bar.
//
// The dialog owns it: Start() runs the thread, which is never detached.
// The worker checks the dialog's stop request before each try. Its GUI
// changes go through transfer::postToGui in order: the scan state (true),
// the progress range and position, the status texts, then at the end the
// empty status text and the hidden progress bar, and last `done`, after
// which the dialog joins it (Join) and puts its controls back. While it
// runs, ProgramFlags::rangeScanBusy is set.
#pragma once

#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <thread>

namespace corvane::connections {
class CCommConfig;
struct ProgramFlags;
}
namespace corvane::shell {
class CMainFrame;
}

namespace corvane::connectionsui {

class CThreadAddStation
{
public:
    struct Job {
        bool tcp = true;
        // Serial: bus 1 or 2, numbers first..last; texts of the status line
        // "%s (%s:%d) %s...".
        int bus = 0;
        QString protocol;
        QString label;
        QString status;
        // TCP: octets 1-3 and the last octets first..last; status line
        // "Modbus-TCP (IP:%s) %s...".
        int octet1 = 0, octet2 = 0, octet3 = 0;
        int first = 0;
        int last = 0;
        int port = 0;
        QString name;
    };
    struct Gui {
        QPointer<shell::CMainFrame> frame;
        // Run on the GUI thread; each checks for itself that its dialog
        // still exists.
        std::function<void(bool scanning)> setScanState;
        std::function<void()> done;
    };

    CThreadAddStation(Job job, connections::CCommConfig &config, connections::ProgramFlags &flags,
                      const std::atomic<bool> &stop, Gui gui);
    // Joins a thread that is still running.
    ~CThreadAddStation();
    CThreadAddStation(const CThreadAddStation &) = delete;
    CThreadAddStation &operator=(const CThreadAddStation &) = delete;

    void Start();
    void Join();
    bool Joinable() const { return m_thread.joinable(); }
    // Tries made so far (the worker's count).
    int Tries() const { return m_tries.load(); }

private:
    void Run();
    void post(std::function<void(shell::CMainFrame &)> call);

    Job m_job;
    connections::CCommConfig &m_config;
    connections::ProgramFlags &m_flags;
    const std::atomic<bool> &m_stop;
    Gui m_gui;
    std::atomic<int> m_tries{0};
    std::thread m_thread;
};

} // namespace corvane::connectionsui
