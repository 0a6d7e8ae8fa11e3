// The keypad inside the running program: the program object started on a
// throw-away program folder, the views and the keypad commands registered
// as main() registers them, the keypad settings of the communication
// configuration naming a simulated keypad. Connecting through the frame's
// command opens the keypad view and its node; a language change keeps the
// node without reading the keypad again; the frame's title and progress bar
// follow the view; disconnecting removes the node.
#include "KeypadFixture.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/explorer/ExplorerPane.h"
#include "corvane/parmviews/KeypadCommands.h"
#include "corvane/parmviews/ParmViewsRegistration.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/TemplateRegistry.h"
#include "corvane/text.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/ViewJobs.h"

#include <QProgressBar>
#include <QTimer>
#include <QTreeWidget>
#include <QTest>

using namespace corvane;
using namespace corvane::parmviews;
using namespace corvane::parmviews::testing;
using shell::CMainFrame;

class KeypadInProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void connectReadRelabelAndDisconnect()
    {
        KeypadBench bench;
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(bench.home.path().string()));
        bench.home.link("libRespak.so");
        bench.home.link("Lang/English.ini");
        bench.home.write("hxConfig.ini", "[COMMON_CONFIG]\nCOMM_MODE=1\nHZ_RPM_MODE=1\nLANGUAGE=\n"
                                         "[TCP_STATIONS]\nTOT_COUNT=0\n[RTU_STATIONS]\nTOT_COUNT=0\n");
        testkit::ScriptedPrompt prompts;
        {
            shell::CHalvexApp app;
            parmviews::registerParmViews(app);
            QVERIFY(app.InitInstance({"Corvane"}));
            CMainFrame *frame = app.MainFrame();
            QVERIFY(frame);
            // What the keypad access word and the serial configuration set.
            app.m_keypadView = true;
            app.CommConfig().Modify([](connections::CCommConfig::Data &d) {
                text::setField(d.keypadSettings.comPort, "COM6", text::FieldPolicy::Terminated);
                d.keypadSettings.responseTimeoutMs = 200;
                d.keypadSettings.retryCount = 2;
            });

            QVERIFY(frame->IsCommandEnabled(IdKeypadConnect));
            QVERIFY(!frame->IsCommandEnabled(IdKeypadDisconnect));
            QVERIFY(frame->DispatchCommand(IdKeypadConnect));
            QCOMPARE(frame->m_nKeypadConnected, 1);
            QVERIFY(!frame->IsCommandEnabled(IdKeypadConnect));
            QVERIFY(frame->IsCommandEnabled(IdKeypadDisconnect));
            auto *view = qobject_cast<CParmKeypadView *>(app.Templates().View(shell::ViewKind::ParmKeypad));
            QVERIFY(view);
            QVERIFY(view->IsChannelOpen());
            QCOMPARE(frame->FrameTitle(), QStringLiteral("Keypad"));
            // The program's rpm mode: the keypad shows first names and Hz.
            QCOMPARE(app.ShowParmKeypad(1), 0);
            controls::CHxGrid &g = *view->Grid();
            const int freq = KeypadBench::rowOf(g, QStringLiteral("DRV"), 1);
            QCOMPARE(g.TextMatrix(freq, 2), QStringLiteral("Cmd Frequency"));
            QCOMPARE(g.TextMatrix(freq, 5), QStringLiteral("Hz"));

            // Read every row: the frame's own progress bar is shown, then hidden.
            auto *bar = frame->findChild<QProgressBar *>();
            QVERIFY(bar);
            bool shown = false;
            QTimer poll;
            connect(&poll, &QTimer::timeout, [&] { shown = shown || bar->isVisible(); });
            poll.start(1);
            bench.keypad->addFault("delay 10");
            QCOMPARE(transfer::RunReadJob(transfer::ViewJobKeypad), int(QDialog::Rejected));
            QVERIFY(keypadEventually([&] { return !g.TextMatrix(g.Rows() - 1, 3).isEmpty(); }));
            QVERIFY(keypadEventually([&] { return !bar->isVisible(); }));
            poll.stop();
            QVERIFY(shown);
            bench.keypad->clearFaults();

            // A language rebuild keeps the node and reads nothing.
            bench.keypad->clearRequests();
            app.ApplyLanguage(0);
            QCOMPARE(frame->m_nKeypadConnected, 1);
            QTreeWidget *tree = frame->ExplorerPane()->Tree();
            const auto keypadNodes = tree->findItems(QStringLiteral("Keypad"), Qt::MatchExactly | Qt::MatchRecursive);
            QCOMPARE(keypadNodes.size(), 1);
            QVERIFY(keypadNodes.first()->childCount() > 0);
            QVERIFY(bench.keypad->requests().empty());
            QVERIFY(view->IsChannelOpen());

            QVERIFY(frame->DispatchCommand(IdKeypadDisconnect));
            QCOMPARE(frame->m_nKeypadConnected, 0);
            QVERIFY(!view->IsChannelOpen());
            QVERIFY(tree->findItems(QStringLiteral("Keypad"), Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
            frame->close();
            app.ExitInstance();
        }
        QVERIFY(prompts.failures().empty());
    }
};

QTEST_MAIN(KeypadInProgramTest)
#include "KeypadInProgramTest.moc"
