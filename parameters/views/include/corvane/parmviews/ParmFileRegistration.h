// Registers the offline parameter view (template 3, "ParmOfflineView", its
// Show call CParmOfflineView::ShowParmFile(path, group)), the explorer's
// user-group store, and, once the main frame exists, the store's tree nodes
// and the commands of parameter files (new, open, save, close, undo, redo)
// and user groups (new, open, save, close) with their enable rules. Called
// by registerParmViews(app).
#pragma once

namespace corvane::shell {
class CHalvexApp;
}

namespace corvane::parmviews {

void registerParmFileViews(shell::CHalvexApp &app);

} // namespace corvane::parmviews
