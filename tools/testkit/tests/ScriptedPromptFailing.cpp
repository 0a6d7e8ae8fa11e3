// Tests that are meant to fail, run by ScriptedPromptTest to see how a
// ScriptedPrompt reports mistakes. Not a test of its own.
#include "corvane/testkit/ScriptedPrompt.h"

#include <gtest/gtest.h>

namespace corvane::testkit {
namespace {

TEST(ScriptedPromptFailing, UnexpectedPrompt)
{
    ScriptedPrompt prompts;
    // The code under test still gets the cancel answer and carries on.
    EXPECT_EQ(prompt().message(nullptr, "Drive list", "Delete drive 7 from the list?",
                               PromptButtons::YesNo, PromptIcon::Question),
              PromptAnswer::No);
    // The same failure is kept for test binaries that do not run under gtest.
    ASSERT_EQ(prompts.failures().size(), 1u);
    EXPECT_NE(prompts.failures()[0].find("Delete drive 7"), std::string::npos);
}

TEST(ScriptedPromptFailing, WrongKindOfPrompt)
{
    ScriptedPrompt prompts;
    prompts.expectSaveFile("Export", "/tmp/out.csv");
    EXPECT_EQ(prompt().openFile(nullptr, {.title = "Import trace", .filter = "CSV (*.csv)|*.csv||"}),
              std::nullopt);
}

TEST(ScriptedPromptFailing, AnswerTheBoxDoesNotOffer)
{
    ScriptedPrompt prompts;
    prompts.expectMessage("Reset", PromptAnswer::Yes);
    EXPECT_EQ(prompt().message(nullptr, "Reset", "Reset the drive?", PromptButtons::OkCancel,
                               PromptIcon::Warning),
              PromptAnswer::Cancel);
}

TEST(ScriptedPromptFailing, LeftoverExpectation)
{
    ScriptedPrompt prompts;
    prompts.expectMessage("Connection lost", PromptAnswer::Ok);
}

} // namespace
} // namespace corvane::testkit
