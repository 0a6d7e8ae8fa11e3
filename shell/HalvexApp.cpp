/*
 * Runs the program from start-up to shut-down and offers its services to the rest of the code.
 * InitInstance goes through numbered steps, from resources and the single-instance guard over the
 * main frame and language to the drivers and the monitoring thread; ExitInstance takes them down
 * in an order that respects who uses whom. A close can be asked for at any time by a signal or the
 * end of the launcher. It sets shared atomic flags, which start-up checks between steps, while the
 * closing itself happens on the GUI thread. The remaining methods pass language, view, event and
 * communication requests to the objects that handle them.
 */
#include "corvane/shell/HalvexApp.h"

#include "corvane/appdir.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ThreadUpdateMonitoring.h"
#include "corvane/crashdump.h"
#include "corvane/procwatch.h"
#include "corvane/prompt.h"
#include "corvane/shell/AboutDlg.h"
#include "corvane/shell/DlgConfigLanguage.h"
#include "corvane/shell/EventLogDlg.h"
#include "corvane/shell/LanguageSwitch.h"
#include "corvane/singleinstance.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDockWidget>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QWindow>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace corvane::shell {

namespace {

// Set by the constructor and cleared by the destructor; instance() gives null outside that span.
std::atomic<CHalvexApp *> g_app{nullptr};

// SIGTERM and SIGINT write one byte into this pipe; the GUI thread reads it
// and closes the main window, so that the program ends through its ordered
// shut-down.
int g_signalPipe[2] = {-1, -1};

// Set once a close has been asked for (a termination signal, the end of the
// launcher), from any thread or from the signal handler. Start-up looks at
// it between its steps.
std::atomic<bool> g_closeAsked{false};
// The running program's closing flag, set with it, so that whatever asks the
// user or waits from now on gives up at once.
std::atomic<std::atomic<bool> *> g_closingFlag{nullptr};
// A signal handler may only touch atomics that are lock-free: a lock could be held by the very
// code the signal interrupted.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
static_assert(std::atomic<std::atomic<bool> *>::is_always_lock_free, "read in a signal handler");

// Called from the signal handler and from the launcher watch thread, so it must do nothing beyond
// lock-free atomic access: no logging, no allocation, no Qt calls.
void markCloseAsked()
{
    g_closeAsked.store(true);
    if (std::atomic<bool> *closing = g_closingFlag.load())
        closing->store(true);
}

extern "C" void onTerminationSignal(int)
{
    // write may change errno, and the interrupted code may be just about to read it, so the old
    // value is put back.
    const int saved = errno;
    markCloseAsked();
    const char byte = 1;
    // The pipe does not block, so a full pipe drops the byte. That loses nothing, as the bytes
    // already waiting wake the reader all the same.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

void installTerminationHandlers()
{
    // The pipe lives as long as the process, so a second call finds it open and leaves the
    // handlers as they are.
    if (g_signalPipe[0] >= 0)
        return;
    // O_NONBLOCK serves both ends: the handler never waits on a full pipe, and the reader's loop
    // ends once the pipe is empty. If no pipe can be made, the signals keep the action they had,
    // and watchTerminationSignals sees -1 and does nothing.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_signalPipe[0] = g_signalPipe[1] = -1;
        return;
    }
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets many system calls that the signal interrupts carry on instead of failing
    // with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void message(std::string_view title, std::string_view text, PromptIcon icon)
{
    prompt().message(nullptr, title, text, PromptButtons::Ok, icon);
}

QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string langText(const lang::CLangIni &texts, std::string_view section, std::string_view key)
{
    return texts.GetString(section, key);
}

// Writes "main window shown" at the first expose of the main window.
class ExposeWatch : public QObject
{
public:
    explicit ExposeWatch(QObject *parent)
        : QObject(parent)
    {
    }
    // Stays true after the first expose; the wait loop in step 11 polls it.
    bool shown = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!shown && event->type() == QEvent::Expose) {
            // An expose event is also sent when a window stops being visible, so the window is
            // asked whether it is exposed now.
            if (auto *window = qobject_cast<QWindow *>(watched); window && window->isExposed()) {
                shown = true;
                qCDebug(lcStartup) << "main window shown";
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// The object registers itself as the program services, so code elsewhere can reach it as soon as
// it exists.
CHalvexApp::CHalvexApp()
    : m_events(std::make_unique<CEventList>(EventLimit))
    , m_closeContext(std::make_unique<QObject>())
{
    g_app.store(this);
    connections::installProgramServices(this);
}

CHalvexApp::~CHalvexApp()
{
    // The flag pointer leads into this object, so it is cleared first; a signal that comes later
    // then finds null and marks only g_closeAsked.
    g_closingFlag.store(nullptr);
    // After ExitInstance these are gone already and the calls do nothing. They matter when
    // start-up failed and ExitInstance did not run. The monitor holds a reference to the registry,
    // which may belong to the frame, so it goes before the frame.
    m_watch.reset();
    m_monitor.reset();
    delete m_frame.data();
    connections::installProgramServices(nullptr);
    g_app.store(nullptr);
}

CHalvexApp *CHalvexApp::instance()
{
    return g_app.load();
}

// ---- Start-up and shut-down ----

bool CHalvexApp::InitInstance(const std::vector<std::string> &args)
{
    // Cleared before the handlers go in, so that a request from an earlier run in the same process
    // does not stop this start.
    g_closeAsked.store(false);
    g_closingFlag.store(&m_flags.closing);
    installTerminationHandlers();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // While this is set, requestClose only marks the request instead of closing a frame that
    // start-up is still working on.
    m_startingUp = true;
    // False means start-up failed or another instance runs. A start that stopped early for a close
    // returns true, so that it still ends through the ordinary close.
    const bool started = startUp(args);
    m_startingUp = false;
    QApplication::restoreOverrideCursor();
    // A close asked for during start-up was held: whether start-up ran to its
    // end or stopped early for it, the close now runs in its ordinary order
    // (the main frame's close, then ExitInstance).
    if (started && g_closeAsked.load())
        QMetaObject::invokeMethod(
            m_closeContext.get(), [this] { closeMainWindow(); }, Qt::QueuedConnection);
    return started;
}

// Once a close has been asked for, this answers true at every call but logs only the first, which
// names the step that was not begun. Callers in startUp then return true, not false.
bool CHalvexApp::stopsForClose(const char *nextStep)
{
    if (!g_closeAsked.load())
        return false;
    if (!m_startStopped) {
        m_startStopped = true;
        qCDebug(lcStartup).nospace() << "start-up stops before " << nextStep
                                     << ": a close was asked for";
    }
    return true;
}

// Must run on the GUI thread, as it touches widgets. Other threads and the signal handler get here
// through a queued call or the pipe. During start-up it is reached only when events are handled,
// as in the expose wait or under an open question.
void CHalvexApp::requestClose(const char *reason)
{
    if (!m_startingUp) {
        qCDebug(lcShell).nospace() << reason << ": closing the main window";
        closeMainWindow();
        return;
    }
    markCloseAsked();
    qCDebug(lcShell).nospace() << reason << ": start-up stops at its next step, then closes";
    // Whatever start-up asks the user now gets its cancel answer at once (the
    // closing flag), and a question already on the screen is cancelled, as
    // the main frame's close does.
    if (QWidget *modal = QApplication::activeModalWidget()) {
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    }
}

bool CHalvexApp::startUp(const std::vector<std::string> &args)
{
    // Step 3: the profile.
    qCDebug(lcStartup) << "step 3: profile";
    // Both names go in before the later steps, since QSettings builds its default storage location
    // from them.
    QCoreApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));

    // Step 4: the resource library.
    qCDebug(lcStartup) << "step 4: resource library";
    if (!m_resources.load()) {
        // The wait cursor is taken off before the user has to answer a message. InitInstance
        // restores it once more, which does nothing when no override cursor is left.
        QApplication::restoreOverrideCursor();
        message("Corvane", m_resources.errorString().toStdString(), PromptIcon::Error);
        return false;
    }

    // Step 5: one running program per user.
    if (stopsForClose("step 5"))
        return true;
    qCDebug(lcStartup) << "step 5: single instance";
    QString name = m_resources.string(10);
    if (name.isEmpty())
        name = QStringLiteral("Halvex");
    m_instance = std::make_unique<singleinstance::SingleInstance>(name, [this] {
        // The guard is claimed before the frame is made in step 7, so a raise request may find no
        // window yet and is then dropped.
        if (!m_frame)
            return;
        const bool wasMinimized = m_frame->isMinimized();
        if (wasMinimized)
            m_frame->showNormal();
        m_frame->raise();
        m_frame->activateWindow();
        qCDebug(lcShell).nospace() << "raise request: main window brought to the front (was "
                                   << (wasMinimized ? "minimized" : "not minimized") << ", now "
                                   << (m_frame->isMinimized() ? "minimized" : "normal") << ")";
    });
    switch (m_instance->claim()) {
    case singleinstance::Claim::First:
        break;
    case singleinstance::Claim::AnotherRuns:
        QApplication::restoreOverrideCursor();
        message(m_resources.string(108).toStdString(), m_resources.string(11).toStdString(),
                PromptIcon::Error);
        m_instance->requestRaise();
        qCDebug(lcStartup) << "another instance runs";
        return false;
    case singleinstance::Claim::Failed:
        // Only another running program ends the start; without a guard the
        // program runs all the same, and says so in the event log once its
        // texts are loaded.
        m_guardFailure = m_instance->errorString().toStdString();
        qCDebug(lcStartup).noquote() << "single-instance guard failed:"
                                     << qs(m_guardFailure) << "- starting without it";
        m_instance.reset();
        break;
    }

    // Step 6: the templates.
    if (stopsForClose("step 6"))
        return true;
    qCDebug(lcStartup) << "step 6: templates";
    m_templates.ApplyTemplateStrings(m_resources);

    // Step 7: the main frame.
    if (stopsForClose("step 7"))
        return true;
    qCDebug(lcStartup) << "step 7: main frame";
    m_frame = new CMainFrame(m_resources, *this);
    if (!m_frame->Create()) {
        // Deleting through data() also empties m_frame, which clears itself when its object dies,
        // so later null checks hold.
        delete m_frame.data();
        qCDebug(lcStartup) << "main frame cannot be made";
        return false;
    }
    CMainFrame *frame = m_frame;
    frame->RegisterFrameCommands();
    // The templates keep the raw frame pointer in this callback, so views can be added only while
    // the frame lives.
    m_templates.SetMdiArea(frame->MdiArea(),
                           [frame](QWidget *view) { return frame->AddSubWindow(view); });
    frame->SetCommandHandler(ID_APP_ABOUT, [this](int) { OnAppAbout(); });
    frame->SetCommandHandler(ID_HELP, [this](int) { OnHelp(); });
    frame->SetCommandHandler(CMainFrame::IdMenuLanguage, [this](int) { OnConfigLanguage(0); });
    frame->SetCommandHandler(CMainFrame::IdMenuHelp, [this](int) { OnHelp(); });
    frame->SetCommandHandler(CMainFrame::IdMenuAbout, [this](int) { OnAppAbout(); });
    // From here on a signal is also noticed while events are handled; before this, only the checks
    // between the steps see it.
    watchTerminationSignals();

    // Steps 8 and 9: the command line.
    if (stopsForClose("step 8"))
        return true;
    qCDebug(lcStartup) << "step 8: command line";
    m_commandLine = ParseCommandLine(args);
    qCDebug(lcStartup) << "step 9:" << (m_commandLine.proxy ? "proxy start" : "normal start");
    // A proxy start takes its settings from the project folder, a normal start from the program's
    // configuration. A load that returns nonzero is logged and start-up goes on.
    if (m_commandLine.proxy) {
        const int loaded = m_config.LoadProjectIni(m_commandLine.projectFolder);
        if (loaded != 0)
            qCDebug(lcStartup) << "project ini:" << loaded;
        m_proxy.store(true);
        if (m_commandLine.launcherPid > 0) {
            // The watch thread marks the close at once, so that start-up
            // sees it at its next step even while no event is handled.
            QObject *context = m_closeContext.get();
            // Two paths for one event: the flag is set on the watch thread at once, and the queued
            // call closes the window when the GUI thread next handles events. With m_closeContext
            // as its context, the queued call is dropped if that object is gone.
            auto watch = std::make_unique<procwatch::CProcessMonitor>([this, context] {
                markCloseAsked();
                QMetaObject::invokeMethod(
                    context, [this] { requestClose("launcher ended"); }, Qt::QueuedConnection);
            });
            // If the process cannot be watched, the monitor is destroyed at the end of this block
            // and the program runs without a launcher watch.
            if (watch->Watch(m_commandLine.launcherPid))
                m_watch = std::move(watch);
            qCDebug(lcStartup) << "launcher watch:" << (m_watch ? "on" : "none");
        }
    } else {
        const int loaded = m_config.LoadConfig();
        if (loaded != 0)
            qCDebug(lcStartup) << "configuration:" << loaded;
    }

    // Step 10: always English at start.
    if (stopsForClose("step 10"))
        return true;
    qCDebug(lcStartup) << "step 10: language";
    // The memset also supplies the terminating zero, as the seven bytes copied are the letters
    // alone. This overrides whatever language the loaded configuration named.
    m_config.Modify([](connections::CCommConfig::Data &data) {
        std::memset(data.language, 0, sizeof data.language);
        std::memcpy(data.language, "English", 7);
    });
    frame->m_strCurLanguage = QStringLiteral("English");
    if (!LoadLanguage(languageFilePath("English")))
        return false;
    // The argument 1 leaves the explorer tree alone; step 14 builds it once the drivers are up.
    ApplyLanguage(1);
    if (!m_guardFailure.empty()) {
        std::string line = langText(m_lang, "Event Message", "SingleInstanceFail");
        if (line.empty())
            line = "Started without the single-instance guard";
        AddEventLog(line + ": " + m_guardFailure);
    }

    // Step 11: the window.
    if (stopsForClose("step 11"))
        return true;
    qCDebug(lcStartup) << "step 11: show";
    // The frame owns the watch, so it must not be used after the frame is deleted.
    auto *exposeWatch = new ExposeWatch(frame);
    frame->winId(); // makes the window handle, so its first expose is seen
    if (QWindow *window = frame->windowHandle())
        window->installEventFilter(exposeWatch);
    frame->show();
    // Wait for the first expose (at most 2 s) so the window is there before
    // the drivers start; user input stays queued meanwhile.
    bool exposeTimedOut = false;
    QTimer exposeTimeout;
    exposeTimeout.setSingleShot(true);
    QObject::connect(&exposeTimeout, &QTimer::timeout, [&exposeTimedOut] { exposeTimedOut = true; });
    // Besides limiting the wait, the timer wakes processEvents, which sleeps until an event comes.
    // A signal or the launcher's end wakes it too, through the pipe or the queued call, so the
    // loop condition is looked at again.
    exposeTimeout.start(2000);
    while (!exposeWatch->shown && !exposeTimedOut && !g_closeAsked.load())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents
                                        | QEventLoop::WaitForMoreEvents);

    // Steps 12-17.
    if (stopsForClose("step 12"))
        return true;
    qCDebug(lcStartup) << "step 12: InitDrivers";
    InitDrivers();
    // Registry may still be null here, in which case the listing is left out.
    if (connections::CParmOnlineMap *registry = Registry()) {
        QStringList keys;
        for (const std::string &key : registry->Keys())
            keys << qs(key);
        qCDebug(lcStartup).noquote() << "connected drives:" << keys.join(QLatin1Char(' '));
    }
    if (stopsForClose("step 13"))
        return true;
    qCDebug(lcStartup) << "step 13: connection overview";
    ShowConnectionInfo(0);
    if (stopsForClose("step 14"))
        return true;
    qCDebug(lcStartup) << "step 14: explorer tree";
    if (shellHooks().rebuildTree)
        shellHooks().rebuildTree();
    if (stopsForClose("step 15"))
        return true;
    qCDebug(lcStartup) << "step 15: monitoring thread";
    // Comes after InitDrivers; the result is not checked, so with no registry the program goes on
    // without monitoring.
    StartMonitoringThread();
    if (stopsForClose("step 16"))
        return true;
    qCDebug(lcStartup) << "step 16: trip-scan timer";
    frame->StartTripScanTimer(5000);
    qCDebug(lcStartup) << "step 17: crash-dump handler";
    crashdump::InstallCrashDumpHandler();

    qCDebug(lcStartup) << "step 18: started";
    return true;
}

// Turns bytes in the signal pipe into a close request on the GUI thread, where Qt calls are
// allowed.
void CHalvexApp::watchTerminationSignals()
{
    if (g_signalPipe[0] < 0)
        return;
    auto notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this] {
        char buffer[16];
        // The notifier keeps firing while bytes are left, so all are read. Three signals in a row
        // may thus end in a single close request.
        while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        requestClose("termination signal");
    });
    // A signal that came earlier is in the pipe already and is seen by the
    // next round of the event loop.
    m_signalNotifier = std::move(notifier);
}

