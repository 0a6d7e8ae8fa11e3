/*
 * Checks the stderr fallback and the switch to an installed prompt and back. The installed pointer
 * is shared by the whole process, so each test sets the state it starts from or clears what it
 * installed.
 */
#include "corvane/prompt.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(Prompt, FallbackAnswersAsCancelledAndNamesThePrompt)
{
    installPrompt(nullptr);
    struct Case {
        PromptButtons buttons;
        PromptAnswer answer;
    };
    for (const Case& c : {Case{PromptButtons::Ok, PromptAnswer::Ok},
                          Case{PromptButtons::OkCancel, PromptAnswer::Cancel},
                          Case{PromptButtons::YesNo, PromptAnswer::No},
                          Case{PromptButtons::YesNoCancel, PromptAnswer::Cancel}}) {
        // GetCapturedStderr() ends a capture, so every round needs its own, and the text found
        // below comes from this case alone.
        testing::internal::CaptureStderr();
        EXPECT_EQ(prompt().message(nullptr, "Title", "Drive not found", c.buttons,
                                   PromptIcon::Warning),
                  c.answer);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Drive not found"), std::string::npos);
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(prompt().openFile(nullptr, {.title = "Open", .filter = "P (*.hxp)|*.hxp||"}));
    EXPECT_FALSE(prompt().saveFile(nullptr, {.title = "Save"}));
    EXPECT_FALSE(prompt().chooseFolder(nullptr, "Folder", "/tmp"));
    // Ends the capture and drops the text; only the empty answers matter for the three file
    // dialogs.
    testing::internal::GetCapturedStderr();
}

TEST(Prompt, InstalledPromptIsUsedUntilRemoved)
{
    // Leaves saveFileWithFilter() alone, so the loop below runs the default of IPrompt on top of
    // this saveFile().
    struct Always : IPrompt {
        PromptAnswer message(void*, std::string_view, std::string_view, PromptButtons,
                             PromptIcon) override
        {
            return PromptAnswer::Yes;
        }
        std::optional<std::string> openFile(void*, const FileRequest&) override { return "/a.hxp"; }
        std::optional<std::string> saveFile(void*, const FileRequest&) override { return "/b.hxp"; }
        std::optional<std::string> chooseFolder(void*, std::string_view, std::string_view) override
        {
            return "/c";
        }
    } always;
    installPrompt(&always);
    EXPECT_EQ(prompt().message(nullptr, "", "", PromptButtons::YesNo, PromptIcon::Question),
              PromptAnswer::Yes);
    EXPECT_EQ(prompt().openFile(nullptr, {}), "/a.hxp");
    // A prompt that cannot tell the chosen filter answers the one it was
    // asked to show, or the first.
    for (const auto& [asked, answered] : {std::pair(0, 1), std::pair(2, 2)}) {
        // With 0 asked, the default answers 1; with 2 asked, it answers 2. The path comes
        // unchanged from saveFile().
        const auto saved = prompt().saveFileWithFilter(nullptr, {.filterIndex = asked});
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->path, "/b.hxp");
        EXPECT_EQ(saved->filterIndex, answered);
    }
    // The prompt lives on this function's stack and the installer does not own it, so it is
    // removed before it goes out of scope.
    installPrompt(nullptr);
    testing::internal::CaptureStderr();
    // The same question got Yes above; No shows that the fallback is answering again.
    EXPECT_EQ(prompt().message(nullptr, "", "", PromptButtons::YesNo, PromptIcon::Question),
              PromptAnswer::No);
    testing::internal::GetCapturedStderr();
}

} // namespace
} // namespace corvane
