// What the transfer tests against simulated drives share: a frame for the
// up/download dialog on the current drive, and a transfer run through the
// dialog.
#pragma once

#include "corvane/transfer/DlgUpDownload.h"
#include "corvane/transfer/TransferFrame.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QStringList>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace corvane::transfer::testing {

class DriveFrame : public ITransferFrame
{
public:
    std::string key;
    int bus = 0;
    bool maker = false;
    QWidget *Window() override { return nullptr; }
    std::string CurrentStationKey() const override { return key; }
    int CurrentBusType() const override { return bus; }
    bool MakerFlag() const override { return maker; }
    bool KeypadConnected() const override { return false; }
    KeypadInfo KeypadSnapshot() const override { return {}; }
    int KeypadGetValue(S_POINT_VAL *) override { return 1; }
    int KeypadSetValue(S_POINT_VAL *) override { return 1; }
    void KeypadStore(int, S_PARM_VALUE) override {}
    void ProgressRange(int, int) override { record("range"); }
    void ProgressPos(int) override {}
    void ProgressShow(bool visible) override { record(visible ? "show" : "hide"); }
    std::string ModelName(int) const override { return "RK4"; }

    // The progress calls but the positions, in order (from any thread).
    std::vector<std::string> takeProgress()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_progress, {});
    }

private:
    void record(const char *call)
    {
        std::lock_guard lock(m_mutex);
        m_progress.emplace_back(call);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_progress;
};

inline void noWait(int) {}

// Runs one transfer through the dialog and returns its status lines.
inline QStringList runTransfer(int direction, const QString &path)
{
    CDlgUpDownload dlg(nullptr, direction);
    dlg.SetPath(path);
    QStringList statuses;
    QObject::connect(&dlg, &CDlgUpDownload::statusChanged,
                     [&](const QString &s) { statuses << s; });
    QSignalSpy ended(&dlg, &CDlgUpDownload::jobEnded);
    dlg.OnStart();
    if (!ended.wait(60000))
        qWarning("the transfer did not end");
    QCoreApplication::processEvents();
    return statuses;
}

inline std::string fileBytes(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace corvane::transfer::testing
