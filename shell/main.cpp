// The program Corvane.

#include "corvane/apppage/AppPageRegistration.h"
#include "corvane/connectionsui/ConnectionsUiRegistration.h"
#include "corvane/detail/DetailRegistration.h"
#include "corvane/graphui/GraphRegistration.h"
#include "corvane/parmviews/ParmViewsRegistration.h"
#include "corvane/prompt.h"
#include "corvane/report/ReportRegistration.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/QtPrompt.h"
#include "corvane/timeevent/TimeEventRegistration.h"
#include "corvane/transfer/TransferRegistration.h"
#include "corvane/userseq/UserSeqRegistration.h"
#include "corvane/wizardhost/WizardHostRegistration.h"

#include <QApplication>

#include <clocale>
#include <csignal>
#include <string>
#include <vector>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // Qt sets the user's locale on Unix; numbers are read and written in C.
    std::setlocale(LC_NUMERIC, "C");
    // A write past the file-size limit then fails with EFBIG, which every
    // writer reports with its path, instead of ending the program and
    // losing the work in its open windows.
    std::signal(SIGXFSZ, SIG_IGN);

    std::vector<std::string> args(argv, argv + argc);
    int status = 1;
    {
        corvane::shell::CHalvexApp app;
        const auto prompt = corvane::shell::makeProgramPrompt(&app.Flags().closing);
        corvane::installPrompt(prompt.get());
        corvane::shell::registerStationCommands();
        corvane::parmviews::registerParmViews(app);
        corvane::transfer::registerReports(app);
        corvane::apppage::registerAppPageView(app);
        corvane::userseq::registerUserSeqView(app);
        corvane::monitoring::registerDetailViews(app);
        corvane::connectionsui::registerConnectionsUi(app);
        corvane::timeevent::registerTimeEventView(app);
        corvane::wizardhost::registerWizardHost(app);
        corvane::transfer::registerTransfer(app);
        corvane::monitoring::registerGraphMonitor(app);
        const bool started = app.InitInstance(args);
        if (started)
            status = QApplication::exec() == 0 ? 0 : 1;
        app.ExitInstance();
        corvane::installPrompt(nullptr);
    }
    return status;
}
