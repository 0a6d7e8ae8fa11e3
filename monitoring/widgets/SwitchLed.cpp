/*
 * Draws two buttons that show a colour. The first is a checkable lamp whose brightness follows its
 * checked state. The second opens a colour choice on each click, stores a valid result and then
 * announces it.
 */
#include "corvane/instruments/SwitchLed.h"

#include <QColorDialog>
#include <QPainter>

namespace corvane::instruments {

CSwitchLed::CSwitchLed(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
}

CSwitchLed::~CSwitchLed() = default;

void CSwitchLed::SetColor(const QColor &color)
{
    m_color = color;
    update();
}

void CSwitchLed::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    p.setBrush(isChecked() ? m_color : m_color.darker(400));
    p.drawRoundedRect(r, 4, 4);
    if (!isEnabled())
        p.fillRect(r, QColor(128, 128, 128, 120));
}

CColourButton::CColourButton(QWidget *parent) : QAbstractButton(parent)
{
    connect(this, &QAbstractButton::clicked, this, &CColourButton::choose);
}

CColourButton::~CColourButton() = default;

void CColourButton::SetColor(const QColor &color)
{
    m_color = color;
    update();
}

void CColourButton::choose()
{
    // A set m_chooser replaces the modal dialog. Cancelling the dialog returns an invalid colour,
    // which leaves the old one in place without a signal.
    const QColor chosen = m_chooser ? m_chooser(m_color) : QColorDialog::getColor(m_color, this);
    if (!chosen.isValid())
        return;
    SetColor(chosen);
    // Only a user's choice emits; calling SetColor directly stays silent.
    emit colourChosen(chosen);
}

void CColourButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(palette().color(isEnabled() ? QPalette::WindowText : QPalette::Mid));
    p.setBrush(isEnabled() ? m_color : m_color.lighter(150));
    // The one-pixel outline extends past the rectangle's width and height, so -3 leaves the same
    // two-pixel margin as the 2 opposite.
    p.drawRect(rect().adjusted(2, 2, -3, -3));
}

} // namespace corvane::instruments
