// bench_timeevent_jobs: the time-event editor's write and read jobs against
// the same traffic from a plain libmodbus client.
//
//   (a) PlainWrite: a libmodbus client of its own sends Apply's write
//       sequence, the clock's read-backs included;
//   (b) ApplyJob: Apply with every field of the schedule changed (clock
//       included), through the wait dialog until it has closed;
//   (c) PlainRead: the client reads group 11's registers one by one, then
//       the function of every input terminal when the view does so too (it
//       does when it shows a schedule whose event has an action; an untimed
//       read job first tells);
//   (d) ReadJob: the read job until the schedule is shown (checked to have
//       made the same reads).
//
// One simulated TEV drive on 127.0.0.2, connected and monitored as the
// program does for a user. After the runs the medians, b / a and d / c are
// printed (target: 1.5 or less each):
//
//   bench_timeevent_jobs --benchmark_repetitions=5
#include "TimeEventDrives.h"

#include "corvane/testkit/ScriptedPrompt.h"

#include <benchmark/benchmark.h>
#include <modbus/modbus.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QRadioButton>
#include <QTimeEdit>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

using namespace corvane;
using namespace corvane::timeevent;
using Clock = std::chrono::steady_clock;

// Compares the time-event view's write and read jobs with a bare Modbus client sending the same
// requests. main connects one drive, builds the view on it and publishes both through a global
// pointer while the benchmarks run. They depend on their registration order: PlainRead records how
// many terminal reads the view's job makes, and ReadJob checks itself against that number. The
// samples gather in global vectors, from which main prints medians and ratios. The view is
// declared after the drives it uses and so is destroyed before them.
struct Bench {
    testing::Drives drives{"127.0.0.2", "127.0.0.3", 500};
    std::unique_ptr<CTimeEventFView> view;
    int round = 0;
};

Bench *bench = nullptr;
std::vector<double> plainWriteMs, applyMs, plainReadMs, readMs;
bool failedRun = false;

