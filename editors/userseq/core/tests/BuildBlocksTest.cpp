// Block records of the SEQ sample model from value tables: the defaults,
// partial tables, odd values and damaged models.
#include "SeqModel.h"

#include <gmock/gmock.h>

namespace corvane::userseq::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr int kDrv = 1;

std::vector<int> numbers(const std::vector<CUserSeqData>& blocks)
{
    std::vector<int> out;
    for (const auto& b : blocks)
        out.push_back(b.Number());
    return out;
}

TEST(UserSeqBuildBlocks, SeqDefaults)
{
    SeqModel seq;
    seq.setDefaults();
    const auto blocks = seq.blocks();
    ASSERT_EQ(blocks.size(), 18u); // every Func read: NOP blocks are present too

    const CUserSeqData& add = blocks[0];
    EXPECT_EQ(add.Number(), 1);
    EXPECT_EQ(add.group, BlockGroup);
    EXPECT_EQ(add.code, 1);
    EXPECT_EQ(add.functionName, "ADD");
    EXPECT_EQ(add.groupName, "USF");
    EXPECT_EQ(add.parmName, "UF1 Func");
    const S_USER_SEQ_IO& a = add.terminals[InputA];
    EXPECT_EQ(a.code, 2);
    EXPECT_EQ(a.parmName, "UF1-A");
    EXPECT_EQ(a.linkGroup, kDrv);
    EXPECT_EQ(a.linkCode, 1);
    EXPECT_EQ(a.linkGroupName, "DRV");
    EXPECT_EQ(a.linkName, "Cmd Frequency");
    EXPECT_EQ(a.linkValueText, "0.00");
    EXPECT_EQ(add.terminals[InputB].linkName, "Acc Time");
    EXPECT_EQ(add.terminals[InputB].linkValueText, "20.0");
    // Block 1's output goes to (1, 3) through UserOut1.
    const S_USER_SEQ_IO& out = add.terminals[Output];
    EXPECT_EQ(out.group, BlockGroup);
    EXPECT_EQ(out.code, 5);
    EXPECT_EQ(out.userOutGroup, UserOutGroup);
    EXPECT_EQ(out.userOutCode, 1);
    EXPECT_EQ(out.linkGroup, kDrv);
    EXPECT_EQ(out.linkCode, 3);
    EXPECT_EQ(out.linkName, "Dec Time");
    EXPECT_EQ(out.linkValueText, "30.0");
    EXPECT_EQ(out.rawLink, 0x1103);

    const CUserSeqData& sub = blocks[1];
    EXPECT_EQ(sub.functionName, "SUB");
    // A links to block 1's output parameter and shows block 1's function.
    EXPECT_EQ(sub.terminals[InputA].linkGroup, BlockGroup);
    EXPECT_EQ(sub.terminals[InputA].linkCode, 5);
    EXPECT_EQ(sub.terminals[InputA].linkName, "UF1 User Output");
    EXPECT_EQ(sub.terminals[InputA].linkValueText, "ADD");
    EXPECT_EQ(sub.terminals[InputB].linkValueText, "Fx/Rx-1");
    // Raw 0 with base 0x1000 decodes to a negative group: invalid.
    EXPECT_EQ(sub.terminals[InputC].linkName, "0x0000");
    EXPECT_EQ(sub.terminals[InputC].linkValueText, "0x0000");
    EXPECT_EQ(sub.terminals[InputC].linkCode, 0);
    // Without a UserOut2 value the output has no link.
    EXPECT_EQ(sub.terminals[Output].linkName, "");

    const CUserSeqData& max = blocks[2];
    EXPECT_EQ(max.functionName, "MAX");
    EXPECT_EQ(max.terminals[InputA].linkName, "0xFFFF");
    EXPECT_EQ(max.terminals[InputA].linkValueText, "0xFFFF");
    EXPECT_EQ(max.terminals[InputA].linkCode, 0xFFFF);
    EXPECT_EQ(max.terminals[InputA].rawLink, -1);

    EXPECT_EQ(blocks[3].functionName, "NOP");
    EXPECT_EQ(blocks[3].value, 0);
}

