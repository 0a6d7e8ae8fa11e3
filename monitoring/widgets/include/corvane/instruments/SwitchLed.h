// A checkable lamp switch: a rounded button lit in its colour when on.
#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>

namespace corvane::instruments {

class CSwitchLed : public QAbstractButton
{
    Q_OBJECT

public:
    explicit CSwitchLed(QWidget *parent = nullptr);
    ~CSwitchLed() override;

    QColor Color() const { return m_color; }
    void SetColor(const QColor &color);
    QSize sizeHint() const override { return {36, 20}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color{Qt::green};
};

// A button showing a colour; a click opens the colour dialog and a chosen
// colour is shown and signalled.
class CColourButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit CColourButton(QWidget *parent = nullptr);
    ~CColourButton() override;

    QColor Color() const { return m_color; }
    void SetColor(const QColor &color);
    QSize sizeHint() const override { return {40, 22}; }
    // Replaces the colour dialog (tests): returns the chosen colour or an
    // invalid one for cancel.
    void SetChooser(std::function<QColor(const QColor &)> chooser) { m_chooser = std::move(chooser); }

signals:
    void colourChosen(const QColor &colour);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void choose();
    QColor m_color{Qt::white};
    std::function<QColor(const QColor &)> m_chooser;
};

} // namespace corvane::instruments
