// The angular gauge.
#include "corvane/instruments/AngularGauge.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane::instruments {

namespace {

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
}

CAngularGauge::~CAngularGauge() = default;

void CAngularGauge::SetMinimum(double value)
{
    m_min = value;
    update();
}

void CAngularGauge::SetMaximum(double value)
{
    m_max = value;
    update();
}

void CAngularGauge::SetPosition(double value)
{
    if (value == m_pos)
        return;
    m_pos = value;
    update();
}

void CAngularGauge::SetLabel(const QString &text)
{
    if (text == m_label)
        return;
    m_label = text;
    update();
}

void CAngularGauge::SetArc(double degrees)
{
    m_arc = std::clamp(degrees, 10.0, 360.0);
    update();
}

void CAngularGauge::SetTicks(int majorCount, int minorDivisions)
{
    m_major = std::max(2, majorCount);
    m_minor = std::max(1, minorDivisions);
    update();
}

void CAngularGauge::SetLabelPrecision(int digits)
{
    m_precision = std::clamp(digits, 0, 6);
    update();
}

void CAngularGauge::SetColors(const QColor &face, const QColor &needle, const QColor &ticks)
{
    m_face = face;
    m_needle = needle;
    m_ticks = ticks;
    update();
}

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

double CAngularGauge::radius() const { return std::max(10.0, std::min(width(), height()) / 2.0 - 6.0); }

QPointF CAngularGauge::DialCentre() const { return QPointF(width() / 2.0, height() / 2.0); }

double CAngularGauge::NeedleLength() const { return radius() * 0.78; }

QSize CAngularGauge::sizeHint() const { return {150, 150}; }

void CAngularGauge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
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

    if (on) {
        const double a = NeedleAngle();
        QPainterPath needle;
        needle.moveTo(polar(c, NeedleLength(), a));
        needle.lineTo(polar(c, r * 0.06, a + 90));
        needle.lineTo(polar(c, r * 0.12, a + 180));
        needle.lineTo(polar(c, r * 0.06, a - 90));
        needle.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(m_needle);
        p.drawPath(needle);
    }
    p.setBrush(ticks);
    p.setPen(Qt::NoPen);
    p.drawEllipse(c, r * 0.07, r * 0.07);
}

void CAngularGauge::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

void CAngularGauge::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace corvane::instruments
