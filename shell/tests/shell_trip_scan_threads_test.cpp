// The trip scan on the GUI thread while the monitoring poll runs and a
// worker adds and removes stations: no race, no deadlock.
#include "shell_drive_bench.h"

#include <QtTest>

#include <atomic>
#include <thread>

using drivebench::Bench;
namespace connections = corvane::connections;

class TripScanThreadsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(testResources().isLoaded()); }

    // Runs three activities at once: the trip scan called directly on this thread, the monitor
    // started below, and a worker that keeps adding and removing a station the bench does not
    // hold.
    void scanPollAndStationChanges()
    {
        Bench bench({"RK4", "RK4"});
        connections::CParmOnlineMap &registry = bench.frame->Registry();
        connections::CThreadUpdateMonitoring monitor(registry);
        monitor.HandleMessage(connections::CThreadUpdateMonitoring::StartMonitoringMessage);
        // A failure here returns before the worker exists, so no running std::thread is left
        // behind.
        QVERIFY(QTest::qWaitFor([&] { return registry.GetCommError("TCP_127.0.0.2", nullptr) == 0; }, 5000));

        std::atomic<bool> stop{false};
        std::atomic<int> changes{0};
        std::thread worker([&] {
            while (!stop.load()) {
                registry.AddStation("TCP_CH", "TCP_127.0.0.50", "RK4", "1.02", "1.03");
                registry.RemoveStation("TCP_127.0.0.50");
                ++changes;
            }
        });
        QElapsedTimer timer;
        timer.start();
        int nibble = 0;
        int ticks = 0;
        while (timer.elapsed() < 2000) {
            if (ticks % 10 == 0) {
                // The nibble goes 0, 8, 4, 0 and is shifted into the top four bits, so the drives
                // show 0x8000, 0x4000 and 0x0000 in turn, each for ten ticks.
                nibble = nibble == 8 ? 4 : nibble == 4 ? 0 : 8;
                for (auto *drive : bench.drives)
                    drive->set(0x305, nibble << 12);
            }
            bench.frame->OnTripTimer();
            ++ticks;
            // qWait runs the event loop, so events queued for this thread are handled between
            // scans.
            QTest::qWait(5);
        }
        // The worker is joined before the checks because a failing QVERIFY returns at once, and
        // destroying a std::thread that is still joinable ends the process.
        stop = true;
        worker.join();
        monitor.HandleMessage(connections::CThreadUpdateMonitoring::StopMonitoringMessage);
        QVERIFY(changes.load() > 0);
        QVERIFY(!bench.host.trips.empty());
    }
};

QTEST_MAIN(TripScanThreadsTest)
#include "shell_trip_scan_threads_test.moc"
