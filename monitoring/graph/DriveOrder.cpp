/*
 * Sorts drive keys so that numbers inside them count by value. sortDriveKeys hands driveKeyLess to
 * std::sort; that puts empty keys first, groups by first byte, lets naturalCompare walk both keys,
 * and settles ties by plain bytes.
 */
#include "corvane/graph/DriveOrder.h"

#include <algorithm>

namespace corvane::graph {

namespace {
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// <0, 0, >0: digit runs by value, anything else by bytes.
int naturalCompare(std::string_view a, std::string_view b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && isDigit(a[ei]))
                ++ei;
            while (ej < b.size() && isDigit(b[ej]))
                ++ej;
            std::size_t si = i, sj = j;
            // Leading zeros are skipped but the last digit stays, so "00" is compared as "0".
            while (si + 1 < ei && a[si] == '0')
                ++si;
            while (sj + 1 < ej && b[sj] == '0')
                ++sj;
            const std::size_t li = ei - si, lj = ej - sj;
            // Without leading zeros the longer run is the larger number: "A2" comes before "A10"
            // because 1 digit is less than 2. No integer is built, so long runs cannot overflow.
            if (li != lj)
                return li < lj ? -1 : 1;
            if (const int c = a.substr(si, li).compare(b.substr(sj, lj)); c != 0)
                return c;
            i = ei;
            j = ej;
            continue;
        }
        const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}
} // namespace

bool driveKeyLess(std::string_view a, std::string_view b)
{
    if (a.empty() || b.empty())
        return a.empty() && !b.empty();
    if (a[0] != b[0])
        return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
    if (const int c = naturalCompare(a, b); c != 0)
        return c < 0;
    // "A01" and "A1" tie by value; byte order puts "A01" first, so only identical keys are
    // equivalent.
    return a < b;
}

void sortDriveKeys(std::vector<std::string>& keys)
{
    std::sort(keys.begin(), keys.end(),
              [](const std::string& a, const std::string& b) { return driveKeyLess(a, b); });
}

} // namespace corvane::graph
