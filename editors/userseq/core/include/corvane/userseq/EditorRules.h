// The rules of the block parameter editor without its window: which
// parameters are links, the decimals shown, the typed value -> value sent,
// and the contents of the two link lists.
#pragma once

#include "corvane/parmcore/ParmRules.h"
#include "hxdatafile/records.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::userseq {

// The model code whose group 12 holds user-output links.
inline constexpr int UserSeqModelCode = 6;
inline constexpr int IntegerDisplayBits = 0xC; // with Hz/rpm mode 1: no decimals

// A block input (group 13, second name with "User Input") or, on model 6, a
// user output (group 12, second name with "Link UserOut").
bool IsLinkParameter(int group, const S_PARA_INFO& parm, int modelCode);

// The decimals the editor shows and takes: 0 in Hz/rpm mode 1 for a
// parameter with attribute bit 0x4 or 0x8, else the parameter's decimals.
int ShownDecimals(const S_PARA_INFO& parm, int hzRpmMode);

// The value text of the editor (display types 0, 2, 3, 255 and decimal).
std::string EditorValueText(const S_PARA_INFO& parm, int value, int hzRpmMode, const S_MSG_SPEC* msg);

// The numeric edit's value as the value sent (never in rpm).
parmcore::EntryResult EditorValueToSent(double typed, const S_PARA_INFO& parm, int hzRpmMode);
// The option list's index as the value sent.
parmcore::EntryResult EditorOptionToSent(int index, const S_PARA_INFO& parm);

// One entry of a link list: its text and its item data.
struct LinkEntry {
    std::string text;
    int data = 0;
    friend bool operator==(const LinkEntry&, const LinkEntry&) = default;
};

// Every group without attribute 0x8000: its code text, trailing blanks
// removed, with its group number.
std::vector<LinkEntry> LinkGroups(const S_PARA_SPEC* spec);
// Every parameter of the group at that index without attribute 0x8000, as
// "[%d]%s" of its code and name (the first name in Hz/rpm mode 1, else the
// second), with its code. Empty for an index outside the array.
std::vector<LinkEntry> LinkCodes(const S_PARA_SPEC* spec, int group, int hzRpmMode);

// Whether a code entry's text names a placeholder target ("Void Para"),
// which shows the Setting button.
bool IsVoidTarget(std::string_view text);

// The link target of a typed value: (g, k) of the value's bus address when
// the value is above 0, k >= 0 and 0 < g < group count.
struct LinkTarget {
    int group = 0;
    int code = 0;
};
std::optional<LinkTarget> TypedLinkTarget(int value, int addressBase, int groupCount);

} // namespace corvane::userseq
