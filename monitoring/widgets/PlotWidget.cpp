#include "corvane/instruments/PlotWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace corvane::instruments {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

QString dayText(double days)
{
    long long seconds = std::llround(days * 86400.0);
    if (seconds < 0)
        seconds = 0;
    return QString::asprintf("%02lld:%02lld:%02lld", (seconds / 3600) % 24, (seconds / 60) % 60,
                             seconds % 60);
}
} // namespace

struct CPlotWidget::Layout {
    QRect area;
    double xMin;
    double xSpan;
    std::vector<QRect> axisRects;
};

CPlotWidget::CPlotWidget(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    AddYAxis();
}

CPlotWidget::~CPlotWidget() = default;

void CPlotWidget::RemoveAllTraces()
{
    m_traces.clear();
    update();
}

int CPlotWidget::AddTrace()
{
    m_traces.emplace_back();
    update();
    return TraceCount() - 1;
}

void CPlotWidget::SetTraceTitle(int trace, const QString &title)
{
    m_traces.at(trace).title = title;
    update();
}

QString CPlotWidget::TraceTitle(int trace) const
{
    return m_traces.at(trace).title;
}

void CPlotWidget::SetTraceColor(int trace, const QColor &color)
{
    m_traces.at(trace).color = color;
    update();
}

QColor CPlotWidget::TraceColor(int trace) const
{
    return m_traces.at(trace).color;
}

void CPlotWidget::SetTraceWidth(int trace, int pixels)
{
    m_traces.at(trace).width = std::max(1, pixels);
    update();
}

void CPlotWidget::SetTraceVisible(int trace, bool visible)
{
    m_traces.at(trace).visible = visible;
    update();
}

bool CPlotWidget::TraceVisible(int trace) const
{
    return m_traces.at(trace).visible;
}

bool CPlotWidget::SetTraceAxis(int trace, const QString &axisName)
{
    for (int a = 0; a < YAxisCount(); ++a) {
        if (YAxisName(a) == axisName) {
            m_traces.at(trace).axis = a;
            update();
            return true;
        }
    }
    return false;
}

int CPlotWidget::TraceAxis(int trace) const
{
    return m_traces.at(trace).axis;
}

void CPlotWidget::AddPoint(int trace, double x, double y)
{
    Trace &t = m_traces.at(trace);
    // A time that is not a number (a hand-made scope file may hold one) has
    // no place in an ordered trace: such a trace is drawn point by point.
    if (std::isnan(x) || (!t.x.empty() && !(x >= t.x.back())))
        t.monotonic = false;
    const std::size_t n = t.x.size();
    t.x.push_back(x);
    t.y.push_back(y);
    const auto fy = static_cast<float>(y);
    const auto at = static_cast<std::uint32_t>(n);
    if (n % kBlock == 0)
        t.blocks.push_back({std::isnan(y) ? std::numeric_limits<float>::infinity() : fy,
                            std::isnan(y) ? -std::numeric_limits<float>::infinity() : fy, at, at});
    else if (!std::isnan(y)) {
        Block &b = t.blocks.back();
        if (!(fy >= b.min)) {
            b.min = fy;
            b.minAt = at;
        }
        if (!(fy <= b.max)) {
            b.max = fy;
            b.maxAt = at;
        }
    }
    if (!std::isnan(y) && t.visible && t.axis < YAxisCount()) {
        const Axis &a = m_axes[t.axis];
        if (a.track && (y < a.min || y > a.min + a.span)) {
            const double min = std::min(a.min, y), max = std::max(a.min + a.span, y);
            SetYRange(t.axis, min, max - min);
        }
    }
    if (m_follow && !m_frozen && x > m_xMin + m_xSpan)
        moveXRange(x - m_xSpan, m_xSpan);
    update();
}

void CPlotWidget::AddGap(int trace, double x)
{
    AddPoint(trace, x, kNaN);
}

