// bench_wizard_install: the wizard host's Install into a connected drive.
//
//   (a) PlainClient: a plain libmodbus client of its own writes the same
//       sequence of registers one by one (one modbus_write_register each);
//   (b) HostInstall: the host dialog's Install on its worker, from the click
//       until the completion lines are listed.
//
// Both run in one program against one simulated 1,000-parameter drive on
// 127.0.0.2, which the program has connected and monitors as it does for a
// user. The stub plug-in, staged as the model's plug-in, changes 100
// values without a dialog. The host's 1000 ms pause before its completion
// lines is taken out through its clock seam (the program keeps it). After
// the runs the medians and their ratio b / a are printed (target: 2.0 or
// less):
//
//   bench_wizard_install --benchmark_repetitions=5
//
// Every repetition checks what it wrote: the host's completion line must
// count every write as a success, and the drive's log must hold the
// sequence the plain client replays.
#include "OnlineBenchProgram.h"

#include "corvane/appdir.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/wizardhost/WizardInstallDlg.h"

#include <benchmark/benchmark.h>
#include <modbus/modbus.h>

#include <QCoreApplication>
#include <QListWidget>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using corvane::parmbench::OnlineBenchProgram;
using corvane::wizardhost::CWizardInstallDlg;
using Clock = std::chrono::steady_clock;

OnlineBenchProgram* program = nullptr;
std::vector<double> plainMs;
std::vector<double> hostMs;
std::vector<std::pair<std::uint16_t, std::uint16_t>> sequence; // what an install writes
bool failedRun = false;

void fail(benchmark::State& state, const std::string& why)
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

// The host on the benchmark's program.
class BenchFrame final : public corvane::wizardhost::IWizardHostFrame
{
public:
    corvane::parm::StationContext CurrentStation() const override
    {
        return corvane::parm::MakeStationContext(program->key(), 0, &program->registry());
    }
    QString CurrentLanguage() const override { return QStringLiteral("English"); }
    std::string LanguageText(std::string_view, std::string_view) const override { return {}; }
    QWidget* DialogParent() const override { return nullptr; }
    void ProgressRange(int, int) override {}
    void ProgressPos(int) override {}
    void ProgressShow(bool) override {}
    bool IsClosing() const override { return false; }
};

// The stub as the model's plug-in in the benchmark program's folder.
void stagePlugin()
{
    static bool staged = false;
    if (staged)
        return;
    staged = true;
    const std::filesystem::path folder(corvane::appdir::programFolder());
    std::filesystem::copy_file(WIZARD_TEST_PLUGIN, folder / "Wizard_SYN.so",
                               std::filesystem::copy_options::overwrite_existing);
}

// One install through a fresh host dialog; the time from the click to the
// completion lines, or a negative value with `why` set.
double installOnce(std::string& why)
{
    stagePlugin();
    BenchFrame frame;
    const corvane::parm::StationContext station = frame.CurrentStation();
    CWizardInstallDlg dlg(frame);
    dlg.SetStation(station.modelName, station.dataFileVersion, station.codeVersion);
    dlg.LoadSpecs();
    if (dlg.RunWizardPlugin(false) != 0) {
        why = "the stub plug-in did not run";
        return -1;
    }
    dlg.ListChanges(0);
    program->drive().clearRequests();
    const Clock::time_point start = Clock::now();
    dlg.OnInstall();
    while (dlg.IsInstalling() || dlg.ListLines().isEmpty() ||
           !dlg.ListLines().last().startsWith(QStringLiteral("Success"))) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (msSince(start) > 60000) {
            why = "the install did not end";
            return -1;
        }
    }
    const double ms = msSince(start);
    const QString last = dlg.ListLines().last();
    if (!last.endsWith(QStringLiteral("Fail : 0"))) {
        why = "failed writes: " + last.toStdString();
        return -1;
    }
    std::vector<std::pair<std::uint16_t, std::uint16_t>> written;
    for (const auto& r : program->drive().requests())
        if (r.isWrite())
            written.emplace_back(r.address, r.value);
    if (sequence.empty())
        sequence = written;
    else if (written != sequence) {
        why = "the install wrote another sequence";
        return -1;
    }
    return ms;
}

void HostInstall(benchmark::State& state)
{
    for (auto _ : state) {
        std::string why;
        const double ms = installOnce(why);
        if (ms < 0) {
            fail(state, why);
            break;
        }
        state.SetIterationTime(ms / 1000);
        hostMs.push_back(ms);
    }
    state.counters["writes"] = static_cast<double>(sequence.size());
}

void PlainClient(benchmark::State& state)
{
    if (sequence.empty()) {
        std::string why;
        if (installOnce(why) < 0) { // learns the sequence
            fail(state, why);
            return;
        }
    }
    corvane::drivesim::Station& drive = program->drive();
    modbus_t* ctx = modbus_new_tcp(drive.host().c_str(), drive.port());
    if (ctx)
        modbus_set_response_timeout(ctx, 0, 500000);
    if (!ctx || modbus_connect(ctx) != 0) {
        fail(state, "the client did not connect: " + std::string(modbus_strerror(errno)));
        if (ctx)
            modbus_free(ctx);
        return;
    }
    for (auto _ : state) {
        int failed = 0;
        const Clock::time_point start = Clock::now();
        for (const auto& [address, value] : sequence)
            failed += modbus_write_register(ctx, address, value) != 1;
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000);
        plainMs.push_back(ms);
        if (failed) {
            fail(state, std::to_string(failed) + " writes failed");
            break;
        }
    }
    modbus_close(ctx);
    modbus_free(ctx);
    state.counters["writes"] = static_cast<double>(sequence.size());
}

BENCHMARK(PlainClient)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(HostInstall)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("CORVANE_WIZARD_TEST_AUTO", "100", 1);
    CWizardInstallDlg::SetInstallPause(std::chrono::milliseconds(0));
    int status = corvane::parmbench::runOnlineBenchmarks(argc, argv, "bench_wizard_install", program);
    if (failedRun)
        status = 1;
    if (status == 0 && !plainMs.empty() && !hostMs.empty()) {
        const double a = median(plainMs);
        const double b = median(hostMs);
        std::printf("\ninstall of %zu writes, medians of %zu and %zu repetitions:\n"
                    "  (a) plain libmodbus client  %9.1f ms\n"
                    "  (b) wizard host Install     %9.1f ms\n"
                    "  b / a                       %9.2f   (target 2.0 or less)\n",
                    sequence.size(), plainMs.size(), hostMs.size(), a, b, a > 0 ? b / a : 0.0);
    }
    return status;
}
