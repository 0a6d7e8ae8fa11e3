// Layout of the user-sequence diagram, its links, zoom and menu state.
#include "corvane/userseq/DiagramPlan.h"

#include <algorithm>
#include <cstdio>

namespace corvane::userseq {

namespace {

// Grid pitch of the blocks, three to a row. linkBlocks also uses ColumnWidth as the widest gap
// that counts as next door, so placement and that test must share it.
constexpr int ColumnWidth = 400;
constexpr int RowHeight = 150;
constexpr int TerminalWidth = 120;
constexpr int TerminalHeight = 20;

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

std::string numbered(int number, const std::string& text)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "[%d]", number);
    return buf + text;
}

std::string trimRight(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return s;
}

// Builds the plan in two passes over the blocks: shapes first, then the links between blocks,
// which find shapes through the ids kept in each block's itemIds. It refers to the caller's list
// and writes those ids into it, so the list must outlive the planner and keep its size and order
// during the run.
class Planner {
public:
    Planner(std::vector<CUserSeqData>& blocks, bool valuesMode, int firstId)
        : blocks_(blocks), values_(valuesMode)
    {
        plan_.nextId = firstId;
    }

    DiagramPlan Run()
    {
        for (std::size_t n = 0; n < blocks_.size(); ++n)
            buildBlock(static_cast<int>(n));
        // A link may point to a block later in the list, so every box and label must have its id
        // before the first link is drawn.
        connectLinks();
        return std::move(plan_);
    }

private:
    // Ids rise by one with each shape and no shape is removed, which lets shape() turn an id into
    // an index. The push may reallocate the vector, so a reference from shape() must not be kept
    // across a call.
    int add(PlanShape shape)
    {
        shape.id = plan_.nextId++;
        plan_.shapes.push_back(std::move(shape));
        return plan_.shapes.back().id;
    }

    // With a first id of 5, id 7 is found at index 2. There is no range check, so the 0 that marks
    // an absent item must be filtered out before.
    PlanShape& shape(int id) { return plan_.shapes[static_cast<std::size_t>(id - firstId())]; }
    int firstId() const { return plan_.shapes.empty() ? 0 : plan_.shapes.front().id; }

    // A straight line from the right port of `left` to the left edge of
    // `right`, both ends at `y`.
    void line(int leftId, int rightId, int y)
    {
        const PlanRect& l = shape(leftId).rect;
        const PlanRect& r = shape(rightId).rect;
        plan_.connectors.push_back({{{l.x + l.width, y}, {r.x, y}}, leftId, rightId, true});
    }

    void buildBlock(int n)
    {
        CUserSeqData& b = blocks_[static_cast<std::size_t>(n)];
        // Clears the ids of an earlier plan; an item skipped below stays 0, which connectLinks
        // reads as no shape.
        b.itemIds = {};
        const int x = (n % 3) * ColumnWidth;
        const int y = (n / 3) * RowHeight;

        PlanShape box;
        box.kind = ShapeKind::Block;
        box.block = n;
        box.rect = {x + 150, y + 10, 100, 100};
        box.caption = numbered(b.Number(), b.functionName);
        const auto names = InputNames(b.functionName);
        for (int i = 0; i < 4; ++i)
            box.rows.push_back({names[static_cast<std::size_t>(i)], i == 3 ? AlignCentre : AlignLeft});
        box.fill = b.value != 0 ? White : Grey;
        box.captionGradient = b.value != 0;
        const int boxId = add(std::move(box));
        b.itemIds[ItemBlock] = boxId;

        for (int i = 0; i < 3; ++i) {
            const S_USER_SEQ_IO& io = b.terminals[static_cast<std::size_t>(i)];
            const std::string text = InputText(io, values_);
            // Both tests are needed. A zero link whose group is out of range has the text "0x0000"
            // but code 0, while a link to a parameter that isn't found can have a positive code
            // and no text.
            if (io.linkCode <= 0 || text.empty())
                continue;
            PlanShape in;
            in.kind = ShapeKind::Input;
            in.block = n;
            in.terminal = i;
            in.rect = {x + 15, y + 30 + 20 * i, TerminalWidth, TerminalHeight};
            in.rows.push_back({text, AlignCentre});
            const int id = add(std::move(in));
            b.itemIds[static_cast<std::size_t>(i)] = id;
            line(id, boxId, y + 40 + 20 * i);
        }

        const S_USER_SEQ_IO& out = b.terminals[Output];
        const std::string outText = OutputText(out, values_);
        if (out.linkCode > 0 && !outText.empty()) {
            PlanShape o;
            o.kind = ShapeKind::Output;
            o.block = n;
            o.terminal = Output;
            o.rect = {x + 265, y + 90, TerminalWidth, TerminalHeight};
            o.rows.push_back({outText, AlignLeft});
            const int id = add(std::move(o));
            b.itemIds[ItemOutput] = id;
            line(boxId, id, y + 100);
        }

        // Made for each block but hidden; linkBlocks shows it once an input that is not next door
        // reads this block's output.
        PlanShape label;
        label.kind = ShapeKind::Label;
        label.block = n;
        label.rect = {x + 265, y + 110, TerminalWidth, TerminalHeight};
        label.rows.push_back({trimRight(numbered(b.Number(), b.functionName)), AlignLeft});
        label.visible = false;
        b.itemIds[ItemLabel] = add(std::move(label));
    }

