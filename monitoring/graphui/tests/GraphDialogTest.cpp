// The graph monitoring window over a fake registry and a temporary program
// folder: restoring a running monitor, the command states, close and show,
// scope files through the window, and exit after the drivers are gone.
#include "GraphFakes.h"

#include "corvane/graphui/GraphDialog.h"
#include "corvane/graphui/GraphPages.h"
#include "corvane/ini.h"
#include "corvane/instruments/LedWidget.h"
#include "corvane/instruments/PlotWidget.h"
#include "corvane/instruments/SwitchLed.h"
#include "corvane/lang/LangIni.h"
#include "corvane/testkit/ScriptedPrompt.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using graph::Timer;

namespace {

// The dialog takes ownership of this object, so a test keeps a pointer or reference to it and may
// use that only while the dialog lives. The fields are read at the moment of each call, which lets
// a test change the clock, the language or the pause flag under a running dialog. The source is
// held by reference and has to outlive the dialog.
struct Environment final : graphui::IGraphEnvironment {
    graph::testing::FakeSource &source;
    QString folder;
    // Texts given to Message, in order of arrival. Tests look at the last one or compare the whole
    // list, and clear it first when they expect exactly one.
    std::vector<std::string> messages;
    bool paused = false;
    // Once true, the dialog has to take the drivers as gone and make no more calls on the source.
    bool closing = false;
    // Texts by "section/key"; others give their fallback.
    std::map<std::string, std::string> texts;
    std::string language = "English.ini";
    // Not owned. Whoever sets it must keep the texts alive longer than the dialog.
    const lang::CLangIni *menuTexts = nullptr;
    // A fixed clock, 2 March 2018 14:13:20 UTC, so that no result depends on when the test runs.
    std::time_t now = 1520000000;
    QRect area{0, 0, 1920, 1080};
    QString pdf; // the printer chooser sets this PDF file; empty: cancel
    Environment(graph::testing::FakeSource &s, QString f) : source(s), folder(std::move(f)) {}
    graph::IMonitorSource &Source() override { return source; }
    std::string Text(std::string_view s, std::string_view k, std::string_view f) override
    {
        // Text("Graphic Control", "Tab01", "Channel") looks up "Graphic Control/Tab01" and gives
        // "Channel" while the map has no such entry. The views are copied into strings because
        // they cannot be joined with + directly.
        auto it = texts.find(std::string(s) + "/" + std::string(k));
        return it == texts.end() ? std::string(f) : it->second;
    }
    const lang::CLangIni *MenuTexts() override { return menuTexts; }
    std::string LanguageName() override { return language; }
    std::time_t Now() override { return now; }
    QRect AvailableGeometry(QWidget *) override { return area; }
    bool ChoosePrinter(QWidget *, QPrinter &printer) override
    {
        // The cancel path returns before the printer is touched.
        if (pdf.isEmpty())
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    }
    void Message(const std::string &t) override { messages.push_back(t); }
    // The same answer whatever the question, so the branch behind a true result is not exercised
    // here.
    bool AskYesNoIsNo(const std::string &) override { return false; }
    bool CommunicationPaused() override { return paused; }
    void TogglePauseCommunication() override { paused = !paused; }
    bool Closing() override { return closing; }
    void Trace(const std::string &) override {}
    // The file name is repeated in writeRunningSetup, in Fixture and in the tests that read the
    // file back. They have to stay the same, or the dialog starts from an empty set-up.
    std::string SettingsFile() override { return (folder + "/hxGraphMonConfig.ini").toStdString(); }
    std::string ProgramFolder() override { return folder.toStdString(); }
};

// Writes a set-up in which channel 0 watches one parameter and the monitor is running; recordRun 1
// adds recording. It must be called before the dialog is built, because the constructor is what
// restores the run state. The drive and address have to match what registry() offers.
void writeRunningSetup(const QString &folder, int recordRun)
{
    const std::string file = (folder + "/hxGraphMonConfig.ini").toStdString();
    ini::writeString(file, "GENERAL_INFO", "Monitor Run", "1");
    ini::writeString(file, "GENERAL_INFO", "Record Run", std::to_string(recordRun));
    ini::writeString(file, "GENERAL_INFO", "Scan Time", "0");
    ini::writeString(file, "GENERAL_INFO", "Record Path", folder.toStdString());
    ini::writeString(file, "CHANNEL_INFO", "Ch<0>-On", "1");
    // Positions in the page's drop-down lists count from 1 here, since entry 0 is the "Not Use"
    // text: 1 is RTU_1, the first drive.
    ini::writeString(file, "CHANNEL_INFO", "Ch<0>-ID", "1");
    // The address goes into the file as a decimal number: 0x310 is written as 784.
    ini::writeString(file, "CHANNEL_INFO", "Ch<0>-Addr", std::to_string(0x310));
    // 1 is the first parameter of the drive, "Output Freq"; 2 would be "Output Current".
    ini::writeString(file, "CHANNEL_INFO", "Ch<0>-AddrIndex", "1");
    ini::writeString(file, "CHANNEL_INFO", "Ch<0>-IDName", "RTU_1");
    ini::writeString(file, "CHANNEL_INFO", "Ch<0>-AddrName", "RTU_CH");
}

// Returned by value, so each test can erase or change values without touching another's. Only
// 0x310 has a value: the raw 1234 comes out of the engine as 12.34, the number the tests look for.
graph::testing::FakeSource registry()
{
    graph::testing::FakeSource s;
    s.keys = {"RTU_1"};
    s.models["RTU_1"] = "K7";
    s.items["RTU_1"] = {{0x310, "Output Freq", 1, 2}, {0x311, "Output Current", 1, 1}};
    s.values[{"RTU_1", 0x310}] = 1234;
    return s;
}

// Adds up the line ends of the record files in the folder, so a last line without a line end is
// not counted. A file that cannot be opened adds 0. The record files are named Snapshot_*.csv,
// although they hold recordings.
int csvLines(const QString &folder)
{
    int lines = 0;
    for (const QString &name : QDir(folder).entryList({"Snapshot_*.csv"})) {
        QFile f(folder + "/" + name);
        f.open(QIODevice::ReadOnly);
        lines += f.readAll().count('\n');
    }
    return lines;
}


// Runs a program; its exit code, stdout and stderr joined into `out`.
int run(const QString &program, const QStringList &args, QString *out = nullptr)
{
    QProcess p;
    p.start(program, args);
    // A program that cannot be started and one that runs longer than 60 seconds both end here with
    // -1, and `out` keeps its old content. A crash gives -1 as well, but after `out` was filled.
    if (!p.waitForFinished(60000))
        return -1;
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Every item of the three graph menus as they would open now:
// "id" then '+' enabled or '-' disabled, then '*' when checked.
QString menuStates(graphui::CDlgGraphMonitoring &dialog)
{
    QStringList items;
    // A lambda cannot name itself, so it is handed to itself as `self` to walk down submenus of
    // any depth.
    const auto list = [&](QMenu *menu, const auto &self) -> void {
        // The window brings its items up to date when a menu is about to open. Without this signal
        // the list would show the states of the last opening.
        emit menu->aboutToShow();
        for (QAction *a : menu->actions()) {
            if (a->isSeparator())
                continue;
            // An entry that opens a submenu is listed itself, ahead of the submenu's items.
            items << QString::number(a->data().toInt()) + (a->isEnabled() ? "+" : "-") + (a->isChecked() ? "*" : "");
            if (a->menu())
                self(a->menu(), self);
        }
    };
    for (QAction *top : dialog.MenuBar()->actions())
        list(top->menu(), list);
    return items.join(' ');
}

// Finds an item by its id in the menus and their direct submenus; it goes one level down, where
// menuStates follows any depth. The signal is sent before the search so that the item has its
// current state, and trigger() on a disabled item then does nothing. An unknown id gives null,
// which the callers do not check, so a wrong id ends the test run.
QAction *menuItem(graphui::CDlgGraphMonitoring &dialog, int id)
{
    for (QAction *top : dialog.MenuBar()->actions()) {
        emit top->menu()->aboutToShow();
        for (QAction *a : top->menu()->actions()) {
            if (a->data().toInt() == id)
                return a;
            if (a->menu()) {
                emit a->menu()->aboutToShow();
                for (QAction *b : a->menu()->actions())
                    if (b->data().toInt() == id)
                        return b;
            }
        }
    }
    return nullptr;
}

// A dialog over the standard fixture, stopped, channel 0 chosen.
struct Fixture {
    // The order of the members matters: they are destroyed from the last to the first, so the
    // dialog goes while its source and its folder still exist.
    QTemporaryDir dir;
    graph::testing::FakeSource source = registry();
    // Points into the object the dialog owns and is valid as long as `dialog` is.
    Environment *env = nullptr;
    std::unique_ptr<graphui::CDlgGraphMonitoring> dialog;
    // `prepare` runs after the environment is made and before the dialog is, the only moment to
    // set what the constructor already reads, such as the menu texts or the screen area.
    explicit Fixture(const std::function<void(Environment &)> &prepare = {})
    {
        writeRunningSetup(dir.path(), 0);
        // Overwrites the run flag just written: the channel stays chosen, but nothing is
        // registered until a test starts the monitor.
        ini::writeString((dir.path() + "/hxGraphMonConfig.ini").toStdString(), "GENERAL_INFO", "Monitor Run", "0");
        ini::writeString((dir.path() + "/hxGraphMonConfig.ini").toStdString(), "GENERAL_INFO", "SnapShot Path",
                         dir.path().toStdString());
        auto e = std::make_unique<Environment>(source, dir.path());
        // The pointer has to be taken before the move below, which leaves `e` empty.
        env = e.get();
        if (prepare)
            prepare(*env);
        dialog = std::make_unique<graphui::CDlgGraphMonitoring>(nullptr, std::move(e), true);
    }
    QString path(const char *name) const { return dir.path() + "/" + name; }
};

} // namespace

// Qt Test runs each private slot as a test of its own. Each builds its own folder, source and
// dialog, so the tests share no state and may run in any order or alone.
class GraphDialogTest : public QObject
{
    Q_OBJECT

private slots:
    // Follows one dialog from the restored run state through show, close and show again to its
    // destruction. The source is declared outside the inner block because the last check counts
    // the calls made by the destructor.
    void restoresRunningMonitorAndRecording()
    {
        QTemporaryDir dir;
        writeRunningSetup(dir.path(), 1);
        auto source = registry();
        {
            auto env = std::make_unique<Environment>(source, dir.path());
            Environment &e = *env;
            graphui::CDlgGraphMonitoring dialog(nullptr, std::move(env), true);
            QCoreApplication::processEvents(); // the posted first sample and record line
            QVERIFY(dialog.Engine().isMonitorRun());
            QVERIFY(dialog.Engine().isRecordRun());
            // One registration for the drive and address in the set-up, made by the constructor
            // without any command.
            QCOMPARE(source.counts[std::make_pair(std::string("RTU_1"), 0x310)], 1);
            QCOMPARE(dialog.Plot().PointCount(0), 1);
            QCOMPARE(csvLines(dir.path()), 1);
            QCOMPARE(dialog.Engine().runtime(0).valueText, std::string("12.34"));

            // The frame's first show: nothing registered twice, no new file.
            dialog.show();
            // The monitor already runs from the constructor, so setting the saved states again
            // must change nothing: still one registration and one record file.
            dialog.SetMonitorRun(dialog.SavedMonitorRun(), 1);
            dialog.SetRecordRun(dialog.SavedRecordRun());
            QCOMPARE(source.net(), 1);
            QCOMPARE(QDir(dir.path()).entryList({"Snapshot_*.csv"}).size(), 1);

            // Close while running: flags kept, points released; shown again:
            // x from 0, a new record file, one registration.
            dialog.close();
            // After close() the run flag stays true while no point is registered. The flag tells
            // what to resume, not whether the source is in use.
            QVERIFY(dialog.Engine().isMonitorRun());
            QCOMPARE(source.net(), 0);
            dialog.show();
            dialog.SetMonitorRun(dialog.SavedMonitorRun(), 0);
            dialog.SetRecordRun(dialog.SavedRecordRun());
            QCoreApplication::processEvents();
            QCOMPARE(source.net(), 1);
            // One point and not two: the trace drawn before closing was dropped.
            QCOMPARE(dialog.Plot().PointCount(0), 1);
            QCOMPARE(QDir(dir.path()).entryList({"Snapshot_*.csv"}).size(), 2);
            QVERIFY(e.messages.empty());

            // Program exit after the drivers are shut down: no registry call.
            e.closing = true;
            // Set to 0 as the last step of the block, so that the count checked after it comes
            // from the destructor alone.
            source.calls = 0;
        }
        QCOMPARE(source.calls, 0);
        // The run state was saved for the next start.
        QCOMPARE(ini::getInt((dir.path() + "/hxGraphMonConfig.ini").toStdString(), "GENERAL_INFO",
                             "Monitor Run", 0),
                 1);
    }

