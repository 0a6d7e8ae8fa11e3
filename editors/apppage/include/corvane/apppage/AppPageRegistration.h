// Registers the application page view with the program: template 7
// ("ApplicationView"), whose Show call opens the named page
// (CApplicationView::OpenDiagram). Call once at start-up, after the program
// object exists and before the main frame is made.
#pragma once

namespace corvane::shell {
class CHalvexApp;
class CTemplateRegistry;
}

namespace corvane::apppage {

class IAppPageHost;

// On the program object: the view's host is the program object and its main frame.
void registerAppPageView(shell::CHalvexApp &app);
// The same on a template registry and a host of the caller's, which must
// outlive every view made.
void registerAppPageView(shell::CTemplateRegistry &templates, IAppPageHost &host);

} // namespace corvane::apppage
