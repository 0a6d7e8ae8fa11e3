/*
 * Hands the registration on to graphui, without using the app object.
 */
#include "corvane/graphui/GraphRegistration.h"

#include "corvane/graphui/GraphDialog.h"

namespace corvane::monitoring {

void registerGraphMonitor(shell::CHalvexApp &)
{
    graphui::registerGraphMonitor();
}

} // namespace corvane::monitoring
