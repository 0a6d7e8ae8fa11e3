// The wizards end to end: the running program on a TM6 drive that drivesim
// serves on Modbus TCP and a TZ8 drive as RTU slave 3 on a pseudo-terminal
// named COM5, the staged plug-ins driven by scripts (pages, a preset, a
// freed output row, an input point), the host's listing and Install, and
// the drives' registers afterwards; the writes checked against
// check_install.py, one TZ8 install repeated on TCP into drivesim and into
// pymodbus, a refused write and a silent drive.
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/wizardhost/WizardHostRegistration.h"
#include "corvane/wizardscript/WizardScript.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

using namespace corvane;
using wizardhost::CWizardInstallDlg;

namespace {

// The TM6 drive's address. The four stations of the run are told apart by key, and a TCP key is
// "TCP_" plus the address (see key()), so each TCP station needs a loopback address of its own.
constexpr char kHost[] = "127.0.0.64";
// TZ8 on Modbus TCP, served once by drivesim and once by pymodbus.
constexpr char kTz8Sim[] = "127.0.0.201";
constexpr char kTz8Peer[] = "127.0.0.202";
// Register address of parameter (group, code): kBase + group * 256 + code. For (1,1) that is 4096
// + 256 + 1 = 4353. The scripts' comments and the register checks use the same pairs.
constexpr int kBase = 0x1000;

// Without CORVANE_SOURCE_DIR the working folder counts as the source root, so a run by hand has to
// start there to find the model descriptions and the Python scripts.
std::filesystem::path sourceDir()
{
    const char* dir = std::getenv("CORVANE_SOURCE_DIR");
    return dir ? dir : ".";
}

// Waits for a condition that comes true through the program's own events, so it runs this thread's
// event loop between two looks. The condition is tested before the clock: one that holds already
// returns true at once, and even a zero limit gets one look.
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

// Has to stay equal to Statin_No in configuration() and to the 3 in the station key "RTU_3".
constexpr int kRtuSlave = 3;

// One station section of hxConfig.ini; n counts from 0, so n = 1 gives [TCP_Station_1]. The key
// spellings are part of the file format and must stay as they are.
std::string tcpStation(int n, const char* host, int port, const char* model)
{
    return "[TCP_Station_" + std::to_string(n) + "]\nStatin_Name=Drive\nStatin_IP=" + host
           + "\nSockPort=" + std::to_string(port) + "\nModel_Name=" + model
           + "\nDataFile_Ver=1.00\nCode_Ver=1.00\nApplicationUse=0\nApplicationName=\n";
}

// The ports are parameters because they are known only once the servers run. TOT_COUNT has to
// follow the number of tcpStation calls below it: three TCP stations, 0 to 2, and one RTU station.
std::string configuration(int port, int simPort, int peerPort)
{
    return "[COMMON_CONFIG]\nCOMM_MODE=17\nHZ_RPM_MODE=0\nLANGUAGE=\n"
           "[COMM_CONFIG_TCP]\nSVR_IP_ADD=127.0.0.1\nCOMM_PERIOD=50\nCOMM_TIME_OUT=300\nRETRY_COUNT=1\n"
           "[COMM_CONFIG_RTU]\nCOMM_PERIOD=50\nCOMM_TIME_OUT=300\nRETRY_COUNT=1\nCOM_PORT=COM5\n"
           "BAUD_RATE=19200\nPARITY=0\nDATA_BIT=8\nSTOP_BIT=0\nFLOW_CTRL=0\nRTS_DLY_BEFORE=0\nRTS_DLY_AFTER=0\n"
           "[TCP_STATIONS]\nTOT_COUNT=3\n"
           + tcpStation(0, kHost, port, "TM6") + tcpStation(1, kTz8Sim, simPort, "TZ8")
           + tcpStation(2, kTz8Peer, peerPort, "TZ8")
           + "[RTU_STATIONS]\nTOT_COUNT=1\n"
             "[RTU_Station_0]\nStatin_Name=Drive\nStatin_No=3\nModel_Name=TZ8\nDataFile_Ver=1.00\n"
             "Code_Ver=1.00\nApplicationUse=0\nApplicationName=\n";
}

} // namespace

