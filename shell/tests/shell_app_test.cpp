// The program object started in the test process on a temporary program
// folder: its language application, help and about commands, model names,
// paths and shut-down.
#include "corvane/explorer/ExplorerPane.h"
#include "corvane/shell/AboutDlg.h"
#include "corvane/shell/DlgConfigLanguage.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"

#include <corvane/ini.h>
#include <corvane/testkit/ScriptedPrompt.h>
#include <corvane/testkit/TempProgramFolder.h>

#include <QComboBox>
#include <QDesktopServices>
#include <QPushButton>
#include <QTimer>
#include <QDockWidget>
#include <QMenu>
#include <QToolBar>
#include <QTreeWidget>
#include <QtTest>

#include <fstream>

using corvane::PromptAnswer;
using corvane::PromptIcon;
using corvane::connections::CCommConfig;
namespace ini = corvane::ini;
namespace lang = corvane::lang;
using corvane::shell::CAboutDlg;
using corvane::shell::CHalvexApp;
using corvane::shell::CMainFrame;
using corvane::shell::CTripObject;
using corvane::testkit::ScriptedPrompt;
using corvane::testkit::TempProgramFolder;

namespace {

// Receives the URLs the program asks the desktop to open.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    // QDesktopServices calls this by its name through the meta-object system, so it has to stay a
    // slot that takes one QUrl.
    void open(const QUrl &url) { urls << url; }
};

// The actions of a tool bar without its separators, in bar order. Position n in the result is then
// the button whose text has key n in the language file.
QList<QAction *> buttons(QToolBar *bar)
{
    QList<QAction *> result;
    for (QAction *action : bar->actions()) {
        if (!action->isSeparator())
            result << action;
    }
    return result;
}

// A normal start's configuration: a saved language, a TCP poll period of
// 77 ms and a section the program does not know.
constexpr char kConfig[] = "[COMMON_CONFIG]\nCOMM_MODE=17\nHZ_RPM_MODE=0\nLANGUAGE=Korean\n"
                           "[COMM_CONFIG_TCP]\nSVR_IP_ADD=127.0.0.1\nCOMM_PERIOD=77\n"
                           "COMM_TIME_OUT=500\nRETRY_COUNT=2\n"
                           "[COMM_CONFIG_RTU]\nCOM_PORT=\nBAUD_RATE=9600\n"
                           "[TCP_STATIONS]\nTOT_COUNT=0\n[RTU_STATIONS]\nTOT_COUNT=0\n"
                           "[Elsewhere]\nKept=yes\n";

} // namespace

