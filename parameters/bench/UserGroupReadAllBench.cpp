// bench_usergroup_readall: reading a user group of 500 parameters of a
// connected drive of the 1,000-parameter model.
//
//   (a) PlainClient: a plain libmodbus client reads the same 500 registers
//       one by one (count 1) in the group's row order;
//   (b) UserView: the user-group view's read-all through the wait dialog,
//       from exec() until the dialog has closed and every row shows a value.
//
// One run against the simulated drive the program has connected and
// monitors. After the runs the medians and their ratio b / a are printed
// (target: 1.5 or less):
//
//   bench_usergroup_readall --benchmark_repetitions=5
#include "OnlineBenchProgram.h"

#include "corvane/controls/HxGrid.h"
#include "corvane/parameters/ParmUserStore.h"
#include "corvane/parmviews/ParmUserView.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/ViewJobs.h"

#include <benchmark/benchmark.h>
#include <modbus/modbus.h>

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

using corvane::parmbench::OnlineBenchProgram;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kGroupSize = 500;

// Starts null and is handed to runOnlineBenchmarks by main. The benchmarks and Host use it
// unchecked, so it must be set before any of them runs.
OnlineBenchProgram* program = nullptr;
// Set by fail and read by main, which then returns 1 and prints no medians, even when the
// benchmark runner itself reported success.
bool failedRun = false;
// One entry per repetition, because each benchmark is registered with a single iteration.
std::vector<double> plainMs;
std::vector<double> viewMs;

// Takes a copy, so sorting leaves the recorded order alone. An even count averages the two middle
// values: {4, 1, 3, 2} gives 2.5, and {5, 1, 3} gives 3. No samples give 0.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void fail(benchmark::State& state, const std::string& why)
{
    failedRun = true;
    state.SkipWithError(why.c_str());
}

// The group's numbers (the first 500 rows of "ALL") and their addresses in
// the order the group lists them (ascending numbers).
struct Group {
    std::vector<int> numbers;
    std::vector<std::uint16_t> addresses;
};

Group makeGroup()
{
    // The map does the sorting: group 3, code 7 gets key 307. Keys stay distinct only while codes
    // are below 100; two rows with one key would leave a smaller group.
    std::map<int, std::uint16_t> byNumber;
    const auto& rows = program->rows();
    // rows() and rowAddresses() are read with the same index, so both must list the parameters in
    // the same order. A model with fewer rows than kGroupSize gives a smaller group.
    for (std::size_t i = 0; i < rows.size() && i < kGroupSize; ++i)
        byNumber[rows[i].group * 100 + rows[i].code] = program->rowAddresses()[i];
    Group g;
    // Both vectors grow in step, so addresses[i] belongs to numbers[i].
    for (const auto& [number, address] : byNumber) {
        g.numbers.push_back(number);
        g.addresses.push_back(address);
    }
    return g;
}

// Stands in for the main window around the view. Language, station and registry questions go to
// the running program, while the modes have fixed answers and progress and drag text are dropped.
class Host final : public corvane::parmviews::IUserViewHost
{
public:
    explicit Host(corvane::parameters::CParmUserStore& s) : store(s) {}
    QString CurrentLanguage() const override { return program->CurrentLanguage(); }
    QString LanguageText(const QString& s, const QString& k) const override { return program->LanguageText(s, k); }
    QString CurrentStationKey() const override { return program->CurrentStationKey(); }
    corvane::connections::CParmOnlineMap* Registry() const override { return program->Registry(); }
    bool MakerGroup() const override { return false; }
    bool CommunicationPaused() const override { return false; }
    int HzRpmMode() const override { return 0; }
    void SetExplorerDragText(const QString&) override {}
    void ProgressRange(int, int) override {}
    void ProgressPos(int) override {}
    void ProgressShow(bool) override {}
    // A const method can hand out a mutable store because the member is a reference, and constness
    // does not reach what it refers to.
    corvane::parameters::CParmUserStore* UserStore() const override { return &store; }
    // Must be the same name that UserView passes to AddParameters and ShowCurrentStation.
    QString ExplorerCurrentText() const override { return QStringLiteral("NewCustom_1"); }
    // Not owned: the store has to outlive the host, which UserView ensures by declaring it first.
    corvane::parameters::CParmUserStore& store;
};

