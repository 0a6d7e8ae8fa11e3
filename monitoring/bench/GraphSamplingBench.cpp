// bench_graph_sampling: the graph monitor window offscreen with its own
// timers, four channels on two drives that drivesim serves (Modbus TCP and
// RTU, polled by the monitoring thread), sampling every 100 ms with the
// plot prefilled with 4 × 432,000 points and repainting at every tick,
// recording on at 1 s.
//
// - Sampling: 1,200 ticks. No sample lost or doubled (the points added
//   equal the ticks due), the final x within one period of the wall clock.
//   Targets: tick lateness median ≤ 2 ms, p99 ≤ 20 ms; the handler without
//   the paint median ≤ 0.2 ms. The record file holds one line per record
//   tick, its stamps a second apart.
// - RecordLines: the record file written at the fastest sampling period
//   (a line every 100 ms of the tick source's clock) and at 1 s: one line
//   per tick, none lost (count and stamps checked). Targets: a line's write
//   median ≤ 20 µs, p99 ≤ 1 ms, also given as a share of 100 ms.
//
// CORVANE_GRAPH_TICKS and CORVANE_GRAPH_POINTS shorten it (the smoke run).
//   bench_graph_sampling
#include "DetailDriveFixture.h"

#include "corvane/appdir.h"
#include "corvane/graph/RecordFile.h"
#include "corvane/graphui/GraphDialog.h"
#include "corvane/ini.h"
#include "corvane/instruments/PlotWidget.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

constexpr double kPeriodDays = 0.1 / 86400;
int g_ticks = 1200;
int g_points = 432000;
detail::testing::DetailDrives *g_drives = nullptr;
bool g_failed = false;
struct Figures {
    double lateMedian = 0, lateP99 = 0, handlerMedian = 0, xError = 0;
    int ticks = 0, points = 0, recordLines = 0, recordTicks = 0;
    double writeMedianUs[2] = {0, 0}, writeP99Us[2] = {0, 0};
    int lines[2] = {0, 0}, wanted[2] = {0, 0};
} g;

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

void fail(const char *what)
{
    std::fprintf(stderr, "bench_graph_sampling: %s\n", what);
    g_failed = true;
}

void writeSetup(const std::string &folder)
{
    const std::string file = folder + "/hxGraphMonConfig.ini";
    ini::writeString(file, "GENERAL_INFO", "Monitor Run", "0");
    ini::writeString(file, "GENERAL_INFO", "Scan Time", "0");   // 100 ms
    ini::writeString(file, "GENERAL_INFO", "Record Time", "0"); // 1 s
    ini::writeString(file, "GENERAL_INFO", "Time Span", "5");   // 60 s
    ini::writeString(file, "GENERAL_INFO", "Record Path", folder);
    const struct {
        int bus, address, index;
    } channels[] = {{0, 0x310, 1}, {0, 0x311, 2}, {1, 0x310, 1}, {1, 0x312, 3}};
    for (int n = 0; n < 4; ++n) {
        const std::string c = "Ch<" + std::to_string(n) + ">-";
        const std::string key = g_drives->key(channels[n].bus);
        ini::writeString(file, "CHANNEL_INFO", c + "On", "1");
        ini::writeString(file, "CHANNEL_INFO", c + "ID", "1");
        ini::writeString(file, "CHANNEL_INFO", c + "Addr", std::to_string(channels[n].address));
        ini::writeString(file, "CHANNEL_INFO", c + "AddrIndex", std::to_string(channels[n].index));
        ini::writeString(file, "CHANNEL_INFO", c + "IDName", key);
        ini::writeString(file, "CHANNEL_INFO", c + "AddrName", key.substr(0, 3) + "_CH");
    }
}

