// Pictures of the main frame's run-time menus, the common-settings dialog
// and the list control (a combo editor open, the check-box header), written
// as PNG files into CORVANE_SCREENSHOT_DIR for a person to look at.
#include "shell_frame_host.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/controls/ListCtrlEx.h"
#include "corvane/shell/DlgCommonConfig.h"
#include "corvane/testkit/TempProgramFolder.h"

#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QAbstractItemView>
#include <QMenuBar>
#include <QtTest>

using corvane::shell::CMainFrame;
namespace testkit = corvane::testkit;

namespace {

// Builds a main frame, a settings dialog and a list control with sample contents and saves a
// picture of each. ShotHost supplies the frame with texts, a configuration and a switch for the
// keypad view. The test sets the station and that switch, then shootMenu opens one menu and saves
// it. The checks cover just that windows appear and files are written; no picture is compared with
// another. The host has to outlive the frame that refers to it.
class ShotHost : public FrameTestHost
{
public:
    ShotHost()
    {
        texts.SetFileName((testkit::TempProgramFolder::stagedApp() / "Lang/English.ini").string());
        texts.Load();
        config.Modify([](corvane::connections::CCommConfig::Data &d) { d.commMode = 0x011; });
    }
    corvane::connections::CCommConfig *StationConfig() override { return &config; }
    bool KeypadViewShown() const override { return keypadView; }
    corvane::connections::CCommConfig config;
    // Flipped by the test between two shots of the same menu, which is why it is a plain public
    // member.
    bool keypadView = false;
};

QString shotPath(const QString &name)
{
    // The system's temporary folder is used when the variable is not set. mkpath makes missing
    // parent folders and is content with a folder that exists.
    const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

} // namespace

class CommandsScreenshots : public QObject
{
    Q_OBJECT

    testkit::TempProgramFolder *m_home = nullptr;

    // Opens one top menu and saves up to three pictures: the frame, the menu and an open sub-menu.
    // It stands outside the slots, so QtTest does not run it as a test. A failed check ends this
    // helper and not the test that called it.
    static void shootMenu(CMainFrame &frame, int index, const QString &name)
    {
        QMenu *menu = frame.TopMenu(index);
        const QRect entry = frame.menuBar()->actionGeometry(menu->menuAction());
        // popup returns at once, where exec would block here until the menu closed. It wants
        // screen coordinates, but actionGeometry gives those of the menu bar, hence the mapping.
        menu->popup(frame.menuBar()->mapToGlobal(entry.bottomLeft()));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        // Open the first sub-menu too, where there is one.
        for (QAction *action : menu->actions()) {
            if (action->menu() && action->isEnabled() && action->isVisible()) {
                menu->setActiveAction(action);
                // The sub-menu opens from the event loop and not within setActiveAction, so its
                // appearance is waited for.
                QTRY_VERIFY(action->menu()->isVisible());
                break;
            }
        }
        // A short pause lets the windows finish drawing before they are pictured.
        QTest::qWait(100);
        // grab draws one window with its children. Menus are windows of their own, so they don't
        // appear in the frame's picture and are saved separately.
        QVERIFY(frame.window()->grab().save(shotPath(name + QStringLiteral("_frame.png"))));
        QVERIFY(menu->grab().save(shotPath(name + QStringLiteral(".png"))));
        for (QAction *action : menu->actions()) {
            if (action->menu() && action->menu()->isVisible())
                QVERIFY(action->menu()->grab().save(shotPath(name + QStringLiteral("_sub.png"))));
        }
        // Closes the menu so that the next shot starts without one open.
        menu->hide();
    }

private slots:
    void initTestCase()
    {
        m_home = new testkit::TempProgramFolder;
        QVERIFY(testResources().isLoaded());
    }
    void cleanupTestCase() { delete m_home; }

