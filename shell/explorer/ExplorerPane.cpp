/*
 * Shows stations, open parameter files and the keypad as a tree, and turns clicks and drops into
 * views, commands, read jobs and user-group additions. What a node is follows chiefly from its
 * text and its ancestors' texts, compared with titles from the language file. Selecting a node
 * runs OnSelChanged, which settles the host's current station; double-click and drop then build on
 * that station. Full and channel rebuilds delete nodes with the tree's signals blocked, restore a
 * selection afterwards, and wait for the event loop when a selection is still being handled.
 */
#include "corvane/explorer/ExplorerPane.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/lang/LangIni.h"
#include "corvane/parameters/ParmFileStore.h"
#include "corvane/parm/ParmServices.h"
#include "corvane/respak/ResourceLoader.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/text.h"
#include "corvane/text_qt.h"

#include <QApplication>
#include <QBitmap>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace corvane::explorer {

using shell::ShowArgs;
using shell::ViewKind;

namespace {

// The resource bitmaps of images 0-16, in list order.
constexpr std::array<int, 17> kImageBitmaps = {374, 375, 376, 377, 378, 379, 371, 372, 373,
                                               380, 381, 382, 383, 384, 540, 566, 181};

// Images of the nodes.
enum Image {
    // The values index kImageBitmaps and, after LoadImages, m_images: ImgTcp is 2 and so takes
    // bitmap 376. The list and this enum must be changed together. Position 4 has no name here but
    // must keep its place.
    ImgRoot = 0,
    ImgDrives = 1,
    ImgTcp = 2,
    ImgRtu = 3,
    ImgPages = 5,
    ImgGroupsFolder = 6,
    ImgUserGroups = 7,
    ImgParmFiles = 8,
    ImgEventLog = 9,
    ImgTripHistory = 10,
    ImgResultList = 11,
    ImgDrive = 12,
    ImgGroup = 13,
    ImgKeypad = 14,
    ImgTimeEvent = 15,
    ImgUserSeq = 16,
};

// Model ids as FindModelId returns them. AddStationNode gives drives of these two models one extra
// editor node.
constexpr int kTimeEventModel = 15;
constexpr int kUserSeqModel = 6;
// A bit of a group's nAttr; InsertGroupNodes leaves such groups out unless the host makes them
// visible.
constexpr int kMakerOnly = 0x8000;

QString textOf(const QTreeWidgetItem *node)
{
    return node ? node->text(0) : QString();
}

// The ancestor `levels` above a node (1 the parent); null when there is none.
const QTreeWidgetItem *ancestor(const QTreeWidgetItem *node, int levels)
{
    // Level 0 gives the node itself, and a null node gives null, so callers can chain this with
    // textOf without checks. From a group node, level 1 is its folder, 2 the drive and 3 the
    // channel.
    while (node && levels-- > 0)
        node = node->parent();
    return node;
}

// A drive node's text before the first "_".
QString beforeUnderscore(const QString &text)
{
    // Cutting at the first underscore keeps the address intact when the station name holds
    // underscores itself: "7_Fan_A_X" gives "7". A text without one is returned whole.
    const qsizetype at = text.indexOf(QLatin1Char('_'));
    return at < 0 ? text : text.left(at);
}

// The decimal station number of a drive node's text; 0 when it is none.
int stationNumber(const QString &text)
{
    // "12_Fan_X" gives 12, while "Fan_X" gives 0. A real station number 0 cannot be told from a
    // text without a number.
    bool ok = false;
    const int n = beforeUnderscore(text).trimmed().toInt(&ok, 10);
    return ok ? n : 0;
}

QString groupName(const S_GROUP_INFO &group)
{
    return text::fromRecord(text::field(group.szName, sizeof group.szName));
}

// The position of the first group named `name` in the parameter groups of a
// data file; -1 when none.
int specGroupIndex(const QString &name, const S_PARA_SPEC *spec)
{
    if (!spec || !spec->pGroup)
        return -1;
    // The index counts hidden groups too, so it is a position in pGroup and not the row of the
    // node in the tree. The views are given this index.
    for (int i = 0; i < spec->nGroup; ++i) {
        if (groupName(spec->pGroup[i]) == name)
            return i;
    }
    return -1;
}

// Stands in for specGroupIndex where no data file is known, and for keypad groups. The result is
// the position in StandardGroupNames, so "BAS" gives 2, and an unknown name gives -1.
int standardGroupIndex(const QString &name)
{
    const auto &names = CExplorerPane::StandardGroupNames();
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

QString qs(std::string_view bytes)
{
    return text::fromRecord(bytes);
}

// A copy of one configured station, taken under the configuration's lock.
struct StationCopy {
    QString address; // IP address or station number
    // Stays 0 for TCP stations, which are told apart by address instead.
    int number = 0;
    QString name;
    QString model;
    QString codeVersion;
    QString application;
};

// Copies whole stations so that the tree work and registry lookups of the callers run after Read
// has returned, outside the configuration's lock. A missing configuration gives an empty list.
std::vector<StationCopy> copyStations(connections::CCommConfig *config, int bus)
{
    std::vector<StationCopy> out;
    if (!config)
        return out;
    config->Read([&](const connections::CCommConfig::Data &d) {
        if (bus == connections::BusTcp) {
            for (const auto &r : d.tcpStations) {
                out.push_back({qs(text::field(r->stationIp)), 0, qs(text::field(r->stationName)),
                               qs(text::field(r->modelName)), qs(text::field(r->codeVer)),
                               qs(text::field(r->applicationName))});
            }
        } else {
            // A bus that is neither TCP nor RTU reads the ZP485 list.
            const auto &list = bus == connections::BusRtu ? d.rtuStations : d.zp485Stations;
            for (const auto &r : list) {
                out.push_back({QString::number(r->stationNo), r->stationNo,
                               qs(text::field(r->stationName)), qs(text::field(r->modelName)),
                               qs(text::field(r->codeVer)), qs(text::field(r->applicationName))});
            }
        }
    });
    return out;
}

QString stationText(const StationCopy &s)
{
    // The address must stay in front, because beforeUnderscore and stationNumber read it back from
    // the node text to identify the drive. Passing the three values in one arg call keeps a "%1"
    // inside a station name from being replaced.
    return QStringLiteral("%1_%2_%3").arg(s.address, s.name, s.model);
}

} // namespace

// The order matters as much as the names: standardGroupIndex turns a name into its position here,
// and that number is what the parameter views receive. Inserting a name in the middle shifts the
// numbers of those after it.
const std::vector<QString> &CExplorerPane::StandardGroupNames()
{
    static const std::vector<QString> names = {
        QStringLiteral("MAK"), QStringLiteral("DRV"), QStringLiteral("BAS"), QStringLiteral("ADV"),
        QStringLiteral("CON"), QStringLiteral("IN"),  QStringLiteral("OUT"), QStringLiteral("COM"),
        QStringLiteral("APP"), QStringLiteral("AUT"), QStringLiteral("APO"), QStringLiteral("PRT"),
        QStringLiteral("M2")};
    return names;
}

// Sets up an empty tree and its signal handling; the nodes appear when RebuildTree is called.
CExplorerPane::CExplorerPane(IExplorerHost &host, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QString::number(TreeId));
    m_tree->setColumnCount(1);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    // A double click starts a read of the node, so it must not also fold or unfold it.
    m_tree->setExpandsOnDoubleClick(false);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // This policy is what makes the tree emit customContextMenuRequested, on which the pop-up menu
    // depends.
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setIconSize(QSize(16, 16));
    m_tree->setStyleSheet(QStringLiteral("QTreeWidget { border: 1px solid rgb(233, 241, 254); }"));
    // Drag events of an item view arrive at its viewport, so both the drop permission and the
    // event filter belong there and not on the tree itself.
    m_tree->viewport()->setAcceptDrops(true);
    m_tree->viewport()->installEventFilter(this);
    layout->addWidget(m_tree);
    LoadImages();

    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current, QTreeWidgetItem *) {
                // The current item becomes null when the tree is emptied or the selection is taken
                // away on purpose; neither counts as a choice of a node.
                if (current)
                    OnSelChanged(current);
            });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *, int) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        OnDblClick();
        QApplication::restoreOverrideCursor();
    });
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        OnRClick(pos, m_tree->viewport()->mapToGlobal(pos));
    });
}

