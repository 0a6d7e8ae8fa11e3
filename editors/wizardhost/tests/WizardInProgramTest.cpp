// The wizard command inside the running program: the program object started
// on a throw-away program folder with one TM6 drive that drivesim serves on
// Modbus TCP, the wizard host registered as main() registers it, the stub
// plug-in staged as the model's plug-in, the drive made current through the
// explorer, then Drive -> Wizard (716) and the toolbar's 32905 dispatched.
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/wizardhost/WizardHostRegistration.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

using namespace corvane;
using wizardhost::CWizardInstallDlg;

namespace {

// The simulated drive listens on this address, the configuration names it, the explorer node is
// found by it, and key() builds the station key from it, so one change here moves all four
// together.
constexpr char kHost[] = "127.0.0.63";
constexpr int kBase = 0x1000;

std::filesystem::path sourceDir()
{
    const char* dir = std::getenv("CORVANE_SOURCE_DIR");
    return dir ? dir : ".";
}

// Runs this thread's event queue between checks, so timers and queued calls can bring the
// condition about. A condition that already holds returns at once without handling events; after
// the limit the answer is false.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(20))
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

// The port comes in as an argument because it is known only once the simulated station is up, so
// this text can't be a fixed file.
std::string configuration(int port)
{
    return "[COMMON_CONFIG]\nCOMM_MODE=1\nHZ_RPM_MODE=0\nLANGUAGE=\n"
           "[COMM_CONFIG_TCP]\nSVR_IP_ADD=127.0.0.1\nCOMM_PERIOD=50\nCOMM_TIME_OUT=300\nRETRY_COUNT=1\n"
           "[COMM_CONFIG_RTU]\nCOM_PORT=\n"
           "[TCP_STATIONS]\nTOT_COUNT=1\n"
           "[TCP_Station_0]\nStatin_Name=Drive\nStatin_IP="
           + std::string(kHost) + "\nSockPort=" + std::to_string(port)
           + "\nModel_Name=TM6\nDataFile_Ver=1.00\nCode_Ver=1.00\nApplicationUse=0\nApplicationName=\n"
             "[RTU_STATIONS]\nTOT_COUNT=0\n";
}

} // namespace

class WizardInProgramTest : public QObject
{
    Q_OBJECT

private slots:
    // The order matters: the folder's content, the drive and the configuration must exist before
    // InitInstance starts the program on them, and the wizard host is registered before that start
    // too.
    void initTestCase()
    {
        m_home = std::make_unique<testkit::TempProgramFolder>();
        // Whatever is placed in the XDG runtime directory goes to the temporary folder instead of
        // the user's session directory.
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(m_home->path().string()));
        m_home->link("libRespak.so");
        m_home->link("Lang/English.ini");
        m_home->link("DataFile");
        // The model part of the file name is in lower case, although the configuration spells the
        // model TM6.
        std::filesystem::copy_file(WIZARD_TEST_PLUGIN, m_home->path() / "Wizard_tm6.so");
        // Port 0 leaves the choice to the simulator, and port() on the next line reads back the
        // one in use. The station belongs to m_sim; m_drive only points to it.
        m_drive = &m_sim.addTcp(kHost, 0, drivesim::loadStationImage(sourceDir() / "tools/models/TM6.json"));
        m_home->write("hxConfig.ini", configuration(m_drive->port()));
        m_prompts = std::make_unique<testkit::ScriptedPrompt>();

