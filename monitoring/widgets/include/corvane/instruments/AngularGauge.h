// An angular gauge: a needle over an arc with ticks and numbered major
// ticks, and a label (the value's unit) under the centre.
//
// The needle shows the position within [minimum, maximum]; a position
// outside is kept as it is and the needle stops at the nearer end. A
// disabled gauge is drawn grey without a needle. A click on an enabled
// gauge emits clicked().
#pragma once

#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <array>

namespace corvane::instruments {

class CAngularGauge : public QWidget
{
    Q_OBJECT

public:
    explicit CAngularGauge(QWidget *parent = nullptr);
    ~CAngularGauge() override;

    double Minimum() const { return m_min; }
    double Maximum() const { return m_max; }
    double Position() const { return m_pos; }
    void SetMinimum(double value);
    void SetMaximum(double value);
    void SetPosition(double value);

    QString Label() const { return m_label; }
    void SetLabel(const QString &text);

    // The arc in degrees (centred at the top), the major tick count (both
    // ends included) and the minor divisions between two major ticks.
    void SetArc(double degrees);
    void SetTicks(int majorCount, int minorDivisions);
    // Digits after the point of the tick labels.
    void SetLabelPrecision(int digits);
    void SetColors(const QColor &face, const QColor &needle, const QColor &ticks);

    double ArcDegrees() const { return m_arc; }
    int MajorCount() const { return m_major; }
    int MinorDivisions() const { return m_minor; }

    // The angle of the needle in degrees, counter-clockwise from the 3
    // o'clock direction (screen y up); the position pinned to the range.
    double NeedleAngle() const;
    // The centre of the dial and the needle's length in widget pixels.
    QPointF DialCentre() const;
    double NeedleLength() const;
    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    double radius() const;
    // The needle's corners at an angle, and what a repaint of it covers.
    std::array<QPointF, 4> needlePoints(double angle) const;
    QRect needleBounds(double angle) const;
    // The dial without the needle, drawn again only when its look changes.
    void paintDial(QPainter &p) const;
    void dialChanged();

    double m_min = 0.0;
    double m_max = 100.0;
    double m_pos = 0.0;
    QString m_label;
    double m_arc = 240.0;
    int m_major = 11;
    int m_minor = 10;
    int m_precision = 0;
    QColor m_face{Qt::white};
    QColor m_needle{200, 30, 30};
    QColor m_ticks{Qt::black};
    QPixmap m_dial; // null: to be drawn
};

} // namespace corvane::instruments
