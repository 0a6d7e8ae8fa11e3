/*
 * Supplies the graph dialog's variant of the menu builder: section names starting with "Graphic_",
 * and item states taken from the dialog's run state and view settings. The base class asks for
 * them while it fills an opening menu, and a chosen item goes back to the dialog by id. The paused
 * flag comes from a separate query handed on to sub-menus.
 */
#include "corvane/menus/ControlMenuGraphic.h"

#include "corvane/shell/ShellHooks.h"

namespace corvane::menus {

CControlMenu_Graphic::CControlMenu_Graphic(shell::IGraphDialog &dialog, const lang::CLangIni &texts,
                                           std::function<bool()> paused, QMenu *menu, int group,
                                           int subGroup)
    : CControlMenuBuilder(menu, texts, group, subGroup)
    , m_dialog(dialog)
    , m_paused(std::move(paused))
{
}

std::string CControlMenu_Graphic::Section() const
{
    // Group 1 alone gives "Graphic_1", and with sub-group 2 "Graphic_1-2", the same name
    // SubSection() forms from the parent's side.
    std::string section = "Graphic_" + std::to_string(Group());
    if (SubGroup() >= 0)
        section += "-" + std::to_string(SubGroup());
    return section;
}

std::string CControlMenu_Graphic::SubSection(int index) const
{
    if (SubGroup() >= 0)
        return {};
    return "Graphic_" + std::to_string(Group()) + "-" + std::to_string(index);
}

int CControlMenu_Graphic::ItemId(int index) const
{
    // The sub-group does not enter a sub-menu id, only the group and index do.
    return SubGroup() < 0 ? TopLevelId(Group(), index) : SubMenuId(Group(), index);
}

CControlMenuBuilder::ItemState CControlMenu_Graphic::MenuState(shell::IGraphDialog &dialog, bool paused,
                                                               int group, int subGroup, int index)
{
    ItemState state;
    if (subGroup >= 0) {
        // The save-screen formats carry no state; the view choice follows
        // the run state and shows the current view.
        if (group != 0) {
            state.enabled = dialog.IsMonitorStopped() != 0;
            state.checkable = index == 0 || index == 1;
            // A view mode other than 0 or 1 leaves both items unchecked.
            state.checked = (index == 0 && dialog.ViewMode() == 0) || (index == 1 && dialog.ViewMode() == 1);
        }
        return state;
    }
    if (group == 0) {
        // The other places of this group stay enabled during a run.
        if (index == 0 || index == 1 || index == 2 || index == 4 || index == 7)
            state.enabled = dialog.IsMonitorStopped() != 0;
    } else if (group == 1) {
        // Items 0 and 1 test the same query in opposite ways, so just one of them is enabled at a
        // time. Item 9 shows the paused flag and is never disabled here.
        switch (index) {
        case 0:
            state.enabled = dialog.IsMonitorStopped() != 0;
            break;
        case 1:
            state.enabled = dialog.IsMonitorStopped() == 0;
            break;
        case 3:
            state.enabled = dialog.IsMonitorRunWithoutRecord() != 0;
            break;
        case 4:
            state.enabled = dialog.IsRecordRun() != 0;
            break;
        case 6:
            state.enabled = dialog.IsMonitorRunWithoutTrigger() != 0;
            break;
        case 7:
            state.enabled = dialog.IsTriggerRun() != 0;
            break;
        case 9:
            state.checkable = true;
            state.checked = paused;
            break;
        default:
            break;
        }
    } else if (group == 2) {
        if (index == 2 || index == 3 || index == 4) {
            state.checkable = true;
            state.checked = (index == 2 ? dialog.AutoScale() : index == 3 ? dialog.ShowGrid() : dialog.ShowLegend()) != 0;
        }
    }
    return state;
}

CControlMenuBuilder::ItemState CControlMenu_Graphic::State(int index, int, bool) const
{
    // The flag is queried anew at each opening, and an empty query counts as not paused.
    return MenuState(m_dialog, m_paused && m_paused(), Group(), SubGroup(), index);
}

CControlMenuBuilder *CControlMenu_Graphic::MakeSubMenu(QMenu *menu, int index) const
{
    // The query is copied, so parent and sub-menu each hold their own; the dialog is shared by
    // reference and must outlive both.
    return new CControlMenu_Graphic(m_dialog, Texts(), m_paused, menu, Group(), index);
}

void CControlMenu_Graphic::Dispatch(int id)
{
    m_dialog.OnMenuCommand(id);
}

} // namespace corvane::menus
