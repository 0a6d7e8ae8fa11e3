// The common-settings dialog: which field buses the program uses (the
// communication mode) and whether speeds show in Hz or rpm, with a button
// that re-reads the drives' pole counts. It edits a copy of the settings,
// taken again at each opening; the main frame applies the copy after OK.
#pragma once

#include <QDialog>

#include <functional>

class QAbstractButton;
class QGroupBox;
class QPushButton;

namespace corvane::lang {
class CLangIni;
}
namespace corvane::connections {
class CCommConfig;
}

namespace corvane::shell {

class CDlgCommonConfig : public QDialog
{
    Q_OBJECT

public:
    enum : int {
        IdDialog = 544,
        IdTcp = 1136,
        IdFullMode = 1193,
        IdSimpleMode = 1194,
        IdRtu = 1195,
        IdZp485 = 1196,
        IdHz = 1197,
        IdRpm = 1198,
        IdRefreshPole = 1116,
        IdGroupComm = 1202,
        IdGroupDisplay = 1203,
        IdOk = 1,
        IdCancel = 2,
    };
    // Communication mode bits.
    enum : int { ModeTcp = 0x001, ModeRtu = 0x010, ModeZp485 = 0x100, ModeFull = 0x011 };

    // `refreshPole` runs the frame's status-field refresh. Without a parent
    // the dialog belongs to the application's main window.
    CDlgCommonConfig(const lang::CLangIni &texts, connections::CCommConfig &config,
                     std::function<void()> refreshPole, QWidget *parent = nullptr);
    ~CDlgCommonConfig() override;

    // Copies the settings and sets the controls (each opening does it).
    void OnInitDialog();
    // Modal run; QDialog::Accepted after OK.
    int DoModal();

    // The copy: COMM_MODE and HZ_RPM_MODE, as OK left them.
    int CommMode() const { return m_commMode; }
    int HzRpmMode() const { return m_hzRpmMode; }

    // A control by its id (the buttons above), null for another id.
    QAbstractButton *Button(int id) const;
    QGroupBox *Group(int id) const;

    void OnOK();
    void OnFullMode();
    void OnSimpleMode();
    void OnBusCheck();
    void OnRefreshPole();

private:
    void ApplyLanguage();

    const lang::CLangIni &m_texts;
    connections::CCommConfig &m_config;
    std::function<void()> m_refreshPole;
    int m_commMode = 0;
    int m_hzRpmMode = 0;
    QByteArray m_language; // copied with the other two, not used here
    QGroupBox *m_commGroup = nullptr;
    QGroupBox *m_displayGroup = nullptr;
    QAbstractButton *m_full = nullptr;
    QAbstractButton *m_simple = nullptr;
    QAbstractButton *m_tcp = nullptr;
    QAbstractButton *m_rtu = nullptr;
    QAbstractButton *m_zp485 = nullptr;
    QAbstractButton *m_hz = nullptr;
    QAbstractButton *m_rpm = nullptr;
    QPushButton *m_refresh = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace corvane::shell
