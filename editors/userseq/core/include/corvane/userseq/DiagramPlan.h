// The user-sequence diagram as a plan: every shape (block boxes, terminals,
// link labels) with its rectangle, texts, fill and visibility, and every
// connector with its points. The view draws the scene from the plan, so the
// layout is one pure function of the blocks and the names-or-values mode.
//
// Layout, for the n-th block of the list (n from 0): x = (n % 3) x 400,
// y = (n / 3) x 150; the box at (x + 150, y + 10), 100 x 100; input i at
// (x + 15, y + 30 + 20i), the output at (x + 265, y + 90) and the hidden link
// label at (x + 265, y + 110), each 120 x 20.
//
// Ports of a shape: 10 the left middle, 11 the right middle, 1 the top left,
// 17 the bottom middle.
#pragma once

#include "corvane/userseq/UserSeqModel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::userseq {

struct PlanPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const PlanPoint&, const PlanPoint&) = default;
};

struct PlanRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const PlanRect&, const PlanRect&) = default;
};

enum class ShapeKind { Block, Input, Output, Label };

enum PortId { PortTopLeft = 1, PortLeft = 10, PortRight = 11, PortBottom = 17 };
PlanPoint PortOf(const PlanRect& rect, int port);

// Row alignment: 0 left, 1 centred.
enum RowAlign { AlignLeft = 0, AlignCentre = 1 };

struct PlanRow {
    std::string text;
    int align = AlignLeft;
    friend bool operator==(const PlanRow&, const PlanRow&) = default;
};

inline constexpr std::uint32_t White = 0xFFFFFF;
inline constexpr std::uint32_t Grey = 0xA9A9A9;      // RGB(169, 169, 169)
inline constexpr std::uint32_t FrameGrey = 0x808080; // RGB(128, 128, 128)

// The colour of block number k (1 ... 18) as 0xRRGGBB; white outside.
std::uint32_t BlockColour(int number);

struct PlanShape {
    ShapeKind kind = ShapeKind::Block;
    int block = 0;     // index of the block in the list
    int terminal = -1; // inputs 0 ... 2, the output 3; -1 for the box and the label
    PlanRect rect;
    std::string caption; // block boxes only
    std::vector<PlanRow> rows;
    std::uint32_t fill = White;
    bool captionGradient = false; // box caption graded from grey to white
    bool visible = true;
    int id = 0;
};

struct PlanConnector {
    std::vector<PlanPoint> points; // two for a straight line, four for a stepped one
    int from = 0;                  // item ids of its end shapes
    int to = 0;
    bool visible = true;
};

struct DiagramPlan {
    std::vector<PlanShape> shapes;
    std::vector<PlanConnector> connectors;
    int nextId = 1; // the first id not handed out

    const PlanShape* Find(int id) const;
};

// The plan of the blocks (LayoutBlocks, then ConnectLinks). Shapes get the
// ids firstId, firstId + 1, ... in creation order, and each block record
// keeps the ids of its six items (0 for a shape that was not made).
DiagramPlan PlanDiagram(std::vector<CUserSeqData>& blocks, bool valuesMode, int firstId = 1);

// The text of input i in names or values mode; "" gives no shape.
std::string InputText(const S_USER_SEQ_IO& io, bool valuesMode);
// The text of the output terminal; "" gives no shape.
std::string OutputText(const S_USER_SEQ_IO& io, bool valuesMode);

// ---- Zoom and the context menu ------------------------------------------------

enum MenuCommand { CmdZoomIn = 800, CmdZoomOut = 801, CmdReset = 802, CmdToggle = 803 };

inline constexpr double ZoomStep = 0.1;
inline constexpr double ZoomDefault = 1.0;

// +0.1 while below 2; otherwise unchanged.
double ZoomIn(double ratio);
// -0.1 while above 0.2; otherwise unchanged.
double ZoomOut(double ratio);
// The wheel with Ctrl: out when angleDeltaY / 120 (integer division) is below
// 0, else in.
double WheelZoom(double ratio, int angleDeltaY);

struct ZoomMenuState {
    int disabled = 0;       // 800, 801, 802 or 0 for none
    bool toggleChecked = false;
};
// 800 disabled at ratio >= 2, else 801 at <= 0.2, else 802 at exactly 1;
// 803 checked in values mode.
ZoomMenuState MenuState(double ratio, bool valuesMode);

// Block pop-up commands: 700 + terminal index (703 is not offered).
enum BlockMenuCommand { CmdInputA = 700, CmdInputB = 701, CmdInputC = 702, CmdUserOutput = 704 };

} // namespace corvane::userseq