void Sampling(benchmark::State &state)
{
    const std::string folder = appdir::programFolder();
    writeSetup(folder);
    for (auto _ : state) {
        graphui::CDlgGraphMonitoring dialog(nullptr, graphui::makeProgramEnvironment(nullptr));
        dialog.resize(1200, 760);
        dialog.show();
        std::vector<double> late, handler;
        std::int64_t firstDue = -1, lastStart = 0, measureFrom = -1;
        int recordTicks = 0, sampleTicks = 0;
        // Ticks due before the history was in place ran late by its making:
        // they count, but are not timed.
        dialog.Ticks().setObserver([&](graph::Timer t, std::int64_t due, std::int64_t start, std::int64_t end) {
            if (t == graph::Timer::Record) {
                ++recordTicks;
                return;
            }
            if (t != graph::Timer::Sample)
                return;
            ++sampleTicks;
            if (firstDue < 0)
                firstDue = due;
            lastStart = start;
            if (measureFrom < 0)
                measureFrom = due + 200'000'000;
            if (due < measureFrom)
                return;
            late.push_back((start - due) / 1e6);
            handler.push_back((end - start) / 1e6);
        });
        dialog.RunCommand(32964);
        if (!dialog.Engine().isMonitorRun()) {
            fail("monitoring did not start");
            return;
        }
        // The history before the start: 12 hours at 100 ms, x below 0.
        instruments::CPlotWidget &plot = dialog.Plot();
        for (int n = 0; n < 4; ++n)
            for (int i = g_points; i > 0; --i)
                plot.AddPoint(n, -i * kPeriodDays, 50 + (i % 97) * 0.3);
        const int before = plot.PointCount(0);
        dialog.RunCommand(32908);
        while (sampleTicks < g_ticks)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // One posted sample at the start, then one per timed tick.
        g.ticks = sampleTicks + 1;
        g.points = plot.PointCount(0) - before;
        // The last sample's x against the time it was taken: the first
        // timed tick was due one period after the start.
        const double xSeconds = plot.XMax() * 86400;
        const double wallSeconds = (lastStart - firstDue) / 1e9 + 0.1;
        g.xError = std::abs(xSeconds - wallSeconds);
        g.lateMedian = percentile(late, 0.5);
        g.lateP99 = percentile(late, 0.99);
        g.handlerMedian = percentile(handler, 0.5);
        dialog.RunCommand(32966);
        dialog.RunCommand(32965);
        g.recordTicks = recordTicks + 1; // the posted first line
        int lines = 0;
        for (const QString &name : QDir(QString::fromStdString(folder)).entryList({"Snapshot_*.csv"})) {
            QFile f(QString::fromStdString(folder) + "/" + name);
            if (f.open(QIODevice::ReadOnly))
                lines += static_cast<int>(f.readAll().count("\r\n"));
            f.remove();
        }
        g.recordLines = lines;
        state.counters["late_median_ms"] = g.lateMedian;
        state.counters["late_p99_ms"] = g.lateP99;
        state.counters["handler_median_ms"] = g.handlerMedian;
        state.SetIterationTime(g.lateMedian / 1000);
    }
}
BENCHMARK(Sampling)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Lines of the record file as the record tick writes them, the tick source's
// clock advancing `periodMs` per line.
void recordLines(int slot, int periodMs, int count)
{
    const std::string folder = appdir::programFolder();
    std::int64_t nowMs = 1520000000000;
    graph::CRecordFile file([&] { return folder; }, [&] { return static_cast<std::time_t>(nowMs / 1000); });
    if (!file.open()) {
        fail("the record file did not open");
        return;
    }
    std::vector<double> us;
    std::array<std::string, 4> texts = {"12.34", "", "Comm. Error", "1"};
    for (int k = 0; k < count; ++k) {
        texts[3] = std::to_string(k);
        const auto start = Clock::now();
        if (!file.writeLine(texts))
            fail("a record line was not written");
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        nowMs += periodMs;
    }
    const std::string path = file.path();
    file.close();
    QFile f(QString::fromStdString(path));
    f.open(QIODevice::ReadOnly);
    const QList<QByteArray> rows = f.readAll().split('\n');
    f.remove();
    // Each line names its tick; the stamps follow the clock.
    int lines = 0;
    std::int64_t at = 1520000000000;
    for (const QByteArray &row : rows) {
        if (row.isEmpty())
            continue;
        const QList<QByteArray> fields = row.trimmed().split(',');
        const QByteArray want = QByteArray::fromStdString(
            graph::CRecordFile::LineText(static_cast<std::time_t>(at / 1000), texts).substr(0, 19));
        if (fields.size() != 5 || fields[4].trimmed().toInt() != lines || !row.startsWith(want))
            fail("a record line is wrong");
        ++lines;
        at += periodMs;
    }
    g.lines[slot] = lines;
    g.wanted[slot] = count;
    g.writeMedianUs[slot] = percentile(us, 0.5);
    g.writeP99Us[slot] = percentile(us, 0.99);
}

