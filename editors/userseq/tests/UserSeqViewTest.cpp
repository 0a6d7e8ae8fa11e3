// The user-sequence view against SEQ drives served by drivesim: the kind-6
// read, read faults, Cancel, clicks, the bound station, zoom and menus.
#include "SeqDrives.h"

#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/userseq/UserSeqItems.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QWheelEvent>

namespace corvane::userseq::testing {

namespace {

// The plan of the model's defaults, made from a table of our own.
DiagramPlan defaultsPlan(const parm::StationContext &station, bool values)
{
    // The table is indexed group * 100 + code, so (13, 17) sits at 1317. Entries for codes the
    // spec does not list stay zeroed, and address 0 marks an entry that was not read.
    std::vector<S_PARM_VALUE> table(static_cast<std::size_t>(station.paraSpec->nGroup) * 100);
    for (int gi = 0; gi < station.paraSpec->nGroup; ++gi) {
        const S_GROUP_INFO &g = station.paraSpec->pGroup[gi];
        // The default is cut to 16 bits to match what a register can return: a default of -1 is
        // stored as 65535.
        for (int i = 0; i < g.nParam; ++i)
            table[static_cast<std::size_t>(gi * 100 + g.pParam[i].nCode)] = {
                address(gi, g.pParam[i].nCode), g.pParam[i].nDefault & 0xFFFF};
    }
    // The source only views the local table, so the blocks and the plan have to be made before
    // this function returns.
    const BlockSource source{station.paraSpec, station.msgSpec,
                             parm::CParmValueTable(table.data(), static_cast<int>(table.size())), kSeqBase};
    CUserSeqCtrl ctrl;
    ctrl.BuildBlocks(&source);
    return PlanDiagram(ctrl.Blocks(), values);
}

// A row that does not exist gives an empty string, so a comparison fails with a readable text
// instead of reading past the rows.
QString rowText(const ShapeItem &item, std::size_t row = 0)
{
    return row < item.Shape().rows.size() ? QString::fromStdString(item.Shape().rows[row].text) : QString();
}

// The block record of block number k, or null.
const CUserSeqData *blockNumber(const CUserSeqView &view, int k)
{
    // Searches by number, not position. The pointer leads into the view's own list, so the tests
    // look a block up again after a read or a refresh.
    for (const CUserSeqData &b : view.Model().Blocks())
        if (b.Number() == k)
            return &b;
    return nullptr;
}

// Clicks the centre of an item. Mapping from scene to viewport coordinates takes zoom and
// scrolling into account. A failing QVERIFY in here leaves only this helper; the calling test runs
// on, though it is marked as failed.
void clickItem(CUserSeqView &view, int itemId)
{
    ShapeItem *item = view.Item(itemId);
    QVERIFY(item);
    const QPoint at = view.mapFromScene(item->sceneBoundingRect().center());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// One call of the editor runner: the parameter it was asked for and the key of the station the
// view was bound to.
struct Opened {
    int group;
    int code;
    QString key;
};

} // namespace

// Each slot builds its own SeqDrives on loopback addresses no other slot here uses, reads the
// groups, and then checks the view. Editors and pop-up menus are replaced by runners, because real
// ones would wait for a person.
class UserSeqViewTest : public QObject
{
    Q_OBJECT

private:
    // Filled by the runner that recordEditor installs. Tests clear it before a step that must open
    // nothing or something else.
    std::vector<Opened> opened;

    // Puts a recorder in place of the block editor. The runner is static and captures this test
    // object, which is why cleanup has to take it out again.
    void recordEditor()
    {
        opened.clear();
        CUserSeqView::SetEditorRunner([this](CUserSeqView &view, int group, int code) {
            opened.push_back({group, code, QString::fromStdString(view.BoundContext().key)});
        });
    }

private slots:
    // QtTest calls this after each test function, a failed one too. The runners are static and may
    // hold references to a test's local variables, so one left behind would be called with
    // dangling captures by the next test.
    void cleanup()
    {
        CUserSeqView::SetEditorRunner({});
        CUserSeqView::SetMenuRunner({});
    }

