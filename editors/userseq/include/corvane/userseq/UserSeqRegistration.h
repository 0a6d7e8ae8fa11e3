// Registers the user-sequence view with the program: template 9's hooks
// (create, and show: bind the current station, then RefreshDiagram) and the
// view's host on the program object. Call once at start-up, after the
// program object exists and before the main frame is made.
#pragma once

namespace corvane::shell {
class CHalvexApp;
class CTemplateRegistry;
}

namespace corvane::userseq {

class IUserSeqHost;

// On the program object: the host is the program object and its main frame.
void registerUserSeqView(shell::CHalvexApp &app);

// The same on a template registry and a host of the caller's, which must
// outlive every view made.
void registerUserSeqView(shell::CTemplateRegistry &templates, IUserSeqHost &host);

} // namespace corvane::userseq
