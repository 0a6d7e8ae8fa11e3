// The monitoring windows inside the running program: the program object
// started on a throw-away program folder with one Modbus TCP drive that
// drivesim serves, registered as main() registers them. Selecting the drive
// and showing the detail view binds it (picture, identity, values); a trip
// record appended to the program's list shows in pane 106 after its refill;
// the program then closes with the view open and bound, under the
// sanitizers.
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/controls/HxGrid.h"
#include "corvane/detail/DetailRegistration.h"
#include "corvane/detail/DrawImage.h"
#include "corvane/detail/NodeDetailForm.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/instruments/AngularGauge.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/trips/TripHistory.h"

#include <QComboBox>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

using namespace corvane;
using detail::CNodeDetailForm;

namespace {

constexpr char kHost[] = "127.0.0.197";

std::filesystem::path sourceDir()
{
    const char *dir = std::getenv("CORVANE_SOURCE_DIR");
    return dir ? dir : ".";
}

template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(15))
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

} // namespace

class DetailInProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void detailViewTripPaneAndClose()
    {
        auto home = std::make_unique<testkit::TempProgramFolder>();
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(home->path().string()));
        home->link("libRespak.so");
        home->link("Lang/English.ini");
        home->link("DataFile");
        home->link("Series");
        drivesim::Simulator sim;
        drivesim::Station &drive =
            sim.addTcp(kHost, 0, drivesim::loadStationImage(sourceDir() / "tools/models/RK4.json"));
        home->write("hxConfig.ini", configuration(drive.port()));
        testkit::ScriptedPrompt prompts;
        const std::string key = std::string("TCP_") + kHost;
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
            frame->close();
            app.ExitInstance();
        }
        QVERIFY(prompts.failures().empty());
    }
};

QTEST_MAIN(DetailInProgramTest)
#include "DetailInProgramTest.moc"
