// The time plot on the offscreen platform: the column summary against a
// polyline of every point, gaps, tracking, axes and auto scale.
#include "corvane/instruments/PlotWidget.h"
#include "corvane/instruments/SwitchLed.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>
#include <random>

using corvane::instruments::CColourButton;
using corvane::instruments::CPlotWidget;
using corvane::instruments::CSwitchLed;

namespace {

const QColor kTrace(255, 0, 0);

struct Extent {
    int top = -1;
    int bottom = -1;
};

std::vector<Extent> columns(const QImage &image, const QRect &area)
{
    std::vector<Extent> out(area.width());
    for (int c = 0; c < area.width(); ++c) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (image.pixelColor(area.left() + c, y) == kTrace) {
                if (out[c].top < 0)
                    out[c].top = y;
                out[c].bottom = y;
            }
        }
    }
    return out;
}

std::vector<Extent> widened(const std::vector<Extent> &in)
{
    std::vector<Extent> out(in.size());
    for (std::size_t c = 0; c < in.size(); ++c) {
        for (std::size_t d = c == 0 ? 0 : c - 1; d <= std::min(in.size() - 1, c + 1); ++d) {
            if (in[d].top < 0)
                continue;
            if (out[c].top < 0 || in[d].top < out[c].top)
                out[c].top = in[d].top;
            out[c].bottom = std::max(out[c].bottom, in[d].bottom);
        }
    }
    return out;
}

void setUp(CPlotWidget &plot, double span)
{
    plot.SetLegend(false);
    plot.SetGrid(false);
    plot.SetColors(Qt::black, Qt::white, Qt::darkGreen, Qt::yellow);
    plot.SetYAxisColor(0, Qt::white);
    plot.AddTrace();
    plot.SetTraceColor(0, kTrace);
    plot.SetTracking(false);
    plot.SetXRange(0, span);
    plot.SetYTracking(0, false);
    plot.SetYRange(0, -60, 120);
}

} // namespace

class PlotWidgetTest : public QObject
{
    Q_OBJECT

private slots:
    void decimationMatchesEveryPointPolyline_data()
    {
        // Past the given sample the step shrinks fourfold (a faster scan
        // time), so the points no longer fall where the mean step says.
        QTest::addColumn<int>("faster");
        QTest::newRow("even") << 50000;
        QTest::newRow("scan time changed") << 25000;
    }

    void decimationMatchesEveryPointPolyline()
    {
        QFETCH(int, faster);
        CPlotWidget plot;
        const QSize size(900, 400);
        const int n = 50000;
        const double step = 1.0 / n;
        std::vector<double> xs(n);
        for (int k = 0; k < n; ++k)
            xs[k] = k < faster ? k * step : (faster + (k - faster) / 4.0) * step;
        setUp(plot, 1.0);
        std::mt19937 rng(11);
        std::normal_distribution<double> walk(0, 1.5);
        std::vector<double> ys(n);
        double y = 0;
        for (int k = 0; k < n; ++k) {
            y = std::clamp(y + walk(rng), -50.0, 50.0);
            ys[k] = y;
            if (k % 9973 == 500)
                ys[k] = 55; // a one-sample spike
            if (k >= 20000 && k < 20600)
                ys[k] = std::numeric_limits<double>::quiet_NaN(); // a gap
        }
        for (int k = 0; k < n; ++k) {
            if (std::isnan(ys[k]))
                plot.AddGap(0, xs[k]);
            else
                plot.AddPoint(0, xs[k], ys[k]);
        }
        const QImage ours = plot.ToImage(size);

        // The reference: the same plot without the trace, then every point.
        plot.SetTraceVisible(0, false);
        QImage reference = plot.ToImage(size);
        const QRect area = plot.plotArea(size);
        {
            QPainter p(&reference);
            p.setClipRect(area);
            p.setPen(QPen(kTrace, 1));
            const auto map = [&](int k) {
                return QPointF(area.left() + xs[k] * area.width(),
                               area.bottom() + 1 - (ys[k] + 60) * area.height() / 120.0);
            };
            QPolygonF line;
            for (int k = 0; k <= n; ++k) {
                if (k == n || std::isnan(ys[k])) {
                    if (line.size() > 1)
                        p.drawPolyline(line);
                    line.clear();
                    continue;
                }
                line << map(k);
            }
        }
        // A steep segment near a column's edge may put pixels into the
        // neighbour column in either drawing: each drawing's column must lie
        // within 1 px of the other's extent over that column and its two
        // neighbours, so no extreme is lost or made up beyond one column.
        const auto a = columns(ours, area);
        const auto b = columns(reference, area);
        const auto aw = widened(a);
        const auto bw = widened(b);
        const auto inside = [](const Extent &e, const Extent &w) {
            return e.top < 0 || (w.top >= 0 && e.top >= w.top - 1 && e.bottom <= w.bottom + 1);
        };
        int compared = 0;
        for (int c = 0; c < area.width(); ++c) {
            if (b[c].top < 0) {
                QVERIFY2(a[c].top < 0, qPrintable(QString("column %1 should be empty").arg(c)));
                continue;
            }
            QVERIFY2(a[c].top >= 0, qPrintable(QString("column %1 is empty").arg(c)));
            QVERIFY2(inside(a[c], bw[c]) && inside(b[c], aw[c]),
                     qPrintable(QString("column %1: %2..%3 against %4..%5")
                                    .arg(c).arg(a[c].top).arg(a[c].bottom).arg(b[c].top).arg(b[c].bottom)));
            ++compared;
        }
        QVERIFY(compared > area.width() / 2);
        // The gap's columns hold no trace pixel.
        const int gapFrom = area.left() + static_cast<int>(20010 * step * area.width()) - area.left();
        const int gapTo = static_cast<int>(20590 * step * area.width());
        for (int c = gapFrom + 1; c < gapTo - 1; ++c)
            QCOMPARE(a[c].top, -1);
    }

