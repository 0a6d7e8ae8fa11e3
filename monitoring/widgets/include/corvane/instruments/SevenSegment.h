// A seven-segment counter: a non-negative integer in at least a minimum
// number of digits (leading zeros), more when the value needs them; the
// widget widens with the digits.
#pragma once

#include <QColor>
#include <QPointF>
#include <QWidget>

namespace corvane::instruments {

class CSevenSegment : public QWidget
{
    Q_OBJECT

public:
    // Segments a-g as bits 0-6: a top, b top right, c bottom right,
    // d bottom, e bottom left, f top left, g middle.
    static int SegmentsOf(int digit);

    explicit CSevenSegment(QWidget *parent = nullptr);
    ~CSevenSegment() override;

    long long Value() const { return m_value; }
    // Negative values show 0.
    void SetValue(long long value);
    int MinimumDigits() const { return m_minDigits; }
    void SetMinimumDigits(int digits);
    void SetColors(const QColor &on, const QColor &off, const QColor &background);

    // The digits shown now.
    int DigitCount() const;
    // The centre of segment (0-6) of digit position (0 leftmost).
    QPointF SegmentCentre(int position, int segment) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static constexpr int kDigitWidth = 22;
    static constexpr int kDigitHeight = 36;
    static constexpr int kMargin = 3;

    long long m_value = 0;
    int m_minDigits = 1;
    QColor m_on{255, 40, 40};
    QColor m_off{60, 10, 10};
    QColor m_background{Qt::black};
};

} // namespace corvane::instruments
