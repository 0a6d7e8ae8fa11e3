// bench_detail_trips: the trip history's refill after one more record while
// 20,000 are listed, against a plain QTableWidget filled with the same rows
// in the same run. One iteration appends a record, refills and paints the
// grid once (wall-clock time). Target: median under 5 ms. Once, before the
// timing, the grid is checked against a full refill.
//
//   bench_detail_trips --benchmark_repetitions=5
#include "corvane/controls/HxGrid.h"
#include "corvane/trips/TripHistory.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableWidget>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kListed = 20000;

// Hands out its own list by reference, so a record appended to trips is visible to the dialog at
// its next Refill. Texts come back as their keys, which spares the bench a language file.
class BenchHost : public corvane::trips::ITripHost
{
public:
    QString LanguageText(const QString &, const QString &key) const override { return key; }
    const corvane::shell::TripList &Trips() const override { return trips; }
    QPixmap Bitmap(int) const override { return picture; }
    corvane::shell::TripList trips;
    QPixmap picture;
};

std::unique_ptr<corvane::shell::CTripObject> makeRecord(int i)
{
    auto r = std::make_unique<corvane::shell::CTripObject>();
    r->kind = i % 3 == 0 ? 3 : 0;
    r->time = QStringLiteral("2026/12/27 %1:%2:%3")
                  .arg(i / 3600 % 24, 2, 10, QLatin1Char('0'))
                  .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                  .arg(i % 60, 2, 10, QLatin1Char('0'));
    r->stationKey = QStringLiteral("TCP_127.0.0.%1").arg(i % 200 + 2);
    r->modelName = QStringLiteral("RK4");
    r->capacity = QStringLiteral("165.5 kW");
    r->nodeName = QStringLiteral("Drive %1").arg(i % 200);
    r->code = i % 40;
    return r;
}

// Compares texts only, not pictures. The sizes are checked first so that each index is valid in
// both grids.
bool sameGrid(const corvane::controls::CHxGrid &a, const corvane::controls::CHxGrid &b)
{
    if (a.Rows() != b.Rows() || a.Cols() != b.Cols())
        return false;
    for (int r = 0; r < a.Rows(); ++r)
        for (int c = 0; c < a.Cols(); ++c)
            if (a.TextMatrix(r, c) != b.TextMatrix(r, c))
                return false;
    return true;
}

// A benchmark function receives nothing but its state, so main passes its objects through these
// pointers. They live on main's stack and outlast the run.
BenchHost *host = nullptr;
corvane::trips::CTripHistoryDlg *pane = nullptr;
bool failedRun = false;
double plainFillMs = 0;

void TripRefill(benchmark::State &state)
{
    corvane::controls::CHxGrid &grid = *pane->Grid();
    double totalMs = 0;
    for (auto _ : state) {
        // Done before the clock starts, so making the record is not measured. The old size is the
        // new record's index, which continues the series.
        host->trips.push_back(makeRecord(static_cast<int>(host->trips.size())));
        const Clock::time_point start = Clock::now();
        pane->Refill();
        // repaint() paints at once, while update() would only queue the work and leave it out of
        // the measured time.
        grid.viewport()->repaint();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        totalMs += seconds * 1000.0;
        state.SetIterationTime(seconds);
    }
    // Mean refill time over the plain fill: 2 ms against 200 ms gives 0.01. The refill's side
    // includes painting, the plain side does not.
    if (state.iterations() > 0 && plainFillMs > 0)
        state.counters["ratio_to_plain"] = totalMs / static_cast<double>(state.iterations()) / plainFillMs;
    state.counters["listed"] = static_cast<double>(host->trips.size());
    state.counters["plain_fill_ms"] = plainFillMs;
}

// The count is fixed because each iteration lengthens the list for good; a free count would change
// the size being measured. Each repetition adds 50 more.
BENCHMARK(TripRefill)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, whose constructor picks the platform. A value set by the user
    // is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchHost benchHost;
    // A QPixmap needs the application object, so the picture is made only now.
    benchHost.picture = QPixmap(8, 8);
    benchHost.picture.fill(Qt::red);
    for (int i = 0; i < kListed; ++i)
        benchHost.trips.push_back(makeRecord(i));
    host = &benchHost;
    corvane::trips::CTripHistoryDlg history(benchHost);
    history.resize(900, 300);
    history.show();
    pane = &history;

    // The grid after one more record equals a full refill.
    benchHost.trips.push_back(makeRecord(kListed));
    // The dialog already listed 20,000 records, so this call takes the same path as the timed
    // ones: one new record on top of a filled grid.
    history.Refill();
    {
        // Built with all 20,001 records present and compared without a Refill, so its grid comes
        // from the constructor alone. A difference ends the program before anything is timed.
        corvane::trips::CTripHistoryDlg full(benchHost);
        if (!sameGrid(*history.Grid(), *full.Grid())) {
            std::fputs("bench_detail_trips: the refilled grid differs from a full refill\n", stderr);
            return 1;
        }
    }

    // A plain QTableWidget filled with the same rows, for comparison.
    {
        // Never shown, so the time covers the rows and items but no painting.
        QTableWidget plain(0, 7);
        const Clock::time_point start = Clock::now();
        plain.setRowCount(static_cast<int>(benchHost.trips.size()));
        const int count = static_cast<int>(benchHost.trips.size());
        for (int i = 0; i < count; ++i) {
            const corvane::shell::CTripObject &r = *benchHost.trips[static_cast<std::size_t>(i)];
            // Newest first: of 20,001 records, index 20,000 goes to row 0 and index 0 to row
            // 20,000.
            const int row = count - 1 - i;
            plain.setItem(row, 0, new QTableWidgetItem(r.time));
            plain.setItem(row, 1, new QTableWidgetItem(r.nodeName));
            plain.setItem(row, 2, new QTableWidgetItem(r.stationKey));
            plain.setItem(row, 3, new QTableWidgetItem(r.modelName));
            plain.setItem(row, 4, new QTableWidgetItem(r.capacity));
            plain.setItem(row, 5, new QTableWidgetItem(QString::number(r.code)));
            // The last column has no text but still gets an item, so each row costs seven of them.
            // The table owns the items and frees them at the end of the block.
            plain.setItem(row, 6, new QTableWidgetItem(QString()));
        }
        plainFillMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("plain QTableWidget fill of %zu rows: %.2f ms (the refill's ratio: its time / this)\n",
                benchHost.trips.size(), plainFillMs);
    return failedRun ? 1 : 0;
}