// Three outcomes: with no frame the event loop is ended directly; a frame that closed and is
// hidden ends it as well; a frame that refuses to close keeps the program running.
void CHalvexApp::closeMainWindow()
{
    // A frame that was never shown (start-up stopped before step 11) ends
    // no event loop by closing, so the loop is told once the frame closed.
    if (!m_frame || (m_frame->close() && !m_frame->isVisible()))
        QCoreApplication::quit();
}

// Takes the program down in dependency order: signal closes off, monitoring thread stopped while
// its registry still exists, then the frame, then the event list that views hold by reference. The
// single-instance guard goes last, so no new program can claim it before the configuration is
// saved.
int CHalvexApp::ExitInstance()
{
    qCDebug(lcStartup) << "ExitInstance";
    m_signalNotifier.reset();
    StopMonitoringThread();
    delete m_frame.data();
    m_events.reset();
    m_trips.clear();
    {
        std::lock_guard lock(m_modelMutex);
        m_modelNames.clear();
    }
    // A failed save is only logged; the exit code stays 0.
    const int saved = m_config.SaveConfig();
    qCDebug(lcStartup) << "SaveConfig:" << saved;
    m_watch.reset();
    m_instance.reset();
    return 0;
}

// ---- Paths ----

std::string CHalvexApp::GetAppDir()
{
    // The folder is looked up once and kept for later calls.
    if (m_appDir.empty())
        m_appDir = appdir::programFolder();
    return m_appDir;
}

