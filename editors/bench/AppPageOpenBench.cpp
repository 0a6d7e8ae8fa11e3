// bench_apppage_open: OpenDiagram of a 1024 x 768 page with 100 objects
// (read the file, compose the background over white, create the buttons,
// one processed paint). Two such pages take turns, since opening the page
// that is open already does nothing. Target: median under 20 ms.
//
//   bench_apppage_open --benchmark_repetitions=5
#include "BenchPage.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>

namespace {

using namespace corvane;
using namespace corvane::apppage::bench;

// Times how long a view takes to open and paint a generated page. main builds the drive, two page
// files and the view, lends the view to the benchmark through a global pointer for the length of
// the run, and prints one median over the opens of every repetition. A failed open sets a flag
// that main turns into the exit status.
apppage::CApplicationView *view = nullptr;
std::vector<double> openMs;
bool failedRun = false;

void OpenPage(benchmark::State &state)
{
    // Starts at 0 in each repetition, so B.drw comes first and, after 20 turns, A.drw last. An odd
    // iteration count would end on B.drw, and the next repetition would begin by opening the page
    // already open.
    int turn = 0;
    for (auto _ : state) {
        const QString page = turn++ % 2 ? QStringLiteral("A.drw") : QStringLiteral("B.drw");
        const Clock::time_point start = Clock::now();
        const int r = view->OpenDiagram(page);
        // repaint() paints before it returns, which puts the paint inside the measured time.
        view->PageWidget()->repaint();
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000);
        openMs.push_back(ms);
        if (r != 0 || view->Objects().size() != 100) {
            failedRun = true;
            state.SkipWithError("the page did not open with its 100 objects");
            break;
        }
    }
}

BENCHMARK(OpenPage)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // QApplication picks its platform plugin when constructed, so the default must be set before
    // it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    int status = 0;
    try {
        BenchDrive bench("127.0.0.2");
        writePage(bench.pageFile("A.drw"), generatedPage(*bench.spec, 80, 20, 210));
        writePage(bench.pageFile("B.drw"), generatedPage(*bench.spec, 80, 20, 240));
        // Declared after the drive, so the view is destroyed first, while its host still exists.
        apppage::CApplicationView pageView(bench.pageHost);
        pageView.resize(1100, 850);
        pageView.show();
        view = &pageView;
        benchmark::RunSpecifiedBenchmarks();
        view = nullptr;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_apppage_open: %s\n", e.what());
        status = 1;
    }
    benchmark::Shutdown();
    if (failedRun)
        status = 1;
    if (status == 0 && !openMs.empty())
        std::printf("\nOpenDiagram of a 100-object page: median %.2f ms over %zu opens (target under 20 ms)\n",
                    median(openMs), openMs.size());
    return status;
}