CExplorerPane::~CExplorerPane() = default;

void CExplorerPane::LoadImages()
{
    const respak::ResourceLoader *resources = m_host.Resources();
    // Loading again creates new icons, so NodeImage no longer recognises nodes built with the
    // earlier ones until they are rebuilt.
    m_images.clear();
    for (int id : kImageBitmaps) {
        QImage image = resources ? resources->bitmap(id) : QImage();
        if (image.isNull()) {
            // An empty icon holds the place of a missing bitmap. Skipping it would shift the later
            // images away from their Image values.
            m_images.emplace_back();
            continue;
        }
        QPixmap pixmap = QPixmap::fromImage(image);
        // The colour of the top left pixel counts as background: pixels of that colour become
        // transparent. The null test above guarantees that this pixel exists.
        pixmap.setMask(pixmap.createMaskFromColor(QColor::fromRgb(image.pixel(0, 0))));
        m_images.emplace_back(pixmap);
    }
}

int CExplorerPane::NodeImage(const QTreeWidgetItem *node) const
{
    if (!node)
        return -1;
    const QIcon icon = node->icon(0);
    if (icon.isNull())
        return -1;
    for (std::size_t i = 0; i < m_images.size(); ++i) {
        // A node's icon is a shared copy of the one in m_images and so has the same cache key; no
        // pixels need comparing. Missing images are passed over, since they identify nothing.
        if (!m_images[i].isNull() && m_images[i].cacheKey() == icon.cacheKey())
            return static_cast<int>(i);
    }
    return -1;
}

// ---- Texts ----

QString CExplorerPane::Text(std::string_view section, std::string_view key) const
{
    return qs(m_host.Texts().GetString(section, key));
}

// The titles label the nodes and also identify them later, so building and testing must use the
// same key. Should the language texts change, nodes built before keep their old titles and stop
// matching until RebuildTree runs.
QString CExplorerPane::TreeTitle(int key) const
{
    return Text("Tree Title", std::to_string(key));
}

// Key 0 is the folder of application pages, 1 the parameter groups and 2 the user groups; these
// three stand below each drive.
QString CExplorerPane::TreeDriveTitle(int key) const
{
    return Text("Tree Drive Title", std::to_string(key));
}

// ---- Building ----

QTreeWidgetItem *CExplorerPane::InsertNode(QTreeWidgetItem *parent, const QString &text, int image,
                                           int index)
{
    auto *node = new QTreeWidgetItem(QStringList{text});
    // An image number outside the list leaves the node without an icon instead of failing.
    if (image >= 0 && image < static_cast<int>(m_images.size()))
        node->setIcon(0, m_images[static_cast<std::size_t>(image)]);
    // Without a parent the index is ignored and the node is appended at the top level. Either way
    // the tree takes ownership of the node.
    if (!parent) {
        m_tree->addTopLevelItem(node);
    } else if (index < 0 || index >= parent->childCount()) {
        // A negative index or one past the end appends, so callers that compute an index equal to
        // the child count need no special case.
        parent->addChild(node);
    } else {
        parent->insertChild(index, node);
    }
    return node;
}

QTreeWidgetItem *CExplorerPane::DrivesNode() const
{
    return m_drives;
}

// Looks at direct children alone and compares texts exactly, with case. Of several equal texts the
// first one wins.
QTreeWidgetItem *CExplorerPane::FindChild(QTreeWidgetItem *parent, const QString &text) const
{
    if (!parent)
        return nullptr;
    for (int i = 0; i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == text)
            return parent->child(i);
    }
    return nullptr;
}

// Compares the pointer and not the text, so a node that happens to carry the same title is not
// mistaken for this one.
bool CExplorerPane::IsParmFilesNode(const QTreeWidgetItem *node) const
{
    return node && node == m_parmFiles;
}

void CExplorerPane::RefreshTree()
{
    RebuildTree();
}

void CExplorerPane::RebuildTree()
{
    if (m_inSelection) {
        // Items of the running selection handler must outlive it.
        if (!m_rebuildQueued) {
            // The flag folds several requests made during one selection into a single rebuild.
            m_rebuildQueued = true;
            // With the pane as context object, the timer's call is dropped when the pane is
            // destroyed first.
            QTimer::singleShot(0, this, [this] {
                // Cleared before the call, so that a rebuild which still finds a selection running
                // can queue itself again.
                m_rebuildQueued = false;
                RebuildTree();
            });
        }
        return;
    }
    {
        // Clearing and filling would otherwise report changes of the current item and run
        // OnSelChanged on a half-built tree.
        const QSignalBlocker block(m_tree);
        m_tree->clear();
        // Clearing the tree deleted the items, so the map and the member pointers must be emptied
        // before anything below looks at them.
        m_fileNodes.clear();
        m_root = m_drives = m_parmFiles = m_keypad = nullptr;
        m_eventLog = m_tripHistory = m_resultList = nullptr;

        m_root = InsertNode(nullptr, TreeTitle(0), ImgRoot);
        QFont bold = m_root->font(0);
        bold.setBold(true);
        m_root->setFont(0, bold);
        m_root->setForeground(0, QColor::fromRgb(0, 0, 255));

        m_drives = InsertNode(m_root, TreeTitle(1), ImgDrives);
        // The drives node must exist by now. As m_keypad is null here, the rebuild for kind 0
        // finds no keypad node to spare, and the keypad is added afterwards.
        RebuildChannelNodes(0);
        m_drives->setExpanded(true);

        m_parmFiles = InsertNode(m_root, TreeTitle(4), ImgParmFiles);
        // AddKeypadNode makes the keypad the current item on success. The blocked signals keep
        // that from running the selection handling in the middle of the build.
        if (m_host.KeypadConnected())
            AddKeypadNode();
        AddAllParmFileNodes();

        m_eventLog = InsertNode(m_root, TreeTitle(6), ImgEventLog);
        m_tripHistory = InsertNode(m_root, TreeTitle(5), ImgTripHistory);
        m_resultList = InsertNode(m_root, TreeTitle(7), ImgResultList);
        m_root->setExpanded(true);
        // Taking the selection away first makes the selection of the drives node below a real
        // change. If that node were current already, no signal would come and no view would be
        // shown.
        m_tree->setCurrentItem(nullptr);
    }
    // Selecting the drives node runs the selection handling.
    m_tree->setCurrentItem(m_drives);
}

// Kind 0 rebuilds both channels, 2 the TCP channel and 3 the RTU channel; other kinds replace no
// nodes. The steps are: note the selection as texts, replace the nodes, then find the selection
// and the current station again.
void CExplorerPane::RebuildChannelNodes(int kind)
{
    if (m_inSelection) {
        // Requests are not merged here as in RebuildTree, because each carries its own kind.
        QTimer::singleShot(0, this, [this, kind] { RebuildChannelNodes(kind); });
        return;
    }
    if (!m_drives)
        return;
    const QString tcpText = TreeTitle(2);
    const QString rtuText = TreeTitle(3);
    // The channel nodes of this kind, which go and come back.
    const auto rebuilt = [&](const QString &channelText) {
        switch (kind) {
        case 0:
            return true;
        case 2:
            return channelText == tcpText;
        case 3:
            return channelText == rtuText;
        default:
            return false;
        }
    };
    // The selected node when it lies in one of them: its channel's text and
    // its texts below the channel.
    QString selectedChannel;
    // Texts are kept because the node pointers do not survive the rebuild. With group "BAS" of
    // drive "7_Fan_X" selected, the walk up leaves the drive, its groups folder and "BAS" in this
    // list, in that order, and the RTU title in selectedChannel.
    QStringList selectedPath;
    for (const QTreeWidgetItem *node = m_tree->currentItem(); node; node = node->parent()) {
        if (node->parent() == m_drives) {
            // The keypad node is no channel and outlives the rebuild, so a selection in it needs
            // no restoring.
            if (node != m_keypad && rebuilt(node->text(0)))
                selectedChannel = node->text(0);
            break;
        }
        selectedPath.prepend(node->text(0));
    }
    // A selection outside the rebuilt channels stays as it is; an empty channel text tells
    // FollowCurrentStation so.
    if (selectedChannel.isEmpty())
        selectedPath.clear();
    RebuildChannelNodesOf(kind);
    FollowCurrentStation(rebuilt, selectedChannel, selectedPath);
}

