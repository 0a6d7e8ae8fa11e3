// A time plot of a few traces against x in days, drawn with QPainter.
// Each pixel column of a trace is drawn from a min/max summary (blocks of
// points and a binary search on x), so a repaint costs the same whatever
// the number of points: a column shows its extent and joins its neighbours
// through its first and last points; a gap breaks the line. A trace whose x
// ever decreases is drawn point by point.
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

#include <cstdint>
#include <functional>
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
    static constexpr int kBlock = 16;
    struct Block {
        float min;
        float max;
        std::uint32_t minAt;
        std::uint32_t maxAt;
    };
    struct Trace {
        QString title;
        QColor color{Qt::white};
        int width = 1;
        bool visible = true;
        int axis = 0;
        std::vector<double> x;
        std::vector<double> y; // NaN: a gap
        std::vector<Block> blocks;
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
    bool m_dragging = false;
    int m_dragX = 0;
    double m_dragMin = 0;
};

} // namespace corvane::instruments
