// Registers the connection windows with the program: the connection
// overview as the view of template 1 ("ConnectionInfoView", whose Show call
// is SetViewMode(mode)) and the add-drive dialogs of the station commands.
// Call once at start-up, after the program object exists and before the
// main frame is made.
#pragma once

namespace corvane::shell {
class CHalvexApp;
class CTemplateRegistry;
}

namespace corvane::connectionsui {

class IConnectionsHost;

// On the program object, which is the host.
void registerConnectionsUi(shell::CHalvexApp &app);

// The same on a template registry and a host of the caller's, which must
// outlive every window made.
void registerConnectionsUi(shell::CTemplateRegistry &templates, IConnectionsHost &host);

// The host registered last; null before the first registration.
IConnectionsHost *connectionsHost();

} // namespace corvane::connectionsui