void CPlotWidget::ClearTrace(int trace)
{
    Trace &t = m_traces.at(trace);
    t.x.clear();
    t.y.clear();
    t.blocks.clear();
    t.x.shrink_to_fit();
    t.y.shrink_to_fit();
    t.blocks.shrink_to_fit();
    t.monotonic = true;
    update();
}

int CPlotWidget::PointCount(int trace) const
{
    return static_cast<int>(m_traces.at(trace).x.size());
}

void CPlotWidget::ForEachPoint(int trace, const std::function<void(double, double, bool)> &visit) const
{
    const Trace &t = m_traces.at(trace);
    for (std::size_t n = 0; n < t.x.size(); ++n)
        visit(t.x[n], t.y[n], !std::isnan(t.y[n]));
}

std::size_t CPlotWidget::TraceBytes(int trace) const
{
    const Trace &t = m_traces.at(trace);
    return t.x.capacity() * sizeof(double) + t.y.capacity() * sizeof(double)
        + t.blocks.capacity() * sizeof(Block);
}

void CPlotWidget::SetXRange(double min, double span)
{
    moveXRange(min, span);
}

void CPlotWidget::moveXRange(double min, double span)
{
    if (span <= 0)
        span = 1.0 / 1440;
    const double oldMin = m_xMin, oldSpan = m_xSpan;
    m_xMin = min;
    m_xSpan = span;
    if (oldMin != min || oldSpan != span)
        emit xRangeChanged(oldMin, oldSpan, min, span);
    update();
}

double CPlotWidget::XMax() const
{
    double m = 0;
    for (const Trace &t : m_traces)
        if (!t.x.empty())
            m = std::max(m, t.monotonic ? t.x.back() : *std::max_element(t.x.begin(), t.x.end()));
    return m;
}

void CPlotWidget::SetFrozen(bool frozen)
{
    m_frozen = frozen;
}

