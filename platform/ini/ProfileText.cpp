/*
 * Looks up and edits profile entries purely in memory, on the bytes of a file. Lookup and editing
 * share one path: the content is split into lines by offset, each line is classified as header,
 * entry or other, and names are compared without ASCII case. An edit then splices a single line or
 * a short block into the string and leaves the remaining bytes alone. Lookup results pass through
 * a last step that removes quotes, applies the default and cuts or converts the value. No state is
 * kept between calls.
 */
#include "ProfileText.h"

#include "corvane/text.h"

#include <vector>

namespace corvane::ini::detail {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A name as it is looked up and written: on one line, blank-trimmed.
std::string cleanName(std::string_view name)
{
    return std::string(trimBlanks(oneLine(name)));
}

// One line: [begin, textEnd) is its text, [textEnd, end) its line break
// ("\n", "\r\n", or nothing on a last line without LF).
struct Line {
    // Offsets count from the start of the content, byte-order mark included, so setValue() can
    // pass them straight to replace() and insert(). For "a=1\r\n" at offset 0 they are 0, 3 and 5.
    std::size_t begin;
    std::size_t textEnd;
    std::size_t end;
};

// Content that ends with LF gives no extra empty line after it; empty content or a lone byte-order
// mark gives no lines at all.
std::vector<Line> splitLines(std::string_view content)
{
    std::vector<Line> lines;
    std::size_t pos = content.starts_with(kBom) ? kBom.size() : 0;
    while (pos < content.size()) {
        const std::size_t lf = content.find('\n', pos);
        if (lf == std::string_view::npos) {
            // Without an LF there is no line break, so a CR at the very end stays in the text.
            lines.push_back({pos, content.size(), content.size()});
            break;
        }
        // For an empty line lf equals pos, and content[lf - 1] would belong to the line before or
        // lie in front of the content.
        const std::size_t textEnd = lf > pos && content[lf - 1] == '\r' ? lf - 1 : lf;
        lines.push_back({pos, textEnd, lf + 1});
        pos = lf + 1;
    }
    return lines;
}

enum class Kind { Other, Header, Entry };

struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name; // section or key
    std::string_view value;
};

// The views in the result point into `text`. Anything after the ']' of a header is ignored, and a
// line that opens with '[' but has no ']' is Other even if it contains '='.
Parsed parseLine(std::string_view text)
{
    const std::string_view t = trimBlanks(text);
    if (t.empty() || t.front() == ';')
        return {};
    if (t.front() == '[') {
        const std::size_t close = t.find(']');
        if (close == std::string_view::npos)
            return {};
        return {Kind::Header, trimBlanks(t.substr(1, close - 1)), {}};
    }
    // The first '=' splits, so "a=b=c" is key "a" with value "b=c". A ';' further along the line
    // is part of the value.
    const std::size_t eq = t.find('=');
    if (eq == std::string_view::npos)
        return {};
    return {Kind::Entry, trimBlanks(t.substr(0, eq)), trimBlanks(t.substr(eq + 1))};
}

std::string_view lineText(std::string_view content, const Line& line)
{
    return content.substr(line.begin, line.textEnd - line.begin);
}

// Removes one pair only. The size test keeps a lone quote character from counting as both ends of
// a pair.
std::string_view withoutQuotes(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
        && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

} // namespace

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// CR and LF would end the line they are written into: they become blanks.
std::string oneLine(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c == '\r' || c == '\n')
            c = ' ';
    return out;
}

// The view returned points into `content` and is valid only until that is changed.
std::optional<std::string_view> findValue(std::string_view content, std::string_view section,
                                          std::string_view key)
{
    const std::string wantedSection = cleanName(section);
    const std::string wantedKey = cleanName(key);
    bool inSection = false;
    for (const Line& line : splitLines(content)) {
        const Parsed p = parseLine(lineText(content, line));
        if (p.kind == Kind::Header) {
            // Only the first section of the name is searched.
            if (inSection)
                return std::nullopt;
            inSection = text::equalsNoCase(p.name, wantedSection);
        } else if (p.kind == Kind::Entry && inSection && text::equalsNoCase(p.name, wantedKey)) {
            return p.value;
        }
    }
    return std::nullopt;
}