    void commandStatesFollowTheRunState()
    {
        QTemporaryDir dir;
        writeRunningSetup(dir.path(), 0);
        ini::writeString((dir.path() + "/hxGraphMonConfig.ini").toStdString(), "GENERAL_INFO", "Monitor Run", "0");
        auto source = registry();
        graphui::CDlgGraphMonitoring dialog(nullptr, std::make_unique<Environment>(source, dir.path()), true);
        // The order of the ids is the order of the digits in the strings below. "00011010" means
        // that 32965, 32908 and 32967 are enabled: stop, start recording and arm the trigger.
        const int ids[] = {32900, 32901, 32964, 32965, 32908, 32966, 32967, 32911};
        const auto states = [&] {
            QString s;
            for (int id : ids)
                s += dialog.Action(id)->isEnabled() ? '1' : '0';
            return s;
        };
        QCOMPARE(states(), QString("11100000"));
        dialog.RunCommand(32964);
        QVERIFY(dialog.Engine().isMonitorRun());
        QCOMPARE(states(), QString("00011010"));
        // Starting the recording swaps 32908 for 32966, the fifth digit for the sixth; arming
        // swaps 32967 for 32911 in the same way.
        dialog.RunCommand(32908);
        QCOMPARE(states(), QString("00010110"));
        dialog.RunCommand(32967);
        QCOMPARE(states(), QString("00010101"));
        // Stopping the monitor also ends the recording and the armed trigger: the string is the
        // one from the start, and the point is released.
        dialog.RunCommand(32965);
        QCOMPARE(states(), QString("11100000"));
        QCOMPARE(source.net(), 0);
    }

