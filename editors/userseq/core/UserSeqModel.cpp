// Block records from a station's value table.
#include "corvane/userseq/UserSeqModel.h"

#include "corvane/text.h"

#include <cstdio>

namespace corvane::userseq {

// InputNames finds a row by its function text, which must equal the option text of the message
// table once trailing blanks are gone; a different spelling yields no names. Inputs are split at
// the commas, so a name can't contain one, and NOTUSED is returned like any other name.
const std::array<BlockType, 30> BlockTypes = {{
    {"NOP", "IN A,IN B,IN C"},
    {"ADD", "V1,V2,V3"},
    {"SUB", "V1,V2,V3"},
    {"ADDSUB", "V1,V2,V3"},
    {"MIN", "V1,V2,V3"},
    {"MAX", "V1,V2,V3"},
    {"ABS", "V1,NOTUSED,NOTUSED"},
    {"NEGATE", "V1,NOTUSED,NOTUSED"},
    {"REMAINDER", "V1,V2,NOTUSED"},
    {"MPYDIV", "V1,V2,V3"},
    {"COMPARE-GT", "V1,V2,V3"},
    {"COMPARE-GEQ", "V1,V2,V3"},
    {"COMPARE-GTEQ", "V1,V2,V3"},
    {"COMPARE-EQUAL", "V1,V2,V3"},
    {"COMPARE-NEQUAL", "V1,V2,V3"},
    {"TIMER", "V1,V2,V3"},
    {"LIMIT", "V1,V2,V3"},
    {"AND", "V1,V2,V3"},
    {"OR", "V1,V2,V3"},
    {"XOR", "V1,V2,V3"},
    {"ANDOR", "V1,V2,V3"},
    {"SWITCH", "COND,V1,V2"},
    {"BITTEST", "ARRAY,POS,NOTUSED"},
    {"BITSET", "ARRAY,POS,NOTUSED"},
    {"BITCLEAR", "ARRAY,POS,NOTUSED"},
    {"LOWPASSFILTER", "V,F GAIN,COND"},
    {"PI_CONTROL", "P GAIN,I GAIN,COND"},
    {"PI_PROCESS", "IN-ERROR,LIMIT,CONST PI"},
    {"UPCOUNT", "TRIGGER,COND,COND"},
    {"DOWNCOUNT", "TRIGGER,COND,COND"},
}};

namespace {

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

std::string_view trimRight(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Keeps the low 16 bits, so -1 prints as 0xFFFF, and pads short values, so 26 prints as 0x001A.
std::string hexLink(int value)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(value) & 0xFFFFu);
    return buf;
}

// The option text `row` of message `index`, trailing blanks removed; "" when
// either lies outside its table.
std::string optionText(const S_MSG_SPEC* msg, int index, int row)
{
    if (!msg || index < 0 || index >= msg->nMsg || !msg->pMsg)
        return {};
    const S_MSG_TITLE& title = msg->pMsg[index];
    if (row < 0 || row >= title.nTitles || !title.pTitle)
        return {};
    return std::string(text::fieldTrimmed(title.pTitle[row]));
}

// The group at array position `index`, or null.
const S_GROUP_INFO* groupAt(const S_PARA_SPEC* spec, int index)
{
    if (!spec || !spec->pGroup || index < 0 || index >= spec->nGroup)
        return nullptr;
    return &spec->pGroup[index];
}

// Fills the block records from the user output group and the block parameter group. Parameters are
// sorted by name and position or code; a link value is split by SplitLink, then linkTexts looks up
// the target's texts or invalidLink puts hex in their place. The source is held by reference and
// must outlive the builder.
class Builder {
public:
    explicit Builder(const BlockSource& source)
        : s_(source)
    {
    }

