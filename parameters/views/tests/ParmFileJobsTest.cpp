// A worker opens parameter files through the GUI thread: the node is added
// and the mismatch box shown there, and the record it gets stays alive after
// the file is closed.
#include "corvane/parmviews/ParmFileJobs.h"

#include "corvane/parameters/ParmFileStore.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/transfer/GuiCalls.h"

#include <QCoreApplication>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace corvane;

// Runs a round trip on a temporary program folder: the store makes, saves and closes one file, a
// second is written that will be refused, and a worker thread then opens both through
// OpenParmFileFromWorker. The test thread processes events meanwhile, since the worker's requests
// are carried out there. Node calls and message boxes are checked for the thread they came on.
class ParmFileJobsTest : public QObject
{
    Q_OBJECT

private slots:
    void workerOpensOnTheGuiThread()
    {
        testkit::TempProgramFolder home;
        home.link("DataFile");
        transfer::prepareGuiCalls();
        parameters::CParmFileStore store;
        const std::thread::id gui = std::this_thread::get_id();
        std::atomic<int> nodesOffGui{0};
        int nodes = 0;
        // Counts a call as wrong when it comes on another thread or with select true, so an open
        // from a worker must not select the node.
        store.SetNodeSink({[&](parameters::CParmFileInfo &, bool select) {
                               nodesOffGui += std::this_thread::get_id() != gui || select;
                               ++nodes;
                           },
                           {}, {}});
        QCOMPARE(store.NewFile("RK4", "1.00", "1.00"), 0);
        const auto made = store.FindOpenFile("NewFile_RK4_1");
        QVERIFY(made);
        const std::string path = (home.path() / "job.hxp").string();
        QCOMPARE(store.SaveFile(made.get(), path, true), 0);
        made->modified = false;
        QCOMPARE(store.CloseFile(path), 0);
        std::vector<S_PARM_VALUE> values(1200);
        const std::string keypad = (home.path() / "keypad.hxp").string();
        QCOMPARE(::SetParmFileInfo(keypad.c_str(), {11, 0x0102, 258, 0, 1200, values.data()}), 0);

        testkit::ScriptedPrompt prompts;
        prompts.expectMessage("Parameter does not match with Data File", PromptAnswer::Ok);
        // The start values are the opposite of the expected ones, 1 for the open that must succeed
        // and 0 for the one that must fail, so a result that was never stored is caught.
        std::pair<int, std::shared_ptr<parameters::CParmFileInfo>> opened{1, nullptr}, refused{0, nullptr};
        std::atomic<bool> done{false};
        std::thread worker([&] {
            opened = parmviews::OpenParmFileFromWorker(store, path);
            refused = parmviews::OpenParmFileFromWorker(store, keypad);
            done = true;
        });
        // Joining at once would block this thread while the worker waits for it, so events are
        // processed until both opens are done.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        worker.join();
        QCOMPARE(opened.first, 0);
        QVERIFY(opened.second);
        QCOMPARE(refused.first, 1);
        QVERIFY(!refused.second);
        // One node from NewFile and one from the worker's open; the refused file adds none.
        QCOMPARE(nodes, 2);
        QCOMPARE(nodesOffGui.load(), 0);
        // Closed on the GUI thread, the job's record lives on.
        QCOMPARE(store.CloseFile(path), 0);
        QCOMPARE(opened.second->path, path);
        QCOMPARE(opened.second->Count(), 1200);
        // The mismatch box was shown by the GUI thread, not the worker.
        QCOMPARE(prompts.prompts().size(), std::size_t(1));
        QVERIFY(prompts.prompts().front().thread == gui);
        QVERIFY(prompts.failures().empty());
        QCOMPARE(prompts.pending(), std::size_t(0));
    }
};

QTEST_MAIN(ParmFileJobsTest)
#include "ParmFileJobsTest.moc"
