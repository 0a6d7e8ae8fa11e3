// The two locks of a registry of connected drives, shared with the records it
// holds so that a record's own operations (the run commands) can take the
// lookup lock too.
//
// Debug builds keep a per-thread record of the registry locks each thread
// holds and abort when a thread takes the lookup lock while it holds only the
// structure lock: the lock order is lookup first, always.
#pragma once

#include <mutex>

namespace corvane::connections {

class RegistryLocks {
public:
    void lockLookup();
    void unlockLookup();
    void lockStructure();
    void unlockStructure();
    // Whether this thread holds the lookup lock (always true in builds
    // without the check).
    bool holdsLookup() const;

private:
    std::recursive_mutex lookup_;
    std::recursive_mutex structure_;
};

// Holds the lookup lock of `locks` (which may be null: nothing to lock).
class RegistryLookupGuard {
public:
    explicit RegistryLookupGuard(RegistryLocks* locks) : locks_(locks)
    {
        if (locks_)
            locks_->lockLookup();
    }
    ~RegistryLookupGuard()
    {
        if (locks_)
            locks_->unlockLookup();
    }
    RegistryLookupGuard(const RegistryLookupGuard&) = delete;
    RegistryLookupGuard& operator=(const RegistryLookupGuard&) = delete;

private:
    RegistryLocks* locks_;
};

} // namespace corvane::connections
