// The explorer pane: one tree of everything the user works on.
//
//   root (Tree Title 0)
//     drives (TT 1)
//       Modbus TCP channel (TT 2)      drives "<ip>_<name>_<model>", by text
//       Modbus RTU channel (TT 3)      drives "<no>_<name>_<model>", by number
//         drive
//           pages folder (Tree Drive Title 0)        application pages
//           parameter-groups folder (TDT 1)          groups of the data file
//           user-groups folder (TDT 2)               the drive's user groups
//           time-event (TT 9) or user-sequence (TT 10) editor, by model
//       keypad (TT 8)                  the keypad's groups
//     parameter files (TT 4)           open files with their groups
//     event log (TT 6), trip history (TT 5), result list (TT 7)
//
// Nodes carry no data: a node is recognised by its text and the texts of its
// ancestors, compared exactly with the language texts of sections
// "Tree Title" and "Tree Drive Title". Selecting a node makes its drive the
// main frame's current station and opens its view through the template
// registry; a right click offers the station and file commands; a
// double-click runs the read job of the open view; parameter rows dragged
// from the online view onto a user group of the current drive are added to
// that group.
//
// What the pane needs of the main frame and the program object comes
// through IExplorerHost; the parts built elsewhere come through
// ExplorerInterfaces.h.
//
// GUI thread only. The selected node is read from the tree whenever it is
// needed; no item pointer is kept across a rebuild.
#pragma once

#include "corvane/explorer/ExplorerInterfaces.h"
#include "corvane/shell/TemplateRegistry.h"

#include <QIcon>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

class QMenu;
class QMimeData;
class QTreeWidget;
class QTreeWidgetItem;

struct S_PARA_SPEC;

namespace corvane::connections {
class CCommConfig;
class CParmOnlineInfo;
class CParmOnlineMap;
}
namespace corvane::lang {
class CLangIni;
}
namespace corvane::parameters {
class CParmFileInfo;
class CParmFileStore;
}
namespace corvane::respak {
class ResourceLoader;
}

namespace corvane::explorer {

// The main frame's current station.
struct CurrentStation {
    int busType = 0;   // 0 Modbus TCP, 1 Modbus RTU, 2 ZP485
    int stationNo = 0;
    QString ip;
    QString key;       // "TCP_%s", "RTU_%d", "Keypad" or empty
};

// What the pane needs of the main frame and the program object.
class IExplorerHost {
public:
    virtual ~IExplorerHost() = default;

    // ---- Data ----
    // The language texts.
    virtual const lang::CLangIni &Texts() const = 0;
    // The communication configuration; null: no drives.
    virtual connections::CCommConfig *Config() = 0;
    // The registry of connected drives; null: no drive is registered.
    virtual connections::CParmOnlineMap *Registry() = 0;
    // The parameter-file store with the catalogue (diagram map, open files);
    // null: no pages and no files.
    virtual parameters::CParmFileStore *FileStore() = 0;
    // The template registry the Show calls go through; null: no view opens.
    virtual shell::CTemplateRegistry *Views() = 0;
    // The resource library with the 17 tree images; null: no images.
    virtual const respak::ResourceLoader *Resources() const = 0;
    // The model code of a model name; -1 when unknown.
    virtual int FindModelId(std::string_view modelName) const = 0;
    // The program's flags.
    virtual bool MakerGroupVisible() const = 0;
    virtual bool CommunicationPaused() const = 0;
    virtual bool KeypadConnected() const = 0;
    // False while the program has no main window: the pop-up commands then
    // do nothing.
    virtual bool HasMainWindow() const { return true; }

    // ---- Main frame state ----
    virtual CurrentStation GetCurrentStation() const = 0;
    virtual void SetCurrentStation(const CurrentStation &station) = 0;
    // The frame's title text (the caption drops the trailing line break).
    virtual void SetFrameTitle(const QString &text) = 0;
    // The product name (string 57344), the title when no station is current.
    virtual QString ProductName() const = 0;
    // The two node-chosen flags of the save and close commands.
    virtual void SetNodeChosen(bool parmFileNode, bool userGroupNode) = 0;
    // Brings a bottom pane (102 event log, 105 result list, 106 trip
    // history) to the front.
    virtual void RaisePane(int paneId) = 0;