// All tests share one program object and run in the order they are declared, and what one test
// loads is still there for the next. The first expects the start-up language, the help test leaves
// its file behind, and the last leaves the program in KOREAN for the shut-down checks. Keep that
// in mind when adding or moving a test.
class HalvexAppTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Runtime files go to the temporary folder. This is set before the program object exists,
        // so it holds from the first thing that object does.
        qputenv("XDG_RUNTIME_DIR", qgetenv("TMPDIR"));
        m_home = std::make_unique<TempProgramFolder>();
        m_home->link("libRespak.so");
        m_home->link("Lang/English.ini");
        // The saved choice is Korean, and its file is there: the start is
        // English all the same.
        m_home->write("Lang/Korean.ini", "[Main Menu]\n0=Korean File\n[Pane Title]\nEvent=K\n");
        // A second file whose name differs only in case: the language
        // command loads the one listed.
        m_home->write("Lang/KOREAN.ini", "[Main Menu]\n0=KOREAN File\n[Tree Title]\n0=K Workspace\n");
        // Must be written before InitInstance, which starts from the files in this folder.
        m_home->write("hxConfig.ini", kConfig);
        m_app = std::make_unique<CHalvexApp>();
        QVERIFY(m_app->InitInstance({"Corvane"}));
        QVERIFY(m_app->MainFrame());
        QVERIFY(m_app->MainFrame()->isVisible());
    }

    void cleanupTestCase()
    {
        // Null when the set-up ended before the program object was made; there is nothing to shut
        // down then.
        if (!m_app)
            return;
        // Records left for shut-down to free.
        for (int i = 0; i < 3; ++i) {
            auto trip = std::make_unique<CTripObject>();
            trip->words.assign(4, i);
            trip->dataValues.assign(8, i);
            m_app->Trips().push_back(std::move(trip));
            m_app->AddEventLog("line");
        }
        // Lets work queued by the calls above run before the frame is closed.
        QCoreApplication::processEvents();
        // One change with its section flagged, one without: only the first
        // reaches the file.
        m_app->CommConfig().Modify([](CCommConfig::Data &data) {
            data.rtuSettings.baudRate = 19200;
            data.setChanged(CCommConfig::RtuSettingsChanged);
            // Changed in memory without a flag. The file began with 77 and must still say 77
            // below, while the flagged baud rate goes from 9600 to 19200.
            data.tcpPollPeriodMs = 999;
        });
        // The frame is closed first and the program shut down afterwards, as at a normal end. The
        // file is read only after ExitInstance, when the settings have been saved.
        m_app->MainFrame()->close();
        QCOMPARE(m_app->ExitInstance(), 0);
        QVERIFY(m_app->Trips().empty());
        const std::string ini = (m_home->path() / "hxConfig.ini").string();
        QCOMPARE(ini::getInt(ini, "COMM_CONFIG_RTU", "BAUD_RATE", 0), 19200);
        QCOMPARE(ini::getInt(ini, "COMM_CONFIG_TCP", "COMM_PERIOD", 0), 77);
        // KOREAN comes from the language command in languageAndHelpCommands, so this check relies
        // on that test having run.
        QCOMPARE(ini::getString(ini, "COMMON_CONFIG", "LANGUAGE", "", 128), std::string("KOREAN"));
        // A section the program does not know has to survive the saving, so the file must be
        // updated rather than written anew from the known settings.
        QCOMPARE(ini::getString(ini, "Elsewhere", "Kept", "", 16), std::string("yes"));
        // The program object goes before the folder it works in.
        m_app.reset();
        m_home.reset();
    }

    void startsInEnglishWhateverTheConfigurationSays()
    {
        lang::CLangIni english;
        // The expected texts are read from the staged file itself, so a reworded English.ini does
        // not break the test.
        english.SetFileName((TempProgramFolder::stagedApp() / "Lang" / "English.ini").string());
        QVERIFY(english.Load());
        const std::string fileMenu = english.GetString("Main Menu", "0");
        // Without this check, an absent text would make the comparison below pass with two empty
        // strings.
        QVERIFY(!fileMenu.empty());

        CMainFrame *frame = m_app->MainFrame();
        // The file on disk says Korean, yet the configuration in memory must already say English.
        QCOMPARE(m_app->CommConfig().GetLanguage(), std::string("English"));
        QCOMPARE(frame->m_strCurLanguage, QStringLiteral("English"));
        QCOMPARE(m_app->Lang().GetFileName(), (m_home->path() / "Lang" / "English.ini").string());
        QCOMPARE(frame->TopMenu(0)->menuAction()->text().toStdString(), fileMenu);
        QCOMPARE(frame->Pane(CMainFrame::IdEventPane)->windowTitle().toStdString(),
                 english.GetString("Pane Title", "Event"));
    }

    void aLanguageFileOfBinaryBytesGivesTheTextsFoundInIt()
    {
        std::string bytes;
        // 131 is odd, so the formula runs through all 256 byte values before it repeats: 7, 138,
        // 13 and so on. The 4096 bytes are 16 such rounds, with zero bytes, line ends and brackets
        // among them.
        for (int i = 0; i < 4096; ++i)
            bytes += static_cast<char>((i * 131 + 7) % 256);
        // The leading line end puts the section name on a line of its own, whatever byte came
        // before it.
        bytes += "\n[Main Menu]\n0=Datei\n";
        // Two rounds from 255 down to 0 follow, so the reader also meets zero bytes after the
        // entry it needs.
        for (int i = 0; i < 512; ++i)
            bytes += static_cast<char>(255 - i % 256);
        const auto path = m_home->write("binary.ini", bytes);
        QVERIFY(m_app->LoadLanguage(path.string()));
        m_app->ApplyLanguage(1);
        QCOMPARE(m_app->MainFrame()->TopMenu(0)->menuAction()->text(), QStringLiteral("Datei"));
    }

    void applyLanguageFollowsTheFile()
    {
        CMainFrame *frame = m_app->MainFrame();
        // Some keys are present with an empty value. Each group below shows what an empty text
        // does there: a menu disappears, a button or pane title becomes empty, and the graph mode
        // text falls back to a built-in one.
        const auto path = m_home->write("texts.ini",
                                        "[Main Menu]\n0=File\n1=\n2=View\n3=\n"
                                        "[Toolbar Control]\n0=Go\n1=\n"
                                        "[Toolbar Main]\n0=\n1=Open\n"
                                        "[Pane Title]\nEvent=Events\nTrip=Trips\nResult=\n"
                                        "[Common Status]\nGraphMonMode=\n");
        QVERIFY(m_app->LoadLanguage(path.string()));
        m_app->ApplyLanguage(1);

        const struct {
            int index;
            const char *title;
        } menus[] = {{0, "File"}, {1, ""}, {2, "View"}, {3, ""}};
        for (const auto &menu : menus) {
            QAction *action = frame->TopMenu(menu.index)->menuAction();
            // An empty title must hide and disable the menu. Its text is not compared then, as it
            // cannot be seen.
            const bool shown = *menu.title != '\0';
            QCOMPARE(action->isVisible(), shown);
            QCOMPARE(action->isEnabled(), shown);
            if (shown)
                QCOMPARE(action->text(), QString::fromLatin1(menu.title));
        }

        const QList<QAction *> control = buttons(frame->ControlToolBar());
        const QList<QAction *> main = buttons(frame->MainToolBar());
        // Checked first because the lines below index both lists at 0 and 1.
        QVERIFY(control.size() >= 2 && main.size() >= 2);
        QCOMPARE(control[0]->text(), QStringLiteral("Go"));
        QCOMPARE(control[1]->text(), QString());
        QCOMPARE(main[0]->text(), QString());
        QCOMPARE(main[1]->text(), QStringLiteral("Open"));

        QCOMPARE(frame->Pane(CMainFrame::IdEventPane)->windowTitle(), QStringLiteral("Events"));
        QCOMPARE(frame->Pane(CMainFrame::IdTripPane)->windowTitle(), QStringLiteral("Trips"));
        QCOMPARE(frame->Pane(CMainFrame::IdResultPane)->windowTitle(), QString());
        // GraphMonMode is empty in the file, so this text is the fallback, unlike the Result pane
        // above, which takes the empty title as it is.
        QCOMPARE(frame->m_strGraphModeText, QStringLiteral("Graph Monitoring Mode"));
    }

    void helpOpensTheFileOrNamesTheMissingPath()
    {
        UrlRecorder recorder;
        // File URLs now go to the recorder instead of the desktop, so no viewer starts during the
        // test.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        // The help file's name comes from the language file loaded at the moment. When it gives
        // none, the fixed name below is expected.
        const std::string file = m_app->Lang().GetString("Help", "HelpFile");
        const std::string helpPath =
            (m_home->path() / "Help" / (file.empty() ? "Pellion7Help_eng.chm" : file)).string();
        {
            ScriptedPrompt prompts;
            // The expectation is set before OnHelp, since the message has to be answered while the
            // call runs.
            prompts.expectMessage(helpPath, PromptAnswer::Ok);
            m_app->OnHelp();
            QVERIFY(prompts.failures().empty());
            // Nothing pending means that the message did come; the empty failures list alone would
            // not show that.
            QCOMPARE(prompts.pending(), std::size_t(0));
        }
        QVERIFY(recorder.urls.isEmpty());

        // write takes a path inside the program folder, so the full path is cut back to one like
        // Help/name. From here on the file exists, and the same command must open it.
        m_home->write(std::filesystem::path(helpPath).lexically_relative(m_home->path()), "help");
        {
            ScriptedPrompt prompts;
            m_app->OnHelp();
            QVERIFY(prompts.prompts().empty());
        }
        // The recorder is a local object, so the handler is removed before it goes out of scope.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // Exactly one URL, from the second call; the first must not have asked the desktop for a
        // missing file.
        QCOMPARE(recorder.urls, (QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(helpPath))}));
    }

    void aboutShowsTheBuildDate()
    {
        // Neighbouring literals join into one, and __DATE__ is the day on which this test file was
        // compiled.
        QCOMPARE(CAboutDlg().Text(), QStringLiteral("Last Release Date : " __DATE__));
    }

    void modelNames()
    {
        m_app->SetModelName(3, "RM700");
        m_app->SetModelName(1, "RM500");
        // Ids 1 and 5 now share a name, and the search below must settle on 1. The ids are set out
        // of order, with 3 first, so they need not come in sequence.
        m_app->SetModelName(5, "RM500");
        QCOMPARE(m_app->GetModelName(3), std::string("RM700"));
        // An id that was not set gives an empty name, while a name that is not found gives -1.
        QCOMPARE(m_app->GetModelName(4), std::string());
        QCOMPARE(m_app->FindModelId("RM500"), 1);
        QCOMPARE(m_app->FindModelId("rm700"), -1);
        QCOMPARE(m_app->FindModelId("RM900"), -1);
        // Setting an id again replaces its name, so the old name must no longer be found.
        m_app->SetModelName(3, "RM800");
        QCOMPARE(m_app->FindModelId("RM700"), -1);
        QCOMPARE(m_app->FindModelId("RM800"), 3);
    }

    // CORVANE_HOME names the program folder for both, as it does for every
    // file the program finds beside itself.
    void exeDirectoryFollowsTheProgramFolderOverride()
    {
        const std::string folder = CHalvexApp::GetExeDirectory();
        QCOMPARE(folder, m_home->path().string());
        QCOMPARE(qEnvironmentVariable("CORVANE_HOME").toStdString(), folder);
        // Makes sure that the two folders really differ; otherwise the checks above would pass
        // without the override having any effect.
        QVERIFY(folder != QFileInfo(QCoreApplication::applicationFilePath()).absolutePath().toStdString());
        // One more than the length, for the closing zero: the smallest buffer that fits. The call
        // returns 0 for success.
        std::vector<char> exact(folder.size() + 1, 'x');
        QCOMPARE(CHalvexApp::GetExeDirectory(exact.data(), exact.size()), 0);
        QCOMPARE(std::string(exact.data()), folder);
        // Short by just that zero. The call returns 1 and must leave the buffer alone, which the
        // 'x' still in front shows.
        std::vector<char> small(folder.size(), 'x');
        QCOMPARE(CHalvexApp::GetExeDirectory(small.data(), small.size()), 1);
        QCOMPARE(small.front(), 'x');
        QCOMPARE(m_app->GetAppDir(), m_home->path().string());
    }

    // The language command (722) switches to the file as listed and applies
    // its texts, the explorer tree rebuilt with them; the help commands (730 and the toolbar's 32994) run the
    // program's help.
    void languageAndHelpCommands()
    {
        CMainFrame *frame = m_app->MainFrame();
        // Call this before the command. The dialog is modal and holds up DispatchCommand, so the
        // choice is queued with a zero timer and runs inside the dialog's own event loop.
        auto choose = [](const QString &language) {
            QTimer::singleShot(0, [language] {
                auto *dialog = qobject_cast<corvane::shell::CDlgConfigLanguage *>(
                    QApplication::activeModalWidget());
                QVERIFY(dialog);
                dialog->languageList()->setCurrentText(language);
                for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
                    // Clicks the default button, so the test does not depend on the button's text,
                    // which changes with the language.
                    if (button->isDefault())
                        button->click();
                }
            });
        };
        // The current language: nothing changes. (The program stays in
        // KOREAN afterwards, which the shut-down's check of the saved
        // choice expects.)
        const QString english = frame->TopMenu(0)->title();
        // The tree widget is kept, but its items are made anew when the language changes, so
        // topLevelItem(0) is asked for again at each check.
        QTreeWidget *tree = frame->ExplorerPane()->Tree();
        const QString workspace = tree->topLevelItem(0)->text(0);
        choose(QStringLiteral("English"));
        QVERIFY(frame->DispatchCommand(CMainFrame::IdMenuLanguage));
        QCOMPARE(frame->TopMenu(0)->title(), english);
        QCOMPARE(tree->topLevelItem(0)->text(0), workspace);
        choose(QStringLiteral("KOREAN"));
        QVERIFY(frame->DispatchCommand(CMainFrame::IdMenuLanguage));
        QCOMPARE(frame->m_strCurLanguage, QStringLiteral("KOREAN"));
        // The folder holds Korean.ini and KOREAN.ini with different texts. The file name and the
        // menu title together show that the listed spelling was loaded.
        QCOMPARE(m_app->Lang().GetFileName(), (m_home->path() / "Lang" / "KOREAN.ini").string());
        QCOMPARE(frame->TopMenu(0)->title(), QStringLiteral("KOREAN File"));
        QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("K Workspace"));

        // Read again after the switch, as the new language file may name another help file or
        // none.
        const std::string file = m_app->Lang().GetString("Help", "HelpFile");
        const std::string helpPath =
            (m_home->path() / "Help" / (file.empty() ? "Pellion7Help_eng.chm" : file)).string();
        // An earlier test leaves a help file behind, and with it there no message would come.
        // Removing a file that does not exist is no error.
        std::filesystem::remove(helpPath);
        for (int id : {CMainFrame::IdMenuHelp, CMainFrame::IdHelpButton}) {
            // A fresh script for each command, so that each one has to show the message itself.
            ScriptedPrompt prompts;
            prompts.expectMessage(helpPath, PromptAnswer::Ok);
            QVERIFY(frame->DispatchCommand(id));
            QVERIFY(prompts.failures().empty());
            QCOMPARE(prompts.pending(), std::size_t(0));
        }
    }

private:
    // Declared before the program object and so destroyed after it, even when cleanupTestCase does
    // not get to its end.
    std::unique_ptr<TempProgramFolder> m_home;
    std::unique_ptr<CHalvexApp> m_app;
};

QTEST_MAIN(HalvexAppTest)
#include "shell_app_test.moc"
