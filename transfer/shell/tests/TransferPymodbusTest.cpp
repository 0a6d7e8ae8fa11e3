// A second opinion on the transfers' Modbus TCP requests: the drive is a
// pymodbus server (parameters/bench/pymodbus_drive.py) holding the RK4
// image's registers, in the running program. The upload's file holds the
// server's registers; downloading that file writes exactly those values to
// the addresses the file's entries came from.
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/drivesim/StationImage.h"
#include "corvane/parmviews/ParmViewsRegistration.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/testkit/Eventually.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/transfer/DlgUpDownload.h"
#include "corvane/transfer/TransferRegistration.h"
#include "hxParmMan.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

using namespace corvane;

namespace {

constexpr char kHost[] = "127.0.0.242";

// Without CORVANE_SOURCE_DIR the relative paths resolve against the working directory, so the test
// then has to be started from the source root.
std::filesystem::path sourceDir()
{
    const char *dir = std::getenv("CORVANE_SOURCE_DIR");
    return dir ? dir : ".";
}

using testkit::eventually;

void noWait(int) {}

} // namespace

class TransferPymodbusTest : public QObject
{
    Q_OBJECT

private slots:
    // The order matters: the server must report its port before the configuration can be written,
    // the configuration must exist before InitInstance, and the download uses the file the upload
    // has just made.
    void uploadAndDownloadAgainstPymodbus()
    {
        testkit::TempProgramFolder home;
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(home.path().string()));
        home.link("libRespak.so");
        home.link("Lang/English.ini");
        home.link("DataFile");
        const drivesim::StationImage image = drivesim::loadStationImage(sourceDir() / "tools/models/RK4.json");
        // The server takes its registers from this text file, one "address value" pair in decimal
        // per line. The inner block closes the stream, so the whole file is on disk before the
        // process starts.
        const std::string registers = (home.path() / "registers.txt").string();
        {
            std::ofstream out(registers);
            for (const auto &[a, value] : image.registers)
                out << a << ' ' << value << '\n';
        }
        const QString python = qEnvironmentVariable("CORVANE_PYTHON", QStringLiteral("/usr/bin/python3"));
        QProcess server;
        server.start(python, {QString::fromStdString((sourceDir() / "parameters/bench/pymodbus_drive.py").string()),
                              QString::fromLatin1(kHost), QString::fromStdString(registers)});
        QVERIFY(server.waitForStarted(20000));
        // A read can deliver only part of a line, so the loop goes on until a full line is there
        // or 20 seconds have passed. The wait is kept at 1 ms or more even if the deadline runs
        // out between the test and the call.
        QDeadlineTimer deadline(20000);
        while (!server.canReadLine() && !deadline.hasExpired())
            server.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        QVERIFY2(server.canReadLine(), qPrintable(QString::fromLocal8Bit(server.readAllStandardError())));
        const QString line = QString::fromLatin1(server.readLine()).trimmed();
        QVERIFY2(line.startsWith(QStringLiteral("port ")), qPrintable(line));
        // The first five characters are "port ", so "port 50123" gives 50123.
        const int port = line.mid(5).toInt();

