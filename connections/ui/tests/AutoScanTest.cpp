// The COM port scan over drivesim links: a port with nothing behind it and
// one with a drive at station 5, Cancel during a scan, the channels and
// stations around a scan, empty and broken ports, and many short scans with
// OK pressed as soon as it comes back.
#include "DriveRows.h"

#include "FakeDriver.h"

#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connectionsui/DlgSerialAutoPort.h"
#include "corvane/connectionsui/DlgSerialConfig.h"
#include "corvane/testkit/PtyPair.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

using corvane::connections::CCommConfig;
using corvane::connections::testing::FakeDriver;
using corvane::connectionsui::CDlgSerialAutoPort;
using corvane::connectionsui::CDlgSerialConfig;
using corvane::connectionsui::testing::DriveRows;
using corvane::connectionsui::testing::eventually;
using corvane::connectionsui::testing::setText;
namespace connections = corvane::connections;
namespace drivesim = corvane::drivesim;
namespace testkit = corvane::testkit;

namespace {

// CRC-16 of Modbus RTU frames.
int crc16(const std::uint8_t *data, std::size_t size)
{
    unsigned crc = 0xFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return int(crc);
}

QStringList lines(const QListWidget &list)
{
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out << list.item(i)->text();
    return out;
}

// COM1: a link with nothing behind it; COM3: a drive at station 5; the RTU
// link configured on COM3 with a 1000 ms time-out.
struct ScanFixture {
    FakeDriver recorder{FakeDriver::Mode::RecordLinked};
    DriveRows d;
    drivesim::Station *slave5 = nullptr;

    ScanFixture()
    {
        slave5 = &d.addRtu(3, 5);
        d.host.config.Modify([](CCommConfig::Data &data) {
            setText(data.rtuSettings.comPort, "COM3");
            data.rtuSettings.responseTimeoutMs = 1000;
        });
        CDlgSerialConfig::SetPortEnumerator([] { return std::vector<int>{1, 3}; });
    }
    ~ScanFixture() { CDlgSerialConfig::SetPortEnumerator({}); }

    std::unique_ptr<CDlgSerialAutoPort> open()
    {
        auto dialog = std::make_unique<CDlgSerialAutoPort>(d.host, d.host.frame.get());
        dialog->OnInitDialog();
        dialog->show();
        return dialog;
    }
    static QPushButton *button(CDlgSerialAutoPort &dialog, const char *id)
    {
        return dialog.findChild<QPushButton *>(id);
    }
    connections::testing::DriverCall lastChannelCall(int bus)
    {
        connections::testing::DriverCall last;
        for (const auto &c : recorder.calls())
            if (c.bus == bus && (c.name.find("SaveChannel") != std::string::npos
                                 || c.name.find("DelChannel") != std::string::npos))
                last = c;
        return last;
    }
};

} // namespace

class AutoScanTest : public QObject
{
    Q_OBJECT

private slots:
    // COM1 ends NG after every station number, COM3 OK at station 5; the
    // serial stations are gone; OK returns bus 1 and port 3; the channel
    // is back on COM3 with its configured time-out, and an RTU add reaches
    // the drive there.
    void scanMarksThePorts()
    {
        ScanFixture f;
        f.d.link(1);
        QVERIFY(f.d.start());
        QCOMPARE(f.d.connectRtu(5), 0);
        QVERIFY(f.d.host.frame->Registry().Lookup("RTU_5"));
        auto dialog = f.open();
        QCOMPARE(dialog->findChild<QComboBox *>("1443")->currentText(), QString("Modbus-RTU"));
        f.d.services.ClearLog();
        f.slave5->clearRequests();
        ScanFixture::button(*dialog, "1445")->click();
        QVERIFY(dialog->IsScanning());
        QCOMPARE(f.d.host.config.Read([](const CCommConfig::Data &data) { return data.rtuStations.size(); }),
                 std::size_t(0));
        QVERIFY(!f.d.host.frame->Registry().Lookup("RTU_5"));
        QCOMPARE(f.d.services.Events().front(), std::string("Modbus-RTU Station(No:5) Delete"));
        QVERIFY(eventually([&] { return !ScanFixture::button(*dialog, "1445")->isEnabled(); }));
        QVERIFY(eventually([&] { return !dialog->IsScanning(); }, std::chrono::seconds(90)));
        QCOMPARE(lines(*dialog->Results()),
                 QStringList({"COM1 -----------> " + QString("  NG"), "COM3 -----------> " + QString("  OK")}));
        QCOMPARE(dialog->Results()->currentRow(), 1);
        QCOMPARE(f.slave5->requests().size(), std::size_t(1)); // the probe of station 5
        // The scan channel of the last port tried has the scan settings.
        QCOMPARE(f.lastChannelCall(1).channelRecord.responseTimeoutMs, 50);
        ScanFixture::button(*dialog, "1")->click();
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(std::pair(dialog->m_nBus, dialog->m_nPort), std::pair(1, 3));
        const auto channel = f.lastChannelCall(1);
        QCOMPARE(channel.name, std::string("MR_SaveChannel"));
        QCOMPARE(std::string(channel.channelRecord.comPort), std::string("COM3"));
        QCOMPARE(channel.channelRecord.responseTimeoutMs, 1000);
        QCOMPARE(f.d.connectRtu(5), 0);
    }

