// UTF-8 decoding shared by the report writers. Cell texts come from data
// files, language files and the user's settings, so they may hold bytes that
// are not UTF-8; those become U+FFFD rather than corrupting the output.
#pragma once

#include <string>
#include <string_view>

namespace corvane::report::detail {

// Calls fn(char32_t) for each code point of `text`; a malformed sequence
// (bad lead or continuation byte, overlong form, surrogate, beyond U+10FFFF,
// cut off at the end) gives one U+FFFD and decoding goes on after it.
template <class Fn>
void forEachCodePoint(std::string_view text, Fn fn)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned lead = *p;
        int extra = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if (lead < 0x80) {
            fn(char32_t(lead));
            ++p;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1, cp = lead & 0x1F, min = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2, cp = lead & 0x0F, min = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3, cp = lead & 0x07, min = 0x10000;
        } else {
            fn(char32_t(0xFFFD));
            ++p;
            continue;
        }
        int got = 0;
        while (got < extra && p + 1 + got < end && (p[1 + got] & 0xC0) == 0x80) {
            cp = (cp << 6) | (p[1 + got] & 0x3F);
            ++got;
        }
        if (got < extra || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            fn(char32_t(0xFFFD));
            p += 1 + got;
            continue;
        }
        fn(cp);
        p += 1 + extra;
    }
}

inline std::u16string toUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    forEachCodePoint(text, [&](char32_t cp) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    });
    return out;
}

inline void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

} // namespace corvane::report::detail