    // The first block whose output parameter is (group, code), or -1.
    int sourceOf(int group, int code) const
    {
        for (std::size_t j = 0; j < blocks_.size(); ++j) {
            const S_USER_SEQ_IO& out = blocks_[j].terminals[Output];
            if (out.group == group && out.code == code)
                return static_cast<int>(j);
        }
        return -1;
    }

    void connectLinks()
    {
        for (std::size_t n = 0; n < blocks_.size(); ++n) {
            const CUserSeqData& b = blocks_[n];
            for (int i = 0; i < 3; ++i) {
                const int inputId = b.itemIds[static_cast<std::size_t>(i)];
                if (inputId == 0)
                    continue;
                // A link to a drive parameter: the line made with the input.
                const S_USER_SEQ_IO& io = b.terminals[static_cast<std::size_t>(i)];
                if (!contains(io.linkName, "User Output"))
                    continue;
                // The target of the input is compared with the group and code of each block's own
                // output parameter, not with what that output links to.
                const int src = sourceOf(io.linkGroup, io.linkCode);
                // The source may be absent from the list, as KeepBlocks drops empty blocks; the
                // input then keeps its own shape and text.
                if (src < 0)
                    continue;
                linkBlocks(static_cast<int>(n), i, src);
            }
        }
    }

    void linkBlocks(int n, int input, int src)
    {
        const CUserSeqData& b = blocks_[static_cast<std::size_t>(n)];
        const CUserSeqData& s = blocks_[static_cast<std::size_t>(src)];
        const int boxId = b.itemIds[ItemBlock];
        const int srcBoxId = s.itemIds[ItemBlock];
        const int inputId = b.itemIds[static_cast<std::size_t>(input)];
        const PlanRect box = shape(boxId).rect;
        const PlanRect srcBox = shape(srcBoxId).rect;
        PlanShape& in = shape(inputId);
        const int inputY = PortOf(in.rect, PortRight).y;

        const PlanPoint here = PortOf(box, PortTopLeft);
        const PlanPoint there = PortOf(srcBox, PortTopLeft);
        // Same row and at most one column to the left. Block 1 fed by block 0 has corners at x 550
        // and 150, a gap of 400, and passes; a gap of 800 or a block feeding itself (gap 0) does
        // not.
        if (here.y == there.y && here.x - there.x > 0 && here.x - there.x <= ColumnWidth) {
            // Fed from the box directly to the left: a stepped line between
            // the boxes in place of the input shape.
            const PlanPoint start = PortOf(srcBox, PortRight);
            // Leaves the source 40 below its middle, level with its output terminal. When block 0
            // feeds input 1 of block 1, the points are (250, 100), (400, 100), (400, 60) and (550,
            // 60).
            const int fromY = start.y + 40;
            const int midX = (start.x + box.x) / 2;
            plan_.connectors.push_back(
                {{{start.x, fromY}, {midX, fromY}, {midX, inputY}, {box.x, inputY}}, srcBoxId, boxId, true});
            // Hidden, not erased, because erasing it would shift the indices that shape() works
            // out from ids.
            in.visible = false;
            // The line from the hidden input goes too. The stepped line starts at the source box,
            // so this match leaves it visible.
            for (PlanConnector& c : plan_.connectors)
                if (c.from == inputId)
                    c.visible = false;
            return;
        }

        // Fed from elsewhere: the source's label and the input share the
        // source's colour, each marked ">>".
        const std::uint32_t colour = BlockColour(s.Number());
        const int labelId = s.itemIds[ItemLabel];
        PlanShape& label = shape(labelId);
        // Several inputs can read one source; only the first of them shows the label and adds its
        // line to the box.
        if (!label.visible) {
            label.visible = true;
            const PlanPoint from = PortOf(label.rect, PortLeft);
            const PlanPoint to = PortOf(srcBox, PortBottom);
            plan_.connectors.push_back({{from, to}, labelId, srcBoxId, true});
        }
        std::string& labelText = label.rows.front().text;
        if (!contains(labelText, ">>"))
            labelText += ">>";
        label.fill = colour;
        std::string& inputText = in.rows.front().text;
        if (!contains(inputText, ">>"))
            inputText = ">>" + inputText;
        in.fill = colour;
    }

