// A second opinion on the frame's drive commands: the drive is a pymodbus
// server (parameters/bench/pymodbus_drive.py, run by the system's python3)
// holding the RK4 image's registers. Forward, Reverse, Stop and the EEPROM
// save reach it as the writes it expects: 3, 1 and 0 to the run command
// register, then 0 and 1 to the model's EEPROM address (COM 90).
#include "shell_drive_bench.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/text.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QtTest>

#include <fstream>
#include <utility>
#include <vector>

using corvane::PromptAnswer;
using corvane::shell::CMainFrame;
namespace connections = corvane::connections;
namespace drivesim = corvane::drivesim;

using drivebench::Bench;
using drivebench::shown;

namespace {

// The same address goes to the server, the station record and the expected registry key, so the
// three always agree.
constexpr char kHost[] = "127.0.0.245";

// Waits for one whole line of the server's output.
QString readLine(QProcess &server, int ms = 20000)
{
    // One deadline covers the whole line, so output arriving in pieces does not restart the wait.
    // The floor of 1 ms keeps the wait a short positive one if the time runs out between the loop
    // test and this call.
    QDeadlineTimer deadline(ms);
    while (!server.canReadLine() && !deadline.hasExpired())
        server.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    // On timeout the result is a null string. It matches none of the prefixes the test checks, so
    // a silent server ends in a failed check instead of an endless loop.
    return server.canReadLine() ? QString::fromLatin1(server.readLine()).trimmed() : QString();
}

} // namespace

class RunCommandsPymodbusTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(testResources().isLoaded()); }

    void runAndEepromAgainstPymodbus()
    {
        Bench bench({});
        const drivesim::StationImage image = drivebench::model("RK4");
        const std::string registers = (bench.home.path() / "registers.txt").string();
        {
            // The inner scope closes the stream, which flushes the registers to disk before the
            // server process is started with this path.
            std::ofstream out(registers);
            for (const auto &[a, value] : image.registers)
                out << a << ' ' << value << '\n';
        }
        const char *src = std::getenv("CORVANE_SOURCE_DIR");
        const QString python = qEnvironmentVariable("CORVANE_PYTHON", QStringLiteral("/usr/bin/python3"));
        QProcess server;
        server.start(python, {QString::fromLocal8Bit(src ? src : ".") + "/parameters/bench/pymodbus_drive.py",
                              QString::fromLatin1(kHost), QString::fromStdString(registers)});
        QVERIFY(server.waitForStarted(20000));
        // The first line carries the port to connect to, so the station can't be set up before it
        // arrives. On failure the server's error output is added to the message.
        const QString line = readLine(server);
        QVERIFY2(line.startsWith(QStringLiteral("port ")),
                 qPrintable(line + QString::fromLocal8Bit(server.readAllStandardError())));

        auto station = std::make_unique<connections::_S_TCP_STN>();
        drivebench::setText(station->stationName, "RK4");
        drivebench::setText(station->stationIp, kHost);
        // Skips the five characters of "port ": "port 40123" gives 40123.
        station->sockPort = line.mid(5).toInt();
        QCOMPARE(bench.host.config.AddStation(0, station), 0);
        QVERIFY(bench.poll());
        bench.frame->SetCurrentStation(QString::fromStdString(bench.host.texts.GetString("Tree Title", "2")),
                                       QString::fromLatin1(kHost));
        const std::string key = std::string("TCP_") + kHost;
        QCOMPARE(bench.frame->m_strCurStationKey.toStdString(), key);

        // The EEPROM address the model gives: COM 90.
        auto record = bench.frame->Registry().Lookup(key);
        QVERIFY(record);
        const S_PARA_SPEC *spec = record->GetParaSpec();
        int eeprom = -1;
        // Each group spans 256 addresses from 0x2000, so a COM group at index 3 would give 0x2000
        // + 0x300 + 90 = 0x235A. Without a COM group the value stays -1 and the check below fails.
        for (int g = 0; g < spec->nGroup; ++g)
            if (corvane::text::fieldTrimmed(spec->pGroup[g].szName) == "COM")
                eeprom = 0x2000 + g * 256 + 90;
        QVERIFY(eeprom > 0);

        for (int id : {CMainFrame::IdRunForward, CMainFrame::IdRunReverse, CMainFrame::IdStop})
            QVERIFY(bench.frame->DispatchCommand(id));
        // The answers are scripted before the command is dispatched, because its messages are
        // shown while it runs.
        bench.prompts.expectMessage("EEPRom?", PromptAnswer::Yes)
            .expectMessage("has completed", PromptAnswer::Ok);
        QVERIFY(bench.frame->DispatchCommand(CMainFrame::IdMenuSaveEeprom));
        QCOMPARE(shown(bench.prompts).last(),
                 QStringLiteral("Station Name : %1\nWriting to EEPRom has completed").arg(QString::fromStdString(key)));

        server.write("writes\n");
        std::vector<std::pair<int, int>> got;
        // Each reply line is "write address value" in decimal, as toInt() reads base 10: "write
        // 898 3" becomes {0x382, 3}. The line "end" closes the list.
        for (QString w = readLine(server); w != QStringLiteral("end"); w = readLine(server)) {
            QVERIFY2(w.startsWith(QStringLiteral("write ")), qPrintable(w));
            const QStringList words = w.split(' ');
            got.emplace_back(words.value(1).toInt(), words.value(2).toInt());
        }
        const std::vector<std::pair<int, int>> want{
            {0x382, 3}, {0x382, 1}, {0x382, 0}, {eeprom, 0}, {eeprom, 1}};
        // Comparing whole vectors checks order and number too: an extra, missing or swapped write
        // fails.
        QCOMPARE(got, want);
        QVERIFY(bench.prompts.failures().empty());

        // Closing the channel gives the server end of file on its input; it gets five seconds to
        // exit before being killed. If an earlier check returns first, the QProcess destructor
        // ends the process.
        server.closeWriteChannel();
        if (!server.waitForFinished(5000))
            server.kill();
    }
};

QTEST_MAIN(RunCommandsPymodbusTest)
#include "shell_run_commands_pymodbus_test.moc"
