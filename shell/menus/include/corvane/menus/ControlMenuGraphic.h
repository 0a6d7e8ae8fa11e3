// The graph monitoring window's run-time menus: sections "Graphic_g" (top
// level) and "Graphic_g-s" (sub-menus) of the language file. Top-level item
// i of group g has id 911 + 10 g + i; a sub-menu item i has id 951 + i in
// group 0 and 961 + i in the other groups. The states come from the graph
// dialog's queries and the communication pause flag at the moment the menu
// opens; a chosen item runs IGraphDialog::OnMenuCommand.
#pragma once

#include "corvane/menus/ControlMenu.h"

#include <functional>

namespace corvane::shell {
class IGraphDialog;
}

namespace corvane::menus {

class CControlMenu_Graphic : public CControlMenuBuilder
{
    Q_OBJECT

public:
    // `paused` answers the program's communication pause flag.
    CControlMenu_Graphic(shell::IGraphDialog &dialog, const lang::CLangIni &texts,
                         std::function<bool()> paused, QMenu *menu, int group, int subGroup = -1);

    static int TopLevelId(int group, int index) { return 911 + 10 * group + index; }
    static int SubMenuId(int group, int index) { return (group == 0 ? 951 : 961) + index; }
    // The state of an item from the dialog's queries.
    static ItemState MenuState(shell::IGraphDialog &dialog, bool paused, int group, int subGroup,
                               int index);

protected:
    std::string Section() const override;
    std::string SubSection(int index) const override;
    int ItemId(int index) const override;
    ItemState State(int index, int id, bool popup) const override;
    CControlMenuBuilder *MakeSubMenu(QMenu *menu, int index) const override;
    void Dispatch(int id) override;

private:
    shell::IGraphDialog &m_dialog;
    std::function<bool()> m_paused;
};

} // namespace corvane::menus