    std::vector<CUserSeqData>& blocks_;
    bool values_;
    DiagramPlan plan_;
};

} // namespace

PlanPoint PortOf(const PlanRect& r, int port)
{
    switch (port) {
    case PortTopLeft:
        return {r.x, r.y};
    case PortLeft:
        return {r.x, r.y + r.height / 2};
    case PortRight:
        return {r.x + r.width, r.y + r.height / 2};
    case PortBottom:
        return {r.x + r.width / 2, r.y + r.height};
    default:
        return {r.x, r.y};
    }
}

std::uint32_t BlockColour(int number)
{
    static constexpr std::uint32_t colours[BlockCount] = {
        0xDAA520, 0x00FEFE, 0xD2691E, 0x008B8B, 0xADFF2F, 0xFF69B4, 0xF0E68C, 0xADD8E6, 0xFFFFE0,
        0xFF00FF, 0xFFE4B5, 0x6B8E23, 0xEEE8AA, 0xFFDAB9, 0xB0E0E6, 0xBC8F8F, 0xA0522D, 0xD8BFD8};
    return number >= 1 && number <= BlockCount ? colours[number - 1] : White;
}

const PlanShape* DiagramPlan::Find(int id) const
{
    for (const PlanShape& s : shapes)
        if (s.id == id)
            return &s;
    return nullptr;
}

// Changes the blocks as well: their itemIds then refer to this plan only. A firstId of 0 would
// clash with 0 as the mark for no shape.
DiagramPlan PlanDiagram(std::vector<CUserSeqData>& blocks, bool valuesMode, int firstId)
{
    return Planner(blocks, valuesMode, firstId).Run();
}

// In names mode a link without a group name, such as an invalid one, shows linkName alone.
// Otherwise a link to a block's output shows that block's number and linkValueText in both modes.
std::string InputText(const S_USER_SEQ_IO& io, bool valuesMode)
{
    const bool fromBlock = contains(io.linkName, "User Output");
    if (!valuesMode && io.linkGroupName.empty())
        return io.linkName;
    // Codes start at 1, so the first CodesPerBlock codes give block 1 and the next code gives
    // block 2.
    if (fromBlock)
        return numbered((io.linkCode - 1) / CodesPerBlock + 1, io.linkValueText);
    return valuesMode ? io.linkValueText : io.linkGroupName + ")" + io.linkName;
}

std::string OutputText(const S_USER_SEQ_IO& io, bool valuesMode)
{
    if (valuesMode)
        return io.linkValueText;
    if (io.linkGroupName.empty() || contains(io.linkName, "User Output"))
        return io.linkName;
    return io.linkGroupName + ")" + io.linkName;
}

double ZoomIn(double ratio) { return ratio < 2.0 ? ratio + ZoomStep : ratio; }

double ZoomOut(double ratio) { return ratio > 0.2 ? ratio - ZoomStep : ratio; }

double WheelZoom(double ratio, int angleDeltaY)
{
    return angleDeltaY / 120 < 0 ? ZoomOut(ratio) : ZoomIn(ratio);
}

// The outer limits are those of ZoomIn and ZoomOut, so a zoom command is disabled just where it
// would change nothing.
ZoomMenuState MenuState(double ratio, bool valuesMode)
{
    ZoomMenuState s;
    if (ratio >= 2.0)
        s.disabled = CmdZoomIn;
    else if (ratio <= 0.2)
        s.disabled = CmdZoomOut;
    else if (ratio == ZoomDefault)
        s.disabled = CmdReset;
    s.toggleChecked = valuesMode;
    return s;
}

} // namespace corvane::userseq
