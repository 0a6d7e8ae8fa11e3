// bench_keypad_readall: reading a drive keypad over the keypad link.
//
//   (a) PlainClient: a plain libmodbus RTU client, with the keypad link's
//       settings and slave, reads the registers of the keypad view's rows of
//       "ALL" one by one (count 1) in row order;
//   (b) KeypadView: the keypad view's read-all of "ALL" through the wait
//       dialog, from exec() until the dialog has closed and every row shows
//       its value.
//
// And one request alone: (c) SingleLink, one MRK_GetValue of the version
// word, against (d) SingleClient, one modbus_read_registers of it, in
// alternating rounds of 200 reads each.
//
// All run in one program against drivesim's RK4 1.02 keypad on a
// pseudo-terminal; only one side holds the port at a time (the keypad
// link is closed during the client's rounds). After the runs the medians
// and the ratios b / a and c / d are printed (target: 1.5 or less each):
//
//   bench_keypad_readall --benchmark_repetitions=5
//
// Every repetition checks what it read: a failed read or a row left without
// its value ends the run with an error.
#include "corvane/controls/HxGrid.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/parmviews/ParmKeypadView.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/ViewJobs.h"

#include "Padlane.h"

#include <benchmark/benchmark.h>
#include <modbus/modbus.h>

#include <QApplication>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

constexpr int kTimeoutMs = 200;
constexpr int kRetries = 2;
constexpr int kSingleReads = 200;

class BenchHost final : public parmviews::IKeypadViewHost
{
public:
    QString CurrentLanguage() const override { return QStringLiteral("English"); }
    QString LanguageText(const QString &, const QString &) const override { return {}; }
    bool MakerGroup() const override { return false; }
    bool CommunicationPaused() const override { return false; }
    void SetFrameTitle(const QString &) override {}
    parmviews::KeypadLinkSettings KeypadSettings() const override { return {"COM7", kTimeoutMs, kRetries}; }
    void ProgressRange(int, int) override {}
    void ProgressPos(int) override {}
    void ProgressShow(bool) override {}
};

// The keypad, its view bound and showing "ALL", and the registers of the rows.
struct KeypadProgram {
    KeypadProgram()
    {
        home.link("DataFile");
        const std::filesystem::path link = home.path() / "COM7";
        ::setenv("CORVANE_COM7", link.c_str(), 1);
        const char *src = std::getenv("CORVANE_SOURCE_DIR");
        keypadLink = &sim.addRtuLink(link);
        keypad = &sim.addRtuSlave(*keypadLink, PADLANE_KEYPAD_SLAVE,
                                  drivesim::loadStationImage(std::filesystem::path(src ? src : ".")
                                                                 / "tools/models/RK4.json",
                                                             "1.02"));
        sim.setFrozen(true);
        sim.setKeepRequests(false);
        view = std::make_unique<parmviews::CParmKeypadView>(host);
        if (view->LoadDriveInfo() != 0)
            throw std::runtime_error("the keypad did not bind its data file");
        view->Refresh(-1);
        const controls::CHxGrid &g = *view->Grid();
        const S_PARA_SPEC *spec = view->Groups();
        for (int r = 1; r < g.Rows(); ++r) {
            int group = -1;
            for (int i = 0; i < spec->nGroup; ++i)
                if (g.TextMatrix(r, 0) == QLatin1String(spec->pGroup[i].szName))
                    group = i;
            addresses.push_back(group * 256 + g.TextMatrix(r, 1).toInt() + 4096);
        }
        view->CloseChannel();
    }
    ~KeypadProgram()
    {
        view.reset();
        sim.stop();
        ::unsetenv("CORVANE_COM7");
    }

    bool everyRowShown() const
    {
        const controls::CHxGrid &g = *view->Grid();
        for (int r = 1; r < g.Rows(); ++r) {
            const QString text = g.TextMatrix(r, 3);
            if (text.isEmpty() || text == QLatin1String("CommFail"))
                return false;
        }
        return true;
    }

    std::string device() const { return keypadLink->path().string(); }

    testkit::TempProgramFolder home;
    drivesim::Simulator sim;
    drivesim::RtuLink *keypadLink = nullptr;
    drivesim::Station *keypad = nullptr;
    BenchHost host;
    std::unique_ptr<parmviews::CParmKeypadView> view;
    std::vector<int> addresses;
};

KeypadProgram *program = nullptr;
std::vector<double> plainMs, viewMs, linkMs, clientMs;
bool failedRun = false;

