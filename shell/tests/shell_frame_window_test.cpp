// The main frame's window: docks, bars, status panes, commands and Tab.
#include "shell_frame_host.h"

#include "corvane/shell/EventLogDlg.h"

#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QVBoxLayout>
#include <QtTest>

#include <fstream>

using corvane::shell::CMainFrame;

// Checks the main frame as a window: what Create builds, how command handlers enable and disable
// their actions, and where the focus stays when Tab is pressed. Each case makes its own host and
// frame, while the program folder is shared and set up once in initTestCase. That setup has to
// come first, because the frame's style sheet is expected to contain the skin written there. The
// cases that look at sizes, visibility or focus show the frame and wait until it is exposed; the
// command case needs no visible window.
class MainFrameTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

private slots:
    void initTestCase()
    {
        // The program folder, with a skin in it, before anything asks for it.
        QVERIFY(m_home.isValid());
        qputenv("CORVANE_HOME", m_home.path().toUtf8());
        // The temporary stream closes at the end of the statement, so the skin is completely
        // written before the resources load. Its odd colour is a marker that structure() looks for
        // in the frame's style sheet.
        std::ofstream(m_home.filePath("PN7Skin.qss").toStdString())
            << "QMdiArea { background: rgb(1, 2, 3); }\n";
        QVERIFY(testResources().isLoaded());
    }

    void structure()
    {
        FrameTestHost host;
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        frame.show();
        // Sizes, visible regions and isVisible mean little until the window is on screen, so the
        // checks below depend on this wait.
        QVERIFY(QTest::qWaitForWindowExposed(&frame));

        QCOMPARE(frame.size(), QSize(1024, 768));
        QCOMPARE(frame.windowTitle(), testResources().string(57344));
        QVERIFY(frame.styleSheet().contains("QToolTip"));
        QVERIFY(frame.styleSheet().contains("rgb(1, 2, 3)"));

        // Four top-level menus, empty until the run-time menus fill them.
        QCOMPARE(frame.menuBar()->actions().size(), 4);
        for (int i = 0; i < CMainFrame::TopMenuCount; ++i)
            QCOMPARE(frame.menuBar()->actions().at(i), frame.TopMenu(i)->menuAction());
        // An empty text hides the menu and disables it too, so the place of an unused menu can't
        // be reached.
        frame.SetTopMenuText(2, QString());
        QVERIFY(!frame.TopMenu(2)->menuAction()->isVisible());
        QVERIFY(!frame.TopMenu(2)->menuAction()->isEnabled());

        // Both toolbars: the resource's command order, text under the icons,
        // no handle, an icon on every button.
        const struct {
            QToolBar *bar;
            int id;
            QString title;
        } bars[] = {{frame.MainToolBar(), 551, testResources().string(12)},
                    {frame.ControlToolBar(), 358, QStringLiteral("Control Bar")}};
        for (const auto &b : bars) {
            QList<int> ids;
            // Each button carries its command id in the action's data. Collecting the ids in bar
            // order lets one comparison with the resource catch a missing, extra or misplaced
            // button.
            for (QAction *a : b.bar->actions()) {
                ids << a->data().toInt();
                QVERIFY(!a->icon().isNull());
            }
            QCOMPARE(ids, testResources().toolbar(b.id)->commands);
            QCOMPARE(b.bar->windowTitle(), b.title);
            QCOMPARE(b.bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
            QVERIFY(!b.bar->isMovable());
        }
        QCOMPARE(frame.ControlToolBar()->widgetForAction(frame.ControlToolBar()->actions().at(0))
                     ->size(),
                 QSize(60, 36));
        CMainFrame::SetToolbarButtonText(frame.MainToolBar(), 1, QString());
        QCOMPARE(frame.MainToolBar()->actions().at(1)->text(), QString());

        // Docks: the explorer fixed on the left, the three bottom panes
        // tabbed together with the event log in front, none closable.
        QDockWidget *explorer = frame.Pane(6);
        QCOMPARE(explorer->features(), QDockWidget::NoDockWidgetFeatures);
        QCOMPARE(frame.dockWidgetArea(explorer), Qt::LeftDockWidgetArea);
        QCOMPARE(explorer->windowTitle(), QStringLiteral("DRIVE EXPLORER"));
        QDockWidget *events = frame.Pane(102);
        auto tabbed = frame.tabifiedDockWidgets(events);
        // tabifiedDockWidgets leaves out the dock it is asked about, so three panes tabbed
        // together give 2.
        QCOMPARE(tabbed.size(), 2);
        QVERIFY(tabbed.contains(frame.Pane(105)) && tabbed.contains(frame.Pane(106)));
        for (int id : {102, 105, 106}) {
            QCOMPARE(frame.dockWidgetArea(frame.Pane(id)), Qt::BottomDockWidgetArea);
            QVERIFY(!frame.Pane(id)->features().testFlag(QDockWidget::DockWidgetClosable));
        }
        // A pane behind another tab has an empty visible region, which shows which tab is in
        // front.
        QVERIFY(!events->visibleRegion().isEmpty());
        QVERIFY(frame.Pane(106)->visibleRegion().isEmpty());
        QCOMPARE(events->widget(), frame.EventLogDlg());

        // Status bar: two text panes and the hidden progress bar.
        QCOMPARE(frame.StatusPane(32973)->width(), 150);
        QVERIFY(frame.StatusPane(32973)->font().bold());
        QVERIFY(frame.StatusPane(32974)->isVisible());
        QProgressBar *progress = frame.ProgressBar();
        QVERIFY(!progress->isVisible());
        QCOMPARE(progress->minimum(), 0);
        QCOMPARE(progress->maximum(), 100);
        QCOMPARE(progress->value(), 0);
    }

    void commands()
    {
        FrameTestHost host;
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());

        QAction *button = frame.MainToolBar()->actions().at(0);
        const int id = button->data().toInt();
        // An action without a handler is disabled from the start, and dispatching its id returns
        // false instead of failing.
        QVERIFY(!button->isEnabled()); // no handler yet
        QVERIFY(!frame.DispatchCommand(id));

        QList<int> ran;
        // Setting a handler enables the action at once, with no update pass in between. This
        // matters for the next step, since triggering a disabled action does nothing.
        frame.SetCommandHandler(id, [&](int which) { ran << which; });
        QVERIFY(button->isEnabled());
        button->trigger();
        // An id that no bar carries gets its action on first use, and the
        // handler sees the id (for command ranges).
        frame.SetCommandHandler(905, [&](int which) { ran << which; });
        frame.CommandAction(905)->trigger();
        QCOMPARE(ran, (QList<int>{id, 905}));

        // An empty function removes the handler and returns the command to its first state.
        frame.SetCommandHandler(id, {});
        QVERIFY(!button->isEnabled());
        QVERIFY(!frame.DispatchCommand(id));
    }

    void tabMovesNoFocus()
    {
        FrameTestHost host;
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        auto *view = new QWidget;
        auto *first = new QLineEdit(view);
        // Gives Tab somewhere to go: with a single field, focus could stay put even if the frame
        // let the key through.
        auto *second = new QLineEdit(view);
        auto *editor = new QPlainTextEdit(view); // takes Tab itself
        auto *layout = new QVBoxLayout(view);
        layout->addWidget(first);
        layout->addWidget(second);
        layout->addWidget(editor);
        frame.AddSubWindow(view)->show();
        auto *outside = new QLineEdit;
        // A field in a dock pane, outside the MDI area, shows that the rule covers the whole frame
        // and not just its views.
        frame.Pane(105)->setWidget(outside);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.activateWindow();

        for (QWidget *w : {static_cast<QWidget *>(first), static_cast<QWidget *>(outside)}) {
            w->setFocus();
            // Focus arrives through window events, so the test waits for it before sending a key.
            QTRY_COMPARE(QApplication::focusWidget(), w);
            for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
                QTest::keyClick(w, key);
                QCOMPARE(QApplication::focusWidget(), w);
            }
        }
        editor->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), editor);
        QTest::keyClick(editor, Qt::Key_Tab);
        // The tab character in the text proves that the key reached the editor and wasn't simply
        // swallowed on the way to keeping the focus.
        QCOMPARE(editor->toPlainText(), QStringLiteral("\t"));
        QCOMPARE(QApplication::focusWidget(), editor);
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(MainFrameTest)
#include "shell_frame_window_test.moc"
