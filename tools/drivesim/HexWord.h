// "0x" and four upper-case hex digits, as drivesim writes addresses and
// register values.
#pragma once

#include <string>

namespace corvane::drivesim {

inline std::string hexWord(unsigned v)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string s = "0x0000";
    for (int i = 5; i >= 2; --i) {
        s[static_cast<std::size_t>(i)] = digits[v & 0xF];
        v >>= 4;
    }
    return s;
}

} // namespace corvane::drivesim
