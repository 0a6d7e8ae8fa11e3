// The "Upload/Download" dialog: the user picks a parameter file (*.hxp) and
// presses Start.
//
//     transfer::CDlgUpDownload dlg(parent, transfer::CDlgUpDownload::Upload);
//     dlg.exec();
//
// For a drive, Start runs the transfer worker (upload or download) while the
// dialog stays responsive with only Cancel enabled; the worker's last act
// posts "finished", and the dialog joins and drops it and goes back to idle.
// With the keypad current the transfer runs here on the GUI thread against
// the keypad view, blocking the dialog until it ends (no cancel).
//
// The close button and reject() while a drive job runs set the cancel flag;
// the dialog closes once the job has ended. Escape and Enter do nothing.
//
// Threads: everything belongs to the GUI thread except IsCancelled,
// PostStatus, PostJobEnded and RunJob, which the worker calls.
#pragma once

#include "corvane/transfer/ThreadUpDownload.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane::transfercore {
struct TransferStation;
}

namespace corvane::transfer {

class CDlgUpDownload : public QDialog
{
    Q_OBJECT

public:
    enum Direction : int { Upload = 0, Download = 1 };
    // Control ids of the dialog's resource, kept as object names.
    enum : int {
        IdDialog = 387,
        IdPath = 1340,
        IdBrowse = 1342,
        IdDirection = 1344,
        IdStart = 1345,
        IdClose = 2,
        IdStatus = 1346,
        IdCancel = 1116,
    };

    explicit CDlgUpDownload(QWidget *parent = nullptr, int direction = Upload);
    // A worker still running is cancelled and joined.
    ~CDlgUpDownload() override;

    int Direction() const { return m_nDirection; }
    QString Path() const { return m_strPath; }
    // The path as Browse sets it (tests, and the program's own callers).
    void SetPath(const QString &path);
    QString DirectionLabel() const { return m_strDirection; }
    QString StatusText() const { return m_strStatus; }

    // Caption, direction label and button texts from the language file.
    void ApplyLanguage();
    void OnBrowse();
    void OnStart();
    void OnCancelTransfer();
    // busy: only Cancel (shown) is enabled; idle: Cancel hidden.
    void EnableTransferControls(bool busy);
    // The keypad transfers, on this thread. 0 done, otherwise not 0.
    int UploadFromKeypad();
    int DownloadToKeypad();

    bool IsBusy() const { return m_pWorker != nullptr; }
    int JobsEnded() const { return m_nJobsEnded; }
    QPushButton *StartButton() const { return m_pStart; }
    QPushButton *BrowseButton() const { return m_pBrowse; }
    QPushButton *CloseButton() const { return m_pClose; }
    QPushButton *CancelButton() const { return m_pCancel; }
    QLabel *StatusLabel() const { return m_pStatusLabel; }

    // ---- For the worker, from any thread ----
    bool IsCancelled() const { return m_bCancel.load(); }
    void PostStatus(QString text);
    void PostJobEnded();
    // The job of mode 2 (upload) or 3 (download) on the station taken when
    // it started.
    void RunJob(int mode);

    // The waits of the jobs (1000 ms before the status is cleared); tests
    // pass one that returns at once. Null restores the default.
    using Sleeper = void (*)(int ms);
    static void SetSleeper(Sleeper sleeper);
    static void Sleep(int ms);

signals:
    void statusChanged(const QString &text);
    void jobEnded();

public slots:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void finished();
    void setStatusNow(const QString &text); // keypad transfers: shown at once

    QPointer<CDlgUpDownload> m_self;
    std::unique_ptr<CThreadUpDownload> m_pWorker;
    std::unique_ptr<transfercore::TransferStation> m_pStation; // the drive job's station
    int m_nDirection = Upload;
    bool m_bMakerFlag = false;
    QString m_strDirection = QStringLiteral("Information");
    QString m_strPath;
    QString m_strStatus;
    std::atomic<bool> m_bCancel{false};
    bool m_bCloseWhenDone = false;
    int m_nJobsEnded = 0;

    QLineEdit *m_pPathEdit = nullptr;
    QPushButton *m_pBrowse = nullptr;
    QLabel *m_pDirectionLabel = nullptr;
    QPushButton *m_pStart = nullptr;
    QPushButton *m_pClose = nullptr;
    QLabel *m_pStatusLabel = nullptr;
    QPushButton *m_pCancel = nullptr;
};

} // namespace corvane::transfer