    void Build(std::array<CUserSeqData, BlockCount>& blocks)
    {
        const S_GROUP_INFO* outs = groupAt(s_.paraSpec, UserOutGroup);
        const S_GROUP_INFO* parms = groupAt(s_.paraSpec, BlockGroup);
        // Both groups must exist, otherwise the blocks stay as they were passed in. Getting past
        // this also means paraSpec is not null, which validGroup and linkTexts rely on.
        if (!outs || !parms)
            return;
        // Both passes write to the output terminal: this one fills its link fields, the next its
        // own group, code and names. They share no field, so neither overwrites the other.
        userOutputs(*outs, blocks);
        blockParameters(*parms, blocks);
    }

private:
    // The entry's value when the parameter was read.
    bool read(int group, int code, int* value) const
    {
        return parm::GetCachedValue(group, code, s_.values, value) == 0;
    }

    void userOutputs(const S_GROUP_INFO& g, std::array<CUserSeqData, BlockCount>& blocks)
    {
        int position = 0;
        for (int i = 0; i < g.nParam && g.pParam; ++i) {
            const S_PARA_INFO& p = g.pParam[i];
            if (!contains(text::field(p.szName), "UserOut"))
                continue;
            // Counted before the read, so a parameter that can't be read leaves its own block
            // without a link and doesn't shift the later ones.
            const int n = position++;
            if (n >= BlockCount)
                break;
            int value = 0;
            if (!read(UserOutGroup, p.nCode, &value))
                continue;
            S_USER_SEQ_IO& out = blocks[n].terminals[Output];
            out.userOutGroup = UserOutGroup;
            out.userOutCode = p.nCode;
            const ParmTarget t = SplitLink(value, s_.addressBase);
            out.linkGroup = t.group;
            out.linkCode = t.code;
            out.rawLink = static_cast<std::int16_t>(value & 0xFFFF);
            // Zero means no link. The texts stay empty, so the diagram makes no output terminal.
            if (value == 0)
                continue;
            // An address a little below the base passes the group test, because the division in
            // SplitLink rounds toward zero and gives group 0; its negative code gives it away.
            if (!validGroup(t.group) || t.code < 0)
                invalidLink(out, value);
            else
                linkTexts(out, t);
        }
    }

    void blockParameters(const S_GROUP_INFO& g, std::array<CUserSeqData, BlockCount>& blocks)
    {
        const std::string groupName(text::fieldTrimmed(g.szName));
        std::array<int, BlockCount> inputCounter{};
        for (int i = 0; i < g.nParam && g.pParam; ++i) {
            const S_PARA_INFO& p = g.pParam[i];
            // Code 0 would otherwise land in block 0, because -1 / CodesPerBlock rounds to 0.
            if (p.nCode < 1)
                continue;
            const int b = (p.nCode - 1) / CodesPerBlock;
            if (b >= BlockCount)
                continue;
            int value = 0;
            if (!read(BlockGroup, p.nCode, &value))
                continue;
            const std::string_view name = text::field(p.szName);
            CUserSeqData& block = blocks[b];
            const bool isInput = contains(name, "-A") || contains(name, "-B") || contains(name, "-C");
            // Tested before the input case, so a name with "Func" is not taken as an input even if
            // it also holds "-A", "-B" or "-C".
            if (contains(name, "Func")) {
                block.group = BlockGroup;
                block.code = p.nCode;
                block.value = value;
                block.groupName = groupName;
                block.parmName = std::string(text::fieldTrimmed(p.szName));
                // For this parameter nDecimal is the message index and the value is the row in it.
                // The text found is the key that InputNames later looks up.
                block.functionName = optionText(s_.msgSpec, p.nDecimal, value);
                // Inputs are numbered from here, so the function parameter has to come before its
                // block's inputs in the group; coming later, it would make the next input
                // overwrite terminal 0.
                inputCounter[b] = 0;
            } else if (!isInput && contains(name, "Output")) {
                S_USER_SEQ_IO& out = block.terminals[Output];
                out.group = BlockGroup;
                out.code = p.nCode;
                out.groupName = groupName;
                out.parmName = std::string(text::fieldTrimmed(p.szName));
            } else if (isInput) {
                // The output is stored after the three inputs, so a fourth input must not take a
                // slot.
                if (inputCounter[b] >= 3)
                    continue;
                S_USER_SEQ_IO& in = block.terminals[inputCounter[b]++];
                in.group = BlockGroup;
                in.code = p.nCode;
                in.groupName = groupName;
                in.parmName = std::string(text::fieldTrimmed(p.szName));
                const ParmTarget t = SplitLink(value, s_.addressBase);
                in.linkGroup = t.group;
                in.linkCode = t.code;
                in.rawLink = static_cast<std::int16_t>(value & 0xFFFF);
                if (!validGroup(t.group))
                    invalidLink(in, value);
                else if (value != 0)
                    linkTexts(in, t);
            }
        }
    }