TEST(UserSeqBuildBlocks, EmptyBlocksAreLeftOutAndOthersKeepTheirNumbers)
{
    SeqModel seq;
    for (int code = 1; code <= 15; ++code)
        if (code < 6 || code > 10)
            seq.set(BlockGroup, code, 0);
    seq.set(BlockGroup, 1, 1);
    seq.set(BlockGroup, 11, 5);
    const auto blocks = seq.blocks();
    EXPECT_THAT(numbers(blocks), ElementsAre(1, 3));
    EXPECT_EQ(blocks[1].functionName, "MAX");

    // Inputs and output read without the Func: the block stays empty.
    SeqModel partial;
    for (int code = 2; code <= 5; ++code)
        partial.set(BlockGroup, code, 0x1101);
    EXPECT_THAT(partial.blocks(), IsEmpty());
}

TEST(UserSeqBuildBlocks, BaseZeroLinkZeroShowsOwnNamesButNoLinkTexts)
{
    SeqModel seq(seqDescription(), {"--set", "addressBase=0"});
    seq.setDefaults();
    seq.set(BlockGroup, 4, 0); // UF1-C
    const auto blocks = seq.blocks();
    const S_USER_SEQ_IO& c = blocks[0].terminals[InputC];
    EXPECT_EQ(c.parmName, "UF1-C");
    EXPECT_EQ(c.groupName, "USF");
    EXPECT_EQ(c.linkGroup, 0);
    EXPECT_EQ(c.linkCode, 0);
    EXPECT_EQ(c.linkName, "");
    EXPECT_EQ(c.linkGroupName, "");
    EXPECT_EQ(c.linkValueText, "");
}

TEST(UserSeqBuildBlocks, FunctionNames)
{
    // Function value -> name and the input names of its type.
    struct Case {
        int value;
        const char* name;
        const char* firstInput;
    } cases[] = {
        {1, "ADD", "V1"},
        {21, "SWITCH", "COND"},
        {30, "RESERVED", ""},     // not a block type: no input names
        {31, "USER FUNC", ""},    // trailing blanks removed
        {40, "", ""},             // past the option table
        {-1, "", ""},
    };
    for (const Case& c : cases) {
        SeqModel seq;
        seq.set(BlockGroup, 1, c.value);
        const auto blocks = seq.blocks();
        ASSERT_EQ(blocks.size(), 1u) << c.value;
        EXPECT_EQ(blocks[0].functionName, c.name) << c.value;
        EXPECT_EQ(InputNames(blocks[0].functionName)[0], c.firstInput) << c.value;
    }
    EXPECT_EQ(InputNames("PI_PROCESS  "), (std::array<std::string, 4>{"IN-ERROR", "LIMIT", "CONST PI", ""}));
    EXPECT_EQ(InputNames("add"), (std::array<std::string, 4>{})); // case counts
}

TEST(UserSeqBuildBlocks, UserOutputsBelongToBlocksByPosition)
{
    SeqModel seq;
    seq.setDefaults();
    seq.clear(UserOutGroup, 1);               // UserOut1 unread
    seq.set(UserOutGroup, 2, 0x1000 + 0x102); // UserOut2 -> DRV Acc Time
    const auto blocks = seq.blocks();
    EXPECT_EQ(blocks[0].terminals[Output].linkName, "");
    EXPECT_EQ(blocks[0].terminals[Output].userOutCode, 0);
    EXPECT_EQ(blocks[1].terminals[Output].userOutCode, 2);
    EXPECT_EQ(blocks[1].terminals[Output].linkName, "Acc Time");
}

