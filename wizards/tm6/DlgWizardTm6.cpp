/*
 * Builds the pages of a drive setup wizard on top of CWizardFrame and keeps rows, pictures, plots
 * and buttons in step with the chosen values. FillPage creates a page's controls, tying lists,
 * edits and grid rows to {group, code} parameters, and AfterShowPage then adjusts what depends on
 * earlier choices, even ones made on another page. User actions come back through ComboChanged,
 * AfterListChoice and AfterCellValue, while RowEditable and CrossCheck decide whether a cell may
 * change. The flags m_torque, m_bipolar and m_relayLock steer which rows are listed, greyed or
 * editable, so they must be updated before the refresh methods that read them run.
 */
#include "corvane/wizard/DlgWizardTm6.h"

#include "corvane/controls/HxGrid.h"

#include <QComboBox>
#include <QRadioButton>

#include <algorithm>

namespace corvane::wizard {

namespace {

// Controls and grids of the pages.
enum : int {
    // The numbers are the keys passed to Control, Grid and Plot. The tests address controls by the
    // bare numbers too, so renumbering here breaks them.
    IdGroupBox = 1042, IdModeLabel = 1044, IdModeList = 1046, IdTorqueLabel = 1050,
    IdYes = 1052, IdNo = 1054, IdMotorGrid = 1058, IdBullet1 = 3461, IdBullet2 = 3462,
    IdSpeedGrid = 1079,
    IdRampModeList = 1097, IdAccPatternList = 1099, IdDecPatternList = 1101,
    IdAccSStart = 1085, IdAccSEnd = 1087, IdDecSStart = 1089, IdDecSEnd = 1091,
    IdAccTime = 1093, IdDecTime = 1095, IdRampPicture = 1119,
    IdStartStopGrid = 1081,
    IdInputPicture = 1045, IdSpeedPreset = 1072, IdUpDownPreset = 1075, Id3WirePreset = 1077,
    IdStepGrid = 1083, IdStepPlot = 1182,
    IdRelayList = 1129, IdOutputList = 1131, IdOutputGrid = 1066,
    IdUnipolar = 1078, IdBipolar = 1080, IdV1Picture = 1041, IdV1Plot = 1183, IdV1Grid = 1064,
    IdAo1List = 1133, IdAo2List = 1135, IdAo1Grid = 1067, IdAo2Grid = 1070,
};

// Parallel to kInputLists: index i belongs to input P(i+1) and parameter {5, 65 + i}, so index 2
// is label 1116's neighbour 1117, list 1102 and {5, 67}.
constexpr int kInputLabels[5] = {1114, 1116, 1117, 1120, 1121};
constexpr int kInputLists[5] = {1098, 1100, 1102, 1104, 1106};
// Ordered like the Preset enum and the rows of kPresets, because one index selects the button, its
// caption and its values.
constexpr int kPresetButtons[3] = {IdSpeedPreset, IdUpDownPreset, Id3WirePreset};

// Height for the heading row plus the visible data rows: 8 rows give 21 + 128 = 149, 7 rows give
// 133. Hiding rows does not shrink a grid here, so the Update...Rows methods resize with this
// afterwards.
int gridHeight(int visibleRows)
{
    return 21 + 16 * visibleRows;
}

// Step ids rise by three from 1011, so the tenth step, Install, gets 1011 + 27 = 1038. FillPage
// has no case for that step, since it has no page of its own.
std::vector<CWizardFrame::Step> tm6Steps()
{
    static const char* const titles[10] = {
        "1.Motor & Control", "2.Speed & Torque", "3.Xcel Time",        "4.Start & Stop",
        "5.Digital Input",   "6.Multi-Step Speed", "7.Digital Output", "8.V1 Analog Input",
        "9.Analog Output",   "10.Install"};
    std::vector<CWizardFrame::Step> steps;
    for (int i = 0; i < 10; ++i)
        steps.push_back({1011 + 3 * i, QString::fromLatin1(titles[i])});
    return steps;
}

// Both ends are included: (2, 50, 56) yields seven rows. With first above last the result is
// empty.
std::vector<ParamRef> consecutive(int group, int first, int last)
{
    std::vector<ParamRef> rows;
    for (int c = first; c <= last; ++c)
        rows.push_back({group, c});
    return rows;
}

} // namespace

CDlgWizard_tm6::CDlgWizard_tm6(const WizardCall& call)
    : CWizardFrame(call, "Wizard_TM6", QStringLiteral("TM6 Wizard"), tm6Steps())
{
}

void CDlgWizard_tm6::FillPage(int step)
{
    switch (step) {
    case 0: FillMotorPage(); break;
    case 1: FillSpeedPage(); break;
    case 2: FillRampPage(); break;
    case 3: FillStartStopPage(); break;
    case 4: FillInputPage(); break;
    case 5: FillMultiStepPage(); break;
    case 6: FillOutputPage(); break;
    case 7: FillV1Page(); break;
    case 8: FillAnalogOutputPage(); break;
    default: break;
    }
}

// Runs the adjustments that cannot be settled once at filling, because the values they depend on
// may have changed since the page was built.
void CDlgWizard_tm6::AfterShowPage(int step)
{
    switch (step) {
    case 0: {
        const auto* list = qobject_cast<QComboBox*>(Control(IdModeList));
        SetTorqueControlsShown(list && list->currentIndex() > 2);
        break;
    }
    case 1:
        // FillSpeedPage records the flag it was filled with, so the grid is given new rows only
        // when the torque choice has been changed on page 1 since then.
        if (m_torque != m_torqueAtFill) {
            // The torque choice changed since the last filling: the other rows.
            FillSpeedPage();
            SetShown(IdSpeedGrid, true);
        }
        SetStepTitle(QStringLiteral("2.Speed & Torque") +
                     (m_torque ? QStringLiteral(" - Torque") : QStringLiteral(" - Speed")));
        // Has to follow the possible refill, since it hides rows by position and the positions
        // mean other parameters in the torque list.
        UpdateSpeedRows();
        break;
    case 2:
        UpdateSCurveEdits();
        UpdateRampPicture();
        break;
    case 3: UpdateStartStopRows(); break;
    case 4: UpdatePresetButtons(); break;
    default: break;
    }
}

// ---- Page 1: motor and control mode -----------------------------------------

void CDlgWizard_tm6::FillMotorPage()
{
    AddPicture(0, IdBullet1, {236, 118}, 346, {10, 10}, QStringLiteral("\u2022"));
    AddPicture(0, IdBullet2, {511, 118}, 346, {10, 10}, QStringLiteral("\u2022"));
    AddGroupBox(0, IdGroupBox, {217, 80, 505, 80}, QString());
    AddLabel(0, IdModeLabel, {252, 114, 75, 15}, QStringLiteral("Control Mode  :"));
    AddCombo(0, IdModeList, {330, 112, 160, 109}, {1, 9});
    AddLabel(0, IdTorqueLabel, {527, 114, 88, 15}, QStringLiteral("Torque Control  :"));
    auto* yes = AddRadio(0, IdYes, {616, 113, 39, 17}, QStringLiteral("Yes"));
    auto* no = AddRadio(0, IdNo, {660, 113, 39, 17}, QStringLiteral("No"));
    // Any nonzero stored value counts as torque on and is reduced to 1, so that SetTorque can
    // compare the flag directly with 0 or 1.
    m_torque = Value({1, 10}) != 0 ? 1 : 0;
    yes->setChecked(m_torque != 0);
    no->setChecked(m_torque == 0);
    // Qt emits clicked for user clicks but not for setChecked, so SetTorque can set both buttons
    // without calling itself again.
    connect(yes, &QRadioButton::clicked, this, [this] { SetTorque(1); });
    connect(no, &QRadioButton::clicked, this, [this] { SetTorque(0); });
    std::vector<ParamRef> rows = {{1, 14}};
    for (const ParamRef& p : consecutive(2, 10, 17))
        rows.push_back(p);
    rows.push_back({2, 19});
    AddGrid(0, IdMotorGrid, {217, 170, 506, 181}, rows);
}

void CDlgWizard_tm6::SetTorqueControlsShown(bool shown)
{
    for (const int id : {IdTorqueLabel, IdYes, IdNo, IdBullet2})
        SetShown(id, shown);
}

// Stores {1, 10} only on a real change, but always sets both buttons, because ComboChanged also
// calls this when no radio button was clicked.
void CDlgWizard_tm6::SetTorque(int flag)
{
    if (m_torque != flag) {
        m_torque = flag;
        Store({1, 10}, flag);
    }
    if (auto* yes = qobject_cast<QRadioButton*>(Control(IdYes)))
        yes->setChecked(m_torque != 0);
    if (auto* no = qobject_cast<QRadioButton*>(Control(IdNo)))
        no->setChecked(m_torque == 0);
}

void CDlgWizard_tm6::ComboChanged(int id, int index, bool changed)
{
    switch (id) {
    case IdModeList:
        if (!changed)
            return;
        SetTorqueControlsShown(index > 2);
        // The torque choice is hidden for modes 0 to 2, so it is also cleared. With mode 3 and Yes
        // chosen, switching to mode 1 stores 0 in {1, 10}, and page 2 returns to the speed rows
        // when next shown.
        if (index <= 2)
            SetTorque(0);
        return;
    case IdRampModeList:
        if (changed)
            UpdateRampPicture();
        return;
    case IdAccPatternList:
    case IdDecPatternList:
        UpdateSCurveEdits();
        if (changed)
            UpdateRampPicture();
        return;
    case IdRelayList:
    case IdOutputList:
        // Acts only when the condition flips. Going from value 2 to 3 keeps it true and leaves the
        // two rows alone. RelayCondition reads stored values, so the new choice must already be
        // stored when this hook is called.
        if (changed && RelayCondition() != (m_relayLock != 0)) {
            m_relayLock = RelayCondition() ? 1 : 0;
            RefreshOutputRows();
        }
        return;
    default:
        // The five input lists share one reaction: a changed list may make the values match a
        // preset or stop matching one.
        if (std::find(std::begin(kInputLists), std::end(kInputLists), id) != std::end(kInputLists) && changed)
            UpdatePresetButtons();
        return;
    }
}

// ---- Page 2: speed and torque -------------------------------------------------

void CDlgWizard_tm6::FillSpeedPage()
{
    const std::vector<ParamRef> torqueRows = {{1, 2}, {1, 8}, {4, 53}, {4, 62}, {4, 63}, {4, 64}, {4, 65}};
    const std::vector<ParamRef> speedRows = {{1, 1},  {1, 7},  {1, 18}, {1, 19},
                                             {1, 20}, {1, 15}, {1, 16}, {1, 17}};
    // The grid is created on the first call only. Later calls come from AfterShowPage after a
    // torque change and swap the rows of the existing grid.
    if (!Grid(IdSpeedGrid))
        AddGrid(1, IdSpeedGrid, {217, 88, 506, gridHeight(8)}, m_torque ? torqueRows : speedRows);
    else
        SetGridRows(IdSpeedGrid, m_torque ? torqueRows : speedRows);
    m_torqueAtFill = m_torque;
}

// Rows count from 1 below the heading. In the speed list, row 6 is {1, 15}, and rows 7 and 8, {1,
// 16} and {1, 17}, show only while it is 0. The torque list has no dependent rows and keeps its
// full height.
void CDlgWizard_tm6::UpdateSpeedRows()
{
    controls::CHxGrid* grid = Grid(IdSpeedGrid);
    if (!grid)
        return;
    int visible = grid->Rows() - 1;
    if (!m_torque) {
        const bool hide = Value({1, 15}) != 0;
        grid->SetRowHidden(7, hide);
        grid->SetRowHidden(8, hide);
        // With the two rows hidden the height becomes 21 + 16 * 6 = 117 instead of 149.
        visible = hide ? 6 : 8;
    }
    grid->resize(grid->width(), gridHeight(visible));
}

// ---- Page 3: ramps ---------------------------------------------------------------

void CDlgWizard_tm6::FillRampPage()
{
    AddLabel(2, 1103, {226, 78, 100, 15}, QStringLiteral("Ramp T Mode"));
    AddLabel(2, 1105, {265, 128, 120, 15}, QStringLiteral("Acc S Start(1~100%)"));
    AddLabel(2, 1107, {385, 128, 100, 15}, QStringLiteral("Acc S End(1~100%)"));
    AddLabel(2, 1109, {496, 128, 120, 15}, QStringLiteral("Dec S Start(1~100%)"));
    AddLabel(2, 1111, {616, 128, 100, 15}, QStringLiteral("Dec S End(1~100%)"));
    AddLabel(2, 1112, {326, 408, 150, 15}, QStringLiteral("Acc Time(0.0~600.0sec)"));
    AddLabel(2, 1113, {536, 408, 150, 15}, QStringLiteral("Dec Time(0.0~600.0sec)"));
    AddLabel(2, 1115, {326, 458, 100, 15}, QStringLiteral("Acc Pattern"));
    AddLabel(2, 1118, {536, 458, 100, 15}, QStringLiteral("Dec Pattern"));
    AddCombo(2, IdRampModeList, {226, 98, 100, 20}, {2, 8});
    AddCombo(2, IdAccPatternList, {326, 478, 80, 20}, {3, 1});
    AddCombo(2, IdDecPatternList, {536, 478, 80, 20}, {3, 2});
    AddEdit(2, IdAccSStart, {285, 148, 75, 20}, {3, 3});
    AddEdit(2, IdAccSEnd, {385, 148, 75, 20}, {3, 4});
    AddEdit(2, IdDecSStart, {520, 148, 75, 20}, {3, 5});
    AddEdit(2, IdDecSEnd, {620, 148, 75, 20}, {3, 6});
    AddEdit(2, IdAccTime, {326, 428, 75, 20}, {1, 3});
    AddEdit(2, IdDecTime, {536, 428, 75, 20}, {1, 4});
    AddPicture(2, IdRampPicture, {250, 178}, 434, {470, 220}, QString(), PictureKind::Ramp);
}

// An S-curve edit and its label show only while the pattern list of the same side, Acc or Dec, is
// past its first entry.
void CDlgWizard_tm6::UpdateSCurveEdits()
{
    const bool acc = ComboIndex(IdAccPatternList) > 0;
    const bool dec = ComboIndex(IdDecPatternList) > 0;
    // The int casts give the braced list a single element type; enumerators mixed with plain int
    // literals would not compile in this loop.
    for (const int id : {int(IdAccSStart), int(IdAccSEnd), 1105, 1107})
        SetShown(id, acc);
    for (const int id : {int(IdDecSStart), int(IdDecSEnd), 1109, 1111})
        SetShown(id, dec);
}

void CDlgWizard_tm6::UpdateRampPicture()
{
    SetRampPicture(IdRampPicture, ComboIndex(IdRampModeList) == 1, ComboIndex(IdAccPatternList) > 0,
                   ComboIndex(IdDecPatternList) > 0);
}

// ---- Page 4: start and stop --------------------------------------------------------

void CDlgWizard_tm6::FillStartStopPage()
{
    std::vector<ParamRef> rows = {{1, 6}, {3, 7}, {3, 8}, {3, 9}, {3, 10}};
    for (const ParamRef& p : consecutive(3, 12, 17))
        rows.push_back(p);
    // The eleven rows are, in order, {1, 6}, {3, 7} to {3, 10} and {3, 12} to {3, 17}.
    // UpdateStartStopRows and AfterListChoice rely on these positions, so a row inserted here
    // shifts their numbers.
    AddGrid(3, IdStartStopGrid, {217, 88, 506, gridHeight(11)}, rows);
}

// Row 6, {3, 12}, shows only while {3, 7} is 1, and rows 8 to 11, {3, 14} to {3, 17}, only while
// {3, 8} is 1. Row 7 is never hidden.
void CDlgWizard_tm6::UpdateStartStopRows()
{
    controls::CHxGrid* grid = Grid(IdStartStopGrid);
    if (!grid)
        return;
    const bool dcStart = Value({3, 7}) == 1;
    const bool dcStop = Value({3, 8}) == 1;
    grid->SetRowHidden(6, !dcStart);
    for (int r = 8; r <= 11; ++r)
        grid->SetRowHidden(r, !dcStop);
    // With {3, 7} at 0 and {3, 8} at 1 this gives 11 - 1 - 0 = 10 rows, a height of 181; with
    // neither at 1, six rows remain.
    const int visible = 11 - (dcStart ? 0 : 1) - (dcStop ? 0 : 4);
    grid->resize(grid->width(), gridHeight(visible));
}

// ---- Page 5: digital inputs ---------------------------------------------------------

void CDlgWizard_tm6::FillInputPage()
{
    for (int i = 0; i < 5; ++i) {
        AddLabel(4, kInputLabels[i], {252, 114 + 30 * i, 75, 15}, QStringLiteral("P%1 Define").arg(i + 1));
        AddCombo(4, kInputLists[i], {330, 112 + 30 * i, 160, 109}, {5, 65 + i});
    }
    AddPicture(4, IdInputPicture, {500, 110}, 536, {220, 150}, QStringLiteral("P1 - P5 inputs"));
    const char* const captions[3] = {"Speed", "Up/Down", "3Wire"};
    for (int i = 0; i < 3; ++i) {
        auto* b = AddButton(4, kPresetButtons[i], {230 + 170 * i, 400}, {140, 40},
                            QString::fromLatin1(captions[i]));
        // The index is captured by value, so each button keeps its own preset number after the
        // loop has ended.
        connect(b, &QPushButton::clicked, this, [this, i] { ApplyPreset(i); });
    }
    // Filling the page stores the Speed preset, replacing the previous values of {5, 65} to {5,
    // 69}. A run that never opens this page leaves them as they were.
    ApplyPreset(PresetSpeed);
}

// Writes the five input values of a preset, moves the lists to match and disables that preset's
// button. An index outside kPresets is ignored.
void CDlgWizard_tm6::ApplyPreset(int preset)
{
    if (preset < 0 || preset >= static_cast<int>(kPresets.size()))
        return;
    CommitEdit();
    for (int i = 0; i < 5; ++i) {
        const int v = kPresets[preset][i];
        Store({5, 65 + i}, v);
        // The parameter value doubles as the list index. A value beyond the list's end is still
        // stored, but the list then shows no selection.
        if (auto* c = qobject_cast<QComboBox*>(Control(kInputLists[i])))
            c->setCurrentIndex(v < c->count() ? v : -1);
    }
    for (int i = 0; i < 3; ++i)
        if (QWidget* b = Control(kPresetButtons[i]))
            b->setEnabled(i != preset);
}

// Looks for the preset equal to all five stored values and disables its button. After 3Wire, {1,
// 2, 14, 5, 7}, setting P3 to 3 matches none, so matched stays -1 and all three buttons are
// enabled.
void CDlgWizard_tm6::UpdatePresetButtons()
{
    int matched = -1;
    for (int p = 0; p < static_cast<int>(kPresets.size()) && matched < 0; ++p) {
        bool same = true;
        for (int i = 0; i < 5 && same; ++i)
            same = Value({5, 65 + i}) == kPresets[p][i];
        if (same)
            matched = p;
    }
    for (int i = 0; i < 3; ++i)
        if (QWidget* b = Control(kPresetButtons[i]))
            b->setEnabled(i != matched);
}

// ---- Page 6: multi-step frequencies ---------------------------------------------------

void CDlgWizard_tm6::FillMultiStepPage()
{
    XyPlot* plot = AddPlot(5, IdStepPlot, {217, 90, 506, 281});
    plot->XAxis().start = 0;
    plot->XAxis().span = 7;
    plot->XAxis().title = QStringLiteral("Step Freq");
    plot->XAxis().marked = true;
    plot->XAxis().marker = 1;
    plot->YAxis().start = 0;
    plot->YAxis().title = QStringLiteral("Max Freq");
    AddGrid(5, IdStepGrid, {217, 400, 506, 133}, consecutive(2, 50, 56));
    // Comes after AddGrid because the stairs are drawn from the grid's seven rows.
    DrawStairs();
}

// This overload hides the base class method of the same name, so the call has to be qualified. The
// 7 matches both the rows {2, 50} to {2, 56} and the X span.
void CDlgWizard_tm6::DrawStairs()
{
    CWizardFrame::DrawStairs(IdStepPlot, IdStepGrid, 7);
}

// ---- Page 7: relay and output ------------------------------------------------------------

void CDlgWizard_tm6::FillOutputPage()
{
    AddLabel(6, 1126, {252, 144, 75, 15}, QStringLiteral("Relay 1"));
    AddLabel(6, 1128, {252, 364, 75, 15}, QStringLiteral("Q1 Define"));
    AddCombo(6, IdRelayList, {330, 142, 160, 109}, {6, 31});
    AddCombo(6, IdOutputList, {330, 362, 160, 109}, {6, 33});
    AddPicture(6, 1051, {500, 110}, 537, {220, 150}, QStringLiteral("Relay 1"));
    AddPicture(6, 1055, {500, 310}, 539, {220, 150}, QStringLiteral("Q1 output"));
    AddGrid(6, IdOutputGrid, {217, 517, 506, 53}, {{6, 57}, {6, 58}});
    m_relayLock = 0;
    RefreshOutputRows();
    if (RelayCondition()) {
        m_relayLock = 1;
        RefreshOutputRows();
    }
}

// True when either output's stored value lies in 1 to 4. Values 5 and 2 give true; 0 and 5 give
// false.
bool CDlgWizard_tm6::RelayCondition() const
{
    const auto inRange = [](int v) { return v >= 1 && v <= 4; };
    return inRange(Value({6, 31})) || inRange(Value({6, 33}));
}

// While m_relayLock is 0 both rows are reset, the cell editor is taken away so that it cannot stay
// open over a locked row, and the rows turn grey. At 1 they are only ungreyed.
void CDlgWizard_tm6::RefreshOutputRows()
{
    if (m_relayLock == 0) {
        ResetRow(IdOutputGrid, 1);
        ResetRow(IdOutputGrid, 2);
        HideCellEditor();
    }
    SetRowsGrey(IdOutputGrid, 1, 2, m_relayLock == 0);
}

// ---- Page 8: voltage input V1 ------------------------------------------------------------

void CDlgWizard_tm6::FillV1Page()
{
    auto* uni = AddButton(7, IdUnipolar, {280, 120}, {140, 40}, QStringLiteral("Unipolar"));
    auto* bi = AddButton(7, IdBipolar, {480, 120}, {140, 40}, QStringLiteral("Bipolar"));
    connect(uni, &QPushButton::clicked, this, [this] { OnUnipolar(); });
    connect(bi, &QPushButton::clicked, this, [this] { OnBipolar(); });
    AddPicture(7, IdV1Picture, {570, 250}, 525, {150, 150}, QStringLiteral("V1 input"));
    AddPlot(7, IdV1Plot, {280, 220, 220, 180});
    AddGrid(7, IdV1Grid, {217, 417, 506, 197}, consecutive(5, 7, 17));
    m_bipolar = Value({5, 6}) != 0 ? 1 : 0;
    if (m_bipolar) {
        m_bipolar = 0; // the mode routine sets it and redraws
        OnBipolar();
    } else {
        // The flag is already 0 here, so OnUnipolar just greys the rows and sets the buttons. The
        // curve is therefore drawn by the call below.
        OnUnipolar();
    }
    DrawV1InputCurve();
}

// Greying and button states are set on every call, since page filling needs them too; storing,
// resetting and redrawing happen only when leaving bipolar mode.
void CDlgWizard_tm6::OnUnipolar()
{
    SetRowsGrey(IdV1Grid, 6, 9, true);
    if (m_bipolar) {
        // The flag changes before the redraw because DrawV1InputCurve picks its axes and points by
        // it. Rows 6 to 9, {5, 12} to {5, 15}, are reset first as well: an entry of -1 in row 6
        // does not survive the switch.
        m_bipolar = 0;
        Store({5, 6}, 0);
        for (int r = 6; r <= 9; ++r)
            ResetRow(IdV1Grid, r);
        DrawV1InputCurve();
        HideCellEditor();
    }
    if (QWidget* b = Control(IdUnipolar))
        b->setEnabled(false);
    if (QWidget* b = Control(IdBipolar))
        b->setEnabled(true);
}

// The counterpart of OnUnipolar: rows 6 to 9 become editable and {5, 6} is stored as 1, but no row
// is reset. The button of the current mode is the disabled one.
void CDlgWizard_tm6::OnBipolar()
{
    SetRowsGrey(IdV1Grid, 6, 9, false);
    if (m_bipolar != 1) {
        m_bipolar = 1;
        Store({5, 6}, 1);
        DrawV1InputCurve();
    }
    if (QWidget* b = Control(IdBipolar))
        b->setEnabled(false);
    if (QWidget* b = Control(IdUnipolar))
        b->setEnabled(true);
}

// Draws output over input voltage from the grid's cells, flat outside the two set points. In
// unipolar mode, (2, 10) and (10, 100) give the points (0, 10), (2, 10), (10, 100), (11, 100).
// With m_inverted set, every y changes sign and the unipolar Y axis runs from -100 to 0.
void CDlgWizard_tm6::DrawV1InputCurve()
{
    XyPlot* plot = Plot(IdV1Plot);
    if (!plot)
        return;
    const auto n = [this](int row) { return CellNumber(IdV1Grid, row); };
    const double x1 = n(2), y1 = n(3), x2 = n(4), y2 = n(5);
    const double s = m_inverted ? -1.0 : 1.0;
    plot->clear();
    if (!m_bipolar) {
        plot->XAxis().start = 0;
        plot->XAxis().span = 11;
        plot->YAxis().start = m_inverted ? -100 : 0;
        plot->YAxis().span = 100;
        // When x1 is 0 the point at x1 already starts the curve, so the extra one is left out.
        if (x1 > 0)
            plot->addXY(0, s * y1);
    } else {
        const double x1n = n(6), y1n = n(7), x2n = n(8), y2n = n(9);
        plot->XAxis().start = -11;
        plot->XAxis().span = 22;
        plot->YAxis().start = -110;
        plot->YAxis().span = 220;
        // The negative side goes in first so that x rises from -11. With (-2, -10) and (-10, -100)
        // in rows 6 to 9 the points are (-11, -100), (-10, -100), (-2, -10), (0, -10); the
        // positive side then starts at (0, y1), which makes a vertical step at zero.
        plot->addXY(-11, s * y2n);
        plot->addXY(x2n, s * y2n);
        plot->addXY(x1n, s * y1n);
        if (x1n < 0)
            plot->addXY(0, s * y1n);
        if (x1 > 0)
            plot->addXY(0, s * y1);
    }
    plot->addXY(x1, s * y1);
    plot->addXY(x2, s * y2);
    plot->addXY(11, s * y2);
    plot->XAxis().marked = true;
    plot->XAxis().marker = x2;
}

// ---- Page 9: analog outputs ----------------------------------------------------------------

void CDlgWizard_tm6::FillAnalogOutputPage()
{
    AddLabel(8, 1132, {252, 114, 75, 15}, QStringLiteral("AO1 Mode"));
    AddLabel(8, 1134, {252, 361, 75, 15}, QStringLiteral("AO2 Mode"));
    AddCombo(8, IdAo1List, {330, 112, 160, 109}, {6, 1});
    AddCombo(8, IdAo2List, {330, 359, 160, 109}, {6, 7});
    AddPicture(8, 1047, {500, 107}, 520, {220, 56}, QStringLiteral("AO1"));
    AddPicture(8, 1043, {500, 354}, 521, {220, 56}, QStringLiteral("AO2"));
    AddGrid(8, IdAo1Grid, {217, 170, 506, 85}, consecutive(6, 2, 5));
    AddGrid(8, IdAo2Grid, {217, 417, 506, 85}, consecutive(6, 8, 11));
}

// ---- Grid hooks ----------------------------------------------------------------------------

bool CDlgWizard_tm6::RowEditable(int gridId, int row)
{
    switch (gridId) {
    case IdOutputGrid:
        return m_relayLock != 0;
    case IdV1Grid:
        return m_bipolar != 0 || row < 6 || row > 9;
    case IdAo1Grid:
        m_activeOutputGrid = 1;
        return true;
    case IdAo2Grid:
        m_activeOutputGrid = 2;
        return true;
    default:
        return true;
    }
}

// For either analog output grid the answer is the one RowEditable saw last, whichever id is passed
// in. This is how an AO2 edit made after an AO1 edit lands in the AO2 grid.
int CDlgWizard_tm6::TextGridFor(int gridId)
{
    if (gridId == IdAo1Grid || gridId == IdAo2Grid)
        return m_activeOutputGrid == 2 ? IdAo2Grid : IdAo1Grid;
    return gridId;
}

// Compares a newly entered V1 voltage with its partner's current cell before it is accepted. Equal
// values pass: with x2 at 5.00, x1 may be 5 but 6 is refused with a message.
bool CDlgWizard_tm6::CrossCheck(int gridId, int row, double number)
{
    if (gridId != IdV1Grid)
        return true;
    struct Check {
        int row;
        int other;
        bool lessAllowed; // new must be <= other (true) or >= other (false)
        bool bipolarOnly;
        const char* key;
        const char* text;
    };
    static const Check checks[] = {
        {2, 4, true, false, "Msg01", "Parameter V1 Volt x1 must be less than or equal to V1 Volt x2"},
        {4, 2, false, false, "Msg02", "Parameter V1 Volt x2 must be greater than or equal to V1 Volt x1"},
        {6, 8, false, true, "Msg03", "Parameter V1 -Volt x1' must be greater than or equal to V1 -Volt x2'"},
        {8, 6, true, true, "Msg04", "Parameter V1 -Volt x2' must be less than or equal to  V1 -Volt x1'"},
    };
    for (const Check& c : checks) {
        // The checks on rows 6 and 8 apply only in bipolar mode. There x2' lies further from zero:
        // with x1' at -2, an x2' of -1 is refused because -1 > -2.
        if (c.row != row || (c.bipolarOnly && !m_bipolar))
            continue;
        const double other = CellNumber(IdV1Grid, c.other);
        const bool refused = c.lessAllowed ? number > other : number < other;
        if (refused) {
            Message(WizardText("Wizard_TM6", c.key, QString::fromLatin1(c.text)));
            return false;
        }
    }
    return true;
}

void CDlgWizard_tm6::AfterCellValue(int gridId, int)
{
    if (gridId == IdStepGrid)
        DrawStairs();
    else if (gridId == IdV1Grid)
        DrawV1InputCurve();
}

// Row 6 of the speed grid is {1, 15}, and rows 2 and 3 of the start and stop grid are {3, 7} and
// {3, 8}, the values that decide which rows show. The torque test is needed because row 6 is a
// different parameter in the torque list.
void CDlgWizard_tm6::AfterListChoice(int gridId, int row, int value)
{
    if (gridId == IdSpeedGrid && !m_torque && row == 6)
        UpdateSpeedRows();
    else if (gridId == IdStartStopGrid && (row == 2 || row == 3))
        UpdateStartStopRows();
    else if (gridId == IdV1Grid) {
        m_inverted = !m_inverted;
        DrawV1InputCurve();
    }
    (void)value;
}

} // namespace corvane::wizard
