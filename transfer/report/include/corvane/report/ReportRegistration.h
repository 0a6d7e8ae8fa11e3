// The parameter report's place in the program: the report window that the
// main frame makes (shellHooks().createReportWindow) and the frame's report
// commands 32945, 32988 and 704.
#pragma once

namespace corvane::shell {
class CHalvexApp;
}

namespace corvane::transfer {

// Called by the program's start-up, before the main frame is made.
void registerReports(shell::CHalvexApp &app);

} // namespace corvane::transfer