// Marks the run as failed but does not leave the benchmark; the caller still has to break or
// return.
void fail(benchmark::State &state, const std::string &why)
{
    failedRun = true;
    state.SkipWithError(why.c_str());
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy so that sorting leaves the samples alone: 5, 1, 3 gives 3, and an even count gives
// the mean of the middle two.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Every field changed, differently in each round.
void editEverything(CTimeEventFView &v, int round)
{
    // r alternates between 0 and 1, so neighbouring rounds differ. Round 1 sets 2025-02-11 and
    // 09:01, round 2 sets 2025-01-12 and 08:02. The day stays within 10 to 19, valid in both
    // months.
    const int r = round % 2;
    v.findChild<QDateEdit *>("1294")->setDate(QDate(2025, 1 + r, 10 + round % 10));
    v.findChild<QTimeEdit *>("1295")->setTime(QTime(8 + r, round % 60));
    (r ? v.findChild<QRadioButton *>("1309") : v.findChild<QRadioButton *>("1310"))->setChecked(true);
    // click() also emits clicked(), which setChecked() does not, so handlers tied to a user's
    // click run too.
    v.findChild<QRadioButton *>("1329")->click();
    v.findChild<QComboBox *>("1311")->setCurrentIndex(2 + r);
    v.findChild<QComboBox *>("1313")->setCurrentIndex(9 + r);
    for (int k = 0; k < kPeriods; ++k) {
        v.PeriodList()->SetItemText(k, 1, QString::asprintf("%02d:00", 6 + k + r));
        v.PeriodList()->SetItemText(k, 2, QString::asprintf("%02d:30", 16 + k + r));
        // The marks swap with the parity of c + k + r: for k = 0 and r = 1, columns 4, 6 and 8 get
        // a V, and in the next round columns 3, 5, 7 and 9.
        for (int c = 3; c <= 9; ++c)
            v.PeriodList()->SetItemText(k, c, (c + k + r) % 2 ? QStringLiteral("V") : QString());
        v.PeriodList()->SetCheck(k, (k + r) % 2);
    }
    for (int j = 0; j < kExceptions; ++j) {
        v.ExceptionList()->SetItemText(j, 1, QString::asprintf("%02d:00", j + r));
        v.ExceptionList()->SetItemText(j, 2, QString::asprintf("%02d:00", 12 + j));
        v.ExceptionList()->SetItemText(j, 3, QString::number(1 + j + r));
        v.ExceptionList()->SetItemText(j, 4, QString::asprintf("%02d", 10 + j));
        v.ExceptionList()->SetCheck(j, (j + r) % 2);
    }
    v.findChild<QComboBox *>("1288")->setCurrentIndex(6 + r); // no terminal has these
}

// The write plan of the controls as Apply would make it now.
std::vector<WriteStep> planOfTheControls(CTimeEventFView &v, const S_PARA_SPEC *spec)
{
    const FormState form = v.CurrentForm();
    // A copy, so working out the plan leaves the view's own schedule as it was.
    S_TIME_EVENT_SCHEDULE s = v.Schedule();
    // Must come before CollectSchedule, which works the form into s; after that the form could no
    // longer be compared with the old schedule.
    const ClockChange clock = ClockChanged(form, s);
    CollectSchedule(form, s);
    return BuildWritePlan(
        s,
        [spec](int code) -> std::optional<int> {
            // A code without an entry in the parameter table gives no default instead of a null
            // dereference.
            const S_PARA_INFO *p = FindParm(spec, kGroupPosition, code);
            return p ? std::optional<int>(p->nDefault) : std::nullopt;
        },
        clock);
}

// Returns a connected client that the caller must close and free, or null once the failure has
// been reported. The response timeout is 500000 microseconds, half a second.
modbus_t *connectClient(benchmark::State &state)
{
    drivesim::Station &drive = *bench->drives.a;
    modbus_t *ctx = modbus_new_tcp(drive.host().c_str(), drive.port());
    if (ctx)
        modbus_set_response_timeout(ctx, 0, 500000);
    if (!ctx || modbus_connect(ctx) != 0) {
        // The message is built from errno before modbus_free, which could change it.
        fail(state, "the client did not connect: " + std::string(modbus_strerror(errno)));
        if (ctx)
            modbus_free(ctx);
        return nullptr;
    }
    return ctx;
}

void PlainWrite(benchmark::State &state)
{
    modbus_t *ctx = connectClient(state);
    if (!ctx)
        return;
    CTimeEventFView &v = *bench->view;
    // Uses the next round's values without advancing the counter. With round at 0 the client sends
    // round 1's values, the same ones ApplyJob enters in its first round.
    editEverything(v, bench->round + 1);
    const auto station = bench->drives.registry.Lookup("TCP_127.0.0.2");
    // Planned before the timed loop, so the client is charged for its traffic alone.
    const std::vector<WriteStep> plan = planOfTheControls(v, station->GetParaSpec());
    for (auto _ : state) {
        int failed = 0;
        const Clock::time_point start = Clock::now();
        for (const WriteStep &s : plan) {
            // A step without a value sends nothing and does not count as a failure.
            if (!s.value)
                continue;
            const int address = testing::kGroupBase + s.code;
            failed += modbus_write_register(ctx, address, static_cast<std::uint16_t>(*s.value)) != 1;
            // A step with more than one try is followed by one read of the same register, so it
            // costs two requests. The value read is not compared; a failed read counts as a
            // failure.
            if (s.tries > 1) {
                std::uint16_t back = 0;
                failed += modbus_read_registers(ctx, address, 1, &back) != 1;
            }
        }
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000);
        plainWriteMs.push_back(ms);
        if (failed) {
            fail(state, std::to_string(failed) + " requests failed");
            break;
        }
    }
    modbus_close(ctx);
    modbus_free(ctx);
}

void ApplyJob(benchmark::State &state)
{
    CTimeEventFView &v = *bench->view;
    for (auto _ : state) {
        editEverything(v, ++bench->round);
        // Drops earlier requests, so the write count checked below belongs to this round.
        bench->drives.a->clearRequests();
        testkit::ScriptedPrompt prompts;
        // The answer must be in place before OnApply, which raises the message while it runs.
        prompts.expectMessage("TimeEventMsg02", PromptAnswer::Ok);
        const Clock::time_point start = Clock::now();
        v.OnApply();
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000);
        applyMs.push_back(ms);
        // failures() catches prompts that did not go as scripted; a pending count above zero means
        // the expected message did not appear.
        if (!prompts.failures().empty() || prompts.pending() != 0) {
            fail(state, "Apply did not ask as expected");
            break;
        }
        // A lower bound and not an exact count, enough to reject a job that skipped much of the
        // schedule.
        if (testing::Drives::writes(*bench->drives.a).size() < 60) {
            fail(state, "Apply wrote less than the schedule");
            break;
        }
    }
}

// How many reads of terminal functions the read job makes.
std::size_t terminalReads(const std::vector<int> &terminals)
{
    std::size_t n = 0;
    // Adds one for each read request whose address is in the list; writes and other addresses add
    // nothing.
    for (const drivesim::Request &q : bench->drives.a->requests())
        n += q.isRead() && std::find(terminals.begin(), terminals.end(), q.address) != terminals.end();
    return n;
}
// Set by PlainRead from its untimed job and compared in ReadJob. Zero means that the job read no
// terminals, or that PlainRead has not run.
std::size_t jobTerminalReads = 0;

// The function addresses of the drive's input terminals.
std::vector<int> terminalAddresses()
{
    std::vector<int> out;
    const auto station = bench->drives.registry.Lookup("TCP_127.0.0.2");
    // A missing station, I/O table or input array gives an empty list, so no terminal reads are
    // expected.
    if (const S_IO_SPEC *io = station ? station->GetIOSpec() : nullptr)
        for (int i = 0; i < io->nInput && io->pInput; ++i)
            out.push_back(io->pInput[i].nFuncAddr);
    return out;
}

