/*
 * Plots traces of samples over a shared x window, measured in days, with y axes that can be
 * stacked, and keeps repaints cheap for long traces. AddPoint stores a sample, updates min/max
 * summaries of blocks of samples, may grow a tracking axis or move a following window, and asks
 * for a repaint. paintEvent and ToImage both go through Render, which lays out the axes and hands
 * the traces to drawTrace. For a trace in x order, drawTrace searches for the points of each pixel
 * column and draws their extent from the summaries. In browse mode the mouse handlers change the
 * same x window through moveXRange.
 */
#include "corvane/instruments/PlotWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::instruments {

namespace {
// Stored as the y of a gap; the drawing code breaks the line wherever it meets one.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Shows the time of day and drops whole days: 1.25 days is 108000 seconds, or 30 hours, and reads
// 06:00:00. Negative times read 00:00:00.
QString dayText(double days)
{
    long long seconds = std::llround(days * 86400.0);
    if (seconds < 0)
        seconds = 0;
    return QString::asprintf("%02lld:%02lld:%02lld", (seconds / 3600) % 24, (seconds / 60) % 60,
                             seconds % 60);
}
} // namespace

// The geometry of one Render call, worked out once and shared by its traces. axisRects runs
// parallel to m_axes, so a trace's axis index serves for both.
struct CPlotWidget::Layout {
    QRect area;
    double xMin;
    double xSpan;
    std::vector<QRect> axisRects;
};

