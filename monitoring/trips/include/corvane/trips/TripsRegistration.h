// Registers the trip history as the content of the main frame's pane 106
// (shellHooks().tripHistory): made when the pane is first shown, its texts
// on a language change, its refill after a new record and its detail's
// names after changed words. Call once at start-up, before the main frame
// is made.
#pragma once

namespace corvane::shell {
class CHalvexApp;
}

namespace corvane::trips {

class ITripHost;

void registerTripHistory(shell::CHalvexApp &app);
// The same with a host of the caller's, which must outlive every pane made.
void registerTripHistory(ITripHost &host);

} // namespace corvane::trips
