// The keypad from the main frame's commands to the simulated keypad: the
// explorer's keypad node on the real keypad view and link, its group nodes,
// the read double-click, a language rebuild, disconnecting and connecting
// again, a silent keypad, and a keypad view closed before the node goes.
#include "KeypadFixture.h"

#include "shell_frame_host.h"

#include "corvane/explorer/ExplorerInterfaces.h"
#include "corvane/explorer/ExplorerPane.h"
#include "corvane/controls/NumericEdit.h"
#include "corvane/parmeditor/ParmEditor.h"
#include "corvane/parmviews/KeypadCommands.h"
#include "corvane/parmviews/ParmViewsRegistration.h"
#include "corvane/shell/TemplateRegistry.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/ViewJobs.h"

#include <QMdiSubWindow>
#include <QTreeWidget>
#include <QtTest>

using namespace corvane;
using namespace corvane::parmviews;
using namespace corvane::parmviews::testing;
using shell::CMainFrame;

namespace {

// The frame's program object: the shipped English texts and the keypad
// view's template registry.
class KeypadFrameHost : public FrameTestHost
{
public:
    KeypadFrameHost()
    {
        texts.SetFileName((testkit::TempProgramFolder::stagedApp() / "Lang/English.ini").string());
        texts.Load();
    }
    shell::CTemplateRegistry *ViewRegistry() override { return &templates; }
    bool MakerGroupVisible() const override { return maker; }

    shell::CTemplateRegistry templates;
    bool maker = false;
};

// A frame with the keypad commands, the keypad view's template and the read
// job runner, on the simulated keypad.
struct KeypadFrame {
    KeypadFrame()
    {
        created = frame.Create();
        frame.ExplorerPane()->RebuildTree();
        frameHost.templates.SetMdiArea(frame.MdiArea());
        registerKeypadView(frameHost.templates, bench.host);
        RegisterKeypadCommands(frame);
        explorer::SetReadJobRunner([](int kind) { return transfer::RunReadJob(kind); });
    }
    ~KeypadFrame()
    {
        explorer::SetReadJobRunner({});
        explorer::SetKeypadLinkProvider({});
    }

    explorer::CExplorerPane &pane() { return *frame.ExplorerPane(); }
    // The keypad node: the last child of the drives node, or null.
    QTreeWidgetItem *keypadNode()
    {
        QTreeWidgetItem *root = pane().Tree()->topLevelItem(0);
        QTreeWidgetItem *drives = root && root->childCount() > 0 ? root->child(0) : nullptr;
        if (!drives || drives->childCount() == 0)
            return nullptr;
        QTreeWidgetItem *last = drives->child(drives->childCount() - 1);
        return last->text(0) == QLatin1String("Keypad") ? last : nullptr;
    }
    CParmKeypadView *view()
    {
        return qobject_cast<CParmKeypadView *>(frameHost.templates.View(shell::ViewKind::ParmKeypad));
    }
    int versionReads() const
    {
        int n = 0;
        for (const drivesim::Request &r : bench.keypad->requests())
            n += r.function == 3 && r.address == 0xE0B;
        return n;
    }
    void closeView()
    {
        QWidget *v = view();
        for (QWidget *w = v; w; w = w->parentWidget())
            if (auto *sub = qobject_cast<QMdiSubWindow *>(w)) {
                delete sub;
                break;
            }
        QCoreApplication::processEvents();
    }

    KeypadBench bench;
    KeypadFrameHost frameHost;
    CMainFrame frame{testResources(), frameHost};
    bool created = false;
};

QStringList childTexts(const QTreeWidgetItem *node)
{
    QStringList out;
    for (int i = 0; i < node->childCount(); ++i)
        out << node->child(i)->text(0);
    return out;
}

} // namespace

class KeypadExplorerTest : public QObject
{
    Q_OBJECT

private slots:
    void connectShowReadRebuildAndDisconnect();
    void aSilentKeypadLeavesNoNode();
    void removingTheNodeAfterTheViewWasClosed();
};