// Brings the host's current station and the selection back in line with the new nodes. A station
// that is still there stays current without its view being shown again; one that is gone is
// cleared; a selection outside the rebuilt channels is left alone.
void CExplorerPane::FollowCurrentStation(const std::function<bool(const QString &)> &rebuilt,
                                         const QString &selectedChannel,
                                         const QStringList &selectedPath)
{
    const QString tcpText = TreeTitle(2);
    const QString rtuText = TreeTitle(3);
    CurrentStation current = m_host.GetCurrentStation();
    // The key's prefix tells the channel. An empty key or the one of the keypad belongs to no
    // channel, so no drive is searched for it.
    const QString stationChannel = current.key.startsWith(QLatin1String("TCP_"))   ? tcpText
                                   : current.key.startsWith(QLatin1String("RTU_")) ? rtuText
                                                                                  : QString();
    const bool stationRebuilt = !stationChannel.isEmpty() && rebuilt(stationChannel);
    if (!stationRebuilt && selectedChannel.isEmpty())
        return;

    // The drive node of the current station, when it is still there.
    QTreeWidgetItem *drive = nullptr;
    if (QTreeWidgetItem *channel = stationRebuilt ? FindChild(m_drives, stationChannel) : nullptr) {
        for (int i = 0; i < channel->childCount() && !drive; ++i) {
            // Comparing keys instead of texts finds a drive again after its name or model changed:
            // "7_Fan_X" and "7_Pump_X" both give RTU_7.
            if (StationKeyOf(stationChannel, channel->child(i)->text(0)) == current.key)
                drive = channel->child(i);
        }
    }
    // The node of the same texts as the one selected before; null when it
    // is gone.
    const auto sameNode = [&](QTreeWidgetItem *from, qsizetype first) {
        // Follows the noted texts downwards from a starting node. A first index of 1 skips the
        // drive's own text, which may have changed, and 0 starts below the channel. With no texts
        // left, the starting node itself is the result.
        QTreeWidgetItem *node = from;
        for (qsizetype i = first; node && i < selectedPath.size(); ++i)
            node = FindChild(node, selectedPath.at(i));
        return node;
    };
    // For restoring a selection the user already made: the views are showing it, so running
    // OnSelChanged again would only disturb them.
    const auto selectQuietly = [this](QTreeWidgetItem *node) {
        const QSignalBlocker block(m_tree);
        m_tree->setCurrentItem(node);
    };

    if (stationRebuilt && !drive) {
        // The current drive is gone: no station is current, as after its
        // deletion. When the selection went with it, the drives node is
        // selected with its handling, which clears the station and shows
        // the overview.
        if (!selectedChannel.isEmpty() && !m_tree->signalsBlocked()) {
            // Deleting the selected node may already have moved the selection to the drives node.
            // Passing through null makes the next line a change in that case too, so that the
            // handler runs.
            m_tree->setCurrentItem(nullptr);
            m_tree->setCurrentItem(m_drives);
            return;
        }
        // No selection handler clears the station on this path, as the selection lies elsewhere or
        // signals are blocked, so the key and the frame title are reset by hand.
        current.key.clear();
        m_host.SetCurrentStation(current);
        m_host.SetFrameTitle(m_host.ProductName());
        if (!selectedChannel.isEmpty())
            selectQuietly(m_drives);
        return;
    }
    if (selectedChannel.isEmpty())
        return; // the selection is elsewhere and stays
    // The station stays current: its node, or the node below it that was
    // selected, is selected again without a new selection handling.
    if (drive) {
        // True when the selection was the current drive or lay below it. Then the same node is
        // looked for below the new drive node; otherwise, or when it is gone, the drive itself is
        // selected.
        const bool sameDrive =
            !selectedPath.isEmpty() && selectedChannel == stationChannel
            && StationKeyOf(selectedChannel, selectedPath.first()) == current.key;
        QTreeWidgetItem *node = sameDrive ? sameNode(drive, 1) : nullptr;
        selectQuietly(node ? node : drive);
        return;
    }
    // Reached when the selection lay in a rebuilt channel but the current station did not. The
    // selection falls back step by step: the same node, its channel, and the drives node when the
    // channel has no stations left.
    QTreeWidgetItem *channel = FindChild(m_drives, selectedChannel);
    QTreeWidgetItem *node = channel ? sameNode(channel, 0) : nullptr;
    selectQuietly(node ? node : channel ? channel : m_drives);
}

// Replaces the nodes without regard to selection or station. The caller must have checked that the
// drives node exists, and calls FollowCurrentStation afterwards.
void CExplorerPane::RebuildChannelNodesOf(int kind)
{
    // Deleting the selected item makes the tree pick another one; without the block that would run
    // as a choice by the user.
    const QSignalBlocker block(m_tree);
    const QString tcpText = TreeTitle(2);
    const QString rtuText = TreeTitle(3);
    connections::CCommConfig *config = m_host.Config();
    // A channel without stations gets no node at all, and neither does one without a configuration
    // to read.
    const auto hasStations = [config](int bus) {
        return config && config->Read([bus](const connections::CCommConfig::Data &d) {
                   return bus == connections::BusTcp ? !d.tcpStations.empty()
                                                     : !d.rtuStations.empty();
               });
    };
    const auto removeChild = [this](QTreeWidgetItem *child) {
        if (child)
            delete child;
    };

    if (kind == 0) {
        // Every channel node goes; the keypad node, which is no channel,
        // stays with its open link.
        for (int i = m_drives->childCount() - 1; i >= 0; --i) {
            if (m_drives->child(i) != m_keypad)
                delete m_drives->child(i);
        }
        // Counting from 0 puts the channels in front of the keypad node that was left, with TCP
        // before RTU.
        int index = 0;
        if (hasStations(connections::BusTcp)) {
            QTreeWidgetItem *channel = InsertNode(m_drives, tcpText, ImgTcp, index++);
            AddChannelDrives(channel, connections::BusTcp);
            channel->setExpanded(true);
        }
        if (hasStations(connections::BusRtu)) {
            QTreeWidgetItem *channel = InsertNode(m_drives, rtuText, ImgRtu, index);
            AddChannelDrives(channel, connections::BusRtu);
            channel->setExpanded(true);
        }
    } else if (kind == 2) {
        removeChild(FindChild(m_drives, tcpText));
        if (hasStations(connections::BusTcp)) {
            QTreeWidgetItem *channel = InsertNode(m_drives, tcpText, ImgTcp, 0);
            AddChannelDrives(channel, connections::BusTcp);
            channel->setExpanded(true);
        }
    } else if (kind == 3) {
        removeChild(FindChild(m_drives, rtuText));
        if (hasStations(connections::BusRtu)) {
            QTreeWidgetItem *tcp = FindChild(m_drives, tcpText);
            // Keeps RTU directly behind TCP. With TCP at position 0 the index is 1, and without a
            // TCP channel it is 0.
            const int index = tcp ? m_drives->indexOfChild(tcp) + 1 : 0;
            QTreeWidgetItem *channel = InsertNode(m_drives, rtuText, ImgRtu, index);
            AddChannelDrives(channel, connections::BusRtu);
            channel->setExpanded(true);
        }
    }
    m_drives->setExpanded(true);
}

void CExplorerPane::AddChannelDrives(QTreeWidgetItem *channel, int bus)
{
    connections::CParmOnlineMap *registry = m_host.Registry();
    for (const StationCopy &s : copyStations(m_host.Config(), bus)) {
        // The key must be formed as StationKeyOf forms it from the node text, since later lookups
        // for this drive start from that text.
        const QString key = bus == connections::BusTcp ? QStringLiteral("TCP_") + s.address
                                                       : QStringLiteral("RTU_%1").arg(s.number);
        const auto record = registry ? registry->Lookup(key.toStdString()) : nullptr;
        // A station without a record gets an empty groups folder. The record is held during the
        // call, which keeps its group table in reach while the nodes are made; the nodes copy the
        // names and hold no pointer to it.
        AddStationNode(stationText(s), channel, s.model, s.codeVersion, s.application,
                       record ? record->GetParaSpec() : nullptr);
    }
}

