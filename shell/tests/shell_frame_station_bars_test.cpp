// The main frame's caption and toolbar tooltips, which follow the station
// and the view in front.
#include "shell_frame_host.h"

#include "corvane/shell/TemplateRegistry.h"

#include <QHelpEvent>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

using corvane::shell::CMainFrame;
using corvane::shell::CTemplateRegistry;
using corvane::shell::ViewKind;

class FrameBarsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    // Asks a widget for its tooltip as a resting mouse does.
    static void hover(QWidget *widget)
    {
        // Sends the help event straight to the widget, so no mouse movement or hover delay is
        // involved. The handler runs before sendEvent returns.
        const QPoint at = widget->rect().center();
        QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &help);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Set before the resources are asked for and before either test builds a frame. The folder
        // belongs to the test object and so outlasts both tests.
        qputenv("CORVANE_HOME", m_home.path().toUtf8());
        QVERIFY(testResources().isLoaded());
    }

    void toolbarButtonsShowNoTooltip()
    {
        FrameTestHost host;
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        for (QToolBar *bar : {frame.MainToolBar(), frame.ControlToolBar()}) {
            // A tool button normally takes its tooltip from its action's text. Giving each one a
            // caption makes sure there is something that could be shown.
            for (int k = 0; k < bar->actions().size(); ++k)
                CMainFrame::SetToolbarButtonText(bar, k, QStringLiteral("Caption %1").arg(k));
        }
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));

        // A button of another bar, with the same kind of action, does show
        // its text as a tooltip: the check below can see one.
        QToolBar other;
        other.addAction(QStringLiteral("Other caption"));
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        hover(other.widgetForAction(other.actions().first()));
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("Other caption"));
        QToolTip::hideText();
        // Hiding a tooltip can take a moment. Without this wait, the one from the other bar could
        // still be visible at the first check in the loop.
        QTRY_VERIFY(!QToolTip::isVisible());

        int buttons = 0;
        for (QToolBar *bar : {frame.MainToolBar(), frame.ControlToolBar()}) {
            for (QAction *action : bar->actions()) {
                auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(action));
                // A separator or an embedded widget would fail here, so each action on both bars
                // has to be a plain tool button.
                QVERIFY(button);
                QVERIFY(button->text().startsWith(QStringLiteral("Caption")));
                // Enabling the command refreshes the button from its action.
                frame.SetCommandHandler(action->data().toInt(), [](int) {});
                hover(button);
                // Lets the event loop run briefly, so that a tooltip opened late is still caught
                // by the check.
                QTest::qWait(20);
                QVERIFY2(!QToolTip::isVisible(), qPrintable(QToolTip::text()));
                ++buttons;
            }
        }
        // Keeps the loop from passing on empty bars: both together must have yielded 15 buttons.
        QCOMPARE(buttons, 15);
    }

    void captionNamesTheStationTitleAndTheViewInFront()
    {
        FrameTestHost host;
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        const QString product = testResources().string(57344);
        // With no station title set and no view open, the title and the caption are both resource
        // string 57344.
        QCOMPARE(frame.FrameTitle(), product);
        QCOMPARE(frame.windowTitle(), product);

        // The title text keeps its line break; the caption drops it.
        frame.SetFrameTitle(QStringLiteral("파라미터파일 : /p/a.hxp\n"));
        QCOMPARE(frame.FrameTitle(), QStringLiteral("파라미터파일 : /p/a.hxp\n"));
        QCOMPARE(frame.windowTitle(), QStringLiteral("파라미터파일 : /p/a.hxp"));

        // A view opened through the registry carries its template's
        // document name until it names itself.
        CTemplateRegistry registry;
        // The registry hands new views to the frame's AddSubWindow. The lambda holds the frame by
        // reference, so the registry is declared after the frame and is destroyed first.
        registry.SetMdiArea(frame.MdiArea(), [&frame](QWidget *view) {
            return frame.AddSubWindow(view);
        });
        // The first hook makes a bare widget without a title, which leaves the template's document
        // name to appear in the caption.
        registry.RegisterHooks(ViewKind::NodeDetail,
                               {[] { return new QWidget; }, [](QWidget &, const auto &) { return 0; }});
        registry.RegisterHooks(ViewKind::ConnectionInfo,
                               {[] { return new QWidget; }, [](QWidget &, const auto &) { return 0; }});
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.SetFrameTitle(QStringLiteral("Modbus-TCP IP:127.0.0.3 MX-RK4 V1.00"));

        registry.Show(ViewKind::NodeDetail, {});
        // The caption is the frame title, " - " and the name of the view in front. It is polled
        // because activating a subwindow may need the event loop.
        QTRY_COMPARE(frame.windowTitle(),
                     QStringLiteral("Modbus-TCP IP:127.0.0.3 MX-RK4 V1.00 - NodeDetailForm"));
        registry.Show(ViewKind::ConnectionInfo, {});
        // The second view's name replaces the first one's instead of being added to it.
        QTRY_COMPARE(frame.windowTitle(), QStringLiteral("Modbus-TCP IP:127.0.0.3 MX-RK4 V1.00 - "
                                                         "ConnectionInfoView"));
        registry.View(ViewKind::ConnectionInfo)->setWindowTitle(QStringLiteral("Drives"));
        // Renaming the view in front changes the caption without any new activation.
        QTRY_COMPARE(frame.windowTitle(),
                     QStringLiteral("Modbus-TCP IP:127.0.0.3 MX-RK4 V1.00 - Drives"));

        // Back to the other view, then none.
        registry.OpenView(QStringLiteral("nodedetailform"));
        // OpenView was given the name in lower case and still found NodeDetailForm. The caption
        // shows that view's own name again, not the "Drives" set on the other.
        QTRY_COMPARE(frame.windowTitle(),
                     QStringLiteral("Modbus-TCP IP:127.0.0.3 MX-RK4 V1.00 - NodeDetailForm"));
        frame.MdiArea()->closeAllSubWindows();
        // With no view left, the separator goes as well and the bare station title remains.
        QTRY_COMPARE(frame.windowTitle(), QStringLiteral("Modbus-TCP IP:127.0.0.3 MX-RK4 V1.00"));
        // The registry must also forget closed views. This is polled, since their widgets may be
        // deleted only once events are processed.
        QTRY_COMPARE(registry.OpenedViewCount(), 0);
    }
};

QTEST_MAIN(FrameBarsTest)
#include "shell_frame_station_bars_test.moc"
