// The add-drive dialogs over drives that drivesim serves: validation, the
// access words, a single add (also over a configured address), TCP and RTU
// range scans with their progress and order, Scan Cancel, and closing during
// a scan (the title bar, the main frame).
#include "DriveRows.h"
#include "FakeDriver.h"

#include "corvane/connectionsui/AddStationDialogs.h"
#include "corvane/connectionsui/ConnectionInfoView.h"
#include "corvane/connectionsui/ConnectionsUiRegistration.h"
#include "corvane/connectionsui/DlgStation.h"
#include "corvane/connectionsui/IpAddressEdit.h"
#include "corvane/connectionsui/ScanWaits.h"
#include "corvane/controls/HxGrid.h"
#include "corvane/testkit/ScriptedPrompt.h"

#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <fstream>
#include <iterator>

using corvane::PromptAnswer;
using corvane::connections::CCommConfig;
using corvane::connectionsui::CAddStationDialogs;
using corvane::connectionsui::CDlgStationSerial;
using corvane::connectionsui::CDlgStationTCP;
using corvane::connectionsui::testing::DriveRows;
using corvane::connectionsui::testing::eventually;
namespace connections = corvane::connections;
namespace testkit = corvane::testkit;
namespace drivesim = corvane::drivesim;

namespace {

// Controls are found by their id as object name, and only when they are of type T. A wrong id or
// type gives null, which the callers use unchecked, so the test then crashes instead of failing
// with a message.
template <class T = QWidget>
T *child(QWidget &dialog, const char *id)
{
    return dialog.findChild<T *>(QString::fromLatin1(id));
}

// A QStringList, because QCOMPARE of two lists names the first entry that differs.
QStringList events(const connections::testing::FakeServices &services)
{
    QStringList out;
    for (const auto &e : services.Events())
        out << QString::fromStdString(e);
    return out;
}

// An octet left out reads as 0, since value(i) past the end gives an empty string: "10.1" would
// set 10.1.0.0.
void setAddress(corvane::connectionsui::CIpAddressEdit &edit, const QString &text)
{
    const QStringList parts = text.split('.');
    for (int i = 0; i < 4; ++i)
        edit.SetOctet(i, parts.value(i).toInt());
}

// A TCP dialog opened as the frame opens it, shown without its own loop.
CDlgStationTCP &openTcp(CAddStationDialogs &dialogs, DriveRows &d)
{
    CDlgStationTCP &dlg = dialogs.Tcp(*d.host.frame);
    dlg.m_nKeepEntries = 0;
    dlg.OnInitDialog();
    // Has to come after OnInitDialog, which puts 502 in the port entry while m_nKeepEntries is 0.
    // The drives of these tests are reached at d.tcpPort.
    child<QLineEdit>(dlg, "1043")->setText(QString::number(d.tcpPort));
    dlg.show();
    return dlg;
}

CDlgStationSerial &openSerial(CAddStationDialogs &dialogs, DriveRows &d, int mode)
{
    CDlgStationSerial &dlg = dialogs.Serial(*d.host.frame);
    // Bus and mode are read by the opening's set-up, so both are set before OnInitDialog.
    dlg.m_nBus = 1;
    dlg.m_nMode = mode;
    dlg.OnInitDialog();
    dlg.show();
    return dlg;
}

} // namespace

// Each test makes its own rows, dialogs and host. What the tests share is process-wide: the waits
// of ScanWaits.h and the profile folder. A test that changes either has to leave it as
// initTestCase set it up.
class AddStationDialogsTest : public QObject
{
    Q_OBJECT

private:
    // A member, so that the folder exists as long as the test object and is removed with it.
    QTemporaryDir m_profile;

private slots:
    void initTestCase()
    {
        // Fonts are set up before the profile moves: fontconfig reads its
        // own settings from the same folder.
        QFontMetrics(QFont()).height();
        // The access words come from the program's profile: a folder of the test's own.
        qputenv("XDG_CONFIG_HOME", m_profile.path().toUtf8());
        // Shorter than the program's 100 ms pause and 1000 ms delete wait, to keep the range scans
        // quick. The values hold for all dialogs until the next call.
        corvane::connectionsui::setScanWaits(20, 50);
    }

