// bench_graph_scope_io: saving and loading a scope file of four channels of
// 432,000 points each (12 hours at 100 ms, values with two decimals, gaps),
// the way the graph window does it:
//   Save   the plot's points collected into the file's set-up and written
//   Load   the file read and checked whole, then added to a fresh plot
// each 1.5 s or less; and the same file read by monitoring/tests/sco.py (its
// own timing, the interpreter's start left out): our load of the file alone
// at least 5 times faster. Before any timing one saved file is loaded back
// and compared point for point. The figures are printed after the runs with
// their targets, never asserted.
//
//   bench_graph_scope_io --benchmark_repetitions=5
// A short run (the smoke test under the sanitizers):
//   CORVANE_GRAPH_POINTS=20000 bench_graph_scope_io
#include "corvane/graph/ScopeFile.h"
#include "corvane/instruments/PlotWidget.h"
#include "corvane/testkit/ChildProcess.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using corvane::graph::CScopeFile;
using corvane::graph::ScopeData;
using corvane::graph::ScopePoint;
using corvane::instruments::CPlotWidget;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kChannels = 4;

int envInt(const char *name, int fallback)
{
    const char *v = std::getenv(name);
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : fallback;
}

const int kPoints = envInt("CORVANE_GRAPH_POINTS", 432000);

// Four channels on, as the window's set-up holds them, and their traces in
// a plot: x one 100 ms sample apart, y a walk in steps of 0.01 with silent
// spells.
void makeCapture(CPlotWidget &plot, ScopeData &setup)
{
    setup.elapsedSeconds = static_cast<std::int32_t>(kPoints / 10);
    setup.timeSpanIndex = 24;
    setup.yMin = -100;
    setup.yMax = 100;
    std::mt19937 rng(7103);
    std::normal_distribution<double> walk(0, 40);
    std::uniform_int_distribution<int> chance(0, 9999);
    for (int c = 0; c < kChannels; ++c) {
        auto &ch = setup.channels[c];
        ch.on = 1;
        ch.id = c % 2 + 1;
        ch.addr = static_cast<std::int16_t>(0x310 + c);
        ch.addrIndex = c + 1;
        ch.idName = c % 2 ? "RTU_4" : "TCP_127.0.0.231";
        ch.addrName = ch.idName.substr(0, 3) + "_CH";
        ch.colour = 0xB5FFE7u;
        plot.AddTrace();
        long cents = 0;
        int silent = 0;
        for (int k = 0; k < kPoints; ++k) {
            const double x = k * 0.1 / 86400;
            cents = std::clamp(cents + std::lround(walk(rng)), -9000L, 9000L);
            if (silent == 0 && chance(rng) == 0)
                silent = 1 + chance(rng) % 300;
            if (silent > 0) {
                --silent;
                plot.AddGap(c, x);
            } else {
                plot.AddPoint(c, x, static_cast<double>(cents) / 100);
            }
        }
    }
}

// What the window saves: its set-up with the plot's points.
ScopeData collect(const CPlotWidget &plot, const ScopeData &setup)
{
    ScopeData d = setup;
    for (int c = 0; c < kChannels; ++c) {
        d.points[c].clear();
        d.points[c].reserve(static_cast<std::size_t>(plot.PointCount(c)));
        plot.ForEachPoint(c, [&](double x, double y, bool valid) {
            d.points[c].push_back({x, valid ? std::optional<double>(y) : std::nullopt});
        });
    }
    return d;
}

// What the window does with a loaded file: a fresh plot of its points.
void show(CPlotWidget &plot, const ScopeData &d)
{
    plot.RemoveAllTraces();
    for (int c = 0; c < kChannels; ++c) {
        plot.AddTrace();
        if (!d.channels[c].on)
            continue;
        for (const ScopePoint &p : d.points[c]) {
            if (p.y)
                plot.AddPoint(c, p.x, *p.y);
            else
                plot.AddGap(c, p.x);
        }
    }
}

bool samePoints(const CPlotWidget &a, const CPlotWidget &b)
{
    for (int c = 0; c < kChannels; ++c) {
        if (a.PointCount(c) != b.PointCount(c))
            return false;
        std::vector<ScopePoint> pa, pb;
        a.ForEachPoint(c, [&](double x, double y, bool v) { pa.push_back({x, v ? std::optional<double>(y) : std::nullopt}); });
        b.ForEachPoint(c, [&](double x, double y, bool v) { pb.push_back({x, v ? std::optional<double>(y) : std::nullopt}); });
        if (pa != pb)
            return false;
    }
    return true;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[(v.size() - 1) / 2];
}

