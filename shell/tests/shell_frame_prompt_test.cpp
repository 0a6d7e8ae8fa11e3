// The program's prompts: the Qt boxes asked from worker threads, the answer
// once closing began, the filter conversion and the file-driven script.
#include "corvane/shell/QtPrompt.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using corvane::FileRequest;
using corvane::PromptAnswer;
using corvane::PromptButtons;
using corvane::PromptIcon;
using corvane::shell::FileScriptedPrompt;
using corvane::shell::QtPrompt;

namespace {

// Copies the whole stream buffer, so tabs and line ends reach the comparison unchanged. A file
// that can't be opened gives an empty string, which then shows up as a failed comparison with the
// expected record.
std::string readFile(const QString &path)
{
    std::ifstream in(path.toStdString());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

// Qt Test runs the slots on the GUI thread, in the order they are declared. Each slot builds its
// own prompt, and its own closing flag where it needs one, so nothing carries over except the
// process-wide environment variable that scriptedFromFile sets and clears.
class QtPromptTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this with fileFilter by the _data suffix and runs that slot once per row. The
    // column names must match the QFETCH names there.
    void fileFilter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one pair") << "Parameter File (*.hxp)|*.hxp||"
                                  << "Parameter File (*.hxp)";
        // Bars separate name and patterns, and a double bar ends the list. Semicolons between
        // patterns become spaces, pairs are joined by ";;", and the pattern list replaces the one
        // already in the name: "Data (*.inv)" with "*.inv;*.INV" gives "Data (*.inv *.INV)".
        QTest::newRow("two pairs, several patterns")
            << "Data (*.inv)|*.inv;*.INV|All Files (*.*)|*.*||"
            << "Data (*.inv *.INV);;All Files (*.*)";
        // With no parentheses in the name, the patterns are appended in new ones.
        QTest::newRow("name without patterns in it") << "Report|*.xls||"
                                                     << "Report (*.xls)";
        QTest::newRow("no trailing bars") << "Group (*.cus)|*.cus"
                                          << "Group (*.cus)";
    }
    void fileFilter()
    {
        QFETCH(QString, filter);
        QFETCH(QString, expected);
        QCOMPARE(corvane::shell::qtFileFilter(filter.toStdString()), expected);
    }

