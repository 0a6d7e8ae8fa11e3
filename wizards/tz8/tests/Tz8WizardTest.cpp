// The TZ8 wizard's dialog on the staged TZ8 data file: the eleven steps,
// the page rules, the presets, the output lock, the input cross checks and
// plots, and every page's layout.
#include "WizardTestSupport.h"

#include "corvane/wizard/DlgWizardTz8.h"

#include <QComboBox>

namespace corvane::wizard {
namespace {

using ::testing::IsEmpty;

constexpr char kTz8[] = "TZ8";
using Tz8WizardTest = testing::WizardFixture<CDlgWizard_TZ8, kTz8>;

using testing::choose;

TEST_F(Tz8WizardTest, NextThroughEveryPageInstalls)
{
    for (int step = 0; step < 10; ++step) {
        ASSERT_EQ(dlg->CurrentStep(), step);
        shot(QStringLiteral("tz8-page%1").arg(step + 1));
        dlg->OnNext();
    }
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_THAT(boxes, IsEmpty());
}

TEST_F(Tz8WizardTest, StepElevenButtonInstalls)
{
    dlg->GoToStep(3);
    dlg->findChild<QPushButton*>("id1056")->click();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
}

TEST_F(Tz8WizardTest, EveryPageFitsTheClientAreaWithoutOverlaps)
{
    checkLayout(10);
}

TEST_F(Tz8WizardTest, SpeedPageIsRebuiltAndFollowsTorqueBoost)
{
    dlg->GoToStep(1);
    EXPECT_EQ(dlg->Grid(1079)->height(), 149);
    typeCell(1079, 5, "20"); // row 5 stands for (2,30)
    EXPECT_EQ(value(2, 30), 200);
    setValue(2, 27, 1); // the table changes behind the page: it is rebuilt
    dlg->GoToStep(2);
    dlg->GoToStep(1);
    EXPECT_EQ(dlg->Grid(1079)->TextMatrix(5, 4), QStringLiteral("20.0"));
    EXPECT_EQ(dlg->Grid(1079)->height(), 117);
    EXPECT_TRUE(dlg->Grid(1079)->RowHidden(7));
}

TEST_F(Tz8WizardTest, PresetsWriteTheirPatterns)
{
    dlg->GoToStep(4);
    EXPECT_FALSE(dlg->Control(1072)->isEnabled()) << "the defaults are the Speed pattern";
    qobject_cast<QPushButton*>(dlg->Control(1075))->click();
    std::vector<int> got;
    for (int c = 17; c <= 24; ++c)
        got.push_back(value(4, c));
    EXPECT_EQ(got, std::vector<int>({0, 1, 15, 16, 25, 2, 18, 3}));
    EXPECT_FALSE(dlg->Control(1075)->isEnabled());
    qobject_cast<QPushButton*>(dlg->Control(1072))->click();
    choose(dlg->Control(1102), 4); // P3 by hand
    for (int id : {1072, 1075, 1077})
        EXPECT_TRUE(dlg->Control(id)->isEnabled()) << id;
    choose(dlg->Control(1102), 2); // back to the Speed pattern
    EXPECT_FALSE(dlg->Control(1072)->isEnabled());
}

TEST_F(Tz8WizardTest, OutputRowsLockedUnlessAnAuxModeFreesThem)
{
    setValue(4, 52, 4000);
    dlg->GoToStep(6);
    EXPECT_FALSE(dlg->RelayMode());
    EXPECT_EQ(value(4, 52), 3000) << "the locked rows go back to their defaults";
    dlg->Grid(1066); // rows locked: no edit starts
    beginEdit(1066, 1);
    EXPECT_FALSE(dlg->CellEditor()->isVisible());
    choose(dlg->Control(1130), 2);
    EXPECT_TRUE(dlg->RelayMode());
    typeCell(1066, 1, "45");
    EXPECT_EQ(value(4, 52), 4500);
    choose(dlg->Control(1130), 5);
    EXPECT_EQ(value(4, 52), 3000);
}

TEST_F(Tz8WizardTest, InputCrossChecks)
{
    dlg->GoToStep(7);
    typeCell(1064, 1, "20"); // row 1 above row 3 (0.00)
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], QStringLiteral("Parameter VR Volt x1 must be less than or equal to VR Volt x2"));
    EXPECT_EQ(value(4, 2), 10);
    dlg->GoToStep(8);
    typeCell(1065, 2, "15"); // I curr x1 above x2 (20.00) is fine ...
    EXPECT_EQ(value(4, 12), 1500);
    typeCell(1065, 4, "10"); // ... and x2 below x1 is not
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1], QStringLiteral("Parameter I1 Curr x2 must be greater than or equal to I1 Curr x1"));
    EXPECT_EQ(value(4, 14), 2000);
}

TEST_F(Tz8WizardTest, CurveModeFlipsOnEveryListChoice)
{
    dlg->GoToStep(8);
    const XyPlot* plot = dlg->Plot(1184);
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->YAxis().start, 0.0) << "the first curve starts at y1 (0.00)";
    EXPECT_EQ(plot->Points().size(), 3u);
    // A list choice in row 1 ("I invert") that changes the value.
    controls::CHxGrid* grid = dlg->Grid(1065);
    beginEdit(1065, 1);
    auto* list = grid->findChild<QComboBox*>();
    ASSERT_NE(list, nullptr) << "the grid's drop-down list";
    choose(list, 1);
    EXPECT_EQ(value(4, 11), 1);
    EXPECT_EQ(dlg->CurveMode(), 1);
    EXPECT_EQ(plot->YAxis().start, -60.0);
}

TEST_F(Tz8WizardTest, ZeroSpansDrawWithoutFault)
{
    setValue(4, 14, -1); // x2 = -0.01: span x2 + 1
    setValue(4, 15, 0);  // y2 = 0: span 0
    dlg->GoToStep(8);
    const XyPlot* plot = dlg->Plot(1184);
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->YAxis().span, 0.0);
    dlg->Plot(1184)->repaint();
}

} // namespace
} // namespace corvane::wizard