std::string CHalvexApp::GetExeDirectory()
{
    // The program folder, so that CORVANE_HOME moves it here as it does for
    // GetAppDir; a program directly in "/" has none.
    const std::string &folder = appdir::programFolder();
    return folder == "/" ? std::string() : folder;
}

// Returns 0 on success and 1 on failure, when dst is left untouched. The size must include the
// terminating zero: "/opt/app" has 8 characters and needs at least 9 bytes.
int CHalvexApp::GetExeDirectory(char *dst, std::size_t size)
{
    const std::string folder = GetExeDirectory();
    if (folder.empty() || !dst || folder.size() + 1 > size)
        return 1;
    std::memcpy(dst, folder.c_str(), folder.size() + 1);
    return 0;
}

// ---- Program services ----

std::string CHalvexApp::GetModelName(int code) const
{
    // The name is returned as a copy made under the lock, so a later SetModelName cannot change it
    // under the caller. An unknown code gives an empty string.
    std::lock_guard lock(m_modelMutex);
    const auto it = m_modelNames.find(code);
    return it == m_modelNames.end() ? std::string() : it->second;
}

// Walks all entries, as the map is keyed by code. The match is exact, case included, and -1 means
// no such name.
int CHalvexApp::FindModelId(std::string_view name) const
{
    std::lock_guard lock(m_modelMutex);
    for (const auto &[code, stored] : m_modelNames) {
        if (stored == name)
            return code;
    }
    return -1;
}

