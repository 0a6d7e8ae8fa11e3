#include "corvane/text.h"

#include <cstring>

namespace corvane::text {
namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The length a sequence starting with lead byte `c` claims; 1 for ASCII and
// for bytes that cannot start a sequence.
std::size_t sequenceLength(unsigned char c)
{
    if (c >= 0xF0 && c <= 0xF7)
        return 4;
    if (c >= 0xE0)
        return c <= 0xEF ? 3 : 1;
    if (c >= 0xC0)
        return 2;
    return 1;
}

} // namespace

std::string_view field(const char* data, std::size_t size)
{
    if (size == 0)
        return {};
    const void* zero = std::memchr(data, 0, size);
    return {data, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - data) : size};
}

std::string_view fieldTrimmed(const char* data, std::size_t size)
{
    std::string_view text = field(data, size);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::size_t setField(char* data, std::size_t size, std::string_view text, FieldPolicy policy)
{
    if (size == 0)
        return 0;
    const std::size_t room = policy == FieldPolicy::MayBeFull ? size : size - 1;
    const std::string_view part = utf8Truncate(text, room);
    if (!part.empty())
        std::memmove(data, part.data(), part.size());
    std::memset(data + part.size(), 0, size - part.size());
    return part.size();
}

std::string_view utf8Truncate(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    // Walk back over at most three continuation bytes to the byte that starts
    // the last sequence before the cut; drop that sequence when it reaches
    // past the cut.
    for (std::size_t back = 1; back <= 3 && back <= maxBytes; ++back) {
        const auto c = static_cast<unsigned char>(text[maxBytes - back]);
        if (isContinuation(c))
            continue;
        if (sequenceLength(c) > back)
            return text.substr(0, maxBytes - back);
        break;
    }
    return text.substr(0, maxBytes);
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

} // namespace corvane::text