CPlotWidget::CPlotWidget(QWidget *parent) : QWidget(parent)
{
    // Render fills the whole widget with the background first, so Qt need not clear it.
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
    // Traces are addressed by index, and the accessors use at(), so a wrong index throws instead
    // of touching other memory.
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
    // A width of 1 without antialiasing also selects the cheaper bar drawing in drawTrace.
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

// Matches the generated names of YAxisName, such as "Y-Axis 1" for axis 0. With an unknown name
// the trace keeps its axis and the result is false.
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

// ---- Points ----

void CPlotWidget::Points::push(double x, double y)
{
    // Growing the trace adds a chunk and leaves the stored samples where they are, so no append
    // has to copy a long history.
    if (m_count % kChunk == 0 && m_count / kChunk == m_chunks.size())
        m_chunks.emplace_back(new Chunk); // left uninitialised: filled as points come
    auto &sample = m_chunks[m_count / kChunk]->at[m_count % kChunk];
    sample.x = x;
    sample.y = y;
    // Counted before summarise() runs, which takes the last kLeaf points back from m_count.
    ++m_count;
    if (m_count % kLeaf == 0)
        summarise();
}

// Writes the level-0 block of the points just completed, and each higher
// block that this completes.
void CPlotWidget::Points::summarise()
{
    if (m_levels.empty())
        m_levels.emplace_back();
    Extent block;
    for (std::size_t at = m_count - kLeaf; at < m_count; ++at) {
        const double v = y(at);
        block.widen(v, v);
    }
    m_levels[0].push_back(block);
    // Goes up as long as the level below has just completed a group of kFan blocks. Were kFan 4,
    // the 16th leaf block would complete the fourth block of level 1, and that the first of level
    // 2, where the loop stops.
    for (std::size_t level = 1; m_levels[level - 1].size() % kFan == 0; ++level) {
        if (m_levels.size() == level)
            m_levels.emplace_back();
        // Taken after the emplace_back above, which may move the level vectors and would leave an
        // earlier reference dangling.
        const std::vector<Extent> &below = m_levels[level - 1];
        Extent up;
        for (std::size_t k = below.size() - kFan; k < below.size(); ++k)
            up.widen(below[k].min, below[k].max);
        m_levels[level].push_back(up);
    }
}

void CPlotWidget::Points::clear()
{
    m_chunks.clear();
    // clear() alone keeps the capacity; shrinking asks for the pointer array to be released as
    // well, which bytes() would otherwise still count.
    m_chunks.shrink_to_fit();
    m_levels.clear();
    m_levels.shrink_to_fit();
    m_count = 0;
}

std::size_t CPlotWidget::Points::bytes() const
{
    // Capacities rather than sizes, so that memory reserved but not yet used is counted too.
    std::size_t n = m_chunks.size() * sizeof(Chunk) + m_chunks.capacity() * sizeof(m_chunks[0])
        + m_levels.capacity() * sizeof(m_levels[0]);
    for (const auto &level : m_levels)
        n += level.capacity() * sizeof(Extent);
    return n;
}

// Starts at the index the mean step gives, gallops from there towards the
// answer and bisects the last stretch: O(log error) probes.
template <class Before>
std::size_t CPlotWidget::Points::search(std::size_t from, double value, Before before) const
{
    // The x values must be in ascending order, and before() true up to some index and false after
    // it; the result is the first index at or after from where it is false, or m_count.
    if (from >= m_count)
        return m_count;
    std::size_t start = from;
    // With a single point, or all x equal, the mean step is 0 and the search starts at from
    // itself.
    const double first = x(0), meanStep = m_count > 1 ? (x(m_count - 1) - first) / double(m_count - 1) : 0;
    if (meanStep > 0 && value > x(from)) {
        const double ahead = (value - x(from)) / meanStep;
        // Compared as a double before the cast, since a value far beyond the data could exceed
        // what size_t holds. For x = 0, 1, ... 999 and value 250.5 the guess is 250, the first
        // probe at 251 is already past the value, and 251 is the result.
        start = ahead < double(m_count - from) ? from + static_cast<std::size_t>(ahead) : m_count;
    }
    // Every index below lo is before the value, none from hi on.
    std::size_t lo = from, hi = m_count;
    if (start < m_count && before(x(start))) {
        lo = start + 1;
        for (std::size_t step = 1;; step *= 2) {
            const std::size_t probe = start + step;
            if (probe >= m_count)
                break;
            if (!before(x(probe))) {
                hi = probe;
                break;
            }
            lo = probe + 1;
        }
    } else {
        hi = start;
        // Gallops backwards with doubling steps; the loop condition keeps the probe from falling
        // below from.
        for (std::size_t step = 1; step <= start - from; step *= 2) {
            const std::size_t probe = start - step;
            if (before(x(probe))) {
                lo = probe + 1;
                break;
            }
            hi = probe;
        }
    }
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (before(x(mid)))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

std::size_t CPlotWidget::Points::lowerBound(std::size_t from, double value) const
{
    return search(from, value, [value](double x) { return x < value; });
}

std::size_t CPlotWidget::Points::upperBound(std::size_t from, double value) const
{
    // Differs from lowerBound in passing over points equal to the value, so the two together
    // enclose a range that includes both of its ends.
    return search(from, value, [value](double x) { return x <= value; });
}

void CPlotWidget::Points::widenByPoints(Extent &e, std::size_t from, std::size_t to) const
{
    while (from < to) {
        const auto *chunk = m_chunks[from / kChunk]->at;
        // Stops at the end of the chunk, as neighbouring chunks are separate allocations.
        const std::size_t offset = from % kChunk, n = std::min(to - from, kChunk - offset);
        for (std::size_t k = offset; k < offset + n; ++k)
            e.widen(chunk[k].y, chunk[k].y);
        from += n;
    }
}

CPlotWidget::Points::Extent CPlotWidget::Points::minMax(std::size_t from, std::size_t to) const
{
    // Stays empty for an empty range, which callers check with empty().
    Extent e;
    // Points up to the first whole level-0 block and after the last one,
    // the blocks between them from the highest level that fits.
    const std::size_t blocksFrom = (from + kLeaf - 1) / kLeaf * kLeaf, blocksTo = to / kLeaf * kLeaf;
    if (blocksFrom >= blocksTo) {
        widenByPoints(e, from, to);
        return e;
    }
    // Were kLeaf 64, the range 10 to 200 would read points 10 to 63 and 192 to 199 singly and take
    // 64 to 191 from blocks.
    widenByPoints(e, from, blocksFrom);
    std::size_t k = blocksFrom;
    while (k < blocksTo) {
        // The highest block that starts here and ends within the range; it
        // is complete, so it has been written.
        std::size_t level = 0, span = kLeaf;
        while (level + 1 < m_levels.size() && k % (span * kFan) == 0 && k + span * kFan <= blocksTo) {
            span *= kFan;
            ++level;
        }
        // Blocks of a level are aligned from point 0 and cover span points each, so the division
        // gives the block's index.
        const Extent &b = m_levels[level][k / span];
        e.widen(b.min, b.max);
        k += span;
    }
    widenByPoints(e, blocksTo, to);
    return e;
}

void CPlotWidget::Points::prefetchBlock(std::size_t at) const
{
    if (at >= m_count)
        return;
    // Rounded down to the leaf's first point. The loop runs on from one address, so a leaf must
    // lie within a single chunk. These are hints to the cache and change no result.
    const std::size_t first = at - at % kLeaf;
    const char *begin = reinterpret_cast<const char *>(&m_chunks[first / kChunk]->at[first % kChunk]);
    for (std::size_t offset = 0; offset < kLeaf * sizeof(Chunk::at[0]); offset += 64)
        __builtin_prefetch(begin + offset);
}

// ---- Traces ----

void CPlotWidget::AddPoint(int trace, double x, double y)
{
    Trace &t = m_traces.at(trace);
    // Compared with the last stored point, so this has to come before push(). Equal x values keep
    // the trace monotonic; one step back makes drawTrace and autoScale handle all its points until
    // ClearTrace.
    if (!t.points.empty() && x < t.points.x(t.points.size() - 1))
        t.monotonic = false;
    t.points.push(x, y);
    // The axis check matters after RemoveAllYAxes, which leaves the traces with their old axis
    // indexes.
    if (!std::isnan(y) && t.visible && t.axis < YAxisCount()) {
        const Axis &a = m_axes[t.axis];
        if (a.track && (y < a.min || y > a.min + a.span)) {
            // The axis grows just enough to hold the point and keeps its other end: 0 to 10
            // becomes 0 to 12 for a y of 12.
            const double min = std::min(a.min, y), max = std::max(a.min + a.span, y);
            SetYRange(t.axis, min, max - min);
        }
    }
    // Puts the new point at the right edge and keeps the span. Gaps move the window too.
    if (m_follow && !m_frozen && x > m_xMin + m_xSpan)
        moveXRange(x - m_xSpan, m_xSpan);
    // One repaint per event-loop pass: the paint clears the flag.
    if (!m_updatePending) {
        m_updatePending = true;
        update();
    }
}

void CPlotWidget::AddGap(int trace, double x)
{
    // Goes through AddPoint so that a gap takes its place in x order and follows like a point.
    AddPoint(trace, x, kNaN);
}

void CPlotWidget::ClearTrace(int trace)
{
    Trace &t = m_traces.at(trace);
    t.points.clear();
    // An empty trace is in order again, so the fast drawing path is open to it.
    t.monotonic = true;
    update();
}

int CPlotWidget::PointCount(int trace) const
{
    return static_cast<int>(m_traces.at(trace).points.size());
}

// Visits gaps as well, with a NaN y and false as the last argument, in the order the points were
// added.
void CPlotWidget::ForEachPoint(int trace, const std::function<void(double, double, bool)> &visit) const
{
    const Points &p = m_traces.at(trace).points;
    for (std::size_t n = 0; n < p.size(); ++n) {
        const double y = p.y(n);
        visit(p.x(n), y, !std::isnan(y));
    }
}

std::size_t CPlotWidget::TraceBytes(int trace) const
{
    return m_traces.at(trace).points.bytes();
}

void CPlotWidget::SetXRange(double min, double span)
{
    moveXRange(min, span);
}

void CPlotWidget::moveXRange(double min, double span)
{
    // An empty or negative span would break the divisions in drawTrace, so it becomes one minute,
    // 1/1440 of a day.
    if (span <= 0)
        span = 1.0 / 1440;
    const double oldMin = m_xMin, oldSpan = m_xSpan;
    m_xMin = min;
    m_xSpan = span;
    // Signalled after the members are set, so a slot reads the new window, and not at all when
    // nothing changed.
    if (oldMin != min || oldSpan != span)
        emit xRangeChanged(oldMin, oldSpan, min, span);
    update();
}

double CPlotWidget::XMax() const
{
    // The result is never below 0, which is also what a plot without points returns.
    double m = 0;
    for (const Trace &t : m_traces) {
        const Points &p = t.points;
        if (t.monotonic) {
            if (!p.empty())
                m = std::max(m, p.x(p.size() - 1));
            continue;
        }
        for (std::size_t n = 0; n < p.size(); ++n)
            m = std::max(m, p.x(n));
    }
    return m;
}

void CPlotWidget::SetFrozen(bool frozen)
{
    // Holds the window still in AddPoint; points are still stored and drawn.
    m_frozen = frozen;
}

void CPlotWidget::SetBrowse(bool browse)
{
    // The window to return to on a double click is saved on entering the mode; a repeated call
    // with true leaves it alone.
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
    // drawTrace divides by the span, so an empty or negative one becomes 1.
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
    // Data already in the window may lie outside the axis, and AddPoint checks just new points.
    if (track)
        autoScale();
    update();
}

bool CPlotWidget::YTracking(int axis) const
{
    return m_axes.at(axis).track;
}

QColor CPlotWidget::YAxisColor(int axis) const
{
    return m_axes.at(axis).color;
}

void CPlotWidget::SetYAxisColor(int axis, const QColor &color)
{
    m_axes.at(axis).color = color;
    update();
}

double CPlotWidget::YTickStep(int axis) const
{
    // The same quarter of the span at which Render draws its ticks.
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
        // Infinity above minus infinity marks "no data yet"; an axis still in that state after the
        // traces is left as it is.
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (const Trace &t : m_traces) {
            if (!t.visible || t.axis != a || t.points.empty())
                continue;
            const Points &p = t.points;
            // A trace out of order cannot be searched, so all its points count, even those outside
            // the window.
            std::size_t i = 0, j = p.size();
            if (t.monotonic) {
                i = p.lowerBound(0, m_xMin);
                j = p.upperBound(i, m_xMin + m_xSpan);
            }
            const Points::Extent e = p.minMax(i, j);
            if (!e.empty()) {
                lo = std::min(lo, e.min);
                hi = std::max(hi, e.max);
            }
        }
        if (lo > hi)
            continue;
        double min = axis.min, max = axis.min + axis.span;
        if (lo >= min && hi <= max)
            continue;
        // The range is widened and never narrowed: an axis of 0 to 10 with data from -2 to 7
        // becomes -2 to 10.
        min = std::min(min, lo);
        max = std::max(max, hi);
        SetYRange(a, min, max - min);
    }
}

QRect CPlotWidget::plotArea(const QSize &size) const
{
    // The mouse handlers use this area as well, so these margins also decide how pixels turn into
    // time. The floor of 10 pixels below keeps their divisor positive in a tiny widget.
    const int left = 60, right = m_legend ? 150 : 12, top = m_title.isEmpty() ? 10 : 30, bottom = 28;
    return QRect(left, top, std::max(10, size.width() - left - right),
                 std::max(10, size.height() - top - bottom));
}

void CPlotWidget::drawTrace(QPainter &p, const Trace &t, const Layout &l) const
{
    const Points &pts = t.points;
    if (!t.visible || pts.empty() || t.axis >= YAxisCount())
        return;
    const QRect ar = l.axisRects[t.axis];
    const Axis &axis = m_axes[t.axis];
    const double yScale = ar.height() / axis.span;
    // QRect's bottom() is one less than top plus height, hence the + 1: in a rectangle with top 10
    // and height 200 the axis minimum falls on 210 and its maximum on 10.
    const auto py = [&](double y) { return ar.bottom() + 1 - (y - axis.min) * yScale; };
    const double xScale = l.area.width() / l.xSpan;
    const auto px = [&](double x) { return l.area.left() + (x - l.xMin) * xScale; };
    const auto point = [&](std::size_t at) { return QPointF(px(pts.x(at)), py(pts.y(at))); };
    p.setPen(QPen(t.color, t.width));
    // Collected, then drawn in a few calls: the painter's cost per call is
    // what a repaint of many columns would otherwise pay.
    std::vector<QLineF> lines;
    std::vector<QPointF> dots;
    // A thin aliased trace fills its column extents as one-pixel-wide bars,
    // in the pixels a vertical line there would take (x and both ends
    // rounded down): far cheaper than stroking them.
    const bool thin = !m_antialias && t.width == 1;
    std::vector<QRect> bars;
    const auto pixel = [](double v, int lo, int hi) {
        // Far off the area (or not a number, from a hand-made file): its edge.
        if (!(v >= lo))
            return lo;
        return v > hi ? hi : static_cast<int>(std::floor(v));
    };
    const auto barX = [&](double x) { return pixel(x, l.area.left() - 1, l.area.right() + 1); };
    const auto barY = [&](double y) { return pixel(y, l.area.top() - 1, l.area.bottom() + 1); };
    const auto reach = [&](QRect &r, double y) {
        const int row = barY(y);
        if (row < r.top())
            r.setTop(row);
        if (row > r.bottom())
            r.setBottom(row);
    };
    const auto flush = [&] {
        if (!lines.empty())
            p.drawLines(lines.data(), static_cast<int>(lines.size()));
        if (!dots.empty())
            p.drawPoints(dots.data(), static_cast<int>(dots.size()));
        if (!bars.empty()) {
            // No outline, as a pen would make the one-pixel bars wider.
            p.setPen(Qt::NoPen);
            p.setBrush(t.color);
            p.drawRects(bars.data(), static_cast<int>(bars.size()));
            p.setBrush(Qt::NoBrush);
        }
    };

    // Out of order there are no columns to search, so all points are joined in stored order. A
    // point that starts a run gets a dot, which keeps a lone point between gaps visible.
    if (!t.monotonic) {
        QPointF last;
        bool have = false;
        for (std::size_t n = 0; n < pts.size(); ++n) {
            if (std::isnan(pts.y(n))) {
                have = false;
                continue;
            }
            const QPointF here = point(n);
            if (have)
                lines.emplace_back(last, here);
            else
                dots.push_back(here);
            last = here;
            have = true;
        }
        flush();
        return;
    }

    const int width = l.area.width();
    // At most a join and an extent per column, plus the joins at the two ends; thin traces put the
    // extents in bars.
    lines.reserve((thin ? 1 : 2) * static_cast<std::size_t>(width) + 2);
    if (thin)
        bars.reserve(static_cast<std::size_t>(width) + 1);
    const double columnDays = l.xSpan / width;
    // The column edges first: searches that do not wait for each other, so
    // the processor has several of their reads from memory in flight; the
    // walk then finds the points at the edges in its cache. Column `width`
    // holds the points at the right edge itself.
    std::vector<std::size_t> edges(static_cast<std::size_t>(width) + 2);
    for (int c = 0; c <= width; ++c) {
        // Each search starts from 0 instead of the previous edge, which is what keeps them
        // independent. A one-hour window 600 pixels wide has columns of 6 seconds.
        edges[c] = pts.lowerBound(0, l.xMin + c * columnDays);
        pts.prefetchBlock(edges[c]);
    }
    edges[width + 1] = pts.upperBound(edges[width], l.xMin + l.xSpan);
    // The join into the first column starts at the last point before it.
    bool joined = false;
    QPointF last;
    // A gap just before the window means nothing is joined in from the left.
    if (edges[0] > 0 && !std::isnan(pts.y(edges[0] - 1))) {
        last = point(edges[0] - 1);
        joined = true;
    }
    for (int c = 0; c <= width; ++c) {
        // [i, j) lies in this column (an x that is not a number, from a
        // hand-made file, may leave the edges out of order: nothing then).
        const std::size_t i = edges[c], j = edges[c + 1];
        // last and joined survive an empty column, so sparse points are connected across the
        // columns between them.
        if (j <= i)
            continue;
        const Points::Extent e = pts.minMax(i, j);
        // Nothing but gaps here. Past this check the column holds a number, which is what ends the
        // two NaN loops below without a bounds test.
        if (e.empty()) {
            joined = false;
            continue;
        }
        std::size_t first = i;
        while (std::isnan(pts.y(first)))
            ++first;
        // A gap ahead of the first number cuts the line from the previous column; one in the
        // middle of the column is covered by its extent.
        if (first > i)
            joined = false;
        std::size_t lastValid = j - 1;
        while (std::isnan(pts.y(lastValid)))
            --lastValid;
        // The column as its extent at the first point's x, joined to the
        // previous column's last point.
        const QPointF start = point(first);
        if (thin) {
            // A join to the bar of the pixel column just left is the two bars
            // reaching each other halfway, as a steep line there would be.
            const int x0 = barX(start.x());
            // One pixel high at the maximum, then stretched to the minimum, so a flat column still
            // paints a pixel.
            QRect r(x0, barY(py(e.max)), 1, 1);
            reach(r, py(e.min));
            if (joined && !bars.empty() && bars.back().left() == x0 - 1) {
                // With the last point at height 20 and this one at 60, both bars are stretched to
                // row 40 and meet there.
                const double half = (last.y() + start.y()) / 2;
                reach(bars.back(), half);
                reach(r, half);
            } else if (joined) {
                lines.emplace_back(last, start);
            }
            bars.push_back(r);
        } else {
            if (joined)
                lines.emplace_back(last, start);
            if (e.max > e.min)
                lines.emplace_back(QPointF(start.x(), py(e.max)), QPointF(start.x(), py(e.min)));
            else if (!joined)
                dots.push_back(start); // a joined one lies on the join's end already
        }
        last = point(lastValid);
        // False when the column ends in a gap, so that the next one starts unconnected.
        joined = lastValid == j - 1;
    }
    // Join out to the first point after the visible range.
    const std::size_t after = edges[width + 1];
    // Without this the line would stop at the last visible point, short of the right edge.
    if (joined && after < pts.size() && !std::isnan(pts.y(after)))
        lines.emplace_back(last, point(after));
    flush();
}

void CPlotWidget::Render(QPainter &p, const QSize &size) const
{
    // The painter belongs to the caller, who gets its pen, font and clipping back at the end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, m_antialias);
    p.fillRect(QRect(QPoint(0, 0), size), m_background);
    Layout l;
    l.area = plotArea(size);
    l.xMin = m_xMin;
    l.xSpan = m_xSpan;
    for (const Axis &a : m_axes) {
        // Percentages count from the bottom of the area, pixels from the top. In an area with top
        // 10 and height 200, an axis from 50 to 100 per cent runs from 10 to 110, the upper half.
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
        // The outer two positions get a label but no grid line, as the frame lies there.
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
    // Joins to points outside the window and bars clamped one pixel beyond it would otherwise run
    // into the labels and the legend.
    p.setClipRect(l.area);
    for (const Trace &t : m_traces)
        drawTrace(p, t, l);
    p.setClipping(false);
    if (m_legend) {
        int y = l.area.top() + 4;
        for (const Trace &t : m_traces) {
            // Hidden traces take no row, so the legend closes up.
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
    // Rendered for the given size, which may differ from the widget's, without touching the paint
    // count or the pending flag.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    Render(p, size);
    return image;
}

void CPlotWidget::paintEvent(QPaintEvent *)
{
    ++m_paints;
    // From here on the next AddPoint requests a repaint again.
    m_updatePending = false;
    QPainter p(this);
    Render(p, size());
}

void CPlotWidget::mousePressEvent(QMouseEvent *event)
{
    if (!m_browse || event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    m_dragX = static_cast<int>(event->position().x());
    // Moves are measured from the window at the press, so rounding does not add up over a drag.
    m_dragMin = m_xMin;
}

void CPlotWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    const QRect area = plotArea(size());
    // Dragging right shows earlier times: with an hour across 600 pixels, 100 pixels to the right
    // move the window back 10 minutes. It stops at 0.
    const double days = (m_dragX - event->position().x()) * m_xSpan / area.width();
    moveXRange(std::max(0.0, m_dragMin + days), m_xSpan);
}

void CPlotWidget::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
}

void CPlotWidget::mouseDoubleClickEvent(QMouseEvent *)
{
    // Undoes dragging and zooming alike; the browse mode itself stays on.
    if (m_browse)
        moveXRange(m_browseMin, m_browseSpan);
}

void CPlotWidget::wheelEvent(QWheelEvent *event)
{
    if (!m_browse)
        return;
    const QRect area = plotArea(size());
    // The time under the pointer, which stays in place as long as no limit below applies. For a
    // window from 0.50 to 0.60 with the pointer at 0.55, zooming in gives a left edge of 0.51 and
    // a span of 0.08.
    const double at = m_xMin + (event->position().x() - area.left()) * m_xSpan / area.width();
    // The factors are reciprocal, so a step out undoes a step in.
    const double factor = event->angleDelta().y() > 0 ? 0.8 : 1.25;
    // Between one second and two days.
    const double span = std::clamp(m_xSpan * factor, 1.0 / 86400, 2.0);
    moveXRange(std::max(0.0, at - (at - m_xMin) * factor), span);
}

} // namespace corvane::instruments