    void menusAndDialog()
    {
        ShotHost host;
        CMainFrame frame(testResources(), host);
        QVERIFY(frame.Create());
        frame.RegisterStationCommands();
        for (int i = 0; i < CMainFrame::TopMenuCount; ++i)
            frame.SetTopMenuText(i, QString::fromStdString(host.texts.GetString("Main Menu", std::to_string(i))));
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));

        // The station is set before the menus are opened. Menu 1 is taken twice, once with this
        // TCP station and once with the keypad view shown, so the two pictures can be compared.
        frame.m_strCurStationKey = QStringLiteral("TCP_127.0.0.2");
        shootMenu(frame, 0, QStringLiteral("menu_file"));
        shootMenu(frame, 1, QStringLiteral("menu_drive"));
        host.keypadView = true;
        frame.m_strCurStationKey = QStringLiteral("Keypad");
        shootMenu(frame, 1, QStringLiteral("menu_drive_keypad"));
        shootMenu(frame, 2, QStringLiteral("menu_settings"));

        // The frame is the parent, yet the dialog is a local object made after it. It is destroyed
        // first, so the frame does not try to delete it.
        corvane::shell::CDlgCommonConfig dialog(host.texts, host.config, {}, &frame);
        // Called by hand before show. The dialog is not run modally, since the code has to go on
        // and take the picture.
        dialog.OnInitDialog();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.grab().save(shotPath(QStringLiteral("common_settings.png"))));
    }

    // A list as the time-event editor builds one: the header box over
    // column 0, checked rows, and a combo editor open on a cell.
    void listControl()
    {
        corvane::controls::CListCtrlEx list;
        list.resize(460, 200);
        list.InitHeader(testResources().bitmap(584));
        list.InsertColumn(0, QString(), Qt::AlignLeft, 30);
        list.InsertColumn(1, QStringLiteral("Period"), Qt::AlignLeft, 70);
        list.InsertColumn(2, QStringLiteral("Start"), Qt::AlignLeft, 80);
        list.InsertColumn(3, QStringLiteral("Action"), Qt::AlignLeft, 120);
        const char *actions[] = {"Run Forward", "Stop", "Run Reverse", "Stop"};
        for (int r = 0; r < 4; ++r) {
            list.InsertItemWithData(r, QString());
            list.SetItemText(r, 1, QString::number(r + 1));
            // Two digits with a leading zero: the rows read 07:30, 09:30, 11:30 and 13:30.
            list.SetItemText(r, 2, QStringLiteral("%1:30").arg(7 + 2 * r, 2, 10, QLatin1Char('0')));
            list.SetItemText(r, 3, QString::fromLatin1(actions[r]));
            // Row 1 stays unchecked, so the picture holds both states of the box.
            list.SetCheck(r, r != 1);
        }
        auto *combo = new QComboBox(&list);
        combo->addItems({QStringLiteral("Run Forward"), QStringLiteral("Run Reverse"), QStringLiteral("Stop")});
        // Hidden until an edit begins; as a child of the list it would otherwise appear together
        // with it.
        combo->hide();
        list.SetColumnEditor(3, nullptr, nullptr, combo);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QVERIFY(list.BeginEdit(2, 3));
        // The edited cell, row 2 of column 3, holds "Run Reverse", which is also entry 1 of the
        // combo.
        combo->setCurrentIndex(1);
        combo->showPopup();
        QTest::qWait(100);
        QVERIFY(list.grab().save(shotPath(QStringLiteral("list_control.png"))));
        // The drop-down is a window of its own, so the list's picture lacks it and it is found
        // through the view. If it is not visible, the second picture is left out without failing
        // the test.
        if (QWidget *popup = combo->view()->window(); popup && popup->isVisible()) {
            QVERIFY(popup->grab().save(shotPath(QStringLiteral("list_control_combo.png"))));
            combo->hidePopup();
        }
        // The edit ends before the list and its child combo are destroyed.
        list.EndEdit(0);
    }
};

QTEST_MAIN(CommandsScreenshots)
#include "shell_commands_screenshots.moc"
