// The main frame's run-time menus: built from the language file at each
// opening, with ids from the items' places and the states of that moment.
#include "shell_frame_host.h"

#include "corvane/menus/ControlMenu.h"
#include "corvane/testkit/TempProgramFolder.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QtTest>

#include <filesystem>

using corvane::shell::CMainFrame;
namespace menus = corvane::menus;
namespace testkit = corvane::testkit;

namespace {

class MenuHost : public FrameTestHost
{
public:
    explicit MenuHost(const std::string &file = {})
    {
        texts.SetFileName(file.empty()
                              ? (testkit::TempProgramFolder::stagedApp() / "Lang/English.ini").string()
                              : file);
        texts.Load();
    }
    bool KeypadViewShown() const override { return keypadView; }
    bool keypadView = false;
};

// One menu item as the user sees it: "id caption" with flags; "-" for a
// separator. Sub-menu entries list their items in brackets.
QStringList describe(QMenu *menu);

QString describe(QAction *action)
{
    if (action->isSeparator())
        return QStringLiteral("-");
    QString text = QString::number(action->data().toInt()) + QLatin1Char(' ') + action->text();
    // A hidden action also reports itself disabled.
    if (!action->isVisible())
        text += QStringLiteral(" (hidden)");
    else if (!action->isEnabled())
        text += QStringLiteral(" (off)");
    if (QMenu *sub = action->menu())
        text += QStringLiteral(" [") + describe(sub).join(QStringLiteral(", ")) + QLatin1Char(']');
    return text;
}

QStringList describe(QMenu *menu)
{
    emit menu->aboutToShow();
    QStringList items;
    for (QAction *action : menu->actions())
        items << describe(action);
    return items;
}

// The state of one item of the opened top menu `group`, by id.
QAction *item(QMenu *menu, int id)
{
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator() && action->data().toInt() == id)
            return action;
        if (QMenu *sub = action->menu()) {
            emit sub->aboutToShow();
            if (QAction *found = item(sub, id))
                return found;
        }
    }
    return nullptr;
}

} // namespace

class MenusTest : public QObject
{
    Q_OBJECT

    testkit::TempProgramFolder *m_home = nullptr;

    std::string writeIni(const QByteArray &content)
    {
        const std::string path = (m_home->path() / "Menus.ini").string();
        QFile file(QString::fromStdString(path));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
        return path;
    }

private slots:
    void initTestCase()
    {
        m_home = new testkit::TempProgramFolder;
        QVERIFY(testResources().isLoaded());
    }
    void cleanupTestCase() { delete m_home; }