TEST(UserSeqBuildBlocks, LinkTargetsOutsideTheModelGiveEmptyTexts)
{
    SeqModel seq;
    seq.setDefaults();
    seq.set(BlockGroup, 2, 0x1000 + 0x150); // DRV code 80: no such parameter
    seq.set(BlockGroup, 3, 0x1000 + 0x1FF); // DRV code 255: outside 0-99
    seq.set(UserOutGroup, 1, 0x1000 + 0x3FF); // UserOut: group 3, code 255
    const auto blocks = seq.blocks();
    EXPECT_EQ(blocks[0].terminals[InputA].linkCode, 80);
    EXPECT_EQ(blocks[0].terminals[InputA].linkName, "");
    EXPECT_EQ(blocks[0].terminals[InputA].linkValueText, "");
    EXPECT_EQ(blocks[0].terminals[InputB].linkName, "");
    EXPECT_EQ(blocks[0].terminals[Output].linkName, "");
    // An invalid user-output link by its negative code.
    seq.set(UserOutGroup, 1, 0x1000 - 1); // group 0, code -1
    EXPECT_EQ(seq.blocks()[0].terminals[Output].linkName, "0x0FFF");
}

// Damaged models are bounded: no write past the 18 blocks, no read past
// the groups (checked by ASan and UBSan).
TEST(UserSeqBuildBlocks, DamagedModels)
{
    {
        // A group-13 code 95 (block 19) and a 19th UserOut parameter.
        auto desc = seqDescription();
        for (auto& g : desc["groups"]) {
            if (g["code"] == "USS")
                g["params"].push_back({{"code", 19}, {"name", "UserOut19"}, {"default", "0x1101"},
                                       {"max", "0xFFFF"}, {"min", 0}, {"display", 3}, {"decimals", 0},
                                       {"unit", ""}, {"attribute", 0}});
            if (g["code"] == "USF")
                g["params"].push_back({{"code", 95}, {"name", "UF19 Func"}, {"default", 1}, {"max", 31},
                                       {"min", 0}, {"display", 255}, {"message", "UserFunc"},
                                       {"unit", ""}, {"attribute", 0}});
        }
        SeqModel seq(desc);
        seq.setDefaults();
        const auto blocks = seq.blocks();
        EXPECT_EQ(blocks.size(), 18u);
        EXPECT_EQ(blocks.back().Number(), 18);
        EXPECT_EQ(blocks.back().terminals[Output].userOutCode, 18);
    }
    {
        // Without the groups USS and USF the model has no groups 12 and 13.
        auto desc = seqDescription();
        auto& groups = desc["groups"];
        for (auto it = groups.begin(); it != groups.end();)
            it = ((*it)["code"] == "USS" || (*it)["code"] == "USF") ? groups.erase(it) : it + 1;
        desc["initOrder"] = nlohmann::json::array();
        SeqModel seq(desc);
        seq.setDefaults();
        EXPECT_EQ(seq.spec()->nGroup, 12);
        EXPECT_THAT(seq.blocks(), IsEmpty());
    }
    {
        // No spec at all, and no station.
        BlockSource none;
        for (const auto& b : BuildBlocks(none))
            EXPECT_TRUE(b.IsEmpty());
        CUserSeqCtrl ctrl;
        ctrl.BuildBlocks(nullptr);
        EXPECT_THAT(ctrl.Blocks(), IsEmpty());
    }
}

TEST(UserSeqBuildBlocks, KeepBlocksKeepsTheNonEmptyInOrder)
{
    std::array<CUserSeqData, 4> blocks{};
    blocks[1].group = BlockGroup;
    blocks[1].code = 6;
    blocks[3].group = BlockGroup;
    blocks[3].code = 16;
    CUserSeqCtrl ctrl;
    ctrl.KeepBlocks(blocks.data(), 2);
    EXPECT_THAT(numbers(ctrl.Blocks()), ElementsAre(2));
    ctrl.KeepBlocks(blocks.data(), 4);
    EXPECT_THAT(numbers(ctrl.Blocks()), ElementsAre(2, 4));
}

} // namespace
} // namespace corvane::userseq::testing
