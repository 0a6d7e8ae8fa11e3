// The TM6 setup wizard: nine pages of drive parameters and the Install step.
#pragma once

#include "corvane/wizard/WizardFrame.h"

#include <array>

namespace corvane::wizard {

// Supplies the TM6 pages and rules through the protected overrides, which CWizardFrame declares;
// the private methods build one page or refresh one dependent part.
class CDlgWizard_tm6 : public CWizardFrame
{
    Q_OBJECT

public:
    // The digital-input presets: P1 ... P5 of (5, 65) ... (5, 69).
    enum Preset { PresetSpeed = 0, PresetUpDown = 1, Preset3Wire = 2 };
    // One row per Preset value, one column per input. The rows differ in the third column, so at
    // most one can match the stored values.
    static constexpr std::array<std::array<int, 5>, 3> kPresets = {{
        {1, 2, 7, 8, 9},
        {1, 2, 17, 18, 20},
        {1, 2, 14, 5, 7},
    }};

    explicit CDlgWizard_tm6(const WizardCall& call);

    // Public, so a preset can also be applied without its button.
    void ApplyPreset(int preset);
    bool TorqueFlag() const { return m_torque != 0; }
    bool BipolarFlag() const { return m_bipolar != 0; }
    bool RelayLocked() const { return m_relayLock == 0; }
    bool CurveInverted() const { return m_inverted; }

protected:
    void FillPage(int step) override;
    void AfterShowPage(int step) override;
    bool RowEditable(int gridId, int row) override;
    bool CrossCheck(int gridId, int row, double number) override;
    void AfterCellValue(int gridId, int row) override;
    void AfterListChoice(int gridId, int row, int value) override;
    int TextGridFor(int gridId) override;
    void ComboChanged(int id, int index, bool changed) override;

private:
    void FillMotorPage();
    void FillSpeedPage();
    void FillRampPage();
    void FillStartStopPage();
    void FillInputPage();
    void FillMultiStepPage();
    void FillOutputPage();
    void FillV1Page();
    void FillAnalogOutputPage();

    void SetTorqueControlsShown(bool shown);
    void SetTorque(int flag);
    void UpdateSpeedRows();
    void UpdateStartStopRows();
    void UpdateRampPicture();
    void UpdateSCurveEdits();
    void UpdatePresetButtons();
    void DrawStairs();
    bool RelayCondition() const;
    void RefreshOutputRows();
    void OnUnipolar();
    void OnBipolar();
    void DrawV1InputCurve();

    int m_torque = 0;
    // Flag value the speed grid was last filled for; -1 means not filled yet and equals neither
    // torque state.
    int m_torqueAtFill = -1;
    // 1 while the two rows of the output grid may be edited, 0 while they are locked, which is why
    // RelayLocked tests for 0.
    int m_relayLock = 0;
    int m_bipolar = 0;
    bool m_inverted = false;
    // 1 for the AO1 grid, 2 for AO2; written by RowEditable, read by TextGridFor.
    int m_activeOutputGrid = 1;
};

} // namespace corvane::wizard
