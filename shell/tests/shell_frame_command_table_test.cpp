// The main frame's command table: every listed id reaches its handler, ids
// the table leaves out do nothing, the table's rules over the frame's state,
// and the configured station names.
#include "shell_frame_host.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/shell/CommandTable.h"
#include "corvane/shell/DlgCommonConfig.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QGroupBox>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

using corvane::shell::CMainFrame;
using corvane::shell::CommandSnapshot;
using corvane::shell::TableRule;
namespace connections = corvane::connections;
namespace shell = corvane::shell;
namespace testkit = corvane::testkit;

namespace {

// Taking the array by reference keeps its size N in the type, so setField gets the real field with
// its length, and a plain char pointer does not compile.
template <std::size_t N>
void setText(char (&field)[N], std::string_view value)
{
    corvane::text::setField(field, value, corvane::text::FieldPolicy::Terminated);
}

// A frame host that also owns a station configuration and a loaded language file. The tests change
// `config` through Modify and the frame reaches the same object through StationConfig. The frame
// holds a reference to the host's world, so the tests declare the host first and it is destroyed
// after the frame.
class ConfigHost : public FrameTestHost
{
public:
    ConfigHost()
    {
        // The captions come from the staged program's English file; commonSettingsButtons compares
        // the dialog title with a string read back from these same texts.
        texts.SetFileName((testkit::TempProgramFolder::stagedApp() / "Lang/English.ini").string());
        texts.Load();
    }
    // Hands out the address of the member, so ownership stays with the host and a change made
    // through either side is seen by the other.
    connections::CCommConfig *StationConfig() override { return &config; }
    connections::CCommConfig config;
};

} // namespace

// Qt Test runs the private slots as test functions, with a `_data` slot supplying the rows for the
// function of the same name. The tests build their own host, and their own frame or dialog where
// they need one, so m_home is the one thing they share.
class FrameCommandTableTest : public QObject
{
    Q_OBJECT

    testkit::TempProgramFolder *m_home = nullptr;

private slots:
    void initTestCase()
    {
        // Created ahead of the check below, since a failing QVERIFY returns from the function at
        // once. It lives on the heap because it has to last from here to cleanupTestCase.
        m_home = new testkit::TempProgramFolder;
        QVERIFY(testResources().isLoaded());
    }
    void cleanupTestCase() { delete m_home; }

    // With a drive current and every bus on, a recording handler on every
    // listed id (and every id of both ranges) runs for exactly the ids that
    // have one; the ranges' other ids do nothing.
    void everyIdReachesItsHandler()
    {
        ConfigHost host;
        // One hex digit per bus: 0x001 is TCP, 0x010 is RTU and 0x100 is ZP485, so 0x111 turns all
        // three on and no bus rule can hold a command back.
        host.config.Modify([](connections::CCommConfig::Data &d) { d.commMode = 0x111; });
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        // A key with the TCP_ prefix makes a drive current even though no such drive is
        // registered, as the "unregistered drive" row of queries_data shows.
        frame.m_strCurStationKey = QStringLiteral("TCP_10.0.0.1");
        frame.m_bParmFileChosen = true;
        std::vector<int> ran;
        // A set, so an id that stood in the table twice would still be dispatched once in the loop
        // below.
        std::set<int> listed;
        for (const auto &entry : shell::commandTable()) {
            listed.insert(entry.id);
            // Keep the exit command from closing the frame.
            frame.SetCommandHandler(entry.id, [&ran](int id) { ran.push_back(id); });
        }
        // EEPROM save asks for a registered drive, a keypad command for the
        // keypad: both off here; the rest run.
        const std::set<int> offHere = {718, 32898};
        // DispatchCommand reports whether a handler ran, and `ran` is emptied per id so that a
        // double call or a wrong id shows up. For 721 the result must be true with ran equal to
        // {721}; for 718 it must be false with ran empty.
        for (const int id : listed) {
            ran.clear();
            const bool dispatched = frame.DispatchCommand(id);
            QVERIFY2(dispatched == (offHere.count(id) == 0), qPrintable(QString::number(id)));
            QCOMPARE(ran, dispatched ? std::vector<int>{id} : std::vector<int>{});
        }
        // Gaps in the id ranges: the table lookup finds nothing, and with no handler either, both
        // the query and the dispatch must answer false.
        for (int id : {700, 701, 706, 708, 710, 717, 719, 723, 804, 814, 823, 899}) {
            QVERIFY(!shell::findCommand(id));
            QVERIFY(!frame.IsCommandEnabled(id));
            QVERIFY(!frame.DispatchCommand(id));
        }
        // An unlisted id is enabled exactly while it has a handler.
        frame.SetCommandHandler(1116, [&ran](int id) { ran.push_back(id); });
        QVERIFY(frame.DispatchCommand(1116));
        // An empty function takes the handler away, which disables the unlisted id again.
        frame.SetCommandHandler(1116, {});
        QVERIFY(!frame.DispatchCommand(1116));
    }