    void readsGroupsThenDrawsTheDefaults()
    {
        SeqDrives drives({"127.0.0.71"});
        QVERIFY(drives.connect());
        auto view = drives.openView();
        QVERIFY(view->Model().Blocks().empty()); // nothing read yet
        // Drops the requests made while connecting, so that blockReads holds those of the group
        // read alone.
        drives.station().clearRequests();

        const QStringList lines = SeqDrives::readGroups();

        // One request per parameter, group 12 then group 13, in list order.
        const auto reads = drives.blockReads();
        // 109 is 19 codes of group 12 (0 to 18) plus 90 codes of group 13 (1 to 90). Index 18 is
        // therefore the last read of group 12 and index 19 the first of group 13.
        QCOMPARE(reads.size(), std::size_t(109));
        QCOMPARE(reads.front(), address(12, 0));
        QCOMPARE(reads[18], address(12, 18));
        QCOMPARE(reads[19], address(13, 1));
        QCOMPARE(reads.back(), address(13, 90));
        QCOMPARE(lines.size(), 109);
        QCOMPARE(lines.front(), QStringLiteral("GroupLoad\n1 / 109"));
        QCOMPARE(lines.back(), QStringLiteral("GroupLoad\n109 / 109"));
        // The host logs its progress calls as text: the range has to come before any position, and
        // the bar has to be hidden at the end.
        const auto progress = drives.host.progress();
        QCOMPARE(progress.front(), std::string("range 0 109"));
        QCOMPARE(progress.back(), std::string("hide"));

        // The scene equals the plan of the defaults.
        const DiagramPlan expected = defaultsPlan(view->BoundContext(), false);
        // Ids belong to one plan, so shapes are matched by their index and the item is looked up
        // with the id from the view's own plan.
        const DiagramPlan &plan = view->Plan();
        QCOMPARE(plan.shapes.size(), expected.shapes.size());
        // A block takes five codes, and 90 codes of group 13 make 18 blocks. Block n starts at
        // code 5n - 4, for example block 4 at 16.
        QCOMPARE(view->Model().Blocks().size(), std::size_t(18));
        for (std::size_t i = 0; i < expected.shapes.size(); ++i) {
            const PlanShape &want = expected.shapes[i];
            const ShapeItem *item = view->Item(plan.shapes[i].id);
            QVERIFY(item);
            QCOMPARE(item->pos(), QPointF(want.rect.x, want.rect.y));
            QCOMPARE(item->isVisible(), want.visible);
            QCOMPARE(item->Shape().caption, want.caption);
            QCOMPARE(item->Shape().fill, want.fill);
            QCOMPARE(item->Shape().rows.size(), want.rows.size());
            for (std::size_t r = 0; r < want.rows.size(); ++r)
                QCOMPARE(item->Shape().rows[r].text, want.rows[r].text);
        }
        QCOMPARE(plan.connectors.size(), expected.connectors.size());
        // Block 2's A is fed from block 1: a stepped line, the input hidden.
        const CUserSeqData *sub = blockNumber(*view, 2);
        QVERIFY(sub);
        QVERIFY(!view->Item(sub->itemIds[ItemInputA])->isVisible());
        QCOMPARE(rowText(*view->Item(blockNumber(*view, 1)->itemIds[ItemOutput])), QStringLiteral("DRV)Dec Time"));
    }

    // A read that brings the same values back keeps the items, under new
    // ids (an id handed out before it finds nothing); a changed value draws
    // the diagram again.
    void sameValuesKeepTheItems()
    {
        // Two reads with nothing changed between them, then a third after one register was
        // changed.
        SeqDrives drives({"127.0.0.178"});
        QVERIFY(drives.connect());
        auto view = drives.openView();
        SeqDrives::readGroups();
        // A copy, since the next read replaces the view's plan and the old ids are needed for the
        // comparison.
        const DiagramPlan before = view->Plan();
        QVERIFY(!before.shapes.empty());
        // Kept as raw pointers: finding the same addresses after the second read proves that the
        // items were reused and not built anew.
        std::vector<const ShapeItem *> items;
        for (const PlanShape &s : before.shapes)
            items.push_back(view->Item(s.id));

        SeqDrives::readGroups();
        const DiagramPlan &again = view->Plan();
        QCOMPARE(again.shapes.size(), before.shapes.size());
        for (std::size_t i = 0; i < again.shapes.size(); ++i) {
            QVERIFY(again.shapes[i].id != before.shapes[i].id);
            QCOMPARE(view->Item(before.shapes[i].id), nullptr);
            QCOMPARE(view->Item(again.shapes[i].id), items[i]);
            QCOMPARE(items[i]->Id(), again.shapes[i].id);
        }
        // The blocks name the items' new ids.
        const CUserSeqData *first = blockNumber(*view, 1);
        QVERIFY(first && view->Item(first->itemIds[ItemBlock]));
        QCOMPARE(view->Item(first->itemIds[ItemBlock])->Shape().caption, std::string("[1]ADD"));

        // Func value 1 shows as ADD and 2 as SUB, so the changed caption proves that the new value
        // reached the drawing.
        drives.station().set(address(13, 1), 2); // block 1: SUB
        SeqDrives::readGroups();
        // The earlier pointer led into a block list that the read has replaced, hence the new
        // lookup.
        first = blockNumber(*view, 1);
        QVERIFY(first);
        QCOMPARE(view->Item(first->itemIds[ItemBlock])->Shape().caption, std::string("[1]SUB"));
    }

