// Menus built from the language file each time they open.
//
// A placeholder menu holds no items of its own: every time it is about to
// show, it removes the items it made before and adds the items that its
// section of the loaded language file lists, with ids computed from their
// places and with the states of that moment. So the captions follow the
// language, and the states the moment of opening.
//
// Section layout for a menu group g: key "Count" (a decimal number of
// entries) and keys "0" ... "Count-1" with the captions; the caption "Split"
// is no item but puts a separator before the next one. The top-level item i
// becomes a sub-menu when the sub-menu section of (g, i) has a Count of 1
// or more.
//
// CControlMenuBuilder is the common part; CControlMenu is the main frame's
// variant (sections "g" and "g-i", commands 700-899) and CControlMenu_Report
// the report window's (sections "Report_g", commands 900-909). Other windows
// derive their own variants from the builder.
//
// GUI thread only.
#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::lang {
class CLangIni;
}

namespace corvane::shell {
class CMainFrame;
}

namespace corvane::menus {

// The entry count of a section: the decimal prefix of "Count"; 0 when it is
// missing, empty, not a number or negative; at most MaxItems (a larger value
// counts as MaxItems, with a trace line), so a damaged file cannot freeze a
// menu.
int ParseCount(std::string_view text);
constexpr int MaxItems = 100;

class CControlMenuBuilder : public QObject
{
    Q_OBJECT

public:
    // Fills `menu` each time it is about to show. group < 0 adds nothing.
    CControlMenuBuilder(QMenu *menu, const lang::CLangIni &texts, int group, int subGroup);
    ~CControlMenuBuilder() override;

    int Group() const { return m_group; }
    int SubGroup() const { return m_subGroup; }
    QMenu *Menu() const { return m_menu; }

    // Removes the items made before and adds the section's items now.
    void Fill();

    struct ItemState {
        bool enabled = true;
        bool visible = true;
        bool checked = false;
        bool checkable = false;
    };

protected:
    // The section of this placeholder.
    virtual std::string Section() const = 0;
    // The section of the sub-menu of top-level item i; empty: no sub-menus.
    virtual std::string SubSection(int index) const = 0;
    // The command id of item i.
    virtual int ItemId(int index) const = 0;
    // The state of item i (a sub-menu when `popup`).
    virtual ItemState State(int index, int id, bool popup) const = 0;
    // Makes the builder of the sub-menu of top-level item i.
    virtual CControlMenuBuilder *MakeSubMenu(QMenu *menu, int index) const = 0;
    // Runs the command of an item.
    virtual void Dispatch(int id) = 0;

    const lang::CLangIni &Texts() const { return m_texts; }

private:
    QPointer<QMenu> m_menu;
    const lang::CLangIni &m_texts;
    int m_group;
    int m_subGroup;
    std::vector<QPointer<QAction>> m_made; // items and sub-menu entries
    std::vector<QPointer<QMenu>> m_subMenus;
};

// The main frame's run-time menus: sections "g" (top level) and "g-s"
// (sub-menus). Top-level item i of group g has id 700 + 10 g + i; a
// sub-menu item i of top-level item s has id 800 + 10 s + i in group 0,
// 820 + 10 s + i in group 1 and 800 + 10 (g + s) + i in the other groups.
// An item is enabled while its command is (CMainFrame::IsCommandEnabled)
// and the menu's own state allows it; a sub-menu entry by the menu's state
// alone.
class CControlMenu : public CControlMenuBuilder
{
    Q_OBJECT

public:
    CControlMenu(shell::CMainFrame &frame, QMenu *menu, int group, int subGroup = -1);

    static int TopLevelId(int group, int index) { return 700 + 10 * group + index; }
    static int SubMenuId(int group, int subGroup, int index);
    // The menu's own state of an item, from the frame's queries.
    static ItemState MenuState(const shell::CMainFrame &frame, int group, int subGroup, int index);

protected:
    std::string Section() const override;
    std::string SubSection(int index) const override;
    int ItemId(int index) const override;
    ItemState State(int index, int id, bool popup) const override;
    CControlMenuBuilder *MakeSubMenu(QMenu *menu, int index) const override;
    void Dispatch(int id) override;

private:
    shell::CMainFrame &m_frame;
};

// The report window's menus: section "Report_g" of group g, without
// sub-menus. Item i has id 900 + 4 g + i (a "Split" uses up its index, and
// items past index 3 take the next group's ids); no item is disabled, and
// item 1 of group 2 (the Show Diff toggle, 909) is checked while the
// window's flag is on. An item's command goes to the window's handler.
class CControlMenu_Report : public CControlMenuBuilder
{
    Q_OBJECT

public:
    using FlagQuery = std::function<bool()>;
    using Handler = std::function<void(int id)>;

    CControlMenu_Report(QMenu *menu, const lang::CLangIni &texts, int group, FlagQuery showDiff,
                        Handler handler);

    static int ItemIdOf(int group, int index) { return 900 + 4 * group + index; }

protected:
    std::string Section() const override;
    std::string SubSection(int index) const override;
    int ItemId(int index) const override;
    ItemState State(int index, int id, bool popup) const override;
    CControlMenuBuilder *MakeSubMenu(QMenu *menu, int index) const override;
    void Dispatch(int id) override;

private:
    FlagQuery m_showDiff;
    Handler m_handler;
};

} // namespace corvane::menus