void CPlotWidget::SetBrowse(bool browse)
{
    if (browse && !m_browse) {
        m_browseMin = m_xMin;
        m_browseSpan = m_xSpan;
    }
    m_browse = browse;
    setCursor(browse ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void CPlotWidget::RemoveAllYAxes()
{
    m_axes.clear();
    update();
}

int CPlotWidget::AddYAxis()
{
    m_axes.emplace_back();
    update();
    return YAxisCount() - 1;
}

QString CPlotWidget::YAxisName(int axis) const
{
    return QStringLiteral("Y-Axis %1").arg(axis + 1);
}

void CPlotWidget::SetYAxisPlacement(int axis, double startPercent, double stopPercent)
{
    m_axes.at(axis).start = startPercent;
    m_axes.at(axis).stop = stopPercent;
    update();
}

double CPlotWidget::YAxisStart(int axis) const
{
    return m_axes.at(axis).start;
}

double CPlotWidget::YAxisStop(int axis) const
{
    return m_axes.at(axis).stop;
}

void CPlotWidget::SetYRange(int axis, double min, double span)
{
    Axis &a = m_axes.at(axis);
    if (span <= 0)
        span = 1;
    const double oldMin = a.min, oldSpan = a.span;
    a.min = min;
    a.span = span;
    if (oldMin != min || oldSpan != span)
        emit yRangeChanged(axis, oldMin, oldSpan, min, span);
    update();
}

double CPlotWidget::YMin(int axis) const
{
    return m_axes.at(axis).min;
}

double CPlotWidget::YSpan(int axis) const
{
    return m_axes.at(axis).span;
}

void CPlotWidget::SetYTracking(int axis, bool track)
{
    m_axes.at(axis).track = track;
    if (track)
        autoScale();
    update();
}

bool CPlotWidget::YTracking(int axis) const
{
    return m_axes.at(axis).track;
}

void CPlotWidget::SetYAxisColor(int axis, const QColor &color)
{
    m_axes.at(axis).color = color;
    update();
}

QColor CPlotWidget::YAxisColor(int axis) const
{
    return m_axes.at(axis).color;
}

double CPlotWidget::YTickStep(int axis) const
{
    return m_axes.at(axis).span / 4;
}

void CPlotWidget::SetGrid(bool on)
{
    m_grid = on;
    update();
}

void CPlotWidget::SetLegend(bool on)
{
    m_legend = on;
    update();
}

void CPlotWidget::SetColors(const QColor &background, const QColor &text, const QColor &grid,
                            const QColor &cursor)
{
    m_background = background;
    m_text = text;
    m_gridColor = grid;
    m_cursor = cursor;
    update();
}

// Grows each tracking axis to the visible data of its traces.
void CPlotWidget::autoScale()
{
    for (int a = 0; a < YAxisCount(); ++a) {
        Axis &axis = m_axes[a];
        if (!axis.track)
            continue;
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (const Trace &t : m_traces) {
            if (!t.visible || t.axis != a || t.x.empty())
                continue;
            std::size_t i = 0, j = t.x.size();
            if (t.monotonic) {
                i = std::lower_bound(t.x.begin(), t.x.end(), m_xMin) - t.x.begin();
                j = std::upper_bound(t.x.begin(), t.x.end(), m_xMin + m_xSpan) - t.x.begin();
            }
            while (i < j && i % kBlock)
                if (!std::isnan(t.y[i++]))
                    lo = std::min(lo, t.y[i - 1]), hi = std::max(hi, t.y[i - 1]);
            while (i + kBlock <= j) {
                const Block &b = t.blocks[i / kBlock];
                if (b.min <= b.max)
                    lo = std::min(lo, double(b.min)), hi = std::max(hi, double(b.max));
                i += kBlock;
            }
            for (; i < j; ++i)
                if (!std::isnan(t.y[i]))
                    lo = std::min(lo, t.y[i]), hi = std::max(hi, t.y[i]);
        }
        if (lo > hi)
            continue;
        double min = axis.min, max = axis.min + axis.span;
        if (lo >= min && hi <= max)
            continue;
        min = std::min(min, lo);
        max = std::max(max, hi);
        SetYRange(a, min, max - min);
    }
}

QRect CPlotWidget::plotArea(const QSize &size) const
{
    const int left = 60, right = m_legend ? 150 : 12, top = m_title.isEmpty() ? 10 : 30, bottom = 28;
    return QRect(left, top, std::max(10, size.width() - left - right),
                 std::max(10, size.height() - top - bottom));
}

void CPlotWidget::drawTrace(QPainter &p, const Trace &t, const Layout &l) const
{
    if (!t.visible || t.x.empty() || t.axis >= YAxisCount())
        return;
    const QRect ar = l.axisRects[t.axis];
    const Axis &axis = m_axes[t.axis];
    const double yScale = ar.height() / axis.span;
    const auto py = [&](double y) { return ar.bottom() + 1 - (y - axis.min) * yScale; };
    const double xScale = l.area.width() / l.xSpan;
    const auto px = [&](double x) { return l.area.left() + (x - l.xMin) * xScale; };
    p.setPen(QPen(t.color, t.width));

    if (!t.monotonic) {
        QPointF last;
        bool have = false;
        for (std::size_t n = 0; n < t.x.size(); ++n) {
            if (std::isnan(t.y[n])) {
                have = false;
                continue;
            }
            const QPointF here(px(t.x[n]), py(t.y[n]));
            if (have)
                p.drawLine(last, here);
            else
                p.drawPoint(here);
            last = here;
            have = true;
        }
        return;
    }

    // The segments and lone points of the trace go to the painter in two
    // calls: one call per segment costs more than the summary saves.
    std::vector<QLineF> lines;
    std::vector<QPointF> points;
    lines.reserve(static_cast<std::size_t>(l.area.width()) * 2 + 2);
    const double columnDays = l.xSpan / l.area.width();
    std::size_t i = std::lower_bound(t.x.begin(), t.x.end(), l.xMin) - t.x.begin();
    // The join into the first column starts at the last point before it.
    bool joined = false;
    QPointF last;
    if (i > 0 && !std::isnan(t.y[i - 1])) {
        last = QPointF(px(t.x[i - 1]), py(t.y[i - 1]));
        joined = true;
    }
    const std::size_t end = t.x.size();
    while (i < end) {
        const double x = t.x[i];
        if (x > l.xMin + l.xSpan) {
            // Join out to the first point after the visible range.
            if (joined && !std::isnan(t.y[i]))
                lines.emplace_back(last, QPointF(px(x), py(t.y[i])));
            break;
        }
        const long column = static_cast<long>(std::floor((x - l.xMin) / columnDays));
        const double columnEnd = l.xMin + (column + 1) * columnDays;
        // The column's end, searched from i with growing steps: it lies
        // near, so this stays in the cache where a search of the whole
        // rest would not.
        std::size_t step = 1, from = i;
        while (from + step < end && t.x[from + step] < columnEnd) {
            from += step;
            step *= 2;
        }
        std::size_t j = std::lower_bound(t.x.begin() + from, t.x.begin() + std::min(end, from + step + 1), columnEnd)
                        - t.x.begin();
        // Rounding may put the column's end at x itself: the point still
        // belongs to it, so the walk always moves on.
        if (j <= i)
            j = i + 1;
        // [i, j) lies in this column.
        std::size_t first = i;
        while (first < j && std::isnan(t.y[first]))
            ++first;
        if (first > i)
            joined = false;
        if (first == j) {
            i = j;
            continue;
        }
        std::size_t lastValid = j - 1;
        while (std::isnan(t.y[lastValid]))
            --lastValid;
        std::size_t lo = first, hi = first;
        const auto consider = [&](std::size_t at) {
            if (t.y[at] < t.y[lo])
                lo = at;
            if (t.y[at] > t.y[hi])
                hi = at;
        };
        // A gap (NaN) compares false both ways, so consider() passes it by.
        std::size_t k = first;
        while (k <= lastValid && k % kBlock)
            consider(k++);
        while (k + kBlock <= lastValid + 1) {
            const Block &b = t.blocks[k / kBlock];
            if (b.min <= b.max) {
                consider(b.minAt);
                consider(b.maxAt);
            }
            k += kBlock;
        }
        for (; k <= lastValid; ++k)
            consider(k);
        // The column as its extent at the first point's x, joined to the
        // previous column's last point.
        const auto point = [&](std::size_t at) { return QPointF(px(t.x[at]), py(t.y[at])); };
        const QPointF start = point(first);
        if (joined)
            lines.emplace_back(last, start);
        if (t.y[hi] > t.y[lo]) {
            const double cx = start.x();
            lines.emplace_back(QPointF(cx, py(t.y[hi])), QPointF(cx, py(t.y[lo])));
        } else if (!joined) {
            // A lone point; a joined one lies on the join's end already
            // (a point of its own may round to the next pixel row).
            points.push_back(start);
        }
        last = QPointF(px(t.x[lastValid]), py(t.y[lastValid]));
        joined = lastValid == j - 1;
        i = j;
    }
    if (!lines.empty())
        p.drawLines(lines.data(), static_cast<int>(lines.size()));
    if (!points.empty())
        p.drawPoints(points.data(), static_cast<int>(points.size()));
}

void CPlotWidget::Render(QPainter &p, const QSize &size) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, m_antialias);
    p.fillRect(QRect(QPoint(0, 0), size), m_background);
    Layout l;
    l.area = plotArea(size);
    l.xMin = m_xMin;
    l.xSpan = m_xSpan;
    for (const Axis &a : m_axes) {
        const int top = l.area.top() + static_cast<int>(std::lround(l.area.height() * (100 - a.stop) / 100));
        const int bottom = l.area.top() + static_cast<int>(std::lround(l.area.height() * (100 - a.start) / 100));
        l.axisRects.push_back(QRect(l.area.left(), top, l.area.width(), std::max(1, bottom - top)));
    }
    if (!m_title.isEmpty()) {
        p.setPen(m_text);
        p.drawText(QRect(0, 4, size.width(), 22), Qt::AlignCenter, m_title);
    }
    const QFontMetrics fm = p.fontMetrics();
    // Grid and labels of x.
    for (int k = 0; k <= 4; ++k) {
        const int x = l.area.left() + l.area.width() * k / 4;
        if (m_grid && k > 0 && k < 4) {
            p.setPen(QPen(m_gridColor, 1, Qt::DotLine));
            p.drawLine(x, l.area.top(), x, l.area.bottom());
        }
        p.setPen(m_text);
        const QString label = dayText(m_xMin + m_xSpan * k / 4);
        p.drawText(x - fm.horizontalAdvance(label) / 2, l.area.bottom() + fm.ascent() + 6, label);
    }
    // Y axes with their ticks at a quarter of the span.
    for (int a = 0; a < YAxisCount(); ++a) {
        const QRect r = l.axisRects[a];
        const Axis &axis = m_axes[a];
        for (int k = 0; k <= 4; ++k) {
            const int y = r.bottom() + 1 - r.height() * k / 4;
            if (m_grid && k > 0 && k < 4) {
                p.setPen(QPen(m_gridColor, 1, Qt::DotLine));
                p.drawLine(r.left(), y, r.right(), y);
            }
            p.setPen(axis.color);
            const QString label = QString::number(axis.min + axis.span * k / 4, 'g', 6);
            p.drawText(r.left() - 6 - fm.horizontalAdvance(label), y + fm.ascent() / 2, label);
        }
        p.setPen(axis.color);
        p.drawLine(r.left(), r.top(), r.left(), r.bottom());
    }
    p.setPen(m_text);
    p.drawRect(l.area.adjusted(0, 0, -1, -1));
    p.setClipRect(l.area);
    for (const Trace &t : m_traces)
        drawTrace(p, t, l);
    p.setClipping(false);
    if (m_legend) {
        int y = l.area.top() + 4;
        for (const Trace &t : m_traces) {
            if (!t.visible)
                continue;
            p.fillRect(QRect(l.area.right() + 10, y + 4, 16, 4), t.color);
            p.setPen(m_text);
            p.drawText(l.area.right() + 32, y + fm.ascent(), t.title);
            y += fm.height() + 4;
        }
        if (m_cursorAll) {
            p.setPen(m_cursor);
            p.drawText(l.area.right() + 10, y + fm.ascent(), QStringLiteral("<All>"));
        }
    }
    p.restore();
}

