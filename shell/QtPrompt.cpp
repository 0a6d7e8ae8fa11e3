/*
 * Answers message, file and folder prompts in two ways: with Qt dialogs, or from a script file
 * that records each prompt it answers. makeProgramPrompt picks between them by an environment
 * variable. The Qt side wraps each dialog in a callable that onGuiThread runs directly or hands to
 * the GUI thread through GuiCalls, with the calling thread waiting for the result. The scripted
 * side takes answers from the front of one queue under a mutex, so the script has to list them in
 * the order the prompts come. Both sides give the cancelling answer once the shared closing flag
 * is seen before a prompt starts.
 */
#include "corvane/shell/QtPrompt.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <vector>

namespace corvane::shell {

namespace detail {

// Calls queued onto the GUI thread in the order they were posted. The calls
// pass through this object's own lock, so the thread that runs them sees
// everything the posting thread wrote.
class GuiCalls : public QObject
{
    Q_OBJECT

public:
    // Each post queues one runPosted, but the first run takes every call stored so far. With two
    // quick posts the first run makes both calls and the second finds an empty list.
    void post(std::function<void()> call)
    {
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(std::move(call));
        }
        // The lock is released before this. The call goes to the thread this object lives in, and
        // it is looked up by name, so runPosted must stay invokable under exactly that name.
        QMetaObject::invokeMethod(this, "runPosted", Qt::QueuedConnection);
    }

private:
    Q_INVOKABLE void runPosted()
    {
        // The calls are moved to a local list and made without the lock. A call may open a dialog
        // with its own event loop, during which other threads can still post and a nested
        // runPosted can run without repeating these calls.
        std::vector<std::function<void()>> calls;
        {
            std::lock_guard lock(m_mutex);
            calls.swap(m_calls);
        }
        for (auto &call : calls)
            call();
    }

    std::mutex m_mutex;
    std::vector<std::function<void()>> m_calls;
};

} // namespace detail

namespace {

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The pointer is cast unchecked, so a non-null `parent` must have started out as a QWidget
// pointer. Null means the active window, which may itself be null and leaves the dialog without a
// parent. Callers reach this inside the callable given to onGuiThread, so it runs on the GUI
// thread.
QWidget *parentWidget(void *parent)
{
    return parent ? static_cast<QWidget *>(parent) : QApplication::activeWindow();
}

// Runs `show` on the GUI thread and returns its result. From another thread
// the call is queued and this thread waits; while the call has not started,
// the closing flag ends the wait with `fallback` (and the queued call then
// does nothing). Closing before the call: `fallback` at once.
template <class R>
R onGuiThread(detail::GuiCalls *gui, const std::atomic<bool> *closing, R fallback,
              std::function<R()> show)
{
    // A null flag means the program never counts as closing.
    const auto isClosing = [closing] { return closing && closing->load(); };
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !gui || isClosing())
        return fallback;
    // On the GUI thread the call is made in place. Queuing it and then waiting would block the
    // very thread that has to run it.
    if (QThread::currentThread() == app->thread())
        return show();

    // State shared by the waiting thread and the queued call. Both hold it through a shared_ptr,
    // because a waiter that gives up returns while the queued call still exists and will look at
    // `abandoned` later.
    struct Call {
        std::mutex mutex;
        std::condition_variable done;
        bool started = false;
        bool finished = false;
        bool abandoned = false;
        R result;
    };
    auto call = std::make_shared<Call>();
    // Everything is captured by value for the same reason. Only the pointer to the closing flag is
    // copied, so the flag itself must outlive the queued calls.
    gui->post([call, show, closing, fallback] {
            {
                // `started` and `abandoned` are decided under one mutex, so exactly one side wins:
                // either the dialog runs and the waiter stays for it, or the waiter has left and
                // no dialog appears.
                std::lock_guard lock(call->mutex);
                if (call->abandoned)
                    return;
                call->started = true;
            }
            // The dialog runs without the mutex, since the waiter needs it each time it wakes. The
            // flag is read again because closing may have begun while the call sat in the queue.
            R result = (closing && closing->load()) ? fallback : show();
            {
                std::lock_guard lock(call->mutex);
                call->result = std::move(result);
                call->finished = true;
            }
            call->done.notify_all();
    });

