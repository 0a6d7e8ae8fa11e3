/*
 * Keeps the text and value of a number being edited, apart from any widget. The input holds digits
 * and separators; a prefix and a suffix, cut from the format for the current sign, go around it,
 * so the sign is never part of the input. Edits change the input and then run reformat, which
 * normalises it and reads the value back from it. Methods that take a position count from the
 * start of the whole text, prefix included, and subtract PrefixLength() to index the input.
 * Settings and SetValue report through InputChanged, while typing, deleting and SetEditText leave
 * showing the result to their caller.
 */
#include "corvane/controls/NumericInput.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace corvane::controls {

namespace {

// Stands for the number inside a format: "(1.1)" gives the prefix "(" and the suffix ")". The mark
// keeps its period whatever the decimal separator is.
constexpr std::u16string_view NumberMark = u"1.1";

// ASCII copy of a text in which only ASCII matters (non-ASCII characters
// become a character no number conversion accepts).
std::string toAscii(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text)
        out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

// What strtod reads from the start of the text; 0 when nothing.
double readDecimal(const std::string &text)
{
    double value = 0.0;
    const char *first = text.data();
    const char *last = first + text.size();
    // from_chars accepts a leading minus but no plus, so the plus is stepped over. It also ignores
    // the locale and expects a period, which is why callers replace the decimal separator first.
    if (first != last && *first == '+')
        ++first;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec == std::errc::result_out_of_range)
        return std::numeric_limits<double>::infinity();
    return ec == std::errc() ? value : 0.0;
}

// A value cut toward zero to a 64-bit integer; NaN gives 0, the infinities
// the ends of the range.
std::int64_t truncated(double value)
{
    if (std::isnan(value))
        return 0;
    // The bounds lie just inside the 64-bit range (about 9.22e18), so the cast below never gets a
    // value it cannot hold, which would be undefined behaviour.
    if (value >= 9.2e18)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2e18)
        return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(value);
}

} // namespace

CNumericInput::CNumericInput()
{
    rebuildAffixes();
    // Even an empty input gets its normal form: with two fraction digits and the leading zero on
    // it becomes "0.00". InputChanged is not called here; CNumericEdit does that from its own
    // constructor.
    reformat(nullptr);
}

CNumericInput::~CNumericInput() = default;

bool CNumericInput::isDigitChar(char16_t c) const
{
    return IsDigitAllowed(c);
}

// Hex mode is tested first and wins if both modes are on. The answer also decides which characters
// reformat keeps, so changing it affects pasted text as well as typed keys.
bool CNumericInput::IsDigitAllowed(char16_t c) const
{
    if (m_bHexMode)
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    if (m_bBinaryMode)
        return c == u'0' || c == u'1';
    return c >= u'0' && c <= u'9';
}

std::size_t CNumericInput::separatorIndex() const
{
    return m_input.find(m_decimal);
}

int CNumericInput::IntegerCount() const
{
    // Without a separator the index is npos and min takes the end of the input, so all digits
    // count as integer digits. Group separators are not counted: "1,234.50" gives 4.
    const std::size_t end = std::min(separatorIndex(), m_input.size());
    return int(std::count_if(m_input.begin(), m_input.begin() + std::ptrdiff_t(end),
                             [this](char16_t c) { return isDigitChar(c); }));
}

int CNumericInput::FractionCount() const
{
    const std::size_t sep = separatorIndex();
    if (sep == std::u16string::npos)
        return 0;
    return int(std::count_if(m_input.begin() + std::ptrdiff_t(sep) + 1, m_input.end(),
                             [this](char16_t c) { return isDigitChar(c); }));
}

std::u16string CNumericInput::Text() const
{
    return m_prefix + m_input + m_suffix;
}

std::u16string CNumericInput::InputWithoutGroups() const
{
    std::u16string out;
    out.reserve(m_input.size());
    // If both separators are the same character it is kept, because dropping it would lose the
    // decimal separator too.
    for (char16_t c : m_input)
        if (c != m_group || c == m_decimal)
            out.push_back(c);
    return out;
}