    // ---- Commands ----
    // Whether a command id has a handler; an id without one is offered
    // disabled in the pop-up menu.
    virtual bool IsCommandEnabled(int id) const = 0;
    // Runs the handler of a command id; false when it has none.
    virtual bool DispatchCommand(int id) = 0;
};

// One item of the pop-up menu.
struct PopupItem {
    int command = 0;
    QString text;
    bool enabled = false;
};

class CExplorerPane : public QWidget
{
    Q_OBJECT

public:
    // The pop-up menu's command ids.
    enum : int {
        IdAddStation = 32880,
        IdDeleteStation = 32881,
        IdAddTcpStation = 32886,
        IdAddRtuStation = 32887,
        IdAdd485Station = 32888,
        IdSaveUserGroup = 32919,
        IdCloseUserGroup = 32920,
        IdSaveParmFile = 32938,
        IdCloseParmFile = 32961,
    };
    // Bottom panes raised by the three pane nodes.
    enum : int { PaneEventLog = 102, PaneResultList = 105, PaneTripHistory = 106 };
    // The control id of the tree, its object name "136".
    static constexpr int TreeId = 136;

    explicit CExplorerPane(IExplorerHost &host, QWidget *parent = nullptr);
    ~CExplorerPane() override;

    QTreeWidget *Tree() const { return m_tree; }

    // ---- Building ----
    // Clears and rebuilds the whole tree, then selects the drives node
    // (which runs the selection handling).
    void RebuildTree();
    // The same, after the maker-group word was typed.
    void RefreshTree();
    // 0 both channels, 2 the Modbus TCP channel, 3 the Modbus RTU channel;
    // any other kind only expands the drives node. Afterwards the current
    // drive's node (or the node below it that was selected) is selected
    // again when the drive is still listed; a current drive no longer listed
    // stops being current, as after its deletion.
    void RebuildChannelNodes(int kind);
    // Inserts a drive node with its folders under a channel node.
    QTreeWidgetItem *AddStationNode(const QString &text, QTreeWidgetItem *channel,
                                    const QString &modelName, const QString &codeVersion,
                                    const QString &applicationName, const S_PARA_SPEC *groups);
    void FillPageNodesUnder(QTreeWidgetItem *folder, const QString &modelName,
                            const QString &codeVersion, const QString &applicationName);
    // Refills the pages folder of the selected drive node.
    void FillPageNodes(const QString &modelName, const QString &codeVersion,
                       const QString &applicationName);
    void InsertGroupNodes(QTreeWidgetItem *parent, const S_PARA_SPEC *groups);
    // Fills a user-groups folder from the drive it belongs to.
    void FillUserGroupNodes(QTreeWidgetItem *folder);
    // Refills the user-groups folder of the current drive.
    void RefreshUserGroupNodes();
    bool IsCurrentStationNode(const QString &channelText, const QString &stationText) const;
    // A parameter file's node (its path) with its groups, last under the
    // parameter-files node; AddAllParmFileNodes for every open file.
    QTreeWidgetItem *AddParmFileNode(parameters::CParmFileInfo *file);
    void AddAllParmFileNodes();
    // The node of an open file's record; null when it has none in the tree.
    QTreeWidgetItem *ParmFileNode(const parameters::CParmFileInfo *file) const;
    // Deletes the node of a file's record (when still in the tree) and
    // forgets it.
    void RemoveParmFileNode(const parameters::CParmFileInfo *file);
    // 0 the keypad node is there; 1 it was removed because the link failed.
    int AddKeypadNode();
    void RemoveKeypadNode();
    // Rewrites the selected drive node's text from its station record; kind
    // 2 Modbus TCP, 3 Modbus RTU, 4 ZP485.
    void UpdateStationText(int kind);

