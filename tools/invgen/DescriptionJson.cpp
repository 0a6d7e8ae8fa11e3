/*
 * Turns parsed JSON values into checked numbers, texts, lists and byte fields, and throws
 * DescriptionError with the path of a value that does not fit. The free functions judge a single
 * value; Obj wraps one JSON object, looks its keys up and hands the values to those functions. Obj
 * remembers the keys it was asked for, so finish() must come after the last lookup, or keys still
 * to be read are refused as unknown. setPath differs from the rest in that it changes a JSON tree.
 */
#include "DescriptionJson.h"

#include <charconv>
#include <limits>

namespace corvane::invgen::detail {

using nlohmann::json;

namespace {

const char* kindName(const json& v)
{
    switch (v.type()) {
    case json::value_t::null: return "nothing";
    case json::value_t::object: return "an object";
    case json::value_t::array: return "a list";
    case json::value_t::string: return "a text";
    case json::value_t::boolean: return "true/false";
    case json::value_t::number_float: return "a fraction";
    default: return "a number";
    }
}

// The [[noreturn]] lets number() end in a call to this without returning a value.
[[noreturn]] void wrongKind(const json& v, const std::string& path, const std::string& expected)
{
    throw DescriptionError(path, "expected " + expected + ", found " + kindName(v));
}

} // namespace

bool isHexText(const std::string& s)
{
    return s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
}

std::int32_t number(const json& v, const std::string& path)
{
    if (v.is_number_integer()) {
        // nlohmann::json parses a non-negative literal as unsigned and a negative one as signed,
        // and is_number_integer() is true for both. Without the separate unsigned check,
        // 18446744073709551615 read as int64 would become -1 and pass the range test.
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
                throw DescriptionError(path, v.dump() + " does not fit a 32-bit signed field");
            return static_cast<std::int32_t>(u);
        }
        const auto n = v.get<std::int64_t>();
        if (n < std::numeric_limits<std::int32_t>::min() ||
            n > std::numeric_limits<std::int32_t>::max())
            throw DescriptionError(path, v.dump() + " does not fit a 32-bit signed field");
        return static_cast<std::int32_t>(n);
    }
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        if (isHexText(s)) {
            std::uint64_t u = 0;
            // from_chars takes no "0x" prefix in base 16, so parsing starts two characters in.
            // Hexadecimal text may use all 32 bits: "0xFFFFFFFF" gives -1, while the decimal
            // 4294967295 is refused above.
            const char* first = s.data() + 2;
            const char* last = s.data() + s.size();
            const auto r = std::from_chars(first, last, u, 16);
            if (r.ec == std::errc() && r.ptr == last && u <= 0xFFFFFFFFull)
                return static_cast<std::int32_t>(static_cast<std::uint32_t>(u));
            // Well-formed digits beyond 32 bits, such as "0x100000000", are reported here; a stray
            // character, as in "0x1G", falls through to the message below.
            if (r.ec == std::errc::result_out_of_range || (r.ec == std::errc() && r.ptr == last))
                throw DescriptionError(path, "\"" + s + "\" does not fit a 32-bit field");
        }
        throw DescriptionError(path, "\"" + s + "\" is not a number (decimal, or text \"0x…\")");
    }
    wrongKind(v, path, "a number");
}

std::string text(const json& v, const std::string& path, std::size_t field)
{
    if (!v.is_string())
        wrongKind(v, path, "a text");
    std::string s = v.get<std::string>();
    // The length counts bytes, not characters, and a text of exactly `field` bytes passes, which
    // leaves no room for a terminator.
    if (field != 0 && s.size() > field)
        throw DescriptionError(path, "text of " + std::to_string(s.size()) +
                                         " bytes is too long for its field of " +
                                         std::to_string(field) + " bytes");
    return s;
}

const json& list(const json& v, const std::string& path)
{
    if (!v.is_array())
        wrongKind(v, path, "a list");
    return v;
}

void checkVersionText(const std::string& v, const std::string& path)
{
    const std::size_t dot = v.find('.');
    // For "1.05" the dot is at 1 and the size is 1 + 3 = 4; "1.5" and ".05" fail here. A second
    // dot fails in the loop, which exempts only the first one.
    bool ok = dot != std::string::npos && dot > 0 && v.size() == dot + 3;
    for (std::size_t i = 0; ok && i < v.size(); ++i)
        ok = i == dot || (v[i] >= '0' && v[i] <= '9');
    if (!ok)
        throw DescriptionError(path, "version \"" + v + "\" is not M.mm");
}

