// The wizards end to end: the running program on a TM6 drive that drivesim
// serves on Modbus TCP and a TZ8 drive as RTU slave 3 on a pseudo-terminal
// named COM5, the staged plug-ins driven by scripts (pages, a preset, a
// freed output row, an input point), the host's listing and Install, and
// the drives' registers afterwards.
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/wizardhost/WizardHostRegistration.h"
#include "corvane/wizardscript/WizardScript.h"

#include <QDir>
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

constexpr char kHost[] = "127.0.0.64";
constexpr int kBase = 0x1000;

std::filesystem::path sourceDir()
{
    const char* dir = std::getenv("CORVANE_SOURCE_DIR");
    return dir ? dir : ".";
}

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

constexpr int kRtuSlave = 3;

std::string configuration(int port)
{
    return "[COMMON_CONFIG]\nCOMM_MODE=17\nHZ_RPM_MODE=0\nLANGUAGE=\n"
           "[COMM_CONFIG_TCP]\nSVR_IP_ADD=127.0.0.1\nCOMM_PERIOD=50\nCOMM_TIME_OUT=300\nRETRY_COUNT=1\n"
           "[COMM_CONFIG_RTU]\nCOMM_PERIOD=50\nCOMM_TIME_OUT=300\nRETRY_COUNT=1\nCOM_PORT=COM5\n"
           "BAUD_RATE=19200\nPARITY=0\nDATA_BIT=8\nSTOP_BIT=0\nFLOW_CTRL=0\nRTS_DLY_BEFORE=0\nRTS_DLY_AFTER=0\n"
           "[TCP_STATIONS]\nTOT_COUNT=1\n"
           "[TCP_Station_0]\nStatin_Name=Drive\nStatin_IP="
           + std::string(kHost) + "\nSockPort=" + std::to_string(port)
           + "\nModel_Name=TM6\nDataFile_Ver=1.00\nCode_Ver=1.00\nApplicationUse=0\nApplicationName=\n"
             "[RTU_STATIONS]\nTOT_COUNT=1\n"
             "[RTU_Station_0]\nStatin_Name=Drive\nStatin_No=3\nModel_Name=TZ8\nDataFile_Ver=1.00\n"
             "Code_Ver=1.00\nApplicationUse=0\nApplicationName=\n";
}

} // namespace

class WizardEndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<testkit::TempProgramFolder>();
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(m_home->path().string()));
        m_home->link("libRespak.so");
        m_home->link("Lang/English.ini");
        m_home->link("DataFile");
        m_home->link("Wizard_tm6.so");
        m_home->link("Wizard_TZ8.so");
        ::setenv("CORVANE_COM5", (m_home->path() / "COM5").c_str(), 1);
        m_rtu = &m_sim.addRtuSlave(m_sim.addRtuLink(m_home->path() / "COM5"), kRtuSlave,
                                   drivesim::loadStationImage(sourceDir() / "tools/models/TZ8.json"));
        m_drive = &m_sim.addTcp(kHost, 0, drivesim::loadStationImage(sourceDir() / "tools/models/TM6.json"));
        m_home->write("hxConfig.ini", configuration(m_drive->port()));
        m_prompts = std::make_unique<testkit::ScriptedPrompt>();

        m_app = std::make_unique<shell::CHalvexApp>();
        wizardhost::registerWizardHost(*m_app);
        QVERIFY(m_app->InitInstance({"Corvane"}));
        m_frame = m_app->MainFrame();
        QVERIFY(m_frame);
        QVERIFY(eventually([&] { return m_app->Registry()->GetCommError(key(), nullptr) == 0; }));
        QVERIFY(eventually([&] { return m_app->Registry()->GetCommError("RTU_3", nullptr) == 0; }));
    }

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

    void tm6InstallsOverTcp()
    {
        const QString channel = QString::fromStdString(m_app->GetLanguageText("Tree Title", "2"));
        QCOMPARE(shell::shellHooks().selectStationNode(channel, QString::fromLatin1(kHost)), 0);
        const QStringList finished = runWizard(QStringLiteral(
            "step 2\n"
            "cell 1079 1 12.5\n"      // (1,1) Cmd Frequency 1250
            "step 5\n"
            "click 1075\n"            // the Up/Down preset: 1, 2, 17, 18, 20
            "step 7\n"
            "combo 1129 2\n"          // relay function 2 frees the output rows
            "cell 1066 1 45\n"        // (6,57) FDT Frequency 4500
            "step 8\n"
            "cell 1064 4 8\n"         // (5,10) V1 Volt x2 800
            "shot tm6-e2e-page8\n"
            "install\n"), *m_drive, "tm6");
        QVERIFY(m_listed.contains(QStringLiteral("Cmd Frequency : Default:0.00, Value:12.50")));
        QVERIFY(m_listed.contains(QStringLiteral("7 parameters are changed")));
        // Pass 1: the 84 writable parameters; pass 2: the four changed ones
        // that are not terminals and the five terminal functions.
        QCOMPARE(finished.last(), QStringLiteral("Success : 93  Fail : 0"));
        QCOMPARE(m_writes, 93);
        const int g = 256;
        QCOMPARE(int(m_drive->get(kBase + g + 1)), 1250);
        QCOMPARE(int(m_drive->get(kBase + 5 * g + 67)), 17);
        QCOMPARE(int(m_drive->get(kBase + 5 * g + 69)), 20);
        QCOMPARE(int(m_drive->get(kBase + 6 * g + 57)), 4500);
        QCOMPARE(int(m_drive->get(kBase + 5 * g + 10)), 800);
    }

    void tz8InstallsOverRtu()
    {
        const QString channel = QString::fromStdString(m_app->GetLanguageText("Tree Title", "3"));
        m_frame->SetCurrentStation(channel, QStringLiteral("3"));
        QCOMPARE(m_frame->m_strCurStationKey, QStringLiteral("RTU_3"));
        const QStringList finished = runWizard(QStringLiteral(
            "step 5\n"
            "click 1075\n"            // the Up/Down preset: 0, 1, 15, 16, 25, 2, 18, 3
            "step 7\n"
            "combo 1130 2\n"          // aux mode 2 frees the output rows
            "cell 1066 1 45\n"        // (4,52) FDT freq 4500
            "step 9\n"
            "cell 1065 2 5\n"         // (4,12) I curr x1 500
            "install\n"), *m_rtu, "tz8");
        QVERIFY2(finished.last().endsWith(QStringLiteral("Fail : 0")), qPrintable(finished.last()));
        const int g = 256;
        QCOMPARE(int(m_rtu->get(kBase + 4 * g + 19)), 15);
        QCOMPARE(int(m_rtu->get(kBase + 4 * g + 21)), 25);
        QCOMPARE(int(m_rtu->get(kBase + 4 * g + 52)), 4500);
        QCOMPARE(int(m_rtu->get(kBase + 4 * g + 12)), 500);
        QCOMPARE(int(m_rtu->get(kBase + 4 * g + 54)), 2);
    }