    // ---- Behaviour ----
    // The selection handling of a node; 0 handled, 1 not decoded.
    int OnSelChanged(QTreeWidgetItem *node);
    int SetCurrentStationFromNode(const QString &channelText, const QString &stationText);
    // The items of the pop-up menu for the selected node; sets the bus of
    // the "Add" command.
    std::vector<PopupItem> PopupItems();
    // The bus for "Add" (32880): 0 none, 2 Modbus TCP, 3 Modbus RTU, 4 ZP485.
    int AddBus() const { return m_addBus; }
    // A right click at a point of the tree's viewport: selects the node
    // there, then opens the menu at the global position.
    void OnRClick(const QPoint &viewportPos, const QPoint &globalPos);
    // The pop-up command of an id, through the shell's dispatch; nothing
    // while the program has no main window.
    void OnPopupCommand(int id);
    // The double-click on the selected node; always 1 (nothing expands).
    int OnDblClick();
    // Selects the drive whose text before the first "_" equals `station`
    // under the channel node with exactly the text `channel`; 1 for an
    // empty channel text, else 0.
    int SelectStationNode(const QString &channel, const QString &station);
    void SelectPageNode(const QString &pageName);
    // Selects the pages folder that the selected node is or lies in, which
    // opens the start page; with that folder selected already, opens the
    // start page again.
    void SelectPagesFolder();
    // Node text under a point of the tree's viewport; empty when none.
    QString GetNodeTextAt(const QPoint &viewportPos) const;
    bool IsDropTarget(const QPoint &viewportPos) const;
    // Whether a node accepts a drop: a user group of the current drive, from
    // a drag of this process.
    bool AcceptsDrop(const QTreeWidgetItem *node, bool fromThisProcess) const;
    // The parameter numbers of dragged rows (CR between rows, TAB between
    // columns: group, code, ...); rows not found are left out.
    static std::vector<int> DropRowsToNumbers(const QString &rows, const S_PARA_SPEC *spec);
    // Adds the rows to the user group under a point; 0 added, 1 refused.
    int DropRows(const QPoint &viewportPos, const QString &rows, bool fromThisProcess);
    int SetFrameTitle(const QString &text);
    void ShowApplicationPage(const QString &pageName);

    // The current drive's record, looked up now by the current key; null
    // when not registered.
    std::shared_ptr<connections::CParmOnlineInfo> CurrentRecord() const;
    // The language text of [Tree Title] or [Tree Drive Title] key k.
    QString TreeTitle(int key) const;
    QString TreeDriveTitle(int key) const;
    // True for the parameter-files node itself (not for a null node).
    bool IsParmFilesNode(const QTreeWidgetItem *node) const;

    // The standard group names, index 0-12.
    static const std::vector<QString> &StandardGroupNames();
    // The index (0-16) of a node's image; -1 when it has none of the list.
    int NodeImage(const QTreeWidgetItem *node) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString Text(std::string_view section, std::string_view key) const;
    QTreeWidgetItem *InsertNode(QTreeWidgetItem *parent, const QString &text, int image,
                                int index = -1);
    QTreeWidgetItem *DrivesNode() const;
    QTreeWidgetItem *FindChild(QTreeWidgetItem *parent, const QString &text) const;
    void AddChannelDrives(QTreeWidgetItem *channel, int bus);
    void RebuildChannelNodesOf(int kind);
    // After a channel rebuild: the selection and the current station follow
    // the rebuilt nodes (RebuildChannelNodes).
    void FollowCurrentStation(const std::function<bool(const QString &)> &rebuilt,
                              const QString &selectedChannel, const QStringList &selectedPath);
    QString StationKeyOf(const QString &channelText, const QString &stationText) const;
    void LoadImages();

    IExplorerHost &m_host;
    QTreeWidget *m_tree = nullptr;
    std::vector<QIcon> m_images;
    QTreeWidgetItem *m_root = nullptr;
    QTreeWidgetItem *m_drives = nullptr;
    QTreeWidgetItem *m_parmFiles = nullptr;
    QTreeWidgetItem *m_keypad = nullptr;
    QTreeWidgetItem *m_eventLog = nullptr;
    QTreeWidgetItem *m_tripHistory = nullptr;
    QTreeWidgetItem *m_resultList = nullptr;
    std::map<const parameters::CParmFileInfo *, QTreeWidgetItem *> m_fileNodes;
    int m_addBus = 0;
    bool m_inSelection = false;    // OnSelChanged runs
    bool m_rebuildQueued = false;  // a rebuild asked for from inside it
};

// Sets the explorer entries of shellHooks() (rebuildTree,
// rebuildChannelNodes, refreshTree, selectStationNode, fillPageNodes,
// updateStationText, selectPageNode) to this pane; RemoveShellHooks clears
// them again.
void InstallShellHooks(CExplorerPane &pane);
void RemoveShellHooks();

} // namespace corvane::explorer