        home.write("hxConfig.ini",
                   "[COMMON_CONFIG]\nCOMM_MODE=1\nHZ_RPM_MODE=0\nLANGUAGE=\n"
                   "[COMM_CONFIG_TCP]\nSVR_IP_ADD=127.0.0.1\nCOMM_PERIOD=50\nCOMM_TIME_OUT=500\nRETRY_COUNT=1\n"
                   "[COMM_CONFIG_RTU]\nCOM_PORT=\n[TCP_STATIONS]\nTOT_COUNT=1\n[TCP_Station_0]\nStatin_Name=Drive\n"
                   "Statin_IP=" + std::string(kHost) + "\nSockPort=" + std::to_string(port)
                       + "\nModel_Name=RK4\nDataFile_Ver=1.02\nCode_Ver=1.03\nApplicationUse=0\nApplicationName=\n"
                         "[RTU_STATIONS]\nTOT_COUNT=0\n");
        const std::string key = std::string("TCP_") + kHost;
        const std::string path = (home.path() / "drive.hxp").string();
        // No message is scripted, as neither transfer is expected to raise a box. It is declared
        // outside the program's block, so its failures are read after the program has shut down.
        testkit::ScriptedPrompt prompts;
        {
            shell::CHalvexApp app;
            shell::registerStationCommands();
            parmviews::registerParmViews(app);
            transfer::registerTransfer(app);
            transfer::CDlgUpDownload::SetSleeper(&noWait);
            QVERIFY(app.InitInstance({"Corvane"}));
            shell::CMainFrame *frame = app.MainFrame();
            QVERIFY(frame);
            // Start-up does not wait for the drive; polling until the station's error is 0 makes
            // sure it has been reached before a transfer is asked for.
            QVERIFY(eventually([&] { return app.Registry()->GetCommError(key, nullptr) == 0; }));
            // The test picks the station by hand. This has to come before run(), which refreshes
            // the command states and then requires the action to be enabled.
            frame->m_strCurStationKey = QString::fromStdString(key);
            frame->m_nCurBusType = 0;

            // Runs one transfer through its menu action. The trigger blocks while the dialog is
            // modal, so the timer is started first and does its work from the dialog's own event
            // loop. It stops itself before starting the job, so a later tick cannot start a second
            // one. `status` is held by reference and belongs to the caller, which outlives the
            // call.
            auto run = [&](int id, QStringList &status) {
                frame->UpdateCommandStates();
                auto *timer = new QTimer;
                timer->setInterval(5);
                QObject::connect(timer, &QTimer::timeout, [timer, path, &status] {
                    if (auto *d = qobject_cast<transfer::CDlgUpDownload *>(QApplication::activeModalWidget())) {
                        timer->stop();
                        timer->deleteLater();
                        QObject::connect(d, &transfer::CDlgUpDownload::statusChanged,
                                         [&status](const QString &s) { status << s; });
                        // Rejecting the dialog at the job's end is what lets trigger() return. It
                        // is connected before OnStart so that even a job that ends at once closes
                        // the dialog.
                        QObject::connect(d, &transfer::CDlgUpDownload::jobEnded, d, &QDialog::reject);
                        d->SetPath(QString::fromStdString(path));
                        d->OnStart();
                    }
                });
                timer->start();
                QAction *action = frame->CommandAction(id);
                // A failed check here returns from the lambda only; the caller notices because its
                // status list then lacks the success line.
                QVERIFY(action && action->isEnabled());
                action->trigger();
            };

            // Upload: every entry the file holds is the server's register.
            QStringList up;
            run(32990, up);
            QVERIFY2(up.contains(QStringLiteral("Upload Success")), qPrintable(up.join('|')));
            S_PARM_FILE_INFO info{};
            QCOMPARE(::GetParmFileInfo(path.c_str(), &info), 0);
            // Keyed by address so that the download's writes can be looked up later. Entries with
            // address 0 are left out, and the values are copied before the table is freed.
            std::map<int, int> file;
            for (int i = 0; i < info.nCount; ++i)
                if (info.pValue[i].nAddr != 0)
                    file[info.pValue[i].nAddr] = info.pValue[i].nValue;
            ::hx_free_parm(info.pValue);
            // Keeps the loop below from passing on an empty or nearly empty file.
            QVERIFY(file.size() > 100);
            for (const auto &[a, v] : file) {
                const auto it = image.registers.find(static_cast<std::uint16_t>(a));
                QVERIFY2(it != image.registers.end(), qPrintable(QString::number(a, 16)));
                // The file's value is an int and the register is 16 bits wide, so only the low
                // word is compared: -1 in the file matches 65535 on the server.
                QCOMPARE(v & 0xFFFF, int(it->second));
            }

            // Download of that file: each write is the file's value at an
            // address the file holds, and there are some.
            QStringList down;
            run(32991, down);
            QVERIFY2(down.contains(QStringLiteral("Download Success")), qPrintable(down.join('|')));
            // The server answers this command with one line per write it received and a final
            // "end". Only complete lines are taken, and the loop gives up after 10 seconds.
            server.write("writes\n");
            QStringList writes;
            QDeadlineTimer wait(10000);
            while (!wait.hasExpired()) {
                while (server.canReadLine())
                    writes << QString::fromLatin1(server.readLine()).trimmed();
                if (!writes.isEmpty() && writes.back() == QStringLiteral("end"))
                    break;
                server.waitForReadyRead(100);
            }
            QVERIFY2(!writes.isEmpty() && writes.back() == QStringLiteral("end"), qPrintable(writes.join('|')));
            writes.removeLast();
            QVERIFY(writes.size() > 20);
            // The second field is the address and the third the value, both decimal. The address
            // is looked up first because at() throws on a missing key. The check runs one way
            // only: a file entry that was not written is no failure.
            for (const QString &w : writes) {
                const QStringList f = w.split(' ');
                QCOMPARE(f.size(), 3);
                const int a = f[1].toInt();
                QVERIFY2(file.count(a), qPrintable(w));
                QCOMPARE(f[2].toInt(), file.at(a) & 0xFFFF);
            }
            frame->close();
            app.ExitInstance();
        }
        QVERIFY(prompts.failures().empty());
        // End of input tells the server that no more commands follow; it is killed if it has not
        // exited within 5 seconds.
        server.closeWriteChannel();
        if (!server.waitForFinished(5000))
            server.kill();
    }
};

QTEST_MAIN(TransferPymodbusTest)
#include "TransferPymodbusTest.moc"
