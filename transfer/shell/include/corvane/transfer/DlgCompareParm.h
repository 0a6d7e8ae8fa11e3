// The "Compare Parameter" dialog: target 1 is a parameter file, a connected
// drive or the keypad; target 2 a parameter file, a connected drive or the
// model's default values. Compare runs the transfer worker, which gathers
// both value tables (reading drives and the keypad live), refuses targets
// that cannot be compared, and fills the main frame's result pane with the
// parameters whose values differ.
//
// While the compare runs only Cancel is enabled; the close button and
// reject() set the cancel flag and the dialog closes once the job ended.
//
// Threads: GUI thread, except RunTransferJob (the worker), IsCancelled and
// PostJobEnded.
#pragma once

#include "corvane/parm/ParmServices.h"
#include "corvane/transfer/ThreadUpDownload.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace corvane::shell {
class CMainFrame;
}
namespace corvane::connections {
class CCommConfig;
}

namespace corvane::transfer {

class CDlgCompareParm : public QDialog, public ITransferJobOwner
{
    Q_OBJECT

public:
    enum : int {
        IdDialog = 201,
        IdTarget1File = 1090, IdTarget1Drive = 1094, IdTarget1Keypad = 1095,
        IdTarget2File = 1092, IdTarget2Drive = 1096, IdTarget2Default = 1114,
        IdPath1 = 1086, IdPath2 = 1088, IdBrowse1 = 1106, IdBrowse2 = 1108,
        IdBus1 = 1098, IdBus2 = 1100, IdStation1 = 1102, IdStation2 = 1104,
        IdGroup1 = 1229, IdGroup2 = 1230, IdCompare = 1110, IdClose = 2, IdCancel = 1116,
    };
    // Kinds of the two targets.
    enum Kind1 : int { Target1File = 0, Target1Drive = 1, Target1Keypad = 2 };
    enum Kind2 : int { Target2File = 0, Target2Drive = 1, Target2Default = 2 };

    // `frame` (may be null in tests: no store, no pane); `config`: the
    // station lists of the bus combos (null: none).
    explicit CDlgCompareParm(shell::CMainFrame *frame, connections::CCommConfig *config = nullptr,
                             QWidget *parent = nullptr);
    ~CDlgCompareParm() override;

    void ApplyLanguage();
    void ShowTargetControls();
    void FillBusCombos();
    void FillStationCombo(int side, const QString &bus);
    void SetTarget1Kind(int kind);
    void SetTarget2Kind(int kind);
    void SetPaths(const QString &path1, const QString &path2);
    void OnCompare();
    void OnCancelCompare();
    void EnableControls(bool busy);

    bool IsBusy() const { return m_pWorker != nullptr; }
    int Target1Kind() const { return m_nKind1; }
    int Target2Kind() const { return m_nKind2; }
    QComboBox *BusCombo(int side) const { return side == 1 ? m_pBus1 : m_pBus2; }
    QComboBox *StationCombo(int side) const { return side == 1 ? m_pStation1 : m_pStation2; }
    QRadioButton *KeypadRadio() const { return m_pKeypad1; }
    QString Label1() const { return m_strLabel1; }
    QString Label2() const { return m_strLabel2; }

    // ---- The worker ----
    bool IsCancelled() const { return m_bCancel.load(); }
    void RunTransferJob(int mode) override;
    void PostJobEnded() override;

signals:
    void jobEnded();

public slots:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    struct Target;
    struct Request;
    // What the job reads of the dialog, taken when Compare is pressed.
    struct Request {
        int kind1 = 0, kind2 = 0;
        QString path1, path2, bus1, bus2, station1, station2;
        bool keypadConnected = false;
        bool makerFlag = false;
    };

    void finished();
    void Compare(const Request &r);
    int ReadDriveValues(Target &target, int start, int end);
    int ReadKeypadValues(Target &target, int start, int end);
    bool FindDrive(Target &target, const QString &key);
    bool FindFile(Target &target, const QString &path);
    bool FindTemplate(Target &target, const Target &of);
    bool Check(const Target &a, const Target &b);
    void Box(std::string_view key, const QString &before = {});
    void Progress(int pos);

    QPointer<CDlgCompareParm> m_self;
    QPointer<shell::CMainFrame> m_frame;
    connections::CCommConfig *m_config = nullptr;
    std::unique_ptr<CThreadUpDownload> m_pWorker;
    Request m_request;
    std::atomic<bool> m_bCancel{false};
    bool m_bCloseWhenDone = false;
    int m_nKind1 = Target1File;
    int m_nKind2 = Target2File;
    QString m_strLabel1, m_strLabel2;
    std::vector<S_PARM_VALUE> m_keypadValues; // the keypad's table the last result shows

    QButtonGroup *m_pRadios1 = nullptr;
    QButtonGroup *m_pRadios2 = nullptr;
    QRadioButton *m_pFile1 = nullptr, *m_pDrive1 = nullptr, *m_pKeypad1 = nullptr;
    QRadioButton *m_pFile2 = nullptr, *m_pDrive2 = nullptr, *m_pDefault2 = nullptr;
    QLineEdit *m_pPath1 = nullptr, *m_pPath2 = nullptr;
    QPushButton *m_pBrowse1 = nullptr, *m_pBrowse2 = nullptr;
    QComboBox *m_pBus1 = nullptr, *m_pBus2 = nullptr, *m_pStation1 = nullptr, *m_pStation2 = nullptr;
    QGroupBox *m_pGroup1 = nullptr, *m_pGroup2 = nullptr;
    QPushButton *m_pCompare = nullptr, *m_pClose = nullptr, *m_pCancel = nullptr;
};

} // namespace corvane::transfer
