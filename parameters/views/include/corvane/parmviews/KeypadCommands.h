// The main frame's keypad commands: connect (32897, and 822 of the run-time
// menus) while the keypad is not connected, disconnect (32898) while it is.
// Connecting adds the explorer's keypad node, which opens the keypad view,
// its link and its data; the frame's keypad-connected flag follows.
// GUI thread only.
#pragma once

namespace corvane::shell {
class CMainFrame;
}

namespace corvane::parmviews {

enum KeypadCommandId : int {
    IdKeypadConnect = 32897,
    IdKeypadDisconnect = 32898,
    IdRunKeypadConnect = 822,
};

// When not connected: the keypad node is added; connected once that worked.
void OnKeypadConnect(shell::CMainFrame &frame);
// When connected: not connected any more, and the keypad node goes away.
void OnKeypadDisconnect(shell::CMainFrame &frame);
// The keypad-connected flag is 0.
bool IsKeypadDisconnected(const shell::CMainFrame &frame);

// The three handlers with their enable rules, on this frame.
void RegisterKeypadCommands(shell::CMainFrame &frame);
// Adds RegisterKeypadCommands to ShellHooks::frameCommands, so that the
// program's new frame gets them.
void registerKeypadCommands();

} // namespace corvane::parmviews
