/*
 * Holds one process-wide set of services registered at run time: a setter overwrites its slot, and
 * the matching getter reads the slot back. Access takes no lock. Raw pointers are kept without
 * ownership, so a registered object has to be replaced by null before it is destroyed.
 */
#include "corvane/explorer/ExplorerInterfaces.h"

#include <utility>

namespace corvane::explorer {
namespace {

struct Registrations {
    KeypadLinkProvider keypadLink;
    IUserGroupStore *userGroups = nullptr;
    ReadJobRunner readJob;
    IAddStationDialogs *addDialogs = nullptr;
};

Registrations &registrations()
{
    static Registrations r;
    return r;
}

} // namespace

void SetKeypadLinkProvider(KeypadLinkProvider provider)
{
    registrations().keypadLink = std::move(provider);
}

IKeypadLink *keypadLink()
{
    // The provider runs anew for each call, so callers must test each result for null.
    const auto &provider = registrations().keypadLink;
    return provider ? provider() : nullptr;
}

void SetUserGroupStore(IUserGroupStore *store)
{
    registrations().userGroups = store;
}

IUserGroupStore *userGroupStore()
{
    return registrations().userGroups;
}

void SetReadJobRunner(ReadJobRunner runner)
{
    registrations().readJob = std::move(runner);
}

const ReadJobRunner &readJobRunner()
{
    return registrations().readJob;
}

void SetAddStationDialogs(IAddStationDialogs *dialogs)
{
    registrations().addDialogs = dialogs;
}

IAddStationDialogs *addStationDialogs()
{
    return registrations().addDialogs;
}

} // namespace corvane::explorer
