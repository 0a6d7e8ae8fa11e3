// The time-event editor inside the running program: the program object
// started on a throw-away program folder with one TEV drive that drivesim
// serves, the views registered as main() registers them, the drive's
// time-event node selected in the explorer (the editor opens, bound to the
// drive) and double-clicked (the kind-4 read through the wait dialog, with
// the frame's progress bar), the frame's command 1116, an Apply, and the
// frame closed with the editor open.
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/explorer/ExplorerPane.h"
#include "corvane/parmviews/ParmViewsRegistration.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/testkit/Eventually.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/timeevent/TimeEventFView.h"
#include "corvane/timeevent/TimeEventRegistration.h"

#include <QProgressBar>
#include <QTest>
#include <QTreeWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

using namespace corvane;

namespace {

constexpr char kHost[] = "127.0.0.87";
constexpr int kGroupBase = 0x1000 + 11 * 256;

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
           + "\nModel_Name=TEV\nDataFile_Ver=1.00\nCode_Ver=1.00\nApplicationUse=0\nApplicationName=\n"
             "[RTU_STATIONS]\nTOT_COUNT=0\n";
}

} // namespace

class TimeEventInProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void nodeOpensTheEditorAndDoubleClickReads()
    {
        testkit::TempProgramFolder home;
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(home.path().string()));
        home.link("libRespak.so");
        home.link("Lang/English.ini");
        home.link("DataFile");
        drivesim::Simulator sim;
        drivesim::Station &drive =
            sim.addTcp(kHost, 0, drivesim::loadStationImage(sourceDir() / "tools/models/TEV.json"));
        home.write("hxConfig.ini", configuration(drive.port()));
        testkit::ScriptedPrompt prompts;

        auto app = std::make_unique<shell::CHalvexApp>();
        shell::registerStationCommands();
        parmviews::registerParmViews(*app);
        timeevent::registerTimeEventView(*app);
        QVERIFY(app->InitInstance({"Corvane"}));
        shell::CMainFrame *frame = app->MainFrame();
        QVERIFY(frame);
        const std::string key = std::string("TCP_") + kHost;
        QVERIFY(eventually([&] { return app->Registry()->GetCommError(key, nullptr) == 0; }));

        // The drive's time-event node, selected: the editor opens on it.
        const QString channel = QString::fromStdString(app->GetLanguageText("Tree Title", "2"));
        QCOMPARE(shell::shellHooks().selectStationNode(channel, QString::fromLatin1(kHost)), 0);
        explorer::CExplorerPane *pane = frame->ExplorerPane();
        QVERIFY(pane);
        const QString title = QString::fromStdString(app->GetLanguageText("Tree Title", "9"));
        const auto nodes = pane->Tree()->findItems(title, Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(nodes.size(), 1);
        pane->Tree()->setCurrentItem(nodes.front());
        QVERIFY(eventually([] { return timeevent::CTimeEventFView::Current() != nullptr; }));
        timeevent::CTimeEventFView *view = timeevent::CTimeEventFView::Current();
        QCOMPARE(view->BoundKey(), QString::fromStdString(key));
        QCOMPARE(view->windowTitle(), QStringLiteral("TimeEvent"));
        QVERIFY(view->Loaded());
        QCOMPARE(view->PeriodList()->GetItemText(0, 0), QStringLiteral("Period 1"));

        // The double-click reads group 11.
        drive.set(kGroupBase + 11, 480);
        drive.clearRequests();
        pane->OnDblClick();
        QVERIFY(eventually([&] { return view->PeriodList()->GetItemText(0, 1) == QStringLiteral("08:00"); }));
        auto groupReads = [&] {
            int reads = 0;
            for (const drivesim::Request &q : drive.requests())
                reads += q.isRead() && q.address >= kGroupBase && q.address < kGroupBase + 100;
            return reads;
        };
        QCOMPARE(groupReads(), 64);
        QProgressBar *bar = frame->ProgressBar();
        QVERIFY(eventually([&] { return !bar->isVisible(); }));
        QCOMPARE(bar->maximum(), 64);

        // The frame's command 1116 reads too.
        drive.clearRequests();
        QVERIFY(frame->DispatchCommand(timeevent::CTimeEventFView::CommandRead));
        QCOMPARE(groupReads(), 64);

        // Apply after a change writes the drive.
        view->PeriodList()->SetItemText(0, 1, QStringLiteral("09:15"));
        prompts.expectMessage("Write the time-event schedule", PromptAnswer::Ok);
        view->OnApply();
        QCOMPARE(drive.get(kGroupBase + 11), 555);

        frame->close();
        app->ExitInstance();
        app.reset();
        QVERIFY(prompts.failures().empty());
    }
};

QTEST_MAIN(TimeEventInProgramTest)
#include "TimeEventInProgramTest.moc"
