// The wizard command of the main frame (Drive -> Wizard, 716, and the
// toolbar's 32905), enabled while a drive (not the keypad) is current.
#pragma once

#include "corvane/wizardhost/WizardInstallDlg.h"

namespace corvane::shell {
class CHalvexApp;
}

namespace corvane::wizardhost {

inline constexpr int IdWizardCommand = 32905;
inline constexpr int IdWizardMenuItem = 716;

// The wizard of the current drive: nothing unless it is registered; a code
// version whose name (the text up to its first '.') is listed under
// [Code Version Name] gets the box "<name> <WizardMsg>"; otherwise the
// specs are loaded and the plug-in runs, and the host dialog is shown when
// the plug-in ended with Install and the program is not closing. Returns
// the host dialog's result, or -1 when it was not shown.
int RunWizardCommand(IWizardHostFrame& host);

// Adds the command's registration on the main frame to the shell's hooks.
void registerWizardHost(shell::CHalvexApp& app);

} // namespace corvane::wizardhost