// QTest runs the slots in the order they are declared, and they share one running program, its
// drives and their registers. Each install goes through runWizard, which leaves the listing, the
// writes and the plug-in's title in members; the checks read these before the next run overwrites
// them.
class WizardEndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    // The order matters: program folder, then drives, then the configuration with their ports, and
    // the program last, since it meets all of them when it starts.
    void initTestCase()
    {
        m_home = std::make_unique<testkit::TempProgramFolder>();
        // Points the runtime folder of this process and its children into the temporary folder,
        // which goes away with the test.
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(m_home->path().string()));
        m_home->link("libRespak.so");
        m_home->link("Lang/English.ini");
        m_home->link("DataFile");
        // Lower case on purpose: the configured model is "TM6", so the loader has to find this
        // file by its match without case. The TZ8 file has the exact name.
        m_home->link("Wizard_tm6.so");
        m_home->link("Wizard_TZ8.so");
        ::setenv("CORVANE_COM5", (m_home->path() / "COM5").c_str(), 1);
        // The link's path is the one CORVANE_COM5 was just set to, and COM_PORT=COM5 in the
        // configuration refers to that name.
        m_rtu = &m_sim.addRtuSlave(m_sim.addRtuLink(m_home->path() / "COM5"), kRtuSlave,
                                   drivesim::loadStationImage(sourceDir() / "tools/models/TZ8.json"));
        // Port 0 leaves the choice to the system, so parallel runs do not collide; port() tells
        // the real one for the configuration.
        m_drive = &m_sim.addTcp(kHost, 0, drivesim::loadStationImage(sourceDir() / "tools/models/TM6.json"));
        const drivesim::StationImage tz8 = drivesim::loadStationImage(sourceDir() / "tools/models/TZ8.json");
        m_tz8Sim = &m_sim.addTcp(kTz8Sim, 0, tz8);
        // The peer starts from the same image as the drivesim station, so a later difference
        // between the two can only come from the install.
        const int peerPort = startPeer(tz8);
        QVERIFY(peerPort > 0);
        m_home->write("hxConfig.ini", configuration(m_drive->port(), m_tz8Sim->port(), peerPort));
        // Stands ready before the program starts; cleanupTestCase then demands that no prompt
        // failed during the whole run.
        m_prompts = std::make_unique<testkit::ScriptedPrompt>();

        m_app = std::make_unique<shell::CHalvexApp>();
        // Registered before InitInstance; runWizard later reaches the host by dispatching
        // IdWizardMenuItem to the main frame.
        wizardhost::registerWizardHost(*m_app);
        QVERIFY(m_app->InitInstance({"Corvane"}));
        m_frame = m_app->MainFrame();
        QVERIFY(m_frame);
        // Install refuses a drive whose status is a communication error, so all four stations must
        // have answered a poll before the first test slot runs.
        QVERIFY(eventually([&] { return m_app->Registry()->GetCommError(key(), nullptr) == 0; }));
        QVERIFY(eventually([&] { return m_app->Registry()->GetCommError("RTU_3", nullptr) == 0; }));
        for (const char* host : {kTz8Sim, kTz8Peer})
            QVERIFY(eventually(
                [&] { return m_app->Registry()->GetCommError(std::string("TCP_") + host, nullptr) == 0; }));
    }

    // Takes things down in the reverse direction: window, program, prompts, peer, and last the
    // folder that holds the peer's register file and the COM5 link.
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
        // End of input is the peer's signal to stop; it gets five seconds to leave by itself
        // before it is killed.
        m_peer.closeWriteChannel();
        if (!m_peer.waitForFinished(5000))
            m_peer.kill();
        m_home.reset();
    }

    // The full path on TCP: script, listing, install, registers. Typed values are scaled by the
    // parameter's decimals, so 12.5 in a cell with two decimals is stored and written as 1250.
    void tm6InstallsOverTcp()
    {
        // The tree's channel captions depend on the language, so they are read from the language
        // table: entry "2" is the TCP channel, "3" the RTU channel.
        const QString channel = QString::fromStdString(m_app->GetLanguageText("Tree Title", "2"));
        QCOMPARE(shell::shellHooks().selectStationNode(channel, QString::fromLatin1(kHost)), 0);
        // A caption only the program's own texts hold stays out of the plug-in.
        m_app->Lang().SetValue("Wizard_TM6", "Title", "Program's TM6 caption", true);
        const QString script = QStringLiteral(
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
            "install\n");
        const QStringList finished = runWizard(script, m_drive, "tm6");
        QCOMPARE(m_title, QStringLiteral("TM6 Wizard"));
        QVERIFY(m_listed.contains(QStringLiteral("Cmd Frequency : Default:0.00, Value:12.50")));
        // Seven changes are the four parameters that are not terminals (command frequency, relay
        // function, FDT frequency, V1 volt) and three terminals. The other two terminals already
        // have the preset's value as their default, yet pass 2 writes them too: 84 + 4 + 5 = 93.
        QVERIFY(m_listed.contains(QStringLiteral("7 parameters are changed")));
        // Pass 1: the 84 writable parameters; pass 2: the four changed ones
        // that are not terminals and the five terminal functions.
        QCOMPARE(finished.last(), QStringLiteral("Success : 93  Fail : 0"));
        // Counted at the drive, while the line above is the host's own count. Equal numbers show
        // that no write was lost or sent twice.
        QCOMPARE(m_writes, 93);
        checkInstall(script, "TM6", "tcp");
        const int g = 256;
        QCOMPARE(int(m_drive->get(kBase + g + 1)), 1250);
        // The preset 1, 2, 17, 18, 20 fills the terminals from code 65 on: the third value, 17,
        // lands at 65 + 2 = 67 and the fifth, 20, at 69.
        QCOMPARE(int(m_drive->get(kBase + 5 * g + 67)), 17);
        QCOMPARE(int(m_drive->get(kBase + 5 * g + 69)), 20);
        QCOMPARE(int(m_drive->get(kBase + 6 * g + 57)), 4500);
        QCOMPARE(int(m_drive->get(kBase + 5 * g + 10)), 800);
    }

    // The same path over the serial link, with the station set directly on the frame instead of
    // through the tree. The number of writes is not fixed here; checkInstall compares the whole
    // sequence.
    void tz8InstallsOverRtu()
    {
        const QString channel = QString::fromStdString(m_app->GetLanguageText("Tree Title", "3"));
        m_frame->SetCurrentStation(channel, QStringLiteral("3"));
        // Makes sure the right drive is current before anything is written, since a TZ8 is on TCP
        // as well.
        QCOMPARE(m_frame->m_strCurStationKey, QStringLiteral("RTU_3"));
        m_app->Lang().SetValue("Wizard_TZ8", "Title", "Program's TZ8 caption", true);
        const QString script = QStringLiteral(
            "step 5\n"
            "click 1075\n"            // the Up/Down preset: 0, 1, 15, 16, 25, 2, 18, 3
            "step 7\n"
            "combo 1130 2\n"          // aux mode 2 frees the output rows
            "cell 1066 1 45\n"        // (4,52) FDT freq 4500
            "step 9\n"
            "cell 1065 2 5\n"         // (4,12) I curr x1 500
            "install\n");
        const QStringList finished = runWizard(script, m_rtu, "tz8");
        QVERIFY2(finished.last().endsWith(QStringLiteral("Fail : 0")), qPrintable(finished.last()));
        QCOMPARE(m_title, QStringLiteral("TZ8 Wizard"));
        checkInstall(script, "TZ8", "rtu");
        const int g = 256;
        // The eight terminals start at code 17 here, so the preset's third value, 15, is at 19 and
        // its fifth, 25, at 21.
        QCOMPARE(int(m_rtu->get(kBase + 4 * g + 19)), 15);
        QCOMPARE(int(m_rtu->get(kBase + 4 * g + 21)), 25);
        QCOMPARE(int(m_rtu->get(kBase + 4 * g + 52)), 4500);
        QCOMPARE(int(m_rtu->get(kBase + 4 * g + 12)), 500);
        QCOMPARE(int(m_rtu->get(kBase + 4 * g + 54)), 2);
    }

    // One TZ8 install into drivesim and into pymodbus, both on Modbus TCP:
    // the same writes, in the same order, with the same values.
    void tz8InstallAgreesWithPymodbus()
    {
        const QString script = QStringLiteral(
            "step 5\n"
            "click 1075\n"
            "step 7\n"
            "combo 1130 2\n"
            "cell 1066 1 45\n"
            "install\n");
        const QString channel = QString::fromStdString(m_app->GetLanguageText("Tree Title", "2"));
        QCOMPARE(shell::shellHooks().selectStationNode(channel, QString::fromLatin1(kTz8Sim)), 0);
        const QStringList simLines = runWizard(script, m_tz8Sim, "tz8-tcp");
        QVERIFY2(simLines.last().endsWith(QStringLiteral("Fail : 0")), qPrintable(simLines.last()));
        // A copy, because the second runWizard below clears m_written.
        const QStringList simWrites = m_written;
        // Guards against two runs that agree on nothing: the typed 45 must show up as 4500 at 4096
        // + 4 * 256 + 52 = 5172.
        QVERIFY(simWrites.contains(QStringLiteral("write %1 4500").arg(kBase + 4 * 256 + 52)));

        // The peer's list runs from its start and is not cleared between calls. It has to be empty
        // here for the later one to hold this install alone.
        QVERIFY(peerWrites().isEmpty());
        QCOMPARE(shell::shellHooks().selectStationNode(channel, QString::fromLatin1(kTz8Peer)), 0);
        // No drivesim station stands behind this drive, hence the null: runWizard collects no
        // writes, and peerWrites supplies them afterwards.
        const QStringList peerLines = runWizard(script, nullptr, "tz8-peer");
        QCOMPARE(peerLines.last(), simLines.last());
        // Compares text, so the peer's "write A V" lines and the ones runWizard builds must keep
        // the same format.
        QCOMPARE(peerWrites(), simWrites);
    }

    // A drive that refuses one write (exception 3) and one that went silent
    // before Install, on TM6 with nothing changed.
    void tm6DriveFaults_data()
    {
        // fault is the text given to drivesim, end the start of the last line the run waits for,
        // line a text that must occur in exactly one list line, and writes the number that reaches
        // the drive.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("writes");
        const QString cmdFrequency = QString::number(kBase + 256 + 1);
        // Pass 1's 84 defaults and pass 2's five terminals; the refused one
        // is written once.
        QTest::newRow("exception 3") << "exception 3 at " + cmdFrequency + " on write"
                                     << "Success : 88  Fail : 1" << "Cmd Frequency : Write Fail" << 89;
        // Install stops at the status check, so nothing is written. Its message is one list line
        // with a line break inside, which is why end matches its first half and line its second.
        QTest::newRow("silent") << "silence" << "Drive : " << "Status is Communication Error" << 0;
    }

    void tm6DriveFaults()
    {
        QFETCH(QString, fault);
        QFETCH(QString, end);
        QFETCH(QString, line);
        QFETCH(int, writes);
        const QString channel = QString::fromStdString(m_app->GetLanguageText("Tree Title", "2"));
        QCOMPARE(shell::shellHooks().selectStationNode(channel, QString::fromLatin1(kHost)), 0);
        m_drive->addFault(fault.toStdString());
        // Without this wait Install could begin while the last poll still counts as good, and the
        // run would end in failed writes instead of the refusal.
        if (fault == QLatin1String("silence"))
            QVERIFY(eventually([&] { return m_app->Registry()->GetCommError(key(), nullptr) != 0; }));
        // The data tag becomes part of the picture's name: "exception 3" gives "tm6-exception-3".
        const QStringList finished = runWizard(QStringLiteral("install\n"), m_drive,
                                               "tm6-" + QByteArray(QTest::currentDataTag()).replace(' ', '-'), end);
        // Cleared ahead of the checks, because a failed check leaves the slot and the fault would
        // stay on for whatever runs next.
        m_drive->clearFaults();
        QVERIFY2(finished.last().startsWith(end), qPrintable(finished.join(" | ")));
        const QStringList matching = finished.filter(line);
        QCOMPARE(matching.size(), 1);
        // A failed write is listed with its group in brackets in front; the refusal of a silent
        // drive has no such prefix.
        if (writes > 0)
            QVERIFY2(matching.first().startsWith(QLatin1Char('[')), qPrintable(matching.first()));
        QCOMPARE(m_writes, writes);
        // Leaves the drive online again, as the other slots expect to find it.
        QVERIFY(eventually([&] { return m_app->Registry()->GetCommError(key(), nullptr) == 0; }));
    }