void fail(benchmark::State &state, const std::string &why)
{
    failedRun = true;
    state.SkipWithError(why.c_str());
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A libmodbus RTU client with the keypad link's settings; null when it
// cannot have the port.
modbus_t *openClient()
{
    modbus_t *ctx = modbus_new_rtu(program->device().c_str(), 19200, 'N', 8, 1);
    if (!ctx)
        return nullptr;
    modbus_set_slave(ctx, PADLANE_KEYPAD_SLAVE);
    modbus_set_response_timeout(ctx, 0, kTimeoutMs * 1000);
    if (modbus_connect(ctx) != 0) {
        modbus_free(ctx);
        return nullptr;
    }
    return ctx;
}

void closeClient(modbus_t *ctx)
{
    modbus_close(ctx);
    modbus_free(ctx);
}

// Reads `address` (a program address: the wire field is one less).
bool clientRead(modbus_t *ctx, int address)
{
    std::uint16_t value = 0;
    return modbus_read_registers(ctx, address - 1, 1, &value) == 1;
}

void PlainClient(benchmark::State &state)
{
    modbus_t *ctx = openClient();
    if (!ctx) {
        fail(state, "the client cannot open the port: " + std::string(modbus_strerror(errno)));
        return;
    }
    for (auto _ : state) {
        int failed = 0;
        const Clock::time_point start = Clock::now();
        for (int address : program->addresses)
            failed += !clientRead(ctx, address);
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000);
        plainMs.push_back(ms);
        if (failed) {
            fail(state, std::to_string(failed) + " reads failed");
            break;
        }
    }
    closeClient(ctx);
    state.counters["rows"] = static_cast<double>(program->addresses.size());
}

void KeypadView(benchmark::State &state)
{
    parmviews::CParmKeypadView &view = *program->view;
    if (view.OpenChannel() != 0) {
        fail(state, "the keypad link did not open");
        return;
    }
    for (auto _ : state) {
        view.Refresh(-1);
        const Clock::time_point start = Clock::now();
        {
            transfer::CDlgReadParm dialog(&view);
            dialog.SetViewKind(transfer::ViewJobKeypad);
            dialog.exec();
        }
        QCoreApplication::processEvents();
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000);
        viewMs.push_back(ms);
        if (!program->everyRowShown()) {
            fail(state, "a row shows no value after the read");
            break;
        }
        view.CloseChannel(); // zeroes the table: the next round shows no values before it reads
        view.OpenChannel();
    }
    view.CloseChannel();
    state.counters["rows"] = static_cast<double>(program->addresses.size());
}

// One round of each side, alternately; the link is closed while the client
// holds the port.
void SingleRequest(benchmark::State &state)
{
    S_CHANNEL channel = parmviews::CParmKeypadView::InitChannel();
    std::snprintf(channel.comPort, sizeof channel.comPort, "COM7");
    channel.responseTimeoutMs = kTimeoutMs;
    channel.retryCount = kRetries;
    for (auto _ : state) {
        std::int32_t result = 1;
        MRK_OpenChannel(channel, &result);
        if (result != 0) {
            fail(state, "the keypad link did not open");
            break;
        }
        int failed = 0;
        Clock::time_point start = Clock::now();
        for (int i = 0; i < kSingleReads; ++i) {
            S_POINT_VAL v{};
            v.registerAddress = parmviews::CParmKeypadView::VersionAddress;
            v.dataType = DRIVER_TYPE_WORD;
            v.value = -1;
            failed += MRK_GetValue(1, &v) != 0 || v.error != 0 || v.value != 0x0102;
        }
        linkMs.push_back(msSince(start) / kSingleReads);
        MRK_CloseChannel(&result);

        modbus_t *ctx = openClient();
        if (!ctx) {
            fail(state, "the client cannot open the port");
            break;
        }
        start = Clock::now();
        for (int i = 0; i < kSingleReads; ++i)
            failed += !clientRead(ctx, parmviews::CParmKeypadView::VersionAddress);
        clientMs.push_back(msSince(start) / kSingleReads);
        closeClient(ctx);
        state.SetIterationTime((linkMs.back() + clientMs.back()) * kSingleReads / 1000);
        if (failed) {
            fail(state, std::to_string(failed) + " reads failed");
            break;
        }
    }
}

BENCHMARK(PlainClient)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(KeypadView)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SingleRequest)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    int status = 0;
    try {
        KeypadProgram bench;
        program = &bench;
        benchmark::RunSpecifiedBenchmarks();
        program = nullptr;
    } catch (const std::exception &e) {
        program = nullptr;
        std::fprintf(stderr, "bench_keypad_readall: %s\n", e.what());
        status = 1;
    }
    benchmark::Shutdown();
    if (failedRun)
        status = 1;
    if (status == 0 && !plainMs.empty() && !viewMs.empty()) {
        const double a = median(plainMs);
        const double b = median(viewMs);
        const double c = median(linkMs);
        const double d = median(clientMs);
        std::printf("\nread the keypad's shown rows, medians of %zu and %zu repetitions:\n"
                    "  (a) plain libmodbus RTU client  %9.1f ms\n"
                    "  (b) keypad view read-all        %9.1f ms\n"
                    "  b / a                           %9.2f   (target 1.5 or less)\n"
                    "one request, medians of %zu rounds of %d:\n"
                    "  (c) MRK_GetValue                %9.3f ms\n"
                    "  (d) modbus_read_registers       %9.3f ms\n"
                    "  c / d                           %9.2f   (target 1.5 or less)\n",
                    plainMs.size(), viewMs.size(), a, b, a > 0 ? b / a : 0.0, linkMs.size(),
                    kSingleReads, c, d, d > 0 ? c / d : 0.0);
    }
    return status;
}