void setValue(std::string& content, std::string_view section, std::string_view key,
              std::string_view value)
{
    // The cleaned names and the value are copies, so arguments that view into `content` survive
    // the edit below.
    const std::string wantedSection = cleanName(section);
    const std::string wantedKey = cleanName(key);
    const std::string newValue = oneLine(value);
    const std::vector<Line> lines = splitLines(content);
    // New lines follow the first line's style.
    const std::string_view eol =
        !lines.empty() && lines.front().end - lines.front().textEnd == 2 ? "\r\n" : "\n";

    std::size_t header = 0;
    while (header < lines.size()) {
        const Parsed p = parseLine(lineText(content, lines[header]));
        if (p.kind == Kind::Header && text::equalsNoCase(p.name, wantedSection))
            break;
        ++header;
    }

    if (header == lines.size()) {
        // A new section at the end, after one blank line unless the file is
        // empty or already ends with one.
        std::string added;
        if (!lines.empty()) {
            const Line& last = lines.back();
            // An unfinished last line is ended first; the next test then adds the blank line.
            // "[A]" plus k=v in B becomes "[A]\n\n[B]\nk=v\n".
            if (last.end == last.textEnd)
                added += eol;
            if (!trimBlanks(lineText(content, last)).empty())
                added += eol;
        }
        added += '[';
        added += wantedSection;
        added += ']';
        added += eol;
        added += wantedKey;
        added += '=';
        added += newValue;
        added += eol;
        content += added;
        return;
    }

    // Starting at the header puts the first entry of an empty section right below it. Blank lines
    // before the next header stay there: adding y=2 to "[A]\nx=1\n\n[B]\n" gives
    // "[A]\nx=1\ny=2\n\n[B]\n".
    std::size_t lastNonBlank = header;
    for (std::size_t i = header + 1; i < lines.size(); ++i) {
        const std::string_view text = lineText(content, lines[i]);
        const Parsed p = parseLine(text);
        if (p.kind == Kind::Header)
            break;
        if (!trimBlanks(text).empty())
            lastNonBlank = i;
        if (p.kind == Kind::Entry && text::equalsNoCase(p.name, wantedKey)) {
            // The key keeps the spelling it has in the file.
            std::string replacement(p.name);
            replacement += '=';
            replacement += newValue;
            // Blanks around the old key and value go, as the whole text is replaced; the line
            // break lies outside the range and stays.
            content.replace(lines[i].begin, lines[i].textEnd - lines[i].begin, replacement);
            return;
        }
    }

    const Line& after = lines[lastNonBlank];
    std::string added;
    if (after.end == after.textEnd)
        added += eol; // the last line of the file had no line break
    added += wantedKey;
    added += '=';
    added += newValue;
    added += eol;
    content.insert(after.end, added);
}

std::string stringResult(std::optional<std::string_view> found, std::string_view defaultValue,
                         std::size_t capacity)
{
    const std::string_view value = found ? withoutQuotes(*found) : defaultValue;
    // Capacities 0 and 1 both give an empty string; without the test, 0 - 1 would wrap to the
    // largest size.
    return std::string(text::utf8Truncate(value, capacity == 0 ? 0 : capacity - 1));
}

int intResult(std::optional<std::string_view> found, int defaultValue)
{
    if (!found)
        return defaultValue;
    const std::string_view value = withoutQuotes(*found);
    // Checked after the quotes are gone, so k="" also gives the default.
    if (value.empty())
        return defaultValue;
    return text::parseIntPrefix(value);
}

} // namespace corvane::ini::detail
