// bench_graph_scope_io: a capture of four channels × 432,000 points (12
// hours at 100 ms, a random walk with gaps) saved to and loaded from a scope
// file. Targets: save ≤ 1.5 s, load ≤ 1.5 s; monitoring/tests/sco.py
// reading the same file with its numbers (timed inside the interpreter, so
// without its start): our load ≥ 5× faster.
//
// CORVANE_GRAPH_POINTS sets the points per channel (the smoke run takes few).
//   bench_graph_scope_io --benchmark_repetitions=3
#include "corvane/graph/ScopeFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace corvane::graph;
using Clock = std::chrono::steady_clock;

int g_points = 432000;
std::filesystem::path g_file;
ScopeData g_data;
double g_save = 0, g_load = 0;
bool g_failed = false;

ScopeData capture()
{
    ScopeData d;
    d.elapsedSeconds = 43200;
    d.timeSpanIndex = 24;
    std::mt19937 random(3);
    std::normal_distribution<double> step(0, 0.7);
    std::uniform_int_distribution<int> rare(0, 2999);
    for (int c = 0; c < 4; ++c) {
        ScopeChannel &ch = d.channels[c];
        ch.on = 1;
        ch.id = 1;
        ch.addr = static_cast<std::int16_t>(0x310 + c);
        ch.addrIndex = c + 1;
        ch.idName = c < 2 ? "TCP_127.0.0.2" : "RTU_1";
        ch.addrName = ch.idName.substr(0, 3) + "_CH";
        double y = 50;
        d.points[c].reserve(g_points);
        for (int i = 0; i < g_points; ++i) {
            y += step(random);
            const double x = i * 0.1 / 86400;
            d.points[c].push_back({x, rare(random) == 0 ? std::nullopt : std::optional<double>(y)});
        }
    }
    return d;
}

void Save(benchmark::State &state)
{
    for (auto _ : state) {
        const auto start = Clock::now();
        std::string error;
        if (!CScopeFile::Save(g_file, g_data, &error)) {
            std::fprintf(stderr, "bench_graph_scope_io: %s\n", error.c_str());
            g_failed = true;
        }
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(s);
        g_save = std::max(g_save, s);
    }
}
BENCHMARK(Save)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void Load(benchmark::State &state)
{
    for (auto _ : state) {
        ScopeData d;
        std::string error;
        const auto start = Clock::now();
        const bool ok = CScopeFile::Load(g_file, &d, &error);
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(s);
        g_load = std::max(g_load, s);
        if (!ok || d.points != g_data.points) {
            std::fprintf(stderr, "bench_graph_scope_io: the capture did not come back (%s)\n", error.c_str());
            g_failed = true;
        }
    }
}
BENCHMARK(Load)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The seconds sco.py takes to read the file and its numbers, timed in the
// interpreter; a negative value when it could not run.
double scoPySeconds()
{
    const std::filesystem::path out = g_file.string() + ".time";
    const std::string script =
        "import sys, time\n"
        "sys.path.insert(0, sys.argv[1])\n"
        "import sco\n"
        "data = open(sys.argv[2], 'rb').read()\n"
        "t = time.perf_counter()\n"
        "s = sco.read(data)\n"
        "n = 0\n"
        "for c in s['channels']:\n"
        "    pts = [(float(x.replace(b',', b'.')), None if y == b'Null' else float(y.replace(b',', b'.')))"
        " for x, y in c['points']]\n"
        "    n += len(pts)\n"
        "open(sys.argv[3], 'w').write('%r %d' % (time.perf_counter() - t, n))\n";
    const std::filesystem::path py = g_file.string() + ".py";
    std::FILE *f = std::fopen(py.c_str(), "w");
    if (!f)
        return -1;
    std::fputs(script.c_str(), f);
    std::fclose(f);
    const std::string command = "/usr/bin/python3 '" + py.string() + "' '" + CORVANE_SCO_DIR + "' '"
                                + g_file.string() + "' '" + out.string() + "'";
    if (std::system(command.c_str()) != 0)
        return -1;
    double seconds = -1;
    long points = 0;
    if (std::FILE *r = std::fopen(out.c_str(), "r")) {
        if (std::fscanf(r, "%lf %ld", &seconds, &points) != 2)
            seconds = -1;
        std::fclose(r);
    }
    std::filesystem::remove(py);
    std::filesystem::remove(out);
    if (points != 4L * g_points)
        return -1;
    return seconds;
}

void report(const char *what, double value, const char *unit, bool within, const char *target)
{
    std::printf("%-34s %10.3f %-3s target %-8s %s\n", what, value, unit, target, within ? "ok" : "OUTSIDE");
}

} // namespace

int main(int argc, char **argv)
{
    if (const char *env = std::getenv("CORVANE_GRAPH_POINTS"))
        g_points = std::max(10, std::atoi(env));
    g_file = std::filesystem::temp_directory_path() / ("bench_graph_scope_io_" + std::to_string(::getpid()) + ".sco");
    g_data = capture();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double py = scoPySeconds();
    std::error_code ignored;
    const auto bytes = std::filesystem::file_size(g_file, ignored);
    std::filesystem::remove(g_file, ignored);
    std::printf("\n%d points per channel, %llu bytes; the machine is shared, so the figures swing\n", g_points,
                static_cast<unsigned long long>(bytes));
    report("save, slowest", g_save, "s", g_save <= 1.5, "<= 1.5");
    report("load, slowest", g_load, "s", g_load <= 1.5, "<= 1.5");
    if (py < 0) {
        std::puts("sco.py did not read the file");
        g_failed = true;
    } else {
        const double ratio = g_load > 0 ? py / g_load : 0;
        report("sco.py read", py, "s", true, "-");
        report("sco.py / our load", ratio, "x", ratio >= 5, ">= 5");
    }
    return g_failed ? 1 : 0;
}
