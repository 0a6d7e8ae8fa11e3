/*
 * Draws the wizard's pictures in code and paints two small widgets that show them or a line chart.
 * DrawPicture renders one button face, speed ramp or dashed placeholder into a pixmap and keeps no
 * state. BitmapButton holds up to three such pixmaps and picks one by its enabled and pressed
 * state at paint time. XyPlot stores points in the axes' own units and maps them to pixels on each
 * paint, so the axis settings may change after the points are added.
 */
#include "corvane/wizard/WizardControls.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace corvane::wizard {

namespace {

void drawCaption(QPainter& p, const QRect& r, const QString& caption, const QColor& colour, bool bold)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(11);
    f.setBold(bold);
    p.setFont(f);
    p.setPen(colour);
    p.drawText(r.adjusted(4, 2, -4, -2), Qt::AlignCenter | Qt::TextWordWrap, caption);
}

// A ramp: the speed rising, holding and falling; S-curves bend the corners.
void drawRamp(QPainter& p, const QRect& r, int flags)
{
    p.fillRect(r, QColor(255, 255, 255));
    p.setPen(QPen(QColor(120, 120, 120), 1));
    // A one-pixel pen outlines a rectangle one pixel past its right and bottom, so the shrink
    // keeps the frame inside the picture.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    const QRectF area = QRectF(r).adjusted(30, 30, -30, -40);
    p.drawLine(area.bottomLeft(), area.bottomRight());
    p.drawLine(area.bottomLeft(), area.topLeft());
    // Bit 1 bends the rise, bit 2 bends the fall, and bit 4 picks the red pen and the "Delta T"
    // caption. The bits are independent: 5 gives a red ramp with a bent rise and a straight fall.
    const bool sAcc = (flags & 1) != 0;
    const bool sDec = (flags & 2) != 0;
    const double w = area.width();
    const QPointF a0 = area.bottomLeft();
    // The top is held from 30% to 70% of the width. In a picture 260 wide the area is 200, so the
    // hold runs from x = 90 to x = 170.
    const QPointF a1(area.left() + w * 0.3, area.top() + 10);
    const QPointF d0(area.left() + w * 0.7, area.top() + 10);
    const QPointF d1 = area.bottomRight();
    QPainterPath path(a0);
    // The control points sit level with the two ends of the curve, so it leaves and arrives
    // horizontally; that makes the S.
    if (sAcc)
        path.cubicTo(QPointF(a1.x(), a0.y()), QPointF(a0.x(), a1.y()), a1);
    else
        path.lineTo(a1);
    path.lineTo(d0);
    if (sDec)
        path.cubicTo(QPointF(d1.x(), d0.y()), QPointF(d0.x(), d1.y()), d1);
    else
        path.lineTo(d1);
    p.setPen(QPen((flags & 4) ? QColor(200, 60, 40) : QColor(30, 80, 170), 2));
    // The painter has no brush at this point, so the open path is stroked only. A brush set
    // earlier would fill the shape under the ramp.
    p.drawPath(path);
    drawCaption(p, QRect(r.left(), r.bottom() - 34, r.width(), 30),
                QStringLiteral("%1 / Acc %2 / Dec %3")
                    .arg((flags & 4) ? QStringLiteral("Delta T") : QStringLiteral("Max Freq"),
                         sAcc ? QStringLiteral("S-curve") : QStringLiteral("Linear"),
                         sDec ? QStringLiteral("S-curve") : QStringLiteral("Linear")),
                QColor(40, 40, 40), false);
}

} // namespace

QPixmap DrawPicture(PictureKind kind, QSize size, const QString& caption, int rampFlags)
{
    QPixmap pixmap(size);
    // A new pixmap has undefined contents; clearing it also leaves the corners outside the rounded
    // face see-through.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r(QPoint(0, 0), size);
    switch (kind) {
    case PictureKind::StepNormal:
    case PictureKind::StepPressed:
    case PictureKind::StepCurrent:
    case PictureKind::Button:
    case PictureKind::ButtonPressed:
    case PictureKind::ButtonDisabled: {
        const bool pressed = kind == PictureKind::StepPressed || kind == PictureKind::ButtonPressed;
        // The current step shares the orange face of a disabled button because the frame disables
        // the button of the step on show. Only the current step gets a bold caption.
        const bool off = kind == PictureKind::StepCurrent || kind == PictureKind::ButtonDisabled;
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        if (off) {
            g.setColorAt(0, QColor(255, 214, 120));
            g.setColorAt(1, QColor(240, 170, 60));
        } else if (pressed) {
            g.setColorAt(0, QColor(90, 120, 190));
            g.setColorAt(1, QColor(120, 150, 220));
        } else {
            g.setColorAt(0, QColor(245, 248, 255));
            g.setColorAt(1, QColor(160, 185, 235));
        }
        p.setBrush(g);
        p.setPen(QPen(QColor(70, 90, 150), 1));
        // The half-pixel inset puts the centre of the one-pixel pen on pixel centres, which keeps
        // the antialiased outline sharp.
        p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        drawCaption(p, r, caption, pressed ? QColor(255, 255, 255) : QColor(20, 30, 70),
                    kind == PictureKind::StepCurrent);
        break;
    }
    case PictureKind::Ramp:
        drawRamp(p, r, rampFlags);
        break;
    case PictureKind::Placeholder:
        p.fillRect(r, QColor(236, 242, 252));
        p.setPen(QPen(QColor(110, 130, 170), 1, Qt::DashLine));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        drawCaption(p, r, caption, QColor(60, 70, 100), false);
        break;
    }
    return pixmap;
}

