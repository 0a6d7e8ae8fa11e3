// The input model behind the numeric edit, free of any widget: the editable
// digits between a fixed prefix and suffix, the rules for which typed
// character enters where, the normalisation of the digits after every
// change and the parsed value.
//
// Positions handed to the character operations count in the whole edit
// text: the prefix length plus the index in the input. A number format is a
// text in which "1.1" stands for the number, so "0x1.1" shows a prefix "0x"
// and "-1.1" a prefix "-".
//
// Nothing here depends on the C library's locale: the decimal and group
// separators are settings (the edit takes them from the user's locale), and
// parsing and formatting always work on '.'-based text internally.
#pragma once

#include <string>
#include <string_view>

namespace corvane::controls {

class CNumericInput
{
public:
    // The integer-digit limit that means "no limit".
    static constexpr int NoDigitLimit = -1;

    CNumericInput();
    virtual ~CNumericInput();

    CNumericInput(const CNumericInput &) = default;
    CNumericInput &operator=(const CNumericInput &) = default;

    // The text is a hexadecimal (m_bHexMode) or binary (m_bBinaryMode)
    // integer; hex wins when both are set. Both 0 at construction.
    int m_bHexMode = 0;
    int m_bBinaryMode = 0;

    // ---- settings ---------------------------------------------------------
    char16_t DecimalSeparator() const { return m_decimal; }
    char16_t GroupSeparator() const { return m_group; }
    // Changes the separators; the current input is entered again with them.
    void SetSeparators(char16_t decimal, char16_t group);

    bool ShowLeadingZero() const { return m_showLeadingZero; }
    void SetShowLeadingZero(bool on);

    // The period key is also taken as the decimal separator (on by default).
    bool AcceptPeriod() const { return m_acceptPeriod; }
    void SetAcceptPeriod(bool on) { m_acceptPeriod = on; }

    int FractionDigits() const { return m_fractionDigits; }
    // Negative counts are refused (false). The input is entered again.
    bool SetFractionDigits(int digits);

    int IntegerDigitLimit() const { return m_digitLimit; }
    // NoDigitLimit (-1) turns the limit off; any other negative value is
    // taken as 0 (only a fraction can be typed). The input is entered again.
    bool SetIntegerDigitLimit(int limit);

    int GroupLength() const { return m_groupLength; }
    // 0 turns grouping off; negative lengths are refused (false).
    bool SetGroupLength(int length);

    // Formats without "1.1" are refused (false). Defaults "1.1" and "-1.1".
    const std::u16string &PositiveFormat() const { return m_positiveFormat; }
    const std::u16string &NegativeFormat() const { return m_negativeFormat; }
    bool SetPositiveFormat(std::u16string_view format);
    bool SetNegativeFormat(std::u16string_view format);

    // ---- state ------------------------------------------------------------
    // The value of the text as last parsed (or as given to SetValue).
    double GetValue() const { return m_value; }
    bool IsNegative() const { return m_negative; }
    // Rebuilds prefix and suffix from the negative or positive format and
    // gives the current value the matching sign; returns the change of the
    // prefix length.
    int SetNegative(bool negative);

    const std::u16string &Input() const { return m_input; }
    const std::u16string &Prefix() const { return m_prefix; }
    const std::u16string &Suffix() const { return m_suffix; }
    int PrefixLength() const { return int(m_prefix.size()); }
    // Prefix + input + suffix: what the edit shows.
    std::u16string Text() const;
    // The input with group separators removed.
    std::u16string InputWithoutGroups() const;

    // ---- operations -------------------------------------------------------
    // Shows a value under the current mode and fraction digits (always 1).
    int SetValue(double value);

    bool IsDigitAllowed(char16_t c) const;

    // Normalises the input and parses it into the current value; returns
    // the new input length minus the length on entry.
    int ReformatInput();

    // One typed character at edit-text position `position`; `overwrite` is
    // the overwrite mode. Returns the edit-text position of the accepted
    // character (the caret goes just behind it) or -1 when refused.
    int InsertInputChar(int position, char16_t c, bool overwrite);

    // A whole new edit text that arrived other than by typing (paste, set
    // text): the prefix and suffix are taken off when present, the rest
    // becomes the input and is reformatted. A text that lacks the negative
    // format's own prefix while the sign is on is taken as positive. Returns
    // the reformat's change of the input length.
    int SetEditText(std::u16string_view text);

    // Removes the edit-text characters [from, to) that lie in the input and
    // reformats; returns the edit-text position where the caret belongs.
    int DeleteRange(int from, int to);

    // Empties the input (nothing reformatted).
    void EmptyInput() { m_input.clear(); }
    // Puts `text` into the input at edit-text position `position`, then
    // reformats.
    void PutText(int position, std::u16string_view text);

    // The next input position at or after an edit-text position.
    int NextInputPosition(int position) const;
    // The edit-text position holds a digit (inside the input, neither the
    // decimal nor a group separator).
    bool IsDigitPosition(int position) const;
    // Inserts `c` at `position` (the next input position when outside the
    // input) and reformats; returns the character's position afterwards.
    int InsertAt(int position, char16_t c);
    // Replaces the digit at `position`, or the next digit after it; -1 when
    // there is none. Reformats and returns the character's position.
    int ReplaceAt(int position, char16_t c);

    // Digit counts of the input: before the decimal separator (or all when
    // it has none) and behind it.
    int IntegerCount() const;
    int FractionCount() const;

protected:
    // Called after every change made by the owner's operations (SetValue
    // and the settings), so a widget can show the new text.
    virtual void InputChanged() {}

private:
    int reformat(int *tracked);
    void rebuildAffixes();
    void reenter();
    bool isDigitChar(char16_t c) const;
    std::size_t separatorIndex() const;

    char16_t m_decimal = u'.';
    char16_t m_group = u',';
    int m_groupLength = 3;
    bool m_showLeadingZero = true;
    int m_fractionDigits = 2;
    int m_digitLimit = NoDigitLimit;
    bool m_acceptPeriod = true;
    bool m_negative = false;
    double m_value = 0.0;
    std::u16string m_positiveFormat = u"1.1";
    std::u16string m_negativeFormat = u"-1.1";
    std::u16string m_prefix;
    std::u16string m_suffix;
    std::u16string m_input;
};

} // namespace corvane::controls
