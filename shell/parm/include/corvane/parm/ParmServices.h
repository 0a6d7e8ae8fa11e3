// Parameter addresses, value tables and value texts.
//
// A drive parameter is named by its group and its code; the drive knows it by
// a bus address; the program keeps values of a drive or of a parameter file in
// a value table of S_PARM_VALUE entries indexed group x 100 + code; the user
// sees a value as a text built from the parameter's record of the data file.
// These services convert between those forms. They keep no state: every
// service that depends on a station takes its StationContext.
//
// Every value text of the program (views, reports, editors) comes from
// FormatValue / FormatParmValue here. Texts and numbers never depend on the C
// library's locale.
//
// Threads: the services only read their arguments; a value table is written
// (StoreParmValue) on the thread its holder writes it from (the GUI thread for
// a connected drive's table).
#pragma once

#include "hxdatafile/records.h"

#include <memory>
#include <string>
#include <string_view>

namespace corvane::connections {
class CParmOnlineInfo;
class CParmOnlineMap;
} // namespace corvane::connections

namespace corvane::parm {

static_assert(sizeof(S_PARM_VALUE) == 8, "S_PARM_VALUE crosses into plug-ins as 8 bytes");

// Codes per group in a value table: index = group x 100 + code.
inline constexpr int CodesPerGroup = 100;
// The keypad link: its station key and the base of its bus addresses.
inline constexpr std::string_view KeypadKey = "Keypad";
inline constexpr int KeypadAddressBase = 4096;

// Bus types of a station (the current bus type of the main frame).
enum BusType { BusTcp = 0, BusRtu = 1, Bus485 = 2 };

// The value-table index of (group, code): group x 100 + code. Not checked.
constexpr int GetParmIndex(int group, int code) { return group * CodesPerGroup + code; }

// A value table that knows its entry count. It does not own the entries:
// tables belong to their holders (a connected drive, a parameter file, a
// wizard run). Every access checks the index against the entry count.
class CParmValueTable {
public:
    CParmValueTable() = default;
    CParmValueTable(S_PARM_VALUE* entries, int count)
        : entries_(count > 0 ? entries : nullptr), count_(entries && count > 0 ? count : 0)
    {
    }

    S_PARM_VALUE* data() const { return entries_; }
    int size() const { return count_; }
    bool empty() const { return count_ == 0; }

    // The entry at an index, or null outside 0 ... size() - 1.
    S_PARM_VALUE* At(int index) const
    {
        return index >= 0 && index < count_ ? entries_ + index : nullptr;
    }
    // The entry of (group, code), or null when the code lies outside 0-99 or
    // the index outside the table.
    S_PARM_VALUE* Entry(int group, int code) const
    {
        if (group < 0 || code < 0 || code >= CodesPerGroup)
            return nullptr;
        const long long index = static_cast<long long>(group) * CodesPerGroup + code;
        return index < count_ ? entries_ + index : nullptr;
    }

private:
    S_PARM_VALUE* entries_ = nullptr;
    int count_ = 0;
};

// What a station is, for the services.
enum class StationKind {
    None,       // no station: empty key
    Registered, // a drive in the registry of connected drives
    Keypad,     // the keypad link "Keypad"
    Unknown     // any other key (not or no longer registered)
};

// One station as the services see it: a copy of the fields they need, built
// once (the address base is resolved through GetDeviceInfo when the context
// is made; device records never change once loaded). A registered drive's
// context shares ownership of its record, so the value table and the specs
// stay valid for as long as the context lives, even after the drive is
// removed from the registry.
struct StationContext {
    StationKind kind = StationKind::None;
    std::string key;             // "TCP_%s", "RTU_%d", "485_%d", "Keypad" or empty
    int busType = -1;            // BusType
    std::string channelName;     // "TCP_CH", "RTU_CH", "485_CH" or empty
    std::string modelName;
    std::string dataFileVersion;
    std::string codeVersion;
    bool hasAddressBase = false; // false: the device record could not be had
    int addressBase = 0;         // the device record's address base
    const S_PARA_SPEC* paraSpec = nullptr;
    const S_MSG_SPEC* msgSpec = nullptr;
    int modelCode = -1;          // the drive's model number
    int motor1Poles = 4;
    int motor2Poles = 4;
    CParmValueTable values;      // the station's value table
    std::shared_ptr<connections::CParmOnlineInfo> record; // registered drives only