// Must run after each change of m_negative or of a format, since Text() and the position
// arithmetic use the cached prefix and suffix. It counts on finding the mark, which is why the
// format setters refuse a text without it.
void CNumericInput::rebuildAffixes()
{
    const std::u16string &format = m_negative ? m_negativeFormat : m_positiveFormat;
    const std::size_t mark = format.find(NumberMark);
    m_prefix = format.substr(0, mark);
    m_suffix = format.substr(mark + NumberMark.size());
}

// Returns how far the input moved because the prefix changed length, so that a caret can follow:
// going from no prefix to "-" gives 1. The digits do not depend on the sign, so no reformat is
// needed.
int CNumericInput::SetNegative(bool negative)
{
    const int before = PrefixLength();
    m_negative = negative;
    rebuildAffixes();
    m_value = negative ? -std::fabs(m_value) : std::fabs(m_value);
    return PrefixLength() - before;
}

// Applies a changed setting to the input already there. Digits lost this way do not come back:
// "1.25" cut to one fraction digit is "1.2", and going back to two gives "1.20".
void CNumericInput::reenter()
{
    m_input = InputWithoutGroups();
    reformat(nullptr);
}

void CNumericInput::SetSeparators(char16_t decimal, char16_t group)
{
    std::u16string input;
    // The old separators are translated while the members still hold them. Swapping the two on
    // "1,234.5" gives "1234,5" here, and reformat then groups it anew; with the members changed
    // first, the old group comma would pass for the decimal separator.
    for (char16_t c : m_input) {
        if (c == m_decimal)
            input.push_back(decimal);
        else if (c != m_group)
            input.push_back(c);
    }
    m_decimal = decimal;
    m_group = group;
    m_input = input;
    reformat(nullptr);
    InputChanged();
}

void CNumericInput::SetShowLeadingZero(bool on)
{
    m_showLeadingZero = on;
    reenter();
    InputChanged();
}

bool CNumericInput::SetFractionDigits(int digits)
{
    if (digits < 0)
        return false;
    m_fractionDigits = digits;
    reenter();
    InputChanged();
    return true;
}

bool CNumericInput::SetIntegerDigitLimit(int limit)
{
    // A limit worked out as "digits left for the integer part" can come out
    // negative; no integer digit fits then.
    m_digitLimit = limit == NoDigitLimit ? NoDigitLimit : std::max(limit, 0);
    reenter();
    InputChanged();
    return true;
}

bool CNumericInput::SetGroupLength(int length)
{
    // A length of 0 is valid and turns grouping off; a negative one changes nothing.
    if (length < 0)
        return false;
    m_groupLength = length;
    reenter();
    InputChanged();
    return true;
}

// A refused format leaves the old one in force. Only the affixes change, so the input and the
// value stay as they are.
bool CNumericInput::SetPositiveFormat(std::u16string_view format)
{
    if (format.find(NumberMark) == std::u16string_view::npos)
        return false;
    m_positiveFormat = format;
    rebuildAffixes();
    InputChanged();
    return true;
}

bool CNumericInput::SetNegativeFormat(std::u16string_view format)
{
    if (format.find(NumberMark) == std::u16string_view::npos)
        return false;
    m_negativeFormat = format;
    rebuildAffixes();
    InputChanged();
    return true;
}