// Refusals come before the tree is touched, so a throw leaves `content` as it was.
// "groups[0].name" is walked as key "groups" up to the '[' at 6, index 0, a jump past "]." to 10,
// then the last key "name".
void setPath(json& content, const std::string& target, const json& value,
             const std::string& errorPath)
{
    json* node = &content;
    std::size_t pos = 0;
    bool last = false;
    auto refuse = [&](const std::string& why) {
        throw DescriptionError(errorPath, "cannot set \"" + target + "\": " + why);
    };
    if (target.empty())
        refuse("empty path");
    while (!last) {
        if (target[pos] == '[') {
            const std::size_t close = target.find(']', pos);
            if (close == std::string::npos)
                refuse("unclosed '['");
            std::size_t index = 0;
            const char* first = target.data() + pos + 1;
            const char* end = target.data() + close;
            const auto r = std::from_chars(first, end, index);
            if (r.ec != std::errc() || r.ptr != end || first == end)
                refuse("a list position is a decimal number");
            // Lists do not grow here: an index equal to the size is refused.
            if (!node->is_array() || index >= node->size())
                refuse("no element " + std::to_string(index) + " there");
            pos = close + 1;
            last = pos == target.size();
            // A path ending in "]." leaves pos at the end and goes round once more, where the key
            // comes out empty and is refused.
            if (!last && target[pos] == '.')
                ++pos;
            node = &(*node)[index];
        } else {
            const std::size_t stop = target.find_first_of(".[", pos);
            const std::string key = target.substr(pos, stop == std::string::npos ? std::string::npos
                                                                                  : stop - pos);
            if (key.empty())
                refuse("empty key");
            if (!node->is_object())
                refuse("\"" + key + "\" is not inside an object");
            last = stop == std::string::npos;
            if (!last && !node->contains(key))
                refuse("no key \"" + key + "\" there");
            // On an object, operator[] inserts a null for a missing key. The check above confines
            // that to the last key, so a misspelt inner key cannot start a new branch.
            node = &(*node)[key];
            pos = last ? target.size() : (target[stop] == '.' ? stop + 1 : stop);
            if (!last && pos == target.size())
                refuse("path ends with '.'");
        }
    }
    *node = value;
}

// The JSON is held by reference and must outlive this Obj.
Obj::Obj(const json& v, std::string path) : v_(v), path_(std::move(path))
{
    if (!v_.is_object())
        wrongKind(v_, path_, "an object");
}

const json* Obj::get(const std::string& key)
{
    taken_.insert(key);
    auto it = v_.find(key);
    return it == v_.end() ? nullptr : &*it;
}

const json& Obj::need(const std::string& key)
{
    const json* v = get(key);
    if (!v)
        throw DescriptionError(sub(key), "required key is missing");
    return *v;
}

// An absent optional key reads as 0, just like a written 0, but a key present with null is
// refused. The detail:: is needed because this member hides the free function of the same name.
std::int32_t Obj::number(const std::string& key, bool required)
{
    const json* v = required ? &need(key) : get(key);
    return v ? detail::number(*v, sub(key)) : 0;
}

std::string Obj::text(const std::string& key, std::size_t field, bool required)
{
    const json* v = required ? &need(key) : get(key);
    return v ? detail::text(*v, sub(key), field) : std::string();
}

void Obj::finish() const
{
    for (auto it = v_.begin(); it != v_.end(); ++it)
        if (it.key() != "comment" && !taken_.count(it.key()))
            throw DescriptionError(sub(it.key()), "unknown key");
}

// `high` holds the first digit of a pair, or -1 between pairs: "0A 1f" gives 0x0A and 0x1F, and
// blanks may even split a pair. The caller must zero `out` first, since an absent key or a short
// text leaves the remaining bytes alone. Bytes are stored as they are read, so a throw can leave
// `out` partly filled.
void hexBytes(Obj& o, const std::string& key, std::uint8_t* out, std::size_t size)
{
    const json* v = o.get(key);
    if (!v)
        return;
    const std::string path = o.sub(key);
    const std::string s = detail::text(*v, path, 0);
    std::size_t n = 0;
    int high = -1;
    for (char c : s) {
        if (c == ' ' || c == '\t')
            continue;
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            throw DescriptionError(path, "not hexadecimal byte pairs");
        if (high < 0) {
            high = digit;
            continue;
        }
        if (n == size)
            throw DescriptionError(path, "more than " + std::to_string(size) + " bytes");
        out[n++] = static_cast<std::uint8_t>(high * 16 + digit);
        high = -1;
    }
    if (high >= 0)
        throw DescriptionError(path, "odd number of hexadecimal digits");
}

} // namespace corvane::invgen::detail
