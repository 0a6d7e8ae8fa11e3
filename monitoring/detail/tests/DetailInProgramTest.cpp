// The monitoring windows inside the running program: the program object
// started on a throw-away program folder with one Modbus TCP drive that
// drivesim serves, registered as main() registers them. Selecting the drive
// and showing the detail view binds it (picture, identity, values); a trip
// record appended to the program's list shows in pane 106 after its refill;
// the program then closes with the view open and bound, under the
// sanitizers. Gauge settings made in the view survive a SIGTERM and a
// restart on the folder.
#include "FakeDriver.h"

#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/controls/HxGrid.h"
#include "corvane/detail/DetailDialogs.h"
#include "corvane/detail/DetailRegistration.h"
#include "corvane/detail/DrawImage.h"
#include "corvane/detail/NodeDetailForm.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/instruments/AngularGauge.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/testkit/Eventually.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/trips/TripHistory.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace corvane;
using detail::CNodeDetailForm;

namespace {

constexpr char kHost[] = "127.0.0.197";

std::filesystem::path sourceDir()
{
    const char *dir = std::getenv("CORVANE_SOURCE_DIR");
    return dir ? dir : ".";
}

using testkit::eventually;

std::string configuration(int port)
{
    return "[COMMON_CONFIG]\nCOMM_MODE=1\nHZ_RPM_MODE=0\nLANGUAGE=\n"
           "[COMM_CONFIG_TCP]\nSVR_IP_ADD=127.0.0.1\nCOMM_PERIOD=50\nCOMM_TIME_OUT=300\nRETRY_COUNT=1\n"
           "[COMM_CONFIG_RTU]\nCOM_PORT=\n"
           "[TCP_STATIONS]\nTOT_COUNT=1\n"
           "[TCP_Station_0]\nStatin_Name=Drive\nStatin_IP="
           + std::string(kHost) + "\nSockPort=" + std::to_string(port)
           + "\nModel_Name=RK4\nDataFile_Ver=1.02\nCode_Ver=1.03\nApplicationUse=0\nApplicationName=\n"
             "MonParm_1=0\nMonParm_2=11\nMonParm_3=abc\nMonParm_4=0\n"
             "MonMinMaxConfig_2=1\nMin_2=abc\nMax_2=nan\nMonMinMaxConfig_3=7\nMin_3=1\nMax_3=9\n"
             "[RTU_STATIONS]\nTOT_COUNT=0\n";
}

// The min/max dialog as a user fills it: 47.25 and 12.5, then Set.
int setNarrowRange(QDialog &dialog)
{
    if (auto *range = qobject_cast<detail::CCustomMinMaxConfig *>(&dialog)) {
        range->MaximumEdit()->setText("47.25");
        range->MinimumEdit()->setText("12.5");
        range->OnOK();
    }
    return dialog.result();
}

// The values of `keys` in `section` of an ini file as Python's configparser
// reads them, blank-separated.
QString savedSection(const std::filesystem::path &file, const char *section, const QStringList &keys)
{
    const QByteArray python = qgetenv("CORVANE_PYTHON").isEmpty() ? "/usr/bin/python3" : qgetenv("CORVANE_PYTHON");
    QStringList args{"-c",
                     "import configparser, sys\n"
                     "c = configparser.ConfigParser(interpolation=None, strict=False)\n"
                     "c.read(sys.argv[1], encoding='latin-1')\n"
                     "print(' '.join(c[sys.argv[2]][k] for k in sys.argv[3:]))\n",
                     QString::fromStdString(file.string()), QString::fromLatin1(section)};
    args += keys;
    QProcess p;
    p.start(QString::fromLocal8Bit(python), args);
    if (!p.waitForFinished(20000))
        return QStringLiteral("configparser did not finish");
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

} // namespace

class DetailInProgramTest : public QObject
{
    Q_OBJECT

private slots:
    // One program folder for the process: the program works it out once.
    void initTestCase()
    {
        m_home = std::make_unique<testkit::TempProgramFolder>();
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(m_home->path().string()));
        m_home->link("libRespak.so");
        m_home->link("Lang/English.ini");
        m_home->link("DataFile");
        m_home->link("Series");
    }
    void cleanupTestCase() { m_home.reset(); }

