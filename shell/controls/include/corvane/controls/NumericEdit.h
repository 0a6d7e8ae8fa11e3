// The edit in which numeric values are typed: a QLineEdit over the input
// model of NumericInput.h, with hexadecimal and binary modes and Esc putting
// back the last accepted value.
//
// Every typed character goes through InsertInputChar (a refusal beeps and
// leaves the text, the caret and any selection as they were; an accepted
// character replaces the selection); every other change of the text
// (paste, cut, undo, setText) goes through the model's reformat. The decimal and group
// separators and the leading-zero rule are the user's locale's (QLocale())
// when the edit is made.
//
// Typical set-up by an owner:
//     edit.SetGroupLength(0);
//     edit.SetFractionDigits(2);
//     edit.SetIntegerDigitLimit(3);
//     edit.SetValue(value);          // shows it
//     edit.m_dRestoreValue = value;  // what Esc brings back
//     ... edit.GetValue()            // the parsed number
#pragma once

#include "corvane/controls/NumericInput.h"

#include <QLineEdit>

namespace corvane::controls {

class CNumericEdit : public QLineEdit, public CNumericInput
{
    Q_OBJECT

public:
    explicit CNumericEdit(QWidget *parent = nullptr);
    ~CNumericEdit() override;

    // The value that Esc shows again. The owner writes it whenever it
    // accepts a value; the edit itself never does. 0 at construction.
    double m_dRestoreValue = 0.0;

    // Overwrite mode (toggled by the Insert key); off at construction.
    bool Overwrite() const { return m_overwrite; }
    void SetOverwrite(bool on) { m_overwrite = on; }

signals:
    // A typed character was refused (after the beep).
    void inputRefused();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void InputChanged() override;

private:
    void typeCharacter(char16_t c);
    void showModelText(int caret);
    void onTextChanged(const QString &text);

    bool m_overwrite = false;
    bool m_showing = false;
};

} // namespace corvane::controls
