// The registry of the open views' jobs.
#include "corvane/transfer/ViewJobs.h"

#include <array>
#include <mutex>
#include <utility>

namespace corvane::transfer {

namespace {

// Holds at most one shared job per view kind in an array under one mutex. A lookup hands out its
// own shared_ptr, so a job that is being run stays alive even if it is replaced or unregistered
// meanwhile.
struct Registry {
    std::mutex mutex;
    std::array<std::shared_ptr<IViewJob>, ViewJobKindCount> jobs;
};

Registry &registry()
{
    static Registry r;
    return r;
}

bool validKind(int kind) { return kind >= 0 && kind < ViewJobKindCount; }

} // namespace

int effectiveViewJobKind(int viewKind)
{
    return viewKind >= ViewJobOnline && viewKind <= ViewJobTimeEventSave ? viewKind : ViewJobUserSeq;
}

void registerViewJob(int kind, std::shared_ptr<IViewJob> job)
{
    if (!validKind(kind))
        return;
    Registry &r = registry();
    std::shared_ptr<IViewJob> old;
    {
        std::lock_guard lock(r.mutex);
        old = std::exchange(r.jobs[kind], std::move(job));
    }
    // `old` is released outside the lock.
}

void unregisterViewJob(int kind, const IViewJob *job)
{
    if (!validKind(kind))
        return;
    Registry &r = registry();
    // Declared before the lock, so a job released here is destroyed after the unlock and its
    // destructor may call the registry.
    std::shared_ptr<IViewJob> old;
    {
        std::lock_guard lock(r.mutex);
        // If A was replaced by B, a late unregister of A leaves B in place.
        if (r.jobs[kind].get() == job)
            old = std::move(r.jobs[kind]);
    }
}

std::shared_ptr<IViewJob> findViewJob(int kind)
{
    if (!validKind(kind))
        return nullptr;
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    return r.jobs[kind];
}

} // namespace corvane::transfer