QImage CPlotWidget::ToImage(const QSize &size) const
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    Render(p, size);
    return image;
}

void CPlotWidget::paintEvent(QPaintEvent *)
{
    ++m_paints;
    QPainter p(this);
    Render(p, size());
}

void CPlotWidget::mousePressEvent(QMouseEvent *event)
{
    if (!m_browse || event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    m_dragX = static_cast<int>(event->position().x());
    m_dragMin = m_xMin;
}

void CPlotWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    const QRect area = plotArea(size());
    const double days = (m_dragX - event->position().x()) * m_xSpan / area.width();
    moveXRange(std::max(0.0, m_dragMin + days), m_xSpan);
}

void CPlotWidget::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
}

void CPlotWidget::mouseDoubleClickEvent(QMouseEvent *)
{
    if (m_browse)
        moveXRange(m_browseMin, m_browseSpan);
}

void CPlotWidget::wheelEvent(QWheelEvent *event)
{
    if (!m_browse)
        return;
    const QRect area = plotArea(size());
    const double at = m_xMin + (event->position().x() - area.left()) * m_xSpan / area.width();
    const double factor = event->angleDelta().y() > 0 ? 0.8 : 1.25;
    const double span = std::clamp(m_xSpan * factor, 1.0 / 86400, 2.0);
    moveXRange(std::max(0.0, at - (at - m_xMin) * factor), span);
}

} // namespace corvane::instruments