    void trackingAxesAndAutoScale()
    {
        CPlotWidget plot;
        plot.AddTrace();
        plot.SetYTracking(0, false);
        plot.SetYRange(0, 0, 100);
        QCOMPARE(plot.YTickStep(0), 25.0);
        plot.SetXRange(0, 10.0 / 86400);
        for (int k = 0; k < 300; ++k)
            plot.AddPoint(0, k * 0.1 / 86400, 50);
        QCOMPARE(plot.XMin() + plot.XSpan(), 29.9 / 86400);
        QCOMPARE(plot.XMax(), 29.9 / 86400);
        plot.SetFrozen(true);
        plot.AddPoint(0, 40.0 / 86400, 50);
        QCOMPARE(plot.XMin() + plot.XSpan(), 29.9 / 86400);

        // Auto scale grows the range to the data and never shrinks it.
        QSignalSpy spy(&plot, &CPlotWidget::yRangeChanged);
        plot.SetYTracking(0, true);
        plot.AddPoint(0, 41.0 / 86400, 130);
        QCOMPARE(plot.YMin(0) + plot.YSpan(0), 130.0);
        plot.AddPoint(0, 42.0 / 86400, -20);
        QCOMPARE(plot.YMin(0), -20.0);
        plot.AddPoint(0, 43.0 / 86400, 10);
        QCOMPARE(plot.YMin(0), -20.0);
        QCOMPARE(spy.count(), 2);

        plot.RemoveAllYAxes();
        for (int k = 0; k < 3; ++k)
            plot.AddYAxis();
        QCOMPARE(plot.YAxisName(2), QString("Y-Axis 3"));
        QVERIFY(plot.SetTraceAxis(0, "Y-Axis 3"));
        QCOMPARE(plot.TraceAxis(0), 2);
        QVERIFY(!plot.SetTraceAxis(0, "Y-Axis 4"));

        // Points and gaps come back in order; the memory per point stays small.
        int gaps = 0, points = 0;
        plot.AddGap(0, 44.0 / 86400);
        plot.ForEachPoint(0, [&](double, double, bool valid) { valid ? ++points : ++gaps; });
        QCOMPARE(gaps, 1);
        QCOMPARE(points, plot.PointCount(0) - 1);
        QVERIFY(plot.TraceBytes(0) <= 24u * plot.PointCount(0) + 4096);
    }

    void handMadeNumbersDrawWithoutHarm()
    {
        // A scope file may carry any number a text reads as: not a number,
        // infinities, values far off the axis. Each trace draws (thin and
        // wide, decimated and point by point) and the plot stays usable.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        for (int width : {1, 3}) {
            CPlotWidget plot;
            setUp(plot, 1.0);
            plot.SetTraceWidth(0, width);
            const std::pair<double, double> points[] = {{0, 1},     {nan, 2},  {inf, 3},  {0.5, inf},
                                                        {0.6, -inf}, {0.7, 1e300}, {0.8, -1e300}, {0.9, 5}};
            for (const auto &[x, y] : points) {
                plot.AddPoint(0, x, y);
                // Drawn after every point, so each number meets the drawing
                // path the trace is on at that moment.
                QCOMPARE(plot.ToImage(QSize(300, 200)).size(), QSize(300, 200));
            }
            const QImage image = plot.ToImage(QSize(300, 200));
            QCOMPARE(image.size(), QSize(300, 200));
            QCOMPARE(plot.PointCount(0), 8);
            // Decreasing x: the trace is drawn point by point from now on.
            plot.AddPoint(0, 0.1, 2);
            QCOMPARE(plot.ToImage(QSize(300, 200)).size(), QSize(300, 200));
        }
    }

    void browseNeverScrollsBelowZero()
    {
        CPlotWidget plot;
        plot.resize(600, 300);
        plot.AddTrace();
        plot.SetXRange(0.001, 0.01);
        plot.SetBrowse(true);
        QTest::mousePress(&plot, Qt::LeftButton, {}, QPoint(100, 100));
        QTest::mouseMove(&plot, QPoint(500, 100));
        QTest::mouseRelease(&plot, Qt::LeftButton, {}, QPoint(500, 100));
        QCOMPARE(plot.XMin(), 0.0);
        QTest::mouseDClick(&plot, Qt::LeftButton, {}, QPoint(300, 100));
        QCOMPARE(plot.XMin(), 0.001);
    }

    void switchAndColourButton()
    {
        CSwitchLed led;
        QSignalSpy toggled(&led, &CSwitchLed::toggled);
        led.click();
        QVERIFY(led.isChecked());
        QCOMPARE(toggled.count(), 1);
        CColourButton button;
        QSignalSpy chosen(&button, &CColourButton::colourChosen);
        button.SetChooser([](const QColor &) { return QColor(1, 2, 3); });
        button.click();
        QCOMPARE(button.Color(), QColor(1, 2, 3));
        QCOMPARE(chosen.count(), 1);
        button.SetChooser([](const QColor &) { return QColor(); });
        button.click();
        QCOMPARE(button.Color(), QColor(1, 2, 3));
    }
};

QTEST_MAIN(PlotWidgetTest)
#include "PlotWidgetTest.moc"
