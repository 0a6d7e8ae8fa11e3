// The keypad transfers and the compare with the keypad inside the running
// program: the real keypad view on a simulated keypad (drivesim's RK4 1.02
// image at the keypad's slave on a pseudo-terminal) and one simulated
// Modbus TCP drive. A keypad not connected cannot
// transfer. The upload writes the keypad's registers with its version word
// as both versions, and downloading that file writes the writable visible
// parameters back at the keypad's addresses; a file of another model is
// refused with one box; a keypad falling silent ends either transfer failed.
// The keypad against the drive lists the parameters whose values differ and
// follows a register changed on the keypad; against default values there is
// no data file of the keypad's version; disconnected, the Keypad target is
// hidden.
#include "KeypadFixture.h"
#include "corvane/connections/CommConfig.h"
#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/parameters/ParmFileStore.h"
#include "corvane/parmcore/ParmRules.h"
#include "corvane/parmviews/KeypadCommands.h"
#include "corvane/parmviews/ParmKeypadView.h"
#include "corvane/parmviews/ParmViewsRegistration.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/text.h"
#include "corvane/shell/TemplateRegistry.h"
#include "corvane/transfer/DlgCompareParm.h"
#include "corvane/transfer/DlgUpDownload.h"
#include "corvane/transfer/ResultListDlg.h"
#include "corvane/transfer/TransferRegistration.h"
#include "hxParmMan.h"

#include <QApplication>
#include <QComboBox>
#include <QRadioButton>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <map>
#include <iterator>
#include <set>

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