    void detailViewTripPaneAndClose()
    {
        testkit::TempProgramFolder *home = m_home.get();
        drivesim::Simulator sim;
        drivesim::Station &drive =
            sim.addTcp(kHost, 0, drivesim::loadStationImage(sourceDir() / "tools/models/RK4.json"));
        home->write("hxConfig.ini", configuration(drive.port()));
        testkit::ScriptedPrompt prompts;
        const std::string key = std::string("TCP_") + kHost;
        // Every driver call of the program's life, passed on to the linked
        // libraries.
        connections::testing::FakeDriver recorder(connections::testing::FakeDriver::Mode::RecordLinked);
        {
            shell::CHalvexApp app;
            shell::registerStationCommands();
            monitoring::registerDetailViews(app);
            QVERIFY(app.InitInstance({"Corvane"}));
            shell::CMainFrame *frame = app.MainFrame();
            QVERIFY(frame);
            QVERIFY(eventually([&] { return app.Registry()->GetCommError(key, nullptr) == 0; }));

            const QString channel = QString::fromStdString(app.GetLanguageText("Tree Title", "2"));
            QCOMPARE(shell::shellHooks().selectStationNode(channel, QString::fromLatin1(kHost)), 0);
            app.ShowNodeDetail();
            auto *view = qobject_cast<CNodeDetailForm *>(app.Templates().View(shell::ViewKind::NodeDetail));
            QVERIFY(view);
            QCOMPARE(view->BoundKey(), QString::fromStdString(key));
            QCOMPARE(view->DocumentTitle(), QString("Node Detail"));
            QVERIFY(eventually([&] { return view->TextOf(CNodeDetailForm::IdCapacity) == "165.5 kW"; }));
            QVERIFY(eventually([&] { return view->TextOf(CNodeDetailForm::IdRunStatus) == "Stop"; }));
            QCOMPARE(view->GaugeCombo(1)->currentText(), QString("Command Freq"));
            // Damaged ini values: no number reads 0 (entry 0, range none),
            // "nan" counts as no range, a switch of 7 is on.
            QCOMPARE(view->GaugeCombo(2)->currentIndex(), 0);
            QCOMPARE(view->Gauge(1)->Maximum(), 100.0);
            QCOMPARE(view->Gauge(2)->Minimum(), 1.0);
            QCOMPARE(view->Gauge(2)->Maximum(), 9.0);
            QVERIFY(view->PictureHolder().HasPicture() || view->PictureArea()->grab().toImage().pixelColor(90, 150)
                                                              != QColor(Qt::white));

            // Pane 106: a record appended to the program's list shows after
            // the refill.
            shell::CPaneSlot *slot = frame->PaneSlot(106);
            QVERIFY(slot);
            auto *pane = qobject_cast<trips::CTripHistoryDlg *>(slot->Content());
            QVERIFY(pane);
            auto record = std::make_unique<shell::CTripObject>();
            record->time = "2026/12/27 06:30:00";
            record->stationKey = QString::fromStdString(key);
            record->modelName = "RK4";
            record->code = 5;
            record->tripSpec = app.Registry()->Lookup(key)->GetTripSpec();
            app.Trips().push_back(std::move(record));
            slot->Refill();
            QCOMPARE(pane->Grid()->Rows(), 2);
            QCOMPARE(pane->Grid()->TextMatrix(1, 2), QString::fromStdString(key));
            QVERIFY(!pane->Grid()->TextMatrix(1, 5).isEmpty());

            // Closing with the view bound: the view forgets its points
            // without the registry, which goes with the frame.
            QVERIFY(!view->HeldPoints().empty());
            frame->close();
            app.ExitInstance();
        }
        // Each library saw its exit once and no call after it: the view's
        // gauge point was not released through the gone drivers.
        for (int bus = 0; bus < 3; ++bus) {
            const std::vector<std::string> names = recorder.names(bus);
            const auto exit = std::find_if(names.begin(), names.end(),
                                           [](const std::string &n) { return n.ends_with("DLLExit"); });
            QVERIFY2(exit != names.end(), qPrintable(QString("bus %1 has no exit").arg(bus)));
            const QString after = exit + 1 == names.end() ? QString() : QString::fromStdString(*(exit + 1));
            QVERIFY2(after.isEmpty(), qPrintable(QString("bus %1: %2 after the exit").arg(bus).arg(after)));
        }
        QVERIFY(prompts.failures().empty());
    }

