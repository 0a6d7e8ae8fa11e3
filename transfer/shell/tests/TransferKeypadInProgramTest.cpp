// The compare with the keypad inside the running program: the real keypad
// view on a simulated keypad (drivesim's RK4 1.02 image at the keypad's
// slave on a pseudo-terminal) and one simulated Modbus TCP drive. The
// keypad against the drive lists the parameters whose values differ and
// follows a register changed on the keypad; against default values there is
// no data file of the keypad's version; disconnected, the Keypad target is
// hidden.
#include "KeypadFixture.h"
#include "corvane/connections/CommConfig.h"
#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/parmviews/KeypadCommands.h"
#include "corvane/parmviews/ParmViewsRegistration.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/text.h"
#include "corvane/transfer/DlgCompareParm.h"
#include "corvane/transfer/ResultListDlg.h"
#include "corvane/transfer/TransferRegistration.h"

#include <QApplication>
#include <QComboBox>
#include <QRadioButton>
#include <QTimer>

#include <functional>

using namespace corvane;
using namespace corvane::parmviews::testing;
using shell::CMainFrame;

namespace {

constexpr char kHost[] = "127.0.0.241";

// Runs `act` on the modal compare dialog once it shows.
void onCompareDialog(std::function<void(transfer::CDlgCompareParm &)> act)
{
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto *d = qobject_cast<transfer::CDlgCompareParm *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(*d);
        }
    });
    timer->start();
}

} // namespace

class TransferKeypadInProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void compareWithTheKeypad()
    {
        KeypadBench bench;
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(bench.home.path().string()));
        bench.home.link("libRespak.so");
        bench.home.link("Lang/English.ini");
        drivesim::Station &drive = bench.sim.addTcp(
            kHost, 0, drivesim::loadStationImage(keypadSourceDir() / "tools/models/RK4.json"));
        bench.home.write(
            "hxConfig.ini",
            "[COMMON_CONFIG]\nCOMM_MODE=1\nHZ_RPM_MODE=0\nLANGUAGE=\n"
            "[COMM_CONFIG_TCP]\nSVR_IP_ADD=127.0.0.1\nCOMM_PERIOD=50\nCOMM_TIME_OUT=300\nRETRY_COUNT=1\n"
            "[COMM_CONFIG_RTU]\nCOM_PORT=\n[TCP_STATIONS]\nTOT_COUNT=1\n[TCP_Station_0]\nStatin_Name=Drive\n"
            "Statin_IP=" + std::string(kHost) + "\nSockPort=" + std::to_string(drive.port())
                + "\nModel_Name=RK4\nDataFile_Ver=1.02\nCode_Ver=1.03\nApplicationUse=0\nApplicationName=\n"
                  "[RTU_STATIONS]\nTOT_COUNT=0\n");
        const std::string key = std::string("TCP_") + kHost;
        testkit::ScriptedPrompt prompts;
        {
            shell::CHalvexApp app;
            shell::registerStationCommands();
            parmviews::registerParmViews(app);
            transfer::registerTransfer(app);
            QVERIFY(app.InitInstance({"Corvane"}));
            CMainFrame *frame = app.MainFrame();
            QVERIFY(frame);
            QVERIFY(keypadEventually([&] { return app.Registry()->GetCommError(key, nullptr) == 0; }));

            // Disconnected: the Keypad target is hidden.
            bool radioShown = true;
            onCompareDialog([&](transfer::CDlgCompareParm &d) {
                radioShown = d.KeypadRadio()->isVisible();
                d.reject();
            });
            QVERIFY(frame->DispatchCommand(32992));
            QVERIFY(!radioShown);

            app.m_keypadView = true;
            app.CommConfig().Modify([](connections::CCommConfig::Data &d) {
                text::setField(d.keypadSettings.comPort, "COM6", text::FieldPolicy::Terminated);
                d.keypadSettings.responseTimeoutMs = 200;
                d.keypadSettings.retryCount = 2;
            });
            QVERIFY(frame->DispatchCommand(parmviews::IdKeypadConnect));
            QCOMPARE(frame->m_nKeypadConnected, 1);
            QCOMPARE(app.ShowParmKeypad(1), 0);

            auto compare = [&](int kind2) {
                onCompareDialog([&, kind2](transfer::CDlgCompareParm &d) {
                    QObject::connect(&d, &transfer::CDlgCompareParm::jobEnded, &d, &QDialog::reject);
                    radioShown = d.KeypadRadio()->isVisible();
                    d.SetTarget1Kind(transfer::CDlgCompareParm::Target1Keypad);
                    d.SetTarget2Kind(kind2);
                    if (kind2 == transfer::CDlgCompareParm::Target2Drive)
                        d.StationCombo(2)->setCurrentText(QString::fromLatin1(kHost));
                    d.OnCompare();
                });
                QVERIFY(frame->DispatchCommand(32992));
                QVERIFY(keypadEventually([] { return QApplication::activeModalWidget() == nullptr; }));
            };
            auto rows = [&] {
                shell::CPaneSlot *slot = frame->PaneSlot(CMainFrame::IdResultPane);
                auto *list = slot ? qobject_cast<transfer::CResultListDlg *>(slot->Content()) : nullptr;
                QStringList out;
                if (!list)
                    return out;
                controls::CHxGrid &g = *list->Grid();
                for (int r = 0; r < g.Rows(); ++r)
                    out << QStringLiteral("%1 %2 | %3 | %4")
                               .arg(g.TextMatrix(r, 0), g.TextMatrix(r, 1), g.TextMatrix(r, 3), g.TextMatrix(r, 4));
                return out;
            };

            // The keypad against the drive, then again with BAS 13 changed
            // on the keypad: that one row more, the keypad read live.
            compare(transfer::CDlgCompareParm::Target2Drive);
            QVERIFY(radioShown);
            const QStringList before = rows();
            QVERIFY2(!before.isEmpty(), "no result pane");
            QVERIFY2(before[0].endsWith(QStringLiteral("| Keypad | Drive(%1)").arg(QString::fromStdString(key))),
                     qPrintable(before[0]));
            for (const QString &r : before)
                QVERIFY2(!r.startsWith(QStringLiteral("BAS 13 |")), qPrintable(r));
            const S_PARA_SPEC *spec = app.Registry()->Lookup(key)->GetParaSpec();
            int bas = -1;
            for (int g = 0; g < spec->nGroup; ++g)
                if (text::fieldTrimmed(spec->pGroup[g].szName) == "BAS")
                    bas = g;
            QVERIFY(bas >= 0);
            const int at = keypadAddress(bas, 13);
            bench.keypad->set(at, bench.keypad->get(at) + 1);
            bench.keypad->clearRequests();
            compare(transfer::CDlgCompareParm::Target2Drive);
            QVERIFY(!bench.asked(3).empty());
            const QStringList after = rows();
            QCOMPARE(after.size(), before.size() + 1);
            QVERIFY2(std::any_of(after.begin(), after.end(),
                                 [](const QString &r) { return r.startsWith(QStringLiteral("BAS 13 |")); }),
                     qPrintable(after.join('\n')));

            // Against default values: the keypad's version word makes a data
            // file no model has; the list stays.
            prompts.expectMessage("RK4_1.02_2.58 has no information", PromptAnswer::Ok);
            compare(transfer::CDlgCompareParm::Target2Default);
            QCOMPARE(prompts.pending(), std::size_t(0));
            QCOMPARE(rows(), after);

            QVERIFY(frame->DispatchCommand(parmviews::IdKeypadDisconnect));
            frame->close();
            app.ExitInstance();
        }
        QVERIFY(prompts.failures().empty());
    }
};

QTEST_MAIN(TransferKeypadInProgramTest)
#include "TransferKeypadInProgramTest.moc"
