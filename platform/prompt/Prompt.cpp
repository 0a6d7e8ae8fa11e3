#include "corvane/prompt.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace corvane {
namespace {

// Writes each prompt to stderr and answers as the user's cancel would.
class StderrPrompt final : public IPrompt {
public:
    PromptAnswer message(void*, std::string_view title, std::string_view text,
                         PromptButtons buttons, PromptIcon) override
    {
        write("message", title, text);
        return cancelAnswer(buttons);
    }
    std::optional<std::string> openFile(void*, const FileRequest& request) override
    {
        write("open file", request.title, request.filter);
        return std::nullopt;
    }
    std::optional<std::string> saveFile(void*, const FileRequest& request) override
    {
        write("save file", request.title, request.filter);
        return std::nullopt;
    }
    std::optional<std::string> chooseFolder(void*, std::string_view title,
                                            std::string_view startFolder) override
    {
        write("choose folder", title, startFolder);
        return std::nullopt;
    }

private:
    void write(const char* kind, std::string_view title, std::string_view text)
    {
        // One lock so that prompts from several threads do not interleave.
        std::lock_guard lock(mutex_);
        // A string_view need not end in a zero byte, so each length is passed as the precision of
        // %.*s.
        std::fprintf(stderr, "[prompt: %s] %.*s: %.*s (no prompt installed, cancelled)\n", kind,
                     static_cast<int>(title.size()), title.data(), static_cast<int>(text.size()),
                     text.data());
    }
    std::mutex mutex_;
};

StderrPrompt& fallback()
{
    // Created on the first call; the language makes this initialisation happen once even when
    // several threads arrive together.
    static StderrPrompt instance;
    return instance;
}

std::atomic<IPrompt*> installed{nullptr};

} // namespace

void installPrompt(IPrompt* prompt)
{
    // Release here pairs with the acquire in prompt(): a thread that sees the pointer also sees
    // the object as it was built before the call.
    installed.store(prompt, std::memory_order_release);
}

IPrompt& prompt()
{
    // Loaded once, so that the null test and the dereference use the same pointer even if another
    // thread installs a prompt in between.
    IPrompt* p = installed.load(std::memory_order_acquire);
    return p ? *p : fallback();
}

std::optional<SavedFile> IPrompt::saveFileWithFilter(void* parent, const FileRequest& request)
{
    std::optional<std::string> path = saveFile(parent, request);
    if (!path)
        return std::nullopt;
    // An index of 0 becomes 1, the first pair, while 2 stays 2.
    return SavedFile{std::move(*path), request.filterIndex > 0 ? request.filterIndex : 1};
}

PromptAnswer cancelAnswer(PromptButtons buttons)
{
    switch (buttons) {
    case PromptButtons::Ok:
        return PromptAnswer::Ok;
    case PromptButtons::YesNo:
        return PromptAnswer::No;
    case PromptButtons::OkCancel:
    case PromptButtons::YesNoCancel:
        break;
    }
    return PromptAnswer::Cancel;
}

} // namespace corvane
