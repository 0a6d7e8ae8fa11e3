// A time plot of a few traces against x in days, drawn with QPainter.
// Each pixel column of a trace is drawn from a min/max pyramid over its
// points and a search on x, so a repaint costs the same whatever the number
// of points: a column shows its extent and joins its neighbours through its
// first and last points; a gap breaks the line. A trace whose x ever
// decreases is drawn point by point. Adding points asks for one repaint
// until the plot has painted.
//
// Y axes are named "Y-Axis 1", "Y-Axis 2", ... in the order they are added
// and stacked by start and stop percentages of the height. Frozen: new
// data no longer scrolls x. Browse: drag pans, the wheel zooms, a
// double-click returns to the range before browsing.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

class QPainter;

namespace corvane::instruments {

class CPlotWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CPlotWidget(QWidget *parent = nullptr);
    ~CPlotWidget() override;

    // Traces.
    void RemoveAllTraces();
    int AddTrace();
    int TraceCount() const { return static_cast<int>(m_traces.size()); }
    void SetTraceTitle(int trace, const QString &title);
    QString TraceTitle(int trace) const;
    void SetTraceColor(int trace, const QColor &color);
    QColor TraceColor(int trace) const;
    void SetTraceWidth(int trace, int pixels);
    void SetTraceVisible(int trace, bool visible);
    bool TraceVisible(int trace) const;
    // Binds the trace to the y axis of that name; false when there is none.
    bool SetTraceAxis(int trace, const QString &axisName);
    int TraceAxis(int trace) const;
    void AddPoint(int trace, double x, double y);
    void AddGap(int trace, double x);
    void ClearTrace(int trace);
    int PointCount(int trace) const;
    // The points in order; a gap has no value (valid false).
    void ForEachPoint(int trace, const std::function<void(double x, double y, bool valid)> &visit) const;
    // Bytes held for the points of a trace (summary included).
    std::size_t TraceBytes(int trace) const;

    // X axis, in days; labels "hh:mm:ss".
    void SetXRange(double min, double span);
    double XMin() const { return m_xMin; }
    double XSpan() const { return m_xSpan; }
    // The largest x of any trace (0 without points).
    double XMax() const;
    void SetTracking(bool follow) { m_follow = follow; }
    bool Tracking() const { return m_follow; }
    void SetFrozen(bool frozen);
    bool IsFrozen() const { return m_frozen; }
    void SetBrowse(bool browse);
    bool IsBrowse() const { return m_browse; }

    // Y axes.
    void RemoveAllYAxes();
    int AddYAxis();
    int YAxisCount() const { return static_cast<int>(m_axes.size()); }
    QString YAxisName(int axis) const;
    void SetYAxisPlacement(int axis, double startPercent, double stopPercent);
    double YAxisStart(int axis) const;
    double YAxisStop(int axis) const;
    void SetYRange(int axis, double min, double span);
    double YMin(int axis) const;
    double YSpan(int axis) const;
    // Auto scale: the range grows to fit the visible data; never shrinks.
    void SetYTracking(int axis, bool track);
    bool YTracking(int axis) const;
    void SetYAxisColor(int axis, const QColor &color);
    QColor YAxisColor(int axis) const;
    double YTickStep(int axis) const;

    // Look.
    void SetGrid(bool on);
    bool Grid() const { return m_grid; }
    void SetLegend(bool on);
    bool Legend() const { return m_legend; }
    void SetCursorAll(bool on) { m_cursorAll = on; update(); }
    bool CursorAll() const { return m_cursorAll; }
    void SetColors(const QColor &background, const QColor &text, const QColor &grid, const QColor &cursor);
    QColor BackgroundColor() const { return m_background; }
    QColor TextColor() const { return m_text; }
    QColor GridColor() const { return m_gridColor; }
    QColor CursorColor() const { return m_cursor; }
    void SetTitle(const QString &title) { m_title = title; update(); }

    // The rectangle of the traces inside a plot of `size`.
    QRect plotArea(const QSize &size) const;
    // Renders the plot into a painter over `size` (screen or print).
    void Render(QPainter &painter, const QSize &size) const;
    QImage ToImage(const QSize &size) const;
    // Full repaints since creation (tests and benchmarks).
    int PaintCount() const { return m_paints; }

