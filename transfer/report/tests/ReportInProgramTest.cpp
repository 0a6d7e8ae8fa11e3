// The report inside the running program, as a user works with it: one
// Modbus TCP drive that drivesim serves, the views, transfers and reports
// registered as main() registers them. Read the drive's parameter folder,
// press Report: the groups with their values; change a register on the
// drive, read again and refresh: that row turns blue, and Show Diff leaves
// only the changed rows; a company typed in the header lands in
// hxConfig.ini; both exports and a print write their files.
#include "DlgReportHeader.h"
#include "DlgReportView.h"

#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/explorer/ExplorerPane.h"
#include "corvane/parameters/ParmFileStore.h"
#include "corvane/parameters/ParmUserStore.h"
#include "corvane/parmviews/ParmViewsRegistration.h"
#include "corvane/report/ReportRegistration.h"
#include "corvane/report/ReportSettings.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/testkit/Eventually.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/text.h"
#include "corvane/transfer/TransferRegistration.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

using namespace corvane;
using shell::CMainFrame;
namespace fs = std::filesystem;

namespace {

// A loopback address, used both by the simulated station and in the key under which the program
// knows the drive.
constexpr char kHost[] = "127.0.0.154";
// Register addresses start here and each group takes 256 of them; address() and the user-group
// number below both rely on this layout.
constexpr int kBase = 0x2000;

fs::path sourceDir()
{
    const char *dir = std::getenv("CORVANE_SOURCE_DIR");
    return dir ? dir : ".";
}

using testkit::eventually;

// The port is a parameter because it is known only once the simulator serves the station. There is
// one TCP station and no RTU station, so the program has just this drive to talk to.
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

std::string slurp(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The parameter rows of the sheet (framed rows with a code in column 2
// below the header block), as "code name" with " blue" when coloured.
QStringList parameterRows(const report::ReportSheet &sheet)
{
    QStringList rows;
    // Rows 1 to 7 are the header block. Below it, group titles and headings drop out through the
    // framed, bold and empty checks. A changed row comes out as its code, its name and "blue",
    // which the tests filter by. The user-group layout has the group name in column 2 and the code
    // in column 3, so this function does not suit it.
    for (int r = 8; r <= sheet.rowCount(); ++r) {
        const report::Cell &code = sheet.cell(2, r);
        if (!code.framed || code.bold || code.text.empty())
            continue;
        rows << QString::fromStdString(code.text + " " + sheet.cell(3, r).text)
                    + (code.fore == report::kDiffBlue ? QStringLiteral(" blue") : QString());
    }
    return rows;
}

} // namespace

class ReportInProgramTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<testkit::TempProgramFolder> m_home;
    drivesim::Simulator m_sim;
    drivesim::Station *m_drive = nullptr;
    std::unique_ptr<testkit::ScriptedPrompt> m_prompts;
    std::unique_ptr<shell::CHalvexApp> m_app;
    // Not owned: the frame comes from m_app and must not be used once that is reset, just as
    // m_drive is usable only while m_sim lives.
    CMainFrame *m_frame = nullptr;

    std::string key() const { return std::string("TCP_") + kHost; }

    // Finds the group by its trimmed name and counts 256 registers for each group before it. With
    // the group at index 1 and code 13 the result is 0x2000 + 256 + 13 = 8461. An unknown group
    // gives -1, which the caller has to check.
    int address(const char *groupName, int code)
    {
        auto record = m_app->Registry()->Lookup(key());
        const S_PARA_SPEC *spec = record->GetParaSpec();
        for (int g = 0; g < spec->nGroup; ++g)
            if (text::fieldTrimmed(spec->pGroup[g].szName) == groupName)
                return kBase + g * 256 + code;
        return -1;
    }

    // Selects the drive's parameter folder and reads every row, as the
    // double-click does.
    void readAll()
    {
        // The Qt check macros return from this helper only. A failed check marks the test as
        // failed, but the calling test goes on with its next line.
        explorer::CExplorerPane *pane = m_frame->ExplorerPane();
        const QString channel = QString::fromStdString(m_app->GetLanguageText("Tree Title", "2"));
        QCOMPARE(shell::shellHooks().selectStationNode(channel, QString::fromLatin1(kHost)), 0);
        QTreeWidgetItem *drive = pane->Tree()->currentItem();
        QVERIFY(drive);
        QTreeWidgetItem *folder = nullptr;
        // The folder is found by its title, as the explorer shows it in the current language, so
        // the test does not depend on its position.
        for (int i = 0; i < drive->childCount(); ++i)
            if (drive->child(i)->text(0) == pane->TreeDriveTitle(1))
                folder = drive->child(i);
        QVERIFY(folder);
        // OnDblClick takes no node, so the folder has to be the current item first.
        pane->Tree()->setCurrentItem(folder);
        QCOMPARE(pane->OnDblClick(), 1);
        // The read shows a modal dialog; the values are complete only after it has gone.
        QVERIFY(eventually([] { return QApplication::activeModalWidget() == nullptr; }));
    }

    // Null both when the frame gives no window and when the window is of another class, so callers
    // test the result before they use it.
    report::CDlgReportView *window()
    {
        shell::IReportWindow *w = m_frame->ReportWindow(false);
        return w ? dynamic_cast<report::CDlgReportView *>(w) : nullptr;
    }

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<testkit::TempProgramFolder>();
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(m_home->path().string()));
        m_home->link("libRespak.so");
        m_home->link("Lang/English.ini");
        m_home->link("DataFile");
        // Port 0 is passed in and the port really used is asked for afterwards, so the
        // configuration can be written only after this call.
        m_drive = &m_sim.addTcp(kHost, 0,
                                drivesim::loadStationImage(sourceDir() / "tools/models/RK4.json"));
        m_home->write("hxConfig.ini", configuration(m_drive->port()));
        m_prompts = std::make_unique<testkit::ScriptedPrompt>();
        m_app = std::make_unique<shell::CHalvexApp>();
        // The registrations must all come before InitInstance, which makes the main frame: the
        // report window and commands have to be known by then.
        shell::registerStationCommands();
        parmviews::registerParmViews(*m_app);
        transfer::registerReports(*m_app);
        transfer::registerTransfer(*m_app);
        QVERIFY(m_app->InitInstance({"Corvane"}));
        m_frame = m_app->MainFrame();
        QVERIFY(m_frame);
        // Start-up returns before the drive has necessarily answered. The tests read from it at
        // once, so wait until its communication error is 0.
        QVERIFY(eventually([&] { return m_app->Registry()->GetCommError(key(), nullptr) == 0; }));
    }

    void cleanupTestCase()
    {
        // The checks for null cover an initTestCase that stopped half-way. The frame is closed
        // before ExitInstance, and the program is gone before its folder is removed.
        if (m_app) {
            if (m_frame)
                m_frame->close();
            m_app->ExitInstance();
            m_app.reset();
        }
        // Checked after the program has ended, so that prompts during shutdown count as well.
        QVERIFY(m_prompts->failures().empty());
        m_prompts.reset();
        m_home.reset();
    }

    void driveReportWalk()
    {
        // This leaves the drive's parameter folder selected, and the report command works on the
        // explorer's selection: kind 0, item ALL.
        readAll();
        QVERIFY(m_frame->IsCommandEnabled(CMainFrame::IdReportButton));
        QVERIFY(m_frame->DispatchCommand(CMainFrame::IdReportButton));
        report::CDlgReportView *w = window();
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QCOMPARE(m_frame->m_nReportKind, 0);
        QCOMPARE(m_frame->m_strReportItem, QStringLiteral("ALL"));
        const QStringList before = parameterRows(w->Sheet());
        // A floor on the row count, so that the later comparisons cannot pass on an almost empty
        // sheet.
        QVERIFY2(before.size() > 20, qPrintable(before.join('\n')));
        // Cells are addressed by column, then row.
        QVERIFY(w->Sheet().cell(3, 5).text == key());  // node name
        QVERIFY(w->Sheet().cell(8, 5).text == "Online");

        // One register off its default, read again, refreshed: one more blue row.
        const int a = address("BAS", 13);
        QVERIFY(a > 0);
        m_drive->set(a, m_drive->get(a) + 1);
        // The changed register first has to reach the program through a read; the refresh then
        // builds the sheet from the values read.
        readAll();
        w->OnCommand(report::CDlgReportView::IdRefresh);
        const QStringList after = parameterRows(w->Sheet());
        QCOMPARE(after.size(), before.size());
        // Compared with the count before, since the drive's image may already hold values away
        // from their defaults.
        QCOMPARE(after.filter(QStringLiteral(" blue")).size(),
                 before.filter(QStringLiteral(" blue")).size() + 1);
        // Codes repeat from group to group and the row text does not name the group. Exactly one
        // match therefore also says that no other group's code 13 is blue.
        QVERIFY2(after.filter(QRegularExpression(QStringLiteral("^13 .* blue$"))).size() == 1,
                 qPrintable(after.join('\n')));

        // Show Diff leaves the blue rows (and rows never read) only.
        w->OnReportMenu(909);
        const QStringList diff = parameterRows(w->Sheet());
        // The lists are compared whole, so the blue rows must also keep their texts and their
        // order.
        QCOMPARE(diff.filter(QStringLiteral(" blue")), after.filter(QStringLiteral(" blue")));
        QVERIFY(diff.size() < after.size());
        w->OnReportMenu(909);

        // The header: a company typed and accepted lands in [REPORT].
        QTimer::singleShot(0, [] {
            // OnHeader blocks in the dialog's own event loop, so this answer is queued before the
            // call and runs once the dialog is up. If another widget is the active modal one,
            // nothing is typed and the checks after OnHeader fail.
            auto *dlg = qobject_cast<report::CDlgReportHeader *>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            // The text holds markup characters on purpose: the sheet and hxConfig.ini must keep
            // them as typed, while the exported page further down must show them escaped.
            dlg->Edit(1347)->setText(QStringLiteral("Works <b>&"));
            dlg->Button(report::CDlgReportHeader::IdOk)->click();
        });
        w->OnHeader();
        QVERIFY(w->Sheet().cell(3, 2).text == "Works <b>&");
        QCOMPARE(report::loadReportSettings(m_home->path() / "hxConfig.ini").company,
                 std::string("Works <b>&"));

        // Both exports, and a print to PDF.
        const fs::path out = m_home->path() / "out";
        fs::create_directories(out);
        // The answers are used in this order, one for each export. Both give the same name without
        // an extension; the last argument is the file type chosen, 1 for r.xls and 2 for r.htm.
        m_prompts->expectSaveFile("Export Report File", (out / "r").string(), 1)
            .expectSaveFile("Export Report File", (out / "r").string(), 2);
        w->OnReportMenu(900);
        w->OnReportMenu(900);
        // Nothing pending means that both exports really asked for a file name.
        QCOMPARE(m_prompts->pending(), std::size_t(0));
        // The signature that opens a compound file, the container of the xls format.
        QCOMPARE(slurp(out / "r.xls").substr(0, 4), std::string("\xD0\xCF\x11\xE0", 4));
        const std::string page = slurp(out / "r.htm");
        QVERIFY(page.find("Works &lt;b&gt;&amp;") != std::string::npos);
        // Set for this one print only and taken away afterwards, so that later prints in the
        // process are not sent to the folder.
        qputenv("CORVANE_PRINT_PDF_DIR", QByteArray::fromStdString(out.string()));
        w->OnCommand(report::CDlgReportView::IdPrint);
        qunsetenv("CORVANE_PRINT_PDF_DIR");
        QVERIFY(fs::exists(out / "Corvane Report0.pdf"));

        // Close hides; the next Report shows the same window again.
        w->OnReportMenu(903);
        QVERIFY(!w->isVisible());
        QVERIFY(m_frame->DispatchCommand(CMainFrame::IdReportButton));
        // The same pointer means the window was hidden and not destroyed, which is why the company
        // typed earlier is still in its sheet.
        QCOMPARE(window(), w);
        QVERIFY(w->isVisible());
        QVERIFY(w->Sheet().cell(3, 2).text == "Works <b>&");
    }

    // A parameter file and one of its groups, and a user group of the
    // drive, each chosen in the explorer and reported.
    void fileAndUserGroupReports()
    {
        explorer::CExplorerPane *pane = m_frame->ExplorerPane();
        parameters::CParmFileStore &store = m_frame->FileStore();
        // NewFile returns only a status, so the new file is found as the one path that was not
        // open before.
        std::set<std::string> before;
        for (const auto &[path, record] : store.OpenFiles())
            before.insert(path);
        QCOMPARE(store.NewFile("RK4", "1.02", "1.03"), 0);
        std::shared_ptr<parameters::CParmFileInfo> file;
        for (const auto &[path, record] : store.OpenFiles())
            if (!before.count(path))
                file = record;
        QVERIFY(file);
        QTreeWidgetItem *fileNode = pane->ParmFileNode(file.get());
        QVERIFY(fileNode && fileNode->childCount() > 0);

        pane->Tree()->setCurrentItem(fileNode);
        QVERIFY(m_frame->DispatchCommand(CMainFrame::IdReport));
        report::CDlgReportView *w = window();
        QVERIFY(w);
        QCOMPARE(m_frame->m_nReportKind, 1);
        QCOMPARE(m_frame->m_strReportParmFile, fileNode->text(0));
        QVERIFY(w->Sheet().cell(8, 5).text == "Parameter File");
        QVERIFY(w->Sheet().cell(3, 4).text == "RK4");
        const QStringList rows = parameterRows(w->Sheet());
        QVERIFY(rows.size() > 20);
        // A new file starts with the model's defaults, so no row may differ.
        QVERIFY2(rows.filter(QStringLiteral(" blue")).isEmpty(), qPrintable(rows.join('\n')));

        QTreeWidgetItem *groupNode = fileNode->child(0);
        pane->Tree()->setCurrentItem(groupNode);
        QVERIFY(m_frame->DispatchCommand(CMainFrame::IdReport));
        QCOMPARE(m_frame->m_strReportItem, groupNode->text(0));
        // Row 8 is the first below the header block and holds the group title. The title may
        // contain more than the name, hence the search.
        QVERIFY(w->Sheet().cell(2, 8).text.find(groupNode->text(0).toStdString())
                != std::string::npos);
        QVERIFY(parameterRows(w->Sheet()).size() < rows.size());

        // The user group holds BAS 13, which the first test moved off its
        // default on the drive.
        readAll();
        const int a = address("BAS", 13);
        // User groups number a parameter as group index * 100 + code. For address 8461: 8461 -
        // 8192 = 269, 269 / 256 = 1, so 1 * 100 + 13 = 113. The division drops the code because it
        // is below 256.
        const int number = (a - kBase) / 256 * 100 + 13;
        QCOMPARE(m_frame->UserStore().AddNewGroup(key()), 0);
        // The first group is taken as the new one, which holds as long as no user group existed
        // before.
        const auto group = m_frame->UserStore().Groups().front();
        QCOMPARE(m_frame->UserStore().AddParameters(key(), group->displayName, {number}), 0);
        // The group was added straight to the store, so the tree needs a refresh before it has a
        // node to select.
        pane->RefreshUserGroupNodes();
        QTreeWidgetItem *drive = pane->Tree()->currentItem();
        // Climbs from the current item to the parameter folder; the drive is that folder's parent.
        // The loop also stops at a top-level item, which the check after it turns into a failure.
        while (drive && drive->parent() && drive->text(0) != pane->TreeDriveTitle(1))
            drive = drive->parent();
        QVERIFY(drive && drive->parent());
        drive = drive->parent();
        QTreeWidgetItem *groupsFolder = nullptr;
        for (int i = 0; i < drive->childCount(); ++i)
            if (drive->child(i)->text(0) == pane->TreeDriveTitle(2))
                groupsFolder = drive->child(i);
        QVERIFY(groupsFolder);
        QTreeWidgetItem *userNode = nullptr;
        for (int i = 0; i < groupsFolder->childCount(); ++i)
            if (groupsFolder->child(i)->text(0) == QString::fromStdString(group->displayName))
                userNode = groupsFolder->child(i);
        QVERIFY(userNode);
        pane->Tree()->setCurrentItem(userNode);
        QVERIFY(m_frame->DispatchCommand(CMainFrame::IdReport));
        QCOMPARE(m_frame->m_nReportKind, 2);
        QVERIFY(w->Sheet().cell(8, 5).text == "User Group");
        QVERIFY(w->Sheet().cell(2, 10).text == "BAS");
        QVERIFY(w->Sheet().cell(3, 10).text == "13");
        // In this layout the colour is checked in column 11. The row is blue only if
        // driveReportWalk ran earlier in the same process, so this test cannot be run alone.
        QVERIFY(w->Sheet().cell(11, 10).fore == report::kDiffBlue);
    }
};

QTEST_MAIN(ReportInProgramTest)
#include "ReportInProgramTest.moc"
