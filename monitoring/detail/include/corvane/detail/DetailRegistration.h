// Registers the monitoring windows with the program: the drive detail
// view's document template (template 4, "NodeDetailForm") whose Show call is
// CNodeDetailForm::RefreshStation, with the view's rebinding when its
// subwindow is activated, and the trip history as pane 106's content. Call
// once at start-up, after the program object exists and before the main
// frame is made.
#pragma once

namespace corvane::shell {
class CHalvexApp;
class CTemplateRegistry;
}

namespace corvane::detail {
class INodeDetailHost;
}

namespace corvane::monitoring {

// On the program object: the hosts are the program object and its main
// frame.
void registerDetailViews(shell::CHalvexApp &app);

// The detail view's template on a template registry and a host of the
// caller's, which must outlive every view made.
void registerDetailViews(shell::CTemplateRegistry &templates, detail::INodeDetailHost &host);

} // namespace corvane::monitoring
