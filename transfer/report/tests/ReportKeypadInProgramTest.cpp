// The keypad report inside the running program: a simulated keypad
// connected through the frame's command and read, then the keypad node and
// one of its groups reported; once the keypad is disconnected a refresh
// shows the header block only, with the model texts of the report before.
#include "DlgReportView.h"
#include "KeypadFixture.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/explorer/ExplorerPane.h"
#include "corvane/parmviews/KeypadCommands.h"
#include "corvane/parmviews/ParmViewsRegistration.h"
#include "corvane/report/ReportRegistration.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/TemplateRegistry.h"
#include "corvane/text.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/ViewJobs.h"

#include <QMdiSubWindow>
#include <QTreeWidget>
#include <QTest>

using namespace corvane;
using namespace corvane::parmviews;
using namespace corvane::parmviews::testing;
using shell::CMainFrame;

class ReportKeypadInProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void keypadReport()
    {
        KeypadBench bench;
        // Keeps what the program puts into the runtime folder inside the bench's temporary folder.
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(bench.home.path().string()));
        bench.home.link("libRespak.so");
        bench.home.link("Lang/English.ini");
        // No TCP and no RTU station is configured, so the values in the report can come only from
        // the keypad.
        bench.home.write("hxConfig.ini", "[COMMON_CONFIG]\nCOMM_MODE=1\nHZ_RPM_MODE=0\nLANGUAGE=\n"
                                         "[TCP_STATIONS]\nTOT_COUNT=0\n[RTU_STATIONS]\nTOT_COUNT=0\n");
        testkit::ScriptedPrompt prompts;
        {
            // The program lives in an inner block so that it is destroyed before the prompts are
            // checked at the end, and the scripted prompt outlives it.
            shell::CHalvexApp app;
            // Both registrations have to precede InitInstance, which makes the main frame.
            parmviews::registerParmViews(app);
            transfer::registerReports(app);
            QVERIFY(app.InitInstance({"Corvane"}));
            CMainFrame *frame = app.MainFrame();
            QVERIFY(frame);
            app.m_keypadView = true;
            // The port settings are written straight into the configuration, and before the
            // connect command that needs them.
            app.CommConfig().Modify([](connections::CCommConfig::Data &d) {
                text::setField(d.keypadSettings.comPort, "COM6", text::FieldPolicy::Terminated);
                d.keypadSettings.responseTimeoutMs = 200;
                d.keypadSettings.retryCount = 2;
            });
            QVERIFY(frame->DispatchCommand(IdKeypadConnect));
            QCOMPARE(app.ShowParmKeypad(-1), 0);
            // The job is expected to end with Rejected here, so the result does not show that
            // values arrived; the check of the value column below does.
            QCOMPARE(transfer::RunReadJob(transfer::ViewJobKeypad), int(QDialog::Rejected));

            QTreeWidget *tree = frame->ExplorerPane()->Tree();
            const auto nodes =
                tree->findItems(QStringLiteral("Keypad"), Qt::MatchExactly | Qt::MatchRecursive);
            // Exactly one match, because the search covers the whole tree and the first hit is
            // used from here on.
            QCOMPARE(nodes.size(), 1);
            tree->setCurrentItem(nodes.first());
            QVERIFY(frame->DispatchCommand(CMainFrame::IdReportButton));
            QCOMPARE(frame->m_nReportKind, 3);
            QCOMPARE(frame->m_strReportItem, QStringLiteral("ALL"));
            auto *w = dynamic_cast<report::CDlgReportView *>(frame->ReportWindow(false));
            QVERIFY(w);
            const report::ReportSheet &sheet = w->Sheet();
            QVERIFY(sheet.cell(8, 5).text == "Keypad");
            QVERIFY(sheet.cell(3, 4).text == "RK4");
            QVERIFY(sheet.cell(8, 4).text == "1.02");
            // Kept as a number because later reports change the sheet that the reference above
            // refers to.
            const int allRows = sheet.rowCount();
            QVERIFY(allRows > 40);
            // A read value shows in the value column of the first parameter row.
            QVERIFY(!sheet.cell(6, 10).text.empty());

            QTreeWidgetItem *group = nodes.first()->child(0);
            QVERIFY(group);
            tree->setCurrentItem(group);
            QVERIFY(frame->DispatchCommand(CMainFrame::IdReport));
            QCOMPARE(frame->m_strReportItem, group->text(0));
            // One group must give fewer rows than the whole keypad, which shows that the selection
            // reached the report.
            QVERIFY(w->Sheet().rowCount() < allRows);

            // The keypad goes: a refresh of the same selection is the
            // header block only, still naming the keypad's model.
            QVERIFY(frame->DispatchCommand(IdKeypadDisconnect));
            QWidget *view = app.Templates().View(shell::ViewKind::ParmKeypad);
            QVERIFY(view);
            // A view inside an MDI sub-window is closed through that sub-window; one without it is
            // closed directly.
            if (auto *sub = qobject_cast<QMdiSubWindow *>(view->parentWidget()))
                sub->close();
            else
                view->close();
            // The view may go only after the event loop has run, so wait until the registry no
            // longer knows it. A refresh before that could still find the keypad's view.
            QTRY_VERIFY(!app.Templates().View(shell::ViewKind::ParmKeypad));
            w->RefreshReport();
            // Seven rows are the header block alone; groups start at row 8.
            QCOMPARE(w->Sheet().rowCount(), 7);
            QVERIFY(w->Sheet().cell(3, 4).text == "RK4");
            QVERIFY(w->Sheet().cell(8, 5).text == "Keypad");
            // The frame is closed and ExitInstance called while the application object still
            // exists.
            frame->close();
            app.ExitInstance();
        }
        QVERIFY(prompts.failures().empty());
    }
};

QTEST_MAIN(ReportKeypadInProgramTest)
#include "ReportKeypadInProgramTest.moc"
