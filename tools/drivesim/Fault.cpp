/*
 * Converts fault descriptions between text and Fault values. Parsing runs in three steps that
 * share one position in the word list: find the kind, read the argument that kind needs, then read
 * options until the words run out. The first problem ends it with an exception that quotes the
 * whole text. The way back writes kind, argument and options with the same keywords, using the
 * same name table. The number parser here also serves the command line and the client, so a change
 * to it affects them as well.
 */
#include "corvane/drivesim/Fault.h"
#include "HexWord.h"

#include <charconv>
#include <stdexcept>

namespace corvane::drivesim {

namespace {

struct KindName {
    Fault::Kind kind;
    std::string_view name;
};

// Both parse and text look names up here, so a new kind needs a line in this table as well as a
// case in each of their switches. Without the line, parse does not know the word and text() leaves
// the name out.
constexpr KindName kindNames[] = {
    {Fault::Kind::Silence, "silence"},
    {Fault::Kind::Delay, "delay"},
    {Fault::Kind::Exception, "exception"},
    {Fault::Kind::BadCrc, "bad-crc"},
    {Fault::Kind::Short, "short"},
    {Fault::Kind::Split, "split"},
    {Fault::Kind::MbapLength, "mbap-length"},
    {Fault::Kind::Raw, "raw"},
    {Fault::Kind::Close, "close"},
    {Fault::Kind::Trip, "trip"},
    {Fault::Kind::Warning, "warning"},
    {Fault::Kind::Answer, "answer"},
};

std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t')
            ++i;
        if (i > start)
            out.push_back(text.substr(start, i - start));
    }
    return out;
}

// Puts the complete fault text in front of the reason. It never returns, so the code after a call
// may rely on the condition that was tested.
[[noreturn]] void refuse(std::string_view text, const std::string& reason)
{
    throw std::invalid_argument("fault \"" + std::string(text) + "\": " + reason);
}

std::uint16_t parseAddress(std::string_view text)
{
    const long v = parseNumber(text, "address");
    if (v < 0 || v > 0xFFFF)
        throw std::invalid_argument("address " + std::string(text) + " is not 0 to 0xFFFF");
    return static_cast<std::uint16_t>(v);
}

// Returns -1 for a character that is no hex digit; callers must test for it before shifting.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Accepts decimal, or hex after 0x, with an optional minus in front: "-0x10" gives -16. A leading
// zero does not mean octal, so "010" is 10. Text that is empty, has a plus sign or is too large
// for a long throws std::invalid_argument, with what naming the value in the message.
long parseNumber(std::string_view text, std::string_view what)
{
    std::string_view digits = text;
    int base = 10;
    bool negative = false;
    if (!digits.empty() && digits.front() == '-') {
        negative = true;
        digits.remove_prefix(1);
    }
    // More than two characters are required, so a bare "0x" stays decimal; the conversion then
    // stops at the x and the text is refused.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    long v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    // from_chars stops quietly at the first character it cannot use, so comparing end with the end
    // of the text is what refuses "12x".
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        throw std::invalid_argument(std::string(what) + " \"" + std::string(text)
                                    + "\" is not a number");
    return negative ? -v : v;
}

