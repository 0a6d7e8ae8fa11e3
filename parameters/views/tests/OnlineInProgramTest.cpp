// The online view inside the running program: the program object started on
// a throw-away program folder with one Modbus TCP drive that drivesim
// serves, the view registered as main() registers it, the drive made
// current through the explorer and the view opened on a group. Reading
// every row drives the main frame's own progress bar; deleting the drive
// through the frame's command refreshes the open view.
#include "corvane/controls/HxGrid.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/parmviews/ParmOnlineView.h"
#include "corvane/parmviews/ParmViewsRegistration.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/shell/TemplateRegistry.h"
#include "corvane/testkit/Eventually.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/ViewJobs.h"

#include <QProgressBar>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace corvane;
using controls::CHxGrid;
using parmviews::CParmOnlineView;
using shell::CMainFrame;

namespace {

constexpr char kHost[] = "127.0.0.55";
constexpr int kBas = 2; // the group position of the sample model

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
             "[RTU_STATIONS]\nTOT_COUNT=0\n";
}

// The rows of the grid whose value column holds a text.
int rowsWithValues(const CHxGrid &g)
{
    int n = 0;
    for (int r = 1; r < g.Rows(); ++r)
        n += g.TextMatrix(r, 3).isEmpty() ? 0 : 1;
    return n;
}

// Calls `onHide` when the watched widget is hidden.
class HideWatch : public QObject
{
public:
    HideWatch(QWidget *widget, std::function<void()> onHide)
        : m_onHide(std::move(onHide))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Hide)
            m_onHide();
        return false;
    }

private:
    std::function<void()> m_onHide;
};

} // namespace

class OnlineInProgramTest : public QObject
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
        m_drive = &m_sim.addTcp(kHost, 0,
                                drivesim::loadStationImage(sourceDir() / "tools/models/RK4.json"));
        m_home->write("hxConfig.ini", configuration(m_drive->port()));
        m_prompts = std::make_unique<testkit::ScriptedPrompt>();

        m_app = std::make_unique<shell::CHalvexApp>();
        shell::registerStationCommands();
        parmviews::registerParmViews(*m_app);
        QVERIFY(m_app->InitInstance({"Corvane"}));
        m_frame = m_app->MainFrame();
        QVERIFY(m_frame && m_frame->isVisible());
        QVERIFY(eventually([&] { return m_app->Registry()->GetCommError(key(), nullptr) == 0; }));

        // The user selects the drive in the explorer and opens the group.
        const QString channel = QString::fromStdString(m_app->GetLanguageText("Tree Title", "2"));
        QVERIFY(shell::shellHooks().selectStationNode);
        QCOMPARE(shell::shellHooks().selectStationNode(channel, QString::fromLatin1(kHost)), 0);
        QCOMPARE(m_frame->m_strCurStationKey, QString::fromStdString(key()));
        m_app->ShowParmOnline(kBas);
        m_view = CParmOnlineView::Current();
        QVERIFY(m_view);
        QCOMPARE(m_view->BoundKey(), QString::fromStdString(key()));
        QVERIFY(m_view->Grid()->Rows() > 10);
        QVERIFY(m_frame->windowTitle().contains(QLatin1String(kHost)));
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

    // The frame's progress bar and the rows change on one ordered path: at
    // position i the rows before i show their values and row i does not
    // yet; when the bar is hidden every row shows its value.
    void progressAndRowsInRowOrder()
    {
        CHxGrid &g = *m_view->Grid();
        const int n = g.Rows() - 1;
        QCOMPARE(rowsWithValues(g), 0);
        QProgressBar *bar = m_frame->ProgressBar();
        std::vector<std::pair<int, int>> positions; // (position, rows with values)
        int atHide = -1;
        const QMetaObject::Connection moved = connect(bar, &QProgressBar::valueChanged, this,
            [&](int pos) {
                if (pos > 0)
                    positions.emplace_back(pos, rowsWithValues(g));
            });
        HideWatch watch(bar, [&] { atHide = rowsWithValues(g); });
        m_drive->addFault("delay 5"); // the drive answers a little late, as a real one

        transfer::RunReadJob(transfer::ViewJobOnline, m_frame);
        QVERIFY(eventually([&] { return atHide >= 0; }));
        disconnect(moved);
        m_drive->clearFaults();

        std::vector<std::pair<int, int>> expected;
        for (int i = 1; i <= n; ++i)
            expected.emplace_back(i, i - 1);
        QCOMPARE(positions, expected);
        QCOMPARE(bar->maximum(), n);
        QCOMPARE(atHide, n);
        QVERIFY(!bar->isVisible());
    }

    // Deleting the drive through the frame's command, with the view open:
    // the view shows the header row only and its title, which the frame's
    // caption shows after the frame's own, no longer names the drive's group.
    void deletingTheDriveRefreshesTheView()
    {
        CHxGrid &g = *m_view->Grid();
        QVERIFY(g.Rows() > 1);
        QCOMPARE(m_view->windowTitle(), QStringLiteral("BAS"));
        m_prompts->expectMessage("Delete Station?", PromptAnswer::Ok);
        QVERIFY(m_frame->DispatchCommand(CMainFrame::IdDeleteStation));
        QCOMPARE(m_prompts->pending(), std::size_t(0));
        QVERIFY(!m_app->Registry()->Lookup(key()));

        QCOMPARE(CParmOnlineView::Current(), m_view);
        QCOMPARE(g.Rows(), 1);
        QCOMPARE(m_view->windowTitle(), m_app->Templates().Template(shell::ViewKind::ParmOnline).name);
        QVERIFY2(m_frame->windowTitle().endsWith(QStringLiteral(" - ") + m_view->windowTitle()),
                 qPrintable(m_frame->windowTitle()));
        QVERIFY2(!m_frame->windowTitle().contains(QLatin1String(kHost)), qPrintable(m_frame->windowTitle()));

        // Its reads are refused as those of a drive that is not connected.
        m_drive->clearRequests();
        m_prompts->expectMessage("Drive : " + key(), PromptAnswer::Ok);
        QCOMPARE(m_view->ReadAllParameters(nullptr), 1); // no rows: nothing to read
        m_view->OnGridDblClick();
        QCOMPARE(m_prompts->pending(), std::size_t(0));
        for (const drivesim::Request &q : m_drive->requests())
            QVERIFY(q.address < 0x2000);
    }

private:
    static std::string key() { return std::string("TCP_") + kHost; }

    std::unique_ptr<testkit::TempProgramFolder> m_home;
    drivesim::Simulator m_sim;
    drivesim::Station *m_drive = nullptr;
    std::unique_ptr<testkit::ScriptedPrompt> m_prompts;
    std::unique_ptr<shell::CHalvexApp> m_app;
    CMainFrame *m_frame = nullptr;
    CParmOnlineView *m_view = nullptr;
};

QTEST_MAIN(OnlineInProgramTest)
#include "OnlineInProgramTest.moc"
