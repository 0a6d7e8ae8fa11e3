// The TM6 wizard's dialog on the staged TM6 data file: stepping, the page
// rules, cell editing with its range check, the keys, and every page's
// layout. Pages are written as screenshots when CORVANE_SCREENSHOT_DIR is set.
#include "WizardTestSupport.h"

#include "corvane/wizard/DlgWizardTm6.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPainter>
#include <QRadioButton>

namespace corvane::wizard {
namespace {

using ::testing::IsEmpty;

constexpr char kTm6[] = "TM6";
using Tm6WizardTest = testing::WizardFixture<CDlgWizard_tm6, kTm6>;

TEST_F(Tm6WizardTest, NextThroughEveryPageInstalls)
{
    EXPECT_EQ(dlg->size(), QSize(755, 743));
    EXPECT_FALSE(dlg->findChild<QWidget*>("id2018")->isEnabled()) << "Previous on step 1";
    EXPECT_FALSE(dlg->StepButtonAt(0)->isEnabled());
    for (int step = 0; step < 9; ++step) {
        ASSERT_EQ(dlg->CurrentStep(), step);
        shot(QStringLiteral("tm6-page%1").arg(step + 1));
        dlg->OnNext();
    }
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(std::vector<int>({value(5, 65), value(5, 66), value(5, 67), value(5, 68), value(5, 69)}),
              std::vector<int>({1, 2, 7, 8, 9}));
    EXPECT_THAT(boxes, IsEmpty());
}

// Page 2 with a grid list dropped down: the list's popup is a window of its
// own, which a grab of the dialog alone would leave out.
TEST_F(Tm6WizardTest, ShotWithAGridListOpen)
{
    dlg->GoToStep(1);
    beginEdit(1079, 6); // (1,15) Torque Boost, a list
    auto* list = dlg->Grid(1079)->findChild<QComboBox*>();
    ASSERT_NE(list, nullptr);
    list->showPopup(); // as a click on its arrow
    ASSERT_TRUE(list->view()->isVisible()) << "the list is open";
    // The dialog with the popup window drawn over it where it sits on the
    // screen, as a screen grab shows them.
    QImage screen = dlg->grab().toImage();
    QWidget* popup = list->view()->window();
    const QPoint at = popup->mapToGlobal(QPoint(0, 0)) - dlg->mapToGlobal(QPoint(0, 0));
    QPainter(&screen).drawPixmap(at, popup->grab());
    EXPECT_EQ(screen.size(), QSize(755, 743));
    EXPECT_EQ(screen.pixelColor(200, 60), QColor(201, 220, 252));
    const QRect dropped(at, popup->size());
    EXPECT_TRUE(QRect(QPoint(0, 0), screen.size()).contains(dropped)) << "the open list inside the dialog";
    const QByteArray dir = qgetenv("CORVANE_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir) + "/wizards");
        screen.save(QString::fromLocal8Bit(dir) + "/wizards/tm6-page2-list-open.png");
    }
    QTest::keyClick(list, Qt::Key_Escape);
}

TEST_F(Tm6WizardTest, LastStepButtonFromStepOneInstallsWithoutChanges)
{
    const std::vector<S_PARM_VALUE> before = values;
    dlg->StepButtonAt(9)->click();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(values[i].nValue, before[i].nValue) << i;
}

TEST_F(Tm6WizardTest, EveryPageFitsTheClientAreaWithoutOverlaps)
{
    checkLayout(9);
}

TEST_F(Tm6WizardTest, CellCommitTable)
{
    dlg->GoToStep(1); // speed rows: (1,1) Cmd Frequency, 2 decimals, 0 allowed
    typeCell(1079, 1, "1.5");
    EXPECT_EQ(value(1, 1), 150);
    typeCell(1079, 1, "0.57");
    EXPECT_EQ(value(1, 1), 57);
    EXPECT_EQ(dlg->Grid(1079)->TextMatrix(1, 4), QStringLiteral("0.57"));
    typeCell(1079, 1, "0.57");
    EXPECT_THAT(boxes, IsEmpty()) << "the same value again";

    // Out of range: Base Freq (1,18), 30.00 ... 400.00.
    typeCell(1079, 3, "500");
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], QStringLiteral("Parameter : Base Speed \nMax. : 400.00 \nMin. : 30.00\nPlease enter a value in a range"));
    EXPECT_EQ(value(1, 18), 6000);
    EXPECT_EQ(dlg->Grid(1079)->TextMatrix(3, 4), QStringLiteral("60.00"));