BitmapButton::BitmapButton(QWidget* parent) : QPushButton(parent)
{
    // Inside a dialog a push button is auto-default unless told otherwise, and Enter would then
    // press it.
    setAutoDefault(false);
    setDefault(false);
    setFlat(true);
    // A click leaves the focus where it was, so an open edit gets no focus-out from it. Click
    // handlers must commit such an edit themselves.
    setFocusPolicy(Qt::NoFocus);
}

void BitmapButton::SetBitmaps(const QPixmap& normal, const QPixmap& pressed, const QPixmap& disabled)
{
    m_normal = normal;
    // A null pressed or disabled picture falls back to the normal one.
    m_pressed = pressed.isNull() ? normal : pressed;
    m_disabled = disabled.isNull() ? normal : disabled;
    // The widget takes the size of the normal picture and paints unscaled from the top left, so
    // the other two should have the same size.
    setFixedSize(normal.size());
    update();
}

void BitmapButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPixmap& shown = !isEnabled() ? m_disabled : isDown() ? m_pressed : m_normal;
    p.drawPixmap(0, 0, shown);
}

XyPlot::XyPlot(QWidget* parent) : QWidget(parent)
{
    // Qt no longer clears the background, so paintEvent has to cover the whole widget, as its
    // first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void XyPlot::addXY(double x, double y)
{
    // Points are joined in the order they are added; they are not sorted by x.
    m_points.emplace_back(x, y);
    update();
}

void XyPlot::clear()
{
    // The axes keep their range, title and marker.
    m_points.clear();
    update();
}

void XyPlot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(20, 24, 32));
    const QRectF area = QRectF(rect()).adjusted(34, 8, -8, -26);
    // A zero or negative span would divide by zero or mirror the curve, so the scale uses 1
    // instead.
    const double xSpan = m_x.span > 0 ? m_x.span : 1.0;
    const double ySpan = m_y.span > 0 ? m_y.span : 1.0;
    // With start 0, span 10 and an area 200 wide, x = 5 lands 100 pixels from the left. Y is
    // subtracted from the bottom because widget coordinates grow downwards.
    const auto toPixel = [&](double x, double y) {
        return QPointF(area.left() + (x - m_x.start) / xSpan * area.width(),
                       area.bottom() - (y - m_y.start) / ySpan * area.height());
    };
    p.setPen(QPen(QColor(90, 100, 120), 1));
    p.drawRect(area);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(10);
    p.setFont(f);
    p.setPen(QColor(200, 205, 215));
    p.drawText(QRectF(area.left(), area.bottom() + 2, area.width(), 12), Qt::AlignLeft,
               QString::number(m_x.start));
    p.drawText(QRectF(area.left(), area.bottom() + 2, area.width(), 12), Qt::AlignRight,
               QString::number(m_x.start + m_x.span));
    p.drawText(QRectF(area.left(), area.bottom() + 12, area.width(), 12), Qt::AlignHCenter, m_x.title);
    p.drawText(QRectF(0, area.top(), 32, 12), Qt::AlignRight, QString::number(m_y.start + m_y.span));
    p.drawText(QRectF(0, area.bottom() - 12, 32, 12), Qt::AlignRight, QString::number(m_y.start));
    if (!m_y.title.isEmpty()) {
        p.save();
        // After the turn the text runs upwards, so the rectangle is as wide as the area is high
        // and is centred on the moved origin.
        p.translate(10, area.center().y());
        p.rotate(-90);
        p.drawText(QRectF(-area.height() / 2, -6, area.height(), 12), Qt::AlignCenter, m_y.title);
        p.restore();
    }
    // The labels lie outside the area and must be drawn before this clip, which cuts off curve
    // parts and markers beyond the axes.
    p.setClipRect(area);
    if (m_x.marked) {
        p.setPen(QPen(QColor(230, 200, 80), 1, Qt::DotLine));
        const double x = toPixel(m_x.marker, 0).x();
        p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
    if (m_y.marked) {
        p.setPen(QPen(QColor(230, 200, 80), 1, Qt::DotLine));
        const double y = toPixel(0, m_y.marker).y();
        p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 220, 120), 2));
    // Starting at 1 means that an empty plot or a single point draws no line.
    for (std::size_t i = 1; i < m_points.size(); ++i)
        p.drawLine(toPixel(m_points[i - 1].x(), m_points[i - 1].y()),
                   toPixel(m_points[i].x(), m_points[i].y()));
}

} // namespace corvane::wizard