void CHalvexApp::SetModelName(int code, std::string_view name)
{
    std::lock_guard lock(m_modelMutex);
    // Adds the code or replaces the name it had.
    m_modelNames[code] = std::string(name);
}

void CHalvexApp::AddEventLog(std::string_view text)
{
    qCDebug(lcShell).noquote() << "event log:" << qs(text);
    // Post is made to be called from any thread. Once ExitInstance has dropped the list, a line
    // goes to the debug log alone.
    if (m_events)
        m_events->Post(qs(text));
}

void CHalvexApp::Trace(std::string_view line)
{
    qCDebug(lcShell).noquote() << qs(line);
}

std::string CHalvexApp::GetLanguageText(std::string_view section, std::string_view key) const
{
    return m_lang.GetString(section, key);
}

connections::CParmOnlineMap *CHalvexApp::Registry()
{
    // A registry set in m_registry takes precedence over the frame's own. The result can be null,
    // so callers must check it.
    if (m_registry)
        return m_registry;
    return m_frame ? m_frame->RegistryIfAny() : nullptr;
}

void CHalvexApp::RebuildChannelNodes(int explorerCode)
{
    // Queued on the application object, so a caller on any thread returns at once and the hook
    // runs on the GUI thread. The hook is looked up when the call runs, and an unset one is
    // skipped.
    QMetaObject::invokeMethod(
        qApp, [explorerCode] {
            if (const auto &hook = shellHooks().rebuildChannelNodes)
                hook(explorerCode);
        },
        Qt::QueuedConnection);
}

