#include "corvane/crashdump.h"

#include "DumpState.h"

#include "corvane/appdir.h"

#include <QCoreApplication>
#include <QSettings>
#include <QString>
#include <QThread>
#include <QTimer>

#include <execinfo.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>

namespace corvane::crashdump {

namespace detail {

DumpState& state()
{
    static DumpState s;
    return s;
}

} // namespace detail

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// The handler runs here on the installing thread, so that a stack overflow
// can still be dumped. Its own buffers are static, not on this stack.
alignas(16) char altStack[256 * 1024];

std::atomic<bool> handling{false};

void copyText(char* dst, std::size_t size, std::string_view text)
{
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

// A stored value: an unsigned decimal number of at most 128 characters;
// anything else counts as 0, a number too large as the largest.
unsigned parseSetting(const QString& value)
{
    const std::string text = value.left(128).trimmed().toStdString();
    unsigned long long n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    (void)end;
    if (ec == std::errc::result_out_of_range || (ec == std::errc() && n > UINT_MAX))
        return UINT_MAX;
    return ec == std::errc() ? unsigned(n) : 0;
}

DumpSettings readSettings()
{
    const DumpSettings defaults;
    QSettings settings(QStringLiteral("Brastel"), QStringLiteral("Norvik"));
    settings.beginGroup(QStringLiteral("LocalDumps"));
    auto read = [&settings](const QString& key, unsigned fallback) {
        if (!settings.contains(key)) {
            settings.setValue(key, QString::number(fallback));
            return fallback;
        }
        return parseSetting(settings.value(key).toString());
    };
    DumpSettings s;
    s.dumpType = read(QStringLiteral("DumpType"), defaults.dumpType);
    s.dumpCount = read(QStringLiteral("DumpCount"), defaults.dumpCount);
    s.dumpCustom = read(QStringLiteral("DumpCustom"), defaults.dumpCustom);
    settings.endGroup();
    settings.sync();
    // Settings that cannot be read must not count as DumpCount 0, which
    // would delete every earlier dump.
    if (settings.status() != QSettings::NoError)
        return defaults;
    return s;
}

void refreshUtcOffset()
{
    const time_t now = ::time(nullptr);
    tm local{};
    if (::localtime_r(&now, &local))
        detail::state().utcOffset.store(local.tm_gmtoff, std::memory_order_relaxed);
}

void onFatalSignal(int signal, siginfo_t* info, void* context)
{
    if (handling.exchange(true)) {
        // Another thread is writing its dump and will end the process.
        for (;;)
            ::pause();
    }
    if (WriteCrashDump(signal, info, context) == 1) {
        rlimit limit{};
        ::getrlimit(RLIMIT_CORE, &limit);
        limit.rlim_cur = 0;
        ::setrlimit(RLIMIT_CORE, &limit);
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // The signal stays blocked until the handler returns; then it ends the
    // process with its default action (a fault would also recur by itself).
    ::raise(signal);
}

} // namespace

unsigned memoryFlags(const DumpSettings& settings)
{
    switch (settings.dumpType) {
    case 1:
        return 0x203;
    case 2:
        return settings.dumpCustom;
    default:
        return 0;
    }
}

DumpSettings InstallCrashDumpHandler(std::string_view product, std::string_view version)
{
    detail::DumpState& s = detail::state();
    const DumpSettings settings = readSettings();
    s.memoryFlags = memoryFlags(settings);
    s.dumpCount = settings.dumpCount;
    const std::string& folder = appdir::programFolder();
    copyText(s.programFolder, sizeof s.programFolder,
             folder.size() < sizeof s.programFolder ? std::string_view(folder) : std::string_view());
    copyText(s.product, sizeof s.product, product);
    copyText(s.version, sizeof s.version, version);
    copyText(s.prefix, sizeof s.prefix, "Pellion7");
    s.pageSize = static_cast<unsigned long>(::sysconf(_SC_PAGESIZE));
    refreshUtcOffset();
    if (QCoreApplication* app = QCoreApplication::instance();
        app && app->thread() == QThread::currentThread()) {
        auto* timer = new QTimer(app);
        QObject::connect(timer, &QTimer::timeout, timer, &refreshUtcOffset);
        timer->start(std::chrono::hours(1));
    }
    // The first backtrace() loads the unwinder, which the handler cannot.
    void* frame = nullptr;
    ::backtrace(&frame, 1);

    stack_t stack{};
    stack.ss_sp = altStack;
    stack.ss_size = sizeof altStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = &onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // While one dump is written, a second fault of any kind on this thread
    // ends the process with the default action.
    for (const int signal : kSignals)
        sigaddset(&action.sa_mask, signal);
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
    return settings;
}

} // namespace corvane::crashdump
