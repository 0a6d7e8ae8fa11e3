// The scene items of the user-sequence diagram, each drawn from its shape
// or connector of the diagram plan. Items are neither movable nor
// selectable. GUI thread only.
#pragma once

#include "corvane/userseq/DiagramPlan.h"

#include <QGraphicsItem>
#include <QGraphicsPathItem>

namespace corvane::userseq {

class CUserSeqView;

// A table shape: an optional caption and text rows in a rectangle.
class ShapeItem : public QGraphicsItem
{
public:
    ShapeItem(CUserSeqView &view, PlanShape shape);

    const PlanShape &Shape() const { return m_shape; }
    int Id() const { return m_shape.id; }
    // A refresh that draws the same shape again hands it a new id.
    void SetId(int id) { m_shape.id = id; }
    // The double-click text: the caption, or the first row without one.
    QString ShapeText() const;

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;

    // The text rows under `top` (scene units), clipped to the shape inset by 2.
    void paintRows(QPainter &painter, qreal top) const;
    QRectF rect() const;

    CUserSeqView &m_view;
    PlanShape m_shape;
    bool m_pressed = false;
};

// A block box: a rounded rectangle with its caption band.
class BlockItem final : public ShapeItem
{
public:
    using ShapeItem::ShapeItem;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    // The caption band's height in scene units.
    static qreal CaptionHeight();
};

// An input or output terminal, 120 x 20.
class TerminalItem final : public ShapeItem
{
public:
    using ShapeItem::ShapeItem;
};

// A block's link label, hidden until another row links to the block.
class LabelItem final : public ShapeItem
{
public:
    using ShapeItem::ShapeItem;
};

// A black line: straight, or the three segments of a link between blocks.
class ConnectorItem final : public QGraphicsPathItem
{
public:
    explicit ConnectorItem(const PlanConnector &connector);
    const PlanConnector &Connector() const { return m_connector; }
    void SetEnds(int from, int to)
    {
        m_connector.from = from;
        m_connector.to = to;
    }

private:
    PlanConnector m_connector;
};

// The scene colour of a plan colour 0xRRGGBB.
QColor planColour(std::uint32_t rgb);

} // namespace corvane::userseq
