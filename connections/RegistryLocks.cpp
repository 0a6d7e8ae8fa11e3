/*
 * Locks and unlocks the two recursive mutexes of a registry. Without NDEBUG, each thread also
 * counts its holds per registry, which lets lockLookup stop the program on a wrong lock order;
 * with NDEBUG the calls go straight to the mutexes.
 */
#include "RegistryLocks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace corvane::connections {

#ifndef NDEBUG

namespace {

// What this thread holds of each registry's locks.
struct Held {
    const RegistryLocks* locks;
    int lookup;
    int structure;
};

thread_local std::vector<Held> heldLocks;

Held& held(const RegistryLocks* locks)
{
    const auto it = std::find_if(heldLocks.begin(), heldLocks.end(),
                                 [locks](const Held& h) { return h.locks == locks; });
    if (it != heldLocks.end())
        return *it;
    // The new entry may move the others in memory, so a returned reference must not be kept across
    // another call of held or forget.
    heldLocks.push_back({locks, 0, 0});
    return heldLocks.back();
}

void forget(const RegistryLocks* locks)
{
    std::erase_if(heldLocks, [locks](const Held& h) {
        return h.locks == locks && h.lookup == 0 && h.structure == 0;
    });
}

} // namespace

void RegistryLocks::lockLookup()
{
    Held& h = held(this);
    // Checked before locking, so the mistake is reported instead of ending in a deadlock. With
    // counts lookup 1 and structure 1 another lookup lock is fine; with 0 and 1 it aborts.
    if (h.structure > 0 && h.lookup == 0) {
        std::fputs("registry lock order: the lookup lock was taken while only the structure "
                   "lock was held\n",
                   stderr);
        std::abort();
    }
    lookup_.lock();
    ++h.lookup;
}

void RegistryLocks::unlockLookup()
{
    --held(this).lookup;
    lookup_.unlock();
    // Drops the entry once both counts are zero, which keeps the list short.
    forget(this);
}

void RegistryLocks::lockStructure()
{
    structure_.lock();
    ++held(this).structure;
}

void RegistryLocks::unlockStructure()
{
    --held(this).structure;
    structure_.unlock();
    forget(this);
}

bool RegistryLocks::holdsLookup() const
{
    return std::any_of(heldLocks.begin(), heldLocks.end(),
                       [this](const Held& h) { return h.locks == this && h.lookup > 0; });
}

#else

void RegistryLocks::lockLookup()
{
    lookup_.lock();
}

void RegistryLocks::unlockLookup()
{
    lookup_.unlock();
}

void RegistryLocks::lockStructure()
{
    structure_.lock();
}

void RegistryLocks::unlockStructure()
{
    structure_.unlock();
}

bool RegistryLocks::holdsLookup() const
{
    return true;
}

#endif

} // namespace corvane::connections