    void scopeFileRoundTripAndRefusedLoad()
    {
        QTemporaryDir dir;
        writeRunningSetup(dir.path(), 0);
        auto source = registry();
        auto env = std::make_unique<Environment>(source, dir.path());
        Environment &e = *env;
        graphui::CDlgGraphMonitoring dialog(nullptr, std::move(env), true);
        // The set-up starts the monitor in the constructor, but its posted first sample has not
        // run, as no events are processed here. The count is therefore exact: 5 ticks and 1 gap
        // give 6 points. A processEvents() before this loop would change it.
        for (int n = 0; n < 5; ++n)
            dialog.Engine().OnSampleTick();
        // With no value in the source the next tick still adds a point, marked as not valid.
        source.values.erase({"RTU_1", 0x310});
        dialog.Engine().OnSampleTick(); // a gap
        dialog.RunCommand(32965);
        const std::string path = (dir.path() + "/capture.sco").toStdString();
        QVERIFY(dialog.SaveScopeFile(path));
        const int points = dialog.Plot().PointCount(0);
        QCOMPARE(points, 6);

        QFile bad(dir.path() + "/bad.sco");
        bad.open(QIODevice::WriteOnly);
        // The length is given because the bytes contain zeros, at which a plain C string would
        // end.
        bad.write(QByteArray("\xf1\x98\x00\x00\x01", 5)); // the magic, then too short
        bad.close();
        // A mark in the set-up: it must survive the refused load and be overwritten by the good
        // one, which brings "RTU_1" back from the file.
        dialog.Engine().setup().channels[0].idName = "kept";
        QVERIFY(!dialog.LoadScopeFile((dir.path() + "/bad.sco").toStdString()));
        // Position 0 means that the message begins with this text; what follows is left open.
        QVERIFY(e.messages.back().find("Unexpected end of file") == 0);
        QCOMPARE(dialog.Engine().setup().channels[0].idName, std::string("kept"));
        QCOMPARE(dialog.Plot().PointCount(0), points);

        // Emptied first, so that the points counted after loading can only come from the file.
        dialog.Plot().ClearTrace(0);
        QVERIFY(dialog.LoadScopeFile(path));
        QCOMPARE(dialog.Plot().PointCount(0), points);
        QCOMPARE(dialog.Engine().setup().channels[0].idName, std::string("RTU_1"));
        QVERIFY(dialog.Plot().IsBrowse());
        int gaps = 0;
        // Five points must carry 12.34 and one is the gap, whose y is not looked at. A failed
        // QCOMPARE leaves only the lambda, so the walk goes on, but the failure is still recorded.
        dialog.Plot().ForEachPoint(0, [&](double, double y, bool valid) {
            if (!valid)
                ++gaps;
            else
                QCOMPARE(y, 12.34);
        });
        QCOMPARE(gaps, 1);

    }

