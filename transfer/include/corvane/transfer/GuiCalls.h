// Calls from worker threads onto the GUI thread, in the order posted.
//
// The calls pass through a queue under a std::mutex, so that everything a
// worker wrote before posting is visible to the call on the GUI thread (and
// the other way round for runOnGui), also to ThreadSanitizer, which cannot
// see the locks inside Qt's event queue.
//
// A call must check for itself that what it touches still exists (a guarded
// pointer made on the GUI thread): the queue runs it whenever the GUI
// thread gets to it.
#pragma once

#include <functional>

namespace corvane::transfer {

// Makes the queue; call on the GUI thread, once the QApplication exists,
// before any worker posts. The wait dialog and the views do it when made.
void prepareGuiCalls();

// Queues `call` for the GUI thread; the caller does not wait.
void postToGui(std::function<void()> call);

// As postToGui, and the GUI thread is woken for it at once rather than at
// the end of the current batch's settling time: for the last call of a
// stream (a job's end), behind which nothing else will come.
void postToGuiPromptly(std::function<void()> call);

// Runs `call` on the GUI thread and returns when it has run (at once when
// called on the GUI thread). The GUI thread must not be waiting for the
// caller meanwhile.
void runOnGui(const std::function<void()> &call);

} // namespace corvane::transfer