    // The shipped English menus, with every command registered (recording
    // handlers) and a drive current.
    void shippedMenus()
    {
        MenuHost host;
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        for (int id = 700; id < 900; ++id)
            frame.SetCommandHandler(id, [](int) {});
        frame.m_strCurStationKey = QStringLiteral("TCP_10.0.0.1");
        frame.m_bParmFileChosen = true;
        frame.m_bUserGroupChosen = true;
        const QStringList file = {
            "700 Parameter File [800 New, 801 Open, 802 Save, 803 Close]",
            "701 User Group [810 New, 811 Open, 812 Save, 813 Close]",
            "702 Undo", "703 Redo", "704 Report", "705 Convert (hidden)", "-", "707 Exit"};
        const QStringList drive = {
            // No bus is on in this configuration-less frame; the keypad link
            // is not offered.
            "710 Add Drive [820 Modbus-RTU (off), 821 Modbus-TCP (off), 822 Keypad (hidden)]",
            "711 Delete Drive", "712 Upload", "713 Download", "714 Compare",
            "715 Graph Monitoring", "716 Wizard", "-",
            "718 Save to EEPROM (off)"}; // not a registered drive
        const QStringList settings = {"720 Serial Settings", "721 Common Settings", "722 Language"};
        const QStringList help = {"730 Help", "731 About"};
        const QList<QStringList> expected = {file, drive, settings, help};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(describe(frame.TopMenu(i)), expected[i]);
            // A second opening gives the same items.
            QCOMPARE(describe(frame.TopMenu(i)), expected[i]);
        }
        // Each item runs its command.
        int ran = 0;
        frame.SetCommandHandler(721, [&ran](int id) { ran = id; });
        describe(frame.TopMenu(2));
        item(frame.TopMenu(2), 721)->trigger();
        QCOMPARE(ran, 721);
    }

    void fixtureFile_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("group");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("split") << QByteArray("[1]\nCount=4\n0=A\n1=B\n2=Split\n3=D\n") << 1
                               << QStringList{"710 A", "711 B", "-", "713 D"};
        QTest::newRow("sub-menu") << QByteArray("[0]\nCount=2\n0=A\n1=B\n[0-1]\nCount=2\n0=X\n1=Y\n")
                                  << 0 << QStringList{"700 A", "701 B [810 X, 811 Y]"};
        QTest::newRow("sub-menu of group 3")
            << QByteArray("[3]\nCount=2\n0=A\n1=B\n[3-1]\nCount=1\n0=X\n") << 3
            << QStringList{"730 A", "731 B [840 X]"};
        QTest::newRow("no section") << QByteArray("[1]\nCount=1\n0=A\n") << 2 << QStringList{};
        QTest::newRow("no count") << QByteArray("[2]\n0=A\n") << 2 << QStringList{};
        QTest::newRow("count abc") << QByteArray("[2]\nCount=abc\n0=A\n") << 2 << QStringList{};
        QTest::newRow("count -3") << QByteArray("[2]\nCount=-3\n0=A\n") << 2 << QStringList{};
        QTest::newRow("count 2x") << QByteArray("[2]\nCount=2x\n0=A\n1=B\n") << 2
                                  << QStringList{"720 A", "721 B"};
        QTest::newRow("missing caption") << QByteArray("[2]\nCount=2\n0=A\n") << 2
                                         << QStringList{"720 A", "721 "};
    }

    void fixtureFile()
    {
        QFETCH(QByteArray, ini);
        QFETCH(int, group);
        QFETCH(QStringList, items);
        MenuHost host(writeIni(ini));
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        for (int id = 700; id < 900; ++id)
            frame.SetCommandHandler(id, [](int) {});
        frame.m_strCurStationKey = QStringLiteral("TCP_10.0.0.1");
        QCOMPARE(describe(frame.TopMenu(group)), items);
    }

    // The report window's menus: the shipped file's three groups, the
    // Show Diff check, no duplicates on a second opening, and the ids that
    // items past index 3 take.
    void reportMenus()
    {
        MenuHost host;
        bool showDiff = false;
        QList<int> ran;
        QMenu menus[3];
        for (int g = 0; g < 3; ++g)
            new menus::CControlMenu_Report(&menus[g], host.Texts(), g, [&] { return showDiff; },
                                           [&](int id) { ran << id; });
        QCOMPARE(describe(&menus[0]), (QStringList{"900 Export", "901 Print", "-", "903 Close"}));
        QCOMPARE(describe(&menus[0]), (QStringList{"900 Export", "901 Print", "-", "903 Close"}));
        QCOMPARE(describe(&menus[1]), QStringList{"904 Refresh"});
        QCOMPARE(describe(&menus[2]), (QStringList{"908 Header", "909 Show Diff"}));
        QAction *toggle = item(&menus[2], 909);
        QVERIFY(toggle->isCheckable());
        QVERIFY(!toggle->isChecked());
        showDiff = true;
        describe(&menus[2]);
        QVERIFY(item(&menus[2], 909)->isChecked());
        QVERIFY(!item(&menus[2], 908)->isChecked());
        item(&menus[0], 903)->trigger();
        item(&menus[2], 909)->trigger();
        QCOMPARE(ran, (QList<int>{903, 909}));

        MenuHost more(writeIni("[Report_1]\nCount=6\n0=A\n1=Split\n2=B\n3=C\n4=D\n5=E\n"));
        QMenu menu;
        new menus::CControlMenu_Report(&menu, more.Texts(), 1, {}, {});
        QCOMPARE(describe(&menu),
                 (QStringList{"904 A", "-", "906 B", "907 C", "908 D", "909 E"}));
        QMenu none;
        new menus::CControlMenu_Report(&none, more.Texts(), -1, {}, {});
        QCOMPARE(describe(&none), QStringList{});
    }

    // A damaged count cannot freeze the menu: 100 items at most.
    void hugeCount()
    {
        MenuHost host(writeIni("[2]\nCount=1000000\n"));
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        QElapsedTimer timer;
        timer.start();
        const QStringList items = describe(frame.TopMenu(2));
        QCOMPARE(items.size(), menus::MaxItems);
        QCOMPARE(items.last(), QStringLiteral("819  (off)"));
        QVERIFY(timer.elapsed() < 5000);
        QCOMPARE(menus::ParseCount("1000000"), 100);
        QCOMPARE(menus::ParseCount("99999999999999999999"), 100);
        QCOMPARE(menus::ParseCount(" 7"), 7);
        QCOMPARE(menus::ParseCount(""), 0);
    }

    // The menus' states over the current station; the commands of other
    // work count once registered.
    void states()
    {
        MenuHost host;
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        frame.RegisterStationCommands();
        auto enabled = [&frame](int group, int id) {
            describe(frame.TopMenu(group));
            QAction *action = item(frame.TopMenu(group), id);
            return action && action->isEnabled();
        };
        // Not registered yet: off whatever the station.
        frame.m_strCurStationKey = QStringLiteral("Keypad");
        QVERIFY(!enabled(1, 712));
        QVERIFY(!enabled(1, 716));
        for (int id : {712, 713, 716})
            frame.SetCommandHandler(id, [](int) {});
        frame.m_strCurStationKey.clear();
        for (int id : {711, 712, 713, 716, 718})
            QVERIFY2(!enabled(1, id), qPrintable(QString::number(id)));
        frame.m_strCurStationKey = QStringLiteral("Keypad");
        for (int id : {711, 712, 713})
            QVERIFY2(enabled(1, id), qPrintable(QString::number(id)));
        for (int id : {716, 718})
            QVERIFY2(!enabled(1, id), qPrintable(QString::number(id)));
        // The keypad item: hidden until the keypad view is offered, off
        // while the keypad is connected.
        frame.SetCommandHandler(822, [](int) {});
        describe(frame.TopMenu(1));
        QVERIFY(!item(frame.TopMenu(1), 822)->isVisible());
        host.keypadView = true;
        describe(frame.TopMenu(1));
        QVERIFY(item(frame.TopMenu(1), 822)->isVisible());
        QVERIFY(enabled(1, 822));
        frame.m_nKeypadConnected = 1;
        QVERIFY(!enabled(1, 822));
        // The user-group sub-menu is a pop-up whose state is the menu's own.
        frame.m_strCurStationKey.clear();
        describe(frame.TopMenu(0));
        QVERIFY(!item(frame.TopMenu(0), 701)->isEnabled());
        frame.m_strCurStationKey = QStringLiteral("RTU_3");
        describe(frame.TopMenu(0));
        QVERIFY(item(frame.TopMenu(0), 701)->isEnabled());
    }

    // The next opening after a language switch shows the new captions.
    void followsTheLanguage()
    {
        MenuHost host;
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        QCOMPARE(describe(frame.TopMenu(3)).value(0), QStringLiteral("730 Help (off)"));
        host.texts.SetFileName(writeIni("[3]\nCount=1\n0=Hilfe\n"));
        QVERIFY(host.texts.Load());
        QCOMPARE(describe(frame.TopMenu(3)), QStringList{"730 Hilfe (off)"});
    }
};

QTEST_MAIN(MenusTest)
#include "shell_menus_test.moc"
