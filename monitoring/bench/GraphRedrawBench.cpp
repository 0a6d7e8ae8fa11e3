// bench_graph_redraw: the time plot's repaint with four traces of 432,000
// points each (12 hours at 100 ms: a random walk with one-sample spikes and
// gaps), 1500 x 700 pixels on the offscreen platform.
//   Repaint12h    the whole 12 h capture in view: median <= 10 ms, p95 <= 15 ms
//   Polyline12h   QPainter::drawPolyline of every point, same image and pens:
//                 the repaint must be 20 times faster or more
//   Repaint60s    the newest 60 s in view: median <= 3 ms
//   Append        4 x 432,000 points added one by one, as the sampling does:
//                 <= 50 ns per point amortised, <= 24 bytes held per point
// The figures are printed after the runs with their targets; they are never
// asserted (the machine is shared). Before any timing the repaint is checked
// against the reference drawing, one trace at a time: the columns each
// colours stay within one pixel of each other.
//
//   bench_graph_redraw --benchmark_repetitions=5
// A short run (the smoke test under the sanitizers) sets smaller sizes:
//   CORVANE_GRAPH_POINTS=20000 CORVANE_GRAPH_REPAINTS=3 bench_graph_redraw
#include "corvane/instruments/PlotWidget.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

using corvane::instruments::CPlotWidget;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTraces = 4;
constexpr double kDay = 86400.0;
constexpr double kSpan12h = 43200.0 / kDay;
constexpr double kSpan60s = 60.0 / kDay;
const QSize kSize(1500, 700);

int envInt(const char *name, int fallback)
{
    const char *v = std::getenv(name);
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : fallback;
}

// Sizes: the full figures by default, smaller ones for a quick run.
const int kPoints = envInt("CORVANE_GRAPH_POINTS", 432000);
const int kRepaints = envInt("CORVANE_GRAPH_REPAINTS", 40);

const QColor kColours[kTraces] = {QColor(231, 255, 181), QColor(148, 255, 222), QColor(255, 105, 255),
                                  QColor(214, 215, 214)};

struct Capture {
    std::vector<double> x;
    std::array<std::vector<double>, kTraces> y; // NaN: a gap
};

// 12 hours at an even step; each trace walks in its own band of -100 ... 100.
Capture makeCapture(int points)
{
    Capture c;
    const double step = kSpan12h / points;
    c.x.resize(points);
    for (int k = 0; k < points; ++k)
        c.x[k] = k * step;
    std::mt19937 rng(20260);
    std::normal_distribution<double> walk(0, 0.8);
    std::uniform_int_distribution<int> chance(0, 9999);
    for (int t = 0; t < kTraces; ++t) {
        auto &ys = c.y[t];
        ys.resize(points);
        const double centre = -75 + 50 * t;
        double y = centre;
        int gapLeft = 0;
        for (int k = 0; k < points; ++k) {
            y = std::clamp(y + walk(rng), centre - 20, centre + 20);
            ys[k] = y;
            const int roll = chance(rng);
            if (roll < 3)
                ys[k] = centre + (roll == 0 ? 24 : -24); // a one-sample spike
            else if (roll == 3 && gapLeft == 0)
                gapLeft = 1 + chance(rng) % 400; // a silent spell of up to 40 s
            if (gapLeft > 0) {
                ys[k] = std::numeric_limits<double>::quiet_NaN();
                --gapLeft;
            }
        }
    }
    return c;
}

void setUpPlot(CPlotWidget &plot)
{
    plot.SetLegend(true);
    plot.SetGrid(true);
    plot.SetYTracking(0, false);
    plot.SetYRange(0, -110, 220);
    plot.SetXRange(0, kSpan12h);
    for (int t = 0; t < kTraces; ++t) {
        plot.AddTrace();
        plot.SetTraceColor(t, kColours[t]);
        plot.SetTraceTitle(t, QStringLiteral("Channel %1").arg(t + 1));
    }
}

void fill(CPlotWidget &plot, const Capture &c)
{
    for (int t = 0; t < kTraces; ++t) {
        const auto &ys = c.y[t];
        for (std::size_t k = 0; k < c.x.size(); ++k) {
            if (std::isnan(ys[k]))
                plot.AddGap(t, c.x[k]);
            else
                plot.AddPoint(t, c.x[k], ys[k]);
        }
    }
}

