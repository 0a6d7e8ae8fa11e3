// The read and write jobs of the open views, as the transfer worker finds
// them.
//
// A view that offers a job to the wait dialog registers it under its view
// kind while it is open and removes it when it goes away. The worker looks
// the kind up when its job starts and keeps the entry alive (shared) until
// the job returns, so a view that goes away meanwhile never leaves the
// worker with a dangling entry; the entry itself must then stop touching
// the view (the online view's entry checks a guarded pointer).
//
// Any thread.
#pragma once

#include <memory>

namespace corvane::transfer {

class CDlgReadParm;

// The view kinds of the wait dialog.
enum ViewJobKind : int {
    ViewJobOnline = 0,        // online parameter view: read all
    ViewJobUser = 1,          // user-group view: read all
    ViewJobApplication = 2,   // application page: read all
    ViewJobKeypad = 3,        // keypad view: read all
    ViewJobTimeEventLoad = 4, // time-event schedule: read from the drive
    ViewJobTimeEventSave = 5, // time-event schedule: write to the drive
    ViewJobUserSeq = 6,       // user sequence: read from the drive
};
inline constexpr int ViewJobKindCount = 7;

// The kind a wait dialog's view kind runs as: 0 to 5 as they are, any other
// value the user-sequence read (6).
int effectiveViewJobKind(int viewKind);

class IViewJob
{
public:
    virtual ~IViewJob() = default;
    // Runs on the worker thread while the wait dialog is modal. Reports its
    // progress through the dialog (PostStatus), stops at its next check once
    // the dialog's cancel flag is set, and returns when done. The result is
    // not used by the worker.
    virtual int RunJob(CDlgReadParm &dialog) = 0;
};

// Makes `job` the current job of its kind, replacing an earlier one. Kinds
// outside 0 to 6 are ignored.
void registerViewJob(int kind, std::shared_ptr<IViewJob> job);
// Removes the job of the kind when it is `job` (a later registration of
// another view stays).
void unregisterViewJob(int kind, const IViewJob *job);
// The current job of the kind; null when none is registered.
std::shared_ptr<IViewJob> findViewJob(int kind);

} // namespace corvane::transfer
