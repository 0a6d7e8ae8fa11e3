// The rules the parameter grids and the single-parameter editors share,
// without any window: which rows are hidden, which parameters are speeds and
// how they show in rpm, how a typed value becomes the value sent to the drive
// (with its range check), and the texts of a failed write.
//
// Every function is pure and may be called from any thread.
#pragma once

#include "hxdatafile/records.h"

#include <functional>
#include <string>
#include <string_view>

namespace corvane::parmcore {

// Attribute bits of S_GROUP_INFO / S_PARA_INFO.
inline constexpr int HiddenBit = 0x8000;   // shown only with the maker-group flag
inline constexpr int ReadOnlyBit = 0x1;    // cannot be written
inline constexpr int RunReadOnlyBit = 0x2; // marked "RunReadOnly", still written
inline constexpr int ZeroAllowedBit = 0x4; // 0 accepted outside minimum ... maximum
inline constexpr int SpeedMask = 0xC;      // bits 2-3: 1 motor-1 speed, 2 or 3 motor-2 speed

// Display modes of HZ_RPM_MODE.
enum DisplayMode { FrequencyMode = 0, RpmMode = 1 };

// ---- Hidden rows ------------------------------------------------------------

// A parameter row is left out when the maker-group flag is off and the
// parameter's or its group's attribute has the hidden bit. Where the group's
// own bit does not count (a single group shown by itself), pass 0 for it.
constexpr bool IsHiddenRow(int groupAttr, int parmAttr, bool makerGroupFlag)
{
    return !makerGroupFlag && ((groupAttr & HiddenBit) != 0 || (parmAttr & HiddenBit) != 0);
}

// ---- Speed parameters -------------------------------------------------------

enum SpeedKind { NotSpeed = 0, Motor1Speed = 1, Motor2Speed = 2 };

// Bits 2-3 of the attribute: 0 not a speed, 1 motor 1, 2 and 3 motor 2.
constexpr SpeedKind GetSpeedKind(int attr)
{
    const int bits = (attr & SpeedMask) >> 2;
    return bits == 0 ? NotSpeed : bits == 1 ? Motor1Speed : Motor2Speed;
}

// The pole count a speed parameter converts with; 0 for other parameters.
constexpr int SpeedPoles(int attr, int motor1Poles, int motor2Poles)
{
    switch (GetSpeedKind(attr)) {
    case Motor1Speed:
        return motor1Poles;
    case Motor2Speed:
        return motor2Poles;
    default:
        return 0;
    }
}

// Whether a parameter is shown and edited in rpm: rpm mode, a speed
// parameter, and a pole count above 0 (a drive reporting 0 poles has its
// speeds shown and edited as in frequency mode).
constexpr bool ShowsInRpm(int attr, int displayMode, int motor1Poles, int motor2Poles)
{
    return displayMode == RpmMode && SpeedPoles(attr, motor1Poles, motor2Poles) > 0;
}

// A raw value as rpm: trunc((v x 120 / poles, integer division) / 10^d),
// where v is first read as signed 16-bit for display type 0. 64-bit
// arithmetic, the result saturated to the int range. poles <= 0: the raw
// value as it is (callers use ShowsInRpm first).
int RawToRpm(int raw, int displayType, int decimals, int poles);

// A typed rpm value back to the raw value: trunc(10^d x rpm x poles / 120),
// then reduced to its low 16 bits (unsigned) for display type 0. poles <= 0:
// the rpm value as it is.
int RpmToRaw(int rpm, int displayType, int decimals, int poles);

// ---- Typed value -> value sent ----------------------------------------------

// What the entry rule needs of a parameter. In rpm display, minimum and
// maximum are the rpm values the editor shows.
struct EntryParameter {
    int displayType = 0;
    int decimals = 0;
    int minimum = 0;
    int maximum = 0;
    int attribute = 0;
    bool rpm = false; // shown and edited in rpm (ShowsInRpm)
    int poles = 0;    // the pole count of an rpm parameter
};

struct EntryResult {
    bool accepted = false; // passed the range check; nothing is sent otherwise
    int entered = 0;       // v: the entered value in the parameter's units
    int sent = 0;          // w: the value to send (valid only when accepted)
};

// The numeric edit's value x as the value sent:
// - a negative x is taken as its absolute value for every type but 0;
// - decimal types (not 2, not 3, not rpm): v = x x 10^decimals rounded to
//   the nearest integer (0.29 with 2 decimals is 29); other types: v = x
//   truncated toward zero;
// - accepted when minimum <= v <= maximum, or v = 0 with ZeroAllowedBit;
// - w = v, the low 16 bits (unsigned) for type 0; in rpm display the raw
//   value of v (RpmToRaw) instead.
// A value that is not a number or lies beyond the int range is refused.
EntryResult TypedToSent(double x, const EntryParameter& parm);

// An enumeration's selected index as the value sent: the range check, then
// w = v (low 16 bits for type 0).
EntryResult OptionToSent(int index, const EntryParameter& parm);

// The numeric edit's integer-digit limit for a decimal type: 5 - decimals,
// never below 0.
constexpr int IntegerDigitLimit(int decimals)
{
    return decimals >= 5 ? 0 : 5 - (decimals > 0 ? decimals : 0);
}

// ---- Texts of a failed write ------------------------------------------------

// The language text of [section] key; "" when missing.
using TextLookup = std::function<std::string(std::string_view section, std::string_view key)>;

// The "Common Status" key naming a driver status code: 9 "ErrTimeout", 12
// "ErrIllegalDataValue", 15 "ErrWritePemition"; "" for every other code.
std::string_view CommErrorKey(int status);

// The text of a driver status code for the write-failure message: the
// language text of CommErrorKey (as found, "" when missing); any other code
// as "%d".
std::string GetCommErrorText(int status, const TextLookup& text);

// Every occurrence of the word "result" in text replaced by replacement.
std::string ReplaceResultWord(std::string text, std::string_view replacement);

} // namespace corvane::parmcore
