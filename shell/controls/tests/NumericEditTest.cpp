// The numeric edit: its input model as one table of set values, typed keys
// and pasted texts, run under an English and a German user locale, and the
// real widget driven by key clicks.
#include "corvane/controls/NumericEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QSignalSpy>
#include <QtTest>

#include <clocale>
#include <cmath>
#include <cstdlib>

using corvane::controls::CNumericEdit;
using corvane::controls::CNumericInput;

namespace {

enum Mode { Decimal, Hex, Binary };

struct Setup
{
    Mode mode = Decimal;
    int fraction = 2;
    int limit = CNumericInput::NoDigitLimit;
    const char16_t *positive = u"1.1";
    const char16_t *negative = u"-1.1";
    bool leadingZero = true;
    int groups = 0;
};

// One step on the model. `value` set: SetValue. Otherwise `keys` are typed
// from `caret` (the caret then follows the accepted characters as in the
// widget) or `paste` replaces the whole text.
struct Step
{
    double value = NAN;
    const char *paste = nullptr;
    int caret = -1;
    const char *keys = nullptr;
    bool overwrite = false;
};

struct Case
{
    const char *name;
    Setup setup;
    std::vector<Step> steps;
    const char *text;     // the edit text afterwards, '.' for the decimal separator
    double value;         // the parsed value afterwards
    int refused = 0;      // typed characters refused
    int caret = -1;       // the caret afterwards, when checked
};

Step set(double v) { return Step{v}; }
Step paste(const char *text) { return Step{NAN, text}; }
Step type(int caret, const char *keys, bool overwrite = false)
{
    return Step{NAN, nullptr, caret, keys, overwrite};
}

const std::vector<Case> &cases()
{
    static const std::vector<Case> table = {
        // SetValue under the fraction digits: rounded digits, sign by format.
        {"set rounds and pads", {}, {set(1234.5)}, "1234.50", 1234.5},
        {"set small fraction", {}, {set(0.05)}, "0.05", 0.05},
        {"set rounds up", {}, {set(2.999)}, "3.00", 3.0},
        {"set negative", {}, {set(-3.14159)}, "-3.14", -3.14},
        {"set zero", {}, {set(0)}, "0.00", 0.0},
        {"set grouped", {.groups = 3}, {set(1234567.5)}, "1,234,567.50", 1234567.5},
        // Hexadecimal.
        {"hex set", {Hex, 0, 4, u"0x1.1", u"0x1.1"}, {set(255)}, "0xFF", 255},
        {"hex set cuts the fraction", {Hex, 0, 4, u"0x1.1", u"0x1.1"}, {set(255.9)}, "0xFF", 255},
        {"hex lower-case typed", {Hex, 0, 4, u"0x1.1", u"0x1.1"}, {set(0), type(3, "a")}, "0xA", 10},
        {"hex pasted", {Hex, 0}, {paste("12AB")}, "12AB", 4779},
        {"hex refuses g", {Hex, 0}, {set(1), type(1, "g")}, "1", 1, 1},
        // Binary: low 16 bits, only 0 and 1.
        {"binary set", {Binary, 0, 16, u"b1.1", u"b1.1"}, {set(5)}, "b101", 5},
        {"binary low 16 bits", {Binary, 0, 16, u"b1.1", u"b1.1"}, {set(65541)}, "b101", 5},
        {"binary zero", {Binary, 0}, {set(0)}, "0", 0},
        {"binary refuses 2", {Binary, 0}, {set(5), type(3, "2")}, "101", 5, 1},
        {"binary pasted", {Binary, 0}, {paste("1011")}, "1011", 11},
        {"binary pasted junk", {Binary, 0}, {paste("1x0y1")}, "101", 5},
        // Typed digits and separators.
        {"typing over the zero", {}, {set(0), type(0, "12")}, "12.00", 12, 0, 2},
        {"typing into the fraction", {}, {set(1), type(2, "25")}, "1.25", 1.25, 0, 4},
        {"full fraction refuses", {}, {set(1.23), type(4, "4")}, "1.23", 1.23, 1},
        {"zero in front refused", {.fraction = 0}, {set(12), type(0, "0")}, "12", 12, 1},
        {"separator without fraction refused", {.fraction = 0}, {set(12), type(2, ".")}, "12", 12, 1},
        {"second separator jumps", {}, {set(1.5), type(0, ".")}, "1.50", 1.5, 0, 2},
        {"digit limit reached", {.fraction = 0, .limit = 3}, {set(123), type(3, "4")}, "123", 123, 1},
        {"overwrite replaces", {.fraction = 0}, {set(123), type(1, "9", true)}, "193", 193},
        {"overwrite zero over the only digit", {.fraction = 0, .leadingZero = false},
         {set(5), type(0, "0", true)}, "", 0, 1},
        {"overwrite zero over the only digit, zero shown", {.fraction = 0},
         {set(5), type(0, "0", true)}, "0", 0},
        // Minus: typed anywhere it toggles; the caret stays before the digit.
        {"minus typed", {}, {set(12.5), type(2, "-")}, "-12.50", -12.5, 0, 3},
        {"minus typed twice", {}, {set(12.5), type(2, "--")}, "12.50", 12.5, 0, 2},
        {"minus without a minus format", {.negative = u"1.1"}, {set(7), type(1, "-")}, "7.00", -7},
        // Pasted or set texts: filtered, truncated, limited.
        {"pasted truncated", {}, {paste("00012.3456")}, "12.34", 12.34},
        {"pasted beyond the limit", {.fraction = 0, .limit = 3}, {paste("12345")}, "345", 345},
        {"pasted minus", {}, {paste("-7.25")}, "-7.25", -7.25},
        {"pasted junk", {.fraction = 0}, {paste("a1b2-c3")}, "123", 123},
        {"pasted separators", {}, {paste("1.2.3")}, "12.30", 12.3},
        {"pasted nothing", {}, {paste("xyz")}, "0.00", 0},
        {"decimals typed exactly", {}, {paste("0.29")}, "0.29", 0.29},
        // A limit worked out below zero leaves only the fraction.
        {"negative limit floors at 0", {.fraction = 6, .limit = -2}, {paste("12.5")}, "0.500000", 0.5},
        {"negative limit refuses integers", {.fraction = 6, .limit = -2},
         {set(0), type(0, "7")}, "0.000000", 0},
        {"no limit", {.fraction = 0, .limit = -1}, {paste("1234567")}, "1234567", 1234567},
    };
    return table;
}

// The table's text in the edit's separators.
QString localised(const char *text, const CNumericInput &input)
{
    QString out;
    for (QChar c : QString::fromUtf8(text)) {
        if (c == u'.')
            out += QChar(input.DecimalSeparator());
        else if (c == u',')
            out += QChar(input.GroupSeparator());
        else
            out += c;
    }
    return out;
}

// Applies one step as the widget does; returns the refusals and the caret.
std::pair<int, int> apply(CNumericInput &input, const Step &step)
{
    if (!std::isnan(step.value)) {
        input.SetValue(step.value);
        return {0, -1};
    }
    if (step.paste) {
        input.SetEditText(localised(step.paste, input).toStdU16String());
        return {0, -1};
    }
    int refused = 0;
    int caret = step.caret;
    for (QChar key : localised(step.keys, input)) {
        const int result = input.InsertInputChar(caret, char16_t(key.unicode()), step.overwrite);
        if (key == u'-')
            caret = result + 1;
        else if (result < 0)
            ++refused;
        else
            caret = result + 1;
    }
    return {refused, caret};
}

// Records the keys that reach it (the modifier keys of shortcuts left out).
class KeyRecorder : public QWidget
{
public:
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() != Qt::Key_Control && event->key() != Qt::Key_Shift)
            keys << event->key();
    }
};

} // namespace

class NumericEditTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The comma-locale run switches the C library's locale too: nothing
        // here may depend on it.
        if (const char *comma = std::getenv("CORVANE_COMMA_LOCALE"))
            QVERIFY(std::setlocale(LC_ALL, comma));
    }

    void cleanup() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void inputTable_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("row");
        for (const char *locale : {"en_US", "de_DE"})
            for (int row = 0; row < int(cases().size()); ++row)
                QTest::addRow("%s: %s", locale, cases()[std::size_t(row)].name)
                    << QString::fromLatin1(locale) << row;
    }

    void inputTable()
    {
        QFETCH(QString, locale);
        QFETCH(int, row);
        const Case &c = cases()[std::size_t(row)];
        QLocale::setDefault(QLocale(locale));
        CNumericEdit edit;
        QCOMPARE(QChar(edit.DecimalSeparator()), locale == "de_DE" ? QChar(u',') : QChar(u'.'));

        edit.m_bHexMode = c.setup.mode == Hex;
        edit.m_bBinaryMode = c.setup.mode == Binary;
        QVERIFY(edit.SetGroupLength(c.setup.groups));
        QVERIFY(edit.SetFractionDigits(c.setup.fraction));
        QVERIFY(edit.SetIntegerDigitLimit(c.setup.limit));
        QVERIFY(edit.SetPositiveFormat(c.setup.positive));
        QVERIFY(edit.SetNegativeFormat(c.setup.negative));
        edit.SetShowLeadingZero(c.setup.leadingZero);

        int refused = 0, caret = -1;
        for (const Step &step : c.steps) {
            const auto [r, k] = apply(edit, step);
            refused += r;
            caret = k;
        }
        QCOMPARE(QString::fromStdU16String(edit.Text()), localised(c.text, edit));
        QCOMPARE(edit.GetValue(), c.value);
        QCOMPARE(refused, c.refused);
        if (c.caret >= 0)
            QCOMPARE(caret, c.caret);
    }

    void settingsRefuseBadValues()
    {
        CNumericInput input;
        QVERIFY(!input.SetFractionDigits(-1));
        QVERIFY(!input.SetGroupLength(-1));
        QVERIFY(!input.SetPositiveFormat(u"0x"));
        QVERIFY(!input.SetNegativeFormat(u"-"));
        QCOMPARE(input.FractionDigits(), 2);
        QCOMPARE(input.PositiveFormat(), std::u16string(u"1.1"));
        // Fewer fraction digits enter the input again, cut, not rounded.
        input.SetGroupLength(0);
        input.SetValue(12.789);
        QVERIFY(input.SetFractionDigits(1));
        QCOMPARE(input.Text(), std::u16string(u"12.7"));
        QCOMPARE(input.GetValue(), 12.7);
    }

    // Key clicks on the real widget: typing, refusals, paste and set text,
    // and Esc bringing back the restore value while the key goes on.
    void widgetKeys()
    {
        KeyRecorder parent;
        auto *edit = new CNumericEdit(&parent);
        edit->SetGroupLength(0);
        edit->SetFractionDigits(2);
        edit->SetIntegerDigitLimit(3);
        QSignalSpy refusals(edit, &CNumericEdit::inputRefused);
        parent.show();
        edit->setFocus();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));

        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, "12x.5");
        QCOMPARE(edit->text(), QString("12.50"));
        QCOMPARE(edit->GetValue(), 12.5);
        QCOMPARE(refusals.count(), 1);
        QCOMPARE(edit->cursorPosition(), 4);

        // Never set: Esc shows 0 in the current format, and the parent still
        // gets the key.
        QTest::keyClick(edit, Qt::Key_Escape);
        QCOMPARE(edit->text(), QString("0.00"));
        QCOMPARE(edit->GetValue(), 0.0);
        QCOMPARE(parent.keys, QList<int>({Qt::Key_Escape}));

        edit->m_dRestoreValue = 7.25;
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, "9");
        QCOMPARE(edit->GetValue(), 9.0);
        QTest::keyClick(edit, Qt::Key_Escape);
        QCOMPARE(edit->text(), QString("7.25"));
        QCOMPARE(edit->GetValue(), 7.25);
        QCOMPARE(parent.keys.size(), 2);
        // SetValue shows a value without touching the restore value.
        edit->SetValue(1);
        QCOMPARE(edit->m_dRestoreValue, 7.25);

        // Backspace over a fraction digit, then over the separator, which
        // stays.
        edit->SetValue(12.5);
        edit->setCursorPosition(4);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(edit->text(), QString("12.00"));
        edit->setCursorPosition(3);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(edit->text(), QString("12.00"));
        QCOMPARE(edit->cursorPosition(), 2);

        // Text from elsewhere goes through the same rules.
        edit->setText("-9a8b7.6543");
        QCOMPARE(edit->text(), QString("-987.65"));
        QCOMPARE(edit->GetValue(), -987.65);
        edit->setText("12345");
        QCOMPARE(edit->text(), QString("345.00"));
        edit->selectAll();
        edit->insert("junk");
        QCOMPARE(edit->text(), QString("0.00"));
        QCOMPARE(edit->GetValue(), 0.0);
        QCOMPARE(refusals.count(), 1);
        // Keys other than Esc stay with the edit.
        QCOMPARE(parent.keys.size(), 2);

        // Read-only: typed keys change nothing.
        edit->setReadOnly(true);
        QTest::keyClicks(edit, "5");
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(edit->text(), QString("0.00"));
    }

    // A key typed over a selection: an accepted one replaces the selected
    // characters, a refused one beeps and leaves the text, the value and
    // the selection (anchor and caret) as they were.
    void keyOverASelection_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("fraction");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("from");   // the selection's anchor
        QTest::addColumn<int>("length"); // negative: the caret stands before the anchor
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("refused");

        QTest::newRow("letter over all") << int(Decimal) << 2 << 12.5 << 0 << 5 << "x" << "12.50" << true;
        QTest::newRow("letter over all, caret at the front")
            << int(Decimal) << 2 << 12.5 << 5 << -5 << "x" << "12.50" << true;
        QTest::newRow("letter over a digit") << int(Decimal) << 2 << 12.5 << 1 << 1 << "q" << "12.50" << true;
        QTest::newRow("separator without fraction")
            << int(Decimal) << 0 << 123.0 << 0 << 3 << "." << "123" << true;
        // Refused only once the selection is gone: a zero in front.
        QTest::newRow("zero in front of what stays")
            << int(Decimal) << 0 << 123.0 << 0 << 1 << "0" << "123" << true;
        QTest::newRow("hex g") << int(Hex) << 0 << 255.0 << 0 << 2 << "g" << "FF" << true;
        QTest::newRow("binary 2") << int(Binary) << 0 << 5.0 << 0 << 3 << "2" << "101" << true;
        // Accepted keys replace the selection.
        QTest::newRow("digit over all") << int(Decimal) << 2 << 12.5 << 0 << 5 << "7" << "7.00" << false;
        QTest::newRow("digit over a digit") << int(Decimal) << 0 << 123.0 << 1 << 1 << "9" << "193" << false;
        QTest::newRow("hex digit over all") << int(Hex) << 0 << 255.0 << 0 << 2 << "a" << "A" << false;
    }

    void keyOverASelection()
    {
        QFETCH(int, mode);
        QFETCH(int, fraction);
        QFETCH(double, value);
        QFETCH(int, from);
        QFETCH(int, length);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(bool, refused);

        CNumericEdit edit;
        edit.m_bHexMode = mode == Hex;
        edit.m_bBinaryMode = mode == Binary;
        edit.SetGroupLength(0);
        edit.SetFractionDigits(fraction);
        edit.SetValue(value);
        edit.show();
        edit.setFocus();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QSignalSpy refusals(&edit, &CNumericEdit::inputRefused);
        edit.setSelection(from, length);
        const QString selected = edit.selectedText();
        const int start = edit.selectionStart();
        const int caret = edit.cursorPosition();

        QTest::keyClicks(&edit, key);

        QCOMPARE(edit.text(), text);
        QCOMPARE(refusals.count(), refused ? 1 : 0);
        if (refused) {
            QCOMPARE(edit.GetValue(), value);
            QCOMPARE(edit.selectedText(), selected);
            QCOMPARE(edit.selectionStart(), start);
            QCOMPARE(edit.cursorPosition(), caret);
        } else {
            QVERIFY(!edit.hasSelectedText());
        }
    }

    // German separators: ',' is the decimal separator, the period key still
    // enters it, and '.' in a pasted text is a group separator and dropped.
    void germanSeparators()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        CNumericEdit edit;
        edit.SetGroupLength(0);
        edit.SetValue(3.5);
        QCOMPARE(edit.text(), QString("3,50"));
        edit.selectAll();
        QTest::keyClicks(&edit, "4.2");
        QCOMPARE(edit.text(), QString("4,20"));
        QCOMPARE(edit.GetValue(), 4.2);
        edit.setText("1.5");
        QCOMPARE(edit.text(), QString("15,00"));
        QCOMPARE(edit.GetValue(), 15.0);
    }
};

QTEST_MAIN(NumericEditTest)
#include "NumericEditTest.moc"
