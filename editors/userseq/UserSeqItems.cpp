// The scene items of the user-sequence diagram.
#include "corvane/userseq/UserSeqItems.h"

#include "corvane/userseq/UserSeqView.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGraphicsSceneMouseEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace corvane::userseq {

namespace {

// Paints the boxes, rows and connector lines of a diagram plan and turns clicks on them into
// requests to the view. An item copies its plan entry when it is built and paints from that copy.
// Shapes draw in their own coordinates, with the plan position held by the item, while connectors
// keep the plan's points as they are. Mouse handlers pass on only the item's id, to be handled
// after the event, since a refresh may delete the item.
constexpr qreal kInset = 2;
constexpr qreal kRowGap = 4;
constexpr qreal kRadius = 5;

qreal rowHeight() { return QFontMetricsF(QApplication::font()).height(); }

} // namespace

// Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so 0x336699 gives 51, 102, 153.
// Higher bits are masked off.
QColor planColour(std::uint32_t rgb)
{
    return QColor(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                  static_cast<int>(rgb & 0xFF));
}

ShapeItem::ShapeItem(CUserSeqView &view, PlanShape shape)
    : m_view(view)
    , m_shape(std::move(shape))
{
    // The position lives here only; rect() starts at 0,0, so adding x and y there as well would
    // shift the shape twice.
    setPos(m_shape.rect.x, m_shape.rect.y);
    setVisible(m_shape.visible);
    setFlag(ItemIsMovable, false);
    setFlag(ItemIsSelectable, false);
    setAcceptedMouseButtons(Qt::LeftButton);
}

QRectF ShapeItem::rect() const { return QRectF(0, 0, m_shape.rect.width, m_shape.rect.height); }

// The extra unit on each side covers the outline pen, which straddles the edge of rect(); without
// it repaints could leave traces of the line.
QRectF ShapeItem::boundingRect() const { return rect().adjusted(-1, -1, 1, 1); }

QString ShapeItem::ShapeText() const
{
    if (!m_shape.caption.empty())
        return QString::fromStdString(m_shape.caption);
    return m_shape.rows.empty() ? QString() : QString::fromStdString(m_shape.rows.front().text);
}

void ShapeItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    // Width 0 makes a cosmetic pen, one pixel wide at every zoom.
    painter->setPen(QPen(Qt::black, 0));
    painter->setBrush(planColour(m_shape.fill));
    painter->drawRect(rect());
    paintRows(*painter, kInset);
}

void ShapeItem::paintRows(QPainter &painter, qreal top) const
{
    const QRectF inner = rect().adjusted(kInset, kInset, -kInset, -kInset);
    painter.save();
    painter.setClipRect(inner);
    painter.setFont(QApplication::font());
    painter.setPen(Qt::black);
    const qreal h = rowHeight();
    // A single row of a terminal fills the shape's height, centred in it.
    const bool single = m_shape.caption.empty() && m_shape.rows.size() == 1;
    qreal y = top;
    // Rows that start below the inner area are skipped and one that straddles its edge is clipped.
    // With a font height of 16, top 2 and a shape 40 high, rows start at 2 and 22; the third would
    // start at 42, past the bottom at 38.
    for (const PlanRow &row : m_shape.rows) {
        if (y >= inner.bottom())
            break;
        const QRectF r = single ? inner : QRectF(inner.left(), y, inner.width(), h);
        const Qt::Alignment align =
            (row.align == AlignCentre ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
        painter.drawText(r, align | Qt::TextSingleLine, QString::fromStdString(row.text));
        y += h + kRowGap;
    }
    painter.restore();
}

void ShapeItem::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        // Accepting the press makes this item the mouse grabber, so the matching release arrives
        // here too.
        event->accept();
        return;
    }
    event->ignore();
}

void ShapeItem::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    // The release that ends a double click finds m_pressed false, because the double-click handler
    // does not set it, and so posts no second edit.
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        m_view.PostEditTerminal(Id());
    }
}

void ShapeItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    event->accept();
    // The message box runs after the mouse handling, as the edit requests
    // do: a refresh while it is open may delete this item.
    CUserSeqView *view = &m_view;
    const int id = Id();
    QMetaObject::invokeMethod(view, [view, id] { view->ShowShapeText(id); }, Qt::QueuedConnection);
}

qreal BlockItem::CaptionHeight() { return rowHeight() + 2 * kInset; }

void BlockItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const QRectF r = rect();
    QPainterPath outline;
    outline.addRoundedRect(r, kRadius, kRadius);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->fillPath(outline, planColour(m_shape.fill));

    // The caption band: graded from grey to white while the block has a
    // function, flat grey otherwise.
    const qreal band = CaptionHeight();
    const QRectF bandRect(r.left(), r.top(), r.width(), band);
    painter->save();
    // The band is a plain rectangle; clipping to the outline keeps its top corners inside the
    // rounded ones.
    painter->setClipPath(outline);
    if (m_shape.captionGradient) {
        QLinearGradient g(bandRect.topLeft(), bandRect.bottomLeft());
        g.setColorAt(0, planColour(Grey));
        g.setColorAt(1, Qt::white);
        painter->fillRect(bandRect, g);
    } else {
        painter->fillRect(bandRect, planColour(Grey));
    }
    painter->restore();

    painter->setPen(QPen(Qt::black, 0));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(outline);
    painter->drawLine(QPointF(r.left(), band), QPointF(r.right(), band));

    painter->save();
    painter->setClipRect(r.adjusted(kInset, kInset, -kInset, -kInset));
    painter->setFont(QApplication::font());
    painter->setPen(Qt::black);
    painter->drawText(bandRect.adjusted(kInset, 0, -kInset, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QString::fromStdString(m_shape.caption));
    painter->restore();
    // With a font height of 16 the band is 20 high, so the first row starts at 24.
    paintRows(*painter, band + kRowGap);
}

ConnectorItem::ConnectorItem(const PlanConnector &connector)
    : m_connector(connector)
{
    QPainterPath path;
    for (std::size_t i = 0; i < connector.points.size(); ++i) {
        const QPointF p(connector.points[i].x, connector.points[i].y);
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    setPath(path);
    setPen(QPen(Qt::black, 0));
    setVisible(connector.visible);
    // Below the default level of 0, so lines pass under the shapes.
    setZValue(-1);
    setAcceptedMouseButtons(Qt::NoButton);
}

} // namespace corvane::userseq
