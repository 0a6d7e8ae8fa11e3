// Message boxes and file dialogs behind one small interface, so that code
// without widgets can ask the user, and tests can answer in its place.
//
// The program installs its Qt implementation at start-up; tests install a
// scripted one. Until one is installed, every prompt is written to stderr
// and answered as if the user had cancelled (Cancel, No, no file), so no
// test and no tool ever blocks on a window.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

enum class PromptButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class PromptIcon { None, Information, Question, Warning, Error };
enum class PromptAnswer { Ok, Cancel, Yes, No };

// A file dialog. `filter` uses the "Name (*.ext)|*.ext|Other (*.b)|*.b||"
// form: pairs of a shown name and its patterns, separated by '|'.
struct FileRequest {
    std::string title;
    std::string filter;
    std::string startFolder;
    std::string startName;
    std::string defaultExtension; // without the dot; added when the user typed none
    bool overwritePrompt = true;  // save dialogs: ask before replacing a file
    // The filter pair shown first, counted from 1; 0 (or one past the last
    // pair) shows the first.
    int filterIndex = 0;
};

// A save dialog's answer: the chosen path and the filter pair that was
// chosen when the user accepted, counted from 1.
struct SavedFile {
    std::string path;
    int filterIndex = 1;
};

class IPrompt {
public:
    virtual ~IPrompt() = default;

    // `parent` is the window the box belongs to, opaque to this layer
    // (nullptr: the main window or none).
    virtual PromptAnswer message(void* parent, std::string_view title, std::string_view text,
                                 PromptButtons buttons, PromptIcon icon) = 0;
    virtual std::optional<std::string> openFile(void* parent, const FileRequest& request) = 0;
    virtual std::optional<std::string> saveFile(void* parent, const FileRequest& request) = 0;
    // A save dialog that also tells which filter was chosen. This default
    // asks saveFile() and answers the request's filter (1 when it names
    // none), for prompts that cannot tell.
    virtual std::optional<SavedFile> saveFileWithFilter(void* parent, const FileRequest& request);
    virtual std::optional<std::string> chooseFolder(void* parent, std::string_view title,
                                                    std::string_view startFolder) = 0;
};

// Installs the prompt every later call of prompt() uses; nullptr restores the
// stderr fallback. The caller keeps ownership; uninstall before destroying it.
void installPrompt(IPrompt* prompt);

// The installed prompt, or the fallback. Safe from any thread; an
// implementation that shows windows carries the call to the GUI thread.
IPrompt& prompt();

// What the user's cancel means for a box with these buttons: Ok for a box
// that offers nothing else, No for Yes/No, Cancel otherwise.
PromptAnswer cancelAnswer(PromptButtons buttons);

} // namespace corvane