    // The toolbar's actions and the three menus' items, stopped, running,
    // recording and armed, with the states moved through the menus.
    void commandAndMenuStateTable()
    {
        // Declared before the fixture because the environment keeps a pointer to it; in the other
        // order the dialog would outlive its menu texts.
        lang::CLangIni texts;
        texts.SetFileName(CORVANE_ENGLISH_INI);
        QVERIFY(texts.Load());
        Fixture f([&](Environment &e) { e.menuTexts = &texts; });
        auto &dialog = *f.dialog;
        const int ids[] = {32900, 32901, 32902, 32977, 32968, 32964, 32965, 32908, 32966, 32967, 32911, 32972, 32923};
        const auto actions = [&] {
            QString s;
            for (int id : ids)
                s += dialog.Action(id)->isEnabled() ? '1' : '0';
            return s;
        };
        // The view items keep this state whether the monitor is stopped or running, so both full
        // comparisons end with it.
        const QString view = "933+* 934+* 935+*";
        QCOMPARE(actions(), QString("1111110000011"));
        QCOMPARE(menuStates(dialog),
                 "911+ 912+ 913+ 915+ 951+ 952+ 953+ 916+ 918+ 920+ "
                 "921+ 922- 924- 925- 927- 928- 930+ "
                 "931+ 961+* 962+ " + view);
        // A disabled item does nothing.
        menuItem(dialog, 922)->trigger();
        QVERIFY(!dialog.Engine().isMonitorRun());

        menuItem(dialog, 921)->trigger();
        QCoreApplication::processEvents(); // the first sample
        QVERIFY(dialog.Engine().isMonitorRun());
        QCOMPARE(actions(), QString("0000001101000"));
        QCOMPARE(menuStates(dialog),
                 "911- 912- 913- 915- 951+ 952+ 953+ 916+ 918- 920+ "
                 "921- 922+ 924+ 925- 927+ 928- 930+ "
                 "931+ 961-* 962- " + view);
        // The menus number the commands differently from the toolbar: item 924 moves the same
        // state as action 32908, and 927 the same as 32967.
        menuItem(dialog, 924)->trigger();
        QCOMPARE(actions(), QString("0000001011000"));
        QVERIFY(menuStates(dialog).contains("921- 922+ 924- 925+ 927+ 928- 930+"));
        menuItem(dialog, 927)->trigger();
        QCOMPARE(actions(), QString("0000001010100"));
        QVERIFY(menuStates(dialog).contains("921- 922+ 924- 925+ 927- 928+ 930+"));
        // Sums of two flags: 0 means that both are false, and 2 below that both are true.
        QCOMPARE(dialog.IsMonitorRunWithoutRecord() + dialog.IsMonitorRunWithoutTrigger(), 0);
        QCOMPARE(dialog.IsRecordRun() + dialog.IsTriggerRun(), 2);

        // The pause flag and the view toggles show as check marks.
        f.env->paused = true;
        menuItem(dialog, 934)->trigger();
        // The flag was changed only in the environment, so the check mark shows that the menu asks
        // for it when it opens.
        QVERIFY(menuStates(dialog).contains("930+*"));
        QVERIFY(menuStates(dialog).contains("933+* 934+ 935+*"));
        QVERIFY(!dialog.Plot().Grid());
        // Item 934 and the toolbar's 32904 show one grid state, so switching it in the menu has to
        // clear the action's mark too.
        QVERIFY(!dialog.Action(32904)->isChecked());

        // Cancel while running hides the window; the sampling goes on.
        dialog.show();
        // Hiding by this item differs from close(): the registration and the sample timer stay,
        // whereas close() releases the points.
        menuItem(dialog, 920)->trigger();
        QVERIFY(!dialog.isVisible());
        QVERIFY(dialog.Engine().isMonitorRun());
        QVERIFY(dialog.Ticks().isActive(Timer::Sample));
        QCOMPARE(f.source.net(), 1);

        menuItem(dialog, 922)->trigger();
        QCOMPARE(actions(), QString("1111110000011"));
        // Browse view, then the normal view, which clears the traces.
        QVERIFY(dialog.Plot().PointCount(0) > 0);
        // The trace was checked to hold points first; otherwise the count of 0 after the return to
        // the normal view would prove nothing.
        menuItem(dialog, 962)->trigger();
        QCOMPARE(dialog.ViewMode(), 1);
        QVERIFY(dialog.Plot().IsBrowse());
        QVERIFY(menuStates(dialog).contains("961+ 962+*"));
        menuItem(dialog, 961)->trigger();
        QCOMPARE(dialog.ViewMode(), 0);
        QCOMPARE(dialog.Plot().PointCount(0), 0);
        QVERIFY(!dialog.Plot().IsBrowse());
        // The close item only hides.
        dialog.show();
        menuItem(dialog, 920)->trigger();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(f.source.net(), 0);
    }