    // The frame registers its own table commands; the ids of other work
    // stay disabled until their owners register them.
    void theFrameOwnsItsCommandsOnly()
    {
        ConfigHost host;
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        // Has to come before the loop, which expects the complete set of the frame's own handlers
        // to be in place.
        frame.RegisterStationCommands();
        for (const auto &entry : shell::commandTable()) {
            // The string_view compares the owner's characters; comparing the plain pointers would
            // compare addresses. The equality in the next line works both ways: a frame command
            // without a handler fails, and so does another owner's command that already has one.
            const bool own = std::string_view(entry.owner) == "frame";
            QVERIFY2(frame.HasCommandHandler(entry.id) == own, qPrintable(QString::number(entry.id)));
        }
        // A rule another part registers is asked together with the table's.
        frame.SetCommandHandler(32953, [](int) {});
        QVERIFY(!frame.IsCommandEnabled(32953)); // no station current
        // The key is written straight into the frame and no refresh follows, so this also shows
        // that IsCommandEnabled works from the present state when asked.
        frame.m_strCurStationKey = QStringLiteral("Keypad");
        QVERIFY(frame.IsCommandEnabled(32953));
        // The table's rule still says yes here, so the result shows that both rules must agree.
        // Passing an empty rule afterwards leaves the table's rule alone in charge.
        frame.SetCommandRule(32953, [] { return false; });
        QVERIFY(!frame.IsCommandEnabled(32953));
        frame.SetCommandRule(32953, {});
        QVERIFY(frame.IsCommandEnabled(32953));
    }

