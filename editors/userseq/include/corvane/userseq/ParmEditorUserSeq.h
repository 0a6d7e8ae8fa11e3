// The block parameter editor of the user sequence: a modal dialog for one
// parameter of the bound drive, opened from the diagram and from itself for
// a link target. It reads the parameter, shows it by its display type,
// checks a new value against the range, writes it and has the diagram
// refreshed. For a link parameter (block inputs, user outputs) the value is
// the bus address of the target, chosen by group and code from two lists;
// a placeholder target ("Void Para") offers Setting, a nested editor on it.
//
// Enter writes (nothing while Write is disabled), Esc closes. Reads and
// writes block the GUI thread up to the driver's time-out; a station that
// cannot be addressed refuses them without calling the driver.
// GUI thread only.
#pragma once

#include "corvane/parm/ParmServices.h"
#include "corvane/parmeditor/ParmEditorPanel.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;

namespace corvane::parmeditor {
class IParmRequestDriver;
}

namespace corvane::userseq {

class CUserSeqView;

class CParmEditorUserSeq : public QDialog, public parmeditor::CParmEditorPanel
{
    Q_OBJECT

public:
    explicit CParmEditorUserSeq(QWidget *parent = nullptr);
    ~CParmEditorUserSeq() override;

    // The driver of reads and writes; null: dispatcherDriver().
    void SetDriver(parmeditor::IParmRequestDriver *driver);
    // The bound station: its records, value table, bus and key.
    void SetStation(parm::StationContext station);
    const parm::StationContext &Station() const { return m_station; }
    void SetParameter(int group, int code);
    // HZ_RPM_MODE: which names the link lists show, and the integer display.
    void SetHzRpmMode(int mode);
    // The diagram refreshed after a successful write (may go away meanwhile).
    void SetView(CUserSeqView *view);

    // OnInitDialog, then the modal loop.
    int DoModal();
    void OnInitDialog();

    void OnRead();
    void OnWrite();
    void OnGroupChanged();
    void OnCodeChanged();
    void OnValueChanged();
    void OnSetting();

    bool IsLinkParameter() const;
    QComboBox *GroupList() const { return m_pGroups; }
    QComboBox *CodeList() const { return m_pCodes; }
    QPushButton *SettingButton() const { return m_pSetting; }
    int ValueBefore() const { return m_nValueBefore; }
    int WrittenValue() const { return m_nWrittenValue; }

    // How Setting runs the nested editor (after its set-up); the default is
    // DoModal. Tests replace it.
    using NestedRunner = std::function<void(CParmEditorUserSeq &nested)>;
    static void SetNestedRunner(NestedRunner runner);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildControls();
    void ApplyCaptions();
    void ArrangeControls();
    void FillLinkLists();
    void fillCodes(int group, int code);
    void updateSetting();
    QString ShowValue(int value, bool update);
    int ReadFromDrive();
    int shownDecimals() const;
    bool takeKey(QEvent *event);

    int m_nHzRpmMode = 0;
    int m_nValueBefore = 0;
    int m_nWrittenValue = 0;
    bool m_bUpdating = false; // the edit's value is being set by the editor
    QPointer<CUserSeqView> m_view;

    QLabel *m_pValueLabel = nullptr;
    QLabel *m_pGroupLabel = nullptr;
    QLabel *m_pCodeLabel = nullptr;
    QComboBox *m_pGroups = nullptr;
    QComboBox *m_pCodes = nullptr;
    QPushButton *m_pSetting = nullptr;
};

} // namespace corvane::userseq
