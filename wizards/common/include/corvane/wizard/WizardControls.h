// The wizard dialogs' own controls: picture buttons (step, preset and mode
// buttons and the static pictures), the pictures they show, and a small
// x-y plot.
//
// The pictures are drawn here (QPainter), one pixmap per bitmap id and
// dialog, so a control "sized to its bitmap" takes the size of that pixmap.
#pragma once

#include <QPixmap>
#include <QPointF>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <vector>

namespace corvane::wizard {

// The look of a picture.
enum class PictureKind {
    StepNormal,   // a step button
    StepPressed,
    StepCurrent,  // the disabled state marks the current step
    Button,       // a preset or mode button
    ButtonPressed,
    ButtonDisabled,
    Ramp,         // a ramp diagram: mode, acceleration and deceleration S-curves
    Placeholder,  // any other picture: a framed caption
};

// A picture of `size` with a caption drawn in. For Ramp the caption is
// ignored and `rampFlags` (bit 0 S-acceleration, bit 1 S-deceleration, bit 2
// ramp mode 1) chooses the curve.
QPixmap DrawPicture(PictureKind kind, QSize size, const QString& caption, int rampFlags = 0);

// A push button that shows one pixmap per state: normal, pressed, disabled.
// Its size is that of the normal pixmap.
class BitmapButton : public QPushButton
{
    Q_OBJECT

public:
    explicit BitmapButton(QWidget* parent = nullptr);

    void SetBitmaps(const QPixmap& normal, const QPixmap& pressed, const QPixmap& disabled);
    // The id of the bitmap shown in the normal state (the pictures' ids).
    int BitmapId() const { return m_bitmapId; }
    void SetBitmapId(int id) { m_bitmapId = id; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_normal;
    QPixmap m_pressed;
    QPixmap m_disabled;
    int m_bitmapId = 0;
};

// A step button: a bitmap button whose disabled state is the current step.
class StepButton : public BitmapButton
{
    Q_OBJECT

public:
    using BitmapButton::BitmapButton;
};

// One axis of the plot.
struct PlotAxis {
    double start = 0.0;
    double span = 1.0; // as set; drawn as 1 when not above 0
    QString title;
    bool marked = false; // a thin marker line at `marker`
    double marker = 0.0;
};

// A plot of one channel of x-y points over two axes.
class XyPlot : public QWidget
{
    Q_OBJECT

public:
    explicit XyPlot(QWidget* parent = nullptr);

    PlotAxis& XAxis() { return m_x; }
    PlotAxis& YAxis() { return m_y; }
    const PlotAxis& XAxis() const { return m_x; }
    const PlotAxis& YAxis() const { return m_y; }
    void addXY(double x, double y);
    void clear();
    const std::vector<QPointF>& Points() const { return m_points; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PlotAxis m_x;
    PlotAxis m_y;
    std::vector<QPointF> m_points;
};

} // namespace corvane::wizard
