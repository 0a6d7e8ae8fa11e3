// The wizard host's surroundings in tests: the Qt application, a program
// folder with the staged TM6 data files and a stub plug-in, fake program
// services with a registry, the recording fake driver, and a frame
// stand-in that records the progress bar.
#pragma once

#include "FakeDriver.h"
#include "FakeServices.h"

#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/lang/LangIni.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/wizardhost/WizardInstallDlg.h"

#include <QApplication>
#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::wizardhost::testing {

inline QApplication*& appInstance()
{
    static QApplication* instance = nullptr;
    return instance;
}

inline QApplication& app()
{
    static int argc = 1;
    static char name[] = "wizardhost_test";
    static char* argv[] = {name, nullptr};
    if (!appInstance())
        appInstance() = new QApplication(argc, argv);
    return *appInstance();
}

// The program folder of the test binary. The process works its program
// folder out once, so every test shares this one; each test starts with no
// plug-in in it.
inline testkit::TempProgramFolder& sharedHome()
{
    static testkit::TempProgramFolder* home = [] {
        auto* h = new testkit::TempProgramFolder;
        h->link("DataFile");
        h->link("Lang");
        return h;
    }();
    return *home;
}

// Destroys the application and the program folder after the last test.
class HostEnvironment : public ::testing::Environment
{
public:
    void TearDown() override
    {
        delete appInstance();
        appInstance() = nullptr;
        delete &sharedHome();
    }
};

inline ::testing::Environment* const kHostEnvironment =
    ::testing::AddGlobalTestEnvironment(new HostEnvironment);

// The sample model: TM6 1.00, model code 9, address base 0x1000.
inline constexpr int kTm6Code = 9;
inline constexpr int kBase = 0x1000;
inline constexpr const char* kKey = "TCP_127.0.0.3";

constexpr int address(int group, int code)
{
    return kBase + group * 256 + code;
}

class TestFrame final : public IWizardHostFrame
{
public:
    TestFrame()
    {
        const char* source = std::getenv("CORVANE_SOURCE_DIR");
        english.SetFileName(std::string(source ? source : ".") + "/shell/lang/English.ini");
        english.Load();
    }

    parm::StationContext CurrentStation() const override
    {
        return parm::MakeStationContext(key, bus, registry);
    }
    QString CurrentLanguage() const override { return QStringLiteral("English"); }
    std::string LanguageText(std::string_view section, std::string_view k) const override
    {
        const auto it = overrides.find({std::string(section), std::string(k)});
        return it != overrides.end() ? it->second : english.GetString(section, k);
    }
    QWidget* DialogParent() const override { return nullptr; }
    void ProgressRange(int lower, int upper) override { progress.push_back("range " + std::to_string(lower) + " " + std::to_string(upper)); }
    void ProgressPos(int pos) override { lastPos = pos; }
    void ProgressShow(bool visible) override { progress.push_back(visible ? "show" : "hide"); }
    bool IsClosing() const override { return closing.load(); }

    std::string key = kKey;
    int bus = 0;
    const connections::CParmOnlineMap* registry = nullptr;
    lang::CLangIni english;
    std::map<std::pair<std::string, std::string>, std::string> overrides;
    std::vector<std::string> progress;
    int lastPos = -1;
    std::atomic<bool> closing{false};
};

// One write the fake driver saw.
struct Write {
    int address;
    int value;
    bool operator==(const Write&) const = default;
};

class HostFixture : public ::testing::Test
{
protected:
    HostFixture()
    {
        app();
        for (const auto& entry : std::filesystem::directory_iterator(home.path()))
            if (entry.path().filename().string().rfind("Wizard_", 0) == 0)
                std::filesystem::remove(entry.path());
        services.SetModelName(kTm6Code, "TM6");
        services.SetRegistry(&registry);
        frame.registry = &registry;
        CWizardInstallDlg::SetInstallPause(std::chrono::milliseconds(0));
        ::unsetenv("CORVANE_WIZARD_TEST_AUTO");
        ::unsetenv("CORVANE_WIZARD_TEST_CANCEL");
    }
    ~HostFixture() override
    {
        services.SetRegistry(nullptr);
        CWizardPlugin::SetOpenObserver({});
        ::unsetenv("CORVANE_WIZARD_TEST_AUTO");
        ::unsetenv("CORVANE_WIZARD_TEST_CANCEL");
    }

    // The stub plug-in (or another module) under a name in the program folder.
    void installPlugin(const std::string& name, const char* source = WIZARD_TEST_PLUGIN)
    {
        std::filesystem::copy_file(source, home.path() / name,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // A registered TM6 drive that answers (polled once).
    void addDrive(const std::string& key = kKey, bool polled = true)
    {
        driver.setRegister(key, 0x305, 0);
        ASSERT_EQ(registry.AddStation("TCP_CH", key, "TM6", "1.00", "1.00"), 0);
        if (polled) {
            driver.onGetStaStatus([](int, int count, S_POINT* points) {
                for (int i = 0; i < count; ++i) {
                    points[i].result = 0;
                    points[i].registerAddress = 0;
                    points[i].dataType = 0;
                }
                return 0;
            });
            registry.Lookup(key)->PollStatus();
        }
    }

    std::vector<Write> writes() const
    {
        std::vector<Write> out;
        for (const auto& call : driver.calls())
            if (call.name.find("SetValue") != std::string::npos)
                for (std::size_t i = 0; i < call.addresses.size(); ++i)
                    out.push_back({call.addresses[i], call.values[i]});
        return out;
    }

    // Runs the GUI thread's queue until `done` or the time-out.
    template <class Pred>
    static bool waitFor(Pred done, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        QCoreApplication::processEvents();
        return true;
    }

    testkit::TempProgramFolder& home = sharedHome();
    connections::testing::FakeServices services;
    connections::CParmOnlineMap registry;
    connections::testing::FakeDriver driver;
    testkit::ScriptedPrompt prompts;
    TestFrame frame;
};

} // namespace corvane::wizardhost::testing
