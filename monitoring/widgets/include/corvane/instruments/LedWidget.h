// A LED: lit in its colour when on, a dark shade of the colour when off;
// round or rectangular.
#pragma once

#include <QColor>
#include <QWidget>

namespace corvane::instruments {

class CLedWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CLedWidget(QWidget *parent = nullptr);
    ~CLedWidget() override;

    bool IsOn() const { return m_on; }
    void SetOn(bool on);
    QColor Color() const { return m_color; }
    void SetColor(const QColor &color);
    bool IsRound() const { return m_round; }
    void SetRound(bool round);
    // The fill shown now: the colour, or its dark shade when off.
    QColor ShownColor() const;
    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_on = false;
    QColor m_color{Qt::green};
    bool m_round = true;
};

} // namespace corvane::instruments
