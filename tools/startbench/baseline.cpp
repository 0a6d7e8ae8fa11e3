// An empty QMainWindow that writes "main window shown" at its first expose,
// in the program's trace category, and ends on SIGTERM: the floor that the
// program's start-up is measured against.

#include <QApplication>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QSocketNotifier>
#include <QWindow>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcStartup, "corvane.startup", QtWarningMsg)

namespace {

int g_pipe[2] = {-1, -1};

extern "C" void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}

class ExposeWatch : public QObject
{
public:
    bool shown = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!shown && event->type() == QEvent::Expose
            && static_cast<QWindow *>(watched)->isExposed()) {
            shown = true;
            qCDebug(lcStartup) << "main window shown";
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return 1;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);

    QApplication application(argc, argv);
    QMainWindow window;
    window.resize(1024, 768);
    ExposeWatch watch;
    window.winId();
    window.windowHandle()->installEventFilter(&watch);
    QSocketNotifier notifier(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &window, &QMainWindow::close);
    window.show();
    return QApplication::exec();
}
