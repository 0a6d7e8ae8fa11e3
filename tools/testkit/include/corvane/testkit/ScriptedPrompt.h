// A prompt that answers from a script, for tests of code that asks the user.
//
// Constructing a ScriptedPrompt installs it (corvane::installPrompt); the
// destructor uninstalls it, which brings back the stderr fallback. Keep one
// alive at a time, on the stack of the test or as a fixture member.
//
//     testkit::ScriptedPrompt prompts;
//     prompts.expectMessage("Overwrite", PromptAnswer::Yes)
//            .expectSaveFile("Save parameters", "/tmp/x/drive.hxp");
//     codeUnderTest();
//     EXPECT_EQ(prompts.prompts().at(0).title, "Save");
//
// Expectations are consumed in order. A prompt matches the next expectation
// when the kind is the same and the text fragment occurs in the prompt's
// title or text (an empty fragment matches any). A prompt that does not match
// is a test failure (ADD_FAILURE, with the prompt's full text and what was
// expected next) and is answered as the user's cancel would answer it, so no
// test ever blocks; the expectation stays for the prompts that follow. So
// does a message answer that the box does not offer (Yes to an Ok/Cancel
// box). Expectations still left when the ScriptedPrompt is destroyed fail the
// test. Every prompt is recorded.
//
// Thread-safe: prompts may come from worker threads; gtest attributes their
// failures to the test that is running. A Qt Test binary does not see gtest
// failures: it checks failures() (empty when every prompt matched) and
// pending() itself.
#pragma once

#include "corvane/prompt.h"

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testkit {

enum class PromptKind { Message, OpenFile, SaveFile, ChooseFolder };

// One prompt as the code under test asked it.
struct PromptRecord {
    PromptKind kind = PromptKind::Message;
    std::string title;
    // Message: the text. File dialogs: the filter, start folder and start name
    // on lines of their own. Folder dialog: the start folder.
    std::string text;
    PromptButtons buttons = PromptButtons::Ok; // messages only
    PromptIcon icon = PromptIcon::None;        // messages only
    FileRequest request;                       // file dialogs only
    bool expected = false;                     // it matched the next expectation
    // What the prompt answered: a message's button, a dialog's path.
    PromptAnswer answer = PromptAnswer::Cancel;
    std::optional<std::string> path;
    // Save dialogs: the filter pair answered, counted from 1 (the one the
    // request showed first unless the expectation chose another).
    int filterIndex = 0;
    std::thread::id thread; // the thread that asked
};

class ScriptedPrompt final : public IPrompt {
public:
    ScriptedPrompt();
    ~ScriptedPrompt() override;
    ScriptedPrompt(const ScriptedPrompt&) = delete;
    ScriptedPrompt& operator=(const ScriptedPrompt&) = delete;

    ScriptedPrompt& expectMessage(std::string fragment, PromptAnswer answer);
    // std::nullopt: the user cancels the dialog.
    ScriptedPrompt& expectOpenFile(std::string fragment, std::optional<std::string> path);
    // `filterIndex` > 0: the user chooses that filter pair (counted from 1);
    // 0 keeps the one the dialog showed first.
    ScriptedPrompt& expectSaveFile(std::string fragment, std::optional<std::string> path,
                                   int filterIndex = 0);
    ScriptedPrompt& expectChooseFolder(std::string fragment, std::optional<std::string> path);

    std::vector<PromptRecord> prompts() const;
    // Expectations not yet consumed.
    std::size_t pending() const;
    // The failure texts of prompts that did not match, in order.
    std::vector<std::string> failures() const;

    PromptAnswer message(void* parent, std::string_view title, std::string_view text,
                         PromptButtons buttons, PromptIcon icon) override;
    std::optional<std::string> openFile(void* parent, const FileRequest& request) override;
    std::optional<std::string> saveFile(void* parent, const FileRequest& request) override;
    std::optional<SavedFile> saveFileWithFilter(void* parent, const FileRequest& request) override;
    std::optional<std::string> chooseFolder(void* parent, std::string_view title,
                                            std::string_view startFolder) override;

private:
    struct Expectation {
        PromptKind kind;
        std::string fragment;
        PromptAnswer answer;
        std::optional<std::string> path;
        int filterIndex = 0;
    };

    ScriptedPrompt& expect(Expectation e);
    // Matches `record` against the next expectation and fills in its answer.
    void handle(PromptRecord& record);

    mutable std::mutex mutex_;
    std::deque<Expectation> expectations_;
    std::vector<PromptRecord> prompts_;
    std::vector<std::string> failures_;
};

} // namespace corvane::testkit
