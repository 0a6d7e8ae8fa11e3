// The graph monitor's place in the program: the frame's graph-dialog slot
// and its graph command.
#pragma once

namespace corvane::shell {
class CHalvexApp;
}

namespace corvane::monitoring {

void registerGraphMonitor(shell::CHalvexApp &app);

} // namespace corvane::monitoring