    bool validGroup(int group) const { return group >= 0 && group < s_.paraSpec->nGroup; }

    // The whole value goes into linkCode and its hex form into both texts. With linkGroupName left
    // empty, the diagram shows the same hex in names and values mode.
    static void invalidLink(S_USER_SEQ_IO& io, int value)
    {
        io.linkCode = value;
        io.linkName = hexLink(value);
        io.linkValueText = io.linkName;
    }

    // The names and the value text of a valid link; empty texts when the
    // target is not a parameter of its group.
    void linkTexts(S_USER_SEQ_IO& io, ParmTarget t) const
    {
        if (t.code < 0 || t.code >= parm::CodesPerGroup)
            return;
        const S_PARA_INFO* target = parm::FindParmInfo(t.group, t.code, s_.paraSpec);
        if (!target)
            return;
        io.linkGroupName = std::string(text::fieldTrimmed(s_.paraSpec->pGroup[t.group].szName));
        io.linkName = std::string(text::fieldTrimmed(target->szName));
        // A block's output parameter shows that block's function (code - 4).
        const int shown = contains(io.linkName, "User Output") ? t.code - 4 : t.code;
        int value = 0;
        if (!read(t.group, shown, &value))
            value = 0;
        io.linkValueText = parm::FormatParmValue(t.group, shown, value, s_.paraSpec, s_.msgSpec);
    }

    const BlockSource& s_;
};

} // namespace

// The subtraction is done in 64 bits so it can't overflow. With a base of 4096, address 4360 is
// 264 above it and gives group 1, code 8; address 4000 is 96 below it and gives group 0, code -96.
ParmTarget SplitLink(int address, int addressBase)
{
    const long long d = static_cast<long long>(address) - addressBase;
    const long long group = d / 256;
    return {static_cast<int>(group), static_cast<int>(d - group * 256)};
}

std::array<CUserSeqData, BlockCount> BuildBlocks(const BlockSource& source)
{
    std::array<CUserSeqData, BlockCount> blocks{};
    Builder(source).Build(blocks);
    return blocks;
}

void CUserSeqCtrl::BuildBlocks(const BlockSource* source)
{
    if (!source) {
        blocks_.clear();
        return;
    }
    const auto blocks = userseq::BuildBlocks(*source);
    KeepBlocks(blocks.data(), BlockCount);
}

// Positions in blocks_ are not block numbers: if only blocks 1 and 4 are filled, they sit at 0 and
// 1. The list is cleared first, so the pointer must not lead into blocks_.
void CUserSeqCtrl::KeepBlocks(const CUserSeqData* blocks, int count)
{
    blocks_.clear();
    for (int i = 0; blocks && i < count; ++i)
        if (!blocks[i].IsEmpty())
            blocks_.push_back(blocks[i]);
}

// An unknown function gives four empty names. "COND,V1,V2" gives its three names and leaves the
// fourth empty.
std::array<std::string, 4> InputNames(std::string_view functionName)
{
    std::array<std::string, 4> parts{};
    const std::string_view key = trimRight(functionName);
    for (const BlockType& t : BlockTypes) {
        if (t.function != key)
            continue;
        std::string_view rest = t.inputs;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const std::size_t comma = rest.find(',');
            parts[i] = std::string(rest.substr(0, comma));
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
        break;
    }
    return parts;
}

} // namespace corvane::userseq