int CNumericInput::SetValue(double value)
{
    m_value = value;
    const bool negative = value < 0;

    std::string digits;
    int decimal = 0;
    bool signShown = false;
    if (m_bHexMode || m_bBinaryMode) {
        const std::int64_t whole = truncated(value);
        if (m_bHexMode) {
            // Only the low 32 bits are written, at most eight digits, so the buffer is large
            // enough. to_chars writes small letters, hence the toupper: 255.9 is cut to 255 and
            // becomes "FF".
            char buffer[16];
            const auto end = std::to_chars(buffer, buffer + sizeof buffer,
                                           std::uint32_t(std::uint64_t(whole)), 16).ptr;
            digits.assign(buffer, end);
            std::transform(digits.begin(), digits.end(), digits.begin(),
                           [](char c) { return char(std::toupper(static_cast<unsigned char>(c))); });
        } else {
            const unsigned low = unsigned(std::uint64_t(whole) & 0xFFFFu);
            for (int bit = 15; bit >= 0; --bit) {
                const bool set = (low >> bit) & 1u;
                if (set || !digits.empty())
                    digits.push_back(set ? '1' : '0');
            }
        }
        decimal = int(digits.size());
    } else {
        // Fixed-point digits rounded to the fraction digits, without leading
        // zeros, and where the decimal point falls in them.
        const double magnitude = std::isfinite(value) ? std::fabs(value) : 0.0;
        // The largest double has 309 digits before the point, which leaves room for the point and
        // the fraction. A conversion that still does not fit is replaced by "0".
        std::string fixed(400, '\0');
        auto result = std::to_chars(fixed.data(), fixed.data() + fixed.size(), magnitude,
                                    std::chars_format::fixed, m_fractionDigits);
        if (result.ec != std::errc())
            fixed = "0";
        else
            fixed.resize(std::size_t(result.ptr - fixed.data()));
        const std::size_t point = fixed.find('.');
        decimal = int(point == std::string::npos ? fixed.size() : point);
        for (char c : fixed)
            if (c != '.')
                digits.push_back(c);
        // For 0.05 with two fraction digits, digits is "005" and decimal is 1. Dropping two zeros
        // leaves "5" and -1; the loop further down puts zeros back until decimal is 1, and the
        // separator then makes it "0.05". A zero leaves no digits at all, so the text stays empty
        // and reformat fills it in.
        const std::size_t first = digits.find_first_not_of('0');
        const std::size_t zeros = first == std::string::npos ? digits.size() : first;
        digits.erase(0, zeros);
        decimal -= int(zeros);
        signShown = negative;
    }

    std::u16string text;
    if (!digits.empty()) {
        while (decimal < 1) {
            digits.insert(digits.begin(), '0');
            ++decimal;
        }
        text.assign(digits.begin(), digits.end());
        text.insert(std::size_t(decimal), 1, m_decimal);
        if (signShown)
            text.insert(text.begin(), u'-');
    }
    // PutText inserts, so the old input has to go first. Its reformat reads m_value back from the
    // text, so 2.346 with two fraction digits is kept as 2.35. SetNegative comes last because
    // reformat can turn the sign on but never off.
    EmptyInput();
    PutText(0, text);
    SetNegative(negative);
    InputChanged();
    return 1;
}

int CNumericInput::ReformatInput()
{
    return reformat(nullptr);
}

