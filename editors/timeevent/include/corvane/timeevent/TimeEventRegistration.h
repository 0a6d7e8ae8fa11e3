// Registers the time-event editor with the program: template 8's hooks
// (the Show call is CTimeEventFView::RefreshView) and the view's host on the
// program object and its main frame. Call once at start-up, after the
// program object exists and before the main frame is made.
#pragma once

namespace corvane::shell {
class CHalvexApp;
class CTemplateRegistry;
}

namespace corvane::timeevent {

class ITimeEventHost;

void registerTimeEventView(shell::CHalvexApp &app);

// The same on a template registry and a host of the caller's, which must
// outlive every view made.
void registerTimeEventView(shell::CTemplateRegistry &templates, ITimeEventHost &host);

} // namespace corvane::timeevent
