// The angular gauge.
#include "corvane/instruments/AngularGauge.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace corvane::instruments {

namespace {

// Angles run counter-clockwise from three o'clock, and the sine is subtracted because widget y
// grows downwards. With centre (75, 75) and radius 60, 90 degrees gives (75, 15), straight above
// the centre.
QPointF polar(QPointF centre, double radius, double degrees)
{
    const double rad = degrees * std::numbers::pi / 180.0;
    return {centre.x() + radius * std::cos(rad), centre.y() - radius * std::sin(rad)};
}

QColor grey(const QColor &c)
{
    const int g = qGray(c.rgb());
    return QColor(g, g, g).darker(115);
}

} // namespace

CAngularGauge::CAngularGauge(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(80, 80);
    // The dial pixmap covers the whole widget with the background colour,
    // so a moved needle repaints the gauge alone.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CAngularGauge::~CAngularGauge() = default;

// The tick labels are part of the cached dial, so a new end of the range has to drop the pixmap as
// well as move the needle.
void CAngularGauge::SetMinimum(double value)
{
    m_min = value;
    dialChanged();
}

void CAngularGauge::SetMaximum(double value)
{
    m_max = value;
    dialChanged();
}

void CAngularGauge::SetPosition(double value)
{
    if (value == m_pos)
        return;
    // The old angle is taken before m_pos changes: the area the needle leaves must be repainted
    // too, or its old picture would stay on screen.
    const double before = NeedleAngle();
    m_pos = value;
    const double after = NeedleAngle();
    if (after == before)
        return; // pinned at an end: nothing moves
    // Only where the needle was and where it is now: the dial around it is
    // the cached pixmap, and the rest of the gauge needs no repaint.
    update(needleBounds(before).united(needleBounds(after)));
}

void CAngularGauge::SetLabel(const QString &text)
{
    if (text == m_label)
        return;
    m_label = text;
    dialChanged();
}

void CAngularGauge::SetArc(double degrees)
{
    // NeedleAngle and paintDial both centre this arc on the top of the dial, so what is left of
    // the circle opens at the bottom.
    m_arc = std::clamp(degrees, 10.0, 360.0);
    dialChanged();
}

void CAngularGauge::SetTicks(int majorCount, int minorDivisions)
{
    // At least two major ticks and one division keep the divisor in paintDial, (m_major - 1) *
    // m_minor, above zero.
    m_major = std::max(2, majorCount);
    m_minor = std::max(1, minorDivisions);
    dialChanged();
}

void CAngularGauge::SetLabelPrecision(int digits)
{
    m_precision = std::clamp(digits, 0, 6);
    dialChanged();
}

void CAngularGauge::SetColors(const QColor &face, const QColor &needle, const QColor &ticks)
{
    m_face = face;
    m_needle = needle;
    m_ticks = ticks;
    dialChanged();
}

// With an arc of 270 and a range of 0 to 100, position 0 points to 225 degrees, 50 to 90 and 100
// to -45. A minimum above the maximum works too, as both differences change sign. With an empty or
// non-finite span, or a position that is not finite, the needle rests at the minimum's end, except
// that plus infinity goes to the maximum's.
double CAngularGauge::NeedleAngle() const
{
    const double start = 90.0 + m_arc / 2.0; // the minimum's end, left of the top
    const double span = m_max - m_min;
    double f = 0.0;
    if (span != 0.0 && std::isfinite(span) && std::isfinite(m_pos))
        f = std::clamp((m_pos - m_min) / span, 0.0, 1.0);
    else if (std::isinf(m_pos) && m_pos > 0)
        f = 1.0;
    return start - f * m_arc;
}

// The 6 pixels of margin leave room for the face, which paintDial draws 4 pixels larger than this
// radius with a 1.5 pixel outline.
double CAngularGauge::radius() const { return std::max(10.0, std::min(width(), height()) / 2.0 - 6.0); }

QPointF CAngularGauge::DialCentre() const { return QPointF(width() / 2.0, height() / 2.0); }

double CAngularGauge::NeedleLength() const { return radius() * 0.78; }

QSize CAngularGauge::sizeHint() const { return {150, 150}; }

// Tip, side, tail, side: in this order the corners go round a convex outline, which
// drawConvexPolygon requires.
std::array<QPointF, 4> CAngularGauge::needlePoints(double angle) const
{
    const QPointF c = DialCentre();
    const double r = radius();
    return {polar(c, NeedleLength(), angle), polar(c, r * 0.06, angle + 90), polar(c, r * 0.12, angle + 180),
            polar(c, r * 0.06, angle - 90)};
}

QRect CAngularGauge::needleBounds(double angle) const
{
    const std::array<QPointF, 4> corners = needlePoints(angle);
    QRectF box = QPolygonF(QList<QPointF>(corners.begin(), corners.end())).boundingRect();
    // The hub over the needle's foot, and a pixel of smoothing on each side.
    const QPointF c = DialCentre();
    const double hub = radius() * 0.07;
    box = box.united(QRectF(c.x() - hub, c.y() - hub, 2 * hub, 2 * hub));
    return box.toAlignedRect().adjusted(-2, -2, 2, 2);
}

void CAngularGauge::dialChanged()
{
    m_dial = QPixmap();
    update();
}

void CAngularGauge::paintDial(QPainter &p) const
{
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isEnabled();
    const QColor face = on ? m_face : grey(m_face);
    const QColor ticks = on ? m_ticks : QColor(150, 150, 150);
    const QPointF c = DialCentre();
    const double r = radius();

    p.setPen(QPen(ticks, 1.5));
    p.setBrush(face);
    p.drawEllipse(c, r + 4, r + 4);

    const double start = 90.0 + m_arc / 2.0;
    // Five major ticks with 4 divisions give 16 steps and 17 ticks; those at i = 0, 4, 8, 12 and
    // 16 are long and carry a label.
    const int divisions = (m_major - 1) * m_minor;
    QFont font = p.font();
    font.setPointSizeF(std::max(5.0, r / 10.0));
    p.setFont(font);
    for (int i = 0; i <= divisions; ++i) {
        const double a = start - m_arc * i / divisions;
        const bool major = i % m_minor == 0;
        p.setPen(QPen(ticks, major ? 2.0 : 1.0));
        p.drawLine(polar(c, r, a), polar(c, r * (major ? 0.84 : 0.92), a));
        if (major) {
            const double v = m_min + (m_max - m_min) * i / divisions;
            const QString text = QString::number(v, 'f', m_precision);
            const QPointF at = polar(c, r * 0.68, a);
            const QRectF box(at.x() - r * 0.3, at.y() - r * 0.1, r * 0.6, r * 0.2);
            p.drawText(box, Qt::AlignCenter, text);
        }
    }

    if (!m_label.isEmpty()) {
        p.setPen(ticks);
        const QRectF box(c.x() - r * 0.6, c.y() + r * 0.35, r * 1.2, r * 0.25);
        p.drawText(box, Qt::AlignCenter, m_label);
    }
}

void CAngularGauge::paintEvent(QPaintEvent *)
{
    const qreal dpr = devicePixelRatioF();
    // Resizing the widget or moving it to a screen with another pixel ratio makes the sizes
    // differ, so the dial is rebuilt here without a resize handler.
    if (m_dial.isNull() || m_dial.size() != size() * dpr) {
        m_dial = QPixmap(size() * dpr);
        m_dial.setDevicePixelRatio(dpr);
        m_dial.fill(palette().color(backgroundRole()));
        QPainter dial(&m_dial);
        paintDial(dial);
    }
    QPainter p(this);
    p.drawPixmap(0, 0, m_dial);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = DialCentre();
    const double r = radius();
    // A disabled gauge shows no needle, just the grey hub on the greyed dial.
    if (isEnabled()) {
        const std::array<QPointF, 4> needle = needlePoints(NeedleAngle());
        p.setPen(Qt::NoPen);
        p.setBrush(m_needle);
        p.drawConvexPolygon(needle.data(), static_cast<int>(needle.size()));
    }
    p.setBrush(isEnabled() ? m_ticks : QColor(150, 150, 150));
    p.setPen(Qt::NoPen);
    p.drawEllipse(c, r * 0.07, r * 0.07);
}

void CAngularGauge::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the gauge, after dragging off it, does not count as a click.
    if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

void CAngularGauge::changeEvent(QEvent *event)
{
    // The enabled state, the font and the background colour are all baked into the dial pixmap.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange
        || event->type() == QEvent::PaletteChange)
        dialChanged();
    QWidget::changeEvent(event);
}

} // namespace corvane::instruments