// The reference: the plot without traces, then every point of the visible
// ones as polylines broken at the gaps, through the same mapping.
void drawReference(QPainter &p, const CPlotWidget &plot, const Capture &c, const bool (&visible)[kTraces])
{
    const QRect area = plot.plotArea(kSize);
    const double xMin = plot.XMin(), xSpan = plot.XSpan();
    const double yMin = plot.YMin(0), ySpan = plot.YSpan(0);
    p.setClipRect(area);
    QPolygonF line;
    line.reserve(static_cast<int>(c.x.size()));
    for (int t = 0; t < kTraces; ++t) {
        if (!visible[t])
            continue;
        p.setPen(QPen(kColours[t], 1));
        const auto &ys = c.y[t];
        const auto flush = [&] {
            if (line.size() > 1)
                p.drawPolyline(line);
            else if (line.size() == 1)
                p.drawPoint(line.front());
            line.clear();
        };
        for (std::size_t k = 0; k < c.x.size(); ++k) {
            if (std::isnan(ys[k])) {
                flush();
                continue;
            }
            line.append(QPointF(area.left() + (c.x[k] - xMin) * area.width() / xSpan,
                                area.bottom() + 1 - (ys[k] - yMin) * area.height() / ySpan));
        }
        flush();
    }
    p.setClipping(false);
}

struct Extent {
    int top = -1, bottom = -1;
};

std::vector<Extent> columnsOf(const QImage &image, const QRect &area, const QColor &colour)
{
    std::vector<Extent> out(area.width());
    const QRgb want = colour.rgb();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int c = 0; c < area.width(); ++c) {
            if ((line[area.left() + c] & 0xFFFFFF) == (want & 0xFFFFFF)) {
                if (out[c].top < 0)
                    out[c].top = y;
                out[c].bottom = y;
            }
        }
    }
    return out;
}

// Per trace: every column the reference draws, ours draws within one pixel
// (top and bottom, against the neighbouring columns as well), and a column
// the reference leaves empty stays empty in ours.
bool sameDrawing(CPlotWidget &plot, const Capture &c)
{
    const QRect area = plot.plotArea(kSize);
    bool same = true;
    for (int t = 0; t < kTraces; ++t) {
        bool visible[kTraces] = {};
        visible[t] = true;
        for (int u = 0; u < kTraces; ++u)
            plot.SetTraceVisible(u, u == t);
        const QImage ours = plot.ToImage(kSize);
        for (int u = 0; u < kTraces; ++u)
            plot.SetTraceVisible(u, false);
        QImage reference = plot.ToImage(kSize);
        {
            QPainter p(&reference);
            drawReference(p, plot, c, visible);
        }
        const auto a = columnsOf(ours, area, kColours[t]);
        const auto b = columnsOf(reference, area, kColours[t]);
        int bad = 0;
        for (int col = 0; col < area.width(); ++col) {
            if (b[col].top < 0) {
                bad += a[col].top >= 0;
                continue;
            }
            int top = std::numeric_limits<int>::max(), bottom = -1;
            for (int d = std::max(0, col - 1); d <= std::min(area.width() - 1, col + 1); ++d) {
                if (a[d].top >= 0) {
                    top = std::min(top, a[d].top);
                    bottom = std::max(bottom, a[d].bottom);
                }
            }
            bad += bottom < 0 || top > b[col].top + 1 || bottom < b[col].bottom - 1;
        }
        if (bad > 0) {
            std::fprintf(stderr, "bench_graph_redraw: trace %d differs from the reference in %d columns\n",
                         t + 1, bad);
            same = false;
        }
    }
    for (int u = 0; u < kTraces; ++u)
        plot.SetTraceVisible(u, true);
    return same;
}

double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // Nearest rank.
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
    return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

const Capture *capture = nullptr;
CPlotWidget *shown = nullptr;
bool failed = false;
std::vector<double> repaint12hMs, polylineMs, repaint60sMs, appendNsPerPoint, bytesPerPoint;

// One full repaint of the widget on the offscreen platform.
double repaintMs()
{
    const int before = shown->PaintCount();
    const Clock::time_point start = Clock::now();
    shown->repaint();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (shown->PaintCount() != before + 1) {
        std::fputs("bench_graph_redraw: repaint() did not paint\n", stderr);
        failed = true;
    }
    return ms;
}

