// The transfer worker: one long drive job on its own thread, reporting to the
// one dialog that owns it.
//
// The owner dialog makes the worker, sets its owner, mode and view kind, and
// calls Start(). The worker runs the job of its mode; in the view-job mode
// it finds the open view of its kind (ViewJobs.h), runs that view's job with
// the wait dialog, and as its last act posts the dialog the job's end. The
// dialog then joins the thread and drops the worker. The worker never
// deletes itself and is never terminated: every stop is the job noticing the
// owner's cancel flag.
//
// The messages of the worker to its owners keep their numbers as named
// constants; on this platform they are queued calls onto the GUI thread.
#pragma once

#include <atomic>
#include <thread>

namespace corvane::transfer {

inline constexpr int WM_USER_BASE = 0x0400; // the first private message number
// Both value lists of a compare are ready.
inline constexpr int WM_COMPARE_RESULT = WM_USER_BASE + 202; // 0x4CA
// The up/down dialog's status text changed.
inline constexpr int WM_UPDOWN_STATUS = WM_USER_BASE + 203; // 0x4CB
// The wait dialog's status text changed.
inline constexpr int WM_READ_STATUS = WM_USER_BASE + 204; // 0x4CC
static_assert(WM_COMPARE_RESULT == 0x4CA && WM_UPDOWN_STATUS == 0x4CB && WM_READ_STATUS == 0x4CC);

class CDlgUpDownload;
class CDlgReadParm;

// An owner dialog whose job the worker runs (the compare dialog): the job of
// the mode on the worker thread, then, as the worker's last act, the notice
// that it has ended.
class ITransferJobOwner
{
public:
    virtual void RunTransferJob(int mode) = 0;
    virtual void PostJobEnded() = 0;

protected:
    ~ITransferJobOwner() = default;
};

class CThreadUpDownload
{
public:
    enum Mode : int {
        ModeNone = 0,
        ModeCompare = 1,  // compare of two parameter sources
        ModeUpload = 2,   // drive into a parameter file
        ModeDownload = 3, // parameter file into a drive
        ModeViewJob = 4,  // a view's read or write job in the wait dialog
    };

    CThreadUpDownload() = default;
    // Joins the thread when it still runs (the owner joins it first).
    ~CThreadUpDownload();
    CThreadUpDownload(const CThreadUpDownload &) = delete;
    CThreadUpDownload &operator=(const CThreadUpDownload &) = delete;

    // Set by the owner before Start().
    ITransferJobOwner *m_pCompareOwner = nullptr; // mode 1
    CDlgUpDownload *m_pUpDownOwner = nullptr;   // modes 2 and 3
    CDlgReadParm *m_pWaitOwner = nullptr;       // mode 4
    int m_nMode = ModeNone;

    // The view kind of mode 4; RunViewJob stores 6 for any kind outside
    // 0 to 5. Readable from any thread.
    int ViewKind() const { return m_nViewKind.load(); }
    void SetViewKind(int kind) { m_nViewKind.store(kind); }

    // Starts the thread, which runs Run(). Throws std::system_error when no
    // thread can be made (nothing runs then).
    void Start();
    bool Joinable() const { return m_thread.joinable(); }
    // Waits for the thread's end.
    void Join();

    // The worker's body: the job of the mode, then the owner's end notice.
    void Run();
    // Mode 4: the job of the view kind on the current view of that kind,
    // with the wait owner. Nothing runs when no view of the kind is open.
    // Returns whether a job ran.
    bool RunViewJob();

    // How threads are made; tests replace it to see a refused start. The
    // default runs the function on a new std::thread.
    using ThreadMaker = std::thread (*)(CThreadUpDownload &worker);
    static void SetThreadMaker(ThreadMaker maker);

private:
    std::atomic<int> m_nViewKind{0};
    std::thread m_thread;
};

} // namespace corvane::transfer