void CHalvexApp::OnStationListChanged(int overviewCode)
{
    // Same hand-over as in RebuildChannelNodes: the caller does not wait and must not expect the
    // views to be up to date on return.
    QMetaObject::invokeMethod(
        qApp, [overviewCode] {
            if (const auto &hook = shellHooks().stationListChanged)
                hook(overviewCode);
        },
        Qt::QueuedConnection);
}

// ---- Communication ----

int CHalvexApp::InitDrivers()
{
    qCDebug(lcShell) << "InitDrivers";
    return m_config.InitDrivers();
}

int CHalvexApp::ExitDrivers()
{
    qCDebug(lcShell) << "ExitDrivers";
    return m_config.ExitDrivers();
}

// Returns 0 when the thread was started and 1 when one exists already or there is no registry. The
// monitor keeps a reference to the registry, so it has to be stopped before the registry goes.
int CHalvexApp::StartMonitoringThread()
{
    connections::CParmOnlineMap *registry = Registry();
    if (m_monitor || !registry)
        return 1;
    m_monitor = std::make_unique<connections::CThreadUpdateMonitoring>(*registry);
    m_monitor->HandleMessage(connections::CThreadUpdateMonitoring::StartMonitoringMessage);
    qCDebug(lcShell) << "monitoring thread started";
    return 0;
}

