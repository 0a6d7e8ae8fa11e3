// The transfer worker.
#include "corvane/transfer/ThreadUpDownload.h"

#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/DlgUpDownload.h"
#include "corvane/transfer/ViewJobs.h"

#include <atomic>

namespace corvane::transfer {

namespace {

// Runs one transfer job on a thread of its own. Start gets the thread from the current maker; Run
// picks the job by m_nMode, lets it finish and then posts the end to its owner.
std::thread defaultThreadMaker(CThreadUpDownload &worker)
{
    return std::thread([&worker] { worker.Run(); });
}

std::atomic<CThreadUpDownload::ThreadMaker> g_threadMaker{&defaultThreadMaker};

} // namespace

CThreadUpDownload::~CThreadUpDownload()
{
    Join();
}

void CThreadUpDownload::SetThreadMaker(ThreadMaker maker)
{
    // A null maker restores the default, so Start can call the stored pointer unchecked.
    g_threadMaker.store(maker ? maker : &defaultThreadMaker);
}

void CThreadUpDownload::Start()
{
    m_thread = g_threadMaker.load()(*this);
}

void CThreadUpDownload::Join()
{
    // A thread cannot join itself, so a call from the worker returns without waiting, as does one
    // before Start.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void CThreadUpDownload::Run()
{
    switch (m_nMode) {
    case ModeViewJob:
        // The result is ignored: the end is posted even when no job was found.
        RunViewJob();
        // The last act of the worker: the dialog joins it and ends.
        if (m_pWaitOwner)
            m_pWaitOwner->PostJobEnded();
        break;
    case ModeCompare:
        if (m_pCompareOwner) {
            m_pCompareOwner->RunTransferJob(m_nMode);
            m_pCompareOwner->PostJobEnded();
        }
        break;
    case ModeUpload:
    case ModeDownload:
        if (m_pUpDownOwner) {
            m_pUpDownOwner->RunJob(m_nMode);
            m_pUpDownOwner->PostJobEnded();
        }
        break;
    default:
        break;
    }
}

bool CThreadUpDownload::RunViewJob()
{
    // The mapped kind is stored before the checks, so it stays visible when this returns false.
    const int kind = effectiveViewJobKind(m_nViewKind.load());
    m_nViewKind.store(kind);
    if (!m_pWaitOwner)
        return false;
    const std::shared_ptr<IViewJob> job = findViewJob(kind);
    if (!job)
        return false;
    job->RunJob(*m_pWaitOwner);
    return true;
}

} // namespace corvane::transfer