    void channelAndEventPages()
    {
        Fixture f;
        auto &dialog = *f.dialog;
        graphui::CDlgGraphPropEvent &event = dialog.EventPage();
        // The blanks are ignored when the number is read, and 12.346 is stored as 12.35, while the
        // edit keeps the typed text with its blanks.
        event.triggerLevel->setText(" 12.346 ");
        QFocusEvent out(QEvent::FocusOut);
        // The window is not shown here and has no real focus, so the event is sent straight to the
        // edit, where the page's event filter sees it.
        QCoreApplication::sendEvent(event.triggerLevel, &out);
        QCOMPARE(dialog.Setup().triggerLevel, 12.35);
        QCOMPARE(event.triggerLevel->text(), QString(" 12.346 "));
        // No focus event follows, so only the reading of the edit is tested; the set-up still
        // holds 12.35.
        event.triggerLevel->setText("abc");
        QCOMPARE(event.GetTriggerLevel(), 0.0);

        // Qt sends activated only when a user picks an entry, not for setCurrentIndex, so the
        // tests send it themselves. The format is stored counting from 1, so entry 1 becomes 2;
        // the trigger edge below is stored as the list index.
        emit event.snapFormat->activated(1); // "JPEG File (*.jpg)"
        QCOMPARE(dialog.Setup().snapShotFilterIndex, 2);
        emit event.triggerEdge->activated(1);
        QCOMPARE(dialog.Setup().triggerEdge, 1);
        event.snapShot->click();
        QCOMPARE(dialog.Setup().snapShot, 1);

        // Folders: a typed name that is no folder gives the box and keeps
        // the folder; a folder is taken.
        const std::string before = dialog.Setup().recordPath;
        QDir(f.dir.path()).mkdir("records");
        {
            testkit::ScriptedPrompt prompts;
            // The prompts are expected in this order. The message says that the folder cannot be
            // found; it belongs to the record folder, and the snapshot folder chosen after it
            // exists and brings no message.
            prompts.expectChooseFolder("Select the Record Folder", (f.dir.path() + "/nowhere").toStdString())
                .expectMessage("해당 폴더를 찾을 수 없습니다.", PromptAnswer::Ok)
                .expectChooseFolder("Select the SnapShot Folder", f.path("records").toStdString());
            event.recordBrowse->click();
            QCOMPARE(dialog.Setup().recordPath, before);
            event.snapBrowse->click();
            QCOMPARE(dialog.Setup().snapShotPath, f.path("records").toStdString());
            QCOMPARE(event.snapFolder->text(), f.path("records"));
            // Both checks are needed: failures() reports a prompt that did not match, pending()
            // one that never came.
            QVERIFY(prompts.failures().empty());
            QCOMPARE(prompts.pending(), std::size_t(0));
            QCOMPARE(prompts.prompts().at(1).title, std::string("오류"));
        }

        // The channel page drives the engine: switch off releases at once
        // while running, on registers again.
        graphui::CDlgGraphPropChannel &channels = dialog.ChannelPage();
        dialog.RunCommand(32964);
        QCOMPARE(f.source.net(), 1);
        // The switch toggles with each click, so this turns the channel off. The monitor itself
        // goes on running, which is why the second click registers at once.
        channels.rows[0].on->click();
        QCOMPARE(f.source.net(), 0);
        QVERIFY(!dialog.Plot().TraceVisible(0));
        channels.rows[0].on->click();
        QCOMPARE(f.source.net(), 1);
        // Choosing the drive again resets the parameter.
        emit channels.rows[0].drive->activated(1);
        QCOMPARE(f.source.net(), 0);
        // Entry 0 is the "Not Use" text: even the same drive picked again leaves the channel
        // without a parameter, so nothing is registered until one is chosen.
        QCOMPARE(channels.rows[0].data->currentIndex(), 0);
        // Entry 2 is the second parameter, 0x311, as entry 0 is no parameter.
        emit channels.rows[0].data->activated(2);
        QCOMPARE(f.source.net(), 1);
        QCOMPARE(dialog.Plot().TraceTitle(0), QString("Output Current"));

        // Enter and Escape on the channel and event pages close nothing.
        dialog.show();
        QTest::keyClick(&channels, Qt::Key_Return);
        QTest::keyClick(&event, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        dialog.RunCommand(32965);
        QCOMPARE(f.source.net(), 0);
    }

    void viewPage()
    {
        Fixture f;
        auto &dialog = *f.dialog;
        graphui::CDlgGraphPropView &view = dialog.ViewPage();
        instruments::CPlotWidget &plot = dialog.Plot();

        // A chosen colour reaches the trace and the channel's switch.
        const QColor chosen(10, 20, 30);
        // The chooser replaces the colour dialog, which would otherwise wait for a user.
        view.lineColour[0]->SetChooser([&](const QColor &) { return chosen; });
        // A click on a disabled button does nothing, so the button is enabled whatever state the
        // page gave it.
        view.lineColour[0]->setEnabled(true);
        view.lineColour[0]->click();
        QCOMPARE(plot.TraceColor(0), chosen);
        QCOMPARE(dialog.ChannelPage().rows[0].on->Color(), chosen);
        QCOMPARE(dialog.Setup().channels[0].colour, graph::rgb(10, 20, 30));
        view.background->SetChooser([](const QColor &) { return QColor(0, 0, 64); });
        view.background->click();
        QCOMPARE(plot.BackgroundColor(), QColor(0, 0, 64));

        // The range edits, exchanged, once auto scale is cleared running.
        dialog.RunCommand(32964);
        view.yMin->setText("50");
        view.yMax->setText("10");
        // Clearing the box makes the page read the edits. 50 and 10 are exchanged, which gives a
        // minimum of 10 and a span of 50 - 10 = 40.
        view.autoScale->click();
        QCOMPARE(view.yMin->text(), QString("10.00"));
        QCOMPARE(view.yMax->text(), QString("50.00"));
        QCOMPARE(plot.YMin(0), 10.0);
        QCOMPARE(plot.YSpan(0), 40.0);
        QVERIFY(!plot.YTracking(0));
        QVERIFY(!dialog.Action(32916)->isChecked());
        dialog.RunCommand(32965);

        // Graph numbers outside 1-4: the message, the edit selected, the
        // arrangement as it was.
        view.multiGraph->click();
        QCOMPARE(dialog.Setup().multiGraph, 1);
        for (const char *bad : {"0", "5"}) {
            // Emptied in each round, so that the comparison demands exactly one message per
            // refused number.
            f.env->messages.clear();
            view.graphCount->setText(bad);
            view.apply->click();
            QCOMPARE(f.env->messages, std::vector<std::string>{"Graph number is 1 to 4"});
            QCOMPARE(view.graphCount->selectedText(), QString(bad));
            QCOMPARE(plot.YAxisCount(), 1);
            QCOMPARE(dialog.Setup().graphNumber, 1);
        }
        // A cursor colour of the user's own first: the set-up of the graphs
        // gives the cursor the grid colour again.
        const QColor picked(200, 40, 160);
        view.cursor->SetChooser([&](const QColor &) { return picked; });
        view.cursor->click();
        QCOMPARE(plot.CursorColor(), picked);
        // If the picked colour were the grid colour, the later check that the cursor went back to
        // it could not fail.
        QVERIFY(plot.GridColor() != picked);
        view.graphCount->setText("3");
        view.apply->click();
        QCOMPARE(plot.YAxisCount(), 3);
        // Start and stop of each axis in percent of the plot height: three graphs get a third
        // each, so the second runs from 33.3 to 66.7.
        const double placements[][2] = {{0, 100.0 / 3}, {100.0 / 3, 200.0 / 3}, {200.0 / 3, 100}};
        for (int a = 0; a < 3; ++a) {
            QCOMPARE(plot.YAxisStart(a), placements[a][0]);
            QCOMPARE(plot.YAxisStop(a), placements[a][1]);
            QCOMPARE(plot.YAxisColor(a), plot.TraceColor(a));
        }
        QVERIFY(plot.CursorAll());
        QCOMPARE(plot.CursorColor(), plot.GridColor());
        // The legend beside the three graphs: a swatch in each shown trace's
        // colour, then "<All>" in the cursor colour (nothing else is drawn
        // in that band).
        QVERIFY(plot.Legend());
        {
            const QSize size(640, 400);
            const QImage shot = plot.ToImage(size);
            // QRect::right() is the last column inside the rectangle, so the legend's band begins
            // one further.
            const int band = plot.plotArea(size).right() + 1;
            auto pixelsOf = [&](const QColor &c) {
                int n = 0;
                // Counts only pixels of exactly this colour; blended edge pixels are left out.
                for (int y = 0; y < shot.height(); ++y)
                    for (int x = band; x < shot.width(); ++x)
                        n += shot.pixelColor(x, y) == c;
                return n;
            };
            int shown = 0;
            for (int t = 0; t < 4; ++t)
                if (plot.TraceVisible(t)) {
                    ++shown;
                    QVERIFY2(pixelsOf(plot.TraceColor(t)) >= 16 * 4, qPrintable(QString::number(t)));
                }
            // Without a visible trace the loop above would have checked nothing and passed.
            QVERIFY(shown > 0);
            QVERIFY(pixelsOf(plot.CursorColor()) > 0);
        }
        QCOMPARE(view.graph[0]->count(), 3);
        // List entries and axes count from 0, the names from 1: entry 2 is axis 2, named "Y-Axis
        // 3".
        emit view.graph[0]->activated(2);
        QCOMPARE(plot.TraceAxis(0), 2);
        QCOMPARE(plot.YAxisName(2), QString("Y-Axis 3"));
        QCOMPARE(dialog.Setup().channels[0].graphIndex, 2);

        // Enter on the view page applies the arrangement.
        view.graphCount->setText("2");
        QTest::keyClick(&view, Qt::Key_Return);
        QCOMPARE(plot.YAxisCount(), 2);
        QCOMPARE(dialog.Setup().graphNumber, 2);
        QCOMPARE(plot.TraceAxis(0), 0); // graph 3 is gone
        // Cleared: one axis, every channel on graph 0, the lists disabled.
        view.multiGraph->click();
        QCOMPARE(plot.YAxisCount(), 1);
        QVERIFY(!view.graph[0]->isEnabled());
        QCOMPARE(dialog.Setup().channels[0].graphIndex, 0);
        QVERIFY(!plot.CursorAll());

        // Auto scale off at 0/100 stopped, then started: 0..100, ticks of 25.
        view.yMin->setText("0");
        view.yMax->setText("100");
        dialog.RunCommand(32964);
        QCOMPARE(plot.YMin(0), 0.0);
        QCOMPARE(plot.YSpan(0), 100.0);
        QCOMPARE(plot.YTickStep(0), 25.0);
        dialog.RunCommand(32965);
    }

    void imagesPrintingAndClipboard()
    {
        // Friday, 2 March 2018, noon UTC: the same date in every zone near it.
        Fixture f([](Environment &e) { e.now = 1519992000; });
        auto &dialog = *f.dialog;
        dialog.resize(900, 700);
        dialog.RunCommand(32964);
        for (int n = 0; n < 40; ++n) {
            // A sawtooth from 1000 to 1600 that repeats every 7 samples, so the images show a
            // moving line: n = 8 gives 8 % 7 = 1 and so 1100.
            f.source.values[{"RTU_1", 0x310}] = 1000 + 100 * (n % 7);
            dialog.Engine().OnSampleTick();
        }
        dialog.RunCommand(32965);

        // The second argument picks the format: 1 is EMF, 2 JPEG and 3 BMP, the same counting from
        // 1 as the stored snapshot format.
        QVERIFY(dialog.SaveImage(f.path("shot.emf").toStdString(), 1));
        QVERIFY(dialog.SaveImage(f.path("shot.bmp").toStdString(), 3));
        QVERIFY(dialog.SaveImage(f.path("shot.jpg").toStdString(), 2));
        QString out;
        // These checks need python3, ImageMagick and the poppler tools on the machine. Where one
        // cannot be started, run() gives -1 and the comparison fails.
        QCOMPARE(run("/usr/bin/python3", {CORVANE_EMF_PY, "check", f.path("shot.emf"), f.path("shot.bmp")}, &out), 0);
        const QSize size = dialog.PlotImage().size();
        QVERIFY2(out.startsWith(QStringLiteral("ok %1x%2").arg(size.width()).arg(size.height())), qPrintable(out));
        QCOMPARE(run("identify", {"-verbose", f.path("shot.jpg")}, &out), 0);
        // ImageMagick reports a progressive JPEG this way.
        QVERIFY(out.contains("Interlace: JPEG"));
        QVERIFY(out.contains("Quality: 100"));
        QCOMPARE(run("identify", {f.path("shot.bmp")}, &out), 0);
        QVERIFY(out.contains("BMP"));
        // A damaged EMF is refused by the checker.
        QFile emf(f.path("shot.emf"));
        QVERIFY(emf.open(QIODevice::ReadWrite));
        emf.seek(44);
        emf.write("\\0\\0\\0\\0", 4); // the version
        emf.close();
        QCOMPARE(run("/usr/bin/python3", {CORVANE_EMF_PY, "check", f.path("shot.emf")}, &out), 1);

        // Save Screen that wrote nothing says so.
        {
            testkit::ScriptedPrompt prompts;
            // The folder "missing" is not created, so the file cannot be written although the user
            // chose a name.
            prompts.expectSaveFile("Save Scope Screen", f.path("missing/shot.jpg").toStdString());
            dialog.RunCommand(32969);
            QVERIFY(prompts.failures().empty());
            QCOMPARE(prompts.prompts().at(0).request.defaultExtension, std::string("jpg"));
        }
        QCOMPARE(f.env->messages.back(), "It fails to save the image: " + f.path("missing/shot.jpg").toStdString());

        // Printing: the date as title, black on white; the screen unchanged.
        f.env->pdf = f.path("print.pdf");
        // With `pdf` set, the printer chooser succeeds and sends the page to a file, where its
        // text and its pixels can be examined.
        dialog.RunCommand(32977);
        QCOMPARE(run("pdftotext", {f.path("print.pdf"), f.path("print.txt")}), 0);
        QFile printed(f.path("print.txt"));
        QVERIFY(printed.open(QIODevice::ReadOnly));
        QVERIFY(printed.readAll().contains("Friday, March 02, 2018"));
        // -singlefile keeps the page number out of the name, so the result is print.png. 40 dots
        // per inch are enough for counting pixels.
        QCOMPARE(run("pdftoppm", {"-r", "40", "-png", "-singlefile", f.path("print.pdf"), f.path("print")}), 0);
        const QImage page(f.path("print.png"));
        QVERIFY(!page.isNull());
        // Lightness runs from 0 to 255. Near white and near black are counted apart, and the grey
        // of smoothed edges falls into neither.
        int white = 0, black = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) {
                const QColor c = page.pixelColor(x, y);
                white += c.lightness() > 250;
                black += c.lightness() < 40;
            }
        // A plot printed on its black screen background would fail here; the count of black pixels
        // then shows that something was drawn at all.
        QVERIFY(white > page.width() * page.height() / 2);
        QVERIFY(black > 100);
        // Printing uses other colours than the screen, so the plot must have its own back
        // afterwards: a black background with white text and axes.
        QCOMPARE(dialog.Plot().BackgroundColor(), QColor(Qt::black));
        QCOMPARE(dialog.Plot().TextColor(), QColor(Qt::white));
        QCOMPARE(dialog.Plot().YAxisColor(0), QColor(Qt::white));

        // The second output command copies the plot image.
        dialog.RunCommand(32971);
        QCOMPARE(QGuiApplication::clipboard()->image().size(), dialog.PlotImage().size());
    }

