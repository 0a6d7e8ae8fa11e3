// bench_graph_redraw: the graph monitor's plot with four traces of 432,000
// points each (a random walk with gaps and one-sample spikes, 100 ms apart:
// 12 hours), drawn offscreen at 1500 × 700 pixels.
//
// - Redraw12h: a full repaint with the whole 12 hours in view. Targets:
//   median ≤ 10 ms, p95 ≤ 15 ms.
// - Polyline12h: the same picture by QPainter::drawPolyline of every point,
//   for comparison: ours ≥ 20× faster.
// - Redraw60s: a full repaint of the last minute. Target: median ≤ 3 ms.
// - Append: adding the points. Targets: ≤ 50 ns per point amortised,
//   ≤ 24 bytes per point.
//
// CORVANE_GRAPH_POINTS sets the points per trace (the smoke run takes few).
//   bench_graph_redraw --benchmark_repetitions=5
#include "corvane/instruments/PlotWidget.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using corvane::instruments::CPlotWidget;
using Clock = std::chrono::steady_clock;

constexpr double kPeriod = 0.1 / 86400; // 100 ms in days
int g_points = 432000;
CPlotWidget *g_plot = nullptr;
// The traces' points for the reference drawing: runs between gaps.
std::vector<std::vector<std::vector<QPointF>>> g_runs;
double g_appendNs = 0;
double g_bytesPerPoint = 0;
double g_ours12h = 0, g_polyline12h = 0, g_ours60s = 0, g_p95 = 0;

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

void fill(CPlotWidget &plot)
{
    std::mt19937 random(7);
    std::normal_distribution<double> step(0, 0.4);
    std::uniform_int_distribution<int> rare(0, 4999);
    g_runs.assign(4, {});
    // The values first, so that only the appends are timed.
    std::vector<std::vector<double>> values(4);
    for (int t = 0; t < 4; ++t) {
        double y = 50;
        g_runs[t].emplace_back();
        values[t].reserve(g_points);
        for (int i = 0; i < g_points; ++i) {
            const int r = rare(random);
            if (r == 0) {
                values[t].push_back(std::nan(""));
                g_runs[t].emplace_back();
                continue;
            }
            y = std::clamp(y + step(random), 0.0, 100.0);
            const double v = r == 1 ? 100.0 - y : y; // a one-sample spike
            values[t].push_back(v);
            g_runs[t].back().push_back(QPointF(i * kPeriod, v));
        }
    }
    const auto start = Clock::now();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < g_points; ++i) {
            const double v = values[t][i];
            if (std::isnan(v))
                plot.AddGap(t, i * kPeriod);
            else
                plot.AddPoint(t, i * kPeriod, v);
        }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    g_appendNs = ns / (4.0 * g_points);
    std::size_t bytes = 0;
    for (int t = 0; t < 4; ++t)
        bytes += plot.TraceBytes(t);
    g_bytesPerPoint = static_cast<double>(bytes) / (4.0 * g_points);
}

// Every point of the visible range through drawPolyline, in the plot's
// coordinates: the cost the summary saves.
void drawReference(QPainter &p, const QSize &size)
{
    p.fillRect(QRect(QPoint(0, 0), size), Qt::black);
    const QRect area = g_plot->plotArea(size);
    const double xMin = g_plot->XMin(), xSpan = g_plot->XSpan();
    const double yMin = g_plot->YMin(0), ySpan = g_plot->YSpan(0);
    std::vector<QPointF> line;
    for (int t = 0; t < 4; ++t) {
        p.setPen(QPen(g_plot->TraceColor(t), 1));
        for (const auto &run : g_runs[t]) {
            line.clear();
            for (const QPointF &pt : run)
                if (pt.x() >= xMin && pt.x() <= xMin + xSpan)
                    line.push_back(QPointF(area.left() + (pt.x() - xMin) / xSpan * area.width(),
                                           area.bottom() - (pt.y() - yMin) / ySpan * area.height()));
            if (line.size() > 1)
                p.drawPolyline(line.data(), static_cast<int>(line.size()));
        }
    }
}

void redraw(benchmark::State &state, double spanDays, double *median, double *p95)
{
    const QSize size(1500, 700);
    QImage image(size, QImage::Format_RGB32);
    const double end = (g_points - 1) * kPeriod;
    g_plot->SetXRange(std::max(0.0, end - spanDays), spanDays);
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = Clock::now();
        QPainter p(&image);
        g_plot->Render(p, size);
        p.end();
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        times.push_back(s * 1000);
        state.SetIterationTime(s);
    }
    *median = percentile(times, 0.5);
    if (p95)
        *p95 = percentile(times, 0.95);
    state.counters["median_ms"] = *median;
    if (p95)
        state.counters["p95_ms"] = *p95;
}

void Redraw12h(benchmark::State &state)
{
    redraw(state, 43200.0 / 86400, &g_ours12h, &g_p95);
}
BENCHMARK(Redraw12h)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void Redraw60s(benchmark::State &state)
{
    redraw(state, 60.0 / 86400, &g_ours60s, nullptr);
}
BENCHMARK(Redraw60s)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void Polyline12h(benchmark::State &state)
{
    const QSize size(1500, 700);
    QImage image(size, QImage::Format_RGB32);
    g_plot->SetXRange(0, 43200.0 / 86400);
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = Clock::now();
        QPainter p(&image);
        drawReference(p, size);
        p.end();
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        times.push_back(s * 1000);
        state.SetIterationTime(s);
    }
    g_polyline12h = percentile(times, 0.5);
    state.counters["median_ms"] = g_polyline12h;
}
BENCHMARK(Polyline12h)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void report(const char *what, double value, const char *unit, bool within, const char *target)
{
    std::printf("%-34s %10.3f %-6s target %-10s %s\n", what, value, unit, target, within ? "ok" : "OUTSIDE");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (const char *env = std::getenv("CORVANE_GRAPH_POINTS"))
        g_points = std::max(100, std::atoi(env));
    QApplication app(argc, argv);
    CPlotWidget plot;
    plot.resize(1500, 700);
    for (int t = 0; t < 4; ++t)
        plot.AddTrace();
    plot.RemoveAllYAxes();
    plot.AddYAxis();
    plot.SetYTracking(0, false);
    plot.SetYRange(0, 0, 100);
    plot.SetTracking(false);
    plot.SetFrozen(true);
    const QColor colours[] = {{231, 255, 181}, {148, 255, 222}, {255, 105, 255}, {214, 215, 214}};
    for (int t = 0; t < 4; ++t)
        plot.SetTraceColor(t, colours[t]);
    g_plot = &plot;
    fill(plot);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%d points per trace; the machine is shared, so the figures swing\n", g_points);
    report("full repaint, 12 h, median", g_ours12h, "ms", g_ours12h <= 10, "<= 10");
    report("full repaint, 12 h, p95", g_p95, "ms", g_p95 <= 15, "<= 15");
    const double ratio = g_ours12h > 0 ? g_polyline12h / g_ours12h : 0;
    report("drawPolyline of every point / ours", ratio, "x", ratio >= 20, ">= 20");
    report("full repaint, 60 s, median", g_ours60s, "ms", g_ours60s <= 3, "<= 3");
    report("append per point", g_appendNs, "ns", g_appendNs <= 50, "<= 50");
    report("bytes per point", g_bytesPerPoint, "B", g_bytesPerPoint <= 24, "<= 24");
    return 0;
}