// Returns 1 when nothing runs, so ExitInstance can call it without asking first. Resetting
// m_monitor also lets StartMonitoringThread make a new one.
int CHalvexApp::StopMonitoringThread()
{
    if (!m_monitor)
        return 1;
    qCDebug(lcShell) << "monitoring thread: stop requested";
    m_monitor->HandleMessage(connections::CThreadUpdateMonitoring::StopMonitoringMessage);
    m_monitor.reset();
    qCDebug(lcShell) << "monitoring thread: joined";
    return 0;
}

void CHalvexApp::TogglePauseCommunication()
{
    // The shell:: qualifier is needed: inside the class the plain name finds this method, which
    // takes no arguments.
    shell::TogglePauseCommunication(m_flags, Registry());
}

// ---- Language ----

bool CHalvexApp::LoadLanguage(const std::string &path)
{
    return loadLanguageFile(m_lang, path, m_frame);
}

// Puts the loaded texts on everything the frame shows; without a frame it does nothing. A keepTree
// of 0 also rebuilds the explorer tree, as the menu command asks for.
void CHalvexApp::ApplyLanguage(int keepTree)
{
    CMainFrame *frame = m_frame;
    if (!frame)
        return;
    for (int i = 0; i < CMainFrame::TopMenuCount; ++i)
        frame->SetTopMenuText(i, qs(langText(m_lang, "Main Menu", std::to_string(i))));

    const auto captionButtons = [this](QToolBar *bar, std::string_view section) {
        if (!bar)
            return;
        // k counts buttons only and is both the button index and the text key. In a bar of button,
        // separator, button, the second button gets k = 1 and the text under "1".
        int k = 0;
        for (QAction *action : bar->actions()) {
            if (action->isSeparator())
                continue;
            CMainFrame::SetToolbarButtonText(bar, k,
                                             qs(langText(m_lang, section, std::to_string(k))));
            ++k;
        }
    };
    captionButtons(frame->ControlToolBar(), "Toolbar Control");
    captionButtons(frame->MainToolBar(), "Toolbar Main");

    if (keepTree == 0 && shellHooks().rebuildTree)
        shellHooks().rebuildTree();

    const struct {
        int pane;
        const char *key;
    } titles[] = {{CMainFrame::IdEventPane, "Event"},
                  {CMainFrame::IdTripPane, "Trip"},
                  {CMainFrame::IdResultPane, "Result"}};
    for (const auto &title : titles) {
        if (QDockWidget *dock = frame->Pane(title.pane))
            dock->setWindowTitle(qs(langText(m_lang, "Pane Title", title.key)));
    }

    if (CEventLogDlg *events = frame->EventLogDlg())
        events->ApplyLanguage();
    for (int pane : {CMainFrame::IdTripPane, CMainFrame::IdResultPane}) {
        if (QDockWidget *dock = frame->Pane(pane)) {
            // The widget in a pane is translated only if it is a CPaneSlot; anything else, or an
            // empty pane, is skipped.
            if (auto *slot = qobject_cast<CPaneSlot *>(dock->widget()))
                slot->ApplyLanguage();
        }
    }

    const std::string graphMode = langText(m_lang, "Common Status", "GraphMonMode");
    frame->m_strGraphModeText =
        graphMode.empty() ? QStringLiteral("Graph Monitoring Mode") : qs(graphMode);
    frame->UpdateCommandStates();
}