    void readFaults()
    {
        SeqDrives drives({"127.0.0.72"});
        QVERIFY(drives.connect());
        auto view = drives.openView();
        // Blocks 8 to 18 answer exception 2; (13, 2) is silent and keeps the
        // entry it had.
        drives.station().addFault(
            QStringLiteral("exception 2 at 0x%1-0x%2 on read")
                .arg(address(13, 36), 0, 16)
                .arg(address(13, 90), 0, 16)
                .toStdString());
        drives.station().addFault(QStringLiteral("silence at 0x%1").arg(address(13, 2), 0, 16).toStdString());
        // The context is a copy, yet storing through it reaches the station's shared value table,
        // as the entry check after the read shows.
        parm::StationContext station = view->BoundContext();
        // Block 1's A points to DRV Cmd Frequency by default. 0x1102 is DRV Acc Time, so finding
        // it after the read means the entry was kept and not filled from the drive.
        parm::StoreParmValue(station, 13, 2, 0x1102, true);

        SeqDrives::readGroups();

        // Code 36 is the first code of block 8, so the exception range takes out blocks 8 to 18
        // and seven remain.
        QCOMPARE(view->Model().Blocks().size(), std::size_t(7));
        const CUserSeqData &seventh = view->Model().Blocks().back();
        QCOMPARE(seventh.Number(), 7);
        QCOMPARE(view->Item(seventh.itemIds[ItemBlock])->pos(), QPointF(150, 310));
        QCOMPARE(drives.entry(13, 2).nValue, 0x1102);
        // These entries were never filled, so an exception leaves the address at 0, while the
        // silent parameter above still shows its earlier value.
        QCOMPARE(drives.entry(13, 36).nAddr, 0);
        QCOMPARE(drives.entry(13, 3).nValue, 0x1102); // the default, answered
    }

    void cancelKeepsTheValuesReadAndDrawsNothing()
    {
        SeqDrives drives({"127.0.0.73"});
        QVERIFY(drives.connect());
        auto view = drives.openView();
        // Slows the replies so that the cancel takes effect while group 12 is still being read.
        drives.station().addFault("delay 20");
        SeqDrives::readGroups([](transfer::CDlgReadParm &dialog, const QString &text) {
            if (text.endsWith(QStringLiteral("\n10 / 109")))
                dialog.OnCancelJob();
        });
        // Group 12 has 19 entries. At least 10 must be stored, as Cancel comes at 10 of 109, and
        // fewer than 19, or the job did not stop early.
        int stored = 0;
        for (int code = 0; code <= 18; ++code)
            stored += drives.entry(12, code).nAddr != 0;
        QVERIFY2(stored >= 10 && stored < 19, qPrintable(QString::number(stored)));
        // The stored values stay in the table, but a cancelled job must not refresh the view: it
        // has no blocks and no shapes.
        QVERIFY(view->Model().Blocks().empty());
        QVERIFY(view->Plan().shapes.empty());
    }