// The normalisation. `tracked` (when given) is an input index that follows
// the character at it as characters are removed and inserted before it.
int CNumericInput::reformat(int *tracked)
{
    // The order of the steps matters: old group separators go first so that digits can be counted
    // and cut by position, and new ones are inserted only once the integer part is final.
    const int lengthBefore = int(m_input.size());
    // Without a tracked index, -1 lies below every position, so erase and insert never move it.
    int track = tracked ? *tracked : -1;
    auto erase = [&](std::size_t at) {
        m_input.erase(at, 1);
        if (track > int(at))
            --track;
    };
    // An append leaves a tracked end position where it is.
    auto insert = [&](std::size_t at, char16_t c) {
        const bool append = at == m_input.size();
        m_input.insert(at, 1, c);
        if (track >= int(at) && !append)
            ++track;
    };

    // Only the digits and the rightmost decimal separator stay; a minus
    // at the front turns the sign on.
    bool minusTyped = false;
    bool separatorSeen = false;
    // Going from the back makes the first separator met the rightmost one, so "1.2.3" becomes
    // "12.3", and an erase does not shift the characters still to be visited.
    for (int at = int(m_input.size()) - 1; at >= 0; --at) {
        const char16_t c = m_input[std::size_t(at)];
        if (isDigitChar(c))
            continue;
        if (c == u'-' && at == 0) {
            minusTyped = true;
        } else if (c == m_decimal && !separatorSeen) {
            separatorSeen = true;
            continue;
        }
        erase(std::size_t(at));
    }

    // Leading zeros.
    while (!m_input.empty() && m_input.front() == u'0' && IntegerCount() > 1)
        erase(0);

    // Surplus fraction digits are cut off.
    if (const int surplus = FractionCount() - m_fractionDigits; surplus > 0) {
        for (int i = 0; i < surplus; ++i)
            erase(m_input.size() - 1);
    }

    // Integer digits beyond the limit go from the front.
    if (m_digitLimit != NoDigitLimit && !(!m_input.empty() && m_input.front() == u'0')) {
        // A 0 in front can only be the sole integer digit by now, and it stays even when the limit
        // is 0. Otherwise a limit of 3 turns "1234" into "234".
        if (const int surplus = IntegerCount() - m_digitLimit; surplus > 0) {
            for (int i = 0; i < surplus; ++i)
                erase(0);
        }
    }

    // The fraction part.
    if (m_fractionDigits > 0) {
        // "7" with two fraction digits becomes "7.00". An empty integer part gives "0.00" or
        // ".00", depending on the leading-zero setting.
        if (separatorIndex() == std::u16string::npos)
            insert(m_input.size(), m_decimal);
        while (FractionCount() < m_fractionDigits)
            insert(m_input.size(), u'0');
        const int integers = IntegerCount();
        if (integers == 0 && m_showLeadingZero)
            insert(0, u'0');
        else if (integers == 1 && !m_showLeadingZero && m_input.front() == u'0')
            erase(0);
    } else {
        // The fraction digits were cut above, so removing the separator cannot join them to the
        // integer part: "12.5" becomes "12", not "125".
        if (const std::size_t sep = separatorIndex(); sep != std::u16string::npos)
            erase(sep);
        if (IntegerCount() == 0 && m_showLeadingZero)
            insert(0, u'0');
    }

    // Groups of digits in the integer part.
    if (m_groupLength > 0) {
        // Working leftwards keeps the remaining positions valid after each insert: "1234567" gets
        // a separator at 4 and then at 1, giving "1,234,567". Stopping at 1 avoids a separator in
        // front of the first digit.
        const int end = int(std::min(separatorIndex(), m_input.size()));
        for (int at = end - m_groupLength; at >= 1; at -= m_groupLength)
            insert(std::size_t(at), m_group);
    }

    // The sign. (The edit shows the text again after every change, so
    // nothing asks for a redraw here.)
    if (minusTyped && !m_negative) {
        // A minus in the text only turns the sign on; toggling it is left to InsertInputChar. The
        // prefix may change length here, so callers read PrefixLength() after reformat, not
        // before.
        m_negative = true;
        rebuildAffixes();
    }

    // The value of the text.
    const std::u16string plain = InputWithoutGroups();
    double value = 0.0;
    if (m_bHexMode) {
        std::uint64_t whole = 0;
        for (char16_t c : plain) {
            int digit;
            if (c >= u'0' && c <= u'9')
                digit = c - u'0';
            else if (c >= u'a' && c <= u'f')
                digit = c - u'a' + 10;
            else if (c >= u'A' && c <= u'F')
                digit = c - u'A' + 10;
            else
                break;
            // The cap is applied at every digit, so the 64-bit product cannot overflow however
            // long the input is.
            whole = std::min<std::uint64_t>(whole * 16 + std::uint64_t(digit), 0xFFFFFFFFu);
        }
        value = double(whole);
    } else if (m_bBinaryMode) {
        std::u16string bits;
        for (char16_t c : plain)
            if (c == u'0' || c == u'1')
                bits.push_back(c);
        if (!bits.empty()) {
            std::uint32_t whole = 0;
            const std::size_t count = bits.size();
            for (std::size_t i = 0; i < count; ++i) {
                // The last character is bit 0, so "101" sets bits 2 and 0 and gives 5. Bits from
                // 32 up are left out, as shifting a 32-bit value that far is undefined.
                const std::size_t bit = count - 1 - i;
                if (bits[i] == u'1' && bit < 32)
                    whole |= std::uint32_t(1) << bit;
            }
            value = double(whole);
        } else {
            value = readDecimal(toAscii(plain));
        }
    } else {
        std::u16string dotted = plain;
        std::replace(dotted.begin(), dotted.end(), m_decimal, u'.');
        value = readDecimal(toAscii(dotted));
    }
    m_value = m_negative ? -value : value;

    if (tracked)
        *tracked = std::clamp(track, 0, int(m_input.size()));
    return int(m_input.size()) - lengthBefore;
}