QTreeWidgetItem *CExplorerPane::AddStationNode(const QString &text, QTreeWidgetItem *channel,
                                               const QString &modelName,
                                               const QString &codeVersion,
                                               const QString &applicationName,
                                               const S_PARA_SPEC *groups)
{
    if (!channel)
        return nullptr;
    // The end is the position when no drive below has to come after the new one.
    int index = channel->childCount();
    if (channel->text(0) == TreeTitle(3)) {
        // By station number; a number already shown: before the existing one.
        const int number = stationNumber(text);
        for (int i = 0; i < channel->childCount(); ++i) {
            if (stationNumber(channel->child(i)->text(0)) >= number) {
                index = i;
                break;
            }
        }
    } else {
        // By text, without case and without locale; after the last one
        // that is not greater.
        for (int i = 0; i < channel->childCount(); ++i) {
            // This is text order and not number order, so an address starting with "10" comes
            // before one starting with "9".
            if (QString::compare(channel->child(i)->text(0), text, Qt::CaseInsensitive) > 0) {
                index = i;
                break;
            }
        }
    }
    QTreeWidgetItem *drive = InsertNode(channel, text, ImgDrive, index);

    QTreeWidgetItem *pages = InsertNode(drive, TreeDriveTitle(0), ImgPages);
    FillPageNodesUnder(pages, modelName, codeVersion, applicationName);
    QTreeWidgetItem *groupsFolder = InsertNode(drive, TreeDriveTitle(1), ImgGroupsFolder);
    InsertGroupNodes(groupsFolder, groups);
    QTreeWidgetItem *userGroups = InsertNode(drive, TreeDriveTitle(2), ImgUserGroups);
    // The folder must already hang below its drive and channel, because the filling finds its
    // station through these ancestors.
    FillUserGroupNodes(userGroups);

    const int model = m_host.FindModelId(modelName.toStdString());
    if (model == kTimeEventModel)
        InsertNode(drive, TreeTitle(9), ImgTimeEvent);
    else if (model == kUserSeqModel)
        InsertNode(drive, TreeTitle(10), ImgUserSeq);
    return drive;
}

void CExplorerPane::FillPageNodesUnder(QTreeWidgetItem *folder, const QString &modelName,
                                       const QString &codeVersion,
                                       const QString &applicationName)
{
    // Without an application name no key can be formed, and the folder stays empty.
    if (!folder || applicationName.isEmpty())
        return;
    const parameters::CParmFileStore *store = m_host.FileStore();
    if (!store)
        return;
    // Model, code version and application together select the page list, joined as the store's
    // keys are. The lookup is exact, so a difference in case or version finds no pages.
    const std::string key = QStringLiteral("%1_%2_%3")
                                .arg(modelName, codeVersion, applicationName)
                                .toStdString();
    const auto it = store->Diagrams().find(key);
    if (it == store->Diagrams().end())
        return;
    for (const std::string &page : it->second) {
        // The start page is reached through the folder itself.
        if (page == "Main.drw")
            continue;
        // The node text is the page name itself. OnSelChanged passes it on to show the page, so it
        // must not be shortened or translated.
        InsertNode(folder, qs(page), ImgPages);
    }
}

// Refills the pages of the selected drive. The drive node itself must be selected: from a node
// above or below it no pages folder is found, and nothing changes.
void CExplorerPane::FillPageNodes(const QString &modelName, const QString &codeVersion,
                                  const QString &applicationName)
{
    QTreeWidgetItem *selected = m_tree->currentItem();
    QTreeWidgetItem *folder = FindChild(selected, TreeDriveTitle(0));
    if (!folder)
        return;
    const QSignalBlocker block(m_tree);
    // takeChildren hands the nodes over to the caller, so they must be deleted here.
    qDeleteAll(folder->takeChildren());
    FillPageNodesUnder(folder, modelName, codeVersion, applicationName);
    if (folder->childCount() > 0)
        folder->setExpanded(true);
}

void CExplorerPane::InsertGroupNodes(QTreeWidgetItem *parent, const S_PARA_SPEC *groups)
{
    if (!parent || !groups || !groups->pGroup)
        return;
    // Visibility is decided when the nodes are made; a later change in the host shows up after the
    // next rebuild.
    const bool maker = m_host.MakerGroupVisible();
    for (int i = 0; i < groups->nGroup; ++i) {
        const S_GROUP_INFO &group = groups->pGroup[i];
        if ((group.nAttr & kMakerOnly) && !maker)
            continue;
        InsertNode(parent, groupName(group), ImgGroup);
    }
}

// Turns texts of the tree into the key used by the registry and the host: the RTU title with
// "7_Fan_X" gives RTU_7. The keypad and other nodes give an empty key, which callers take as no
// station.
QString CExplorerPane::StationKeyOf(const QString &channelText, const QString &stationText) const
{
    // A title missing from the language file is empty as well, and would otherwise match an empty
    // channel text.
    if (channelText.isEmpty())
        return {};
    if (channelText == TreeTitle(2))
        return QStringLiteral("TCP_") + beforeUnderscore(stationText);
    if (channelText == TreeTitle(3))
        return QStringLiteral("RTU_%1").arg(stationNumber(stationText));
    return {};
}

void CExplorerPane::FillUserGroupNodes(QTreeWidgetItem *folder)
{
    if (!folder)
        return;
    // The old nodes go before the checks, so the folder ends up empty when its station, the
    // registry or the store is missing, and does not show outdated groups.
    qDeleteAll(folder->takeChildren());
    // The folder's own drive: its parent, under its channel.
    const QTreeWidgetItem *drive = folder->parent();
    // Without a drive above it the folder gives empty texts and therefore an empty key, which ends
    // the filling below.
    const QString key = StationKeyOf(textOf(ancestor(drive, 1)), textOf(drive));
    connections::CParmOnlineMap *registry = m_host.Registry();
    IUserGroupStore *store = userGroupStore();
    if (key.isEmpty() || !registry || !store)
        return;
    const auto record = registry->Lookup(key.toStdString());
    if (!record)
        return;
    for (const UserGroupEntry &group : store->Groups()) {
        // The model must match as well as the station, so groups saved for another model under the
        // same address do not appear.
        if (group.stationKey == key && group.modelCode == record->GetModelNumber())
            InsertNode(folder, group.displayName, ImgUserGroups);
    }
    folder->setExpanded(true);
}

void CExplorerPane::RefreshUserGroupNodes()
{
    if (!m_drives)
        return;
    // The selected node may be one of those replaced; that is not to count as a new choice.
    const QSignalBlocker block(m_tree);
    const QString folderText = TreeDriveTitle(2);
    for (int c = 0; c < m_drives->childCount(); ++c) {
        QTreeWidgetItem *channel = m_drives->child(c);
        for (int d = 0; d < channel->childCount(); ++d) {
            QTreeWidgetItem *drive = channel->child(d);
            // Refills the folder of the current station alone. The keypad node is visited by the
            // outer loop too, but its title is no channel title, so nothing in it matches.
            if (IsCurrentStationNode(channel->text(0), drive->text(0)))
                FillUserGroupNodes(FindChild(drive, folderText));
        }
    }
}

bool CExplorerPane::IsCurrentStationNode(const QString &channelText,
                                         const QString &stationText) const
{
    if (channelText.isEmpty())
        return false;
    // The bus has to match besides the address, because the host keeps the IP and the station
    // number side by side. After a change from TCP to RTU the old IP is still there.
    const CurrentStation current = m_host.GetCurrentStation();
    if (channelText == TreeTitle(2))
        return current.busType == 0 && beforeUnderscore(stationText) == current.ip;
    if (channelText == TreeTitle(3))
        return current.busType == 1 && stationNumber(stationText) == current.stationNo;
    return false;
}

QTreeWidgetItem *CExplorerPane::AddParmFileNode(parameters::CParmFileInfo *file)
{
    if (!file || !m_parmFiles)
        return nullptr;
    // The text is the file's full path. OnSelChanged uses it as the key to find the open file, so
    // it must stay unchanged.
    QTreeWidgetItem *node = InsertNode(m_parmFiles, qs(file->path), ImgParmFiles);
    InsertGroupNodes(node, file->paraSpec);
    // Keyed by the file's address, so the node can be found again without reading the file object.
    m_fileNodes[file] = node;
    m_parmFiles->setExpanded(true);
    return node;
}