    // A custom range on gauge 2 and an item on gauge 3, then SIGTERM: the
    // ordered close writes them into the station's section (read back by a
    // second reader, Python's configparser), and the program started again
    // on the folder shows both.
    void gaugeSettingsSurviveARestart()
    {
        testkit::TempProgramFolder *home = m_home.get();
        drivesim::Simulator sim;
        drivesim::Station &drive =
            sim.addTcp(kHost, 0, drivesim::loadStationImage(sourceDir() / "tools/models/RK4.json"));
        home->write("hxConfig.ini", configuration(drive.port()));
        testkit::ScriptedPrompt prompts;
        const std::string key = std::string("TCP_") + kHost;
        CNodeDetailForm::SetDialogRunner(&setNarrowRange);
        QString gauge3Item;

        for (int run = 0; run < 2; ++run) {
            shell::CHalvexApp app;
            monitoring::registerDetailViews(app);
            QVERIFY(app.InitInstance({"Corvane"}));
            QVERIFY(eventually([&] { return app.Registry()->GetCommError(key, nullptr) == 0; }));
            const QString channel = QString::fromStdString(app.GetLanguageText("Tree Title", "2"));
            QCOMPARE(shell::shellHooks().selectStationNode(channel, QString::fromLatin1(kHost)), 0);
            app.ShowNodeDetail();
            auto *view = qobject_cast<CNodeDetailForm *>(app.Templates().View(shell::ViewKind::NodeDetail));
            QVERIFY(view);
            QCOMPARE(view->BoundKey(), QString::fromStdString(key));
            if (run == 0) {
                // Gauge 2 shows Command Freq (MonParm_2=11); its range goes
                // through the dialog a click opens.
                view->OnGaugeClicked(1);
                QCOMPARE(view->Gauge(1)->Minimum(), 12.5);
                QCOMPARE(view->Gauge(1)->Maximum(), 47.25);
                view->GaugeCombo(2)->setCurrentIndex(3);
                gauge3Item = view->GaugeCombo(2)->currentText();
                QVERIFY(!gauge3Item.isEmpty());
                ::raise(SIGTERM);
                QVERIFY(eventually([&] { return !app.MainFrame() || !app.MainFrame()->isVisible(); }));
                app.ExitInstance();
                QCOMPARE(savedSection(home->path() / "hxConfig.ini", "TCP_Station_0",
                                      {"MonParm_3", "MonMinMaxConfig_2", "Min_2", "Max_2"}),
                         QString("3 1 12.5 47.25"));
                continue;
            }
            QCOMPARE(view->Gauge(1)->Minimum(), 12.5);
            QCOMPARE(view->Gauge(1)->Maximum(), 47.25);
            QCOMPARE(view->GaugeCombo(1)->currentText(), QString("Command Freq"));
            QCOMPARE(view->GaugeCombo(2)->currentIndex(), 3);
            QCOMPARE(view->GaugeCombo(2)->currentText(), gauge3Item);
            app.MainFrame()->close();
            app.ExitInstance();
        }
        CNodeDetailForm::SetDialogRunner(nullptr);
        QVERIFY(prompts.failures().empty());
    }

private:
    std::unique_ptr<testkit::TempProgramFolder> m_home;
};

QTEST_MAIN(DetailInProgramTest)
#include "DetailInProgramTest.moc"
