// The LED.
#include "corvane/instruments/LedWidget.h"

#include <QPainter>

namespace corvane::instruments {

CLedWidget::CLedWidget(QWidget *parent) : QWidget(parent) {}

CLedWidget::~CLedWidget() = default;

void CLedWidget::SetOn(bool on)
{
    // An unchanged state costs no repaint, so callers may set it on each poll.
    if (on == m_on)
        return;
    m_on = on;
    update();
}

void CLedWidget::SetColor(const QColor &color)
{
    m_color = color;
    update();
}

void CLedWidget::SetRound(bool round)
{
    m_round = round;
    update();
}

// darker(350) divides the brightness by 3.5, so an unlit LED still shows a dim tint of its colour.
QColor CLedWidget::ShownColor() const { return m_on ? m_color : m_color.darker(350); }

void CLedWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(ShownColor());
    // Pulled in by a pixel so that the outline is not cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (m_round)
        p.drawEllipse(box);
    else
        p.drawRect(box);
}

} // namespace corvane::instruments
