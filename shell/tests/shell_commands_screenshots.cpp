// Pictures of the main frame's run-time menus and the common-settings
// dialog, written as PNG files into CORVANE_SCREENSHOT_DIR for a person to
// look at.
#include "shell_frame_host.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/shell/DlgCommonConfig.h"
#include "corvane/testkit/TempProgramFolder.h"

#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QtTest>

using corvane::shell::CMainFrame;
namespace testkit = corvane::testkit;

namespace {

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
    bool keypadView = false;
};

QString shotPath(const QString &name)
{
    const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

} // namespace

class CommandsScreenshots : public QObject
{
    Q_OBJECT

    testkit::TempProgramFolder *m_home = nullptr;

    static void shootMenu(CMainFrame &frame, int index, const QString &name)
    {
        QMenu *menu = frame.TopMenu(index);
        const QRect entry = frame.menuBar()->actionGeometry(menu->menuAction());
        menu->popup(frame.menuBar()->mapToGlobal(entry.bottomLeft()));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        // Open the first sub-menu too, where there is one.
        for (QAction *action : menu->actions()) {
            if (action->menu() && action->isEnabled() && action->isVisible()) {
                menu->setActiveAction(action);
                QTRY_VERIFY(action->menu()->isVisible());
                break;
            }
        }
        QTest::qWait(100);
        QVERIFY(frame.window()->grab().save(shotPath(name + QStringLiteral("_frame.png"))));
        QVERIFY(menu->grab().save(shotPath(name + QStringLiteral(".png"))));
        for (QAction *action : menu->actions()) {
            if (action->menu() && action->menu()->isVisible())
                QVERIFY(action->menu()->grab().save(shotPath(name + QStringLiteral("_sub.png"))));
        }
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

        frame.m_strCurStationKey = QStringLiteral("TCP_127.0.0.2");
        shootMenu(frame, 0, QStringLiteral("menu_file"));
        shootMenu(frame, 1, QStringLiteral("menu_drive"));
        host.keypadView = true;
        frame.m_strCurStationKey = QStringLiteral("Keypad");
        shootMenu(frame, 1, QStringLiteral("menu_drive_keypad"));
        shootMenu(frame, 2, QStringLiteral("menu_settings"));

        corvane::shell::CDlgCommonConfig dialog(host.texts, host.config, {}, &frame);
        dialog.OnInitDialog();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.grab().save(shotPath(QStringLiteral("common_settings.png"))));
    }
};

QTEST_MAIN(CommandsScreenshots)
#include "shell_commands_screenshots.moc"