void Repaint12h(benchmark::State &state)
{
    shown->SetXRange(0, kSpan12h);
    for (auto _ : state) {
        const double ms = repaintMs();
        repaint12hMs.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    state.counters["points"] = static_cast<double>(kTraces) * kPoints;
}

void Polyline12h(benchmark::State &state)
{
    shown->SetXRange(0, kSpan12h);
    QImage image(kSize, QImage::Format_RGB32);
    const bool all[kTraces] = {true, true, true, true};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        {
            QPainter p(&image);
            p.fillRect(image.rect(), Qt::black);
            drawReference(p, *shown, *capture, all);
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        polylineMs.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
}

void Repaint60s(benchmark::State &state)
{
    shown->SetXRange(capture->x.back() - kSpan60s, kSpan60s);
    for (auto _ : state) {
        const double ms = repaintMs();
        repaint60sMs.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    shown->SetXRange(0, kSpan12h);
}

void Append(benchmark::State &state)
{
    for (auto _ : state) {
        CPlotWidget plot;
        setUpPlot(plot);
        plot.SetTracking(true);
        const Clock::time_point start = Clock::now();
        // Sample by sample across the four traces, as the sampling adds them.
        for (std::size_t k = 0; k < capture->x.size(); ++k) {
            for (int t = 0; t < kTraces; ++t) {
                const double y = capture->y[t][k];
                if (std::isnan(y))
                    plot.AddGap(t, capture->x[k]);
                else
                    plot.AddPoint(t, capture->x[k], y);
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        const double points = static_cast<double>(kTraces) * kPoints;
        appendNsPerPoint.push_back(seconds * 1e9 / points);
        std::size_t bytes = 0;
        for (int t = 0; t < kTraces; ++t)
            bytes += plot.TraceBytes(t);
        bytesPerPoint.push_back(static_cast<double>(bytes) / points);
        state.counters["ns_per_point"] = appendNsPerPoint.back();
        state.counters["bytes_per_point"] = bytesPerPoint.back();
    }
}

BENCHMARK(Repaint12h)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRepaints);
BENCHMARK(Polyline12h)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(std::max(1, kRepaints / 8));
BENCHMARK(Repaint60s)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRepaints);
BENCHMARK(Append)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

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
    const Capture data = makeCapture(kPoints);
    capture = &data;

    CPlotWidget plot;
    setUpPlot(plot);
    plot.SetTracking(false);
    fill(plot, data);
    plot.resize(kSize);
    plot.show();
    shown = &plot;
    // The first paint comes once the offscreen window is exposed.
    const Clock::time_point shownAt = Clock::now();
    while (plot.PaintCount() == 0 && Clock::now() - shownAt < std::chrono::seconds(10))
        app.processEvents(QEventLoop::AllEvents, 10);
    if (plot.PaintCount() == 0) {
        std::fputs("bench_graph_redraw: the plot was never painted\n", stderr);
        return 1;
    }
    if (!sameDrawing(plot, data))
        return 1;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double m12 = quantile(repaint12hMs, 0.5), p95 = quantile(repaint12hMs, 0.95);
    const double poly = quantile(polylineMs, 0.5), m60 = quantile(repaint60sMs, 0.5);
    const double ratio = m12 > 0 ? poly / m12 : 0;
    const double ns = quantile(appendNsPerPoint, 0.5), bytes = quantile(bytesPerPoint, 0.5);
    std::printf("\nplot of %d traces x %d points, %dx%d px, all repetitions:\n", kTraces, kPoints,
                kSize.width(), kSize.height());
    std::printf("  12 h repaint     median %7.2f ms  (<= 10)  %s\n", m12, verdict(m12 <= 10));
    std::printf("  12 h repaint     p95    %7.2f ms  (<= 15)  %s\n", p95, verdict(p95 <= 15));
    std::printf("  every-point polyline median %7.2f ms: repaint %.1fx faster  (>= 20)  %s\n", poly, ratio,
                verdict(ratio >= 20));
    std::printf("  60 s repaint     median %7.2f ms  (<= 3)  %s\n", m60, verdict(m60 <= 3));
    std::printf("  append           %7.1f ns per point  (<= 50)  %s\n", ns, verdict(ns <= 50));
    std::printf("  held             %7.1f bytes per point  (<= 24)  %s\n", bytes, verdict(bytes <= 24));
    return 0;
}
