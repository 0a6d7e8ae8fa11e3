/*
 * Turns sections of the language file into menu items whenever a menu opens. The aboutToShow
 * signal runs Fill(), which drops its earlier items, reads the captions and asks the virtual
 * methods of the variant for ids, states and sub-menus. A sub-menu gets a builder of its own and
 * is filled only when it opens in turn. A triggered item comes back through Dispatch() with its
 * id, which goes to the main frame or to the report window's handler.
 */
#include "corvane/menus/ControlMenu.h"

#include "corvane/lang/LangIni.h"
#include "corvane/shell/MainFrame.h"

#include <corvane/text.h>

#include <QAction>
#include <QLoggingCategory>
#include <QMenu>

namespace corvane::menus {
namespace {

Q_LOGGING_CATEGORY(lcMenus, "corvane.shell.menus", QtWarningMsg)

QString qs(const std::string &text)
{
    // The length is passed along, so a zero byte in the text does not cut it short.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

int ParseCount(std::string_view text)
{
    // Both bounds apply after parsing: "-3" gives 0, "100" stays 100 and "250" becomes 100 with a
    // warning.
    const int count = text::parseIntPrefix(text);
    if (count <= 0)
        return 0;
    if (count > MaxItems) {
        qCWarning(lcMenus) << "menu entry count" << count << "taken as" << MaxItems;
        return MaxItems;
    }
    return count;
}

// The menu is the QObject parent and deletes the builder with itself, so callers need not keep the
// pointer. The texts are held by reference and must outlive the menu.
CControlMenuBuilder::CControlMenuBuilder(QMenu *menu, const lang::CLangIni &texts, int group,
                                         int subGroup)
    : QObject(menu)
    , m_menu(menu)
    , m_texts(texts)
    , m_group(group)
    , m_subGroup(subGroup)
{
    connect(menu, &QMenu::aboutToShow, this, &CControlMenuBuilder::Fill);
}

CControlMenuBuilder::~CControlMenuBuilder() = default;

void CControlMenuBuilder::Fill()
{
    // The guarded pointer is null once the menu is destroyed.
    if (!m_menu)
        return;
    // Guarded pointers turn null when someone else deleted the object, and deleting null does
    // nothing. Deleting an action also takes it out of the menu.
    for (const QPointer<QAction> &action : m_made)
        delete action.data();
    m_made.clear();
    for (const QPointer<QMenu> &sub : m_subMenus)
        delete sub.data();
    m_subMenus.clear();
    // Tested after the removal, so such a menu ends up empty of built items.
    if (m_group < 0)
        return;

    const std::string section = Section();
    const int count = ParseCount(m_texts.GetString(section, "Count"));
    // A separator waits for the next real item, so several "Split" in a row give one and a
    // trailing one gives none. Captions Open, Split, Split, Close in group 0 give ids 700 and 703,
    // as skipped entries use up their index.
    bool split = false;
    for (int i = 0; i < count; ++i) {
        const std::string caption = m_texts.GetString(section, std::to_string(i));
        if (caption == "Split") {
            split = true;
            continue;
        }
        if (split) {
            m_made.emplace_back(m_menu->addSeparator());
            split = false;
        }
        const int id = ItemId(i);
        const std::string subSection = SubSection(i);
        const bool popup =
            !subSection.empty() && ParseCount(m_texts.GetString(subSection, "Count")) >= 1;
        QAction *action = nullptr;
        if (popup) {
            auto *sub = new QMenu(qs(caption), m_menu);
            sub->setObjectName(QStringLiteral("menu%1").arg(id));
            // The result is not kept: the new builder is a child of the sub-menu and goes when
            // that is deleted.
            MakeSubMenu(sub, i);
            m_subMenus.emplace_back(sub);
            action = m_menu->addMenu(sub);
        } else {
            action = m_menu->addAction(qs(caption));
            // The builder is the context object, so the connection ends with it; the id is copied
            // because the loop moves on.
            connect(action, &QAction::triggered, this, [this, id] { Dispatch(id); });
        }
        action->setData(id);
        const ItemState state = State(i, id, popup);
        action->setCheckable(state.checkable);
        action->setChecked(state.checked);
        action->setEnabled(state.enabled);
        action->setVisible(state.visible);
        m_made.emplace_back(action);
    }
}

// ---- The main frame's menus ----

CControlMenu::CControlMenu(shell::CMainFrame &frame, QMenu *menu, int group, int subGroup)
    : CControlMenuBuilder(menu, frame.Texts(), group, subGroup)
    , m_frame(frame)
{
}

// For example, item 2 of sub-menu 1 gets 812 in group 0 and 832 in group 1; in group 2 it gets 800
// + 10 * 3 + 2 = 832.
int CControlMenu::SubMenuId(int group, int subGroup, int index)
{
    if (group == 0)
        return 800 + 10 * subGroup + index;
    if (group == 1)
        return 820 + 10 * subGroup + index;
    return 800 + 10 * (group + subGroup) + index;
}

std::string CControlMenu::Section() const
{
    return SubGroup() < 0 ? std::to_string(Group())
                          : std::to_string(Group()) + "-" + std::to_string(SubGroup());
}

std::string CControlMenu::SubSection(int index) const
{
    // A sub-menu names no further section, which limits the nesting to two levels.
    if (SubGroup() >= 0)
        return {};
    return std::to_string(Group()) + "-" + std::to_string(index);
}

int CControlMenu::ItemId(int index) const
{
    return SubGroup() < 0 ? TopLevelId(Group(), index) : SubMenuId(Group(), SubGroup(), index);
}

// Places not listed here keep the defaults, enabled and visible. The rules go by index, so moving
// an entry in the language file moves it under another rule.
CControlMenuBuilder::ItemState CControlMenu::MenuState(const shell::CMainFrame &frame, int group,
                                                       int subGroup, int index)
{
    ItemState state;
    if (subGroup < 0) {
        if (group == 0) {
            // Undo, redo and the report ask their commands' owners (the
            // commands' rules).
            if (index == 1)
                state.enabled = frame.IsDriveCurrent();
            else if (index == 5)
                state.visible = false;
        } else if (group == 1) {
            if (index == 1)
                state.enabled = frame.IsStationCurrent();
            else if (index == 2 || index == 3)
                state.enabled = frame.IsTransferAvailable();
            else if (index == 6)
                state.enabled = frame.IsDriveCurrent();
            else if (index == 8)
                state.enabled = frame.IsEepromSaveAvailable();
        }
        return state;
    }
    if (group == 0 && (index == 2 || index == 3)) {
        if (subGroup == 0)
            state.enabled = frame.IsParmFileNodeChosen();
        else if (subGroup == 1)
            state.enabled = frame.IsUserGroupNodeChosen();
    } else if (group == 1 && subGroup == 0) {
        if (index == 0) {
            state.enabled = frame.IsRtuEnabled();
        } else if (index == 1) {
            state.enabled = frame.IsTcpEnabled();
        } else if (index == 2) {
            // Two separate conditions: the item can be shown and disabled at once.
            state.enabled = frame.IsKeypadDisconnected();
            state.visible = frame.KeypadViewShown();
        }
    }
    return state;
}

CControlMenuBuilder::ItemState CControlMenu::State(int index, int id, bool popup) const
{
    ItemState state = MenuState(m_frame, Group(), SubGroup(), index);
    // The command can only restrict the menu's own state further, and it is not asked when that
    // already says disabled.
    if (!popup)
        state.enabled = state.enabled && m_frame.IsCommandEnabled(id);
    return state;
}

// The index of the top-level item becomes the sub-group, from which the new builder derives its
// section and ids.
CControlMenuBuilder *CControlMenu::MakeSubMenu(QMenu *menu, int index) const
{
    return new CControlMenu(m_frame, menu, Group(), index);
}

void CControlMenu::Dispatch(int id)
{
    m_frame.DispatchCommand(id);
}

// ---- The report window's menus ----

CControlMenu_Report::CControlMenu_Report(QMenu *menu, const lang::CLangIni &texts, int group,
                                         FlagQuery showDiff, Handler handler)
    : CControlMenuBuilder(menu, texts, group, -1)
    , m_showDiff(std::move(showDiff))
    , m_handler(std::move(handler))
{
}

std::string CControlMenu_Report::Section() const
{
    return "Report_" + std::to_string(Group());
}

std::string CControlMenu_Report::SubSection(int) const
{
    return {};
}

int CControlMenu_Report::ItemId(int index) const
{
    return ItemIdOf(Group(), index);
}

CControlMenuBuilder::ItemState CControlMenu_Report::State(int index, int, bool) const
{
    ItemState state;
    if (Group() == 2 && index == 1) {
        state.checkable = true;
        // An empty query counts as off; calling an empty std::function would throw.
        state.checked = m_showDiff && m_showDiff();
    }
    return state;
}

CControlMenuBuilder *CControlMenu_Report::MakeSubMenu(QMenu *, int) const
{
    return nullptr; // no sub-menus: SubSection() names none
}

void CControlMenu_Report::Dispatch(int id)
{
    if (m_handler)
        m_handler(id);
}

} // namespace corvane::menus
