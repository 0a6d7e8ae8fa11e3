// The program's prompts: message boxes and file dialogs on Qt, and the
// file-driven scripted prompt that process tests put in their place.
//
// QtPrompt shows QMessageBox and QFileDialog on the GUI thread. A call from
// another thread is queued onto the GUI thread and waits for the answer.
// Once the closing flag is set nothing more is shown: every prompt not yet on
// screen gets the cancel answer at once (cancelAnswer(), no file), a waiting
// worker included, so no thread waits for a GUI thread that is shutting down.
//
// FileScriptedPrompt answers from a file, in order, and appends every prompt
// to a record file; makeProgramPrompt() chooses it when the environment
// variable CORVANE_PROMPT_SCRIPT is set (docs/scripted-prompt.md).
#pragma once

#include "corvane/prompt.h"

#include <QString>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace corvane::shell {

// "Name (*.a)|*.a;*.b|Other|*.c||" to Qt's "Name (*.a *.b);;Other (*.c)".
// A pair's shown name loses a parenthesised part at its end; the patterns of
// the second field follow it in parentheses.
QString qtFileFilter(std::string_view filter);

namespace detail {
class GuiCalls;
}

class QtPrompt final : public IPrompt {
public:
    // `closing` (may be null) is read before each prompt; it must outlive
    // the prompt. Construct it on the GUI thread.
    explicit QtPrompt(const std::atomic<bool> *closing = nullptr);
    ~QtPrompt() override;
    QtPrompt(const QtPrompt &) = delete;
    QtPrompt &operator=(const QtPrompt &) = delete;

    PromptAnswer message(void *parent, std::string_view title, std::string_view text,
                         PromptButtons buttons, PromptIcon icon) override;
    std::optional<std::string> openFile(void *parent, const FileRequest &request) override;
    std::optional<std::string> saveFile(void *parent, const FileRequest &request) override;
    // Shows the request's filter first and answers the one chosen.
    std::optional<SavedFile> saveFileWithFilter(void *parent, const FileRequest &request) override;
    std::optional<std::string> chooseFolder(void *parent, std::string_view title,
                                            std::string_view startFolder) override;

private:
    const std::atomic<bool> *m_closing;
    std::unique_ptr<detail::GuiCalls> m_gui; // carries worker calls to the GUI thread
};

class FileScriptedPrompt final : public IPrompt {
public:
    // Reads the answers from `scriptPath` (a missing file: no answers) and
    // records to `recordPath`.
    FileScriptedPrompt(const std::string &scriptPath, std::string recordPath,
                       const std::atomic<bool> *closing = nullptr);

    PromptAnswer message(void *parent, std::string_view title, std::string_view text,
                         PromptButtons buttons, PromptIcon icon) override;
    std::optional<std::string> openFile(void *parent, const FileRequest &request) override;
    std::optional<std::string> saveFile(void *parent, const FileRequest &request) override;
    // "path <path>" keeps the request's filter; "filter <n> path <path>"
    // chooses filter n.
    std::optional<SavedFile> saveFileWithFilter(void *parent, const FileRequest &request) override;
    std::optional<std::string> chooseFolder(void *parent, std::string_view title,
                                            std::string_view startFolder) override;

private:
    // `filterIndex`: the request's filter, answered with a plain path.
    std::optional<SavedFile> path(std::string_view kind, std::string_view title,
                                  std::string_view text, std::string_view detail, int filterIndex);
    void record(std::string_view kind, std::string_view title, std::string_view text,
                std::string_view detail, std::string_view answer);

    std::mutex m_mutex;
    std::deque<std::string> m_answers;
    const std::string m_recordPath;
    const std::atomic<bool> *m_closing;
};

// The environment variable naming the answer file of the scripted prompt.
inline constexpr char kPromptScriptVariable[] = "CORVANE_PROMPT_SCRIPT";

// The program's prompt: FileScriptedPrompt on $CORVANE_PROMPT_SCRIPT,
// recording to that path with ".record" appended, when the variable is set
// and not empty; QtPrompt otherwise. The caller installs it.
std::unique_ptr<IPrompt> makeProgramPrompt(const std::atomic<bool> *closing);

} // namespace corvane::shell
