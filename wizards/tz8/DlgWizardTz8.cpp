#include "corvane/wizard/DlgWizardTz8.h"

#include "corvane/controls/HxGrid.h"
#include "corvane/controls/NumericEdit.h"

#include <QComboBox>

#include <algorithm>
#include <cmath>

namespace corvane::wizard {

namespace {

enum : int {
    IdMotorPicture = 1040, IdGroupBox = 1042, IdModeLabel = 1044, IdModeList = 1046, IdMotorGrid = 1058,
    IdSpeedGrid = 1079,
    IdRampModeList = 1097, IdAccPatternList = 1099, IdDecPatternList = 1101,
    IdCurveTime = 1089, IdCurveTime1 = 1091, IdAccTime = 1093, IdDecTime = 1095, IdRampPicture = 1119,
    IdStartStopGrid = 1081,
    IdInputPicture = 1045, IdSpeedPreset = 1072, IdUpDownPreset = 1075, Id3WirePreset = 1077,
    IdStepGrid = 1083, IdStepPlot = 1182,
    IdRelayEdit = 1086, IdAux1List = 1130, IdAux2List = 1131, IdOutputGrid = 1066,
    IdVGrid = 1064, IdVPlot = 1183, IdVPicture = 1041,
    IdIGrid = 1065, IdIPlot = 1184, IdIPicture = 1049,
    IdFmList = 1133, IdFmGrid = 1067, IdFmPicture = 1047,
};

constexpr int kInputLabels[8] = {1114, 1116, 1117, 1120, 1121, 1122, 1123, 1124};
constexpr int kInputLists[8] = {1098, 1100, 1102, 1104, 1106, 1108, 1110, 1125};
constexpr int kPresetButtons[3] = {IdSpeedPreset, IdUpDownPreset, Id3WirePreset};

int gridHeight(int visibleRows)
{
    return 21 + 16 * visibleRows;
}

std::vector<CWizardFrame::Step> tz8Steps()
{
    static const char* const titles[11] = {
        "1.Motor & Control", "2.Speed",          "3.Xcel Time",        "4.Start & Stop",
        "5.Digital Input",   "6.Multi-Step Speed", "7.Digital Output", "8.V Analog Input",
        "9.I Analog Input",  "10.Analog Output",  "11.Install"};
    std::vector<CWizardFrame::Step> steps;
    for (int i = 0; i < 11; ++i)
        steps.push_back({i < 10 ? 1011 + 3 * i : 1056, QString::fromLatin1(titles[i])});
    return steps;
}

std::vector<ParamRef> consecutive(int group, int first, int last)
{
    std::vector<ParamRef> rows;
    for (int c = first; c <= last; ++c)
        rows.push_back({group, c});
    return rows;
}

// A plot's horizontal and vertical ranges.
void setAxes(XyPlot& plot, double xStart, double xSpan, double yStart, double ySpan)
{
    plot.XAxis().start = xStart;
    plot.XAxis().span = xSpan;
    plot.YAxis().start = yStart;
    plot.YAxis().span = ySpan;
}

} // namespace

CDlgWizard_TZ8::CDlgWizard_TZ8(const WizardCall& call)
    : CWizardFrame(call, "Wizard_TZ8", QStringLiteral("TZ8 Wizard"), tz8Steps())
{
}

void CDlgWizard_TZ8::FillPage(int step)
{
    switch (step) {
    case 0: FillMotorPage(); break;
    case 1: FillSpeedPage(); break;
    case 2: FillAccelPage(); break;
    case 3: FillStartStopPage(); break;
    case 4: FillDigitalInputPage(); break;
    case 5: FillMultiStepPage(); break;
    case 6: FillDigitalOutputPage(); break;
    case 7: FillVInputPage(); break;
    case 8: FillIInputPage(); break;
    case 9: FillAnalogOutputPage(); break;
    default: break;
    }
}

void CDlgWizard_TZ8::AfterShowPage(int step)
{
    switch (step) {
    case 1:
        SetStepTitle(QStringLiteral("2.Speed - Speed"));
        UpdateSpeedRows();
        RefillOnNextShow(1); // rebuilt from the table on every visit
        break;
    case 2:
        UpdateCurveEdits();
        UpdateRampPicture();
        break;
    case 3: UpdateStartStopRows(); break;
    case 4: UpdatePresetButtons(); break;
    default: break;
    }
}

// ---- Steps 1 to 5 ---------------------------------------------------------------

void CDlgWizard_TZ8::FillMotorPage()
{
    AddPicture(0, IdMotorPicture, {236, 118}, 346, {10, 10}, QStringLiteral("\u2022"));
    AddGroupBox(0, IdGroupBox, {217, 80, 290, 80}, QString());
    AddLabel(0, IdModeLabel, {252, 114, 75, 15}, QStringLiteral("Control Mode  :"));
    AddCombo(0, IdModeList, {330, 112, 160, 109}, {3, 40});
    AddGrid(0, IdMotorGrid, {217, 170, 506, 133},
            {{3, 31}, {3, 32}, {3, 33}, {3, 34}, {3, 36}, {3, 37}, {2, 62}});
}

void CDlgWizard_TZ8::FillSpeedPage()
{
    // Row 5 stands for (2, 30), shown and edited alike.
    const std::vector<ParamRef> rows = {{1, 0},  {1, 4},  {2, 22}, {2, 23},
                                        {2, 30}, {2, 27}, {2, 28}, {2, 29}};
    if (Grid(IdSpeedGrid))
        SetGridRows(IdSpeedGrid, rows);
    else
        AddGrid(1, IdSpeedGrid, {217, 88, 506, gridHeight(8)}, rows);
}

void CDlgWizard_TZ8::UpdateSpeedRows()
{
    controls::CHxGrid* grid = Grid(IdSpeedGrid);
    if (!grid)
        return;
    const bool hide = Value({2, 27}) != 0;
    grid->SetRowHidden(7, hide);
    grid->SetRowHidden(8, hide);
    grid->resize(grid->width(), gridHeight(hide ? 6 : 8));
}

void CDlgWizard_TZ8::FillAccelPage()
{
    AddLabel(2, 1103, {226, 78, 100, 15}, QStringLiteral("Acc/Dec freq"));
    AddCombo(2, IdRampModeList, {226, 98, 100, 15}, {3, 70});
    AddLabel(2, 1109, {520, 128, 100, 15}, QStringLiteral("Curve Time"));
    AddEdit(2, IdCurveTime, {520, 148, 75, 20}, {3, 17});
    AddLabel(2, 1111, {620, 128, 100, 15}, QStringLiteral("Curve Time1"));
    AddEdit(2, IdCurveTime1, {620, 148, 75, 20}, {3, 18});
    AddLabel(2, 1112, {326, 408, 150, 15}, QStringLiteral("Acc Time(0.0~600.0sec)"));
    AddEdit(2, IdAccTime, {326, 428, 75, 20}, {1, 1});
    AddLabel(2, 1113, {536, 408, 150, 15}, QStringLiteral("Dec Time(0.0~600.0sec)"));
    AddEdit(2, IdDecTime, {536, 428, 75, 20}, {1, 2});
    AddLabel(2, 1115, {326, 458, 100, 15}, QStringLiteral("Acc Pattern"));
    AddCombo(2, IdAccPatternList, {326, 478, 80, 15}, {2, 2});
    AddLabel(2, 1118, {536, 458, 100, 15}, QStringLiteral("Dec Pattern"));
    AddCombo(2, IdDecPatternList, {536, 478, 80, 15}, {2, 3});
    AddPicture(2, IdRampPicture, {250, 178}, 434, {470, 220}, QString(), PictureKind::Ramp);
}

void CDlgWizard_TZ8::UpdateCurveEdits()
{
    const bool shown = ComboIndex(IdAccPatternList) == 1 || ComboIndex(IdDecPatternList) == 1;
    for (const int id : {int(IdCurveTime), int(IdCurveTime1), 1109, 1111})
        SetShown(id, shown);
}

void CDlgWizard_TZ8::UpdateRampPicture()
{
    SetRampPicture(IdRampPicture, ComboIndex(IdRampModeList) == 1, ComboIndex(IdAccPatternList) != 0,
                   ComboIndex(IdDecPatternList) != 0);
}

void CDlgWizard_TZ8::FillStartStopPage()
{
    AddGrid(3, IdStartStopGrid, {217, 88, 506, gridHeight(10)},
            {{1, 3}, {2, 4}, {2, 1}, {3, 20}, {2, 12}, {2, 13}, {2, 9}, {2, 11}, {2, 10}, {2, 8}});
}

void CDlgWizard_TZ8::UpdateStartStopRows()
{
    controls::CHxGrid* grid = Grid(IdStartStopGrid);
    if (!grid)
        return;
    const bool shown = Value({2, 4}) == 1;
    for (int r = 7; r <= 10; ++r)
        grid->SetRowHidden(r, !shown);
    grid->resize(grid->width(), gridHeight(shown ? 10 : 6));
}

void CDlgWizard_TZ8::FillDigitalInputPage()
{
    for (int k = 0; k < 8; ++k) {
        AddLabel(4, kInputLabels[k], {252, 114 + 30 * k, 75, 15}, QStringLiteral("P%1 Define").arg(k + 1));
        AddCombo(4, kInputLists[k], {330, 112 + 30 * k, 160, 109}, {4, 17 + k}, ParamRef{4, 17});
    }
    AddPicture(4, IdInputPicture, {500, 110}, 536, {220, 200}, QStringLiteral("P1 - P8 inputs"));
    const char* const captions[3] = {"Speed", "Up/Down", "3Wire"};
    for (int i = 0; i < 3; ++i) {
        auto* b = AddButton(4, kPresetButtons[i], {230 + 170 * i, 400}, {140, 40},
                            QString::fromLatin1(captions[i]));
        connect(b, &QPushButton::clicked, this, [this, i] { ApplyPreset(i); });
    }
}

void CDlgWizard_TZ8::ApplyPreset(int preset)
{
    if (preset < 0 || preset >= static_cast<int>(kPresets.size()))
        return;
    CommitEdit();
    for (int k = 0; k < 8; ++k) {
        const int v = kPresets[preset][k];
        Store({4, 17 + k}, v);
        if (auto* c = qobject_cast<QComboBox*>(Control(kInputLists[k])))
            c->setCurrentIndex(v < c->count() ? v : -1);
    }
    for (int i = 0; i < 3; ++i)
        if (QWidget* b = Control(kPresetButtons[i]))
            b->setEnabled(i != preset);
}

void CDlgWizard_TZ8::UpdatePresetButtons()
{
    int matched = -1;
    for (int p = 0; p < static_cast<int>(kPresets.size()) && matched < 0; ++p) {
        bool same = true;
        for (int k = 0; k < 8 && same; ++k)
            same = Value({4, 17 + k}) == kPresets[p][k];
        if (same)
            matched = p;
    }
    for (int i = 0; i < 3; ++i)
        if (QWidget* b = Control(kPresetButtons[i]))
            b->setEnabled(i != matched);
}

// ---- Steps 6 to 10 ----------------------------------------------------------------

void CDlgWizard_TZ8::FillMultiStepPage()
{
    AddGrid(5, IdStepGrid, {217, 400, 506, 133},
            {{1, 5}, {1, 6}, {1, 7}, {4, 30}, {4, 31}, {4, 32}, {4, 33}});
    XyPlot* plot = AddPlot(5, IdStepPlot, {217, 90, 506, 281});
    plot->XAxis().start = 0;
    plot->XAxis().span = 7;
    plot->XAxis().title = QStringLiteral("Step Freq");
    plot->XAxis().marked = true;
    plot->XAxis().marker = 1;
    plot->YAxis().start = 0;
    plot->YAxis().title = QStringLiteral("Max Freq");
    DrawStairs(IdStepPlot, IdStepGrid, 7);
}

void CDlgWizard_TZ8::FillDigitalOutputPage()
{
    AddGrid(6, IdOutputGrid, {217, 517, 506, 53}, {{4, 52}, {4, 53}});
    AddLabel(6, 1126, {252, 144, 75, 15}, QStringLiteral("Relay mode"));
    AddLabel(6, 1127, {252, 254, 75, 15}, QStringLiteral("Aux mode 1"));
    AddLabel(6, 1128, {252, 364, 75, 15}, QStringLiteral("Aux mode 2"));
    AddEdit(6, IdRelayEdit, {330, 144, 75, 20}, {4, 56})->raise();
    AddCombo(6, IdAux1List, {330, 252, 160, 109}, {4, 54});
    AddCombo(6, IdAux2List, {330, 362, 160, 109}, {4, 55});
    AddPicture(6, 1051, {500, 110}, 537, {220, 100}, QStringLiteral("Relay"));
    AddPicture(6, 1053, {500, 220}, 538, {220, 80}, QStringLiteral("Aux 1"));
    AddPicture(6, 1055, {500, 310}, 539, {220, 150}, QStringLiteral("Aux 2"));
    m_relayMode = RelayCondition();
    RefreshOutputRows();
}

bool CDlgWizard_TZ8::RelayCondition() const
{
    const auto inRange = [](int v) { return v >= 1 && v <= 4; };
    return inRange(Value({4, 54})) || inRange(Value({4, 55}));
}

void CDlgWizard_TZ8::UpdateRelayMode()
{
    const bool flag = RelayCondition();
    if (flag != m_relayMode) {
        m_relayMode = flag;
        RefreshOutputRows();
    }
}

void CDlgWizard_TZ8::RefreshOutputRows()
{
    if (!m_relayMode) {
        ResetRow(IdOutputGrid, 1);
        ResetRow(IdOutputGrid, 2);
        HideCellEditor();
    }
    SetRowsGrey(IdOutputGrid, 1, 2, !m_relayMode);
}

void CDlgWizard_TZ8::FillVInputPage()
{
    AddGrid(7, IdVGrid, {217, 417, 506, 165}, consecutive(4, 2, 10));
    AddPicture(7, IdVPicture, {570, 200}, 525, {150, 150}, QStringLiteral("V input"));
    XyPlot* plot = AddPlot(7, IdVPlot, {240, 100, 300, 270});
    plot->YAxis().span = 1;
    DrawVInputCurve();
}

void CDlgWizard_TZ8::DrawVInputCurve()
{
    XyPlot* plot = Plot(IdVPlot);
    if (!plot)
        return;
    double r[10] = {};
    for (int i = 1; i <= 9; ++i)
        r[i] = CellNumber(IdVGrid, i);
    plot->clear();
    const double m1 = std::max(std::trunc(std::fabs(r[8])), std::trunc(std::fabs(r[3])));
    const double m2 = std::max(std::trunc(std::fabs(r[9])), std::trunc(std::fabs(r[4])));
    setAxes(*plot, -(m1 + 10), 2 * m1 + 20, -(m2 + 10), 2 * m2 + 20);
    plot->addXY(-r[3] - 10, -r[4]);
    plot->addXY(-r[3], -r[4]);
    plot->addXY(-r[1], -r[2]);
    if (r[1] > 0)
        plot->addXY(0, -r[2]);
    if (r[6] > 0)
        plot->addXY(0, r[7]);
    plot->addXY(r[6], r[7]);
    plot->addXY(r[8], r[9]);
    plot->addXY(r[8] + 10, r[9]);
    plot->XAxis().marked = true;
    plot->XAxis().marker = r[8];
}

void CDlgWizard_TZ8::FillIInputPage()
{
    AddGrid(8, IdIGrid, {217, 417, 506, 101}, consecutive(4, 11, 15));
    AddPicture(8, IdIPicture, {570, 200}, 522, {150, 150}, QStringLiteral("I input"));
    AddPlot(8, IdIPlot, {240, 100, 300, 270});
    DrawFirstIInputCurve();
}

// The first drawing differs from the redraws: the vertical axis starts at y1.
void CDlgWizard_TZ8::DrawFirstIInputCurve()
{
    XyPlot* plot = Plot(IdIPlot);
    if (!plot)
        return;
    const double x1 = CellNumber(IdIGrid, 2), y1 = CellNumber(IdIGrid, 3);
    const double x2 = CellNumber(IdIGrid, 4), y2 = CellNumber(IdIGrid, 5);
    plot->clear();
    setAxes(*plot, 0, x2 + 1, y1, y2);
    plot->addXY(x1, y1);
    plot->addXY(x2, y2);
    plot->addXY(x2 + 1, y2);
    plot->XAxis().marked = true;
    plot->XAxis().marker = x2;
    plot->YAxis().marked = true;
    plot->YAxis().marker = y2;
}

void CDlgWizard_TZ8::DrawIInputCurve()
{
    XyPlot* plot = Plot(IdIPlot);
    if (!plot)
        return;
    const double x1 = CellNumber(IdIGrid, 2), y1 = CellNumber(IdIGrid, 3);
    const double x2 = CellNumber(IdIGrid, 4), y2 = CellNumber(IdIGrid, 5);
    const double s = m_curveMode ? -1.0 : 1.0;
    plot->clear();
    setAxes(*plot, 0, x2 + 1, m_curveMode ? -y2 : 0, y2);
    if (x1 > 0)
        plot->addXY(0, s * y1);
    plot->addXY(x1, s * y1);
    plot->addXY(x2, s * y2);
    plot->addXY(x2 + 1, s * y2);
    plot->XAxis().marked = true;
    plot->XAxis().marker = x2;
    plot->YAxis().marked = true;
    plot->YAxis().marker = y2;
}

void CDlgWizard_TZ8::FillAnalogOutputPage()
{
    AddLabel(9, 1132, {252, 114, 75, 15}, QStringLiteral("FM mode"));
    AddGrid(9, IdFmGrid, {217, 170, 506, 37}, {{4, 51}});
    AddCombo(9, IdFmList, {330, 112, 160, 109}, {4, 50});
    AddPicture(9, IdFmPicture, {500, 107}, 520, {220, 56}, QStringLiteral("FM output"));
}

// ---- Hooks --------------------------------------------------------------------------

void CDlgWizard_TZ8::ComboChanged(int id, int, bool changed)
{
    if (!changed)
        return;
    switch (id) {
    case IdRampModeList:
        UpdateRampPicture();
        return;
    case IdAccPatternList:
    case IdDecPatternList:
        UpdateCurveEdits();
        UpdateRampPicture();
        return;
    case IdAux1List:
    case IdAux2List:
        UpdateRelayMode();
        return;
    default:
        if (std::find(std::begin(kInputLists), std::end(kInputLists), id) != std::end(kInputLists))
            UpdatePresetButtons();
        return;
    }
}

bool CDlgWizard_TZ8::RowEditable(int gridId, int)
{
    return gridId != IdOutputGrid || m_relayMode;
}

bool CDlgWizard_TZ8::CrossCheck(int gridId, int row, double number)
{
    struct Check {
        int grid;
        int row;
        int other;
        bool atMost; // new <= other, else new >= other
        const char* key;
        const char* text;
    };
    static const Check checks[] = {
        {IdVGrid, 1, 3, true, "Msg01", "Parameter VR Volt x1 must be less than or equal to VR Volt x2"},
        {IdVGrid, 3, 1, false, "Msg02", "Parameter VR Volt x2 must be greater than or equal to VR Volt x1"},
        {IdVGrid, 6, 8, true, "Msg03", "Parameter V1 Volt x1' must be less than or equal to V1 Volt x2'"},
        {IdVGrid, 8, 6, false, "Msg04", "Parameter V1 Volt x2' must be greater than or equal to V1 Volt x1'"},
        {IdIGrid, 2, 4, true, "Msg05", "Parameter I1 Curr x1 must be less than or equal to I1 Curr x2"},
        {IdIGrid, 4, 2, false, "Msg06", "Parameter I1 Curr x2 must be greater than or equal to I1 Curr x1"},
    };
    for (const Check& c : checks) {
        if (c.grid != gridId || c.row != row)
            continue;
        const double other = CellNumber(gridId, c.other);
        if (c.atMost ? number > other : number < other) {
            Message(WizardText("Wizard_TZ8", c.key, QString::fromLatin1(c.text)));
            return false;
        }
    }
    return true;
}

void CDlgWizard_TZ8::AfterCellValue(int gridId, int)
{
    if (gridId == IdStepGrid)
        DrawStairs(IdStepPlot, IdStepGrid, 7);
    else if (gridId == IdVGrid)
        DrawVInputCurve();
    else if (gridId == IdIGrid)
        DrawIInputCurve();
}

void CDlgWizard_TZ8::AfterListChoice(int gridId, int row, int)
{
    if (gridId == IdSpeedGrid && row == 6)
        UpdateSpeedRows();
    else if (gridId == IdStartStopGrid && row == 2)
        UpdateStartStopRows();
    else if (gridId == IdIGrid) {
        m_curveMode = m_curveMode ? 0 : 1;
        DrawIInputCurve();
    }
}

} // namespace corvane::wizard
