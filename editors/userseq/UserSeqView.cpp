// The user-sequence view and its read job (view kind 6).
//
// The read job runs on the transfer worker: one blocking call to the GUI
// thread sets the wait dialog's caption and copies the bound station's
// context; then each parameter of groups 12 and 13 is read, its status text,
// progress and result posted back in order. The GUI thread stores each
// value with the job's copy of the context (value tables are written on the
// GUI thread only). Unless the job was cancelled, the diagram is refreshed
// on the GUI thread, which meanwhile sits in the wait dialog's modal loop.
#include "corvane/userseq/UserSeqView.h"

#include "corvane/userseq/UserSeqItems.h"

#include "corvane/connections/Dispatch.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ProgramServices.h"
#include "corvane/text.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/GuiCalls.h"
#include "corvane/transfer/ViewJobs.h"

#include "corvane/userseq/ParmEditorUserSeq.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QWheelEvent>

#include <mutex>
#include <vector>

namespace corvane::userseq {

namespace {

// Shows the bound station's user sequence as a zoomable diagram and lets its parameters be opened
// for editing. A refresh resolves the station key, rebuilds the model's blocks, plans shapes and
// connectors from them and turns the plan into scene items. Clicks return as item ids, which are
// matched to a block's slot and from there to a group and code for the editor. The read job fills
// the value tables from the drive and then asks for a refresh. The plan, the item map and the
// connector list describe one picture and must change together.
CUserSeqView *g_current = nullptr;
// Both runners are shared by all views. An empty one means the real dialog or menu is used.
CUserSeqView::EditorRunner g_editorRunner;
CUserSeqView::MenuRunner g_menuRunner;

// Override cursors form a stack, so each set needs exactly one restore. Copying is barred because
// a copy would restore a second time.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// A read request of one parameter, preset as failed by time-out so that an
// item the driver never answers is not taken for a value.
S_POINT_VAL readRequest(const parm::StationContext &station, int address)
{
    S_POINT_VAL v{};
    text::setField(v.channelName, station.channelName, text::FieldPolicy::Terminated);
    text::setField(v.stationName, station.key, text::FieldPolicy::Terminated);
    v.registerAddress = address;
    v.dataType = 1;
    v.value = -1;
    v.error = 1;
    v.status = 9;
    return v;
}

struct GroupParm {
    int group = 0;
    int code = 0;
};

// The parameters of groups 12 and 13 in list order; none when the model has
// no groups at those positions.
std::vector<GroupParm> groupParameters(const S_PARA_SPEC *spec)
{
    std::vector<GroupParm> out;
    // Checked against the index itself: a count equal to BlockGroup still has no entry there.
    if (!spec || !spec->pGroup || spec->nGroup <= BlockGroup)
        return out;
    for (int group : {UserOutGroup, BlockGroup}) {
        const S_GROUP_INFO &g = spec->pGroup[group];
        // A group without a parameter list adds nothing, and the other group is still read.
        for (int i = 0; g.pParam && i < g.nParam; ++i)
            out.push_back({group, g.pParam[i].nCode});
    }
    return out;
}

// An id of 0 stands for no item and matches nothing. The slot is written only on a match, and the
// returned pointer refers into the given list, so it must not be kept across a rebuild of the
// blocks.
const CUserSeqData *blockWithItem(const std::vector<CUserSeqData> &blocks, int itemId, int *slot)
{
    for (const CUserSeqData &b : blocks)
        for (int s = 0; s < ItemSlotCount; ++s)
            if (itemId != 0 && b.itemIds[static_cast<std::size_t>(s)] == itemId) {
                *slot = s;
                return &b;
            }
    return nullptr;
}

// Whether plan b draws what plan a draws: equal in everything but their item
// ids, which are a's moved from a's first id to b's.
bool samePicture(const DiagramPlan &a, int aFirst, const DiagramPlan &b, int bFirst)
{
    if (a.shapes.size() != b.shapes.size() || a.connectors.size() != b.connectors.size())
        return false;
    // Ids match by their distance from the first id of their plan: with first ids 1 and 21, id 4
    // matches 24. A 0 matches only another 0, so a missing end of a connector stays missing.
    const auto sameId = [&](int x, int y) { return x == 0 ? y == 0 : y != 0 && x - aFirst == y - bFirst; };
    for (std::size_t i = 0; i < a.shapes.size(); ++i) {
        const PlanShape &x = a.shapes[i];
        const PlanShape &y = b.shapes[i];
        if (x.kind != y.kind || x.block != y.block || x.terminal != y.terminal || !(x.rect == y.rect)
            || x.caption != y.caption || x.rows != y.rows || x.fill != y.fill
            || x.captionGradient != y.captionGradient || x.visible != y.visible || !sameId(x.id, y.id))
            return false;
    }
    for (std::size_t i = 0; i < a.connectors.size(); ++i) {
        const PlanConnector &x = a.connectors[i];
        const PlanConnector &y = b.connectors[i];
        if (x.points != y.points || x.visible != y.visible || !sameId(x.from, y.from) || !sameId(x.to, y.to))
            return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// The read job (view kind 6)
// ---------------------------------------------------------------------------

struct CUserSeqView::ReadJob : transfer::IViewJob, std::enable_shared_from_this<ReadJob> {
    ReadJob(CUserSeqView *v, IUserSeqHost &h) : view(v), host(h) {}

    int RunJob(transfer::CDlgReadParm &dialog) override { return run(&dialog); }
    // Runs with or without a dialog; a null one means no caption, no status texts and no way to
    // cancel.
    int run(transfer::CDlgReadParm *dialog);

    // Queues one value read; the first of a batch posts the call that
    // stores them all, so the GUI thread wakes once per batch, not per value.
    void post(GroupParm p, int value);
    void storePending();

    QPointer<CUserSeqView> view; // GUI thread only
    IUserSeqHost &host;
    parm::StationContext station; // the job's copy of the bound station; GUI thread only
    std::mutex pendingMutex;
    std::vector<std::pair<GroupParm, int>> pending; // under pendingMutex
};

void CUserSeqView::ReadJob::post(GroupParm p, int value)
{
    bool first = false;
    {
        std::lock_guard lock(pendingMutex);
        // A list that is not empty already has a store call on its way. If four values arrive
        // before the GUI thread gets to it, the first posts the call and the other three are only
        // appended.
        first = pending.empty();
        pending.emplace_back(p, value);
    }
    // The call holds a shared pointer, so the job outlives a view that is closed before the call
    // runs.
    if (first)
        transfer::postToGui([self = shared_from_this()] { self->storePending(); });
}

void CUserSeqView::ReadJob::storePending()
{
    std::vector<std::pair<GroupParm, int>> batch;
    {
        std::lock_guard lock(pendingMutex);
        // Swapping under the lock leaves the list empty, so the next value posts a new call, and
        // the values are stored without holding up the worker.
        batch.swap(pending);
    }
    for (const auto &[p, value] : batch)
        parm::StoreParmValue(station, p.group, p.code, value, true);
}

int CUserSeqView::ReadJob::run(transfer::CDlgReadParm *dialog)
{
    parm::StationContext bound;
    QString groupLoad;
    // The locals can be captured by reference because this call blocks until the GUI thread is
    // done. The worker then uses its own copy, bound, while station is left to the GUI thread.
    transfer::runOnGui([this, dialog, &bound, &groupLoad] {
        if (dialog)
            dialog->setWindowTitle(host.LanguageText(QStringLiteral("Dialog Common"), QStringLiteral("Loading")));
        groupLoad = host.LanguageText(QStringLiteral("TimeEvent"), QStringLiteral("GroupLoad"));
        if (CUserSeqView *v = view.data())
            bound = v->BoundContext();
        station = bound;
    });
    // Also the way out when the view is gone, since bound then keeps its default. It comes before
    // the cursor and progress bar are touched, so there is nothing to undo.
    if (!bound.IsRegistered())
        return 1;
    const std::vector<GroupParm> parms = groupParameters(bound.paraSpec);
    const int total = static_cast<int>(parms.size());
    const auto self = shared_from_this();

    // Cursors belong to the GUI thread, so this is posted and WaitCursor cannot be used here. The
    // loop below leaves by break, not return, so that the matching restore is reached.
    transfer::postToGui([] { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); });
    host.ProgressRange(0, total);
    host.ProgressShow(true);
    bool cancelled = false;
    for (int i = 0; i < total; ++i) {
        if (dialog && dialog->IsCancelled()) {
            cancelled = true;
            break;
        }
        const GroupParm p = parms[static_cast<std::size_t>(i)];
        // Counts parameters tried, not values received, so the bar also moves on when a parameter
        // is refused.
        host.ProgressPos(i + 1);
        S_POINT_VAL v = readRequest(bound, parm::GetParmAddress(bound, p.group, p.code));
        const int rc = connections::dispatch::GetValue(bound.busType, 1, &v);
        // A read that ends after Cancel is dropped.
        if (dialog && dialog->IsCancelled()) {
            cancelled = true;
            break;
        }
        // Only an answered read is a value; a refused or silent parameter
        // keeps its table entry.
        if (rc != 0 || v.error != 0)
            continue;
        if (dialog)
            dialog->PostStatus(QStringLiteral("%1\n%2 / %3").arg(groupLoad).arg(i + 1).arg(total));
        post(p, v.value);
    }
    host.ProgressShow(false);
    transfer::postToGui([] { QApplication::restoreOverrideCursor(); });
    // After a cancel, values already posted are still stored, but the diagram is not redrawn for
    // them. Otherwise the refresh is posted behind the last store call and so draws the complete
    // set.
    if (!cancelled) {
        transfer::postToGui([self] {
            if (CUserSeqView *v = self->view.data())
                v->RefreshDiagram();
        });
    }
    // A cancelled run returns 0 as well; 1 is kept for a station that is not registered.
    return 0;
}

// Runs the job on the calling thread, without going through the registered view job.
int CUserSeqView::LoadFromDrive(transfer::CDlgReadParm *dialog)
{
    return m_readJob->run(dialog);
}

// ---------------------------------------------------------------------------
// The view
// ---------------------------------------------------------------------------

CUserSeqView::CUserSeqView(IUserSeqHost &host, QWidget *parent)
    : QGraphicsView(parent)
    , m_host(host)
{
    setObjectName(QStringLiteral("UserSeqView"));
    setWindowTitle(QStringLiteral("User Sequence"));
    m_scene = new QGraphicsScene(this);
    m_scene->setBackgroundBrush(Qt::white);
    setScene(m_scene);
    setBackgroundBrush(Qt::white);
    setStyleSheet(QStringLiteral("QGraphicsView { border: 1px solid rgb(128, 128, 128); background: white; }"));
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setDragMode(NoDrag);
    setTransformationAnchor(AnchorUnderMouse);

    // The view created last becomes the current one.
    g_current = this;
    transfer::prepareGuiCalls();
    // The job must be owned by a shared pointer, because it calls shared_from_this() for the calls
    // it posts.
    m_readJob = std::make_shared<ReadJob>(this, host);
    transfer::registerViewJob(transfer::ViewJobUserSeq, m_readJob);
}

CUserSeqView::~CUserSeqView()
{
    transfer::unregisterViewJob(transfer::ViewJobUserSeq, m_readJob.get());
    // Calls still queued may keep the job alive after the view. Clearing the pointer now makes
    // them skip the refresh instead of reaching a half-destroyed view.
    m_readJob->view = nullptr;
    // A newer view may have taken this place, and then it must stay.
    if (g_current == this)
        g_current = nullptr;
}

CUserSeqView *CUserSeqView::Current() { return g_current; }

void CUserSeqView::SetEditorRunner(EditorRunner runner) { g_editorRunner = std::move(runner); }

void CUserSeqView::SetMenuRunner(MenuRunner runner) { g_menuRunner = std::move(runner); }

// Only the key is taken over; the picture stays that of the former station until RefreshDiagram
// runs.
void CUserSeqView::BindCurrentStation() { m_boundKey = m_host.CurrentStationKey(); }

// The context is resolved from the key on each call, so a station that has since left the registry
// is noticed. Every failure gives a default context, and callers need to test only IsRegistered().
parm::StationContext CUserSeqView::BoundContext() const
{
    connections::CParmOnlineMap *registry = m_host.Registry();
    if (m_boundKey.isEmpty() || !registry)
        return {};
    parm::StationContext station = parm::MakeStationContext(m_boundKey.toStdString(), -1, registry);
    return station.IsRegistered() ? station : parm::StationContext{};
}

void CUserSeqView::clearDiagram()
{
    // The map and the list do not own their items. The scene deletes them, so the pointers are
    // dropped first.
    m_items.clear();
    m_connectors.clear();
    m_scene->clear();
    m_plan = {};
}

void CUserSeqView::RefreshDiagram()
{
    WaitCursor wait;
    const parm::StationContext station = BoundContext();
    if (station.IsRegistered() && station.hasAddressBase) {
        const BlockSource source{station.paraSpec, station.msgSpec, station.values, station.addressBase};
        m_model.BuildBlocks(&source);
    } else {
        m_model.BuildBlocks(nullptr);
    }
    // Numbering goes on from the previous plan instead of restarting, so a click still queued with
    // an old id does not hit a different shape of the new plan.
    const int firstId = m_nextId;
    DiagramPlan plan = PlanDiagram(m_model.Blocks(), m_valuesMode, firstId);
    m_nextId = plan.nextId;
    // The same picture again (a read that brought the same values back):
    // the items stay, under their new ids, and nothing is repainted.
    if (!m_items.empty() && samePicture(m_plan, m_planFirstId, plan, firstId) && renumberItems(plan)) {
        m_plan = std::move(plan);
        m_planFirstId = firstId;
        return;
    }
    const bool updates = updatesEnabled();
    // Keeps the emptied scene from being shown while it is refilled. The former setting is put
    // back afterwards, in case updates were already off.
    setUpdatesEnabled(false);
    clearDiagram();
    m_plan = std::move(plan);
    m_planFirstId = firstId;
    drawPlan();
    SetZoomRatio(m_zoom);
    setUpdatesEnabled(updates);
    viewport()->update();
}

// Gives the existing items the ids of an equal new plan. It looks them up by the old ids in
// m_plan, so it must run before m_plan is replaced. All lookups come before the first change, and
// a false return leaves everything as it was for the full redraw.
bool CUserSeqView::renumberItems(const DiagramPlan &plan)
{
    if (m_connectors.size() != plan.connectors.size())
        return false;
    std::map<int, ShapeItem *> items;
    for (std::size_t i = 0; i < plan.shapes.size(); ++i) {
        ShapeItem *item = Item(m_plan.shapes[i].id);
        if (!item)
            return false;
        items[plan.shapes[i].id] = item;
    }
    for (auto &[id, item] : items)
        item->SetId(id);
    for (std::size_t i = 0; i < plan.connectors.size(); ++i)
        m_connectors[i]->SetEnds(plan.connectors[i].from, plan.connectors[i].to);
    m_items.swap(items);
    return true;
}

void CUserSeqView::drawPlan()
{
    for (const PlanConnector &c : m_plan.connectors) {
        auto *item = new ConnectorItem(c);
        m_scene->addItem(item);
        // Kept in plan order, because renumberItems pairs connectors with plan entries by index.
        m_connectors.push_back(item);
    }
    for (const PlanShape &s : m_plan.shapes) {
        ShapeItem *item = nullptr;
        switch (s.kind) {
        case ShapeKind::Block:
            item = new BlockItem(*this, s);
            break;
        case ShapeKind::Label:
            item = new LabelItem(*this, s);
            break;
        default:
            item = new TerminalItem(*this, s);
            break;
        }
        m_scene->addItem(item);
        m_items[s.id] = item;
    }
    QRectF bounds = m_scene->itemsBoundingRect();
    // Moves only the top left corner, so the scene starts at 0,0 and the plan's left and top
    // margins stay visible. Bounds from 30,20 to 400,300 become a scene of 410 by 310, with the 10
    // added at the right and bottom.
    bounds.setTopLeft(QPointF(0, 0));
    m_scene->setSceneRect(bounds.adjusted(0, 0, 10, 10));
}

// One value may change several shapes, so the whole plan is made again whichever parameter was
// written; an unchanged picture keeps its items.
void CUserSeqView::OnParameterWritten(int, int) { RefreshDiagram(); }

ShapeItem *CUserSeqView::Item(int itemId) const
{
    const auto it = m_items.find(itemId);
    return it == m_items.end() ? nullptr : it->second;
}

// ---- Clicks -------------------------------------------------------------------

void CUserSeqView::PostEditTerminal(int itemId)
{
    // Queued so that the editor's modal loop does not start inside an item's mouse handler. With
    // the view as context, the call is dropped if the view is destroyed first.
    QMetaObject::invokeMethod(this, [this, itemId] { OnEditTerminal(itemId); }, Qt::QueuedConnection);
}

void CUserSeqView::PostEditLink(int terminal, int itemId)
{
    QMetaObject::invokeMethod(this, [this, terminal, itemId] { OnEditLink(terminal, itemId); },
                              Qt::QueuedConnection);
}

void CUserSeqView::OnEditTerminal(int itemId)
{
    if (!BoundContext().IsRegistered())
        return;
    int slot = -1;
    // The id is resolved only now, after the queue. If a refresh came in between, an outdated id
    // finds no block and the click is ignored.
    const CUserSeqData *b = blockWithItem(m_model.Blocks(), itemId, &slot);
    if (!b)
        return;
    int group = 0;
    int code = 0;
    // Input slots double as indices into the block's terminals. The box itself stands for the
    // block's own parameter, and the output for the user output it is tied to.
    switch (slot) {
    case ItemInputA:
    case ItemInputB:
    case ItemInputC:
        group = b->terminals[static_cast<std::size_t>(slot)].group;
        code = b->terminals[static_cast<std::size_t>(slot)].code;
        break;
    case ItemBlock:
        group = b->group;
        code = b->code;
        break;
    case ItemOutput:
        group = b->terminals[Output].userOutGroup;
        code = b->terminals[Output].userOutCode;
        break;
    default:
        return; // the link label names no parameter
    }
    // Group 0 means the slot has no parameter behind it, so the click does nothing.
    if (group != 0)
        openEditor(group, code);
}

void CUserSeqView::OnEditLink(int terminal, int itemId)
{
    if (!BoundContext().IsRegistered())
        return;
    int slot = -1;
    const CUserSeqData *b = blockWithItem(m_model.Blocks(), itemId, &slot);
    // Link commands come from the menu of a block box, so an id in another slot is turned away.
    if (!b || slot != ItemBlock)
        return;
    int group = 0;
    int code = 0;
    if (terminal >= InputA && terminal <= InputC) {
        group = b->terminals[static_cast<std::size_t>(terminal)].group;
        code = b->terminals[static_cast<std::size_t>(terminal)].code;
    } else if (terminal == CmdUserOutput - CmdInputA) {
        group = b->terminals[Output].userOutGroup;
        code = b->terminals[Output].userOutCode;
    }
    if (group != 0)
        openEditor(group, code);
}

void CUserSeqView::openEditor(int group, int code)
{
    if (g_editorRunner) {
        g_editorRunner(*this, group, code);
        return;
    }
    // The editor lives on the stack and DoModal returns when it is closed. Refreshes can run
    // meanwhile, so nothing here holds an item or block pointer.
    CParmEditorUserSeq editor(this);
    PrepareEditor(editor, group, code);
    editor.DoModal();
}

void CUserSeqView::PrepareEditor(CParmEditorUserSeq &editor, int group, int code)
{
    editor.SetStation(BoundContext());
    editor.SetParameter(group, code);
    editor.SetHzRpmMode(m_host.HzRpmMode());
    editor.SetView(this);
}

void CUserSeqView::ShowShapeText(int itemId)
{
    // Looked up by id because the call was queued; if the shape has gone by then, no box appears.
    if (const ShapeItem *item = Item(itemId))
        connections::askUser(item->ShapeText().toStdString(), PromptButtons::Ok, PromptIcon::Information);
}

// ---- Zoom and menus -----------------------------------------------------------

void CUserSeqView::SetZoomRatio(double ratio)
{
    m_zoom = ratio;
    // Replaces the transform instead of multiplying it: a ratio of 1.5 followed by 2 shows 2, not
    // 3.
    setTransform(QTransform::fromScale(ratio, ratio));
}

// The qualifier is needed, since the member of the same name hides the free function that works
// out the next ratio.
void CUserSeqView::ZoomIn() { SetZoomRatio(userseq::ZoomIn(m_zoom)); }

void CUserSeqView::ZoomOut() { SetZoomRatio(userseq::ZoomOut(m_zoom)); }

void CUserSeqView::ZoomReset() { SetZoomRatio(ZoomDefault); }

void CUserSeqView::SetValuesMode(bool values)
{
    m_valuesMode = values;
    RefreshDiagram();
}

int CUserSeqView::runMenu(QMenu &menu, QPoint globalPos)
{
    if (g_menuRunner)
        return g_menuRunner(menu, globalPos);
    QAction *chosen = menu.exec(globalPos);
    // A dismissed menu gives 0, so 0 must not be used as a command id.
    return chosen ? chosen->data().toInt() : 0;
}

void CUserSeqView::ShowContextMenu(QPoint globalPos)
{
    QMenu menu(this);
    const ZoomMenuState state = MenuState(m_zoom, m_valuesMode);
    const struct {
        int id;
        const char *key;
    } items[] = {{CmdZoomIn, "ZoomIn"}, {CmdZoomOut, "ZoomOut"}, {CmdReset, "Reset"}, {CmdToggle, "Toggle"}};
    for (const auto &i : items) {
        QAction *a = menu.addAction(m_host.LanguageText(QStringLiteral("Context Menu"), QString::fromLatin1(i.key)));
        // The command travels in the action's data, so the translated text plays no part in
        // recognising the choice.
        a->setData(i.id);
        a->setEnabled(i.id != state.disabled);
        if (i.id == CmdToggle) {
            a->setCheckable(true);
            a->setChecked(state.toggleChecked);
        }
    }
    switch (runMenu(menu, globalPos)) {
    case CmdZoomIn:
        ZoomIn();
        break;
    case CmdZoomOut:
        ZoomOut();
        break;
    case CmdReset:
        ZoomReset();
        break;
    case CmdToggle:
        // Flips the view's own mode rather than reading the action's check mark, so it also works
        // when a menu runner returns the command without triggering the action.
        SetValuesMode(!m_valuesMode);
        break;
    default:
        break;
    }
}

void CUserSeqView::ShowBlockMenu(int itemId, QPoint globalPos)
{
    QMenu menu(this);
    const struct {
        int id;
        const char *text;
    } items[] = {{CmdInputA, "User Input A"},
                 {CmdInputB, "User Input B"},
                 {CmdInputC, "User Input C"},
                 {CmdUserOutput, "User Output"}};
    for (const auto &i : items)
        menu.addAction(QString::fromLatin1(i.text))->setData(i.id);
    const int chosen = runMenu(menu, globalPos);
    // The range test also drops the 0 of a dismissed menu. The edit is posted, so it starts after
    // this menu has been closed and destroyed.
    if (chosen >= CmdInputA && chosen <= CmdUserOutput)
        PostEditLink(chosen - CmdInputA, itemId);
}

void CUserSeqView::contextMenuEvent(QContextMenuEvent *event)
{
    // The list runs from the topmost item down. Connectors are passed over, so a block box beneath
    // a line still gets its menu. BlockItem is tested first because it is a ShapeItem too.
    for (QGraphicsItem *item : items(event->pos())) {
        if (auto *block = dynamic_cast<BlockItem *>(item)) {
            ShowBlockMenu(block->Id(), event->globalPos());
            event->accept();
            return;
        }
        if (dynamic_cast<ShapeItem *>(item))
            break; // the topmost shape is not a block box
    }
    ShowContextMenu(event->globalPos());
    event->accept();
}

void CUserSeqView::keyPressEvent(QKeyEvent *event)
{
    // Tests for the Control bit alone, so Ctrl+Shift also counts; on many keyboards plus is typed
    // with Shift. Key_Equal takes the same key without Shift.
    if (event->modifiers() & Qt::ControlModifier) {
        switch (event->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            ZoomIn();
            event->accept();
            return;
        case Qt::Key_Minus:
            ZoomOut();
            event->accept();
            return;
        case Qt::Key_0:
            ZoomReset();
            event->accept();
            return;
        default:
            break;
        }
    }
    QGraphicsView::keyPressEvent(event);
}

void CUserSeqView::wheelEvent(QWheelEvent *event)
{
    // Here Control must be the only modifier; other combinations go on to normal scrolling.
    // Accepting the event keeps a zoom step from scrolling as well.
    if (event->modifiers() == Qt::ControlModifier) {
        SetZoomRatio(WheelZoom(m_zoom, event->angleDelta().y()));
        event->accept();
        return;
    }
    QGraphicsView::wheelEvent(event);
}

} // namespace corvane::userseq
