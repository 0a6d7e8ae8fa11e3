// The "Read Parameter" wait dialog in which a view's read or write job runs.
//
//     transfer::CDlgReadParm dlg;        // on the caller's stack
//     dlg.SetViewKind(transfer::ViewJobOnline);
//     dlg.exec();                        // returns once the job has ended
//
// exec() starts the transfer worker once, in its view-job mode with the
// dialog's view kind, and runs the modal loop until the worker posts the
// job's end (the dialog shows only once the job has run for ShowDelayMs, so
// a short read shows none); the dialog then joins the worker, drops it and ends with
// Rejected (the framework's IDCANCEL). The user cannot close it: Esc, Enter
// and the window's close button do nothing. Cancel sets the cancel flag,
// which the job tests before each parameter; the job then ends and closes
// the dialog. A worker that cannot be started closes the dialog at once and
// a message box says that the read did not start.
//
// Threads: the view kind, exec() and the widgets belong to the GUI thread.
// The job calls IsCancelled() and PostStatus() from the worker; they are
// safe from any thread.
#pragma once

#include "corvane/transfer/ThreadUpDownload.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>

class QEventLoop;
class QLabel;
class QPushButton;

namespace corvane::transfer {

class CDlgReadParm : public QDialog
{
    Q_OBJECT

public:
    // Control ids of the dialog's resource, kept as object names.
    enum : int { IdDialog = 564, IdStatusText = 1286, IdCancel = 1265 };

    explicit CDlgReadParm(QWidget *parent = nullptr);
    // A worker still running is cancelled and joined.
    ~CDlgReadParm() override;

    // Set by the opener before exec(): 0 online view, 1 user-group view, 2
    // application page, 3 keypad view, 4 time-event read, 5 time-event
    // write, any other value the user-sequence read.
    void SetViewKind(int kind) { m_nViewKind = kind; }
    int ViewKind() const { return m_nViewKind; }

    // Starts the job (when not started yet) and runs the modal loop until it
    // has ended. Rejected; Rejected at once when the job could not start.
    // The dialog shows once the job has run for ShowDelayMs; a job ending
    // sooner never shows it (no user input is taken meanwhile).
    int exec() override;
    static constexpr int ShowDelayMs = 25;

    // The start of the job: false, and nothing is started, when a worker
    // is already set; false with the message box when the thread cannot be
    // made (the dialog then ends, when it is shown). True once started.
    bool StartJob();
    // A worker is set (started and not yet joined).
    bool HasWorker() const { return m_pWorker != nullptr; }

    // ---- For the job, from any thread ----
    // The cancel flag: set by Cancel, never reset by the dialog.
    bool IsCancelled() const { return m_bCancel.load(); }
    // The new status text (taken by value) is shown once the GUI thread
    // handles the dialog's WM_READ_STATUS; the caller does not wait.
    void PostStatus(QString text);
    // The worker's last act: the dialog joins it and ends.
    void PostJobEnded();

    // ---- GUI thread ----
    QString StatusText() const { return m_strStatus; }
    // Button 1265: the cancel flag := set.
    void OnCancelJob();
    // WM_READ_STATUS: the status text into static 1286. 0.
    int OnRefreshStatus();
    // The view kind the last job ran as (6 for a kind outside 0 to 5);
    // -1 before any job ended.
    int LastJobViewKind() const { return m_nLastJobKind; }
    // Jobs started and ended by this dialog.
    int JobsEnded() const { return m_nJobsEnded; }
    QLabel *StatusLabel() const { return m_pStatus; }
    QPushButton *CancelButton() const { return m_pCancel; }

signals:
    // The shown status text changed (after WM_READ_STATUS).
    void statusChanged(const QString &text);

public slots:
    // Only the job closes the dialog: a reject while the job runs sets the
    // cancel flag and the dialog ends with the job.
    void reject() override;
    void accept() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void jobEnded();

    QPointer<CDlgReadParm> m_self; // made on the GUI thread, copied by the job's posts
    QEventLoop *m_pShowDelay = nullptr; // exec()'s wait before showing
    std::unique_ptr<CThreadUpDownload> m_pWorker;
    QString m_strStatus;
    std::atomic<bool> m_bCancel{false};
    int m_nViewKind = 0;
    int m_nLastJobKind = -1;
    int m_nJobsEnded = 0;
    bool m_bEnding = false; // the job ended; done() is allowed
    QLabel *m_pStatus = nullptr;
    QPushButton *m_pCancel = nullptr;
};

// Runs the wait dialog for a view kind (parent may be null) and returns its
// result once the job has ended.
int RunReadJob(int viewKind, QWidget *parent = nullptr);

} // namespace corvane::transfer
