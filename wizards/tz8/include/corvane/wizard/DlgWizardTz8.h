// The TZ8 setup wizard: ten pages of drive parameters and the Install step.
#pragma once

#include "corvane/wizard/WizardFrame.h"

#include <array>

namespace corvane::wizard {

class CDlgWizard_TZ8 : public CWizardFrame
{
    Q_OBJECT

public:
    // The digital-input presets: P1 ... P8 of (4, 17) ... (4, 24).
    enum Preset { PresetSpeed = 0, PresetUpDown = 1, Preset3Wire = 2 };
    static constexpr std::array<std::array<int, 8>, 3> kPresets = {{
        {0, 1, 2, 18, 5, 6, 7, 3},
        {0, 1, 15, 16, 25, 2, 18, 3},
        {0, 1, 17, 2, 5, 5, 6, 7},
    }};

    explicit CDlgWizard_TZ8(const WizardCall& call);

    void ApplyPreset(int preset);
    bool RelayMode() const { return m_relayMode; }
    int CurveMode() const { return m_curveMode; }

protected:
    void FillPage(int step) override;
    void AfterShowPage(int step) override;
    bool RowEditable(int gridId, int row) override;
    bool CrossCheck(int gridId, int row, double number) override;
    void AfterCellValue(int gridId, int row) override;
    void AfterListChoice(int gridId, int row, int value) override;
    void ComboChanged(int id, int index, bool changed) override;

private:
    void FillMotorPage();
    void FillSpeedPage();
    void FillAccelPage();
    void FillStartStopPage();
    void FillDigitalInputPage();
    void FillMultiStepPage();
    void FillDigitalOutputPage();
    void FillVInputPage();
    void FillIInputPage();
    void FillAnalogOutputPage();

    void UpdateSpeedRows();
    void UpdateStartStopRows();
    void UpdateCurveEdits();
    void UpdateRampPicture();
    void UpdatePresetButtons();
    bool RelayCondition() const;
    void UpdateRelayMode();
    void RefreshOutputRows();
    void DrawVInputCurve();
    void DrawIInputCurve();
    void DrawFirstIInputCurve();

    bool m_relayMode = false;
    int m_curveMode = 0;
};

} // namespace corvane::wizard
