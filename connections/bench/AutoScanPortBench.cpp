// bench_autoscan_port: the COM port scan over one port with nothing behind
// it (255 probes, 50 ms time-out, one try), through CThreadAutoScanPort,
// against a plain libmodbus RTU client probing the same 255 slaves with a
// 50 ms response time-out on a pseudo-terminal pair of the same kind.
// Target: our time / libmodbus's at most 1.3. The printout also gives the
// bound 255 x (50 ms + the 10 ms pause after the last try).
//
//   bench_autoscan_port
#include "DriveRows.h"

#include "corvane/connectionsui/DlgSerialAutoPort.h"
#include "corvane/connectionsui/DlgSerialConfig.h"
#include "corvane/testkit/PtyPair.h"

#include <benchmark/benchmark.h>
#include <modbus.h>

#include <QApplication>
#include <QPushButton>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <poll.h>
#include <unistd.h>

namespace {

using corvane::connectionsui::CDlgSerialAutoPort;
using corvane::connectionsui::CDlgSerialConfig;
using corvane::connectionsui::testing::DriveRows;
using Clock = std::chrono::steady_clock;

DriveRows *drives = nullptr;
double oursSeconds = 0;
double theirsSeconds = 0;

// Reads and drops what is written to the master side, so the line never
// fills up.
class Drain
{
public:
    explicit Drain(int fd)
        : m_thread([this, fd] {
            char buffer[256];
            while (!m_stop.load()) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 20) > 0 && ::read(fd, buffer, sizeof buffer) <= 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        })
    {
    }
    ~Drain()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void Ours(benchmark::State &state)
{
    corvane::testkit::PtyPair pty;
    Drain drain(pty.masterFd());
    ::setenv("CORVANE_COM9", pty.slavePath().c_str(), 1);
    CDlgSerialConfig::SetPortEnumerator([] { return std::vector<int>{9}; });
    for (auto _ : state) {
        CDlgSerialAutoPort dialog(drives->host);
        dialog.OnInitDialog();
        const Clock::time_point start = Clock::now();
        dialog.findChild<QPushButton *>("1445")->click();
        corvane::connectionsui::testing::eventually([&] { return !dialog.IsScanning(); },
                                                    std::chrono::seconds(120));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        oursSeconds = seconds;
        dialog.reject();
    }
    CDlgSerialConfig::SetPortEnumerator({});
}
BENCHMARK(Ours)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void Libmodbus(benchmark::State &state)
{
    corvane::testkit::PtyPair pty;
    Drain drain(pty.masterFd());
    for (auto _ : state) {
        modbus_t *ctx = modbus_new_rtu(pty.slavePath().c_str(), 19200, 'N', 8, 1);
        if (!ctx || modbus_connect(ctx) != 0) {
            state.SkipWithError("libmodbus cannot open the pseudo-terminal");
            if (ctx)
                modbus_free(ctx);
            return;
        }
        modbus_set_response_timeout(ctx, 0, 50000);
        const Clock::time_point start = Clock::now();
        for (int slave = 1; slave <= 255; ++slave) {
            uint16_t value = 0;
            // libmodbus takes slave addresses up to 247; the last probes
            // repeat 247, which costs the same time-out.
            modbus_set_slave(ctx, std::min(slave, 247));
            modbus_read_registers(ctx, 0, 1, &value);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        theirsSeconds = seconds;
        modbus_close(ctx);
        modbus_free(ctx);
    }
}
BENCHMARK(Libmodbus)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    {
        DriveRows rows;
        if (!rows.start()) {
            std::fprintf(stderr, "bench_autoscan_port: no main frame\n");
            return 1;
        }
        drives = &rows;
        benchmark::RunSpecifiedBenchmarks();
        drives = nullptr;
    }
    if (oursSeconds > 0 && theirsSeconds > 0)
        std::printf("autoscan %.0f ms, libmodbus %.0f ms, ratio %.2f (target <= 1.3), bound 255 x 60 ms = %d ms\n",
                    oursSeconds * 1000, theirsSeconds * 1000, oursSeconds / theirsSeconds, 255 * 60);
    benchmark::Shutdown();
    return 0;
}