    // A worker's question waits for the box on the GUI thread and gets the
    // button the user pressed.
    void workerWaitsForTheBox()
    {
        // Declared before the prompt, which keeps the pointer and reads the flag on later calls,
        // so the flag has to outlive it.
        std::atomic<bool> closing{false};
        QtPrompt prompt(&closing);
        QString shownTitle, shownText;
        QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
        // The box appears at an unknown moment and runs its own event loop, so a repeating timer
        // looks for it. Until then there is no active modal widget and the cast gives null.
        QTimer clicker;
        connect(&clicker, &QTimer::timeout, this, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                // Read before the click, because the click ends the box.
                shownTitle = box->windowTitle();
                shownText = box->text();
                shownIcon = box->icon();
                box->button(QMessageBox::Yes)->click();
            }
        });
        clicker.start(5);

        std::atomic<bool> done{false};
        // Starts with a value other than the expected one, so Yes can only come from the call.
        PromptAnswer answer = PromptAnswer::Cancel;
        std::thread worker([&] {
            answer = prompt.message(nullptr, "Corvane", "Overwrite the file?",
                                    PromptButtons::YesNoCancel, PromptIcon::Question);
            done = true;
        });
        // This wait keeps handling events, which the box and the clicker both need. Joining the
        // worker straight away would block the GUI thread while the worker waits for it.
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
        worker.join();
        QCOMPARE(answer, PromptAnswer::Yes);
        QCOMPARE(shownTitle, QStringLiteral("Corvane"));
        QCOMPARE(shownText, QStringLiteral("Overwrite the file?"));
        QCOMPARE(shownIcon, QMessageBox::Question);
    }

    // Once closing began nothing is shown: a question asked then, and one
    // whose worker is still waiting for a busy GUI thread, get the cancel
    // answer at once.
    void closingAnswersAtOnce()
    {
        std::atomic<bool> closing{false};
        QtPrompt prompt(&closing);
        int boxesShown = 0;
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, this, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                ++boxesShown;
                box->button(QMessageBox::Ok)->click();
            }
        });
        watcher.start(5);

        std::atomic<bool> done{false};
        // Starts as Yes so that the No checked below has to come from the prompt.
        PromptAnswer waiting = PromptAnswer::Yes;
        std::thread worker([&] {
            waiting = prompt.message(nullptr, "Corvane", "Still there?", PromptButtons::YesNo,
                                     PromptIcon::Question);
            done = true;
        });
        // The GUI thread is busy (it handles no events) while closing begins.
        std::this_thread::sleep_for(50ms);
        // The pause before this gives the worker time to ask its question while the GUI thread
        // can't serve it.
        closing = true;
        const auto begin = std::chrono::steady_clock::now();
        // Sleeps instead of using QTRY_VERIFY, which would handle events and let the box open. The
        // answer has to arrive without the GUI thread's help, within 2 seconds.
        while (!done.load() && std::chrono::steady_clock::now() - begin < 2s)
            std::this_thread::sleep_for(1ms);
        QVERIFY(done.load());
        worker.join();
        // A yes/no question has no cancel button, so its cancel answer is No; the ok/cancel
        // question below gets Cancel.
        QCOMPARE(waiting, PromptAnswer::No);

        QCOMPARE(prompt.message(nullptr, "Corvane", "Now?", PromptButtons::OkCancel,
                                PromptIcon::Warning),
                 PromptAnswer::Cancel);
        QVERIFY(!prompt.openFile(nullptr, FileRequest{}).has_value());
        // The abandoned call shows nothing when the GUI thread comes back.
        QTest::qWait(100);
        // The wait above handles events for 100 ms, many turns of the 5 ms watcher, so a box
        // opened late would have been counted.
        QCOMPARE(boxesShown, 0);
    }

    void scriptedFromFile()
    {
        QTemporaryDir dir;
        const QString script = dir.filePath("answers.txt");
        // The temporary stream is closed at the end of this statement, so the answers are on disk
        // before a prompt reads them.
        std::ofstream(script.toStdString()) << "# answers in order\n"
                                               "yes\n"
                                               "path /tmp/x/drive.hxp\n"
                                               "ok\n";
        const QString recordPath = script + ".record";
        // Must be set before makeProgramPrompt runs, since the variable decides which kind of
        // prompt it makes.
        qputenv(corvane::shell::kPromptScriptVariable, script.toUtf8());
        std::atomic<bool> closing{false};
        auto prompt = corvane::shell::makeProgramPrompt(&closing);
        QVERIFY(dynamic_cast<FileScriptedPrompt *>(prompt.get()));

        QCOMPARE(prompt->message(nullptr, "Corvane", "Save?\nreally", PromptButtons::YesNo,
                                 PromptIcon::Question),
                 PromptAnswer::Yes);
        // A message where a path is next: not consumed, the cancel answer.
        QCOMPARE(prompt->message(nullptr, "Corvane", "Running Corvane is exists",
                                 PromptButtons::Ok, PromptIcon::Error),
                 PromptAnswer::Ok);
        FileRequest request;
        request.title = "Save parameters";
        request.filter = "Parameter File (*.hxp)|*.hxp||";
        QCOMPARE(prompt->saveFile(nullptr, request), std::optional<std::string>("/tmp/x/drive.hxp"));
        // While closing is set the script isn't advanced: "Late" gets Cancel, and the remaining
        // "ok" is still there for "Last".
        closing = true;
        QCOMPARE(prompt->message(nullptr, "Corvane", "Late", PromptButtons::OkCancel,
                                 PromptIcon::None),
                 PromptAnswer::Cancel);
        closing = false;
        QCOMPARE(prompt->message(nullptr, "Corvane", "Last", PromptButtons::OkCancel,
                                 PromptIcon::None),
                 PromptAnswer::Ok);
        QVERIFY(!prompt->openFile(nullptr, request).has_value()); // no answer left

        // One line per request with tab-separated fields, the answer last. A line break in a text
        // is written as \n to keep the request on one line, and fallback answers carry their
        // reason in brackets. The prompt still exists here, so its lines must already be written
        // out.
        QCOMPARE(readFile(recordPath),
                 "message\tCorvane\tSave?\\nreally\tyesno question\tyes\n"
                 "message\tCorvane\tRunning Corvane is exists\tok error\t"
                 "ok (unexpected: path /tmp/x/drive.hxp)\n"
                 "save\tSave parameters\tParameter File (*.hxp)|*.hxp||\tfolder= name=\t"
                 "path /tmp/x/drive.hxp\n"
                 "message\tCorvane\tLate\tokcancel none\tcancel (closing)\n"
                 "message\tCorvane\tLast\tokcancel none\tok\n"
                 "open\tSave parameters\tParameter File (*.hxp)|*.hxp||\tfolder= name=\t"
                 "cancel (no answer left)\n");
        qunsetenv(corvane::shell::kPromptScriptVariable);
        QVERIFY(dynamic_cast<QtPrompt *>(corvane::shell::makeProgramPrompt(&closing).get()));
    }

    // A save dialog shows the filter it is asked for and tells the one
    // chosen: a plain path keeps the shown filter, "filter n" chooses one.
    void scriptedSaveWithFilter()
    {
        QTemporaryDir dir;
        const QString script = dir.filePath("answers.txt");
        // A path runs to the end of the line, spaces included, so the second answer gives "/tmp/r
        // two".
        std::ofstream(script.toStdString()) << "path /tmp/r\n"
                                               "filter 2 path /tmp/r two\n"
                                               "filter 0 path /tmp/bad\n";
        FileScriptedPrompt prompt(script.toStdString(), (script + ".record").toStdString());
        FileRequest request;
        request.title = "Export Report File";
        request.filter = "Excel File (*.xls)|*.xls|HTML File (*.htm)|*.htm||";
        // Filters count from 1: here 1 is Excel and 2 is HTML, which is why "filter 0" is refused.
        request.filterIndex = 1;
        auto saved = prompt.saveFileWithFilter(nullptr, request);
        QVERIFY(saved);
        QCOMPARE(saved->path, std::string("/tmp/r"));
        QCOMPARE(saved->filterIndex, 1);
        saved = prompt.saveFileWithFilter(nullptr, request);
        QVERIFY(saved);
        QCOMPARE(saved->path, std::string("/tmp/r two"));
        QCOMPARE(saved->filterIndex, 2);
        QVERIFY(!prompt.saveFileWithFilter(nullptr, request)); // filter 0 is no answer
        // The "filter=1" field is the index asked for; a different choice appears only in the
        // answer field.
        QCOMPARE(readFile(script + ".record"),
                 "save\tExport Report File\tExcel File (*.xls)|*.xls|HTML File (*.htm)|*.htm||\t"
                 "folder= name= filter=1\tpath /tmp/r\n"
                 "save\tExport Report File\tExcel File (*.xls)|*.xls|HTML File (*.htm)|*.htm||\t"
                 "folder= name= filter=1\tfilter 2 path /tmp/r two\n"
                 "save\tExport Report File\tExcel File (*.xls)|*.xls|HTML File (*.htm)|*.htm||\t"
                 "folder= name= filter=1\tcancel (unexpected: filter 0 path /tmp/bad)\n");
    }

    // The Qt dialog opens on the asked filter and answers the chosen one.
    void qtSaveDialogFilter()
    {
        QtPrompt prompt;
        FileRequest request;
        request.title = "Export Report File";
        request.filter = "Excel File (*.xls)|*.xls|HTML File (*.htm)|*.htm||";
        request.filterIndex = 2;
        QTemporaryDir dir;
        QString shown;
        // Queued before the call because saveFileWithFilter blocks; the lambda runs from the
        // dialog's own event loop.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            shown = dialog->selectedNameFilter();
            // Moves from the asked second filter to the first, so the index 1 checked below can't
            // be the request's own value handed back.
            dialog->selectNameFilter(dialog->nameFilters().at(0));
            dialog->selectFile(dir.filePath("r"));
            static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept is protected
        });
        const auto saved = prompt.saveFileWithFilter(nullptr, request);
        QCOMPARE(shown, QStringLiteral("HTML File (*.htm)"));
        QVERIFY(saved);
        QCOMPARE(saved->filterIndex, 1);
        // Only the file name is compared, so the test doesn't depend on how the dialog spells the
        // folder.
        QCOMPARE(QFileInfo(QString::fromStdString(saved->path)).fileName(), QStringLiteral("r"));
    }
};

QTEST_MAIN(QtPromptTest)
#include "shell_frame_prompt_test.moc"
