// ScriptedPrompt in a passing run, and its failures as a nested gtest run
// (ScriptedPromptFailing) reports them.
#include "corvane/testkit/ChildProcess.h"
#include "corvane/testkit/ScriptedPrompt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace corvane::testkit {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

// Each test installs a ScriptedPrompt, queues the answers it expects to need, and then asks
// through the global prompt() as program code would. Expectations are used up in order, and the
// prompts asked are recorded for later checks. Failures cannot be tested in the same process
// without failing this run, so the last test starts a second gtest program and reads its output.
TEST(ScriptedPrompt, AnswersInOrderFromAWorkerThreadAndKeepsEveryPrompt)
{
    ScriptedPrompt prompts;
    // Each text only has to occur in the prompt: "*.hxp" is found in the filter of the open
    // dialog, "Save trace" in a title, "/home/user" in the starting folder. std::nullopt answers
    // as a cancelled dialog does.
    prompts.expectMessage("Overwrite", PromptAnswer::Yes)
        .expectOpenFile("*.hxp", "/data/drive.hxp")
        .expectSaveFile("Save trace", std::nullopt)
        .expectChooseFolder("/home/user", "/home/user/export");

    std::optional<PromptAnswer> answer;
    std::optional<std::string> opened, saved, folder;
    std::thread worker([&] {
        answer = prompt().message(nullptr, "Save", "Overwrite drive.hxp?", PromptButtons::YesNo,
                                  PromptIcon::Question);
        opened = prompt().openFile(nullptr, {.title = "Open", .filter = "Parameters (*.hxp)|*.hxp||"});
        saved = prompt().saveFile(nullptr, {.title = "Save trace"});
        folder = prompt().chooseFolder(nullptr, "Export to", "/home/user");
    });
    // The answers are plain locals written by the worker, so they may only be read after the join.
    worker.join();

    EXPECT_EQ(answer, PromptAnswer::Yes);
    EXPECT_EQ(opened, "/data/drive.hxp");
    EXPECT_EQ(saved, std::nullopt);
    EXPECT_EQ(folder, "/home/user/export");
    // Every expectation was used, so the destructor has nothing left to report.
    EXPECT_EQ(prompts.pending(), 0u);
    const auto asked = prompts.prompts();
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0].kind, PromptKind::Message);
    EXPECT_EQ(asked[0].text, "Overwrite drive.hxp?");
    EXPECT_EQ(asked[0].buttons, PromptButtons::YesNo);
    EXPECT_EQ(asked[1].request.filter, "Parameters (*.hxp)|*.hxp||");
    EXPECT_EQ(asked[3].kind, PromptKind::ChooseFolder);
    for (const PromptRecord& r : asked)
        EXPECT_TRUE(r.expected);
}

TEST(ScriptedPrompt, SaveDialogAnswersTheShownOrTheChosenFilter)
{
    ScriptedPrompt prompts;
    // The first expectation names no filter and so returns the one the dialog showed, 1. The
    // second chooses filter 2.
    prompts.expectSaveFile("Export", "/tmp/r").expectSaveFile("Export", "/tmp/s", 2);
    const FileRequest request{.title = "Export", .filter = "X (*.xls)|*.xls|H (*.htm)|*.htm||",
                              .filterIndex = 1};
    const auto shown = prompt().saveFileWithFilter(nullptr, request);
    const auto chosen = prompt().saveFileWithFilter(nullptr, request);
    ASSERT_TRUE(shown && chosen);
    EXPECT_EQ(shown->path, "/tmp/r");
    EXPECT_EQ(shown->filterIndex, 1);
    EXPECT_EQ(chosen->filterIndex, 2);
    EXPECT_EQ(prompts.prompts().at(1).request.filterIndex, 1); // what the dialog showed
}

TEST(ScriptedPrompt, TakesPromptsFromSeveralThreadsAtOnce)
{
    constexpr int threads = 4;
    // Being constexpr, it can be read inside the worker lambda without a capture.
    constexpr int each = 25;
    ScriptedPrompt prompts;
    // All 100 expectations are alike, so it does not matter which thread asks first.
    for (int i = 0; i < threads * each; ++i)
        prompts.expectMessage("Busy", PromptAnswer::Ok);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([] {
            for (int i = 0; i < each; ++i)
                prompt().message(nullptr, "Drive", "Busy", PromptButtons::Ok, PromptIcon::None);
        });
    }
    for (std::thread& w : workers)
        w.join();
    // Nothing pending and 100 records together mean that no expectation was lost or used twice
    // under contention.
    EXPECT_EQ(prompts.pending(), 0u);
    EXPECT_EQ(prompts.prompts().size(), std::size_t(threads * each));
}

TEST(ScriptedPrompt, UninstallsItselfOnDestruction)
{
    {
        ScriptedPrompt prompts;
        prompts.expectMessage("", PromptAnswer::Yes);
        EXPECT_EQ(prompt().message(nullptr, "", "", PromptButtons::YesNo, PromptIcon::None),
                  PromptAnswer::Yes);
    }
    // Capturing must start before the call, because the fallback that answers once no
    // ScriptedPrompt is installed reports on stderr. It still gives the cancel answer, No for a
    // Yes/No box.
    testing::internal::CaptureStderr();
    EXPECT_EQ(prompt().message(nullptr, "", "", PromptButtons::YesNo, PromptIcon::None),
              PromptAnswer::No);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("no prompt installed"));
}

TEST(ScriptedPrompt, MistakesFailTheTestWithThePromptsText)
{
    // The name of a test in the failing program and the pieces of text its output must contain, in
    // no particular order.
    struct Case {
        const char* test;
        std::vector<const char*> output;
    };
    // An expectation that does not fit the prompt stays queued. That is why the wrong kind of
    // prompt and the answer the box does not offer (Yes for Ok/Cancel) each give two messages: one
    // at the prompt, one at the end.
    const Case cases[] = {
        {"UnexpectedPrompt",
         {"unexpected prompt message \"Drive list\": \"Delete drive 7 from the list?\" [Yes/No]",
          "expected no more prompts"}},
        {"WrongKindOfPrompt",
         {"unexpected prompt open file \"Import trace\"", "CSV (*.csv)|*.csv||",
          "expected save file containing \"Export\"",
          // The expectation is kept, so it also fails at the end.
          "never came"}},
        {"AnswerTheBoxDoesNotOffer",
         {"answers Yes to message \"Reset\": \"Reset the drive?\" [Ok/Cancel]", "never came"}},
        {"LeftoverExpectation",
         {"expected prompts that never came", "message containing \"Connection lost\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.test);
        // The full name serves as the filter, so each child runs a single test and its output
        // holds no messages from the other cases.
        const std::string name = std::string("ScriptedPromptFailing.") + c.test;
        const ChildResult run =
            runChild({CORVANE_SCRIPTED_PROMPT_FAILING, "--gtest_filter=" + name}, 60s);
        // gtest exits with 1 when a test failed. A crash or a time-out would give -1 and so is not
        // mistaken for the expected failure.
        EXPECT_EQ(run.exitCode, 1) << run.output;
        // Shows that the named test itself ran and failed.
        EXPECT_THAT(run.output, HasSubstr("[  FAILED  ] " + name));
        // Only the ScriptedPrompt's failures: the code under test got the
        // cancel answer it expected.
        EXPECT_THAT(run.output, Not(HasSubstr("Expected equality")));
        for (const char* text : c.output)
            EXPECT_THAT(run.output, HasSubstr(text)) << run.output;
    }
}

} // namespace
} // namespace corvane::testkit
