#include "corvane/controls/NumericEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>

#include <algorithm>

namespace corvane::controls {

namespace {

char16_t firstChar(const QString &text, char16_t fallback)
{
    return text.isEmpty() ? fallback : char16_t(text.at(0).unicode());
}

} // namespace

CNumericEdit::CNumericEdit(QWidget *parent)
    : QLineEdit(parent)
{
    // The user's separators and leading-zero rule, once; the C library's
    // locale is left alone.
    const QLocale locale;
    SetSeparators(firstChar(locale.decimalPoint(), u'.'), firstChar(locale.groupSeparator(), u','));
    SetShowLeadingZero(locale.toString(0.5, 'f', 1).startsWith(locale.zeroDigit()));
    connect(this, &QLineEdit::textChanged, this, &CNumericEdit::onTextChanged);
    InputChanged();
}

CNumericEdit::~CNumericEdit() = default;

void CNumericEdit::InputChanged()
{
    showModelText(PrefixLength() + int(Input().size()));
}

void CNumericEdit::showModelText(int caret)
{
    m_showing = true;
    const QString text = QString::fromStdU16String(Text());
    if (QLineEdit::text() != text)
        setText(text);
    setCursorPosition(std::clamp(caret, 0, int(text.size())));
    m_showing = false;
}

// Any change that did not come through the typed-character path: the whole
// text goes through the reformat.
void CNumericEdit::onTextChanged(const QString &text)
{
    if (m_showing)
        return;
    const std::u16string typed = text.toStdU16String();
    if (typed == Text())
        return;
    const int caret = cursorPosition();
    const int change = SetEditText(typed);
    showModelText(std::clamp(caret + change, PrefixLength(), PrefixLength() + int(Input().size())));
}

void CNumericEdit::typeCharacter(char16_t c)
{
    int caret = cursorPosition();
    // A typed character replaces the selection; when it is refused, the
    // text and the selection stay as they were before the key.
    const bool selected = hasSelectedText();
    const int selectionFrom = selected ? selectionStart() : -1;
    const int selectionLength = selected ? int(selectedText().size()) : 0;
    const int selectionCaret = caret;
    const CNumericInput before = *this;
    if (selected) {
        caret = DeleteRange(selectionFrom, selectionFrom + selectionLength);
        showModelText(caret);
    }
    const int result = InsertInputChar(caret, c, m_overwrite);
    const int inputEnd = PrefixLength() + int(Input().size());
    if (c == u'-' && !IsDigitAllowed(c)) {
        // The sign toggles; the caret stays in front of the same digit.
        showModelText(std::clamp(result + 1, PrefixLength(), inputEnd));
        return;
    }
    if (result < 0) {
        if (selected) {
            static_cast<CNumericInput &>(*this) = before;
            showModelText(selectionCaret);
            // The selection as it was, its anchor and caret included.
            if (selectionCaret == selectionFrom)
                setSelection(selectionFrom + selectionLength, -selectionLength);
            else
                setSelection(selectionFrom, selectionLength);
        } else {
            showModelText(std::min(caret, int(Text().size())));
        }
        QApplication::beep();
        emit inputRefused();
        return;
    }
    showModelText(result + 1);
}

void CNumericEdit::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Escape) {
        // Back to the last accepted value; the key goes on to the parents so
        // that a dialog still closes on it.
        SetValue(m_dRestoreValue);
        event->ignore();
        return;
    }
    // A read-only edit leaves its text to the owner.
    if (isReadOnly()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Insert:
        if (modifiers == Qt::NoModifier) {
            m_overwrite = !m_overwrite;
            event->accept();
            return;
        }
        break;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        if (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier) {
            const bool back = event->key() == Qt::Key_Backspace;
            if (hasSelectedText()) {
                const int start = selectionStart();
                showModelText(DeleteRange(start, start + int(selectedText().size())));
            } else {
                const int caret = cursorPosition();
                const int at = back ? caret - 1 : caret;
                const int index = at - PrefixLength();
                if (index >= 0 && index < int(Input().size())
                    && Input()[std::size_t(index)] == DecimalSeparator()) {
                    // The separator stays; the caret only steps over it.
                    showModelText(back ? at : at + 1);
                } else {
                    showModelText(DeleteRange(at, at + 1));
                }
            }
            event->accept();
            return;
        }
        break;
    default:
        break;
    }

    const QString text = event->text();
    const bool shortcut = modifiers & (Qt::ControlModifier | Qt::MetaModifier);
    if (!shortcut && !text.isEmpty()
        && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); })) {
        for (QChar c : text)
            typeCharacter(char16_t(c.unicode()));
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace corvane::controls