void PlainRead(benchmark::State &state)
{
    modbus_t *ctx = connectClient(state);
    if (!ctx)
        return;
    const auto station = bench->drives.registry.Lookup("TCP_127.0.0.2");
    const S_GROUP_INFO *g = GroupAt(station->GetParaSpec(), kGroupPosition);
    std::vector<int> terminals = terminalAddresses();
    drivesim::Station &drive = *bench->drives.a;
    // The count taken after the untimed job must cover that job alone, so the log is emptied
    // first.
    drive.clearRequests();
    bench->view->OnReadCommand();
    jobTerminalReads = terminalReads(terminals);
    // All or nothing: if the job read no terminal, the emptied list makes the second timed loop do
    // nothing; otherwise the client reads every terminal.
    if (jobTerminalReads == 0)
        terminals.clear();
    for (auto _ : state) {
        int failed = 0;
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < g->nParam; ++i) {
            std::uint16_t value = 0;
            failed += modbus_read_registers(ctx, testing::kGroupBase + g->pParam[i].nCode, 1, &value) != 1;
        }
        for (const int a : terminals) {
            std::uint16_t value = 0;
            // Terminal addresses from the I/O table go through wireAddress(), while the group's
            // registers above are addressed directly as kGroupBase plus code.
            failed += modbus_read_registers(ctx, drive.wireAddress(static_cast<std::uint16_t>(a)), 1, &value) != 1;
        }
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000);
        plainReadMs.push_back(ms);
        if (failed) {
            fail(state, std::to_string(failed) + " reads failed");
            break;
        }
    }
    modbus_close(ctx);
    modbus_free(ctx);
}

void ReadJob(benchmark::State &state)
{
    CTimeEventFView &v = *bench->view;
    const std::vector<int> terminals = terminalAddresses();
    for (auto _ : state) {
        bench->drives.a->clearRequests();
        const Clock::time_point start = Clock::now();
        v.OnReadCommand();
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000);
        readMs.push_back(ms);
        // Guards the timing against a job that ended early: it must have made exactly 64 reads and
        // left four rows in the period list.
        if (testing::Drives::reads(*bench->drives.a).size() != 64 || v.PeriodList()->GetItemCount() != 4) {
            fail(state, "the read job did not read and show the group");
            break;
        }
        // Skipped when PlainRead has no samples, as when a filter leaves it out, because
        // jobTerminalReads then has nothing to say.
        if (!plainReadMs.empty() && terminalReads(terminals) != jobTerminalReads) {
            fail(state, "the read job did not read the terminals as the plain client does");
            break;
        }
    }
}

// With one iteration per repetition, each repetition adds one sample, so a useful median needs
// several repetitions. Keep this order: ReadJob relies on what PlainRead recorded.
BENCHMARK(PlainWrite)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ApplyJob)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRead)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ReadJob)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is constructed, which is when Qt chooses the platform; a value the
    // user has set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    int status = 0;
    {
        // The block ends the view and the drives before Shutdown and while the QApplication still
        // exists, which widgets need.
        Bench b;
        if (!b.drives.connect(*b.drives.a)) {
            std::fprintf(stderr, "bench_timeevent_jobs: the drive did not connect\n");
            return 1;
        }
        // The key selects the drive for the host, so it is set before the view is built and
        // refreshed.
        b.drives.host.currentKey = "TCP_127.0.0.2";
        b.view = std::make_unique<CTimeEventFView>(b.drives.host);
        b.view->RefreshView();
        bench = &b;
        benchmark::RunSpecifiedBenchmarks();
        bench = nullptr;
    }
    benchmark::Shutdown();
    if (failedRun)
        status = 1;
    // The summary needs samples from all four benchmarks; a filtered run leaves it out, and so
    // does a failed one.
    if (status == 0 && !plainWriteMs.empty() && !applyMs.empty() && !plainReadMs.empty() && !readMs.empty()) {
        const double a = median(plainWriteMs), b = median(applyMs);
        const double c = median(plainReadMs), d = median(readMs);
        std::printf("\ntime-event jobs, medians of %zu repetitions:\n"
                    "  (a) plain client, Apply's writes  %9.1f ms\n"
                    "  (b) Apply's write job             %9.1f ms\n"
                    "  (c) plain client, group 11 reads  %9.1f ms\n"
                    "  (d) read job                      %9.1f ms\n"
                    "  b / a %6.2f   d / c %6.2f   (target 1.5 or less each)\n",
                    applyMs.size(), a, b, c, d, a > 0 ? b / a : 0.0, c > 0 ? d / c : 0.0);
    }
    return status;
}