    // A 16-bit parameter: AO1 Gain (6,2), one decimal.
    dlg->GoToStep(8);
    typeCell(1067, 1, "-0.5");
    EXPECT_EQ(value(6, 2), 65531);
    EXPECT_EQ(dlg->Grid(1067)->TextMatrix(1, 4), QStringLiteral("-0.5"));
    // An AO2 edit after an AO1 edit lands in the AO2 grid.
    typeCell(1070, 2, "5");
    EXPECT_EQ(dlg->Grid(1070)->TextMatrix(2, 4), QStringLiteral("5.0"));
    EXPECT_EQ(value(6, 9), 50);
}

TEST_F(Tm6WizardTest, TypingThenAnotherCellStoresIntoTheFirst)
{
    dlg->GoToStep(1);
    beginEdit(1079, 1);
    dlg->CellEditor()->selectAll();
    QTest::keyClicks(dlg->CellEditor(), "2");
    beginEdit(1079, 2); // the next before-edit commits the first
    EXPECT_EQ(value(1, 1), 200);
    dlg->OnNext();
    EXPECT_EQ(value(1, 7), 0) << "the second edit had no typing";
}

TEST_F(Tm6WizardTest, KeysNeverCloseTheWizard)
{
    dlg->GoToStep(1);
    beginEdit(1079, 1);
    QTest::keyClicks(dlg->CellEditor(), "3");
    QTest::keyClick(dlg->CellEditor(), Qt::Key_Escape);
    QTest::keyClick(dlg->CellEditor(), Qt::Key_Return);
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    QTest::keyClick(dlg.get(), Qt::Key_Enter);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->CurrentStep(), 1);
    dlg->CommitEdit();
    EXPECT_EQ(value(1, 1), 0) << "Esc put the old value back";
}

TEST_F(Tm6WizardTest, ListClosedWithoutAChoiceStoresNothing)
{
    dlg->GoToStep(1);
    controls::CHxGrid* grid = dlg->Grid(1079);
    beginEdit(1079, 6); // (1,15) Torque Boost, a list
    auto* list = grid->findChild<QComboBox*>();
    ASSERT_NE(list, nullptr);
    QTest::keyClick(list, Qt::Key_Escape);
    beginEdit(1079, 1); // click elsewhere
    dlg->CommitEdit();
    EXPECT_EQ(value(1, 15), 0);
    EXPECT_EQ(grid->TextMatrix(6, 4), QStringLiteral("Manual"));
    EXPECT_TRUE(dlg->isVisible()) << "Esc closed the list, not the wizard";
}

TEST_F(Tm6WizardTest, EscAfterEditsThenInstall)
{
    typeCell(1058, 2, "6"); // a numeric edit on page 1 (Pole Number)
    EXPECT_EQ(value(2, 10), 6);
    QTest::keyClick(dlg->CellEditor(), Qt::Key_Escape);
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    dlg->GoToStep(1);
    beginEdit(1079, 6); // a list edit on page 2, closed by Esc
    if (auto* list = dlg->Grid(1079)->findChild<QComboBox*>())
        QTest::keyClick(list, Qt::Key_Escape);
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_TRUE(dlg->isVisible());
    dlg->findChild<QPushButton*>("id1038")->click();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(value(2, 10), 6);
}

TEST_F(Tm6WizardTest, ControlModeAndTorque)
{
    auto* mode = qobject_cast<QComboBox*>(dlg->Control(1046));
    auto* yes = qobject_cast<QRadioButton*>(dlg->Control(1052));
    ASSERT_TRUE(mode && yes);
    EXPECT_FALSE(yes->isVisible()) << "control mode 0 hides the torque choice";
    testing::choose(mode, 3);
    EXPECT_TRUE(yes->isVisible());
    yes->click();
    EXPECT_EQ(value(1, 10), 1);
    dlg->GoToStep(1);
    EXPECT_EQ(dlg->GridRows(1079).size(), 8u) << "7 torque rows";
    EXPECT_EQ(dlg->Grid(1079)->height(), 133);
    dlg->GoToStep(0);
    testing::choose(mode, 1);
    EXPECT_EQ(value(1, 10), 0);
    EXPECT_EQ(value(1, 9), 1);
    dlg->GoToStep(1);
    EXPECT_EQ(dlg->GridRows(1079).size(), 9u) << "8 speed rows again";
    EXPECT_EQ(dlg->Grid(1079)->height(), 149);
}