// One keypad transfer from the frame's command (32990 upload, 32991
// download) on `path`; its status lines.
QStringList keypadTransfer(CMainFrame &frame, int id, const std::string &path)
{
    QStringList status;
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, path, &status] {
        if (auto *d = qobject_cast<transfer::CDlgUpDownload *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            QObject::connect(d, &transfer::CDlgUpDownload::statusChanged,
                             [&status](const QString &s) { status << s; });
            d->SetPath(QString::fromStdString(path));
            // The keypad transfers run on the GUI thread: done on return.
            d->OnStart();
            d->reject();
        }
    });
    timer->start();
    frame.m_strCurStationKey = QStringLiteral("Keypad");
    frame.UpdateCommandStates();
    if (!frame.DispatchCommand(id))
        status << QStringLiteral("not dispatched");
    return status;
}

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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

            // The keypad not connected: no transfer.
            const std::string padFile = (bench.home.path() / "keypad.hxp").string();
            prompts.expectMessage("Keypad Communication Status is Error", PromptAnswer::Ok);
            QStringList status = keypadTransfer(*frame, 32990, padFile);
            QVERIFY2(prompts.pending() == 0, qPrintable(status.join('|')));
            QVERIFY(!std::filesystem::exists(padFile));

            app.m_keypadView = true;
            app.CommConfig().Modify([](connections::CCommConfig::Data &d) {
                text::setField(d.keypadSettings.comPort, "COM6", text::FieldPolicy::Terminated);
                d.keypadSettings.responseTimeoutMs = 200;
                d.keypadSettings.retryCount = 2;
            });
            QVERIFY(frame->DispatchCommand(parmviews::IdKeypadConnect));
            QCOMPARE(frame->m_nKeypadConnected, 1);

            QCOMPARE(app.ShowParmKeypad(1), 0);

            auto compare = [&](int kind2, const std::string &file = {}) {
                onCompareDialog([&, kind2, file](transfer::CDlgCompareParm &d) {
                    QObject::connect(&d, &transfer::CDlgCompareParm::jobEnded, &d, &QDialog::reject);
                    radioShown = d.KeypadRadio()->isVisible();
                    d.SetTarget1Kind(transfer::CDlgCompareParm::Target1Keypad);
                    d.SetTarget2Kind(kind2);
                    if (kind2 == transfer::CDlgCompareParm::Target2Drive)
                        d.StationCombo(2)->setCurrentText(QString::fromLatin1(kHost));
                    d.SetPaths(QString(), QString::fromStdString(file));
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

            // The keypad round trip: upload into a file, then download it.
            auto *view = qobject_cast<parmviews::CParmKeypadView *>(app.Templates().View(shell::ViewKind::ParmKeypad));
            QVERIFY(view);
            const S_PARA_SPEC *pad = view->Snapshot().paraSpec;
            QVERIFY(pad);
            struct Parm {
                int group, code;
                bool writable;
            };
            std::vector<Parm> visible;
            for (int g = 0; g < pad->nGroup; ++g)
                for (int p = 0; p < pad->pGroup[g].nParam; ++p) {
                    const S_PARA_INFO &parm = pad->pGroup[g].pParam[p];
                    if (!parmcore::IsHiddenRow(pad->pGroup[g].nAttr, parm.nAttr, false))
                        visible.push_back({g, parm.nCode, (parm.nAttr & 0x4001) == 0});
                }
            QVERIFY(visible.size() > 20);
            status = keypadTransfer(*frame, 32990, padFile);
            QVERIFY2(status.contains(QStringLiteral("Upload Success")), qPrintable(status.join('|')));
            S_PARM_FILE_INFO info{};
            QCOMPARE(::GetParmFileInfo(padFile.c_str(), &info), 0);
            QCOMPARE(info.nDataFileVer, 0x0102);
            QCOMPARE(info.nCodeVer, 0x0102);
            QCOMPARE(info.nModelCode, 11);
            for (const Parm &p : visible) {
                const S_PARM_VALUE &e = info.pValue[p.group * 100 + p.code];
                QCOMPARE(e.nAddr, keypadAddress(p.group, p.code));
                QCOMPARE(e.nValue, int(bench.keypad->get(keypadAddress(p.group, p.code))));
            }
            ::hx_free_parm(info.pValue);

            // Every writable parameter changed on the keypad, then the file
            // downloaded: exactly those written, in order, at the keypad's
            // addresses, with the file's values.
            std::map<int, int> uploaded;
            std::vector<int> expected;
            for (const Parm &p : visible) {
                const int at = keypadAddress(p.group, p.code);
                uploaded[at] = bench.keypad->get(at);
                if (p.writable) {
                    expected.push_back(at);
                    bench.keypad->set(at, uploaded[at] ^ 1);
                }
            }
            bench.keypad->clearRequests();
            status = keypadTransfer(*frame, 32991, padFile);
            QVERIFY2(status.contains(QStringLiteral("Download Success")), qPrintable(status.join('|')));
            QCOMPARE(bench.asked(6), expected);
            for (const auto &[at, value] : uploaded)
                QCOMPARE(int(bench.keypad->get(at)), value);

            // New files of the model's default values, saved in the program
            // folder (they stay open).
            parameters::CParmFileStore &store = frame->FileStore();
            auto newFile = [&](const char *model, const char *version, const char *name) {
                std::set<std::string> open;
                for (const auto &[k, v] : store.OpenFiles())
                    open.insert(k);
                const std::string path = (bench.home.path() / name).string();
                if (store.NewFile(model, version, version) != 0)
                    return std::string();
                for (const auto &[k, v] : store.OpenFiles())
                    if (!open.count(k)) {
                        // Saving re-keys the record: hold it, not the map's entry.
                        const std::shared_ptr<parameters::CParmFileInfo> made = v;
                        if (store.SaveFile(made.get(), path, true) != 0)
                            return std::string();
                        made->modified = false;
                        return path;
                    }
                return std::string();
            };

            // The keypad against an RK4 1.02 file (the keypad's own files
            // have no data file to open them with): the columns headed
            // "Keypad" and the file; one register changed on the keypad
            // gives one row more, that one.
            const std::string rk4 = newFile("RK4", "1.02", "rk4_102.hxp");
            QVERIFY(!rk4.empty());
            compare(transfer::CDlgCompareParm::Target2File, rk4);
            const QStringList listed = rows();
            QVERIFY2(!listed.isEmpty()
                         && listed[0].endsWith(QStringLiteral("| Keypad | File(%1)").arg(QString::fromStdString(rk4))),
                     qPrintable(listed.join('\n')));
            int changedAt = -1;
            QString changedRow;
            for (const Parm &p : visible) {
                changedRow = QStringLiteral("%1 %2 |")
                                 .arg(QString::fromStdString(std::string(text::fieldTrimmed(pad->pGroup[p.group].szName))))
                                 .arg(p.code);
                if (p.writable && std::none_of(listed.begin(), listed.end(),
                                               [&](const QString &r) { return r.startsWith(changedRow); })) {
                    changedAt = keypadAddress(p.group, p.code);
                    break;
                }
            }
            QVERIFY(changedAt > 0);
            bench.keypad->set(changedAt, uploaded[changedAt] + 1);
            compare(transfer::CDlgCompareParm::Target2File, rk4);
            bench.keypad->set(changedAt, uploaded[changedAt]);
            const QStringList changed = rows();
            QCOMPARE(changed.size(), listed.size() + 1);
            QVERIFY2(std::any_of(changed.begin(), changed.end(), [&](const QString &r) { return r.startsWith(changedRow); }),
                     qPrintable(changed.join('\n')));

            // A file of another model: one box, nothing written.
            const std::string tm6 = newFile("TM6", "1.00", "tm6.hxp");
            QVERIFY(!tm6.empty());
            bench.keypad->clearRequests();
            prompts.expectMessage("does not support Keypad", PromptAnswer::Ok);
            keypadTransfer(*frame, 32991, tm6);
            QCOMPARE(prompts.pending(), std::size_t(0));
            QCOMPARE(prompts.prompts().back().text,
                     std::string("TM6 does not support Keypad \nKeypad is supported by RK4 Model"));
            QVERIFY(bench.asked(6).empty());

            // The keypad falls silent: the upload ends failed and leaves the
            // file; the download stops at its first unanswered write.
            const std::string kept = slurp(padFile);
            bench.keypad->addFault("silence after 10");
            prompts.expectMessage("Keypad Communication Status is Error", PromptAnswer::Ok);
            status = keypadTransfer(*frame, 32990, padFile);
            QCOMPARE(prompts.pending(), std::size_t(0));
            QVERIFY2(status.contains(QStringLiteral("Upload Fail")), qPrintable(status.join('|')));
            QVERIFY(slurp(padFile) == kept);
            bench.keypad->clearFaults();
            bench.keypad->clearRequests();
            bench.keypad->addFault("silence on write after 5");
            prompts.expectMessage("parameters not written", PromptAnswer::Ok);
            status = keypadTransfer(*frame, 32991, padFile);
            QCOMPARE(prompts.pending(), std::size_t(0));
            QVERIFY2(status.contains(QStringLiteral("Download Fail")) && !status.contains(QStringLiteral("Download Success")),
                     qPrintable(status.join('|')));
            // Five writes answered, then the silent one (tried again).
            std::vector<int> made = bench.asked(6);
            made.erase(std::unique(made.begin(), made.end()), made.end());
            QCOMPARE(made, std::vector<int>(expected.begin(), expected.begin() + 6));
            bench.keypad->clearFaults();
            frame->m_strCurStationKey.clear();

            QVERIFY(frame->DispatchCommand(parmviews::IdKeypadDisconnect));
            frame->close();
            app.ExitInstance();
        }
        QVERIFY(prompts.failures().empty());
    }
};

QTEST_MAIN(TransferKeypadInProgramTest)
#include "TransferKeypadInProgramTest.moc"
