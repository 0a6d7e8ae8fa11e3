// A simulated keypad for the keypad view's tests: drivesim's RK4 1.02
// keypad image at the keypad's slave on a pseudo-terminal named COM6
// through CORVANE_COM6, a throw-away program folder with the staged data
// files, a scripted prompt, and a test host with short keypad settings
// (200 ms, two tries).
#pragma once

#include "corvane/controls/HxGrid.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/parmviews/ParmKeypadView.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/testkit/TempProgramFolder.h"

#include "Padlane.h"

#include <QCoreApplication>
#include <QMap>
#include <QPair>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::parmviews::testing {

class KeypadTestHost : public IKeypadViewHost
{
public:
    QString CurrentLanguage() const override { return language; }
    QString LanguageText(const QString &section, const QString &key) const override
    {
        return texts.value(qMakePair(section, key));
    }
    bool MakerGroup() const override { return maker; }
    bool CommunicationPaused() const override { return paused; }
    void SetFrameTitle(const QString &title) override { frameTitle = title; }
    KeypadLinkSettings KeypadSettings() const override
    {
        std::lock_guard lock(mutex);
        return settings;
    }
    void ProgressRange(int lower, int upper) override
    {
        record("range " + std::to_string(lower) + " " + std::to_string(upper));
    }
    void ProgressPos(int pos) override { record("pos " + std::to_string(pos)); }
    void ProgressShow(bool visible) override { record(visible ? "show" : "hide"); }

    void setComPort(const std::string &port)
    {
        std::lock_guard lock(mutex);
        settings.comPort = port;
    }
    std::vector<std::string> progress() const
    {
        std::lock_guard lock(mutex);
        return progressCalls;
    }

    QString language = QStringLiteral("English");
    QMap<QPair<QString, QString>, QString> texts;
    bool maker = false;
    bool paused = false;
    QString frameTitle;

private:
    void record(std::string call)
    {
        std::lock_guard lock(mutex);
        progressCalls.push_back(std::move(call));
    }

    mutable std::mutex mutex;
    KeypadLinkSettings settings{"COM6", 200, 2};
    std::vector<std::string> progressCalls;
};

// Waits up to `limit` for `done`, keeping the GUI thread's events going.
template <class F>
bool keypadEventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(15))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline std::filesystem::path keypadSourceDir()
{
    const char *dir = std::getenv("CORVANE_SOURCE_DIR");
    return dir ? dir : ".";
}

// The parameter's address on the keypad.
inline int keypadAddress(int group, int code) { return group * 256 + code + 4096; }

struct KeypadBench {
    KeypadBench()
    {
        home.link("DataFile");
        ::setenv("CORVANE_COM6", (home.path() / "COM6").c_str(), 1);
        link = &sim.addRtuLink(home.path() / "COM6");
        keypad = &sim.addRtuSlave(
            *link, PADLANE_KEYPAD_SLAVE,
            drivesim::loadStationImage(keypadSourceDir() / "tools/models/RK4.json", "1.02"));
        sim.setFrozen(true);
    }
    ~KeypadBench()
    {
        sim.stop();
        ::unsetenv("CORVANE_COM6");
    }

    // The addresses the keypad was asked for by function (3 or 6), oldest first.
    std::vector<int> asked(int function) const
    {
        std::vector<int> out;
        for (const drivesim::Request &r : keypad->requests())
            if (r.function == function)
                out.push_back(r.address);
        return out;
    }

    // The grid row showing (group name, code); -1 when none.
    static int rowOf(const controls::CHxGrid &g, const QString &group, int code)
    {
        for (int r = 1; r < g.Rows(); ++r)
            if (g.TextMatrix(r, 0) == group && g.TextMatrix(r, 1) == QString::number(code))
                return r;
        return -1;
    }

    testkit::TempProgramFolder home;
    drivesim::Simulator sim;
    drivesim::RtuLink *link = nullptr;
    drivesim::Station *keypad = nullptr;
    KeypadTestHost host;
};

} // namespace corvane::parmviews::testing