void CExplorerPane::AddAllParmFileNodes()
{
    parameters::CParmFileStore *store = m_host.FileStore();
    if (!store)
        return;
    for (auto &[path, file] : store->OpenFiles())
        AddParmFileNode(file.get());
}

QTreeWidgetItem *CExplorerPane::ParmFileNode(const parameters::CParmFileInfo *file) const
{
    const auto it = m_fileNodes.find(file);
    if (it == m_fileNodes.end() || !m_parmFiles)
        return nullptr;
    // Still in the tree: a child of the parameter-files node.
    return m_parmFiles->indexOfChild(it->second) >= 0 ? it->second : nullptr;
}

// The node is looked up before the map entry is erased, since the lookup goes through the map. For
// an unknown file the pointer is null, and deleting it does nothing.
void CExplorerPane::RemoveParmFileNode(const parameters::CParmFileInfo *file)
{
    QTreeWidgetItem *node = ParmFileNode(file);
    m_fileNodes.erase(file);
    delete node;
}

// Returns 0 when the keypad node stands with its groups, and 1 otherwise. The node exists while
// the link is being opened and is taken out again if that fails.
int CExplorerPane::AddKeypadNode()
{
    if (!m_drives)
        return 1;
    // Adding twice does not leave two nodes. As this also closes the channel of the earlier node,
    // the link is opened afresh below in that case.
    RemoveKeypadNode();
    m_keypad = InsertNode(m_drives, TreeTitle(8), ImgKeypad);
    if (shell::CTemplateRegistry *views = m_host.Views())
        views->Show(ViewKind::ParmKeypad, {-1, {}}, 1);
    IKeypadLink *link = keypadLink();
    // Common way out for failures: removes the node, resets the pointer that other methods test,
    // and gives the error result.
    const auto dropNode = [this] {
        delete m_keypad;
        m_keypad = nullptr;
        return 1;
    };
    if (!link)
        return dropNode();
    // A link that is already open with its groups loaded is used as it is; otherwise both steps
    // are done here.
    if (!link->Groups() || !link->IsChannelOpen()) {
        link->OpenChannel();
        if (!link->IsChannelOpen())
            return dropNode();
        if (link->LoadDriveInfo() != 0) {
            // The channel was opened just above, so a failed load must close it again before the
            // node goes.
            link->CloseChannel();
            return dropNode();
        }
    }
    InsertGroupNodes(m_keypad, link->Groups());
    // Runs the selection handling, which makes the keypad current, unless the signals are blocked
    // as in RebuildTree.
    m_tree->setCurrentItem(m_keypad);
    return 0;
}

void CExplorerPane::RemoveKeypadNode()
{
    if (!m_keypad)
        return;
    // The open channel belongs to the node's lifetime, so both end together. Without a registered
    // link only the node is removed.
    if (IKeypadLink *link = keypadLink())
        link->CloseChannel();
    delete m_keypad;
    m_keypad = nullptr;
}

// Renews the text of the selected drive after its configuration changed. Kinds 2, 3 and 4 name the
// TCP, RTU and ZP485 lists; others do nothing.
void CExplorerPane::UpdateStationText(int kind)
{
    QTreeWidgetItem *node = m_tree->currentItem();
    const QString text = textOf(node);
    if (text.isEmpty())
        return;
    int bus = -1;
    switch (kind) {
    case 2:
        bus = connections::BusTcp;
        break;
    case 3:
        bus = connections::BusRtu;
        break;
    case 4:
        bus = connections::BusZp485;
        break;
    default:
        return;
    }
    // The address part identifies the station, and the rest may differ: "7_Fan_X" becomes
    // "7_Pump_X" when station 7 has a new name. The node keeps its position in the channel.
    const QString address = beforeUnderscore(text);
    const int number = stationNumber(text);
    for (const StationCopy &s : copyStations(m_host.Config(), bus)) {
        const bool match = bus == connections::BusTcp ? s.address == address : s.number == number;
        if (match) {
            node->setText(0, stationText(s));
            return;
        }
    }
}

// ---- Selection ----

std::shared_ptr<connections::CParmOnlineInfo> CExplorerPane::CurrentRecord() const
{
    connections::CParmOnlineMap *registry = m_host.Registry();
    // An empty key means that no station is current. Callers have to expect null and then fall
    // back to the standard group names.
    const QString key = m_host.GetCurrentStation().key;
    if (!registry || key.isEmpty())
        return nullptr;
    return registry->Lookup(key.toStdString());
}

// Starts from the host's present values and changes the fields of one bus, so the address last
// used on the other bus is kept. The key is what makes a station current; the frame title follows
// from the same case.
int CExplorerPane::SetCurrentStationFromNode(const QString &channelText,
                                             const QString &stationText)
{
    CurrentStation current = m_host.GetCurrentStation();
    connections::CParmOnlineMap *registry = m_host.Registry();
    const auto lookup = [registry](const QString &key) {
        return registry ? registry->Lookup(key.toStdString()) : nullptr;
    };
    QString title;
    if (!channelText.isEmpty() && channelText == TreeTitle(2)) {
        current.busType = 0;
        current.ip = beforeUnderscore(stationText);
        current.key = QStringLiteral("TCP_") + current.ip;
        if (const auto record = lookup(current.key)) {
            title = QStringLiteral("%1 IP:%2 MX-%3 V%4")
                        .arg(channelText, current.ip, qs(record->GetModelName()),
                             qs(record->GetDataFileVersion()));
        } else {
            // A station the registry does not know gets fixed model and version texts in the
            // title.
            title = QStringLiteral("%1 IP:%2 MX-RK4 V1.00").arg(channelText, current.ip);
        }
    } else if (!channelText.isEmpty() && channelText == TreeTitle(3)) {
        current.busType = 1;
        current.stationNo = stationNumber(stationText);
        current.key = QStringLiteral("RTU_%1").arg(current.stationNo);
        QString label = Text("Serial Station", "Title02");
        if (label.isEmpty())
            label = QStringLiteral("No.");
        if (const auto record = lookup(current.key)) {
            title = QStringLiteral("%1 %2:%3 MX-%4 V%5")
                        .arg(channelText, label, QString::number(current.stationNo),
                             qs(record->GetModelName()), qs(record->GetDataFileVersion()));
        } else {
            title = QStringLiteral("%1 %2:%3 MX-RK4 V1.00")
                        .arg(channelText, label, QString::number(current.stationNo));
        }
    } else if (channelText == QLatin1String("Keypad")) {
        // A fixed, untranslated marker that OnSelChanged passes for the keypad node and its
        // standard groups; it is not the node's title.
        title = current.key = QStringLiteral("Keypad");
    } else if (!channelText.isEmpty() && channelText == TreeTitle(9)) {
        title = current.key = channelText;
    } else {
        // Anything else, including empty texts, ends the current station: with an empty key
        // CurrentRecord gives null.
        title = m_host.ProductName();
        current.key.clear();
    }
    m_host.SetCurrentStation(current);
    SetFrameTitle(title);
    return 0;
}