    std::unique_lock lock(call->mutex);
    // Nothing signals `done` when the closing flag changes, so the wait wakes every 20 ms to look.
    // Once the call has started, the flag no longer ends the wait and the dialog's own result is
    // returned.
    while (!call->finished) {
        if (!call->started && isClosing()) {
            call->abandoned = true;
            return fallback;
        }
        call->done.wait_for(lock, std::chrono::milliseconds(20));
    }
    return call->result;
}

QMessageBox::StandardButtons qtButtons(PromptButtons buttons)
{
    switch (buttons) {
    case PromptButtons::Ok:
        return QMessageBox::Ok;
    case PromptButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case PromptButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case PromptButtons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    // Reached for a value outside the enum; the box then still has a button to close it with.
    return QMessageBox::Ok;
}

QMessageBox::Icon qtIcon(PromptIcon icon)
{
    switch (icon) {
    case PromptIcon::None:
        return QMessageBox::NoIcon;
    case PromptIcon::Information:
        return QMessageBox::Information;
    case PromptIcon::Question:
        return QMessageBox::Question;
    case PromptIcon::Warning:
        return QMessageBox::Warning;
    case PromptIcon::Error:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

// Builds and runs one dialog for both opening and saving. Filter numbers in the request and in the
// result count from 1, while the Qt list counts from 0, so request number 2 selects filters.at(1).
std::optional<SavedFile> runFileDialog(void *parent, const FileRequest &request, bool save)
{
    QFileDialog dialog(parentWidget(parent), fromUtf8(request.title),
                       fromUtf8(request.startFolder));
    QStringList filters;
    if (!request.filter.empty()) {
        // The converted filter is split again at the separator qtFileFilter joins with. The list
        // is kept because the chosen filter comes back as text and has to be looked up in it.
        filters = qtFileFilter(request.filter).split(QStringLiteral(";;"));
        dialog.setNameFilters(filters);
        // A number outside the list, such as 0 or 4 with three filters, leaves the dialog's own
        // initial choice.
        if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
            dialog.selectNameFilter(filters.at(request.filterIndex - 1));
    }
    if (save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // A file to be saved need not exist yet, whereas opening accepts one existing file.
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(fromUtf8(request.defaultExtension));
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (!request.startName.empty())
        dialog.selectFile(fromUtf8(request.startName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // Two filters with the same text both report the number of the first. With no filters, or a
    // text not found in the list, the index is -1 and the result falls back to 1.
    const qsizetype chosen = filters.indexOf(dialog.selectedNameFilter());
    return SavedFile{dialog.selectedFiles().constFirst().toStdString(),
                     chosen >= 0 ? int(chosen) + 1 : 1};
}

// Drops the filter number for callers that want just the path; a cancelled prompt stays nullopt.
std::optional<std::string> pathOf(std::optional<SavedFile> saved)
{
    if (!saved)
        return std::nullopt;
    return std::move(saved->path);
}

// --- the scripted prompt's record ---

std::string escaped(std::string_view text)
{
    // Keeps a record on one line with a fixed number of tab-separated fields. A tab in the text
    // becomes a backslash and a t. Backslashes are doubled, so a backslash and t already in the
    // text remain distinct from an escaped tab.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

const char *buttonsName(PromptButtons buttons)
{
    switch (buttons) {
    case PromptButtons::Ok:
        return "ok";
    case PromptButtons::OkCancel:
        return "okcancel";
    case PromptButtons::YesNo:
        return "yesno";
    case PromptButtons::YesNoCancel:
        return "yesnocancel";
    }
    return "ok";
}

const char *iconName(PromptIcon icon)
{
    switch (icon) {
    case PromptIcon::None:
        return "none";
    case PromptIcon::Information:
        return "information";
    case PromptIcon::Question:
        return "question";
    case PromptIcon::Warning:
        return "warning";
    case PromptIcon::Error:
        return "error";
    }
    return "none";
}

// These words serve both as the answers written to the record and, through parseAnswer, as the
// answers accepted from the script. Changing one changes the script format too.
const char *answerName(PromptAnswer answer)
{
    switch (answer) {
    case PromptAnswer::Ok:
        return "ok";
    case PromptAnswer::Cancel:
        return "cancel";
    case PromptAnswer::Yes:
        return "yes";
    case PromptAnswer::No:
        return "no";
    }
    return "cancel";
}

// The whole line must match, including case: "yes" is taken, while "Yes" or "yes " gives nullopt.
std::optional<PromptAnswer> parseAnswer(std::string_view line)
{
    for (PromptAnswer a :
         {PromptAnswer::Ok, PromptAnswer::Cancel, PromptAnswer::Yes, PromptAnswer::No}) {
        if (line == answerName(a))
            return a;
    }
    return std::nullopt;
}

// Keeps a script from giving an answer the user could not have clicked, such as "yes" for an OK
// and Cancel box.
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
        return answer != PromptAnswer::Ok;
    }
    return false;
}

constexpr std::string_view kPathPrefix = "path ";
constexpr std::string_view kFilterPrefix = "filter ";

// "filter <n> path <path>": the filter number and the path; nullopt for any
// other line.
std::optional<SavedFile> parseFilterAnswer(std::string_view line)
{
    if (!line.starts_with(kFilterPrefix))
        return std::nullopt;
    line.remove_prefix(kFilterPrefix.size());
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos || blank == 0)
        return std::nullopt;
    // The limit is tested before each further digit, which keeps the number far from overflowing:
    // 1000 may take one more digit and reach at most 10009, and anything above 1000 may take none.
    // An index of 0 is refused below because filters count from 1.
    int index = 0;
    for (char c : line.substr(0, blank)) {
        if (c < '0' || c > '9' || index > 1000)
            return std::nullopt;
        index = index * 10 + (c - '0');
    }
    // For "filter 2 path /tmp/a b" the number is 2 and the rest is "path /tmp/a b". The path runs
    // to the end of the line, so it may contain blanks.
    const std::string_view rest = line.substr(blank + 1);
    if (index < 1 || !rest.starts_with(kPathPrefix))
        return std::nullopt;
    return SavedFile{std::string(rest.substr(kPathPrefix.size())), index};
}

} // namespace

// Turns name and pattern pairs separated by bars into Qt's form. "Text|*.txt;*.log|All|*.*|"
// becomes "Text (*.txt *.log);;All (*.*)".
QString qtFileFilter(std::string_view filter)
{
    QStringList fields = fromUtf8(filter).split(QLatin1Char('|'));
    // Closing bars leave empty fields at the end; kept, they would be read as another pair.
    while (!fields.isEmpty() && fields.constLast().trimmed().isEmpty())
        fields.removeLast();
    QStringList out;
    for (qsizetype i = 0; i < fields.size(); i += 2) {
        QString name = fields.at(i).trimmed();
        if (i + 1 >= fields.size()) {
            out << name; // a name without patterns: Qt reads its parentheses
            break;
        }
        // Qt separates patterns by blanks, so blanks inside a pattern are removed first or they
        // would split it in two.
        const QString patterns = fields.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)
                                     .replaceInStrings(QStringLiteral(" "), QString())
                                     .join(QLatin1Char(' '));
        // A name that already ends in its patterns loses them, or they would show twice: "Text
        // (*.txt)" is cut to "Text" before the patterns are added.
        const qsizetype open = name.lastIndexOf(QLatin1Char('('));
        if (name.endsWith(QLatin1Char(')')) && open >= 0)
            name = name.left(open).trimmed();
        // An empty name is replaced by the patterns, so "|*.txt" gives "*.txt (*.txt)".
        out << (name.isEmpty() ? patterns : name) + QStringLiteral(" (") + patterns
                   + QLatin1Char(')');
    }
    return out.join(QStringLiteral(";;"));
}

// --- QtPrompt ---

QtPrompt::QtPrompt(const std::atomic<bool> *closing)
    : m_closing(closing)
{
    // GuiCalls belongs to the thread that creates it, and its queued calls run there, so the
    // prompt has to be constructed on the GUI thread. Without an application m_gui stays null and
    // onGuiThread returns the fallback for each prompt.
    if (QCoreApplication::instance())
        m_gui = std::make_unique<detail::GuiCalls>();
}

QtPrompt::~QtPrompt() = default;

PromptAnswer QtPrompt::message(void *parent, std::string_view title, std::string_view text,
                               PromptButtons buttons, PromptIcon icon)
{
    const PromptAnswer fallback = cancelAnswer(buttons);
    // The texts are converted before the callable is made. It then owns its strings and does not
    // depend on the caller's views.
    const QString qTitle = fromUtf8(title);
    const QString qText = fromUtf8(text);
    return onGuiThread<PromptAnswer>(m_gui.get(), m_closing, fallback, [=] {
        QMessageBox box(qtIcon(icon), qTitle, qText, qtButtons(buttons), parentWidget(parent));
        box.exec();
        switch (box.standardButton(box.clickedButton())) {
        case QMessageBox::Ok:
            return PromptAnswer::Ok;
        case QMessageBox::Yes:
            return PromptAnswer::Yes;
        case QMessageBox::No:
            return PromptAnswer::No;
        case QMessageBox::Cancel:
            return PromptAnswer::Cancel;
        default:
            return fallback; // closed without a button
        }
    });
}

std::optional<std::string> QtPrompt::openFile(void *parent, const FileRequest &request)
{
    // The capture copies the whole request, not the reference, so an abandoned call left in the
    // queue never touches the caller's object.
    return pathOf(onGuiThread<std::optional<SavedFile>>(
        m_gui.get(), m_closing, std::nullopt, [=] { return runFileDialog(parent, request, false); }));
}

std::optional<std::string> QtPrompt::saveFile(void *parent, const FileRequest &request)
{
    return pathOf(saveFileWithFilter(parent, request));
}

std::optional<SavedFile> QtPrompt::saveFileWithFilter(void *parent, const FileRequest &request)
{
    return onGuiThread<std::optional<SavedFile>>(
        m_gui.get(), m_closing, std::nullopt, [=] { return runFileDialog(parent, request, true); });
}

std::optional<std::string> QtPrompt::chooseFolder(void *parent, std::string_view title,
                                                  std::string_view startFolder)
{
    const QString qTitle = fromUtf8(title);
    const QString qStart = fromUtf8(startFolder);
    // The same carrier as the file dialogs' answers (the filter unused).
    return pathOf(onGuiThread<std::optional<SavedFile>>(
        m_gui.get(), m_closing, std::nullopt, [=]() -> std::optional<SavedFile> {
            const QString folder =
                QFileDialog::getExistingDirectory(parentWidget(parent), qTitle, qStart);
            if (folder.isEmpty())
                return std::nullopt;
            return SavedFile{folder.toStdString(), 1};
        }));
}

// --- FileScriptedPrompt ---

FileScriptedPrompt::FileScriptedPrompt(const std::string &scriptPath, std::string recordPath,
                                       const std::atomic<bool> *closing)
    : m_recordPath(std::move(recordPath))
    , m_closing(closing)
{
    // A script that cannot be opened yields no lines, and prompts are then answered as cancelled
    // with "(no answer left)". Blank lines and lines starting with # are skipped.
    std::ifstream in(scriptPath);
    std::string line;
    while (std::getline(in, line)) {
        // Removes the carriage return of a script with Windows line ends; otherwise "ok" would not
        // match.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        m_answers.push_back(line);
    }
}

// Callers hold m_mutex, which keeps lines whole and in prompt order. The file is opened for
// appending and closed again each time, so earlier lines survive and a finished prompt is on disk
// at once.
void FileScriptedPrompt::record(std::string_view kind, std::string_view title,
                                std::string_view text, std::string_view detail,
                                std::string_view answer)
{
    std::ofstream out(m_recordPath, std::ios::app);
    out << kind << '\t' << escaped(title) << '\t' << escaped(text) << '\t' << escaped(detail)
        << '\t' << escaped(answer) << '\n';
}

PromptAnswer FileScriptedPrompt::message(void *, std::string_view title, std::string_view text,
                                         PromptButtons buttons, PromptIcon icon)
{
    std::lock_guard lock(m_mutex);
    const std::string detail = std::string(buttonsName(buttons)) + ' ' + iconName(icon);
    // The cancelling answer is the starting point, and just the branch with a fitting script line
    // replaces it. The other branches add their reason to the note, so the record shows why a
    // prompt was cancelled.
    PromptAnswer answer = cancelAnswer(buttons);
    std::string note = answerName(answer);
    if (m_closing && m_closing->load()) {
        note += " (closing)";
    } else if (m_answers.empty()) {
        note += " (no answer left)";
    } else if (const auto a = parseAnswer(m_answers.front()); a && offers(buttons, *a)) {
        answer = *a;
        note = answerName(answer);
        m_answers.pop_front();
    } else {
        // An answer that does not fit stays at the front. A "yes" met by an OK box is reported
        // here and offered again to the next prompt.
        note += " (unexpected: " + m_answers.front() + ")";
    }
    record("message", title, text, detail, note);
    return answer;
}

// Answers the open, save and folder prompts by the same rules as message: a line is used up when
// it fits and left in place when it does not or when the program is closing.
std::optional<SavedFile> FileScriptedPrompt::path(std::string_view kind, std::string_view title,
                                                  std::string_view text, std::string_view detail,
                                                  int filterIndex)
{
    std::lock_guard lock(m_mutex);
    std::optional<SavedFile> answer;
    std::string note = "cancel";
    if (m_closing && m_closing->load()) {
        note += " (closing)";
    } else if (m_answers.empty()) {
        note += " (no answer left)";
    } else if (const std::string &next = m_answers.front(); next == "cancel") {
        m_answers.pop_front();
    } else if (next.starts_with(kPathPrefix)) {
        // A bare path has no filter number, so the requested one is returned, or 1 if none was
        // requested. `next` refers to the queue's front, so it is copied into the note before the
        // pop.
        answer = SavedFile{next.substr(kPathPrefix.size()), filterIndex > 0 ? filterIndex : 1};
        note = next;
        // A line with a filter number fits a save prompt only; for opening or choosing a folder it
        // counts as unexpected.
        m_answers.pop_front();
    } else if (auto chosen = parseFilterAnswer(next); chosen && kind == "save") {
        answer = std::move(chosen);
        note = next;
        m_answers.pop_front();
    } else {
        note += " (unexpected: " + next + ")";
    }
    record(kind, title, text, detail, note);
    return answer;
}

std::optional<std::string> FileScriptedPrompt::openFile(void *, const FileRequest &request)
{
    return pathOf(path("open", request.title, request.filter,
                       "folder=" + request.startFolder + " name=" + request.startName, 0));
}

std::optional<std::string> FileScriptedPrompt::saveFile(void *parent, const FileRequest &request)
{
    return pathOf(saveFileWithFilter(parent, request));
}

std::optional<SavedFile> FileScriptedPrompt::saveFileWithFilter(void *, const FileRequest &request)
{
    std::string detail = "folder=" + request.startFolder + " name=" + request.startName;
    if (request.filterIndex != 0)
        detail += " filter=" + std::to_string(request.filterIndex);
    return path("save", request.title, request.filter, detail, request.filterIndex);
}

std::optional<std::string> FileScriptedPrompt::chooseFolder(void *, std::string_view title,
                                                            std::string_view startFolder)
{
    // The start folder goes into the record's text field, where the file prompts put their filter.
    return pathOf(path("folder", title, startFolder, "", 0));
}

std::unique_ptr<IPrompt> makeProgramPrompt(const std::atomic<bool> *closing)
{
    // An unset or empty variable gives the Qt dialogs. Otherwise its value is the script's path,
    // and the record goes beside it: "run.txt" is recorded in "run.txt.record".
    const char *script = std::getenv(kPromptScriptVariable);
    if (script && *script)
        return std::make_unique<FileScriptedPrompt>(script, std::string(script) + ".record",
                                                     closing);
    return std::make_unique<QtPrompt>(closing);
}

} // namespace corvane::shell

#include "QtPrompt.moc"