    void languageRefreshAndScreenFit()
    {
        Fixture f([](Environment &e) { e.area = QRect(0, 0, 1280, 560); });
        auto &dialog = *f.dialog;
        QCOMPARE(dialog.ChannelPage().rows[1].drive->itemText(0), QString("Not Use"));
        f.env->texts["Graphic Control/NotUse"] = "Nicht benutzt";
        f.env->texts["Graphic Control/Tab01"] = "Kanal";
        // The texts have already changed but the language name has not, so the tab keeps its old
        // label. The name is what decides whether a refresh takes place.
        dialog.RefreshLanguage(); // the same language: nothing
        QCOMPARE(dialog.Tabs()->tabText(0), QString("Channel"));
        f.env->language = "German.ini";
        dialog.RefreshLanguage();
        QCOMPARE(dialog.Tabs()->tabText(0), QString("Kanal"));
        for (int n = 0; n < 4; ++n)
            QCOMPARE(dialog.ChannelPage().rows[n].drive->itemText(0), QString("Nicht benutzt"));
        QCOMPARE(dialog.ChannelPage().rows[0].data->itemText(0), QString("Nicht benutzt"));
        // A channel without a parameter carries the "Not Use" text as its title and is translated;
        // channel 0 keeps the parameter's name from the registry.
        QCOMPARE(dialog.Plot().TraceTitle(1), QString("Nicht benutzt"));
        QCOMPARE(dialog.Plot().TraceTitle(0), QString("Output Freq"));
        // Channel 0 stays chosen: monitoring starts.
        dialog.RunCommand(32964);
        QVERIFY(dialog.Engine().isMonitorRun());
        dialog.RunCommand(32965);

        // A screen lower than the window: the first sizing shrinks it and
        // the plot absorbs the difference.
        dialog.resize(1000, 900);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The frame geometry includes the title bar and borders, which must fit on the screen too.
        QVERIFY(dialog.frameGeometry().height() <= 560);
        QVERIFY(dialog.Plot().height() >= 100);
        QVERIFY(dialog.height() < 900);
        // Everything under the plot still shows whole.
        QVERIFY(dialog.Tabs()->geometry().bottom() < dialog.height());
        // The tabs keep their full preferred height, so the height that was lost came from the
        // plot, which still has at least 100.
        QCOMPARE(dialog.Tabs()->height(), dialog.Tabs()->sizeHint().height());
        QVERIFY(dialog.minimumHeight() <= 560);
    }

    void lampsShowAtTheNarrowestWidth()
    {
        // The status row is squeezed first when the window is at its
        // narrowest; the record and trigger lamps must not shrink away.
        Fixture f;
        auto &dialog = *f.dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.resize(dialog.minimumSizeHint().width(), dialog.height());
        // The resize takes effect in the layout only when its events are handled; the sizes read
        // before that would be the old ones.
        QCoreApplication::processEvents();
        const auto lamps = dialog.findChildren<instruments::CLedWidget *>();
        // Makes sure that the loop below really looks at the two lamps, since it would pass on an
        // empty list.
        QCOMPARE(lamps.size(), 2);
        for (const instruments::CLedWidget *lamp : lamps) {
            QVERIFY2(lamp->isVisible(), "lamp hidden");
            QVERIFY2(lamp->width() >= 12 && lamp->height() >= 12,
                     qPrintable(QString("lamp %1x%2").arg(lamp->width()).arg(lamp->height())));
        }
    }
};

// Makes the QApplication that widgets, the clipboard and painting need. The .moc file is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(GraphDialogTest)
#include "GraphDialogTest.moc"
