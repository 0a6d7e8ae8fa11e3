// The diagram plan: layout, texts, links between blocks, zoom and menu state.
#include "corvane/userseq/DiagramPlan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace corvane::userseq {
namespace {

using ::testing::ElementsAre;

// Block k with its function parameter and output parameter.
CUserSeqData block(int k, const std::string& function = "ADD", int value = 1)
{
    CUserSeqData b;
    b.group = BlockGroup;
    // Block 3, for example, has its function at code 11, its inputs at 12 to 14 and its output at
    // 15; the caption number comes from this code, not from the block's place in the vector.
    b.code = 5 * k - 4;
    b.value = value;
    b.functionName = function;
    b.terminals[Output].group = BlockGroup;
    b.terminals[Output].code = 5 * k;
    for (int i = 0; i < 3; ++i) {
        b.terminals[i].group = BlockGroup;
        b.terminals[i].code = 5 * k - 3 + i;
    }
    return b;
}

// Input `i` linked to a drive parameter.
void linkParm(CUserSeqData& b, int i, int code, const std::string& name, const std::string& value)
{
    S_USER_SEQ_IO& io = b.terminals[i];
    io.linkGroup = 1;
    io.linkCode = code;
    io.linkGroupName = "DRV";
    io.linkName = name;
    io.linkValueText = value;
}

// Input `i` linked to the output parameter of block k.
void linkBlock(CUserSeqData& b, int i, int k, const std::string& function = "ADD")
{
    S_USER_SEQ_IO& io = b.terminals[i];
    io.linkGroup = BlockGroup;
    // The value text below is the source's function, as BuildBlocks gives it for a link to an
    // output parameter, so `function` should match the name given to block k.
    io.linkCode = 5 * k;
    io.linkGroupName = "USF";
    io.linkName = "UF" + std::to_string(k) + " User Output";
    io.linkValueText = function;
}

// PlanDiagram writes the shape ids into the blocks, so `b` must still hold the ids of this `plan`;
// a later call on the same blocks replaces them. The result refers into `plan`, which has to
// outlive it.
const PlanShape& shapeOf(const DiagramPlan& plan, const CUserSeqData& b, int slot)
{
    const PlanShape* s = plan.Find(b.itemIds[slot]);
    EXPECT_NE(s, nullptr) << "slot " << slot;
    static const PlanShape none;
    return s ? *s : none;
}

// Points must match exactly and in order, and so must visibility, so a test can ask for a line
// that is planned but hidden.
bool hasConnector(const DiagramPlan& plan, std::vector<PlanPoint> points, bool visible = true)
{
    for (const PlanConnector& c : plan.connectors)
        if (c.points == points && c.visible == visible)
            return true;
    return false;
}

// Columns are 400 apart and rows 150 apart. Index 5 is column 2 of row 1, so its output box lies
// at x = 265 + 2 x 400 = 1065 and y = 90 + 150 = 240; index 6 starts row 2 at y = 10 + 2 x 150 =
// 310.
TEST(UserSeqPlan, BlocksGoThreeToARow)
{
    std::vector<CUserSeqData> blocks;
    for (int k = 1; k <= 7; ++k) {
        blocks.push_back(block(k));
        linkParm(blocks.back(), 0, 2, "Acc Time", "20.0");
        linkParm(blocks.back(), 1, 3, "Dec Time", "30.0");
        linkParm(blocks.back(), 2, 4, "Cmd Source", "Keypad");
        blocks.back().terminals[Output].linkGroup = 1;
        blocks.back().terminals[Output].linkCode = 3;
        blocks.back().terminals[Output].linkGroupName = "DRV";
        blocks.back().terminals[Output].linkName = "Dec Time";
    }
    const DiagramPlan plan = PlanDiagram(blocks, false);
    struct Case {
        int block;
        int slot;
        PlanRect rect;
    } cases[] = {
        {0, ItemBlock, {150, 10, 100, 100}},  {0, ItemInputA, {15, 30, 120, 20}},
        {0, ItemInputB, {15, 50, 120, 20}},   {0, ItemInputC, {15, 70, 120, 20}},
        {0, ItemOutput, {265, 90, 120, 20}},  {0, ItemLabel, {265, 110, 120, 20}},
        {1, ItemBlock, {550, 10, 100, 100}},  {2, ItemBlock, {950, 10, 100, 100}},
        {3, ItemBlock, {150, 160, 100, 100}}, {6, ItemBlock, {150, 310, 100, 100}},
        {6, ItemInputA, {15, 330, 120, 20}},  {5, ItemOutput, {1065, 240, 120, 20}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shapeOf(plan, blocks[c.block], c.slot).rect, c.rect) << c.block << "/" << c.slot;

    const PlanShape& box = shapeOf(plan, blocks[6], ItemBlock);
    EXPECT_EQ(box.caption, "[7]ADD");
    ASSERT_EQ(box.rows.size(), 4u);
    EXPECT_EQ(box.rows[0].text, "V1");
    EXPECT_EQ(box.rows[3].align, AlignCentre);
    EXPECT_EQ(box.rows[0].align, AlignLeft);
    EXPECT_EQ(shapeOf(plan, blocks[0], ItemInputA).rows[0].align, AlignCentre);
    EXPECT_FALSE(shapeOf(plan, blocks[0], ItemLabel).visible);
    EXPECT_EQ(shapeOf(plan, blocks[0], ItemLabel).rows[0].text, "[1]ADD");
    // Input and output lines, horizontal at the terminal's height.
    EXPECT_TRUE(hasConnector(plan, {{135, 40}, {150, 40}}));
    EXPECT_TRUE(hasConnector(plan, {{135, 80}, {150, 80}}));
    EXPECT_TRUE(hasConnector(plan, {{250, 100}, {265, 100}}));
    EXPECT_EQ(plan.connectors.size(), 7u * 4u);
}

TEST(UserSeqPlan, FillsAndIds)
{
    std::vector<CUserSeqData> blocks{block(1, "ADD", 1), block(3, "NOP", 0)};
    const DiagramPlan plan = PlanDiagram(blocks, false, 41);
    const PlanShape& add = shapeOf(plan, blocks[0], ItemBlock);
    const PlanShape& nop = shapeOf(plan, blocks[1], ItemBlock);
    EXPECT_EQ(add.fill, White);
    EXPECT_TRUE(add.captionGradient);
    EXPECT_EQ(nop.fill, Grey);
    EXPECT_FALSE(nop.captionGradient);
    EXPECT_EQ(nop.caption, "[3]NOP");
    EXPECT_EQ(nop.rows[0].text, "IN A");
    // Ids from the first one given; no ids for shapes that were not made.
    EXPECT_EQ(blocks[0].itemIds, (std::array<int, 6>{0, 0, 0, 41, 0, 42}));
    // Without links each block makes only its box and its label: 41 and 42 for the first, 43 and
    // 44 for the second, which leaves 45 as the next free id.
    EXPECT_EQ(plan.nextId, 45);
    EXPECT_EQ(shapeOf(plan, blocks[1], ItemLabel).kind, ShapeKind::Label);
}

TEST(UserSeqPlan, BlockFedFromTheLeftGetsASteppedLine)
{
    std::vector<CUserSeqData> blocks{block(1), block(2, "SUB")};
    linkBlock(blocks[1], 0, 1);
    const DiagramPlan plan = PlanDiagram(blocks, false);
    // The line leaves block 1's right edge at its output height, turns at x = 400, halfway to
    // block 2's left edge at 550, and enters at the height of input A, 40.
    EXPECT_TRUE(hasConnector(plan, {{250, 100}, {400, 100}, {400, 40}, {550, 40}}));
    const PlanShape& input = shapeOf(plan, blocks[1], ItemInputA);
    EXPECT_FALSE(input.visible);
    EXPECT_EQ(input.rows[0].text, "[1]ADD");
    // The input's own line goes with it; the label stays hidden.
    EXPECT_TRUE(hasConnector(plan, {{535, 40}, {550, 40}}, false));
    EXPECT_FALSE(shapeOf(plan, blocks[0], ItemLabel).visible);
}

TEST(UserSeqPlan, CrossRowLinkIsShownByColour)
{
    std::vector<CUserSeqData> blocks{block(1), block(2), block(3), block(4)};
    // Block 4 starts the second row, so no stepped line is expected; the link shows as text and as
    // block 1's colour at both ends.
    linkBlock(blocks[3], 0, 1);
    {
        const DiagramPlan plan = PlanDiagram(blocks, false);
        const PlanShape& label = shapeOf(plan, blocks[0], ItemLabel);
        EXPECT_TRUE(label.visible);
        EXPECT_EQ(label.rows[0].text, "[1]ADD>>");
        EXPECT_EQ(label.fill, 0xDAA520u);
        const PlanShape& input = shapeOf(plan, blocks[3], ItemInputA);
        EXPECT_TRUE(input.visible);
        EXPECT_EQ(input.rows[0].text, ">>[1]ADD");
        EXPECT_EQ(input.fill, 0xDAA520u);
        // The label's line runs from its left edge at mid-height to the middle of the block's
        // bottom edge, 150 + 50 = 200 across and 10 + 100 = 110 down.
        EXPECT_TRUE(hasConnector(plan, {{265, 120}, {200, 110}}));
        EXPECT_TRUE(hasConnector(plan, {{135, 190}, {150, 190}}));
    }
    // A second link to the same block: no second ">>", no second label line.
    linkBlock(blocks[3], 1, 1);
    linkBlock(blocks[2], 2, 1); // same row, but not directly to the left
    const DiagramPlan plan = PlanDiagram(blocks, true);
    EXPECT_EQ(shapeOf(plan, blocks[0], ItemLabel).rows[0].text, "[1]ADD>>");
    EXPECT_EQ(shapeOf(plan, blocks[3], ItemInputB).rows[0].text, ">>[1]ADD");
    EXPECT_EQ(shapeOf(plan, blocks[2], ItemInputC).fill, 0xDAA520u);
    int labelLines = 0;
    for (const PlanConnector& c : plan.connectors)
        labelLines += c.from == blocks[0].itemIds[ItemLabel];
    EXPECT_EQ(labelLines, 1);
    // A link to an output no block has stays a plain input.
    std::vector<CUserSeqData> lone{block(1)};
    // Output code 45 belongs to block 9, which is not in the list; the number in "[9]" can still
    // be worked out from the code, 45 / 5.
    linkBlock(lone[0], 0, 9);
    const DiagramPlan p2 = PlanDiagram(lone, false);
    EXPECT_EQ(shapeOf(p2, lone[0], ItemInputA).rows[0].text, "[9]ADD");
    EXPECT_FALSE(shapeOf(p2, lone[0], ItemLabel).visible);
}

TEST(UserSeqPlan, TerminalTexts)
{
    // linkGroup stays 0, so a link to a block has to be recognised from the other fields; its
    // number is the code divided by 5, here 10 / 5 = 2. Only an input uses the bracketed form: an
    // output shows the parameter's name or value instead.
    auto io = [](int code, const char* group, const char* name, const char* value) {
        S_USER_SEQ_IO t;
        t.linkCode = code;
        t.linkGroupName = group;
        t.linkName = name;
        t.linkValueText = value;
        return t;
    };
    struct Case {
        S_USER_SEQ_IO io;
        const char* namesIn;
        const char* valuesIn;
        const char* namesOut;
        const char* valuesOut;
    } cases[] = {
        {io(2, "DRV", "Acc Time", "20.0"), "DRV)Acc Time", "20.0", "DRV)Acc Time", "20.0"},
        {io(10, "USF", "UF2 User Output", "SUB"), "[2]SUB", "[2]SUB", "UF2 User Output", "SUB"},
        {io(0xFFFF, "", "0xFFFF", "0xFFFF"), "0xFFFF", "0xFFFF", "0xFFFF", "0xFFFF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InputText(c.io, false), c.namesIn);
        EXPECT_EQ(InputText(c.io, true), c.valuesIn);
        EXPECT_EQ(OutputText(c.io, false), c.namesOut);
        EXPECT_EQ(OutputText(c.io, true), c.valuesOut);
    }

    // No shape for a link code of 0 or below, or for an empty text.
    std::vector<CUserSeqData> blocks{block(1)};
    // Raw 0 with base 0x1000 splits into group -16 and code 0, so an invalid link of this kind
    // gets no shape although it has texts.
    linkParm(blocks[0], 0, 0, "0x0000", "0x0000");   // raw 0, invalid: code 0
    // With names shown the text is "DRV)Torque Ref" and a shape is made; with values shown it is
    // empty. The second PlanDiagram call therefore has to put 0 over the id left by the first.
    linkParm(blocks[0], 1, 5, "Torque Ref", "");      // a value text still missing
    linkParm(blocks[0], 2, -3, "X", "1");
    blocks[0].terminals[Output].linkCode = 3;         // no texts
    const DiagramPlan names = PlanDiagram(blocks, false);
    EXPECT_EQ(blocks[0].itemIds[ItemInputA], 0);
    EXPECT_NE(blocks[0].itemIds[ItemInputB], 0);
    EXPECT_EQ(blocks[0].itemIds[ItemInputC], 0);
    EXPECT_EQ(blocks[0].itemIds[ItemOutput], 0);
    const DiagramPlan values = PlanDiagram(blocks, true);
    EXPECT_EQ(blocks[0].itemIds[ItemInputB], 0);
}

TEST(UserSeqPlan, Zoom)
{
    // The limit is checked before the step, so a ratio just under 2 may still pass it; from there
    // ZoomIn returns its argument unchanged.
    EXPECT_NEAR(ZoomIn(1.95), 2.05, 1e-12);
    EXPECT_EQ(ZoomIn(ZoomIn(1.95)), ZoomIn(1.95));
    EXPECT_EQ(ZoomIn(1.0), 1.1);

    double r = 1.0;
    int steps = 0;
    // ZoomOut signals its lower stop by returning the same ratio; the cap of 100 keeps a missing
    // stop from hanging the test.
    while (ZoomOut(r) != r && steps < 100) {
        r = ZoomOut(r);
        ++steps;
    }
    // In doubles 0.2 is passed from above (0.20000000000000015), so the stop
    // is one step further.
    EXPECT_EQ(steps, 9);
    EXPECT_NEAR(r, 0.1, 1e-9);

    // A delta of 120 is one notch of a usual wheel. Half a notch zooms in whatever its sign, and
    // two notches still give a single step.
    EXPECT_EQ(WheelZoom(1.0, -60), ZoomIn(1.0));
    EXPECT_EQ(WheelZoom(1.0, 60), ZoomIn(1.0));
    EXPECT_EQ(WheelZoom(1.0, -120), ZoomOut(1.0));
    EXPECT_EQ(WheelZoom(1.0, 240), ZoomIn(1.0));

    // `r` still holds the lowest ratio reached by the loop above. Being past the upper limit
    // counts as being at it, since 2.05 and 2.0 both disable zooming in.
    struct Case {
        double ratio;
        bool values;
        int disabled;
    } cases[] = {
        {1.0, false, CmdReset}, {ZoomIn(1.95), false, CmdZoomIn}, {2.0, true, CmdZoomIn},
        {r, false, CmdZoomOut}, {1.1, true, 0},                    {0.5, false, 0},
    };
    for (const Case& c : cases) {
        const ZoomMenuState s = MenuState(c.ratio, c.values);
        EXPECT_EQ(s.disabled, c.disabled) << c.ratio;
        EXPECT_EQ(s.toggleChecked, c.values) << c.ratio;
    }
}

TEST(UserSeqPlan, BlockColours)
{
    // Numbers are those shown on the blocks, starting at 1; 0 and 19 lie just outside the 18
    // blocks and give white.
    EXPECT_EQ(BlockColour(1), 0xDAA520u);
    EXPECT_EQ(BlockColour(18), 0xD8BFD8u);
    EXPECT_EQ(BlockColour(0), White);
    EXPECT_EQ(BlockColour(19), White);
    EXPECT_THAT((std::vector<std::uint32_t>{BlockColour(2), BlockColour(4)}), ElementsAre(0x00FEFEu, 0x008B8Bu));
}

} // namespace
} // namespace corvane::userseq