// The dialog is made on first use and kept, with the frame as its parent. It goes when the frame
// goes, so the raw frame pointer in its callback stays valid for as long as the dialog exists.
void CHalvexApp::OnConfigLanguage(int keepTree)
{
    CMainFrame *frame = m_frame;
    if (!frame)
        return;
    auto *dialog = qobject_cast<CDlgConfigLanguage *>(m_languageDlg.data());
    if (!dialog) {
        dialog = new CDlgConfigLanguage(
            m_lang, [frame] { return frame->m_strCurLanguage.toStdString(); }, frame);
        m_languageDlg = dialog;
    }
    if (dialog->exec() != QDialog::Accepted)
        return;
    // switchLanguage works on this local copy, and the frame's name is stored from it afterwards.
    // ApplyLanguage is passed along as the step that brings the window up to date.
    std::string current = frame->m_strCurLanguage.toStdString();
    switchLanguage(dialog->language(), current, m_config, m_lang,
                   [this, keepTree] { ApplyLanguage(keepTree); }, frame);
    frame->m_strCurLanguage = qs(current);
}

// ---- Views ----

void CHalvexApp::ShowConnectionInfo(int mode)
{
    // The braces carry a number and a text for the view; a view that needs just one of them leaves
    // the other at 0 or empty.
    m_templates.Show(ViewKind::ConnectionInfo, {mode, {}});
}

void CHalvexApp::ShowParmOnline(int group)
{
    m_templates.Show(ViewKind::ParmOnline, {group, {}});
}

void CHalvexApp::ShowParmOffline(const QString &path, int group)
{
    m_templates.Show(ViewKind::ParmOffline, {group, path});
}

void CHalvexApp::ShowNodeDetail()
{
    m_templates.Show(ViewKind::NodeDetail, {});
}

void CHalvexApp::ShowParmUser(const QString &name)
{
    m_templates.Show(ViewKind::ParmUser, {0, name});
}

int CHalvexApp::ShowParmKeypad(int arg)
{
    // Unlike the other views, this one hands the result of Show back to its caller.
    return m_templates.Show(ViewKind::ParmKeypad, {arg, {}}, 1);
}

void CHalvexApp::ShowApplication(const QString &pagePath)
{
    m_templates.Show(ViewKind::Application, {0, pagePath});
}

void CHalvexApp::ShowTimeEvent()
{
    m_templates.Show(ViewKind::TimeEvent, {});
}

void CHalvexApp::ShowUserSeq()
{
    m_templates.Show(ViewKind::UserSeq, {});
}

// ---- Commands ----

void CHalvexApp::OnHelp()
{
    std::string file = langText(m_lang, "Help", "HelpFile");
    if (file.empty())
        file = "Pellion7Help_eng.chm";
    const QString path = qs(appdir::join(GetAppDir(), "Help", file));
    // Checked first so that a missing file gets its own message; openUrl's failure below then
    // means the desktop could not open a file that is there.
    if (!QFileInfo(path).isFile()) {
        message("Corvane", "Help file not found: " + path.toStdString(), PromptIcon::Warning);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        message("Corvane", "Unable to open the help file: " + path.toStdString(),
                PromptIcon::Warning);
}

void CHalvexApp::OnAppAbout()
{
    // Lives on the stack: exec blocks until the box is closed, and the dialog is destroyed on
    // return.
    CAboutDlg dialog(m_resources.icon(108), m_frame);
    dialog.exec();
}

} // namespace corvane::shell