        m_app = std::make_unique<shell::CHalvexApp>();
        wizardhost::registerWizardHost(*m_app);
        QVERIFY(m_app->InitInstance({"Corvane"}));
        m_frame = m_app->MainFrame();
        QVERIFY(m_frame);
        // InitInstance may return before the drive has answered, so the tests start only when the
        // registry reports no communication error for it.
        QVERIFY(eventually([&] { return m_app->Registry()->GetCommError(key(), nullptr) == 0; }));
    }

    // Qt Test runs this even when initTestCase failed, hence the checks for a missing program or
    // frame. The prompts are judged after the shutdown, so one raised while closing counts as
    // well, and the folder goes last because the program works in it.
    void cleanupTestCase()
    {
        if (m_app) {
            if (m_frame)
                m_frame->close();
            m_app->ExitInstance();
            m_app.reset();
        }
        QVERIFY(m_prompts->failures().empty());
        m_prompts.reset();
        m_home.reset();
    }

    // Must stay the first test: Qt Test runs the slots in the order of declaration, and the drive
    // made current here is the one both later tests work on.
    void commandsNeedACurrentDrive()
    {
        QVERIFY(!m_frame->IsCommandEnabled(wizardhost::IdWizardMenuItem));
        QVERIFY(!m_frame->IsCommandEnabled(wizardhost::IdWizardCommand));
        QVERIFY(!m_frame->DispatchCommand(wizardhost::IdWizardMenuItem));

        // The explorer's channel node is looked up by its label, so the label is taken from the
        // program's own language text instead of being spelled out here.
        const QString channel = QString::fromStdString(m_app->GetLanguageText("Tree Title", "2"));
        QVERIFY(shell::shellHooks().selectStationNode);
        QCOMPARE(shell::shellHooks().selectStationNode(channel, QString::fromLatin1(kHost)), 0);
        QCOMPARE(m_frame->m_strCurStationKey, QString::fromStdString(key()));
        QVERIFY(m_frame->IsCommandEnabled(wizardhost::IdWizardMenuItem));
        QVERIFY(m_frame->IsCommandEnabled(wizardhost::IdWizardCommand));
    }

    // The stub changes three parameters: two of the maker-only group (never
    // written) and DRV.1 Cmd Frequency (0 -> 1). Install writes pass 1, the
    // five shown input terminals again and DRV.1 in pass 2.
    void wizardInstallsIntoTheDrive()
    {
        // The environment outlives a test, so each wizard test sets both variables and doesn't
        // depend on what the one before left.
        qputenv("CORVANE_WIZARD_TEST_AUTO", "3");
        qputenv("CORVANE_WIZARD_TEST_CANCEL", "0");
        m_drive->clearRequests();
        QStringList listed;
        QStringList finished;
        QTimer driver;
        driver.setInterval(10);
        // DispatchCommand returns only after the modal dialogs have ended, so the clicks have to
        // come from a timer that fires inside their event loops. While no host dialog is the
        // active modal widget, the cast gives null and the tick does nothing.
        connect(&driver, &QTimer::timeout, this, [&] {
            auto* host = qobject_cast<CWizardInstallDlg*>(QApplication::activeModalWidget());
            if (!host)
                return;
            // An empty list marks the first stage: keep the lines shown before the install, then
            // start it. Later ticks wait for the end.
            if (listed.isEmpty()) {
                listed = host->ListLines();
                host->InstallButton()->click();
                return;
            }
            const QStringList lines = host->ListLines();
            // Cancel is disabled while an install runs, so the closing click waits for the button
            // as well as for the Success line. The lines are copied first, as the dialog is not
            // reachable after the command returns.
            if (!lines.isEmpty() && lines.last().startsWith(QStringLiteral("Success")) &&
                host->CancelButton()->isEnabled()) {
                finished = lines;
                host->CancelButton()->click();
            }
        });
        driver.start();
        QVERIFY(m_frame->DispatchCommand(wizardhost::IdWizardMenuItem));
        driver.stop();

        QVERIFY(!listed.isEmpty());
        // The list shows the value scaled to two decimals: 0.01 here is the raw 1 that the drive's
        // register must hold at the end.
        QCOMPARE(listed.at(2), QStringLiteral("Cmd Frequency : Default:0.00, Value:0.01"));
        QCOMPARE(listed.at(4), QStringLiteral("3 parameters are changed"));
        QVERIFY(!finished.isEmpty());
        // 90 is 84 writes of pass 1, the 5 input terminals again and 1 for DRV.1. The drive's own
        // log must show the same number, so each counted success is one write request.
        QCOMPARE(finished.last(), QStringLiteral("Success : 90  Fail : 0"));
        int writes = 0;
        for (const auto& r : m_drive->requests())
            writes += r.isWrite() ? 1 : 0;
        QCOMPARE(writes, 90);
        // DRV.1 is group 1, code 1: 0x1000 + 256 + 1 = 0x1101.
        QCOMPARE(int(m_drive->get(kBase + 256 + 1)), 1);
    }

    // A wizard ended without Install shows no host dialog and writes nothing.
    void cancelledWizardShowsNoHost()
    {
        qputenv("CORVANE_WIZARD_TEST_AUTO", "1");
        qputenv("CORVANE_WIZARD_TEST_CANCEL", "1");
        m_drive->clearRequests();
        bool hostShown = false;
        QTimer watch;
        watch.setInterval(5);
        // The host dialog is not expected here. If it does appear, the click closes it, so the
        // command returns and the test fails on hostShown instead of hanging.
        connect(&watch, &QTimer::timeout, this, [&] {
            if (auto* host = qobject_cast<CWizardInstallDlg*>(QApplication::activeModalWidget())) {
                hostShown = true;
                host->CancelButton()->click();
            }
        });
        watch.start();
        QVERIFY(m_frame->DispatchCommand(wizardhost::IdWizardCommand));
        watch.stop();
        QVERIFY(!hostShown);
        // The program goes on polling the drive, so reads may stand in the log; only a write
        // breaks the rule.
        for (const auto& r : m_drive->requests())
            QVERIFY(!r.isWrite());
    }

private:
    static std::string key() { return std::string("TCP_") + kHost; }

    // Declared first and so destroyed last: the program, its folder and m_drive never outlive the
    // simulator they use.
    drivesim::Simulator m_sim;
    drivesim::Station* m_drive = nullptr;
    std::unique_ptr<testkit::TempProgramFolder> m_home;
    std::unique_ptr<testkit::ScriptedPrompt> m_prompts;
    std::unique_ptr<shell::CHalvexApp> m_app;
    // A QPointer turns null when the frame is deleted elsewhere, which cleanupTestCase relies on
    // before closing it.
    QPointer<shell::CMainFrame> m_frame;
};

QTEST_MAIN(WizardInProgramTest)
#include "WizardInProgramTest.moc"
