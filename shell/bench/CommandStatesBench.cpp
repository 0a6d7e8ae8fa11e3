// bench_command_states: one idle update of the command states (every
// toolbar action and rule, and every command of the table registered) with
// a drive current. It runs every 250 ms while the window is active (target:
// median at most 20 us).
//
//   bench_command_states --benchmark_repetitions=5
#include "corvane/connections/CommConfig.h"
#include "corvane/lang/LangIni.h"
#include "corvane/respak/ResourceLoader.h"
#include "corvane/shell/CommandTable.h"
#include "corvane/shell/EvtObject.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/testkit/TempProgramFolder.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>

namespace {

namespace connections = corvane::connections;
namespace shell = corvane::shell;

// A minimal host for the main frame: it owns the flags, events, texts and configuration the frame
// asks for. No drivers or monitoring thread run in this bench, so the two stop calls only return a
// fixed result.
class Host : public shell::IFrameHost
{
public:
    connections::ProgramFlags flags;
    shell::CEventList events;
    corvane::lang::CLangIni texts;
    connections::CCommConfig config;
    connections::ProgramFlags &Flags() override { return flags; }
    int StopMonitoringThread() override { return 1; }
    int ExitDrivers() override { return 0; }
    shell::CEventList &Events() override { return events; }
    const corvane::lang::CLangIni &Texts() const override { return texts; }
    connections::CCommConfig *StationConfig() override { return &config; }
};

// Benchmark functions receive only the state, so main passes the frame through this pointer, which
// is set only while the benchmarks run.
shell::CMainFrame *frame = nullptr;

void IdleUpdate(benchmark::State &state)
{
    for (auto _ : state)
        frame->UpdateCommandStates();
}
BENCHMARK(IdleUpdate)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Must come before the QApplication is constructed, because that is when Qt picks its platform
    // plugin. A value already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    {
        // Destruction runs in reverse order, so the frame goes before the host and resources it
        // was built with, and all of them before the QApplication.
        corvane::testkit::TempProgramFolder home;
        corvane::respak::ResourceLoader resources;
        resources.load(QStringLiteral(RESPAK_FILE));
        Host host;
        host.config.Modify([](connections::CCommConfig::Data &d) { d.commMode = 0x011; });
        shell::CMainFrame main(resources, host);
        main.Create();
        main.RegisterStationCommands();
        // Commands that already have a handler keep it; the others get an empty one, so no table
        // entry is left unregistered.
        for (const auto &entry : shell::commandTable()) {
            if (!main.HasCommandHandler(entry.id))
                main.SetCommandHandler(entry.id, [](int) {});
        }
        main.m_strCurStationKey = QStringLiteral("TCP_127.0.0.2");
        frame = &main;
        benchmark::RunSpecifiedBenchmarks();
        frame = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