const CPlotWidget *source = nullptr;
const ScopeData *setup = nullptr;
fs::path folder;
std::vector<double> saveSeconds, loadSeconds, fileLoadSeconds;
bool failed = false;

void Save(benchmark::State &state)
{
    const fs::path path = folder / "save.sco";
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        std::string error;
        if (!CScopeFile::Save(path, collect(*source, *setup), &error)) {
            std::fprintf(stderr, "bench_graph_scope_io: %s\n", error.c_str());
            failed = true;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        saveSeconds.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
}

void Load(benchmark::State &state)
{
    const fs::path path = folder / "capture.sco";
    for (auto _ : state) {
        CPlotWidget plot;
        const Clock::time_point start = Clock::now();
        ScopeData d;
        std::string error;
        if (!CScopeFile::Load(path, &d, &error)) {
            std::fprintf(stderr, "bench_graph_scope_io: %s\n", error.c_str());
            failed = true;
        }
        const double file = std::chrono::duration<double>(Clock::now() - start).count();
        show(plot, d);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        fileLoadSeconds.push_back(file);
        loadSeconds.push_back(seconds);
        state.SetIterationTime(seconds);
        state.counters["file_only_s"] = file;
    }
}

BENCHMARK(Save)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Load)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// sco.py's read of the file, timed inside Python; negative when it failed.
double pythonSeconds(const fs::path &file)
{
    const char *python = std::getenv("CORVANE_PYTHON");
    const corvane::testkit::ChildResult r = corvane::testkit::runChild(
        {python && *python ? python : "/usr/bin/python3", CORVANE_SCO_PY, "time", file.string()},
        std::chrono::minutes(5));
    if (r.exitCode != 0) {
        std::fprintf(stderr, "bench_graph_scope_io: sco.py failed: %s\n", r.output.c_str());
        return -1;
    }
    return std::atof(r.output.c_str());
}

const char *verdict(bool ok)
{
    return ok ? "within target" : "MISSED";
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::string pattern = (fs::temp_directory_path() / "scopeio.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("bench_graph_scope_io: mkdtemp");
        return 1;
    }
    folder = pattern;
    struct Cleanup {
        ~Cleanup() { fs::remove_all(folder); }
    } cleanup;

    CPlotWidget plot;
    ScopeData data;
    makeCapture(plot, data);
    source = &plot;
    setup = &data;

    // The file every load reads, and the round trip checked once.
    {
        std::string error;
        if (!CScopeFile::Save(folder / "capture.sco", collect(plot, data), &error)) {
            std::fprintf(stderr, "bench_graph_scope_io: %s\n", error.c_str());
            return 1;
        }
        ScopeData back;
        CPlotWidget shown;
        if (!CScopeFile::Load(folder / "capture.sco", &back, &error)) {
            std::fprintf(stderr, "bench_graph_scope_io: %s\n", error.c_str());
            return 1;
        }
        show(shown, back);
        if (!samePoints(plot, shown)) {
            std::fputs("bench_graph_scope_io: the loaded points differ from the saved ones\n", stderr);
            return 1;
        }
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::vector<double> python;
    for (std::size_t k = 0; k < std::max<std::size_t>(1, fileLoadSeconds.size()); ++k) {
        const double s = pythonSeconds(folder / "capture.sco");
        if (s < 0)
            return 1;
        python.push_back(s);
    }
    const double save = median(saveSeconds), load = median(loadSeconds);
    const double file = median(fileLoadSeconds), py = median(python);
    const double ratio = file > 0 ? py / file : 0;
    std::printf("\nscope file of %d channels x %d points (%.1f MB), medians of %zu runs:\n", kChannels,
                kPoints, static_cast<double>(fs::file_size(folder / "capture.sco")) / 1e6, loadSeconds.size());
    std::printf("  save (plot to file)        %7.3f s  (<= 1.5)  %s\n", save, verdict(save <= 1.5));
    std::printf("  load (file to plot)        %7.3f s  (<= 1.5)  %s\n", load, verdict(load <= 1.5));
    std::printf("  load of the file alone     %7.3f s\n", file);
    std::printf("  sco.py read of the file    %7.3f s: ours %.1fx faster  (>= 5)  %s\n", py, ratio,
                verdict(ratio >= 5));
    return failed ? 1 : 0;
}