Fault Fault::parse(std::string_view text)
{
    const std::vector<std::string_view> w = words(text);
    if (w.empty())
        refuse(text, "empty");
    Fault f;
    bool known = false;
    for (const KindName& k : kindNames) {
        if (k.name == w[0]) {
            f.kind = k.kind;
            known = true;
        }
    }
    if (!known)
        refuse(text, "unknown kind \"" + std::string(w[0]) + "\"");

    std::size_t i = 1;
    // Reads the word at i, checks its range and moves i past it. The limits passed in all fit an
    // int, which keeps the final cast exact.
    const auto nextNumber = [&](std::string_view what, long min, long max) {
        // An option keyword here means the argument was left out: "delay at 0x305" is refused with
        // "delay needs milliseconds", which is clearer than calling "at" a bad number.
        if (i >= w.size() || w[i] == "at" || w[i] == "on" || w[i] == "count" || w[i] == "after")
            refuse(text, std::string(w[0]) + " needs " + std::string(what));
        long v = 0;
        try {
            v = parseNumber(w[i], what);
        } catch (const std::invalid_argument& e) {
            // The error is thrown again through refuse so that it quotes the whole fault and not
            // just the number.
            refuse(text, e.what());
        }
        if (v < min || v > max)
            refuse(text, std::string(what) + " " + std::string(w[i]) + " is not "
                             + std::to_string(min) + " to " + std::to_string(max));
        ++i;
        return static_cast<int>(v);
    };
    switch (f.kind) {
    case Kind::Delay:
    case Kind::Split:
        f.value = nextNumber("milliseconds", 0, 600000);
        break;
    case Kind::Exception:
        f.value = nextNumber("a code", 1, 255);
        break;
    case Kind::Short:
        // -1 stands for "no byte count given", which 0 cannot do because it is a valid count.
        // text() leaves out the number for negative values.
        f.value = -1;
        if (i < w.size() && w[i] != "at" && w[i] != "on" && w[i] != "count" && w[i] != "after")
            f.value = nextNumber("a byte count", 0, 300);
        break;
    case Kind::MbapLength:
        f.value = nextNumber("a length", 0, 0xFFFF);
        break;
    case Kind::Answer:
        f.value = nextNumber("a value", 0, 0xFFFF);
        break;
    case Kind::Trip:
    case Kind::Warning:
        f.value = nextNumber("a code", 0, 0xFFFF);
        break;
    case Kind::Raw: {
        if (i >= w.size())
            refuse(text, "raw needs hex bytes");
        const std::string_view hex = w[i++];
        // An even length also keeps hex[k + 1] below within the word.
        if (hex.size() % 2)
            refuse(text, "raw bytes need two hex digits each");
        for (std::size_t k = 0; k < hex.size(); k += 2) {
            const int hi = hexDigit(hex[k]);
            const int lo = hexDigit(hex[k + 1]);
            if (hi < 0 || lo < 0)
                refuse(text, "\"" + std::string(hex) + "\" is not hex bytes");
            // Each pair makes one byte, high digit first: "1f" gives 1 << 4 | 15, which is 31.
            f.bytes.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
        }
        break;
    }
    // These kinds take no argument, so a number after them reaches the option loop and is refused
    // as unexpected.
    case Kind::Silence:
    case Kind::BadCrc:
    case Kind::Close:
        break;
    }

    while (i < w.size()) {
        // Tested inside the loop, so such a kind is accepted alone and refused as soon as any word
        // follows its argument.
        if (f.changesImage())
            refuse(text, std::string(w[0]) + " takes no options");
        // Options may come in any order, and a repeated one replaces the earlier value. The test
        // for a following word keeps w[i + 1] in range.
        if (w[i] == "at" && i + 1 < w.size()) {
            const std::string_view range = w[i + 1];
            // The search starts at the second character so that a leading minus is not taken for
            // the range dash. In "0x300-0x30F" the dash is at 5, giving first 0x300 and last
            // 0x30F; without a dash both ends are the same address.
            const std::size_t dash = range.find('-', 1);
            try {
                f.first = parseAddress(range.substr(0, dash));
                f.last = dash == std::string_view::npos ? f.first
                                                        : parseAddress(range.substr(dash + 1));
            } catch (const std::invalid_argument& e) {
                refuse(text, e.what());
            }
            if (f.last < f.first)
                refuse(text, "address range " + std::string(range) + " is empty");
            f.anyAddress = false;
            i += 2;
        } else if (w[i] == "on" && i + 1 < w.size()) {
            if (w[i + 1] == "read")
                f.on = Access::Read;
            else if (w[i + 1] == "write")
                f.on = Access::Write;
            else
                refuse(text, "\"on\" takes read or write, not \"" + std::string(w[i + 1]) + "\"");
            i += 2;
        } else if (w[i] == "count" && i + 1 < w.size()) {
            // Steps from the keyword to its number, because nextNumber reads at i and then moves
            // past it itself.
            ++i;
            f.count = nextNumber("a request count", 1, 1000000000);
        } else if (w[i] == "after" && i + 1 < w.size()) {
            ++i;
            f.after = nextNumber("a request count", 1, 1000000000);
        } else {
            // Also catches a keyword with nothing after it: "silence at" is refused with
            // unexpected "at".
            refuse(text, "unexpected \"" + std::string(w[i]) + "\"");
        }
    }
    return f;
}

// Writes the options in a fixed order (at, on, count, after), whatever order they were typed in.
std::string Fault::text() const
{
    std::string s;
    for (const KindName& k : kindNames) {
        if (k.kind == kind)
            s = k.name;
    }
    switch (kind) {
    case Kind::Delay:
    case Kind::Split:
    case Kind::Exception:
    case Kind::MbapLength:
    case Kind::Trip:
    case Kind::Warning:
    case Kind::Answer:
        s += ' ' + std::to_string(value);
        break;
    case Kind::Short:
        if (value >= 0)
            s += ' ' + std::to_string(value);
        break;
    case Kind::Raw: {
        static constexpr char digits[] = "0123456789abcdef";
        s += ' ';
        for (std::uint8_t b : bytes) {
            // The high four bits come first, matching the order parse reads: byte 31 is written as
            // "1f".
            s += digits[b >> 4];
            s += digits[b & 0xF];
        }
        break;
    }
    case Kind::Silence:
    case Kind::BadCrc:
    case Kind::Close:
        break;
    }
    if (!anyAddress) {
        s += " at " + hexWord(first);
        if (last != first)
            s += '-' + hexWord(last);
    }
    if (on == Access::Read)
        s += " on read";
    else if (on == Access::Write)
        s += " on write";
    // parse accepts only counts of 1 or more, so a value of 0 is never one that was typed and is
    // left out; the same holds for after.
    if (count > 0)
        s += " count " + std::to_string(count);
    if (after > 0)
        s += " after " + std::to_string(after);
    return s;
}

} // namespace corvane::drivesim