    void clicksOpenTheEditorOnTheParameter()
    {
        SeqDrives drives({"127.0.0.74"});
        QVERIFY(drives.connect());
        drives.station().set(address(13, 16), 1);      // UF4 Func: ADD
        drives.station().set(address(13, 17), 0x1D05); // UF4-A: block 1's output
        drives.station().set(address(13, 18), 0x1102); // UF4-B: DRV Acc Time
        auto view = drives.openView();
        SeqDrives::readGroups();
        recordEditor();

        const CUserSeqData *b4 = blockNumber(*view, 4);
        QVERIFY(b4);
        // Block 4 uses codes 16 (Func), 17 (A) and 18 (B), so a click on input B has to ask for
        // (13, 18).
        clickItem(*view, b4->itemIds[ItemInputB]);
        // The click only queues the edit request. It is carried out later by the event loop, so
        // the test polls.
        QVERIFY(eventually([&] { return !opened.empty(); }));
        QCOMPARE(opened.back().group, 13);
        QCOMPARE(opened.back().code, 18);

        // The block's pop-up: "User Output" opens its user-output parameter.
        CUserSeqView::SetMenuRunner([](QMenu &menu, QPoint) {
            // The command is returned only if the menu has four items with "User Output" last.
            // Otherwise the runner returns 0 and the wait below fails.
            const auto actions = menu.actions();
            return actions.size() == 4 && actions[3]->text() == QStringLiteral("User Output") ? 704 : 0;
        });
        opened.clear();
        // The context menu event is sent straight to the viewport, with the block's centre in both
        // local and global coordinates.
        const QPoint boxAt =
            view->mapFromScene(view->Item(b4->itemIds[ItemBlock])->sceneBoundingRect().center());
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, boxAt, view->viewport()->mapToGlobal(boxAt));
        QCoreApplication::sendEvent(view->viewport(), &menuEvent);
        QVERIFY(eventually([&] { return !opened.empty(); }));
        QCOMPARE(opened.back().group, 12);
        QCOMPARE(opened.back().code, 4);

        // Block 1's label, shown for the cross-row link, names no parameter.
        const CUserSeqData *b1 = blockNumber(*view, 1);
        QVERIFY(view->Item(b1->itemIds[ItemLabel])->isVisible());
        QCOMPARE(rowText(*view->Item(b1->itemIds[ItemLabel])), QStringLiteral("[1]ADD>>"));
        QCOMPARE(rowText(*view->Item(b4->itemIds[ItemInputA])), QStringLiteral(">>[1]ADD"));
        opened.clear();
        clickItem(*view, b1->itemIds[ItemLabel]);
        // There is no event to wait for when nothing should happen, so the loop runs for a fixed
        // time before the check.
        QTest::qWait(50);
        QVERIFY(opened.empty());

        // A click queued just before a refresh finds its id gone.
        view->PostEditTerminal(b4->itemIds[ItemInputB]);
        // A refresh hands out new ids, so the queued request now carries one that finds no item.
        view->RefreshDiagram();
        QTest::qWait(50);
        QVERIFY(opened.empty());
        // The input still exists under its new id, so the editor stayed shut because of the old id
        // and not because the shape was missing.
        QVERIFY(view->Item(blockNumber(*view, 4)->itemIds[ItemInputB]));
    }

    void clicksUseTheBoundStation()
    {
        SeqDrives drives({"127.0.0.75", "127.0.0.76"});
        QVERIFY(drives.connect(0));
        QVERIFY(drives.connect(1));
        auto view = drives.openView(0);
        SeqDrives::readGroups();
        recordEditor();
        // Another drive becomes current; the view stays on its own.
        drives.host.currentKey = QString::fromStdString(drives.key(1));
        // Activating the window must not bind the view to the drive that is now current; the
        // recorded key has to be that of drive 0.
        view->activateWindow();
        clickItem(*view, blockNumber(*view, 1)->itemIds[ItemInputA]);
        QVERIFY(eventually([&] { return !opened.empty(); }));
        QCOMPARE(opened.back().key, QString::fromStdString(drives.key(0)));
        QCOMPARE(opened.back().code, 2);

        // A key no longer registered: an empty diagram, clicks open nothing.
        const int id = blockNumber(*view, 1)->itemIds[ItemInputA];
        QCOMPARE(drives.config.DeleteTcpStation(0, "127.0.0.75"), 0);
        opened.clear();
        // Called directly and not through the mouse, so the result can be checked without running
        // the event loop.
        view->OnEditTerminal(id);
        QVERIFY(opened.empty());
        view->RefreshDiagram();
        QVERIFY(view->Plan().shapes.empty());
    }