void KeypadExplorerTest::connectShowReadRebuildAndDisconnect()
{
    KeypadFrame k;
    QVERIFY(k.created);
    QVERIFY(k.frame.IsCommandEnabled(IdKeypadConnect));
    QVERIFY(k.frame.IsCommandEnabled(IdRunKeypadConnect));
    QVERIFY(!k.frame.IsCommandEnabled(IdKeypadDisconnect));

    QVERIFY(k.frame.DispatchCommand(IdKeypadConnect));
    QCOMPARE(k.frame.m_nKeypadConnected, 1);
    QTreeWidgetItem *node = k.keypadNode();
    QVERIFY(node);
    QCOMPARE(k.pane().Tree()->currentItem(), node);
    const QStringList groups = childTexts(node);
    QVERIFY(!groups.contains(QStringLiteral("MAK")));
    QCOMPARE(groups.first(), QStringLiteral("DRV"));
    QVERIFY(groups.contains(QStringLiteral("M2"))); // 1.02 has the second motor
    QVERIFY(!k.frame.IsCommandEnabled(IdKeypadConnect));
    QVERIFY(!k.frame.IsCommandEnabled(IdRunKeypadConnect));
    QVERIFY(k.frame.IsCommandEnabled(IdKeypadDisconnect));
    CParmKeypadView *view = k.view();
    QVERIFY(view);
    QCOMPARE(view->DocumentTitle(), QStringLiteral("ALL"));
    QCOMPARE(k.versionReads(), 1);

    // "DRV" shows group 1; the keypad node's double-click reads every row.
    k.pane().Tree()->setCurrentItem(node->child(0));
    QCOMPARE(view->ShownGroup(), 1);
    QCOMPARE(view->DocumentTitle(), QStringLiteral("DRV"));
    QCOMPARE(k.frame.m_strCurStationKey, QStringLiteral("Keypad"));
    k.pane().Tree()->setCurrentItem(node);
    k.bench.keypad->clearRequests();
    k.pane().OnDblClick();
    controls::CHxGrid &g = *view->Grid();
    const int last = g.Rows() - 1;
    QVERIFY(keypadEventually([&] { return !g.TextMatrix(last, 3).isEmpty(); }));
    QCOMPARE(int(k.bench.asked(3).size()), last);

    // With a drive's key current, the keypad is still asked at its own
    // addresses: the read job and an editor write.
    k.frame.m_strCurStationKey = QStringLiteral("TCP_127.0.0.2");
    k.bench.keypad->clearRequests();
    transfer::RunReadJob(transfer::ViewJobKeypad);
    QVERIFY(keypadEventually([&] { return int(k.bench.asked(3).size()) == last; }));
    auto *editor = qobject_cast<parmeditor::CParmEditor *>(view->Editor());
    QVERIFY(editor);
    g.SetRow(KeypadBench::rowOf(g, QStringLiteral("DRV"), 3));
    editor->OnInitDialog();
    editor->ValueEdit()->SetValue(12.5);
    editor->OnWrite();
    QCOMPARE(k.bench.keypad->get(static_cast<std::uint16_t>(keypadAddress(1, 3))), 125);
    for (const drivesim::Request &r : k.bench.keypad->requests())
        QVERIFY2(r.address >= 4096 && r.address < 0x2000, qPrintable(QString::number(r.address, 16)));
    // The node shows "ALL": every row's entry holds the keypad's address.
    QCOMPARE(view->DocumentTitle(), QStringLiteral("ALL"));
    const S_PARA_SPEC &spec = *view->Groups();
    for (int r = 1; r <= last; ++r) {
        int group = -1;
        for (int i = 0; i < spec.nGroup; ++i)
            if (g.TextMatrix(r, 0) == QLatin1String(spec.pGroup[i].szName))
                group = i;
        const int code = g.TextMatrix(r, 1).toInt();
        QCOMPARE(view->ValueTable()[group * 100 + code].nAddr, keypadAddress(group, code));
    }

    // A language rebuild keeps the node without reading the keypad again.
    k.bench.keypad->clearRequests();
    k.pane().RebuildTree();
    QVERIFY(k.keypadNode());
    QCOMPARE(childTexts(k.keypadNode()), groups);
    QCOMPARE(k.versionReads(), 0);

    // Disconnect: the link closes, the table is zeroed, the node goes.
    QVERIFY(k.frame.DispatchCommand(IdKeypadDisconnect));
    QCOMPARE(k.frame.m_nKeypadConnected, 0);
    QVERIFY(!k.keypadNode());
    QVERIFY(!view->IsChannelOpen());
    view->Refresh(1);
    for (int r = 1; r < g.Rows(); ++r)
        QCOMPARE(g.TextMatrix(r, 3), QString());
    QVERIFY(k.frame.IsCommandEnabled(IdKeypadConnect));

    // Connecting again reads the version again; with the maker flag the
    // maker group is among the nodes.
    k.frameHost.maker = true;
    QVERIFY(k.frame.DispatchCommand(IdRunKeypadConnect));
    QCOMPARE(k.frame.m_nKeypadConnected, 1);
    QVERIFY(k.keypadNode());
    QCOMPARE(k.versionReads(), 1);
    QCOMPARE(childTexts(k.keypadNode()).first(), QStringLiteral("MAK"));
}

void KeypadExplorerTest::aSilentKeypadLeavesNoNode()
{
    KeypadFrame k;
    k.bench.keypad->addFault("silence");
    QVERIFY(k.frame.DispatchCommand(IdKeypadConnect));
    QCOMPARE(k.frame.m_nKeypadConnected, 0);
    QVERIFY(!k.keypadNode());
    QVERIFY(k.view());
    QVERIFY(!k.view()->IsChannelOpen());
    QVERIFY(k.frame.IsCommandEnabled(IdKeypadConnect));
}

void KeypadExplorerTest::removingTheNodeAfterTheViewWasClosed()
{
    KeypadFrame k;
    QVERIFY(k.frame.DispatchCommand(IdKeypadConnect));
    QVERIFY(k.keypadNode());
    // Closing the view closes the link and leaves the node.
    k.closeView();
    QVERIFY(!k.view());
    QVERIFY(k.keypadNode());
    QCOMPARE(explorer::keypadLink(), nullptr);
    // The node's double-click runs the read job, which finds no view.
    k.pane().Tree()->setCurrentItem(k.keypadNode());
    k.pane().OnDblClick();
    QVERIFY(k.frame.DispatchCommand(IdKeypadDisconnect));
    QVERIFY(!k.keypadNode());
    QCOMPARE(k.frame.m_nKeypadConnected, 0);

    // The same through Delete on the keypad.
    QVERIFY(k.frame.DispatchCommand(IdKeypadConnect));
    QVERIFY(k.keypadNode());
    k.closeView();
    k.frame.m_strCurStationKey = QStringLiteral("Keypad");
    k.frame.OnDeleteStation();
    QVERIFY(!k.keypadNode());
    QCOMPARE(k.frame.m_nKeypadConnected, 0);
}

QTEST_MAIN(KeypadExplorerTest)
#include "KeypadExplorerTest.moc"
