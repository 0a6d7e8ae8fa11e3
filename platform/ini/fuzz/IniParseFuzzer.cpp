// Parses arbitrary bytes as a profile file, looks a key up, sets it and
// checks that the edited bytes find the value that was set, and that setting
// it again changes nothing.
//
// Input: the file content, then optionally a zero byte and a section name, a
// zero byte and a key, a zero byte and a value.
#include "platform/ini/ProfileText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace corvane::ini::detail;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (parts.size() < 3) {
        const std::size_t zero = input.find('\0', pos);
        if (zero == std::string_view::npos)
            break;
        parts.push_back(input.substr(pos, zero - pos));
        pos = zero + 1;
    }
    parts.push_back(input.substr(pos));
    const std::string_view content = parts[0];
    const std::string_view section = parts.size() > 1 ? parts[1] : "COMMON_CONFIG";
    const std::string_view key = parts.size() > 2 ? parts[2] : "Company";
    const std::string_view value = parts.size() > 3 ? parts[3] : "value";

    const auto before = findValue(content, section, key);
    (void)stringResult(before, "default", 64);
    (void)intResult(before, -1);

    std::string edited(content);
    setValue(edited, section, key, value);

    // Names that the line syntax cannot hold (a ']' in a section name, an
    // '=' in a key, a key read as comment or header) do not read back.
    const std::string cleanKey(trimBlanks(oneLine(key)));
    const bool plainNames = section.find(']') == std::string_view::npos
                            && key.find('=') == std::string_view::npos
                            && (cleanKey.empty() || (cleanKey[0] != ';' && cleanKey[0] != '['));
    if (plainNames) {
        const auto after = findValue(edited, section, key);
        const std::string expected = oneLine(value);
        check(after.has_value() && *after == trimBlanks(expected));

        std::string again = edited;
        setValue(again, section, key, value);
        check(again == edited);
    }
    if (content.starts_with("\xEF\xBB\xBF"))
        check(edited.starts_with("\xEF\xBB\xBF"));
    return 0;
}
