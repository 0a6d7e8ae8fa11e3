// Application pages inside the running program: the program object started
// on a throw-away program folder with one Modbus TCP drive that drivesim
// serves, its application "Pump" configured, and the views registered as
// main() registers them. Selecting the drive's pages folder in the explorer
// opens the start page; a double-click on a page node reads its values.
#include "corvane/apppage/AppPageRegistration.h"
#include "corvane/apppage/ApplicationView.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/explorer/ExplorerPane.h"
#include "corvane/parmviews/ParmViewsRegistration.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/shell/TemplateRegistry.h"
#include "corvane/testkit/Eventually.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/testkit/TempProgramFolder.h"

#include <QTest>
#include <QTreeWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

using namespace corvane;
using namespace corvane::apppage;

namespace {

constexpr char kHost[] = "127.0.0.88";
constexpr int kDrv = 1;   // the DRV group's number in the sample model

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
           + "\nModel_Name=RK4\nDataFile_Ver=1.02\nCode_Ver=1.03\nApplicationUse=1\nApplicationName=Pump\n"
             "[RTU_STATIONS]\nTOT_COUNT=0\n";
}

// A page of links whose targets name no page of the application: the
// folder itself, a path out of it, a path into it, and nothing.
void writeLinksPage(const std::filesystem::path &path)
{
    drw::DrwPage page;
    int top = 0;
    for (const char *target : {"..", "../Pump/Speed.drw", "Pump/Speed.drw", ""}) {
        drw::DrwObject link;
        link.type = drw::typePageLink;
        link.top = top;
        link.right = 100;
        link.bottom = top + 30;
        link.text1 = target;
        link.text3 = target;
        page.objects.push_back(link);
        top += 40;
    }
    const std::vector<std::uint8_t> bytes = drw::writePage(page);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

int address(int group, int code)
{
    return 0x2000 + group * 256 + code;
}

} // namespace

class AppPageInProgramTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<testkit::TempProgramFolder> m_home;
    drivesim::Simulator m_sim;
    drivesim::Station *m_drive = nullptr;
    std::unique_ptr<testkit::ScriptedPrompt> m_prompts;
    std::unique_ptr<shell::CHalvexApp> m_app;
    shell::CMainFrame *m_frame = nullptr;

    std::string key() const { return std::string("TCP_") + kHost; }
    QTreeWidget *tree() const { return m_frame->ExplorerPane()->Tree(); }
    QString text(const char *section, const char *k) const
    {
        return QString::fromStdString(m_app->GetLanguageText(section, k));
    }
    // The drive's pages folder in the tree (the drive's node is named by
    // its address, name and model).
    QTreeWidgetItem *pagesFolder() const
    {
        QTreeWidgetItem *drive = tree()->currentItem();
        while (drive && !drive->text(0).startsWith(QLatin1String(kHost)))
            drive = drive->parent();
        for (int i = 0; drive && i < drive->childCount(); ++i)
            if (drive->child(i)->text(0) == text("Tree Drive Title", "0"))
                return drive->child(i);
        return nullptr;
    }
    QTreeWidgetItem *pageNode(const QString &name) const
    {
        QTreeWidgetItem *folder = pagesFolder();
        for (int i = 0; folder && i < folder->childCount(); ++i)
            if (folder->child(i)->text(0) == name)
                return folder->child(i);
        return nullptr;
    }
    CApplicationView *pageView() const
    {
        return qobject_cast<CApplicationView *>(m_app->Templates().View(shell::ViewKind::Application));
    }

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<testkit::TempProgramFolder>();
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(m_home->path().string()));
        m_home->link("libRespak.so");
        m_home->link("Lang/English.ini");
        m_home->link("DataFile");
        m_home->copy("App");
        writeLinksPage(m_home->path() / "App/RK4/1.03/Pump/Links.drw");
        m_drive = &m_sim.addTcp(kHost, 0, drivesim::loadStationImage(sourceDir() / "tools/models/RK4.json"));
        m_home->write("hxConfig.ini", configuration(m_drive->port()));
        m_prompts = std::make_unique<testkit::ScriptedPrompt>();
        m_app = std::make_unique<shell::CHalvexApp>();
        shell::registerStationCommands();
        parmviews::registerParmViews(*m_app);
        registerAppPageView(*m_app);
        QVERIFY(m_app->InitInstance({"Corvane"}));
        m_frame = m_app->MainFrame();
        QVERIFY(m_frame);
        QVERIFY(eventually([&] { return m_app->Registry()->GetCommError(key(), nullptr) == 0; }));
        QCOMPARE(shell::shellHooks().selectStationNode(text("Tree Title", "2"), QString::fromLatin1(kHost)), 0);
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

    // Choosing the pages folder of the configured drive opens its
    // application's start page; the folder lists the other pages.
    void pagesFolderOpensTheStartPage()
    {
        QTreeWidgetItem *folder = pagesFolder();
        QVERIFY(folder);
        tree()->setCurrentItem(folder);
        CApplicationView *view = pageView();
        QVERIFY(view);
        QCOMPARE(view->LastPagePath(), QStringLiteral("RK4/1.03/Pump/Main.drw"));
        QCOMPARE(view->BoundKey(), QString::fromStdString(key()));
        QVERIFY(!view->Objects().empty());
        QStringList pages;
        for (int i = 0; i < folder->childCount(); ++i)
            pages << folder->child(i)->text(0);
        QVERIFY(pages.contains(QStringLiteral("Speed.drw")));
        QVERIFY(pages.contains(QStringLiteral("Inputs.drw")));
    }

    // A double-click on Speed.drw opens it and reads it (kind 2): each
    // button shows its drive value, and the CtrlMode panel's line runs to
    // the output the drive holds.
    void doubleClickReadsThePage_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("output 3") << 3;
        QTest::newRow("output 1") << 1;
    }
    void doubleClickReadsThePage()
    {
        QFETCH(int, mode);
        m_drive->set(address(kDrv, 1), 4500);
        m_drive->set(address(kDrv, 9), mode);
        QTreeWidgetItem *speed = pageNode(QStringLiteral("Speed.drw"));
        QVERIFY(speed);
        tree()->setCurrentItem(speed);
        CApplicationView *view = pageView();
        QVERIFY(view);
        QCOMPARE(view->LastPagePath(), QStringLiteral("RK4/1.03/Pump/Speed.drw"));
        m_drive->clearRequests();
        emit tree()->itemDoubleClicked(speed, 0);   // runs the read to its end
        QVERIFY(eventually([&] { return !m_drive->requests().empty(); }));
        view->PageWidget()->grab();

        CDrawSwitchPanel *panel = nullptr;
        for (const auto &o : view->Objects()) {
            if (o->Type() == drw::typeParameterButton && o->Group() == kDrv && o->Code() == 1)
                QCOMPARE(static_cast<CDrawParameterBtn &>(*o).ParameterButton()->ValueText(),
                         QStringLiteral("45.00 Hz"));
            if (o->Type() == drw::typeSwitchPanel && o->Group() == kDrv && o->Code() == 9
                && o->Data().inputs == 1 && o->Data().outputs == 5)
                panel = static_cast<CDrawSwitchPanel *>(o.get());
        }
        QVERIFY(panel);
        QCOMPARE(panel->Value(), mode);
        const PanelGeometry g = switchPanelGeometry(panel->Rect(), 1, 5, panel->Value());
        QVERIFY(g.selection);
        // The stubs of the one input, then the five outputs.
        QCOMPARE(g.stubs.size(), std::size_t(6));
        QCOMPARE(g.selection->p2().y(), g.stubs[std::size_t(1 + mode)].p1().y());
    }

    // Links whose target is "..", holds '/' or is empty open nothing: the
    // page and the explorer's choice stay as they were.
    void linksThatNameNoPageDoNothing()
    {
        QTreeWidgetItem *node = pageNode(QStringLiteral("Links.drw"));
        QVERIFY(node);
        tree()->setCurrentItem(node);
        CApplicationView *view = pageView();
        QVERIFY(view);
        QCOMPARE(view->LastPagePath(), QStringLiteral("RK4/1.03/Pump/Links.drw"));
        view->show();
        QList<CButtonLink *> links;
        for (const auto &o : view->Objects())
            if (o->Type() == drw::typePageLink)
                links << static_cast<CDrawPageChangeBtn &>(*o).LinkButton();
        QCOMPARE(links.size(), 4);
        const int loads = view->Document().LoadCount();
        for (CButtonLink *link : links) {
            const QString target = link->Target();
            QTest::mouseClick(link, Qt::LeftButton);
            for (int i = 0; i < 20; ++i)
                QCoreApplication::processEvents();
            QVERIFY2(tree()->currentItem() == node, qPrintable(target));
            QCOMPARE(view->LastPagePath(), QStringLiteral("RK4/1.03/Pump/Links.drw"));
            QCOMPARE(view->Document().LoadCount(), loads);
        }
    }
};

QTEST_MAIN(AppPageInProgramTest)
#include "AppPageInProgramTest.moc"