    void cleanup()
    {
        // Runs after each test, also a failed one, so words that accessWords stores in the profile
        // do not reach the next test.
        QSettings().remove(QStringLiteral("Access"));
    }

    // Refused inputs: a message, the bad field's focus, nothing tried.
    void validation()
    {
        DriveRows d;
        QVERIFY(d.start());
        CAddStationDialogs dialogs(d.host);
        testkit::ScriptedPrompt prompts;
        CDlgStationTCP &tcp = openTcp(dialogs, d);
        // A widget can have the focus only in the active window, so the focus checks below need
        // this first.
        QVERIFY(QTest::qWaitForWindowActive(&tcp));
        child<QRadioButton>(tcp, "1191")->click();
        // Range mode swaps the two address controls: 1007, the single address, goes off and 1008,
        // the range start, comes on.
        QVERIFY(!child(tcp, "1007")->isEnabled() && child(tcp, "1008")->isEnabled());
        setAddress(*tcp.RangeStart(), "192.168.0.10");
        // The first three octets of the range start are mirrored beside the range end, as only the
        // last octet varies in a range.
        QCOMPARE(child<QLineEdit>(tcp, "1199")->text(), QString("192   .   168   .   0"));
        child<QLineEdit>(tcp, "1192")->setText("9");
        // The end 9 is below the start's last octet 10, and the message leads with that 10. The
        // answer is queued before the click because the message comes up while click() is still
        // running.
        prompts.expectMessage("10\nInsert bigger address", PromptAnswer::Ok);
        child<QPushButton>(tcp, "1")->click();
        // Retried while events are handled, so a focus change that arrives after click() has
        // returned counts too.
        QTRY_VERIFY(child(tcp, "1192")->hasFocus());
        setAddress(*tcp.RangeStart(), "0.0.0.0");
        prompts.expectMessage("Insert Station IP Address", PromptAnswer::Ok);
        child<QPushButton>(tcp, "1")->click();
        child<QRadioButton>(tcp, "1190")->click();
        setAddress(*tcp.SingleAddress(), "0.0.0.0");
        prompts.expectMessage("Insert Station IP Address", PromptAnswer::Ok);
        // Return acts as OK and so uses up the expected message. Escape must not close the dialog,
        // as the visibility check shows.
        QTest::keyClick(&tcp, Qt::Key_Return);
        QTest::keyClick(&tcp, Qt::Key_Escape);
        QVERIFY(tcp.isVisible());
        // Letters do not go into the number edits.
        child<QRadioButton>(tcp, "1191")->click();
        QLineEdit *end = child<QLineEdit>(tcp, "1192");
        end->clear();
        // Real key presses, because setText would go past an input filter. Of the four keys only 1
        // and 2 arrive.
        QTest::keyClicks(end, "a1b2");
        QCOMPARE(end->text(), QString("12"));
        tcp.reject();

        CDlgStationSerial &serial = openSerial(dialogs, d, 0);
        QCOMPARE(child<QLineEdit>(serial, "1043")->text(), QString("1"));
        // 0 and 256 lie just outside 1 to 255; the other two are an empty entry and a number too
        // large for an int.
        for (const char *number : {"0", "256", "", "999999999999"}) {
            child<QLineEdit>(serial, "1043")->setText(number);
            prompts.expectMessage("Retry to enter a Station No.(1~255)", PromptAnswer::Ok);
            child<QPushButton>(serial, "1")->click();
        }
        child<QRadioButton>(serial, "1188")->click();
        QVERIFY(!child(serial, "1043")->isEnabled() && child(serial, "1044")->isEnabled());
        // Each pair is bad in one way: end before start, start below 1, end above 255, empty
        // start, end too large for an int.
        for (auto range : {std::pair("5", "3"), std::pair("0", "3"), std::pair("1", "256"),
                           std::pair("", "10"), std::pair("1", "999999999999")}) {
            child<QLineEdit>(serial, "1044")->setText(range.first);
            child<QLineEdit>(serial, "1045")->setText(range.second);
            prompts.expectMessage("Retry to enter a range of Station No.", PromptAnswer::Ok);
            child<QPushButton>(serial, "1")->click();
        }
        serial.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&serial));
        // The last pair of the loop is still in the edits, so OK is refused once more, now in an
        // active window. The focus goes to the start edit 1044 although the end is the bad value.
        prompts.expectMessage("Retry to enter a range of Station No.", PromptAnswer::Ok);
        child<QPushButton>(serial, "1")->click();
        QTRY_VERIFY(child(serial, "1044")->hasFocus());
        serial.reject();
        // Together these show that each expected message came, that no other one did, and that no
        // refused input led to a try.
        QCOMPARE(prompts.pending(), std::size_t(0));
        QVERIFY(prompts.failures().empty());
        QVERIFY(events(d.services).isEmpty());
    }

    void accessWords()
    {
        DriveRows d;
        QVERIFY(d.start());
        CAddStationDialogs dialogs(d.host);
        testkit::ScriptedPrompt prompts;
        // Tells whether OK closed the dialog. An access word closes it, while a station name leads
        // to a try and leaves it open; it is then rejected here so that the next call starts from
        // a closed dialog.
        auto okWith = [&](const QString &name) {
            CDlgStationTCP &tcp = openTcp(dialogs, d);
            child<QLineEdit>(tcp, "1041")->setText(name);
            // No drive serves this address, so a name that is not taken as a word leaves an "Add
            // Fail" event behind.
            setAddress(*tcp.SingleAddress(), "127.0.0.201");
            child<QPushButton>(tcp, "1")->click();
            const bool closed = !tcp.isVisible();
            if (!closed)
                tcp.reject();
            return closed;
        };
        prompts.expectMessage("Show MakerGroup", PromptAnswer::Ok);
        // The profile has no words stored yet, so the built-in ones apply. Case does not count:
        // the same words are entered in lower case further down.
        QVERIFY(okWith("Quintela"));
        QVERIFY(d.host.makerGroup.load());
        QCOMPARE(d.host.treeRefreshes, 1);
        prompts.expectMessage("Show Keypad", PromptAnswer::Ok);
        QVERIFY(okWith("MORVIX"));
        QVERIFY(d.host.keypad.load());
        prompts.expectMessage("Last Release Date\n", PromptAnswer::Ok);
        QVERIFY(okWith("Version"));
        // With the flags on, the words only close the dialog.
        QVERIFY(okWith("quintela"));
        QVERIFY(okWith("morvix"));
        // Still 1: the tree is rebuilt when the flag turns on, not when the word is entered again.
        QCOMPARE(d.host.treeRefreshes, 1);
        QVERIFY(events(d.services).isEmpty());
        QCOMPARE(prompts.pending(), std::size_t(0));

        // Words of the profile: the old one is a station name again, and an
        // empty word matches no empty name.
        QSettings().setValue("Access/MakerGroupWord", "opensesame");
        QSettings().setValue("Access/KeypadWord", "");
        // The dialog only ever turns the flags on, so they are put back by hand; otherwise the new
        // word would have no visible effect.
        d.host.makerGroup = false;
        d.host.keypad = false;
        prompts.expectMessage("Show MakerGroup", PromptAnswer::Ok);
        QVERIFY(okWith("OpenSesame"));
        QVERIFY(d.host.makerGroup.load());
        QVERIFY(!okWith("quintela"));
        QVERIFY(!okWith(""));
        QVERIFY(!d.host.keypad.load());
        // Exactly two tries, one for the replaced word and one for the empty name. The names that
        // were taken as words added nothing.
        QCOMPARE(events(d.services),
                 QStringList({"Modbus-TCP Station(IP:127.0.0.201) Add Fail(Comm. Fail)",
                              "Modbus-TCP Station(IP:127.0.0.201) Add Fail(Comm. Fail)"}));
        QVERIFY(prompts.failures().empty());
    }

    // One address: the station heads the list and is in the registry; the
    // same address again deletes it, waits, and connects it anew.
    void singleTcpAdd()
    {
        // The program's own delete wait, because this test measures it below.
        corvane::connectionsui::setScanWaits(20, 1000);
        DriveRows d;
        auto &first = d.addTcp("127.0.0.211");
        d.addTcp("127.0.0.212");
        QVERIFY(d.start());
        // Another station is listed first, so that finding the new one at the front proves it was
        // put at the head.
        QCOMPARE(d.connectTcp("127.0.0.212"), 0);
        CAddStationDialogs dialogs(d.host);
        testkit::ScriptedPrompt prompts;
        CDlgStationTCP &tcp = openTcp(dialogs, d);
        child<QLineEdit>(tcp, "1041")->setText("Pump");
        setAddress(*tcp.SingleAddress(), "127.0.0.211");
        d.services.ClearLog();
        child<QPushButton>(tcp, "1")->click();
        QVERIFY(tcp.isVisible());
        QCOMPARE(events(d.services), QStringList({"Modbus-TCP Station(IP:127.0.0.211) Add"}));
        QVERIFY(!d.host.frame->Registry().IsQuiet());
        // The names are copied into a QString inside the callback, so nothing points into the
        // configuration's data after Read returns.
        const QString head = d.host.config.Read([](const CCommConfig::Data &data) {
            return QString::fromLatin1(data.tcpStations.front()->stationIp) + "/"
                   + QString::fromLatin1(data.tcpStations.front()->stationName);
        });
        QCOMPARE(head, QString("127.0.0.211/Pump"));
        QVERIFY(d.host.frame->Registry().Lookup("TCP_127.0.0.211"));
        // Kept for comparison: after the second OK the same key must give a different entry, not
        // the old one used again.
        const auto before = d.host.frame->Registry().Lookup("TCP_127.0.0.211");
        const int accepts = first.acceptCount();

        d.services.ClearLog();
        // A single address is tried on the GUI thread inside click(), so the time around the click
        // includes the whole delete wait.
        const auto start = std::chrono::steady_clock::now();
        child<QPushButton>(tcp, "1")->click();
        const auto took = std::chrono::steady_clock::now() - start;
        QCOMPARE(events(d.services), QStringList({"Modbus-TCP Station(IP:127.0.0.211) Delete",
                                                  "Modbus-TCP Station(IP:127.0.0.211) Add"}));
        QVERIFY(took >= std::chrono::milliseconds(1000));
        // The drive has accepted a further connection, so the station was really connected anew
        // and not just listed again.
        QVERIFY(first.acceptCount() > accepts);
        QVERIFY(d.host.frame->Registry().Lookup("TCP_127.0.0.211") != before);
        QCOMPARE(prompts.prompts().size(), std::size_t(0));
        tcp.reject();
        // Back to the short waits, which the range scans of the later tests rely on.
        corvane::connectionsui::setScanWaits(20, 50);
    }

    // A range with one address unserved: tries in order, progress, controls
    // off while scanning, the overview's rows after the scan.
    void tcpRange()
    {
        DriveRows d;
        for (int n = 220; n <= 227; ++n)
            if (n != 223)
                d.addTcp("127.0.0." + std::to_string(n));
        QVERIFY(d.start());
        corvane::connectionsui::registerConnectionsUi(d.host.views, d.host);
        // The overview is open before the scan starts, so the rows checked at the end come from
        // change notices and not from a first fill.
        d.host.views.Show(corvane::shell::ViewKind::ConnectionInfo, {2, {}});
        auto *view = corvane::connectionsui::CConnectionInfoView::Current();
        QVERIFY(view);
        CAddStationDialogs dialogs(d.host);
        CDlgStationTCP &tcp = openTcp(dialogs, d);
        child<QRadioButton>(tcp, "1191")->click();
        setAddress(*tcp.RangeStart(), "127.0.0.220");
        child<QLineEdit>(tcp, "1192")->setText("227");
        QStringList statuses;
        QList<int> positions;
        QProgressBar *progress = d.host.frame->ProgressBar();
        connect(progress, &QProgressBar::valueChanged, this, [&](int v) { positions << v; });
        QLabel *pane = d.host.frame->StatusPane(32974);
        connect(pane, &QObject::objectNameChanged, this, [] {});
        bool sawScanning = false;
        // Samples the window every 5 ms while the worker runs on its own thread. A text shown for
        // less than that can be missed, so only the first and the last status are looked for.
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            // The worker exists as soon as OK is clicked, but the controls change through a posted
            // call. The state is therefore judged only once Scan Cancel is visible.
            if (tcp.IsScanning() && child(tcp, "1116")->isVisible()) {
                sawScanning = sawScanning
                              || (!child(tcp, "1")->isEnabled() && !child(tcp, "2")->isEnabled()
                                  && !child(tcp, "1041")->isEnabled() && child(tcp, "1116")->isEnabled()
                                  && !progress->isHidden());
            }
            const QString text = pane->text();
            if (statuses.isEmpty() || statuses.last() != text)
                statuses << text;
        });
        watch.start(5);
        d.services.ClearLog();
        child<QPushButton>(tcp, "1")->click();
        QVERIFY(tcp.IsScanning());
        QVERIFY(d.host.flags.rangeScanBusy.load() || tcp.IsScanning());
        QVERIFY(eventually([&] { return !tcp.IsScanning(); }, std::chrono::seconds(60)));
        watch.stop();
        QVERIFY(sawScanning);
        QVERIFY(!d.host.flags.rangeScanBusy.load());
        QVERIFY(d.host.frame->Registry().IsQuiet());
        // One event per address in rising order. The failure at 223 does not end the scan: 224 to
        // 227 still follow.
        QStringList expected;
        for (int n = 220; n <= 227; ++n)
            expected << QStringLiteral("Modbus-TCP Station(IP:127.0.0.%1) %2").arg(n).arg(n == 223 ? "Add Fail(Comm. Fail)" : "Add");
        QCOMPARE(events(d.services), expected);
        QVERIFY(statuses.contains("Modbus-TCP (IP:127.0.0.220) Searching..."));
        QVERIFY(statuses.contains("Modbus-TCP (IP:127.0.0.227) Searching..."));
        // The worker posts the empty text and the hidden bar before its done call, so both are in
        // effect once IsScanning() turns false.
        QCOMPARE(pane->text(), QString());
        // One step per address: 227 - 220 + 1 = 8, with the failed try counted as well.
        QCOMPARE(progress->maximum(), 8);
        QCOMPARE(positions.last(), 8);
        QVERIFY(progress->isHidden());
        QVERIFY(child(tcp, "1")->isEnabled() && !child(tcp, "1116")->isVisible());
        QVERIFY(child(tcp, "1008")->isEnabled() && !child(tcp, "1007")->isEnabled());
        // The notices reach the overview as the program object passes them on.
        for (const std::string &entry : d.services.Log())
            if (entry.rfind("overview:", 0) == 0)
                corvane::shell::shellHooks().stationListChanged(std::stoi(entry.substr(9)));
        // Seven added drives and the heading row make 8, so row 1 is the first station.
        QCOMPARE(view->Grid().Rows(), 8);
        QVERIFY(eventually([&] { return view->Grid().TextMatrix(1, 4) == "RK4"; }, std::chrono::seconds(5)));
        tcp.reject();
    }

    // 36 live drives in one range: the first 32 are added and keep
    // answering, the last four fail (the Modbus TCP library's 32 stations).
    void moreDrivesThanTheTcpLibraryHolds()
    {
        DriveRows d;
        // All 36 addresses are served, so the last four failures come from the station limit and
        // not from a silent drive.
        for (int n = 100; n <= 135; ++n)
            d.addTcp("127.0.0." + std::to_string(n));
        QVERIFY(d.start());
        CAddStationDialogs dialogs(d.host);
        CDlgStationTCP &tcp = openTcp(dialogs, d);
        child<QRadioButton>(tcp, "1191")->click();
        setAddress(*tcp.RangeStart(), "127.0.0.100");
        child<QLineEdit>(tcp, "1192")->setText("135");
        d.services.ClearLog();
        child<QPushButton>(tcp, "1")->click();
        QVERIFY(eventually([&] { return !tcp.IsScanning(); }, std::chrono::seconds(120)));
        const QStringList got = events(d.services);
        // The size is checked first, so that got[i] stays in range below. Index 31 is address 131,
        // the last to be added; 132 to 135 fail.
        QCOMPARE(got.size(), 36);
        for (int i = 0; i < 36; ++i)
            QCOMPARE(got[i], QStringLiteral("Modbus-TCP Station(IP:127.0.0.%1) %2")
                                 .arg(100 + i)
                                 .arg(i < 32 ? "Add" : "Add Fail(Comm. Fail)"));
        // Polling starts after the scan, to show that the four refused tries left the 32 added
        // stations working.
        d.startPolling();
        for (int n = 100; n < 132; ++n)
            QVERIFY(d.answering("TCP_127.0.0." + std::to_string(n)));
        tcp.reject();
    }

    // RTU numbers 1..12 with slaves 1, 2, 5, 10: four adds, eight fails, and
    // Scan Cancel on a slow second scan stops after the current try.
    void rtuRangeAndCancel()
    {
        DriveRows d;
        for (int slave : {1, 2, 5, 10})
            d.addRtu(1, slave);
        QVERIFY(d.start());
        CAddStationDialogs dialogs(d.host);
        CDlgStationSerial &serial = openSerial(dialogs, d, 1);
        child<QLineEdit>(serial, "1044")->setText("1");
        child<QLineEdit>(serial, "1045")->setText("12");
        d.services.ClearLog();
        child<QPushButton>(serial, "1")->click();
        QVERIFY(eventually([&] { return !serial.IsScanning(); }, std::chrono::seconds(90)));
        QStringList expected;
        for (int n = 1; n <= 12; ++n)
            expected << QStringLiteral("Modbus-RTU Station(No:%1) %2")
                            .arg(n)
                            .arg(n == 1 || n == 2 || n == 5 || n == 10 ? "Add" : "Add Fail(Comm. Fail)");
        QCOMPARE(events(d.services), expected);
        const QStringList listed = d.host.config.Read([](const CCommConfig::Data &data) {
            QStringList out;
            for (const auto &s : data.rtuStations)
                out << QString::number(s->stationNo);
            return out;
        });
        // Each new station goes to the head of the list, so numbers added in rising order are
        // listed in falling order.
        QCOMPARE(listed, QStringList({"10", "5", "2", "1"}));

        // All numbers, each reply 300 ms late: Scan Cancel during the first
        // try ends the scan after it.
        for (drivesim::Station *s : d.sim.stations())
            s->addFault("delay 300");
        child<QRadioButton>(serial, "1189")->click();
        d.services.ClearLog();
        d.sim.clearRequests();
        child<QPushButton>(serial, "1")->click();
        QVERIFY(eventually([&] { return child(serial, "1116")->isVisible(); }));
        // Scan Cancel is visible before the first status text comes. Waiting for number 1 in the
        // pane makes sure that the stop falls into the first try, which the late replies stretch.
        QVERIFY(eventually([&] {
            return d.host.frame->StatusPane(32974)->text() == "Modbus-RTU (No.:1) Searching...";
        }));
        child<QPushButton>(serial, "1116")->click();
        QVERIFY(eventually([&] { return !serial.IsScanning(); }, std::chrono::seconds(30)));
        // Counts events, not tries. Number 1 is configured already, and adding a configured
        // address again can log a Delete and an Add, as singleTcpAdd shows for TCP; hence up to
        // two.
        const int tries = int(d.services.Events().size());
        QVERIFY2(tries >= 1 && tries <= 2, qPrintable(QString::number(tries)));
        QVERIFY(!child(serial, "1116")->isVisible());
        QVERIFY(d.host.frame->ProgressBar()->isHidden());
        // Time for a late event to show itself. The count has to stay the same, as the worker has
        // been joined.
        QTest::qWait(300);
        QCOMPARE(int(d.services.Events().size()), tries);
        serial.reject();
    }

    // Without the serial dialog's label and status texts, the scan of all
    // numbers falls back to "No." and "Searching"; a range scan does not.
    void scanStatusWithoutTexts()
    {
        DriveRows d;
        QVERIFY(d.start());
        std::ifstream in(d.host.lang.GetFileName());
        std::string content((std::istreambuf_iterator<char>(in)), {});
        // The search for the keys starts here because other sections may use the same key names.
        const auto section = content.find("[Serial Station]");
        QVERIFY(section != std::string::npos);
        // Emptied: a loaded file overlays the texts it does not name.
        for (const std::string entry : {"\nMsg01=No.", "\nMsg02=Searching"}) {
            const auto at = content.find(entry, section);
            QVERIFY2(at != std::string::npos, entry.c_str());
            // Keeps the line break and "Msg01=", 7 characters, and cuts the value: 10 - 7 = 3
            // characters for "No." and 16 - 7 = 9 for "Searching".
            content.erase(at + 7, entry.size() - 7);
        }
        const auto path = d.home.path() / "NoScanTexts.ini";
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before Load reads it.
        std::ofstream(path) << content;
        d.host.lang.SetFileName(path.string());
        QVERIFY(d.host.lang.Load());
        QVERIFY(d.host.Text("Serial Station", "Msg01").isEmpty());
        QVERIFY(d.host.Text("Serial Station", "Msg02").isEmpty());

        struct Case {
            int mode;
            const char *first;
        };
        // The status line is "%s (%s:%d) %s...". Mode 2 fills in its fallback words; mode 1 puts
        // the empty texts in as they are, which leaves "(:1) ..." for number 1.
        for (const Case &c : {Case{2, "Modbus-RTU (No.:1) Searching..."}, Case{1, "Modbus-RTU (:1) ..."}}) {
            CAddStationDialogs dialogs(d.host);
            CDlgStationSerial &serial = openSerial(dialogs, d, c.mode);
            child<QLineEdit>(serial, "1044")->setText("1");
            child<QLineEdit>(serial, "1045")->setText("3");
            QLabel *pane = d.host.frame->StatusPane(32974);
            // Empties the pane, so that a text left by the first case is not taken for the first
            // text of the second.
            pane->clear();
            QString first;
            QTimer watch;
            connect(&watch, &QTimer::timeout, this, [&] {
                if (first.isEmpty())
                    first = pane->text();
            });
            watch.start(1);
            child<QPushButton>(serial, "1")->click();
            QVERIFY(eventually([&] { return !first.isEmpty(); }));
            // Ends the scan early, as mode 2 would go on to 255. The scan state is posted before
            // the status texts, so the button is already in use when the first text is seen.
            child<QPushButton>(serial, "1116")->click();
            QVERIFY(eventually([&] { return !serial.IsScanning(); }, std::chrono::seconds(30)));
            watch.stop();
            QCOMPARE(first, QString::fromLatin1(c.first));
            serial.reject();
        }
    }

    // The title-bar close during a scan stops it and keeps the dialog open;
    // the main frame's close stops it, the dialog ends after the worker and
    // the frame's shut-down follows.
    void closingDuringAScan()
    {
        // Made before the rows and destroyed after them, so it is there for the whole life of the
        // drivers they use.
        connections::testing::FakeDriver recorder{connections::testing::FakeDriver::Mode::RecordLinked};
        DriveRows d;
        QVERIFY(d.start());
        CAddStationDialogs dialogs(d.host);
        CDlgStationTCP &tcp = openTcp(dialogs, d);
        child<QRadioButton>(tcp, "1191")->click();
        setAddress(*tcp.RangeStart(), "127.0.0.230");
        // 230 to 255 are 26 addresses with no drive behind them. A scan that ran to its end would
        // log 26 events, so fewer prove that the close stopped it.
        child<QLineEdit>(tcp, "1192")->setText("255");
        child<QPushButton>(tcp, "1")->click();
        QVERIFY(tcp.IsScanning());
        tcp.close();
        QVERIFY(tcp.isVisible());
        QVERIFY(eventually([&] { return !tcp.IsScanning(); }, std::chrono::seconds(10)));
        QVERIFY(tcp.isVisible());
        QVERIFY(d.services.Events().size() < 26);

        // The frame's close while the dialog runs modally.
        int exits = 0;
        // Starts as true, so the check at the end passes only when the exit hook has run and found
        // no scan going.
        bool scanningAtExit = true;
        d.host.onExitDrivers = [&] {
            ++exits;
            scanningAtExit = tcp.IsScanning() || d.host.flags.rangeScanBusy.load();
            // The drivers' exit, as the program's own shut-down makes it.
            d.host.config.ExitDrivers();
            d.driversUp = false;
        };
        // Runs once exec() has started its event loop, so both the scan and the frame's close
        // happen while the dialog is modal.
        QTimer::singleShot(0, this, [&] {
            child<QPushButton>(tcp, "1")->click();
            QVERIFY(tcp.IsScanning());
            d.host.frame->close();
        });
        // exec() runs OnInitDialog again. With 0 it would set the port to 502 and the range end to
        // "0", and the scan set up above would be lost.
        tcp.m_nKeepEntries = 1;
        // The dialog is still shown from openTcp; it is hidden so that exec() can show it again as
        // a modal window.
        tcp.hide();
        // Rejected is 0, so a dialog ended by this timer would show up as 7 in the result check.
        QTimer::singleShot(30000, &tcp, [&] { tcp.done(7); }); // a safety net, never reached
        const int result = tcp.exec();
        QCOMPARE(result, int(QDialog::Rejected));
        QVERIFY(!tcp.IsScanning());
        QVERIFY(!d.host.flags.rangeScanBusy.load());
        // The frame's shut-down follows after the dialog has ended, so it is waited for and not
        // expected at once.
        QVERIFY(eventually([&] { return exits == 1; }, std::chrono::seconds(10)));
        QVERIFY(!scanningAtExit);
        // No driver is called once the libraries have exited.
        QTest::qWait(500);
        const std::vector<std::string> names = recorder.names();
        // The list size stands for "no exit found". The loop runs to the end, so the last of
        // several exits counts.
        std::size_t lastExit = names.size();
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i].ends_with("_DLLExit"))
                lastExit = i;
        // Without a recorded exit the list of later calls would be empty and the final check would
        // pass without proving anything.
        QVERIFY(lastExit < names.size());
        QStringList after;
        for (std::size_t i = lastExit + 1; i < names.size(); ++i)
            after << QString::fromStdString(names[i]);
        QVERIFY2(after.isEmpty(), qPrintable(after.join(' ')));
    }
};

// Makes the QApplication that the widgets need and runs the private slots in the order of their
// declaration. The moc file is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_MAIN(AddStationDialogsTest)
#include "AddStationDialogsTest.moc"
