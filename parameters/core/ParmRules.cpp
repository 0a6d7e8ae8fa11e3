// The shared rules of the parameter grids and editors.
#include "corvane/parmcore/ParmRules.h"

#include "corvane/parm/ParmServices.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace corvane::parmcore {

namespace {

// Clamps to the nearest int limit, where a plain cast would lose the high bits.
int saturate(std::int64_t v)
{
    return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// 10^d as an exact 64-bit integer when it is one (0 <= d <= 18), else -1.
std::int64_t exactPowerOfTen(int d)
{
    if (d < 0 || d > 18)
        return -1;
    std::int64_t p = 1;
    for (int i = 0; i < d; ++i)
        p *= 10;
    return p;
}

// Negative values keep their two's complement bits: -1 becomes 65535.
constexpr int low16(std::int64_t v) { return static_cast<int>(static_cast<std::uint64_t>(v) & 0xFFFFu); }

// Whether x, a whole number already, lies in the int range.
bool inIntRange(double x) { return x >= double(INT_MIN) && x <= double(INT_MAX); }

// With limits 10 to 50, zero passes only if the attribute has ZeroAllowedBit.
bool rangeAccepts(int v, const EntryParameter& parm)
{
    return (parm.minimum <= v && v <= parm.maximum) || (v == 0 && (parm.attribute & ZeroAllowedBit));
}

// The limits are tested on the entered number, before any conversion, so an rpm parameter's limits
// are compared in rpm. A refused number leaves r.sent at its default.
EntryResult finish(int v, const EntryParameter& parm)
{
    EntryResult r;
    r.entered = v;
    r.accepted = rangeAccepts(v, parm);
    if (!r.accepted)
        return r;
    if (parm.rpm && parm.poles > 0)
        r.sent = RpmToRaw(v, parm.displayType, parm.decimals, parm.poles);
    else
        r.sent = parm.displayType == parm::DisplaySigned16 ? low16(v) : v;
    return r;
}

} // namespace

// Computes raw x 120 / poles, then removes the decimals: raw 5000 with 2 decimals and 4 poles
// gives 150000, then 1500. Without a positive pole count the raw value is returned as it is.
int RawToRpm(int raw, int displayType, int decimals, int poles)
{
    if (poles <= 0)
        return raw;
    const std::int64_t v = displayType == parm::DisplaySigned16 ? parm::ToSigned16(raw) : raw;
    // Needs 64 bits, since raw x 120 can exceed an int.
    const std::int64_t hz = v * 120 / poles;
    if (decimals <= 0)
        return saturate(hz);
    const std::int64_t p = exactPowerOfTen(decimals);
    // Beyond 18 decimals the divisor is larger than any possible hz here, so the quotient is 0.
    return p < 0 ? 0 : saturate(hz / p);
}

// The reverse of RawToRpm: 1500 rpm with 4 poles and 2 decimals gives 6000 x 100 / 120 = 5000.
// Truncation means that a round trip may not return the exact number.
int RpmToRaw(int rpm, int displayType, int decimals, int poles)
{
    if (poles <= 0)
        return rpm;
    std::int64_t raw = 0;
    const std::int64_t p = exactPowerOfTen(decimals > 0 ? decimals : 0);
    const __int128 scaled = static_cast<__int128>(rpm) * poles; // below 2^62 in magnitude
    if (p > 0) {
        // Exact: below 2^122 in magnitude; division truncates toward zero.
        const __int128 w = scaled * p / 120;
        raw = w > INT64_MAX ? INT64_MAX : w < INT64_MIN ? INT64_MIN : static_cast<std::int64_t>(w);
    } else {
        // Reached only above 18 decimals, where the power has no exact 64-bit form. The limits of
        // 9.0e18 lie just inside the int64 range, because casting a double outside it is
        // undefined.
        const double w = std::trunc(parm::PowerOfTen(decimals) * double(scaled) / 120.0);
        raw = w >= 9.0e18 ? INT64_MAX : w <= -9.0e18 ? INT64_MIN : static_cast<std::int64_t>(w);
    }
    // A signed 16-bit value leaves as its low 16 bits, so -100 becomes 65436.
    return displayType == parm::DisplaySigned16 ? low16(raw) : saturate(raw);
}

EntryResult TypedToSent(double x, const EntryParameter& parm)
{
    if (std::isnan(x))
        return {};
    // Only the signed 16-bit type keeps a minus sign.
    if (parm.displayType != parm::DisplaySigned16 && x < 0)
        x = -x;
    // An rpm number is taken as whole rpm; its decimals come in later, in RpmToRaw.
    const bool scaled = parm.displayType != parm::DisplayBinary &&
                        parm.displayType != parm::DisplayHex && !parm.rpm;
    double v = 0;
    if (scaled && parm.decimals > 0) {
        // The edit holds at most `decimals` fraction digits, so the nearest
        // integer is the number typed (0.29 x 100 is 28.999...).
        v = std::round(x * parm::PowerOfTen(parm.decimals));
    } else {
        // Drops any fraction: 12.9 becomes 12.
        v = std::trunc(x);
    }
    // Must come before the cast in the next step, which is undefined for a double outside the int
    // range.
    if (!inIntRange(v))
        return {};
    return finish(static_cast<int>(v), parm);
}

// The index is itself the value, so the rpm conversion is switched off on a copy. The limits, the
// zero rule and the 16-bit form still apply.
EntryResult OptionToSent(int index, const EntryParameter& parm)
{
    EntryParameter plain = parm;
    plain.rpm = false;
    return finish(index, plain);
}

// The views point to string literals and stay valid. An empty view means the status has no text of
// its own.
std::string_view CommErrorKey(int status)
{
    switch (status) {
    case 9:
        return "ErrTimeout";
    case 12:
        return "ErrIllegalDataValue";
    case 15:
        return "ErrWritePemition";
    default:
        return {};
    }
}

std::string GetCommErrorText(int status, const TextLookup& text)
{
    const std::string_view key = CommErrorKey(status);
    // An unlisted status is shown as its number, so 7 gives "7". A listed one without a lookup
    // function gives an empty string.
    if (key.empty())
        return std::to_string(status);
    return text ? text("Common Status", key) : std::string();
}

std::string ReplaceResultWord(std::string text, std::string_view replacement)
{
    static constexpr std::string_view word = "result";
    std::size_t pos = 0;
    while ((pos = text.find(word, pos)) != std::string::npos) {
        text.replace(pos, word.size(), replacement);
        // Steps past the inserted text. If the replacement itself contained "result", searching it
        // again would never end.
        pos += replacement.size();
    }
    return text;
}

} // namespace corvane::parmcore