    // Cancel while COM1 is probed: the scan stops, its line stays unmarked
    // and the dialog open; a second Cancel closes it, and the channel is as
    // configured again.
    void cancelDuringAScan()
    {
        ScanFixture f;
        f.d.link(1);
        QVERIFY(f.d.start());
        auto dialog = f.open();
        ScanFixture::button(*dialog, "1445")->click();
        QVERIFY(eventually([&] { return dialog->Results()->count() == 1; }));
        QTest::qWait(300);
        ScanFixture::button(*dialog, "2")->click();
        QVERIFY(dialog->isVisible());
        QVERIFY(eventually([&] { return !dialog->IsScanning(); }, std::chrono::seconds(10)));
        QCOMPARE(lines(*dialog->Results()), QStringList({"COM1 -----------> "}));
        QVERIFY(dialog->isVisible());
        QVERIFY(ScanFixture::button(*dialog, "1")->isEnabled());
        ScanFixture::button(*dialog, "2")->click();
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        const auto channel = f.lastChannelCall(1);
        QCOMPARE(channel.name, std::string("MR_SaveChannel"));
        QCOMPARE(std::string(channel.channelRecord.comPort), std::string("COM3"));
        QCOMPARE(channel.channelRecord.responseTimeoutMs, 1000);
        QCOMPARE(f.d.connectRtu(5), 0);
    }

    // No ports: no lines and the controls back at once; OK on the empty
    // list is Cancel. Many such scans, OK as soon as it is enabled.
    void emptyPortListScans()
    {
        ScanFixture f;
        QVERIFY(f.d.start());
        CDlgSerialConfig::SetPortEnumerator([] { return std::vector<int>{}; });
        for (int round = 0; round < 200; ++round) {
            auto dialog = f.open();
            QPushButton *ok = ScanFixture::button(*dialog, "1");
            ScanFixture::button(*dialog, "1445")->click();
            QVERIFY(eventually([&] { return ok->isEnabled() && !dialog->IsScanning(); }));
            ok->click();
            QVERIFY(!dialog->isVisible());
            QCOMPARE(dialog->result(), int(QDialog::Rejected));
            QCOMPARE(dialog->Results()->count(), 0);
        }
    }

    // A port with nothing behind it receives one probe per station number,
    // 1 to 255 in order, each a well-formed read frame.
    void probeFramesOnTheWire()
    {
        ScanFixture f;
        QVERIFY(f.d.start());
        testkit::PtyPair pty;
        ::setenv("CORVANE_COM8", pty.slavePath().c_str(), 1);
        CDlgSerialConfig::SetPortEnumerator([] { return std::vector<int>{8}; });
        std::atomic<bool> stop{false};
        std::vector<std::uint8_t> bytes;
        std::mutex bytesMutex;
        std::thread reader([&] {
            std::uint8_t buffer[256];
            while (!stop.load()) {
                pollfd p{pty.masterFd(), POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                const ssize_t n = ::read(pty.masterFd(), buffer, sizeof buffer);
                if (n > 0) {
                    std::lock_guard lock(bytesMutex);
                    bytes.insert(bytes.end(), buffer, buffer + n);
                }
            }
        });
        auto dialog = f.open();
        ScanFixture::button(*dialog, "1445")->click();
        QVERIFY(eventually([&] { return dialog->IsScanning(); }));
        QVERIFY(eventually([&] { return !dialog->IsScanning(); }, std::chrono::seconds(90)));
        stop = true;
        reader.join();
        QCOMPARE(lines(*dialog->Results()), QStringList({"COM8 -----------> " + QString("  NG")}));
        std::lock_guard lock(bytesMutex);
        QCOMPARE(bytes.size(), std::size_t(255 * 8));
        for (int k = 0; k < 255; ++k) {
            const std::uint8_t *frame = bytes.data() + 8 * k;
            QCOMPARE(int(frame[0]), k + 1);
            QCOMPARE(int(frame[1]), 3);
            QCOMPARE((frame[2] << 8) | frame[3], 0xFFFF);
            QCOMPARE((frame[4] << 8) | frame[5], 1);
            QCOMPARE(crc16(frame, 6), frame[6] | (frame[7] << 8));
        }
        dialog->reject();
    }

    // A COM name on a missing path or on a folder is marked NG.
    void brokenPortsAreNotGood()
    {
        ScanFixture f;
        QVERIFY(f.d.start());
        ::setenv("CORVANE_COM4", (f.d.home.path() / "missing").c_str(), 1);
        ::setenv("CORVANE_COM6", f.d.home.path().c_str(), 1);
        CDlgSerialConfig::SetPortEnumerator([] { return std::vector<int>{4, 6}; });
        auto dialog = f.open();
        ScanFixture::button(*dialog, "1445")->click();
        QVERIFY(eventually([&] { return dialog->IsScanning(); }));
        QVERIFY(eventually([&] { return !dialog->IsScanning(); }, std::chrono::seconds(90)));
        QCOMPARE(lines(*dialog->Results()),
                 QStringList({"COM4 -----------> " + QString("  NG"), "COM6 -----------> " + QString("  NG")}));
        dialog->reject();
    }
};

QTEST_MAIN(AutoScanTest)
#include "AutoScanTest.moc"
