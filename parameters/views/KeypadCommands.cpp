// The main frame's keypad commands.
#include "corvane/parmviews/KeypadCommands.h"

#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"

#ifdef CORVANE_HAVE_EXPLORER
#include "corvane/explorer/ExplorerPane.h"
#endif

namespace corvane::parmviews {

void OnKeypadConnect(shell::CMainFrame &frame)
{
    if (frame.m_nKeypadConnected)
        return;
#ifdef CORVANE_HAVE_EXPLORER
    // The flag is set only when the pane reports 0. After a failed add, or in a build without the
    // explorer, it stays 0 and the connect command can be used again.
    if (explorer::CExplorerPane *pane = frame.ExplorerPane(); pane && pane->AddKeypadNode() == 0)
        frame.m_nKeypadConnected = 1;
#endif
}

void OnKeypadDisconnect(shell::CMainFrame &frame)
{
    if (!frame.m_nKeypadConnected)
        return;
    // Cleared before the pane is asked for, so the state returns to disconnected even when there
    // is no pane to remove a node from.
    frame.m_nKeypadConnected = 0;
#ifdef CORVANE_HAVE_EXPLORER
    if (explorer::CExplorerPane *pane = frame.ExplorerPane())
        pane->RemoveKeypadNode();
#endif
}

bool IsKeypadDisconnected(const shell::CMainFrame &frame)
{
    return frame.m_nKeypadConnected == 0;
}

void RegisterKeypadCommands(shell::CMainFrame &frame)
{
    shell::CMainFrame *f = &frame;
    // Both ids run the same handler under the same rule. The disconnect rule is its exact
    // opposite, so connect and disconnect are not enabled together.
    for (int id : {IdKeypadConnect, IdRunKeypadConnect}) {
        frame.SetCommandHandler(id, [f](int) { OnKeypadConnect(*f); });
        frame.SetCommandRule(id, [f] { return IsKeypadDisconnected(*f); });
    }
    frame.SetCommandHandler(IdKeypadDisconnect, [f](int) { OnKeypadDisconnect(*f); });
    frame.SetCommandRule(IdKeypadDisconnect, [f] { return !IsKeypadDisconnected(*f); });
}

void registerKeypadCommands()
{
    // No frame is needed yet: the hook gets one as its argument when it is called.
    shell::shellHooks().frameCommands.push_back([](shell::CMainFrame &frame) { RegisterKeypadCommands(frame); });
}

} // namespace corvane::parmviews