    bool IsEmpty() const { return kind == StationKind::None; }
    bool IsRegistered() const { return kind == StationKind::Registered; }
    bool IsKeypad() const { return kind == StationKind::Keypad; }
};

// ---- Station contexts ------------------------------------------------------

// The context of a station key: empty key -> None; "Keypad" -> Keypad (with
// the given bus type); a key of the registry -> Registered, filled from its
// record (bus type from the record); any other key -> Unknown. `registry`
// null: programServices().Registry() (none installed: every drive key is
// Unknown).
StationContext MakeStationContext(std::string_view key, int busType,
                                  const connections::CParmOnlineMap* registry = nullptr);
// The context of one drive record (key, versions, specs, poles, table, and
// the address base through GetDeviceInfo).
StationContext MakeStationContext(std::shared_ptr<connections::CParmOnlineInfo> record);

// ---- Channel and addresses ---------------------------------------------------

// The driver channel of a bus type: 0 "TCP_CH", 1 "RTU_CH", 2 "485_CH", else "".
std::string GetChannelName(int busType);

// The bus address of (group number, code): None or Unknown -1; Registered:
// group x 256 + code + the address base, -1 when the device record could not
// be had; Keypad: group x 256 + code + 4096.
int GetParmAddress(const StationContext& station, int group, int code);

// The inverse of GetParmAddress: 1 with *group and *code set; -1 with both
// outputs unchanged for None, Unknown, a missing device record or a null
// output. d := address - base, group := d / 256, code := d - 256 x group
// (division truncating toward zero).
int SplitParmAddress(const StationContext& station, int address, int* group, int* code);

// ---- Data-file lookups ------------------------------------------------------

// Position of the parameter with that code in the group at that index (its
// position in the spec's group array); -1 when spec is null, the index lies
// outside the array, the group has no parameters or none has the code. The
// first match wins.
int FindParmIndex(int groupIndex, int code, const S_PARA_SPEC* spec);

// The position of the first group whose number equals `group`; -1 when none.
int FindGroupIndex(int group, const S_PARA_SPEC* spec);

// The name of the first group whose number equals group (the 12-character
// field up to its first zero byte); "" when spec is null or none matches.
std::string GetGroupName(int group, const S_PARA_SPEC* spec);

// The number of the first group whose name equals `name` (case counts),
// trailing blanks (space, tab) of both ignored; -1 when spec is null or none
// matches.
int FindGroupNumber(std::string_view name, const S_PARA_SPEC* spec);

// "group name, code" -> value-table index group x 100 + code. The group is
// found as by FindGroupNumber. The code text
// is a decimal integer (blanks around it allowed); a text that is not one, or
// a code outside 0-99, counts as not found. -1 when spec is null, the group
// is not found or the code is not valid.
int GetParmNumber(std::string_view groupName, std::string_view code, const S_PARA_SPEC* spec);
// As above; with spec null the station's parameter spec is used (-1 when the
// station is not a registered drive).
int GetParmNumber(const StationContext& station, std::string_view groupName,
                  std::string_view code, const S_PARA_SPEC* spec = nullptr);

// ---- Value table ------------------------------------------------------------

// 0 with *value := the entry's value; 1 (value unchanged) when the entry is
// empty (address 0), the code lies outside 0-99, the index outside the table,
// or value is null.
int GetCachedValue(int group, int code, const CParmValueTable& table, int* value);

// Writes the entry of (group, code): valid -> {GetParmAddress(station, group,
// code) (also when that is -1), value}; not valid -> {0, 0}. 0 when stored;
// -1, storing nothing, when the code lies outside 0-99 or the index outside
// the table.
int StoreParmValue(const StationContext& station, int group, int code, int value,
                   const CParmValueTable& table, bool valid);
// Into the station's own value table.
int StoreParmValue(const StationContext& station, int group, int code, int value, bool valid);

// ---- Value texts ------------------------------------------------------------

// Display types with their own text.
enum DisplayType { DisplaySigned16 = 0, DisplayBinary = 2, DisplayHex = 3, DisplayOption = 255 };

// 10^n as a double for every n >= 1; n <= 0 comes back unchanged as a double
// (callers call it only for n > 0).
double PowerOfTen(int n);

// The value text of a raw value, t = display type, count = its companion
// number (decimals, binary digit count or message index):
// - 255: the option text of row `value` of message `count`, trailing blanks
//   removed; "" when msg is null; "%d" of the value when the message index or
//   the row lies outside its table;
// - 3: "0x" and at least four upper-case hexadecimal digits of the 32-bit
//   pattern;
// - 2: "b" and the last `count` of the 32 binary digits (all when count > 32,
//   none when count <= 0);
// - any other: type 0 first takes the low 16 bits as a signed number; then
//   with `count` implied decimals, see FormatDecimal.
std::string FormatValue(int value, int count, int type, const S_MSG_SPEC* msg);

// A value with n implied decimals: 0 -> "0" (n <= 0) or "0." and n zeros;
// n <= 0 -> "%d"; else sign, |value| / 10^n, ".", |value| mod 10^n in exactly
// n digits. 64-bit arithmetic: INT_MIN and any n are exact.
std::string FormatDecimal(int value, int decimals);

// The low 16 bits of a raw value read as a signed number (display type 0).
constexpr int ToSigned16(int value)
{
    const int low = static_cast<int>(static_cast<unsigned>(value) & 0xFFFFu);
    return low >= 0x8000 ? low - 0x10000 : low;
}

// The parameter at (group index, code) of spec drives the value text; "" and
// unit unchanged when FindParmIndex finds none. When unit is given it receives
// the parameter's unit text. An enumeration needs msg ("" without it).
std::string FormatParmValue(int groupIndex, int code, int value, const S_PARA_SPEC* spec,
                            const S_MSG_SPEC* msg, std::string* unit = nullptr);

// The parameter record at (group index, code), or null (FindParmIndex).
const S_PARA_INFO* FindParmInfo(int groupIndex, int code, const S_PARA_SPEC* spec);

// A raw value with implied decimals as a number: 0 -> 0.0; decimals <= 0 ->
// the value; else the double nearest to the decimal number FormatDecimal
// writes.
double ScaledToDouble(int value, int decimals);

} // namespace corvane::parm
