// The user sequence of a drive as block records.
//
// A drive offers up to 18 function blocks. Each block's function, three
// inputs and output are parameters of group 13 (codes 5k - 4 ... 5k for
// block k); the links from block outputs to drive parameters (user outputs)
// are parameters of group 12. A link value is the bus address of the
// parameter it points to. BuildBlocks turns a station's value table into the
// 18 block records; CUserSeqCtrl keeps the non-empty ones in block order.
//
// Everything here is pure and Qt-free; it runs on the GUI thread, which owns
// the value tables of connected drives.
#pragma once

#include "corvane/parm/ParmServices.h"
#include "hxdatafile/records.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::userseq {

inline constexpr int BlockCount = 18;
inline constexpr int UserOutGroup = 12; // the user-output links
inline constexpr int BlockGroup = 13;   // the block parameters
inline constexpr int CodesPerBlock = 5;

// The terminals of a block, in their order in CUserSeqData::terminals.
enum Terminal { InputA = 0, InputB = 1, InputC = 2, Output = 3, TerminalCount = 4 };

// The diagram items of a block, in their order in CUserSeqData::itemIds.
enum ItemSlot {
    ItemInputA = 0,
    ItemInputB = 1,
    ItemInputC = 2,
    ItemBlock = 3,
    ItemOutput = 4,
    ItemLabel = 5,
    ItemSlotCount = 6
};

// One terminal of a block (three inputs and the output).
struct S_USER_SEQ_IO {
    int group = 0; // the terminal's own group-13 parameter
    int code = 0;
    std::string groupName; // that parameter's group code text
    std::string parmName;  // and its first name
    int linkGroup = 0;     // the decoded link
    int linkCode = 0;      // (the raw value for an invalid link)
    std::string linkGroupName;  // group code text of the linked parameter
    std::string linkName;       // its name, or "0x%04X" of the raw value (invalid link)
    std::string linkValueText;  // its current value as text, or "0x%04X" (invalid link)
    std::int16_t rawLink = 0;   // the link value as stored (16 bits)
    int userOutGroup = 0;       // output terminal only: the group-12 parameter
    int userOutCode = 0;        // that holds the block's user-output link
};

// One function block.
class CUserSeqData {
public:
    virtual ~CUserSeqData() = default;

    int group = 0; // the function parameter (13, 5k - 4) and its value
    int code = 0;
    int value = 0;
    std::string groupName;
    std::string parmName;
    std::string functionName; // the option text of the value, trailing blanks removed
    std::array<S_USER_SEQ_IO, TerminalCount> terminals{};
    std::array<int, ItemSlotCount> itemIds{}; // filled by the diagram plan; 0 = none

    bool IsEmpty() const { return group == 0 && code == 0; }
    // The number shown for the block, 1 ... 18.
    int Number() const { return (code - 1) / CodesPerBlock + 1; }
};

// What BuildBlocks reads: a station's specs, its value table and the address
// base of its model.
struct BlockSource {
    const S_PARA_SPEC* paraSpec = nullptr;
    const S_MSG_SPEC* msgSpec = nullptr;
    parm::CParmValueTable values;
    int addressBase = 0;
};

// (group, code) of a bus address: d = address - base, group = d / 256,
// code = d - 256 x group (truncating toward zero).
struct ParmTarget {
    int group = 0;
    int code = 0;
};
ParmTarget SplitLink(int address, int addressBase);

// The 18 block records from the value table. Entries with address 0 are not
// read. A model without groups at positions 12 and 13, or a null spec, gives
// 18 empty blocks. Group-13 parameters outside blocks 1 ... 18 and user-output
// parameters past the 18th are ignored. The n-th "UserOut" parameter of group
// 12 (by list position) holds block n's user-output link, read or not.
std::array<CUserSeqData, BlockCount> BuildBlocks(const BlockSource& source);

// The keeper of the non-empty blocks in block order.
class CUserSeqCtrl {
public:
    virtual ~CUserSeqCtrl() = default;

    // Rebuilds the blocks; a null source (no registered station) keeps none.
    void BuildBlocks(const BlockSource* source);
    // Empties the list, then appends every block of the array that is not empty.
    void KeepBlocks(const CUserSeqData* blocks, int count);

    const std::vector<CUserSeqData>& Blocks() const { return blocks_; }
    std::vector<CUserSeqData>& Blocks() { return blocks_; }

private:
    std::vector<CUserSeqData> blocks_;
};

// ---- Block types --------------------------------------------------------------

// The 30 block types: function name -> comma-separated input names.
struct BlockType {
    std::string_view function;
    std::string_view inputs;
};
extern const std::array<BlockType, 30> BlockTypes;

// The input-name list of a function name (trailing blanks removed first,
// then compared exactly), split at commas into parts 0 ... 3; four empty
// parts when the name is not in the table.
std::array<std::string, 4> InputNames(std::string_view functionName);

} // namespace corvane::userseq
