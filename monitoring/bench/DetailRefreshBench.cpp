// bench_detail_refresh: the detail view bound to drivesim's RK4 with four
// gauges, the registry polled by the monitoring thread.
//
// - Refresh: one refresh of the view with its repaint on the GUI thread
//   (wall-clock), the drive's values moving between iterations. Target:
//   median under 0.5 ms.
// - Interval: the time between two refreshes of the view's own timer over
//   CORVANE_DETAIL_REFRESHES refreshes (600 by default). Targets: median
//   under 105 ms, p99 under 120 ms.
// - Status latency: from drivesim's change of the status word (0x305) until
//   the run-status text shows it, 20 changes. Target: p95 under
//   connections_bench's status-latency bound + 110 ms.
//
//   bench_detail_refresh --benchmark_repetitions=5
#include "DetailDriveFixture.h"

#include "corvane/detail/NodeDetailForm.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace corvane;
using namespace corvane::detail;
using namespace corvane::detail::testing;
using Clock = std::chrono::steady_clock;

DetailDrives *drives = nullptr;
CNodeDetailForm *view = nullptr;

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5));
    return v[i];
}

void pump(int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

void DetailRefresh(benchmark::State &state)
{
    view->RefreshTimer()->stop();
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        drives->tcp->set(0x311, 100 + i % 50);
        drives->tcp->set(0x310, 1000 + i % 70);
        ++i;
        pump(60); // one poll of the registry
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        view->Refresh();
        view->Form()->repaint();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    view->RefreshTimer()->start();
}
BENCHMARK(DetailRefresh)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

void RefreshInterval(benchmark::State &state)
{
    const char *env = std::getenv("CORVANE_DETAIL_REFRESHES");
    const int wanted = env ? std::max(2, std::atoi(env)) : 600;
    for (auto _ : state) {
        std::vector<Clock::time_point> stamps;
        QMetaObject::Connection c =
            QObject::connect(view->RefreshTimer(), &QTimer::timeout, [&] { stamps.push_back(Clock::now()); });
        view->RefreshTimer()->start();
        while (static_cast<int>(stamps.size()) < wanted + 1)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QObject::disconnect(c);
        std::vector<double> gaps;
        for (std::size_t k = 1; k < stamps.size(); ++k)
            gaps.push_back(std::chrono::duration<double, std::milli>(stamps[k] - stamps[k - 1]).count());
        state.counters["interval_median_ms"] = percentile(gaps, 0.5);
        state.counters["interval_p99_ms"] = percentile(gaps, 0.99);
        state.SetIterationTime(percentile(gaps, 0.5) / 1000.0);
    }
}
BENCHMARK(RefreshInterval)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void StatusLatency(benchmark::State &state)
{
    for (auto _ : state) {
        std::vector<double> latencies;
        for (int k = 0; k < 20; ++k) {
            const int word = k % 2 ? 0x0022 : 0x0021;
            const QString want = k % 2 ? QStringLiteral("RRun ACC") : QStringLiteral("FRun ACC");
            const Clock::time_point start = Clock::now();
            drives->tcp->set(0x305, word);
            while (view->TextOf(CNodeDetailForm::IdRunStatus) != want
                   && Clock::now() - start < std::chrono::seconds(5))
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        state.counters["status_p95_ms"] = percentile(latencies, 0.95);
        state.SetIterationTime(percentile(latencies, 0.5) / 1000.0);
    }
}
BENCHMARK(StatusLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    DetailDrives d("127.0.0.199");
    for (const char *k : {"FRun", "RRun", "ACC", "Stop"})
        d.host.setText("Run Status", k, QString::fromLatin1(k));
    if (!d.connect(0, [](auto &r) {
            r.monParm[1] = 1;  // Output Freq
            r.monParm[2] = 5;  // Motor Speed
            r.monParm[3] = 6;  // Torque
        })) {
        std::fputs("bench_detail_refresh: the drive did not connect\n", stderr);
        return 1;
    }
    d.makeCurrent(0);
    CNodeDetailForm form(d.host);
    form.resize(840, 620);
    form.show();
    if (form.RefreshStation() != 0
        || !eventually([&] { return form.TextOf(CNodeDetailForm::IdAccelTime).endsWith("sec"); })) {
        std::fputs("bench_detail_refresh: the view shows no values\n", stderr);
        return 1;
    }
    drives = &d;
    view = &form;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::puts("status latency p95: compare with connections_bench's status-latency bound + 110 ms");
    return 0;
}