private:
    // Dispatches 716 with the script driving the plug-in and the host's
    // Install clicked; the host's lines after the install.
    // The run ends when a line after the listing starts with `end`.
    QStringList runWizard(const QString& script, drivesim::Station* drive, const QByteArray& shots,
                          const QString& end = QStringLiteral("Success"))
    {
        // DispatchCommand blocks in modal dialogs, so both helpers have to be running before it:
        // the script driver for the plug-in's dialog and the timer below for the host's.
        corvane::wizardscript::WizardScript driver(script);
        if (!driver.Errors().isEmpty())
            qWarning("%s", qPrintable(driver.Errors().join("; ")));
        driver.Start();
        // Drops earlier requests, so that the writes counted at the end belong to this run.
        if (drive)
            drive->clearRequests();
        m_listed.clear();
        QStringList finished;
        QTimer host;
        host.setInterval(10);
        connect(&host, &QTimer::timeout, this, [&] {
            // While the plug-in's own dialog is on top the cast gives null and the tick does
            // nothing; the script driver is at work then.
            auto* dlg = qobject_cast<CWizardInstallDlg*>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            // An empty m_listed marks the first tick on the host dialog. It is filled before the
            // click, so that later ticks take the branch below and Install is clicked once.
            if (m_listed.isEmpty()) {
                m_listed = dlg->ListLines();
                grabShot(dlg, shots + "-host-listing");
                dlg->InstallButton()->click();
                return;
            }
            const QStringList lines = dlg->ListLines();
            // The list must have grown past the listing, so the listing itself cannot end the run.
            // "Success" ends it whatever was expected: an install that ends otherwise then fails
            // the caller's check instead of hanging.
            const bool ended = lines.size() > m_listed.size() &&
                               (lines.last().startsWith(end) || lines.last().startsWith(QStringLiteral("Success")));
            // If Cancel is still disabled, the next tick looks again. The click closes the modal
            // dialog and lets DispatchCommand return.
            if (ended && dlg->CancelButton()->isEnabled()) {
                finished = lines;
                grabShot(dlg, shots + "-host-installed");
                dlg->CancelButton()->click();
            }
        });
        host.start();
        const bool dispatched = m_frame->DispatchCommand(wizardhost::IdWizardMenuItem);
        host.stop();
        m_title = driver.Title();
        // Only a warning with the details; the callers' checks on the returned lines decide about
        // the test.
        if (!dispatched || !driver.Failures().isEmpty() || finished.isEmpty())
            qWarning("wizard run: dispatched %d, script %s, finished %d", dispatched,
                     qPrintable(driver.Failures().join("; ")), int(finished.size()));
        m_writes = 0;
        m_written.clear();
        // The program keeps polling during the run, so the requests hold reads as well; these are
        // skipped.
        if (drive)
            for (const auto& r : drive->requests())
                if (r.isWrite()) {
                    ++m_writes;
                    m_written << QStringLiteral("write %1 %2").arg(r.wireAddress).arg(r.value);
                }
        // Never an empty list, so the callers may use last() without asking; after a failed run it
        // is an empty text that matches no expected end.
        return finished.isEmpty() ? QStringList{QString()} : finished;
    }

    // Does nothing unless CORVANE_SCREENSHOT_DIR is set.
    static void grabShot(QWidget* w, const QByteArray& name)
    {
        const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir + "/wizards");
        w->grab().save(dir + "/wizards/" + name + ".png");
    }
    // The registry key of the TM6 drive.
    static std::string key() { return std::string("TCP_") + kHost; }

    // The last run's writes against what check_install.py works out from
    // the model description and wizard_probe's table for the same script.
    void checkInstall(const QString& script, const char* model, const char* bus)
    {
        const QString dir = QString::fromStdString(m_home->path().string());
        const QString scriptFile = dir + "/check-script.txt";
        const QString probeOutput = dir + "/check-probe.txt";
        const QString writes = dir + "/check-writes.txt";
        const auto save = [](const QString& path, const QByteArray& text) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
        };
        QVERIFY(save(scriptFile, script.toUtf8()));
        // m_written is from the last runWizard, so this helper has to be called before another run
        // starts.
        QVERIFY(save(writes, m_written.join('\n').toUtf8() + '\n'));
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The probe gets the same program folder as the running program, and the offscreen
        // platform so that it needs no display.
        env.insert("CORVANE_HOME", dir);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        probe.setProcessEnvironment(env);
        const QString plugin =
            dir + (QLatin1String(model) == QLatin1String("TM6") ? "/Wizard_tm6.so" : "/Wizard_TZ8.so");
        // Runs the same script on the plug-in alone, with no host and no drive. The table it
        // prints is thus independent of the install under test.
        probe.start(QStringLiteral(WIZARD_PROBE),
                    {"--plugin", plugin, "--model", model, "--version", "1.00", "--code-version", "1.00",
                     "--language", "English", "--script", scriptFile});
        QVERIFY(probe.waitForFinished(60000));
        const QByteArray table = probe.readAllStandardOutput();
        // Both are needed: the exit code speaks for the probe, "result 0" for a wizard that was
        // finished and not cancelled.
        QVERIFY2(probe.exitCode() == 0 && table.contains("result 0\n"),
                 probe.readAllStandardError().constData());
        QVERIFY(save(probeOutput, table));
        const QString python = qEnvironmentVariable("CORVANE_PYTHON", QStringLiteral("/usr/bin/python3"));
        QProcess check;
        const auto source = [](const std::filesystem::path& p) {
            return QString::fromStdString((sourceDir() / p).string());
        };
        // The bus is passed along because the expected writes are worked out for "tcp" or "rtu".
        check.start(python, {source("editors/wizardhost/tests/check_install.py"),
                             source("tools/models/" + std::string(model) + ".json"), probeOutput, writes, bus});
        QVERIFY(check.waitForFinished(60000));
        QVERIFY2(check.exitCode() == 0,
                 (check.readAllStandardOutput() + check.readAllStandardError()).constData());
    }

    // pymodbus serving the image's registers; its port, or 0.
    int startPeer(const drivesim::StationImage& image)
    {
        const std::string registers = (m_home->path() / "peer-registers.txt").string();
        {
            // The inner block closes and flushes the file before the peer is started on it.
            std::ofstream out(registers);
            for (const auto& [a, value] : image.registers)
                out << a << ' ' << value << '\n';
        }
        const QString python = qEnvironmentVariable("CORVANE_PYTHON", QStringLiteral("/usr/bin/python3"));
        m_peer.start(python, {QString::fromStdString((sourceDir() / "parameters/bench/pymodbus_drive.py").string()),
                              QString::fromLatin1(kTz8Peer), QString::fromStdString(registers)});
        if (!m_peer.waitForStarted(20000))
            return 0;
        // The port comes on one line once the server listens; wait for the
        // whole line (output on standard error wakes the wait as well).
        QDeadlineTimer deadline(20000);
        // max() keeps the wait at 1 ms or more if the deadline passes between the two calls.
        while (!m_peer.canReadLine() && !deadline.hasExpired())
            m_peer.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        const QString line = QString::fromLatin1(m_peer.readLine()).trimmed();
        if (!line.startsWith(QStringLiteral("port ")))
            qWarning("pymodbus: %s %s", qPrintable(line), m_peer.readAllStandardError().constData());
        // "port " has five characters, so "port 5020" gives 5020. Any other line, or none before
        // the deadline, gives 0, which initTestCase takes as a failed start.
        return line.startsWith(QStringLiteral("port ")) ? line.mid(5).toInt() : 0;
    }

    // Every register write pymodbus received so far, "write A V" in order.
    QStringList peerWrites()
    {
        // Asks over the peer's standard input; the answer is one line for each write and then
        // "end".
        m_peer.write("writes\n");
        QStringList writes;
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            while (!m_peer.canReadLine() && !deadline.hasExpired())
                m_peer.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
            if (!m_peer.canReadLine())
                break;
            const QString line = QString::fromLatin1(m_peer.readLine()).trimmed();
            if (line == QLatin1String("end"))
                return writes;
            writes << line;
        }
        // The marker makes a cut-off answer differ from both an empty list and a complete one, so
        // the callers' comparisons fail.
        return writes << QStringLiteral("(no end)");
    }

    // Owns the three stations below. As the first member it is destroyed last, after the program
    // that talks to them.
    drivesim::Simulator m_sim;
    drivesim::Station* m_drive = nullptr;
    drivesim::Station* m_rtu = nullptr;
    drivesim::Station* m_tz8Sim = nullptr;
    QProcess m_peer;
    // Also the state flag of runWizard's timer: empty until Install has been clicked.
    QStringList m_listed;
    QStringList m_written;
    QString m_title;
    int m_writes = 0;
    std::unique_ptr<testkit::TempProgramFolder> m_home;
    std::unique_ptr<testkit::ScriptedPrompt> m_prompts;
    std::unique_ptr<shell::CHalvexApp> m_app;
    // Turns null by itself when the window is deleted, which cleanupTestCase relies on.
    QPointer<shell::CMainFrame> m_frame;
};

QTEST_MAIN(WizardEndToEndTest)
#include "WizardEndToEndTest.moc"
