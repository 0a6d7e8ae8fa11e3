// The seven-segment counter.
#include "corvane/instruments/SevenSegment.h"

#include <QPainter>

#include <algorithm>
#include <string>

namespace corvane::instruments {

namespace {

// Segment rectangles of one digit cell of kDigitWidth x kDigitHeight,
// relative to the cell: a, b, c, d, e, f, g.
QRectF segmentRect(int segment, double w, double h)
{
    const double t = 3.0;       // thickness
    const double m = 2.0;       // inner margin
    const double half = h / 2.0;
    switch (segment) {
    case 0: return {m + t, m, w - 2 * (m + t), t};
    // Upright bars start below the top bar and end at half - t / 2, the upper edge of the middle
    // bar, so neighbouring segments touch without overlapping.
    case 1: return {w - m - t, m + t, t, half - m - 1.5 * t};
    case 2: return {w - m - t, half + t / 2, t, half - m - 1.5 * t};
    case 3: return {m + t, h - m - t, w - 2 * (m + t), t};
    case 4: return {m, half + t / 2, t, half - m - 1.5 * t};
    case 5: return {m, m + t, t, half - m - 1.5 * t};
    default: return {m + t, half - t / 2, w - 2 * (m + t), t};
    }
}

} // namespace

int CSevenSegment::SegmentsOf(int digit)
{
    // Bit s stands for segment s of segmentRect: 0x06 for digit 1 sets bits 1 and 2, the two
    // right-hand uprights.
    static constexpr int kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    return digit >= 0 && digit <= 9 ? kSegments[digit] : 0;
}

CSevenSegment::CSevenSegment(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

CSevenSegment::~CSevenSegment() = default;

void CSevenSegment::SetValue(long long value)
{
    // Negative input is stored as 0, so no minus sign takes up a cell.
    value = std::max(0LL, value);
    if (value == m_value)
        return;
    // Counted before m_value changes, since DigitCount reads it. With a minimum of 2, going from
    // 99 to 100 resizes the widget, while 100 to 101 only repaints.
    const int before = DigitCount();
    m_value = value;
    if (DigitCount() != before) {
        updateGeometry();
        resize(sizeHint());
    }
    update();
}

void CSevenSegment::SetMinimumDigits(int digits)
{
    m_minDigits = std::clamp(digits, 1, 20);
    updateGeometry();
    // updateGeometry only informs a layout; resize also covers a widget that is in none.
    resize(sizeHint());
    update();
}

void CSevenSegment::SetColors(const QColor &on, const QColor &off, const QColor &background)
{
    m_on = on;
    m_off = off;
    m_background = background;
    update();
}

int CSevenSegment::DigitCount() const
{
    // The minimum pads but never truncates: 1234 with a minimum of 3 takes four cells.
    return std::max(m_minDigits, static_cast<int>(std::to_string(m_value).size()));
}

QSize CSevenSegment::sizeHint() const
{
    return {2 * kMargin + DigitCount() * kDigitWidth, 2 * kMargin + kDigitHeight};
}

QPointF CSevenSegment::SegmentCentre(int position, int segment) const
{
    const QRectF r = segmentRect(segment, kDigitWidth, kDigitHeight);
    // Uses the same cell offset as paintEvent; the two must change together.
    return r.center() + QPointF(kMargin + position * kDigitWidth, kMargin);
}

void CSevenSegment::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_background);
    std::string digits = std::to_string(m_value);
    const int count = DigitCount();
    // DigitCount is never below the text's length, so this unsigned subtraction cannot wrap. With
    // five cells, 42 becomes 00042.
    digits.insert(0, static_cast<std::size_t>(count) - digits.size(), '0');
    p.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const int lit = SegmentsOf(digits[static_cast<std::size_t>(i)] - '0');
        for (int s = 0; s < 7; ++s) {
            QRectF r = segmentRect(s, kDigitWidth, kDigitHeight);
            r.translate(kMargin + i * kDigitWidth, kMargin);
            // Unlit segments are painted too, in m_off.
            p.setBrush((lit >> s) & 1 ? m_on : m_off);
            p.drawRect(r);
        }
    }
}

} // namespace corvane::instruments