// Gives the baseline: one connection, opened outside the timed part, over which each address is
// read with its own request.
void PlainClient(benchmark::State& state)
{
    const Group group = makeGroup();
    corvane::drivesim::Station& drive = program->drive();
    modbus_t* ctx = modbus_new_tcp(drive.host().c_str(), drive.port());
    if (!ctx || modbus_connect(ctx) != 0) {
        // errno is turned into text before modbus_free, which could change it.
        fail(state, "the client did not connect: " + std::string(modbus_strerror(errno)));
        if (ctx)
            modbus_free(ctx);
        return;
    }
    // Zero seconds plus 500,000 microseconds: a read waits at most half a second for its answer to
    // begin.
    modbus_set_response_timeout(ctx, 0, 500000);
    for (auto _ : state) {
        int failed = 0;
        const Clock::time_point start = Clock::now();
        for (const std::uint16_t address : group.addresses) {
            std::uint16_t value = 0;
            // The call returns the number of registers read, or -1 on error, so anything but 1
            // adds one failure. The loop carries on, and the total is reported once after timing.
            failed += modbus_read_registers(ctx, address, 1, &value) != 1;
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // The library expects seconds here, and UseManualTime makes this the time it reports.
        state.SetIterationTime(ms / 1000);
        plainMs.push_back(ms);
        if (failed) {
            fail(state, std::to_string(failed) + " reads failed");
            break;
        }
    }
    modbus_close(ctx);
    modbus_free(ctx);
    state.counters["rows"] = static_cast<double>(group.addresses.size());
}

// Builds a store, a group, a host and a view once, then times only the dialog's read. The locals
// depend on each other in that order and are destroyed in reverse.
void UserView(benchmark::State& state)
{
    const Group group = makeGroup();
    // The store asks this callback which model and versions belong to a station key. A key the
    // registry does not know gives nullopt.
    corvane::parameters::CParmUserStore store(
        [](const std::string& key) -> std::optional<corvane::parameters::CParmUserStore::StationIdentity> {
            const auto station = program->registry().Lookup(key);
            if (!station)
                return std::nullopt;
            return corvane::parameters::CParmUserStore::StationIdentity{
                station->GetModelNumber(), station->GetDataFileVersionNumber(),
                station->GetCodeVersionNumber(), station->GetModelName(),
                station->GetDataFileVersion(), station->GetCodeVersion()};
        });
    // AddNewGroup receives no name, so the literal in the second call has to match the name the
    // store gives a first group. The || keeps AddParameters from running if the group was not
    // created.
    if (store.AddNewGroup(program->key()) != 0
        || store.AddParameters(program->key(), "NewCustom_1", group.numbers) != 0) {
        fail(state, "the group could not be made");
        return;
    }
    Host host(store);
    corvane::parmviews::CParmUserView view(host);
    view.ShowCurrentStation(QStringLiteral("NewCustom_1"));
    corvane::controls::CHxGrid& grid = *view.Grid();
    // Row 0 is the heading, so 500 numbers need Rows() to be 501.
    if (grid.Rows() - 1 != static_cast<int>(group.numbers.size())) {
        fail(state, "the group does not show every number");
        return;
    }
    for (auto _ : state) {
        // Empties the value column before the clock starts. Otherwise values left by an earlier
        // pass could satisfy the check below.
        for (int r = 1; r < grid.Rows(); ++r)
            grid.SetTextMatrix(r, 3, QString());
        const Clock::time_point start = Clock::now();
        {
            // The inner scope puts the dialog's destruction inside the measured time too.
            corvane::transfer::CDlgReadParm dialog(&view);
            dialog.SetViewKind(corvane::transfer::ViewJobUser);
            dialog.exec();
        }
        // Delivers events still queued after the dialog closed, so that the grid is up to date
        // before the clock stops and the rows are checked.
        QCoreApplication::processEvents();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.SetIterationTime(ms / 1000);
        viewMs.push_back(ms);
        // Checked after the time is taken, so the inspection costs the view nothing. An empty cell
        // or the failure text ends the benchmark at the first such row.
        for (int r = 1; r < grid.Rows(); ++r) {
            if (grid.TextMatrix(r, 3).isEmpty() || grid.TextMatrix(r, 3) == QStringLiteral("CommFail")) {
                fail(state, "row " + std::to_string(r) + " shows no value");
                return;
            }
        }
    }
    state.counters["rows"] = grid.Rows() - 1;
}

// One iteration makes each repetition exactly one read of the group, so the medians are taken over
// whole reads.
BENCHMARK(PlainClient)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(UserView)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    int status = corvane::parmbench::runOnlineBenchmarks(argc, argv, "bench_usergroup_readall", program);
    if (failedRun)
        status = 1;
    // Both lists must hold samples: a run filtered to one benchmark has no ratio to print.
    if (status == 0 && !plainMs.empty() && !viewMs.empty()) {
        const double a = median(plainMs);
        const double b = median(viewMs);
        std::printf("\nread a group of %zu rows, medians of %zu and %zu repetitions:\n"
                    "  (a) plain libmodbus client  %9.1f ms\n"
                    "  (b) user-group view         %9.1f ms\n"
                    "  b / a                       %9.2f   (target 1.5 or less)\n",
                    kGroupSize, plainMs.size(), viewMs.size(), a, b, a > 0 ? b / a : 0.0);
    }
    return status;
}
