// Registers the drive detail view with the program: its document template
// (template 4, "NodeDetailForm") whose Show call is
// CNodeDetailForm::RefreshStation, and the view's rebinding when its
// subwindow is activated. Call once at start-up, after the program object
// exists and before the main frame is made.
#pragma once

namespace corvane::shell {
class CHalvexApp;
class CTemplateRegistry;
}

namespace corvane::detail {

class INodeDetailHost;

// On the program object: the view's host is the program object and its
// main frame.
void registerDetailViews(shell::CHalvexApp &app);

// The same on a template registry and a host of the caller's, which must
// outlive every view made.
void registerDetailViews(shell::CTemplateRegistry &templates, INodeDetailHost &host);

} // namespace corvane::detail
