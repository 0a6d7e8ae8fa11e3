/*
 * Stands in for the user when code under test opens a dialog. Each prompt is turned into a
 * PromptRecord and passed to handle(), which compares it with the oldest expectation and fills in
 * the scripted reply. A prompt that does not fit gets a cancelling reply and a GoogleTest failure,
 * so the code under test can carry on. The destructor reports expectations that were never used.
 * One mutex guards the expectations, the recorded prompts and the failure texts, which allows
 * prompts from other threads.
 */
#include "corvane/testkit/ScriptedPrompt.h"

#include <gtest/gtest.h>

namespace corvane::testkit {

namespace {

const char* kindName(PromptKind kind)
{
    switch (kind) {
    case PromptKind::Message:
        return "message";
    case PromptKind::OpenFile:
        return "open file";
    case PromptKind::SaveFile:
        return "save file";
    case PromptKind::ChooseFolder:
        return "choose folder";
    }
    // Reached only for a value outside the enumeration; the names serve failure messages and
    // nothing else.
    return "?";
}

const char* buttonsName(PromptButtons buttons)
{
    switch (buttons) {
    case PromptButtons::Ok:
        return "Ok";
    case PromptButtons::OkCancel:
        return "Ok/Cancel";
    case PromptButtons::YesNo:
        return "Yes/No";
    case PromptButtons::YesNoCancel:
        return "Yes/No/Cancel";
    }
    return "?";
}

const char* answerName(PromptAnswer answer)
{
    switch (answer) {
    case PromptAnswer::Ok:
        return "Ok";
    case PromptAnswer::Cancel:
        return "Cancel";
    case PromptAnswer::Yes:
        return "Yes";
    case PromptAnswer::No:
        return "No";
    }
    return "?";
}

// Tells whether a user could have given this answer with these buttons, so that a script cannot
// press a button the dialog lacks.
bool offers(PromptButtons buttons, PromptAnswer answer)
{
    switch (buttons) {
    case PromptButtons::Ok:
        return answer == PromptAnswer::Ok;
    case PromptButtons::OkCancel:
        return answer == PromptAnswer::Ok || answer == PromptAnswer::Cancel;
    case PromptButtons::YesNo:
        return answer == PromptAnswer::Yes || answer == PromptAnswer::No;
    case PromptButtons::YesNoCancel:
        // Of the four answers only Ok is missing from this set.
        return answer != PromptAnswer::Ok;
    }
    return false;
}

// The prompt in full, for failure messages.
std::string describe(const PromptRecord& r)
{
    std::string s = std::string(kindName(r.kind)) + " \"" + r.title + "\": \"" + r.text + "\"";
    // Buttons are added for message prompts only, as in: message "Save": "Keep changes?" [Yes/No].
    if (r.kind == PromptKind::Message)
        s += std::string(" [") + buttonsName(r.buttons) + "]";
    return s;
}

} // namespace

ScriptedPrompt::ScriptedPrompt()
{
    installPrompt(this);
}

ScriptedPrompt::~ScriptedPrompt()
{
    // Done before the leftovers are counted, so the installed prompt no longer refers to this
    // object when its members go away.
    installPrompt(nullptr);
    std::string leftover;
    {
        // The text is gathered under the lock but reported after its release, so GoogleTest's
        // reporting never runs with the mutex held.
        std::lock_guard lock(mutex_);
        for (const Expectation& e : expectations_)
            leftover += std::string("\n  ") + kindName(e.kind) + " containing \"" + e.fragment
                      + "\"";
    }
    if (!leftover.empty())
        ADD_FAILURE() << "ScriptedPrompt: expected prompts that never came:" << leftover;
}

ScriptedPrompt& ScriptedPrompt::expect(Expectation e)
{
    std::lock_guard lock(mutex_);
    // Order matters: prompts must arrive in the order in which they were expected, since handle()
    // looks only at the front.
    expectations_.push_back(std::move(e));
    return *this;
}

ScriptedPrompt& ScriptedPrompt::expectMessage(std::string fragment, PromptAnswer answer)
{
    return expect({PromptKind::Message, std::move(fragment), answer, std::nullopt});
}

ScriptedPrompt& ScriptedPrompt::expectOpenFile(std::string fragment,
                                               std::optional<std::string> path)
{
    // For file and folder prompts the path carries the reply, and nullopt plays a user who
    // cancels. The Ok here is merely recorded; it is not checked against any buttons.
    return expect({PromptKind::OpenFile, std::move(fragment), PromptAnswer::Ok, std::move(path)});
}

ScriptedPrompt& ScriptedPrompt::expectSaveFile(std::string fragment,
                                               std::optional<std::string> path, int filterIndex)
{
    // A filter index of 0 or less leaves the choice to the request, as worked out in handle().
    return expect({PromptKind::SaveFile, std::move(fragment), PromptAnswer::Ok, std::move(path),
                   filterIndex});
}

ScriptedPrompt& ScriptedPrompt::expectChooseFolder(std::string fragment,
                                                   std::optional<std::string> path)
{
    return expect(
        {PromptKind::ChooseFolder, std::move(fragment), PromptAnswer::Ok, std::move(path)});
}

std::vector<PromptRecord> ScriptedPrompt::prompts() const
{
    // The copy is taken under the lock, so prompts arriving on another thread do not disturb the
    // caller's list.
    std::lock_guard lock(mutex_);
    return prompts_;
}

std::size_t ScriptedPrompt::pending() const
{
    std::lock_guard lock(mutex_);
    return expectations_.size();
}

// Decides the reply to one prompt and writes it into the record, from which the callers take their
// return value. Every prompt is stored, whether it was expected or not.
void ScriptedPrompt::handle(PromptRecord& record)
{
    // The cancel answer, until an expectation says otherwise.
    record.answer = record.kind == PromptKind::Message ? cancelAnswer(record.buttons)
                                                       : PromptAnswer::Cancel;
    record.path.reset();
    // Lets a test check which thread raised the prompt.
    record.thread = std::this_thread::get_id();
    std::string failure;
    {
        std::lock_guard lock(mutex_);
        // Points into the queue, so everything needed from it must be copied before pop_front()
        // destroys the element.
        const Expectation* next = expectations_.empty() ? nullptr : &expectations_.front();
        // Title and text are searched as one string, so the fragment may come from either. The
        // kind must agree as well, and no later expectation is tried.
        const bool matches = next && next->kind == record.kind
            && ((record.title + '\n' + record.text).find(next->fragment) != std::string::npos);
        // A mismatch leaves the expectation in place. A fitting prompt can still use it later;
        // otherwise the destructor reports it too.
        if (!matches) {
            failure = "ScriptedPrompt: unexpected prompt " + describe(record) + "; expected "
                    + (next ? std::string(kindName(next->kind)) + " containing \"" + next->fragment
                                  + "\""
                            : std::string("no more prompts"));
        } else if (record.kind == PromptKind::Message && !offers(record.buttons, next->answer)) {
            failure = "ScriptedPrompt: the script answers " + std::string(answerName(next->answer))
                    + " to " + describe(record) + ", which does not offer it";
        } else {
            record.expected = true;
            record.answer = next->answer;
            record.path = next->path;
            // The script's index wins, then the one in the request, then 1. With 2 scripted and 3
            // requested the result is 2, with 0 and 3 it is 3, and with 0 and 0 it is 1.
            if (record.kind == PromptKind::SaveFile)
                record.filterIndex = next->filterIndex > 0 ? next->filterIndex
                                   : record.request.filterIndex > 0 ? record.request.filterIndex
                                                                    : 1;
            expectations_.pop_front();
        }
        // Stored after the decision, so the saved copy includes the answer and path that were
        // given.
        prompts_.push_back(record);
        if (!failure.empty())
            failures_.push_back(failure);
    }
    // Reported outside the lock, as in the destructor.
    if (!failure.empty())
        ADD_FAILURE() << failure;
}

std::vector<std::string> ScriptedPrompt::failures() const
{
    std::lock_guard lock(mutex_);
    return failures_;
}

PromptAnswer ScriptedPrompt::message(void*, std::string_view title, std::string_view text,
                                     PromptButtons buttons, PromptIcon icon)
{
    PromptRecord r;
    r.kind = PromptKind::Message;
    r.title = title;
    r.text = text;
    r.buttons = buttons;
    r.icon = icon;
    // The record comes back with an answer in every case: the scripted one, or the cancelling one
    // if the script did not fit.
    handle(r);
    return r.answer;
}

namespace {

PromptRecord fileRecord(PromptKind kind, const FileRequest& request)
{
    PromptRecord r;
    r.kind = kind;
    r.title = request.title;
    // A file dialog has no message text, so filter, start folder and start name are joined by line
    // breaks, and an expected fragment can match any of them.
    r.text = request.filter + '\n' + request.startFolder + '\n' + request.startName;
    r.request = request;
    return r;
}

} // namespace

std::optional<std::string> ScriptedPrompt::openFile(void*, const FileRequest& request)
{
    PromptRecord r = fileRecord(PromptKind::OpenFile, request);
    handle(r);
    return r.path;
}

std::optional<std::string> ScriptedPrompt::saveFile(void* parent, const FileRequest& request)
{
    // Goes through the filter variant, so both ways of saving use up one save file expectation and
    // are recorded alike; only the filter index is dropped here.
    std::optional<SavedFile> saved = saveFileWithFilter(parent, request);
    if (!saved)
        return std::nullopt;
    return std::move(saved->path);
}

std::optional<SavedFile> ScriptedPrompt::saveFileWithFilter(void*, const FileRequest& request)
{
    PromptRecord r = fileRecord(PromptKind::SaveFile, request);
    handle(r);
    // No path means a scripted cancel or a prompt that did not fit; the caller sees the same
    // result for both.
    if (!r.path)
        return std::nullopt;
    return SavedFile{*r.path, r.filterIndex};
}

std::optional<std::string> ScriptedPrompt::chooseFolder(void*, std::string_view title,
                                                        std::string_view startFolder)
{
    PromptRecord r;
    r.kind = PromptKind::ChooseFolder;
    r.title = title;
    // The start folder takes the place of the text, so an expected fragment can match it as well
    // as the title.
    r.text = startFolder;
    handle(r);
    return r.path;
}

} // namespace corvane::testkit