void RecordLines(benchmark::State &state)
{
    for (auto _ : state) {
        recordLines(0, 100, std::max(20, g_ticks * 2));
        recordLines(1, 1000, std::max(10, g_ticks / 4));
        state.counters["write_median_us"] = g.writeMedianUs[0];
        state.counters["write_p99_us"] = g.writeP99Us[0];
        state.SetIterationTime(g.writeMedianUs[0] / 1e6);
    }
}
BENCHMARK(RecordLines)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1);

void report(const char *what, double value, const char *unit, bool within, const char *target)
{
    std::printf("%-44s %10.3f %-4s target %-10s %s\n", what, value, unit, target, within ? "ok" : "OUTSIDE");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (const char *env = std::getenv("CORVANE_GRAPH_TICKS"))
        g_ticks = std::max(5, std::atoi(env));
    if (const char *env = std::getenv("CORVANE_GRAPH_POINTS"))
        g_points = std::max(10, std::atoi(env));
    QApplication app(argc, argv);
    detail::testing::DetailDrives drives("127.0.0.146");
    g_drives = &drives;
    if (!drives.connect(0) || !drives.connect(1)) {
        std::fputs("bench_graph_sampling: the drives did not connect\n", stderr);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%d sample ticks at 100 ms, %d points per trace before; the machine is shared, so the "
                "figures swing\n", g_ticks, g_points);
    if (g.points != g.ticks)
        fail("samples lost or doubled");
    std::printf("%-44s %d points for %d ticks %s\n", "samples", g.points, g.ticks, g.points == g.ticks ? "ok" : "LOST");
    report("final x against the wall clock", g.xError * 1000, "ms", g.xError <= 0.1, "<= 100");
    report("tick lateness, median", g.lateMedian, "ms", g.lateMedian <= 2, "<= 2");
    report("tick lateness, p99", g.lateP99, "ms", g.lateP99 <= 20, "<= 20");
    report("sample handler without paint, median", g.handlerMedian, "ms", g.handlerMedian <= 0.2, "<= 0.2");
    if (std::abs(g.recordLines - g.recordTicks) > 0)
        fail("record lines lost at 1 s");
    std::printf("%-44s %d lines for %d record ticks %s\n", "recording at 1 s while sampling", g.recordLines,
                g.recordTicks, g.recordLines == g.recordTicks ? "ok" : "LOST");
    const char *names[] = {"record lines every 100 ms", "record lines every 1 s"};
    for (int k = 0; k < 2; ++k) {
        if (g.lines[k] != g.wanted[k])
            fail("record lines lost");
        std::printf("%-44s %d of %d %s\n", names[k], g.lines[k], g.wanted[k], g.lines[k] == g.wanted[k] ? "ok" : "LOST");
        report("  a line's write, median", g.writeMedianUs[k], "us", g.writeMedianUs[k] <= 20, "<= 20");
        report("  a line's write, p99", g.writeP99Us[k], "us", g.writeP99Us[k] <= 1000, "<= 1000");
        std::printf("  %-42s %10.4f %%\n", "p99 as a share of 100 ms", g.writeP99Us[k] / 1000.0);
    }
    return g_failed ? 1 : 0;
}
