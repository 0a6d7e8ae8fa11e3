// The wait dialog of the views' read jobs.
#include "corvane/transfer/DlgReadParm.h"

#include "corvane/connections/ProgramServices.h"
#include "corvane/transfer/GuiCalls.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <system_error>

namespace corvane::transfer {

CDlgReadParm::CDlgReadParm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QString::number(IdDialog));
    setWindowTitle(QStringLiteral("Read Parameter"));

    m_pStatus = new QLabel(this);
    m_pStatus->setObjectName(QString::number(IdStatusText));
    m_pStatus->setAlignment(Qt::AlignCenter);
    m_pStatus->setMinimumSize(260, 48);
    m_pStatus->setWordWrap(true);

    m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_pCancel->setObjectName(QString::number(IdCancel));
    // Enter must not press it: only a click (or Space) cancels.
    m_pCancel->setAutoDefault(false);
    m_pCancel->setDefault(false);
    connect(m_pCancel, &QPushButton::clicked, this, [this] { OnCancelJob(); });
    m_self = this;
    prepareGuiCalls();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_pCancel);
    buttons->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pStatus, 1);
    layout->addLayout(buttons);
    setModal(true);
}

CDlgReadParm::~CDlgReadParm()
{
    if (m_pWorker) {
        // Only reached when the dialog goes away before its job ended.
        m_bCancel.store(true);
        m_pWorker->Join();
    }
}

bool CDlgReadParm::StartJob()
{
    if (m_pWorker)
        return false;
    auto worker = std::make_unique<CThreadUpDownload>();
    worker->m_pWaitOwner = this;
    worker->m_nMode = CThreadUpDownload::ModeViewJob;
    worker->SetViewKind(m_nViewKind);
    CThreadUpDownload &w = *worker;
    m_pWorker = std::move(worker);
    try {
        w.Start();
    } catch (const std::system_error &) {
        m_pWorker.reset();
        connections::askUser("The read did not start: no worker thread could be made.",
                             PromptButtons::Ok, PromptIcon::Warning);
        return false;
    }
    return true;
}

int CDlgReadParm::exec()
{
    if (!m_pWorker && !StartJob()) {
        setResult(QDialog::Rejected);
        return QDialog::Rejected;
    }
    // Most reads end within a few milliseconds: the dialog shows only once
    // the job has run for ShowDelayMs. Until then the GUI thread serves the
    // job's calls and timers but takes no user input, as the modal dialog
    // would not let it reach another window either.
    const int endedBefore = m_nJobsEnded;
    {
        QEventLoop delay;
        m_pShowDelay = &delay;
        QTimer::singleShot(ShowDelayMs, &delay, &QEventLoop::quit);
        delay.exec(QEventLoop::ExcludeUserInputEvents);
        m_pShowDelay = nullptr;
    }
    if (m_nJobsEnded != endedBefore || !m_pWorker)
        return result();
    return QDialog::exec();
}

void CDlgReadParm::PostStatus(QString text)
{
    postToGui([self = m_self, text = std::move(text)] {
        if (self) {
            self->m_strStatus = text;
            self->OnRefreshStatus();
        }
    });
}

void CDlgReadParm::PostJobEnded()
{
    postToGuiPromptly([self = m_self] {
        if (self)
            self->jobEnded();
    });
}

void CDlgReadParm::OnCancelJob()
{
    m_bCancel.store(true);
}

int CDlgReadParm::OnRefreshStatus()
{
    m_pStatus->setText(m_strStatus);
    emit statusChanged(m_strStatus);
    return 0;
}

void CDlgReadParm::jobEnded()
{
    if (m_pWorker) {
        m_pWorker->Join();
        m_nLastJobKind = m_pWorker->ViewKind();
        m_pWorker.reset();
    }
    ++m_nJobsEnded;
    m_bEnding = true;
    done(QDialog::Rejected);
    m_bEnding = false;
    if (m_pShowDelay)
        m_pShowDelay->quit(); // ended before the dialog showed
}

void CDlgReadParm::reject()
{
    if (m_bEnding || !m_pWorker)
        QDialog::reject();
    else
        m_bCancel.store(true); // the program asks the dialog to go: the job stops at its next check
}

void CDlgReadParm::accept()
{
    if (m_bEnding || !m_pWorker)
        QDialog::accept();
}

void CDlgReadParm::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Enter:
    case Qt::Key_Return:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CDlgReadParm::closeEvent(QCloseEvent *event)
{
    if (m_bEnding || !m_pWorker)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

int RunReadJob(int viewKind, QWidget *parent)
{
    CDlgReadParm dialog(parent);
    dialog.SetViewKind(viewKind);
    return dialog.exec();
}

} // namespace corvane::transfer
