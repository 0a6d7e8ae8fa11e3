// Registers the offline parameter view (template 3, "ParmOfflineView", its
// Show call CParmOfflineView::ShowParmFile(path, group)), the user-group view
// (template 5, "ParmUserView", CParmUserView::ShowCurrentStation(name), with
// its read job and the frame's refill hook), the explorer's
// user-group store, and, once the main frame exists, the store's tree nodes
// and the commands of parameter files (new, open, save, close, undo, redo)
// and user groups (new, open, save, close) with their enable rules. Called
// by registerParmViews(app).
#pragma once

#include <QString>

#include <functional>

namespace corvane::respak {
class ResourceLoader;
}
namespace corvane::shell {
class CHalvexApp;
class CMainFrame;
}

namespace corvane::parmviews {

class IOnlineViewHost;

// `online` is the online view's host, which the user-group view shares.
void registerParmFileViews(shell::CHalvexApp &app, IOnlineViewHost &online);

// The language text of [section] key; empty when missing.
using TextLookup = std::function<QString(const QString &section, const QString &key)>;

// The frame part: the store's tree nodes and the commands, on `frame`
// (file filters from the resource strings 9 and 8).
void registerParmFileCommands(shell::CMainFrame &frame, const respak::ResourceLoader &resources,
                              TextLookup text);

} // namespace corvane::parmviews
