// Pictures of the connection windows for a person to look at, written to
// CORVANE_SCREENSHOT_DIR: the overview over simulated drives in several
// states, the TCP add dialog idle and scanning, the serial add dialog, the
// serial settings with and without the keypad column, and the port scan
// with an OK and an NG line.
#include "DriveRows.h"

#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connectionsui/AddStationDialogs.h"
#include "corvane/connectionsui/ConnectionInfoView.h"
#include "corvane/connectionsui/ConnectionsUiRegistration.h"
#include "corvane/connectionsui/DlgSerialAutoPort.h"
#include "corvane/connectionsui/DlgSerialConfig.h"
#include "corvane/connectionsui/DlgStation.h"
#include "corvane/connectionsui/IpAddressEdit.h"
#include "corvane/connectionsui/ScanWaits.h"
#include "corvane/controls/HxGrid.h"

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

using corvane::connectionsui::CAddStationDialogs;
using corvane::connectionsui::CConnectionInfoView;
using corvane::connectionsui::CDlgSerialAutoPort;
using corvane::connectionsui::CDlgSerialConfig;
using corvane::connectionsui::testing::DriveRows;
using corvane::connectionsui::testing::eventually;
namespace drivesim = corvane::drivesim;

namespace {

// Brings the connection windows into chosen states one after another and saves a grab of each as a
// PNG file. Everything runs in one slot over a single DriveRows, which holds the simulator, the
// host and the registry. The checks make sure that a state is reached before its picture is taken;
// the pictures themselves are not compared with anything. A window that scans must have stopped
// before it is closed and the next one is opened.
QString shotPath(const QString &name)
{
    const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

} // namespace

class ConnectionsScreenshots : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before windows(), so the waits already apply to both the range scan and the port
    // scan.
    void initTestCase() { corvane::connectionsui::setScanWaits(150, 50); }