private:
    // Dispatches 716 with the script driving the plug-in and the host's
    // Install clicked; the host's lines after the install.
    QStringList runWizard(const QString& script, drivesim::Station& drive, const char* shots)
    {
        corvane::wizardscript::WizardScript driver(script);
        if (!driver.Errors().isEmpty())
            qWarning("%s", qPrintable(driver.Errors().join("; ")));
        driver.Start();
        drive.clearRequests();
        m_listed.clear();
        QStringList finished;
        QTimer host;
        host.setInterval(10);
        connect(&host, &QTimer::timeout, this, [&] {
            auto* dlg = qobject_cast<CWizardInstallDlg*>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            if (m_listed.isEmpty()) {
                m_listed = dlg->ListLines();
                grabShot(dlg, (std::string(shots) + "-host-listing").c_str());
                dlg->InstallButton()->click();
                return;
            }
            const QStringList lines = dlg->ListLines();
            if (!lines.isEmpty() && lines.last().startsWith(QStringLiteral("Success")) &&
                dlg->CancelButton()->isEnabled()) {
                finished = lines;
                grabShot(dlg, (std::string(shots) + "-host-installed").c_str());
                dlg->CancelButton()->click();
            }
        });
        host.start();
        const bool dispatched = m_frame->DispatchCommand(wizardhost::IdWizardMenuItem);
        host.stop();
        if (!dispatched || !driver.Failures().isEmpty() || finished.isEmpty())
            qWarning("wizard run: dispatched %d, script %s, finished %d", dispatched,
                     qPrintable(driver.Failures().join("; ")), int(finished.size()));
        m_writes = 0;
        for (const auto& r : drive.requests())
            m_writes += r.isWrite() ? 1 : 0;
        return finished.isEmpty() ? QStringList{QString()} : finished;
    }

    static void grabShot(QWidget* w, const char* name)
    {
        const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir + "/wizards");
        w->grab().save(dir + "/wizards/" + name + ".png");
    }
    static std::string key() { return std::string("TCP_") + kHost; }

    drivesim::Simulator m_sim;
    drivesim::Station* m_drive = nullptr;
    drivesim::Station* m_rtu = nullptr;
    QStringList m_listed;
    int m_writes = 0;
    std::unique_ptr<testkit::TempProgramFolder> m_home;
    std::unique_ptr<testkit::ScriptedPrompt> m_prompts;
    std::unique_ptr<shell::CHalvexApp> m_app;
    QPointer<shell::CMainFrame> m_frame;
};

QTEST_MAIN(WizardEndToEndTest)
#include "WizardEndToEndTest.moc"
