// Registers the parameter views with the program: the online view's
// document template (template 2, "ParmOnlineView") and ShowParmOnline's
// call, CParmOnlineView::ShowCurrentStation(group); the keypad view's
// (template 6, "ParmKeypadView") and ShowParmKeypad's, Refresh(number).
// Call once at start-up, after the program object exists and before the
// main frame is made.
#pragma once

namespace corvane::shell {
class CHalvexApp;
class CTemplateRegistry;
}

namespace corvane::parmviews {

class IOnlineViewHost;
class IKeypadViewHost;

// On the program object: the views' hosts are the program object and its
// main frame. The keypad view comes too (registerKeypadView), and the
// keypad commands join the new frame's commands (registerKeypadCommands).
void registerParmViews(shell::CHalvexApp &app);

// The same on a template registry and a host of the caller's, which must
// outlive every view made: the template's hooks, the main frame's hooks
// (refreshOnlineGroup, onlineViewStationKey, stationDeleted) and the
// explorer's read-job runner (the wait dialog for every view kind).
void registerParmViews(shell::CTemplateRegistry &templates, IOnlineViewHost &host);

// The keypad view (template 6, "ParmKeypadView"): its hooks (the Show call
// is CParmKeypadView::Refresh(number)) and the explorer's keypad link, the
// open keypad view's (none once it is closed). `templates` and `host` must
// outlive every view made.
void registerKeypadView(shell::CTemplateRegistry &templates, IKeypadViewHost &host);

} // namespace corvane::parmviews