int CNumericInput::SetEditText(std::u16string_view text)
{
    // If both formats have the same prefix, its absence says nothing about the sign, so the sign
    // is kept. With "-1.1" and "1.1", replacing "-3" by "5" gives a positive number.
    const auto prefixOf = [](const std::u16string &format) {
        return format.substr(0, format.find(NumberMark));
    };
    if (!m_prefix.empty() && text.substr(0, m_prefix.size()) == m_prefix) {
        text.remove_prefix(m_prefix.size());
    } else if (m_negative && prefixOf(m_negativeFormat) != prefixOf(m_positiveFormat)) {
        // A whole new text without the negative prefix is a positive
        // number (a minus at its front turns the sign on again).
        m_negative = false;
        rebuildAffixes();
    }
    if (!m_suffix.empty() && text.size() >= m_suffix.size()
        && text.substr(text.size() - m_suffix.size()) == m_suffix)
        text.remove_suffix(m_suffix.size());
    const int before = int(m_input.size());
    m_input.assign(text);
    reformat(nullptr);
    // The growth of the input, by which CNumericEdit shifts its caret.
    return int(m_input.size()) - before;
}

int CNumericInput::DeleteRange(int from, int to)
{
    const int size = int(m_input.size());
    // Clamping to the input protects the prefix and suffix, and a reversed range deletes nothing.
    // reformat may fill up again: deleting the 5 of "1.50" gives "1.00", with the caret still at
    // 2.
    const int first = std::clamp(from - PrefixLength(), 0, size);
    const int last = std::clamp(to - PrefixLength(), first, size);
    m_input.erase(std::size_t(first), std::size_t(last - first));
    int track = first;
    reformat(&track);
    return PrefixLength() + track;
}

// A position inside the prefix, such as the 0 passed by SetValue, means the start of the input.
// The text may carry a minus or separators, which reformat sorts out.
void CNumericInput::PutText(int position, std::u16string_view text)
{
    const int at = std::clamp(position - PrefixLength(), 0, int(m_input.size()));
    m_input.insert(std::size_t(at), text);
    reformat(nullptr);
}

int CNumericInput::NextInputPosition(int position) const
{
    return std::clamp(position, PrefixLength(), PrefixLength() + int(m_input.size()));
}

bool CNumericInput::IsDigitPosition(int position) const
{
    const int at = position - PrefixLength();
    if (at < 0 || at >= int(m_input.size()))
        return false;
    const char16_t c = m_input[std::size_t(at)];
    return c != m_decimal && c != m_group;
}

// Returns where the new character ended up, not the caret behind it; the caller adds 1. Typing 4
// after "123" with groups of three gives "1,234" and returns 4.
int CNumericInput::InsertAt(int position, char16_t c)
{
    int at = NextInputPosition(position) - PrefixLength();
    m_input.insert(std::size_t(at), 1, c);
    reformat(&at);
    return PrefixLength() + at;
}

int CNumericInput::ReplaceAt(int position, char16_t c)
{
    // Separators are stepped over, so a 9 typed at position 1 of "1,234" gives "1,934". With no
    // digit left up to the end, -1 is returned and nothing has changed.
    int at = std::max(position, PrefixLength());
    while (at < PrefixLength() + int(m_input.size()) && !IsDigitPosition(at))
        ++at;
    if (!IsDigitPosition(at))
        return -1;
    int index = at - PrefixLength();
    m_input[std::size_t(index)] = c;
    reformat(&index);
    return PrefixLength() + index;
}

