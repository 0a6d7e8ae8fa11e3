// Registers the online parameter view with the program: its document
// template (template 2, "ParmOnlineView") and ShowParmOnline's call,
// CParmOnlineView::ShowCurrentStation(group). Call once at start-up, after
// the program object exists and before the main frame is made.
#pragma once

namespace corvane::shell {
class CHalvexApp;
class CTemplateRegistry;
}

namespace corvane::parmviews {

class IOnlineViewHost;

// On the program object: the view's host is the program object and its
// main frame.
void registerParmViews(shell::CHalvexApp &app);

// The same on a template registry and a host of the caller's, which must
// outlive every view made: the template's hooks, the main frame's hooks
// (refreshOnlineGroup, onlineViewStationKey, stationDeleted) and the
// explorer's read-job runner (the wait dialog for every view kind).
void registerParmViews(shell::CTemplateRegistry &templates, IOnlineViewHost &host);

} // namespace corvane::parmviews
