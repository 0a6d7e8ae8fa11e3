// The pure parts of the page objects: the switch panel's geometry and the
// parameter button's value text.

#include "corvane/apppage/PageObjects.h"
#include "corvane/text.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace corvane;
using namespace corvane::apppage;

TEST(AppPageObjects, SwitchPanelGeometry)
{
    // A panel of 100 x 90 at (200, 20).
    const PageRect r{200, 20, 300, 110};
    struct Row {
        const char *what;
        PageRect rect;
        std::uint32_t in, out;
        int value;
        std::size_t stubs;
        std::optional<QLine> selection;
    } rows[] = {
        // 1 in / 3 out, pitch left 90, right 30: the line to the third output.
        {"1x3 v2", r, 1, 3, 2, 4, QLine(214, 65, 286, 95)},
        {"1x3 v0", r, 1, 3, 0, 4, QLine(214, 65, 286, 35)},
        {"1x3 v3", r, 1, 3, 3, 4, std::nullopt},
        {"1x3 unread", r, 1, 3, -1, 4, std::nullopt},
        // 3 in / 1 out with v = 1: from the output to the second input.
        {"3x1 v1", r, 3, 1, 1, 4, QLine(286, 65, 214, 65)},
        {"0 inputs", r, 0, 3, 1, 3, std::nullopt},
        {"2x2 v1", r, 2, 2, 1, 4, std::nullopt},
        {"65 outputs", r, 1, 65, 0, 1, std::nullopt},
        {"0xFFFFFFFF inputs", r, 0xFFFFFFFFu, 1, 0, 1, std::nullopt},
        {"64 outputs", r, 1, 64, 63, 65, QLine(214, 65, 286, 20 + 63 * 1 + 0)},
        // Under 35 pixels: frame and caption only, the line along the top.
        {"small 1x3 v2", {10, 10, 44, 60}, 1, 3, 2, 0, QLine(24, 10, 30, 10)},
        {"small low", {10, 10, 100, 44}, 1, 3, 1, 0, QLine(24, 10, 86, 10)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const PanelGeometry g = switchPanelGeometry(row.rect, row.in, row.out, row.value);
        EXPECT_EQ(g.stubs.size(), row.stubs);
        EXPECT_EQ(g.rings.size(), row.stubs);
        EXPECT_EQ(g.selection, row.selection);
        EXPECT_EQ(g.caption.left, row.rect.left);
        EXPECT_EQ(g.caption.bottom, row.rect.bottom);
    }
    // Terminal positions of 1 in / 3 out: the input at mid-height, the
    // outputs at 35, 65 and 95, each with its ring.
    const PanelGeometry g = switchPanelGeometry(r, 1, 3, -1);
    ASSERT_EQ(g.stubs.size(), 4u);
    EXPECT_EQ(g.stubs[0], QLine(200, 65, 211, 65));
    EXPECT_EQ(g.stubs[1], QLine(300, 35, 289, 35));
    EXPECT_EQ(g.stubs[3], QLine(300, 95, 289, 95));
    EXPECT_EQ(g.rings[0].left, 208);
    EXPECT_EQ(g.rings[0].top, 62);
    EXPECT_EQ(g.rings[0].right, 215);
    EXPECT_EQ(g.rings[3].left, 286);
}

TEST(AppPageObjects, NormalisedRectangles)
{
    drw::DrwObject o;
    o.left = 300;
    o.top = 110;
    o.right = 200;
    o.bottom = 20;
    const PageRect r = normalizedRect(o);
    EXPECT_EQ(r.left, 200);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.width(), 100);
    EXPECT_EQ(r.height(), 90);
}

// A station with one group (index 1) of two parameters: a frequency in Hz
// with two decimals, and a number without unit.
struct Station {
    Station()
    {
        params[0].nCode = 1;
        params[0].nDisplay = 1;
        params[0].nDecimal = 2;
        text::setField(params[0].szUnit, "Hz ", text::FieldPolicy::Terminated);
        params[1].nCode = 14;
        params[1].nDisplay = 1;
        groups[1].nGroupNo = 1;
        groups[1].nParam = 2;
        groups[1].pParam = params;
        spec.nGroup = 2;
        spec.pGroup = groups;
        context.kind = parm::StationKind::Registered;
        context.paraSpec = &spec;
        context.values = parm::CParmValueTable(values.data(), static_cast<int>(values.size()));
    }
    S_PARA_INFO params[2] = {};
    S_GROUP_INFO groups[2] = {};
    S_PARA_SPEC spec = {};
    std::vector<S_PARM_VALUE> values = std::vector<S_PARM_VALUE>(200, S_PARM_VALUE{0, 0});
    parm::StationContext context;
};

TEST(AppPageObjects, ButtonValueTexts)
{
    Station s;
    s.values[101] = {0x2101, 5000};
    s.values[114] = {0x210E, 7};
    EXPECT_EQ(parameterValueText(s.context, 1, 1), QStringLiteral("50.00 Hz"));
    EXPECT_EQ(parameterValueOnly(s.context, 1, 1), QStringLiteral("50.00"));
    EXPECT_EQ(parameterValueText(s.context, 1, 14), QStringLiteral("7"));
    // No table entry (address 0), a code the model lacks, no station.
    s.values[101] = {0, 5000};
    EXPECT_EQ(parameterValueText(s.context, 1, 1), QString());
    s.values[150] = {0x2132, 3};
    EXPECT_EQ(parameterValueText(s.context, 1, 50), QString());
    s.values[101] = {0x2101, 5000};
    EXPECT_EQ(parameterValueText(parm::StationContext{}, 1, 1), QString());
    EXPECT_EQ(parameterValueText(s.context, 9, 1), QString());
}

} // namespace