// The result is the position of the character as it now stands, or -1 when it is refused. A minus
// is the exception, as its result may be negative without a refusal.
int CNumericInput::InsertInputChar(int position, char16_t c, bool overwrite)
{
    const bool period = m_acceptPeriod && c == u'.';
    if (!IsDigitAllowed(c) && c != m_decimal && c != u'-' && !period)
        return -1;
    // Typed hex digits match the capitals SetValue writes; text that comes in through SetEditText
    // keeps its case.
    if (m_bHexMode && c >= u'a' && c <= u'f')
        c = char16_t(c - u'a' + u'A');

    // The -1 offsets the 1 the caller adds, so the caret stays at the same digit. With "-5", the
    // caret at 1 and "-" as the prefix, the result is -1 although the sign did change, so callers
    // must test for the minus before testing for a refusal.
    if (c == u'-' && !IsDigitAllowed(c))
        return position + SetNegative(!m_negative) - 1;

    if ((c == m_decimal || period) && !IsDigitAllowed(c)) {
        if (m_fractionDigits == 0)
            return -1;
        const std::size_t sep = separatorIndex();
        if (sep == std::u16string::npos) {
            int at = int(m_input.size());
            m_input.push_back(m_decimal);
            reformat(&at);
            return PrefixLength() + at;
        }
        // The separator is already there, so nothing is inserted and the caret just moves behind
        // it. An accepted period also ends up here when the decimal separator is another
        // character.
        return NextInputPosition(PrefixLength() + int(sep));
    }

    // A digit.
    const int index = position - PrefixLength();
    const bool empty = m_input.empty();
    // A zero in front of the first digit would only be trimmed again, so insert mode refuses it.
    // In overwrite mode the first digit is removed and reformat supplies the zero: "5.00" becomes
    // "0.00", or ".00" without the leading zero.
    if (c == u'0' && index == 0 && !empty && IsDigitPosition(position)) {
        if (!overwrite)
            return -1;
        m_input.erase(0, 1);
        reformat(nullptr);
        if (!m_input.empty() && (m_input.front() == u'0' || m_input.front() == m_decimal))
            return position;
        return -1;
    }
    // In ".50" ReplaceAt would skip the separator and hit the 5, so a 3 is inserted instead,
    // giving "3.50". In insert mode a leading 0 is replaced: 5 typed before "0.00" gives "5.00",
    // not "50.00".
    if (index == 0 && !empty) {
        if (overwrite)
            return m_input.front() == m_decimal ? InsertAt(position, c) : ReplaceAt(position, c);
        if (m_input.front() == u'0')
            return ReplaceAt(position, c);
    } else if (overwrite) {
        return ReplaceAt(position, c);
    }

    // reformat keeps the fraction filled, so a digit typed there normally overwrites: 7 at
    // position 2 of "1.50" gives "1.70". Behind the last fraction digit ReplaceAt finds nothing
    // and refuses.
    const std::size_t sep = separatorIndex();
    if (sep != std::u16string::npos && index > int(sep))
        return FractionCount() < m_fractionDigits ? InsertAt(position, c) : ReplaceAt(position, c);
    // The caret is behind a lone 0, which the new digit replaces. Otherwise that zero would use up
    // a digit limit of 1 and the key would be refused.
    if (sep == std::u16string::npos && IntegerCount() == 1 && m_input.front() == u'0')
        return ReplaceAt(position - 1, c);
    // When the integer part is full the digit at the caret is overwritten: with a limit of 3, a 9
    // typed at position 1 of "123" gives "193". Inserting would make reformat drop the first digit
    // instead.
    if (m_digitLimit == NoDigitLimit || IntegerCount() < m_digitLimit)
        return InsertAt(position, c);
    return ReplaceAt(position, c);
}

} // namespace corvane::controls
