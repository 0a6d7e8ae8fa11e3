/*
 * Turns the argument list into a CommandLine: when the first argument contains "Travex", the
 * second is read as a hexadecimal pid and the third as the project folder. Otherwise the defaults
 * are returned.
 */
#include "corvane/shell/CommandLine.h"

#include <charconv>
#include <limits>
#include <string_view>

namespace corvane::shell {

namespace {

const std::string &argument(const std::vector<std::string> &args, std::size_t index)
{
    static const std::string empty;
    // The fallback is static because the function returns a reference, which must outlive the
    // call.
    return index < args.size() ? args[index] : empty;
}

// A whole hexadecimal number with an optional "0x"; 0 for anything else,
// including values beyond what a pid holds.
pid_t hexPid(std::string_view text)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    if (text.empty())
        return 0;
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // Parsing has to reach the end of the text: "0x1F4" gives 500, but "12g" stops at the g and
    // gives 0.
    if (error != std::errc() || end != text.data() + text.size()
        || value > static_cast<unsigned long>(std::numeric_limits<pid_t>::max()))
        return 0;
    return static_cast<pid_t>(value);
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string> &args)
{
    CommandLine result;
    if (argument(args, 0).find("Travex") == std::string::npos)
        return result;
    result.proxy = true;
    result.launcherPid = hexPid(argument(args, 1));
    result.projectFolder = argument(args, 2);
    return result;
}

} // namespace corvane::shell