// Returns 0 when the node led to a view or pane, and 1 otherwise. The first chain settles the
// station and finishes the plain cases; nodes with decode set, and those tied to no drive, go on
// to the tests below.
int CExplorerPane::OnSelChanged(QTreeWidgetItem *node)
{
    if (!node)
        return 1;
    // Rebuilds asked for meanwhile wait until the outermost handler ends.
    struct Reset {
        bool &flag;
        bool outer;
        // Runs on each return path. A nested call has saved true and puts true back, so only the
        // outermost one lets rebuilds run again.
        ~Reset() { flag = outer; }
    } reset{m_inSelection, m_inSelection};
    // Set after reset has saved the earlier value; the other way round the flag would stay set for
    // good and rebuilds would be put off without end.
    m_inSelection = true;

    shell::CTemplateRegistry *views = m_host.Views();
    const auto show = [views](ViewKind kind, ShowArgs args = {}) {
        if (views)
            views->Show(kind, args);
    };
    // These are the texts of the node and the three levels above it. For a group of an RTU drive,
    // T is "BAS", P the groups title, G "7_Fan_X" and A3 the RTU title.
    const QString T = node->text(0);
    const QTreeWidgetItem *parent = node->parent();
    const QString P = textOf(parent);
    const QString G = textOf(ancestor(node, 2));
    const QString A3 = textOf(ancestor(node, 3));

    // Both marks are cleared first, and the branches for parameter files and user groups set
    // theirs again.
    m_host.SetNodeChosen(false, false);

    const QString tt2 = TreeTitle(2), tt3 = TreeTitle(3), tt8 = TreeTitle(8);
    const QString tdt0 = TreeDriveTitle(0), tdt1 = TreeDriveTitle(1), tdt2 = TreeDriveTitle(2);
    const QString tt9 = TreeTitle(9), tt10 = TreeTitle(10);
    // A node is of a kind when its text equals that kind's title; a title
    // missing from the language file names no node, so empty node texts
    // (an unreadable language file) never pass for a drive or a view.
    const auto is = [](const QString &text, const QString &title) {
        return !title.isEmpty() && text == title;
    };

    bool decode = false; // the node may still be a channel, file or group
    if (parent && (is(P, tt2) || is(P, tt3))) {
        // The station is set before the view is shown, so a view that asks the host for the
        // current station gets the new one.
        SetCurrentStationFromNode(P, T);
        show(ViewKind::NodeDetail);
        return 0;
    } else if (is(T, tdt1)) {
        SetCurrentStationFromNode(G, P);
        decode = true;
    } else if (is(T, tdt2)) {
        SetCurrentStationFromNode(G, P);
        show(ViewKind::ParmUser, {0, QString()});
        return 0;
    } else if (is(T, tdt0)) {
        SetCurrentStationFromNode(G, P);
        // The folder stands for the start page, which is why FillPageNodesUnder gives that page no
        // node of its own.
        ShowApplicationPage(QStringLiteral("Main.drw"));
        return 0;
    } else if (parent && is(P, tdt0)) {
        SetCurrentStationFromNode(A3, G);
        ShowApplicationPage(T);
        return 0;
    } else if (parent && (is(P, tdt1) || is(P, tdt2))) {
        // Groups and user groups lie two levels below the drive, so the drive is G and the channel
        // A3. Which view they need is decided further down.
        SetCurrentStationFromNode(A3, G);
        decode = true;
    } else if (parent && is(P, tt8)) {
        // Keypad groups are first recognised by their standard names. One with another name keeps
        // the station as it is and goes on to the tests below.
        const int i = standardGroupIndex(T);
        if (i >= 0) {
            if (views)
                views->Show(ViewKind::ParmKeypad, {i, {}}, 1);
            SetCurrentStationFromNode(QStringLiteral("Keypad"), QString());
            return 0;
        }
        decode = true;
    } else if (is(T, tt8)) {
        if (views)
            views->Show(ViewKind::ParmKeypad, {-1, {}}, 1);
        SetCurrentStationFromNode(QStringLiteral("Keypad"), QString());
        return 0;
    } else if (is(T, tt9)) {
        SetCurrentStationFromNode(G, P);
        show(ViewKind::TimeEvent);
        return 0;
    } else if (is(T, tt10)) {
        SetCurrentStationFromNode(G, P);
        show(ViewKind::UserSeq);
        return 0;
    }
    // Nodes tied to no drive clear the station here, such as the root, the channels and the
    // parameter files. For the group folder and groups it was set above and must survive.
    if (!decode)
        SetCurrentStationFromNode(QString(), QString());

    if (is(T, TreeTitle(0)) || is(T, TreeTitle(1))) {
        // The number selects the channel to show, with the same meaning as the kinds of
        // RebuildChannelNodes: 0 for both, 2 for TCP and 3 for RTU.
        show(ViewKind::ConnectionInfo, {0, {}});
        return 0;
    }
    if (is(T, tt2)) {
        show(ViewKind::ConnectionInfo, {2, {}});
        return 0;
    }
    if (is(T, tt3)) {
        show(ViewKind::ConnectionInfo, {3, {}});
        return 0;
    }
    if (IsParmFilesNode(node)) {
        show(ViewKind::ParmOffline, {-1, QString()});
        return 0;
    }
    if (parent && IsParmFilesNode(parent)) {
        SetFrameTitle(QStringLiteral("파라미터파일 : %1\n").arg(T));
        show(ViewKind::ParmOffline, {-1, T});
        m_host.SetNodeChosen(true, false);
        return 0;
    }
    // The parent may be at the top level; its null parent is then simply not the files node.
    if (parent && IsParmFilesNode(parent->parent())) {
        SetFrameTitle(QStringLiteral("파라미터파일:%1, 선택그룹:%2\n").arg(P, T));
        const parameters::CParmFileStore *store = m_host.FileStore();
        const parameters::CParmFileInfo *file = nullptr;
        if (store) {
            // P is the text of the file node, which is the path under which the store keeps the
            // file.
            const auto it = store->OpenFiles().find(P.toStdString());
            if (it != store->OpenFiles().end())
                file = it->second.get();
        }
        if (file) {
            m_host.SetNodeChosen(true, false);
            // An open file answers with its own group table, so the index fits that file. When the
            // store no longer has the file, the standard names are used instead.
            const int i = specGroupIndex(T, file->paraSpec);
            if (i >= 0) {
                show(ViewKind::ParmOffline, {i, P});
                return 0;
            }
        } else {
            const int i = standardGroupIndex(T);
            if (i >= 0) {
                show(ViewKind::ParmOffline, {i, P});
                return 0;
            }
        }
    }
    if (is(T, tdt1)) {
        show(ViewKind::ParmOnline, {-1, {}});
        return 0;
    }
    // With a record, the station's own group table decides and its index is passed on; without
    // one, the standard names do. The two can number the same group differently.
    if (const auto record = CurrentRecord()) {
        const int i = specGroupIndex(T, record->GetParaSpec());
        if (i >= 0) {
            show(ViewKind::ParmOnline, {i, {}});
            return 0;
        }
    } else {
        const int i = standardGroupIndex(T);
        if (i >= 0) {
            show(ViewKind::ParmOnline, {i, {}});
            return 0;
        }
    }
    if (parent && is(P, tdt2)) {
        // Marks that a user group is chosen, as opposed to a parameter file.
        m_host.SetNodeChosen(false, true);
        show(ViewKind::ParmUser, {0, T});
        return 0;
    }
    if (is(T, TreeTitle(6))) {
        // The last three nodes stand for panes that are brought to the front; no view is switched.
        m_host.RaisePane(PaneEventLog);
        return 0;
    }
    if (is(T, TreeTitle(5))) {
        m_host.RaisePane(PaneTripHistory);
        return 0;
    }
    if (is(T, TreeTitle(7))) {
        m_host.RaisePane(PaneResultList);
        return 0;
    }
    return 1;
}

// ---- Pop-up menu ----