    // Antialiasing off gives the exact pixels the tests compare.
    void SetAntialiasing(bool on) { m_antialias = on; }

signals:
    void xRangeChanged(double oldMin, double oldSpan, double newMin, double newSpan);
    void yRangeChanged(int axis, double oldMin, double oldSpan, double newMin, double newSpan);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    // A trace's points, in chunks of a fixed size (nothing is copied as the
    // trace grows, and at most one chunk is partly used), with a min/max
    // pyramid: a level-0 block summarises 16 points, a block of each further
    // level 16 blocks of the level below. A block is written once it is
    // complete, so an append costs O(1) amortised.
    class Points
    {
    public:
        std::size_t size() const { return m_count; }
        bool empty() const { return m_count == 0; }
        double x(std::size_t at) const { return m_chunks[at / kChunk]->at[at % kChunk].x; }
        double y(std::size_t at) const { return m_chunks[at / kChunk]->at[at % kChunk].y; }
        void push(double x, double y);
        void clear();
        std::size_t bytes() const;
        // The first index from `from` on whose x is not below (lowerBound) or
        // above (upperBound) `value`; x must not decrease. The search starts
        // where the mean step puts `value`, so evenly sampled traces cost a
        // probe or two.
        std::size_t lowerBound(std::size_t from, double value) const;
        std::size_t upperBound(std::size_t from, double value) const;
        // The least and the greatest y of some points, gaps left out; both
        // NaN when there are only gaps.
        struct Extent {
            double min = std::numeric_limits<double>::quiet_NaN();
            double max = std::numeric_limits<double>::quiet_NaN();
            bool empty() const { return std::isnan(min); }
            // NaN bounds add nothing.
            void widen(double lo, double hi)
            {
                if (!(lo >= min) && !std::isnan(lo))
                    min = lo;
                if (!(hi <= max) && !std::isnan(hi))
                    max = hi;
            }
        };
        // The extent of the points [from, to).
        Extent minMax(std::size_t from, std::size_t to) const;
        // Asks the processor to fetch the level-0 block around `at`, whose
        // points a minMax ending or starting there reads one by one.
        void prefetchBlock(std::size_t at) const;

    private:
        static constexpr std::size_t kChunk = 256;
        static constexpr std::size_t kLeaf = 16; // points of a level-0 block
        static constexpr std::size_t kFan = 16; // blocks of a block one level up
        // x beside y: the search on x brings the values it lands on along.
        struct alignas(64) Chunk {
            struct {
                double x;
                double y; // NaN: a gap
            } at[kChunk];
        };
        template <class Before>
        std::size_t search(std::size_t from, double value, Before before) const;
        // Widens `e` by the points [from, to) one by one.
        void widenByPoints(Extent &e, std::size_t from, std::size_t to) const;
        void summarise();

        std::vector<std::unique_ptr<Chunk>> m_chunks;
        std::vector<std::vector<Extent>> m_levels;
        std::size_t m_count = 0;
    };
    struct Trace {
        QString title;
        QColor color{Qt::white};
        int width = 1;
        bool visible = true;
        int axis = 0;
        Points points;
        bool monotonic = true;
    };
    struct Axis {
        double min = 0;
        double span = 100;
        double start = 0;
        double stop = 100;
        bool track = true;
        QColor color{Qt::white};
    };
    struct Layout;

    void moveXRange(double min, double span);
    void autoScale();
    void drawTrace(QPainter &p, const Trace &t, const Layout &l) const;

    std::vector<Trace> m_traces;
    std::vector<Axis> m_axes;
    double m_xMin = 0;
    double m_xSpan = 1.0 / 1440;
    double m_browseMin = 0;
    double m_browseSpan = 1.0 / 1440;
    bool m_follow = true;
    bool m_frozen = false;
    bool m_browse = false;
    bool m_grid = true;
    bool m_legend = true;
    bool m_cursorAll = false;
    bool m_antialias = false;
    QColor m_background{Qt::black};
    QColor m_text{Qt::white};
    QColor m_gridColor{0, 128, 0};
    QColor m_cursor{Qt::yellow};
    QString m_title;
    int m_paints = 0;
    // An update is asked for and not yet painted: further points need not
    // ask again.
    bool m_updatePending = false;
    bool m_dragging = false;
    int m_dragX = 0;
    double m_dragMin = 0;
};

} // namespace corvane::instruments