    // The bus answers follow the mode bits alone: 0x011 gives both TCP and RTU even with no
    // station, and 0x100 gives neither. The EEPROM answer needs more than registration: codes 9, 5
    // and 10 are registered and still get false, while 11 gets true. The keypad counts as a
    // station and allows transfer but is not a drive.
    void queries_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("commMode");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<int>("model");
        // station, drive, transfer, eeprom, tcp, rtu
        QTest::addColumn<QList<bool>>("answers");
        QTest::newRow("no station") << QString() << 0x011 << false << -1
                                    << QList<bool>{false, false, false, false, true, true};
        QTest::newRow("RK4 drive") << QStringLiteral("TCP_127.0.0.2") << 0x001 << true << 11
                                   << QList<bool>{true, true, true, true, true, false};
        QTest::newRow("TM6 drive") << QStringLiteral("RTU_5") << 0x010 << true << 9
                                   << QList<bool>{true, true, true, false, false, true};
        QTest::newRow("model 5") << QStringLiteral("RTU_5") << 0x010 << true << 5
                                 << QList<bool>{true, true, true, false, false, true};
        QTest::newRow("model 10") << QStringLiteral("RTU_5") << 0x010 << true << 10
                                  << QList<bool>{true, true, true, false, false, true};
        QTest::newRow("unregistered drive") << QStringLiteral("TCP_10.0.0.9") << 0x100 << false << -1
                                            << QList<bool>{true, true, true, false, false, false};
        QTest::newRow("keypad") << QStringLiteral("Keypad") << 0x111 << false << -1
                                << QList<bool>{true, false, true, false, true, true};
    }

    // Asks the same questions at three levels: the plain functions on a snapshot, the table's
    // rules on that snapshot, and a real frame whose fields are set to match. A disagreement
    // between the levels fails the row.
    void queries()
    {
        QFETCH(QString, key);
        QFETCH(int, commMode);
        QFETCH(bool, registered);
        QFETCH(int, model);
        QFETCH(QList<bool>, answers);
        CommandSnapshot s;
        s.stationKey = key;
        s.commMode = commMode;
        s.registered = registered;
        s.modelCode = model;
        // The extra parentheses keep the macro from splitting the braced list at its commas.
        // Comparing whole lists lets a failure name the index that differs.
        QCOMPARE((QList<bool>{shell::IsStationCurrent(s), shell::IsDriveCurrent(s),
                              shell::IsTransferAvailable(s), shell::IsEepromSaveAvailable(s),
                              shell::IsTcpEnabled(s), shell::IsRtuEnabled(s)}),
                 answers);
        // The table's rules say the same.
        QCOMPARE(shell::EvaluateRule(TableRule::StationCurrent, s), answers[0]);
        // Index 2, the transfer answer, is passed over in these rule checks; it is compared
        // through the function above and through the frame below.
        QCOMPARE(shell::EvaluateRule(TableRule::DriveCurrent, s), answers[1]);
        QCOMPARE(shell::EvaluateRule(TableRule::EepromSaveAvailable, s), answers[3]);
        QCOMPARE(shell::EvaluateRule(TableRule::TcpEnabled, s), answers[4]);
        QCOMPARE(shell::EvaluateRule(TableRule::RtuEnabled, s), answers[5]);
        // And so does the frame, from its own state.
        ConfigHost host;
        host.config.Modify([commMode](connections::CCommConfig::Data &d) { d.commMode = commMode; });
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        frame.m_strCurStationKey = key;
        // The key was written directly, so the frame is told to bring its actions into line before
        // the Stop action's enabled flag is read at the end.
        frame.UpdateCommandStates();
        QCOMPARE((QList<bool>{frame.IsStationCurrent(), frame.IsDriveCurrent(),
                              frame.IsTransferAvailable(), frame.IsTcpEnabled(),
                              frame.IsRtuEnabled()}),
                 (QList<bool>{answers[0], answers[1], answers[2], answers[4], answers[5]}));
        // Differs from the snapshot in the "RK4 drive" row, where answers[3] is true: the snapshot
        // claims registration, but this frame has no registered drive. That is why index 3 is
        // missing from the list above.
        QVERIFY(!frame.IsEepromSaveAvailable()); // nothing is registered here
        // The run buttons follow the drive.
        QCOMPARE(frame.IsCommandEnabled(CMainFrame::IdRunForward), answers[1]);
        // Reads the action itself, while the line before asks the frame, so both the rule and its
        // effect on the button are covered.
        QCOMPARE(frame.CommandAction(CMainFrame::IdStop)->isEnabled(), answers[1]);
    }

    // The bus number picks the list to search (0 TCP, 1 RTU, 2 ZP485) and the key's tail picks the
    // record. An unknown bus, a malformed key or a missing record gives an empty name.
    void stationNames()
    {
        ConfigHost host;
        host.config.Modify([](connections::CCommConfig::Data &d) {
            // Two records share one address, so the lookup's choice of the first match becomes
            // visible.
            for (const char *name : {"First", "Second"}) {
                auto tcp = std::make_unique<connections::_S_TCP_STN>();
                setText(tcp->stationIp, "10.0.0.1");
                setText(tcp->stationName, name);
                d.tcpStations.push_back(std::move(tcp));
            }
            auto rtu = std::make_unique<connections::_S_SRL_STN>();
            rtu->busType = 1;
            rtu->stationNo = 5;
            setText(rtu->stationName, "Fan");
            d.rtuStations.push_back(std::move(rtu));
            // A record with number 0 really exists, so the empty answer for RTU_0 shows that the
            // number is refused, not that the record is missing. It also catches RTU_x being read
            // as 0, which would yield "Zero".
            auto zero = std::make_unique<connections::_S_SRL_STN>();
            zero->busType = 1;
            zero->stationNo = 0;
            setText(zero->stationName, "Zero");
            d.rtuStations.push_back(std::move(zero));
            auto zp = std::make_unique<connections::_S_SRL_STN>();
            zp->busType = 2;
            zp->stationNo = 7;
            setText(zp->stationName, "Belt");
            d.zp485Stations.push_back(std::move(zp));
        });
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        const struct {
            int bus;
            const char *key;
            const char *name;
        } cases[] = {
            {0, "TCP_10.0.0.1", "First"}, // the first matching record
            {0, "TCP_10.0.0.2", ""},
            {1, "RTU_5", "Fan"},
            {2, "485_7", "Belt"},
            {1, "485_7", ""}, // the bus decides the list
            {1, "RTU_0", ""},
            {1, "RTU_-3", ""},
            {1, "RTU_x", ""},
            {0, "TCP", ""},
            {3, "RTU_5", ""},
        };
        for (const auto &c : cases)
            QCOMPARE(frame.GetStationName(c.bus, QString::fromLatin1(c.key)), QString::fromUtf8(c.name));
    }

    // The common-settings dialog: its opening state, the clicks, and what
    // OK leaves in the copy.
    void commonSettingsDialog_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("clicks"); // simple, full, tcp, rtu, rpm, hz
        QTest::addColumn<bool>("full");          // "Full Mode" checked after the clicks
        QTest::addColumn<bool>("boxesEnabled");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("result"); // COMM_MODE of the copy after OK
        QTest::addColumn<int>("hzRpm");
        // TCP and RTU together, with no other bit, open as Full Mode, and the two bus boxes are
        // then disabled.
        QTest::newRow("0x011 full") << 0x011 << QStringList{} << true << false << true << 0x011 << 0;
        // The ZP485 bit, which the dialog does not show, is kept.
        QTest::newRow("0x111 kept") << 0x111 << QStringList{} << false << true << true << 0x111 << 0;
        // 0x011 opens in Full Mode, so "simple" is clicked first to enable the boxes; clearing TCP
        // then leaves 0x010.
        QTest::newRow("simple, TCP off")
            << 0x011 << QStringList{"simple", "tcp"} << false << true << true << 0x010 << 0;
        // With both boxes cleared OK is refused, and the copy keeps its opening mode 0x011.
        QTest::newRow("no bus") << 0x011 << QStringList{"simple", "tcp", "rtu"} << false << true
                                << false << 0x011 << 0;
        // 0x111 opens in simple mode. Clearing TCP and setting it again makes both shown buses
        // checked, which switches to Full Mode, while the hidden 0x100 bit survives into the
        // result.
        QTest::newRow("0x111 TCP off and on, rpm")
            << 0x111 << QStringList{"tcp", "tcp", "rpm"} << true << false << true << 0x111 << 1;
        QTest::newRow("full again") << 0x001 << QStringList{"full"} << true << false << true << 0x011
                                    << 0;
    }

    void commonSettingsDialog()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, clicks);
        QFETCH(bool, full);
        QFETCH(bool, boxesEnabled);
        QFETCH(bool, accepted);
        QFETCH(int, result);
        QFETCH(int, hzRpm);
        ConfigHost host;
        host.config.Modify([mode](connections::CCommConfig::Data &d) { d.commMode = mode; });
        // Not passed to the dialog, so it is set up before the dialog exists, and the expected
        // message is queued before the OK click that triggers it.
        testkit::ScriptedPrompt prompts;
        if (!accepted)
            prompts.expectMessage("Select at least one or more communication method",
                                  corvane::PromptAnswer::Ok);
        shell::CDlgCommonConfig dialog(host.texts, host.config, {});
        // Called by hand to fill the controls from the configuration before the dialog is shown
        // and clicked.
        dialog.OnInitDialog();
        dialog.show();
        // Checked after show() on purpose: a child of a hidden dialog is never visible, so an
        // earlier check would pass whatever the dialog did.
        QVERIFY(!dialog.Button(shell::CDlgCommonConfig::IdZp485)->isVisible());
        const std::map<QString, int> ids = {{"simple", shell::CDlgCommonConfig::IdSimpleMode},
                                            {"full", shell::CDlgCommonConfig::IdFullMode},
                                            {"tcp", shell::CDlgCommonConfig::IdTcp},
                                            {"rtu", shell::CDlgCommonConfig::IdRtu},
                                            {"rpm", shell::CDlgCommonConfig::IdRpm},
                                            {"hz", shell::CDlgCommonConfig::IdHz}};
        // click() does nothing on a disabled button, so the order in a row matters. A misspelled
        // name makes at() throw instead of being skipped.
        for (const QString &click : clicks)
            dialog.Button(ids.at(click))->click();
        QCOMPARE(dialog.Button(shell::CDlgCommonConfig::IdFullMode)->isChecked(), full);
        QCOMPARE(dialog.Button(shell::CDlgCommonConfig::IdTcp)->isEnabled(), boxesEnabled);
        QCOMPARE(dialog.Button(shell::CDlgCommonConfig::IdRtu)->isEnabled(), boxesEnabled);
        // Full Mode must show both buses as checked although their boxes are disabled. In simple
        // mode their state depends on the row, so it is judged by the resulting mode.
        if (full) {
            QVERIFY(dialog.Button(shell::CDlgCommonConfig::IdTcp)->isChecked());
            QVERIFY(dialog.Button(shell::CDlgCommonConfig::IdRtu)->isChecked());
        }
        dialog.Button(shell::CDlgCommonConfig::IdOk)->click();
        // A refused OK leaves the dialog open with its result still not Accepted.
        QCOMPARE(dialog.isVisible(), !accepted);
        QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
        QCOMPARE(dialog.CommMode(), result);
        QCOMPARE(dialog.HzRpmMode(), hzRpm);
        QVERIFY(prompts.failures().empty());
        // Zero pending means the expected message really appeared; failures() covers prompts that
        // did not match the script.
        QCOMPARE(prompts.pending(), std::size_t(0));
        // The configuration itself is not touched by the dialog.
        QCOMPARE(host.config.Read([](const connections::CCommConfig::Data &d) { return d.commMode; }),
                 mode);
    }

    // Refresh(Pole) runs the refresh and keeps the dialog open; Cancel
    // changes nothing; the captions are the language file's (empty when
    // missing).
    void commonSettingsButtons()
    {
        ConfigHost host;
        host.config.Modify([](connections::CCommConfig::Data &d) { d.commMode = 0x011; });
        int refreshed = 0;
        // The callback counts its calls, so the check after the click shows that the refresh ran
        // once and before click() returned.
        shell::CDlgCommonConfig dialog(host.texts, host.config, [&refreshed] { ++refreshed; });
        dialog.OnInitDialog();
        dialog.show();
        dialog.Button(shell::CDlgCommonConfig::IdRefreshPole)->click();
        QCOMPARE(refreshed, 1);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.windowTitle(),
                 QString::fromStdString(host.texts.GetString("Dialog Common Config", "Title")));
        dialog.Button(shell::CDlgCommonConfig::IdCancel)->click();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));

        // A language object with no file loaded, so the captions must come out empty and not fall
        // back to built-in words.
        corvane::lang::CLangIni empty;
        shell::CDlgCommonConfig bare(empty, host.config, {});
        bare.OnInitDialog();
        QCOMPARE(bare.windowTitle(), QString());
        QCOMPARE(bare.Group(shell::CDlgCommonConfig::IdGroupComm)->title(), QString());
        QCOMPARE(bare.Button(shell::CDlgCommonConfig::IdHz)->text(), QString());
    }

    // Applying the settings: a bus turned off loses its stations, turning it
    // on again adds nothing, an unchanged mode changes nothing (the ZP485
    // stations of a proxy start stay), and rpm is stored.
    void applyCommonSettings()
    {
        ConfigHost host;
        host.config.Modify([](connections::CCommConfig::Data &d) {
            d.commMode = 0x111;
            // Bus 1 goes to the RTU list and bus 2 to the ZP485 list, both with station number 5,
            // so dropping the stations of one bus must not be decided by the number.
            for (int bus : {1, 2}) {
                auto station = std::make_unique<connections::_S_SRL_STN>();
                station->busType = bus;
                station->stationNo = 5;
                (bus == 1 ? d.rtuStations : d.zp485Stations).push_back(std::move(station));
            }
            auto tcp = std::make_unique<connections::_S_TCP_STN>();
            setText(tcp->stationIp, "10.0.0.1");
            d.tcpStations.push_back(std::move(tcp));
        });
        // Order of the list: mode, TCP count, RTU count, ZP485 count, rpm setting, changed flag.
        // Nothing in this test clears the flag, so once it is 1 it stays 1 in the later steps.
        auto state = [&host] {
            return host.config.Read([](const connections::CCommConfig::Data &d) {
                return QList<int>{d.commMode, int(d.tcpStations.size()), int(d.rtuStations.size()),
                                  int(d.zp485Stations.size()), d.hzRpmMode,
                                  int(d.isChanged(connections::CCommConfig::CommonChanged))};
            });
        };
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        frame.ApplyCommonSettings(0x111, 0);
        QCOMPARE(state(), (QList<int>{0x111, 1, 1, 1, 0, 0}));
        // 0x111 to 0x101 drops the RTU bit: its count falls to 0, the other two lists keep their
        // station, and the changed flag goes up.
        frame.ApplyCommonSettings(0x101, 0);
        QCOMPARE(state(), (QList<int>{0x101, 1, 0, 1, 0, 1}));
        // The RTU bit returns but its count stays 0, since the earlier removal is not undone. The
        // second argument now stores rpm as 1.
        frame.ApplyCommonSettings(0x111, 1);
        QCOMPARE(state(), (QList<int>{0x111, 1, 0, 1, 1, 1}));
        // 0x001 drops the ZP485 bit too, so that list empties while the TCP station stays.
        frame.ApplyCommonSettings(0x001, 1);
        QCOMPARE(state(), (QList<int>{0x001, 1, 0, 0, 1, 1}));
    }

    // 721 opens the dialog (made once) and applies it on OK.
    void commonSettingsCommand()
    {
        ConfigHost host;
        host.config.Modify([](connections::CCommConfig::Data &d) { d.commMode = 0x111; });
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        QDialog *first = nullptr;
        // Rpm comes first, so the second round has to bring the stored value back from 1 to 0.
        for (const bool rpm : {true, false}) {
            // Queued before the dispatch, which blocks in the dialog's own event loop; the timer
            // fires inside that loop and works the dialog from there.
            QTimer::singleShot(0, &frame, [&first, rpm] {
                auto *dialog = qobject_cast<shell::CDlgCommonConfig *>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                if (!first)
                    first = dialog;
                // The second round must find the same object as the first, which shows that the
                // dialog is reused.
                QCOMPARE(dialog, first);
                dialog->Button(rpm ? shell::CDlgCommonConfig::IdRpm : shell::CDlgCommonConfig::IdHz)
                    ->click();
                dialog->Button(shell::CDlgCommonConfig::IdOk)->click();
            });
            // Returns after the dialog has closed, so the configuration can be read right away.
            QVERIFY(frame.DispatchCommand(CMainFrame::IdMenuCommonConfig));
            QCOMPARE(host.config.Read([](const connections::CCommConfig::Data &d) {
                return std::pair(d.commMode, d.hzRpmMode);
            }),
                     std::pair(0x111, rpm ? 1 : 0));
        }
        QVERIFY(first);
    }

    // A proxy start with all three buses: OK without a change keeps the
    // ZP485 bus and its stations, and the launcher's project ini stays as it
    // was, also after the save at the program's end.
    void commonSettingsKeepAProxyStart()
    {
        // COMM_MODE is written in decimal: 273 is 256 + 16 + 1, or 0x111, all three buses.
        const std::filesystem::path file = m_home->write(
            "proxy/hxRM700Prj.ini",
            "[COMMON_CONFIG]\nCOMM_MODE=273\nHZ_RPM_MODE=0\nLANGUAGE=English\n\n"
            "[COMM_CONFIG_485]\nCOM_PORT=COM7\nBAUD_RATE=19200\n\n"
            "[485_STATIONS]\nTOT_COUNT=2\n\n"
            "[485_Station_0]\nStatin_Name=Fan\nStatin_No=3\n\n"
            "[485_Station_1]\nStatin_No=9\n");
        // Reads the file afresh at each call, and in binary so that line endings count as well. A
        // save that wrote the same settings in another layout would still fail the comparison.
        const auto bytes = [&file] {
            std::ifstream in(file, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        const std::string before = bytes();
        ConfigHost host;
        // Takes the folder, not the file, and answers 0 on success.
        QCOMPARE(host.config.LoadProjectIni((m_home->path() / "proxy").string()), 0);
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        QTimer::singleShot(0, &frame, [] {
            auto *dialog = qobject_cast<shell::CDlgCommonConfig *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->Button(shell::CDlgCommonConfig::IdOk)->click();
        });
        QVERIFY(frame.DispatchCommand(CMainFrame::IdMenuCommonConfig));
        QCOMPARE(host.config.Read([](const connections::CCommConfig::Data &d) {
            return QList<int>{d.commMode, int(d.zp485Stations.size()),
                              int(d.isChanged(connections::CCommConfig::CommonChanged))};
        }),
                 (QList<int>{0x111, 2, 0}));
        // Stands in for the save at the program's end. The changed flag was just seen to be 0, and
        // the file must come through this call byte for byte the same.
        host.config.SaveConfig();
        QCOMPARE(bytes(), before);
    }
};

// Supplies main() with the application object that the frame and dialogs need. The moc file is
// included below because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(FrameCommandTableTest)
#include "shell_frame_command_table_test.moc"