std::vector<PopupItem> CExplorerPane::PopupItems()
{
    // Remembers which bus a plain "Add" means, from here until OnPopupCommand; 0 means none.
    m_addBus = 0;
    std::vector<PopupItem> items;
    const QTreeWidgetItem *node = m_tree->currentItem();
    if (!node)
        return items;
    const QString T = node->text(0);
    const QString P = textOf(node->parent());
    const bool hasParent = node->parent() != nullptr;

    // The order must match the entries table below, which is indexed with these values.
    enum Item { AddTcp, AddRtu, Add485, Add, Del, SaveParmFile, DelParmFile, SaveUserFile,
                DelUserFile };
    struct MenuEntry {
        const char *key;
        const char *builtIn;
        int command;
    };
    static constexpr MenuEntry entries[] = {
        {"AddTcp", "Add Drive : Modbus-TCP", IdAddTcpStation},
        {"AddRtu", "Add Drive : Modbus-RTU", IdAddRtuStation},
        {"Add485", "Add Drive : ZP485", IdAdd485Station},
        {"Add", "Add Drive", IdAddStation},
        {"Del", "Delete Drive", IdDeleteStation},
        {"SaveParmFile", "Parameter File Save", IdSaveParmFile},
        {"DelParmFile", "Parameter File Close", IdCloseParmFile},
        {"SaveUserFile", "User File Save", IdSaveUserGroup},
        {"DelUserFile", "User File Close", IdCloseUserGroup},
    };
    const auto add = [&](Item which) {
        const MenuEntry &s = entries[which];
        QString text = Text("Popup Menu", s.key);
        // A missing translation falls back to the built-in English text, so an entry is not shown
        // blank.
        if (text.isEmpty())
            text = QString::fromLatin1(s.builtIn);
        int command = s.command;
        if (command == IdAddStation) {
            // "Add" acts as the add command of its bus.
            command = m_addBus == 2 ? IdAddTcpStation : m_addBus == 3 ? IdAddRtuStation : 0;
        }
        // The item carries its own id, while its enabled state is asked for the command it will
        // turn into. A plain "Add" without a bus is disabled.
        items.push_back({s.command, text, command != 0 && m_host.IsCommandEnabled(command)});
    };

    const QString tt2 = TreeTitle(2), tt3 = TreeTitle(3);
    if (T == TreeTitle(1)) {
        int mode = 0;
        if (connections::CCommConfig *config = m_host.Config())
            mode = config->Read([](const connections::CCommConfig::Data &d) { return d.commMode; });
        // Each hexadecimal digit stands for a bus: 0x001 for TCP, 0x010 for RTU and 0x100 for
        // ZP485, so 0x011 offers TCP and RTU. Other values, such as 0 without a configuration or
        // 0x111, offer all three.
        switch (mode) {
        case 0x001:
            add(AddTcp);
            break;
        case 0x010:
            add(AddRtu);
            break;
        case 0x011:
            add(AddTcp);
            add(AddRtu);
            break;
        case 0x100:
            add(Add485);
            break;
        case 0x101:
            add(AddTcp);
            add(Add485);
            break;
        case 0x110:
            add(AddRtu);
            add(Add485);
            break;
        default:
            add(AddTcp);
            add(AddRtu);
            add(Add485);
            break;
        }
    } else if (T == tt2 || T == tt3) {
        // Must be set before add runs, because add reads it to decide whether the entry is
        // enabled.
        m_addBus = T == tt2 ? 2 : 3;
        add(Add);
    } else if (hasParent && (P == tt2 || P == tt3)) {
        m_addBus = P == tt2 ? 2 : 3;
        add(Add);
        add(Del);
    } else if (hasParent && P == TreeTitle(4)) {
        add(SaveParmFile);
        add(DelParmFile);
    } else if (hasParent && P == TreeDriveTitle(2)) {
        add(SaveUserFile);
        add(DelUserFile);
    }
    return items;
}

void CExplorerPane::OnRClick(const QPoint &viewportPos, const QPoint &globalPos)
{
    // The node under the cursor becomes the selected node first, with its
    // selection handling, so the commands act on the node clicked.
    if (QTreeWidgetItem *node = m_tree->itemAt(viewportPos); node && node != m_tree->currentItem())
        m_tree->setCurrentItem(node);
    // A click on an empty area leaves the selection alone, so the menu then belongs to the node
    // selected before.
    const std::vector<PopupItem> items = PopupItems();
    if (items.empty())
        return;
    QMenu menu(this);
    for (const PopupItem &item : items) {
        QAction *action = menu.addAction(item.text);
        action->setData(item.command);
        action->setEnabled(item.enabled);
    }
    // exec waits for the user and gives null when the menu is dismissed. The action belongs to the
    // local menu, so its id is read before the menu goes out of scope.
    if (QAction *chosen = menu.exec(globalPos))
        OnPopupCommand(chosen->data().toInt());
}

void CExplorerPane::OnPopupCommand(int id)
{
    if (!m_host.HasMainWindow())
        return;
    // The plain "Add" is no command of the main window; it is replaced by the one of the bus noted
    // in PopupItems. Without a bus nothing is sent.
    if (id == IdAddStation) {
        switch (m_addBus) {
        case 2:
            id = IdAddTcpStation;
            break;
        case 3:
            id = IdAddRtuStation;
            break;
        case 4:
            id = IdAdd485Station;
            break;
        default:
            return;
        }
    }
    m_host.DispatchCommand(id);
}

// ---- Double-click ----

int CExplorerPane::OnDblClick()
{
    // A double click starts a read from the drive, so it is ignored while communication is paused.
    if (m_host.CommunicationPaused())
        return 1;
    // The first press of the double click has already selected the node, so its station is current
    // and its view has been asked for.
    const QTreeWidgetItem *node = m_tree->currentItem();
    if (!node)
        return 1;
    const QString T = node->text(0);
    const QString P = textOf(node->parent());
    const bool hasParent = node->parent() != nullptr;
    shell::CTemplateRegistry *views = m_host.Views();
    const auto isOpen = [views](ViewKind kind) { return views && views->IsOpen(kind); };
    const auto exists = [views](ViewKind kind) { return views && views->View(kind) != nullptr; };

    // Stays -1 when the node has nothing to read or its view is not open; then no job starts.
    int kind = -1;
    const QString tdt1 = TreeDriveTitle(1);
    const QString tt8 = TreeTitle(8);
    if (T == tdt1) {
        if (isOpen(ViewKind::ParmOnline))
            kind = ReadOnline;
    } else if (hasParent && P == tdt1) {
        // Uses the same test as the selection: the station's own table when there is a record,
        // otherwise the standard names.
        const auto record = CurrentRecord();
        const bool group = record ? specGroupIndex(T, record->GetParaSpec()) >= 0
                                  : standardGroupIndex(T) >= 0;
        if (group && isOpen(ViewKind::ParmOnline))
            kind = ReadOnline;
    } else if (hasParent && P == TreeDriveTitle(2)) {
        if (isOpen(ViewKind::ParmUser))
            kind = ReadUserGroup;
    } else if (hasParent && P == TreeDriveTitle(0)) {
        if (exists(ViewKind::Application))
            kind = ReadApplication;
    } else if (T == TreeTitle(9) && isOpen(ViewKind::TimeEvent)) {
        // The editor nodes are known by the keys that name them, as the
        // selection knows them.
        kind = ReadTimeEvent;
    } else if (T == TreeTitle(10) && isOpen(ViewKind::UserSeq) && exists(ViewKind::UserSeq)) {
        kind = ReadUserSeq;
    } else if (T == tt8 || (hasParent && P == tt8)) {
        kind = ReadKeypad;
    }
    if (kind >= 0) {
        // The runner is registered from outside and may be empty; calling an empty one would
        // throw.
        if (const ReadJobRunner &run = readJobRunner())
            run(kind);
    }
    return 1;
}

// ---- Drag and drop ----

QString CExplorerPane::GetNodeTextAt(const QPoint &viewportPos) const
{
    return textOf(m_tree->itemAt(viewportPos));
}

// A drop needs a source inside this program, a registered store and a target directly below a
// user-groups folder. The drive above it must be the current station, because DropRows interprets
// and stores the parameters for that station.
bool CExplorerPane::AcceptsDrop(const QTreeWidgetItem *node, bool fromThisProcess) const
{
    if (!fromThisProcess || !node || !userGroupStore())
        return false;
    const QTreeWidgetItem *parent = node->parent();
    if (!parent || parent->text(0) != TreeDriveTitle(2))
        return false;
    const QTreeWidgetItem *drive = ancestor(node, 2);
    const QTreeWidgetItem *channel = ancestor(node, 3);
    return drive && channel && IsCurrentStationNode(channel->text(0), drive->text(0));
}

bool CExplorerPane::IsDropTarget(const QPoint &viewportPos) const
{
    // Judges the position alone, as if the drag came from this program.
    return AcceptsDrop(m_tree->itemAt(viewportPos), true);
}