TEST_F(Tm6WizardTest, PresetsAndTheirButtons)
{
    dlg->GoToStep(4);
    EXPECT_FALSE(dlg->Control(1072)->isEnabled());
    EXPECT_TRUE(dlg->Control(1075)->isEnabled());
    qobject_cast<QPushButton*>(dlg->Control(1077))->click();
    EXPECT_EQ(std::vector<int>({value(5, 65), value(5, 66), value(5, 67), value(5, 68), value(5, 69)}),
              std::vector<int>({1, 2, 14, 5, 7}));
    EXPECT_FALSE(dlg->Control(1077)->isEnabled());
    auto* p3 = qobject_cast<QComboBox*>(dlg->Control(1102));
    testing::choose(p3, 3);
    EXPECT_EQ(value(5, 67), 3);
    for (int id : {1072, 1075, 1077})
        EXPECT_TRUE(dlg->Control(id)->isEnabled()) << id;
}

TEST_F(Tm6WizardTest, V1CrossChecksAndBipolarReset)
{
    dlg->GoToStep(7);
    typeCell(1064, 4, "5"); // x2 5.00
    EXPECT_EQ(value(5, 10), 500);
    typeCell(1064, 2, "6"); // x1 above x2
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], QStringLiteral("Parameter V1 Volt x1 must be less than or equal to V1 Volt x2"));
    EXPECT_EQ(value(5, 8), 0);
    EXPECT_EQ(dlg->Grid(1064)->TextMatrix(2, 4), QStringLiteral("0.00"));
    typeCell(1064, 2, "5"); // x1 equal to x2: accepted
    EXPECT_EQ(value(5, 8), 500);
    EXPECT_EQ(boxes.size(), 1);

    beginEdit(1064, 6);
    EXPECT_FALSE(dlg->CellEditor()->isVisible()) << "unipolar: the negative rows are locked";
    qobject_cast<QPushButton*>(dlg->Control(1080))->click();
    EXPECT_EQ(value(5, 6), 1);
    typeCell(1064, 6, "-1");
    EXPECT_EQ(value(5, 12), 65436);
    qobject_cast<QPushButton*>(dlg->Control(1078))->click();
    EXPECT_EQ(value(5, 6), 0);
    EXPECT_EQ(value(5, 12), 0);
}

// Fractions typed as the user's locale writes them (a decimal comma in the
// .comma run): the cross check compares the numbers, not their first digits.
TEST_F(Tm6WizardTest, V1CrossChecksOnFractions)
{
    const auto typed = [](QString text) {
        if (qEnvironmentVariableIsSet("CORVANE_COMMA_LOCALE"))
            text.replace(QLatin1Char('.'), QLatin1Char(','));
        return text;
    };
    dlg->GoToStep(7);
    typeCell(1064, 4, typed("1.5")); // x2 1.50
    EXPECT_EQ(value(5, 10), 150);
    typeCell(1064, 2, typed("1.6")); // x1 above x2
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(value(5, 8), 0);
    typeCell(1064, 2, typed("1.2"));
    EXPECT_EQ(value(5, 8), 120);
    EXPECT_EQ(boxes.size(), 1);
}

TEST_F(Tm6WizardTest, ZeroSpansDrawWithoutFault)
{
    for (int c = 50; c <= 56; ++c)
        setValue(2, c, 0);
    dlg->GoToStep(5);
    const XyPlot* stairs = dlg->Plot(1182);
    ASSERT_NE(stairs, nullptr);
    EXPECT_EQ(stairs->Points().size(), 14u);
    EXPECT_EQ(stairs->YAxis().span, 10);
    dlg->Plot(1182)->repaint();
}

} // namespace
} // namespace corvane::wizard