    void windows()
    {
        DriveRows d;
        // A negative number stands for a fault instead of a status word: -1 becomes "warning 3"
        // and -2 "trip 5".
        const std::vector<std::pair<const char *, int>> tcp = {
            {"127.0.0.161", 0x0000}, {"127.0.0.162", 0x0021}, {"127.0.0.163", 0x0042},
            {"127.0.0.164", 0x0003}, {"127.0.0.165", 0x0013}, {"127.0.0.166", -1},
            {"127.0.0.167", -2},     {"127.0.0.168", 0x0000}};
        for (const auto &[ip, word] : tcp) {
            auto &s = d.addTcp(ip);
            if (word >= 0)
                s.set(0x305, word);
            else
                s.addFault(word == -1 ? "warning 3" : "trip 5");
        }
        d.addRtu(1, 1);
        d.addRtu(1, 2).set(0x305, 0x0031);
        // Makes the frame with its registry and starts the drivers, so it comes before the connect
        // calls and the polling.
        QVERIFY(d.start());
        for (const auto &[ip, word] : tcp)
            QCOMPARE(d.connectTcp(ip, "Line drive"), 0);
        QCOMPARE(d.connectRtu(1, "Fan"), 0);
        QCOMPARE(d.connectRtu(2, "Pump"), 0);
        d.startPolling();
        QVERIFY(d.answering("TCP_127.0.0.167"));
        // The numbers match the faults set above, so the texts belong to the simulated trip and
        // warning.
        d.host.frame->Registry().Lookup("TCP_127.0.0.167")->SetTripText(5);
        d.host.frame->Registry().Lookup("TCP_127.0.0.166")->SetWarningText(3);
        // One drive falls silent.
        for (drivesim::Station *s : d.sim.stations())
            if (s->isTcp() && s->host() == "127.0.0.168")
                s->addFault("silence");

        corvane::connectionsui::registerConnectionsUi(d.host.views, d.host);
        d.host.frame->resize(1200, 700);
        d.host.frame->show();
        d.host.views.Show(corvane::shell::ViewKind::ConnectionInfo, {0, {}});
        auto *view = CConnectionInfoView::Current();
        QVERIFY(view);
        view->parentWidget()->showMaximized();
        // Refreshes by hand instead of waiting for the timer. Any text in column 7 counts as
        // filled, an error text included.
        QVERIFY(eventually(
            [&] {
                view->RefreshGrid();
                const auto &g = view->Grid();
                for (int row = 1; row < g.Rows(); ++row)
                    if (g.TextMatrix(row, 7).isEmpty())
                        return false;
                return true;
            },
            std::chrono::seconds(40)));
        QVERIFY(d.host.frame->grab().save(shotPath("connection_overview.png")));
        view->parentWidget()->showNormal();
        view->parentWidget()->resize(1000, 420);
        QVERIFY(view->grab().save(shotPath("connection_overview_rows.png")));

        CAddStationDialogs dialogs(d.host);
        auto &tcpDialog = dialogs.Tcp(*d.host.frame);
        tcpDialog.m_nKeepEntries = 0;
        tcpDialog.OnInitDialog();
        tcpDialog.findChild<QLineEdit *>("1043")->setText(QString::number(d.tcpPort));
        tcpDialog.show();
        tcpDialog.RangeStart()->SetAddress(0x7F0000F0); // 127.0.0.240
        QVERIFY(tcpDialog.grab().save(shotPath("add_tcp_idle.png")));
        tcpDialog.findChild<QRadioButton *>("1191")->click();
        tcpDialog.findChild<QLineEdit *>("1192")->setText("250");
        tcpDialog.findChild<QPushButton *>("1")->click();
        QVERIFY(eventually([&] { return tcpDialog.findChild<QPushButton *>("1116")->isVisible(); }));
        QTest::qWait(300);
        QVERIFY(tcpDialog.grab().save(shotPath("add_tcp_scanning.png")));
        tcpDialog.OnScanCancel();
        // The scan does not have to be over when OnScanCancel() returns, so the dialog is closed
        // only once it reports the end.
        QVERIFY(eventually([&] { return !tcpDialog.IsScanning(); }, std::chrono::seconds(20)));
        tcpDialog.reject();

        auto &serial = dialogs.Serial(*d.host.frame);
        serial.m_nBus = 1;
        serial.m_nMode = 0;
        serial.OnInitDialog();
        serial.show();
        QVERIFY(serial.grab().save(shotPath("add_serial.png")));
        serial.reject();

        // Replaces the machine's own ports with a fixed list, so the picture does not depend on
        // the hardware. The setting is static and outlives the dialogs, which is why the last line
        // of the slot empties it.
        CDlgSerialConfig::SetPortEnumerator([] { return std::vector<int>{1, 3}; });
        // The flag is set before the dialog is made, and each pass makes a new one, so no layout
        // carries over from the first picture to the second.
        for (bool keypad : {false, true}) {
            d.host.keypad = keypad;
            CDlgSerialConfig config(d.host, d.host.frame.get());
            config.OnInitDialog();
            config.show();
            QVERIFY(config.grab().save(shotPath(keypad ? "serial_settings_keypad.png" : "serial_settings.png")));
        }

        d.link(3);
        d.addRtu(3, 5);
        d.link(4); // nothing behind it
        CDlgSerialConfig::SetPortEnumerator([] { return std::vector<int>{3, 4}; });
        CDlgSerialAutoPort scan(d.host, d.host.frame.get());
        scan.OnInitDialog();
        scan.show();
        scan.findChild<QPushButton *>("1445")->click();
        // Waits for the start first. Waiting only for the end could succeed at once, before the
        // scan has begun.
        QVERIFY(eventually([&] { return scan.IsScanning(); }));
        QVERIFY(eventually([&] { return !scan.IsScanning(); }, std::chrono::seconds(90)));
        // One result line for each listed port: 3, where slave 5 answers, and 4, where nothing
        // does.
        QCOMPARE(scan.Results()->count(), 2);
        QVERIFY(scan.grab().save(shotPath("port_scan.png")));
        scan.reject();
        CDlgSerialConfig::SetPortEnumerator({});
    }
};

QTEST_MAIN(ConnectionsScreenshots)
#include "ConnectionsScreenshots.moc"