    void zoomKeysWheelAndMenu()
    {
        SeqDrives drives({"127.0.0.77"});
        QVERIFY(drives.connect());
        auto view = drives.openView();
        SeqDrives::readGroups();

        // Each key press is checked at once: 1.0 goes up to 1.1, Ctrl+0 brings it back to 1.0, and
        // Ctrl+minus gives 0.9.
        QTest::keyClick(view.get(), Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(view->ZoomRatio(), 1.1);
        QCOMPARE(view->transform().m11(), 1.1);
        QTest::keyClick(view.get(), Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(view->ZoomRatio(), 1.0);
        QTest::keyClick(view.get(), Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(view->ZoomRatio(), 0.9);
        // Ctrl+= has to zoom in just as Ctrl++ does, because on many keyboards plus needs Shift.
        // The expected value comes from ZoomIn itself, so no rounding is assumed here.
        QTest::keyClick(view.get(), Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(view->ZoomRatio(), ZoomIn(0.9));

        const QPointF at(50, 50);
        // An angle delta of -120 is one notch of an ordinary wheel, turned towards the user; with
        // Ctrl held it has to zoom out by one step.
        QWheelEvent out(at, view->viewport()->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton,
                        Qt::ControlModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view->viewport(), &out);
        QCOMPARE(view->ZoomRatio(), ZoomOut(ZoomIn(0.9)));
        view->ZoomReset();

        // The zoom menu: its texts, the disabled item and the toggle.
        QStringList texts;
        // Starts as true, so the check below fails if the menu never shows a Reset item or shows
        // it enabled. The zoom was reset just before, which is when the item must be disabled.
        bool resetEnabled = true;
        CUserSeqView::SetMenuRunner([&](QMenu &menu, QPoint) {
            texts.clear();
            for (QAction *a : menu.actions()) {
                texts << a->text();
                if (a->data().toInt() == CmdReset)
                    resetEnabled = a->isEnabled();
            }
            return int(CmdToggle);
        });
        // A scene point away from the shapes, so that the zoom menu opens and not a block's
        // pop-up.
        const QPoint empty = view->mapFromScene(QPointF(1250, 800));
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, empty, view->viewport()->mapToGlobal(empty));
        QCoreApplication::sendEvent(view->viewport(), &menuEvent);
        QCOMPARE(texts, (QStringList{"Zoom In", "Zoom Out", "Reset", "Toggle"}));
        QVERIFY(!resetEnabled);
        QVERIFY(view->ValuesMode());
        // Values mode: block 1's A shows the value of DRV Cmd Frequency; the
        // zoom survives the refresh.
        view->ZoomIn();
        view->RefreshDiagram();
        QCOMPARE(view->ZoomRatio(), 1.1);
        QCOMPARE(rowText(*view->Item(blockNumber(*view, 1)->itemIds[ItemInputA])), QStringLiteral("0.00"));
    }

    void doubleClickShowsTheShapeText()
    {
        SeqDrives drives({"127.0.0.78"});
        QVERIFY(drives.connect());
        auto view = drives.openView();
        SeqDrives::readGroups();
        // A double click also contains an ordinary press and release. The recorder keeps these
        // from opening a real editor over the message.
        recordEditor();
        testkit::ScriptedPrompt prompt;
        // The messages are expected in this order: the block's caption from the direct call, then
        // the first row of input B from the double click.
        prompt.expectMessage("[1]ADD", PromptAnswer::Ok).expectMessage("DRV)Acc Time", PromptAnswer::Ok);
        const CUserSeqData *b1 = blockNumber(*view, 1);
        view->ShowShapeText(b1->itemIds[ItemBlock]);
        // A terminal has no caption: its first row.
        const QPoint at = view->mapFromScene(view->Item(b1->itemIds[ItemInputB])->sceneBoundingRect().center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QVERIFY(eventually([&] { return prompt.pending() == 0; }));
        QVERIFY(prompt.failures().empty());
    }
};

} // namespace corvane::userseq::testing

// Supplies main with an application object. The moc output is included below because the Q_OBJECT
// class is defined in this .cpp and not in a header.
QTEST_MAIN(corvane::userseq::testing::UserSeqViewTest)
#include "UserSeqViewTest.moc"