std::vector<int> CExplorerPane::DropRowsToNumbers(const QString &rows, const S_PARA_SPEC *spec)
{
    std::vector<int> numbers;
    if (rows.isEmpty() || !spec)
        return numbers;
    // Splitting at the carriage return leaves the line feed of a "\r\n" pair at the start of the
    // next row, where it is taken off.
    for (QString row : rows.split(QLatin1Char('\r'))) {
        if (row.startsWith(QLatin1Char('\n')))
            row.remove(0, 1);
        // A row names its parameter by group and code in its first two
        // columns; a row without a column break names none.
        if (row.indexOf(QLatin1Char('\t')) < 0)
            continue;
        // The first three characters hold the group, including the tab when the name has two
        // letters. "DRV", tab, "01" has its code at 4; "IN", tab, "05" gives "IN" after trimming
        // and its code at 3.
        const QString group = row.left(3).trimmed();
        const qsizetype codeStart = group.size() < 3 ? 3 : 4;
        if (codeStart >= row.size())
            continue;
        qsizetype codeEnd = row.indexOf(QLatin1Char('\t'), codeStart);
        // With no further tab the code is the last column and runs to the end of the row.
        if (codeEnd < 0)
            codeEnd = row.size();
        const QString code = row.mid(codeStart, codeEnd - codeStart);
        const int number =
            parm::GetParmNumber(group.toStdString(), code.toStdString(), spec);
        if (number < 0)
            continue;
        // Only a parameter the group holds.
        const int groupIndex = parm::FindGroupIndex(number / parm::CodesPerGroup, spec);
        if (parm::FindParmIndex(groupIndex, number % parm::CodesPerGroup, spec) < 0)
            continue;
        numbers.push_back(number);
    }
    // Sorting comes first because unique removes only neighbouring duplicates. The result is
    // ascending, whatever the order of the dropped rows.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

// Returns 0 when the store took the parameters and 1 for every refusal or failure; the event
// filter reports the drop as accepted or ignored accordingly.
int CExplorerPane::DropRows(const QPoint &viewportPos, const QString &rows, bool fromThisProcess)
{
    const QTreeWidgetItem *node = m_tree->itemAt(viewportPos);
    if (!AcceptsDrop(node, fromThisProcess))
        return 1;
    // AcceptsDrop has made sure that the target belongs to the current station, so this record's
    // table fits the target. Without a record no row can be resolved and the drop is refused.
    const auto record = CurrentRecord();
    const std::vector<int> numbers =
        DropRowsToNumbers(rows, record ? record->GetParaSpec() : nullptr);
    IUserGroupStore *store = userGroupStore();
    if (numbers.empty() || !store)
        return 1;
    return store->AddParameters(m_host.GetCurrentStation().key, node->text(0), numbers) == 0 ? 0
                                                                                              : 1;
}

bool CExplorerPane::eventFilter(QObject *watched, QEvent *event)
{
    // Drag events are taken over completely: returning true below keeps the tree's own handling
    // away from them. Events of other kinds go the normal way.
    if (watched != m_tree->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter: {
        // Accepted so that the moves follow; each move decides the effect.
        auto *e = static_cast<QDragEnterEvent *>(event);
        // A drag from another program has no source object, so the cast gives null and the drag is
        // turned away.
        if (qobject_cast<QWidget *>(e->source()) && e->mimeData()->hasText()) {
            e->setDropAction(Qt::CopyAction);
            e->accept();
        } else {
            e->ignore();
        }
        return true;
    }
    case QEvent::DragMove: {
        auto *e = static_cast<QDragMoveEvent *>(event);
        const QPoint pos = e->position().toPoint();
        // Asked again for each move, so the cursor shows whether the node beneath it takes the
        // drop.
        if (AcceptsDrop(m_tree->itemAt(pos), qobject_cast<QWidget *>(e->source()) != nullptr)) {
            e->setDropAction(Qt::CopyAction);
            e->accept();
        } else {
            e->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto *e = static_cast<QDropEvent *>(event);
        const bool own = qobject_cast<QWidget *>(e->source()) != nullptr;
        // The target is checked once more inside DropRows, so the outcome does not depend on what
        // the last move answered.
        if (DropRows(e->position().toPoint(), e->mimeData()->text(), own) == 0) {
            e->setDropAction(Qt::CopyAction);
            e->accept();
        } else {
            e->ignore();
        }
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

// ---- Selection by others ----

int CExplorerPane::SelectStationNode(const QString &channel, const QString &station)
{
    // Only an empty channel counts as an error; a station that is not found still gives 0 and
    // leaves the selection as it was.
    if (channel.isEmpty())
        return 1;
    if (!m_drives)
        return 0;
    // Just the address part is compared, so the caller may pass the bare address or a text with an
    // outdated name or model.
    const QString wanted = beforeUnderscore(station);
    for (int c = 0; c < m_drives->childCount(); ++c) {
        QTreeWidgetItem *channelNode = m_drives->child(c);
        if (channelNode->text(0) != channel)
            continue;
        for (int d = 0; d < channelNode->childCount(); ++d) {
            QTreeWidgetItem *drive = channelNode->child(d);
            if (beforeUnderscore(drive->text(0)) == wanted) {
                // Runs the selection handling, which makes the station current. If the drive is
                // selected already, nothing happens.
                m_tree->setCurrentItem(drive);
                break;
            }
        }
        break;
    }
    return 0;
}

void CExplorerPane::SelectPageNode(const QString &pageName)
{
    QTreeWidgetItem *start = m_tree->currentItem();
    // The selection may be the pages folder or one of its pages, whose parent is the folder. From
    // either one, the search runs among the folder's children.
    if (start && start->text(0) != TreeDriveTitle(0))
        start = start->parent();
    if (QTreeWidgetItem *page = FindChild(start, pageName))
        m_tree->setCurrentItem(page);
}

void CExplorerPane::SelectPagesFolder()
{
    QTreeWidgetItem *selected = m_tree->currentItem();
    QTreeWidgetItem *folder = selected;
    if (folder && folder->text(0) != TreeDriveTitle(0))
        folder = folder->parent();
    // Does nothing when the selection is neither the folder nor one of its pages.
    if (!folder || folder->text(0) != TreeDriveTitle(0))
        return;
    // Selecting a node that is already current gives no signal, so the start page is shown
    // directly. Otherwise the selection handling shows it.
    if (folder == selected)
        ShowApplicationPage(QStringLiteral("Main.drw"));
    else
        m_tree->setCurrentItem(folder);
}

int CExplorerPane::SetFrameTitle(const QString &text)
{
    m_host.SetFrameTitle(text);
    return 0;
}

void CExplorerPane::ShowApplicationPage(const QString &pageName)
{
    if (shell::CTemplateRegistry *views = m_host.Views())
        views->Show(ViewKind::Application, {0, pageName});
}


// ---- Shell hooks ----

void InstallShellHooks(CExplorerPane &pane)
{
    shell::ShellHooks &hooks = shell::shellHooks();
    // The hooks can outlive the pane. The pointer turns null when the pane is destroyed, and the
    // hooks then do nothing; selectStationNode reports 1.
    QPointer<CExplorerPane> p(&pane);
    hooks.rebuildTree = [p] {
        if (p)
            p->RebuildTree();
    };
    hooks.refreshTree = [p] {
        if (p)
            p->RefreshTree();
    };
    hooks.rebuildChannelNodes = [p](int code) {
        if (p)
            p->RebuildChannelNodes(code);
    };
    hooks.selectStationNode = [p](const QString &channel, const QString &station) {
        return p ? p->SelectStationNode(channel, station) : 1;
    };
    hooks.fillPageNodes = [p](const QString &model, const QString &codeVersion,
                              const QString &application) {
        if (p)
            p->FillPageNodes(model, codeVersion, application);
    };
    hooks.updateStationText = [p](int kind) {
        if (p)
            p->UpdateStationText(kind);
    };
    hooks.selectPageNode = [p](const QString &page) {
        if (p)
            p->SelectPageNode(page);
    };
    hooks.selectPagesFolder = [p] {
        if (p)
            p->SelectPagesFolder();
    };
}

// Empties the hooks that InstallShellHooks sets, whichever pane they were set for; a hook added
// there has to be added here too.
void RemoveShellHooks()
{
    shell::ShellHooks &hooks = shell::shellHooks();
    hooks.rebuildTree = {};
    hooks.refreshTree = {};
    hooks.rebuildChannelNodes = {};
    hooks.selectStationNode = {};
    hooks.fillPageNodes = {};
    hooks.updateStationText = {};
    hooks.selectPageNode = {};
    hooks.selectPagesFolder = {};
}

} // namespace corvane::explorer
