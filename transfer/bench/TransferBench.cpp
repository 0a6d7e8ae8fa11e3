// bench_transfer: upload, download and the compare's result list on the
// 1,000-parameter synthetic drive, connected and monitored as a user's.
//
//   (a) PlainRead: a plain libmodbus client reads the 1,000 registers one
//       by one in upload order;
//   (b) Upload: the upload through the up/down dialog, Start to idle with
//       the file on disk (final wait 0); the file write's share is printed;
//   (c) PlainWrite: the client writes the download's registers in its order
//       (taken from the drive's log of the first download);
//   (d) Download: the download of that file through the dialog;
//   (e) Compare: the compare of the drive with the uploaded file through
//       the compare dialog, Compare to idle with the result pane filled
//       (the file opened in the main frame's store each time);
//   (f) ResultList: the compare's rows and the pane fill for 1,000
//       differing parameters.
//
// Printed after the runs: the medians, b / a, d / c and e / a (targets 1.6
// or less) and the result list's median (target 100 ms or less).
//
//   bench_transfer --benchmark_repetitions=5
#include "OnlineBenchProgram.h"

#include "corvane/controls/HxGrid.h"
#include "corvane/parameters/ParmFileStore.h"
#include "corvane/shell/EvtObject.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/transfer/DlgCompareParm.h"
#include "corvane/transfer/DlgUpDownload.h"
#include "corvane/transfer/ResultListDlg.h"
#include "corvane/transfer/TransferFrame.h"
#include "hxParmMan.h"

#include <corvane/lang/LangIni.h>
#include <corvane/respak/ResourceLoader.h>

#include <benchmark/benchmark.h>
#include <modbus/modbus.h>

#include <QCoreApplication>
#include <QDir>
#include <QComboBox>
#include <QPixmap>
#include <QSignalSpy>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using corvane::parmbench::OnlineBenchProgram;
using Clock = std::chrono::steady_clock;
namespace transfer = corvane::transfer;

// Times dialog transfers against a bare client on the same simulated drive and compares the
// medians. The benchmarks depend on each other through shared state: Upload leaves the file that
// Download and Compare use, and Download records the writes that PlainWrite repeats. Each one
// appends its times to a vector here, which main reads after the run. A failure anywhere sets
// failedRun, which turns the exit status to 1 and suppresses the table.
OnlineBenchProgram *program = nullptr;
std::vector<double> plainReadMs, uploadMs, fileWriteMs, plainWriteMs, downloadMs, compareMs, resultMs;
// Addresses and values are parallel: entry i of both vectors belongs to the same write.
std::vector<std::uint16_t> downloadWrites;
std::vector<std::uint16_t> downloadValues;
bool failedRun = false;

// Marks the run failed twice: for the library, which reports the error and lets the caller leave
// its state loop early, and in failedRun, which main turns into the exit status.
void fail(benchmark::State &state, const std::string &why)
{
    failedRun = true;
    state.SkipWithError(why.c_str());
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's samples in run order. For example {3, 1, 2} gives
// 2, and {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5. Without samples it gives 0, which the ratios in
// main check for.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

class BenchFrame : public transfer::ITransferFrame
{
public:
    QWidget *Window() override { return nullptr; }
    // Reads program at the time of the call, so the frame can be installed before the benchmark
    // program exists.
    std::string CurrentStationKey() const override { return program->key(); }
    int CurrentBusType() const override { return 0; }
    bool MakerFlag() const override { return false; }
    bool KeypadConnected() const override { return false; }
    transfer::KeypadInfo KeypadSnapshot() const override { return {}; }
    int KeypadGetValue(S_POINT_VAL *) override { return 1; }
    int KeypadSetValue(S_POINT_VAL *) override { return 1; }
    void KeypadStore(int, S_PARM_VALUE) override {}
    void ProgressRange(int, int) override {}
    void ProgressPos(int) override {}
    void ProgressShow(bool) override {}
    std::string ModelName(int) const override { return OnlineBenchProgram::kModel; }
} frame;

// One fixed path for the whole run: it is how the uploaded file reaches the download and the
// compare.
std::string filePath() { return (QDir::tempPath() + "/bench_transfer.hxp").toStdString(); }

// One transfer through the dialog; false when it did not end well.
bool runTransfer(int direction, QString *lastStatus)
{
    transfer::CDlgUpDownload dlg(nullptr, direction);
    dlg.SetPath(QString::fromStdString(filePath()));
    // The spy is attached before OnStart, so an end that comes early is still recorded.
    QSignalSpy ended(&dlg, &transfer::CDlgUpDownload::jobEnded);
    // Empty texts are skipped, so a status line that is cleared at the end does not wipe the last
    // real message, which Download checks.
    QObject::connect(&dlg, &transfer::CDlgUpDownload::statusChanged, [lastStatus](const QString &s) {
        if (!s.isEmpty())
            *lastStatus = s;
    });
    dlg.OnStart();
    // Runs an event loop for up to two minutes, so calls queued to this thread are delivered while
    // the worker transfers. True means only that the job ended, not that it succeeded.
    return ended.wait(120000);
}

// Returns a connected client that the caller must close and free, or null after the failure has
// been reported and the context freed.
modbus_t *connectClient(benchmark::State &state)
{
    corvane::drivesim::Station &drive = program->drive();
    modbus_t *ctx = modbus_new_tcp(drive.host().c_str(), drive.port());
    // Zero seconds plus 500,000 microseconds: half a second for each answer.
    if (ctx)
        modbus_set_response_timeout(ctx, 0, 500000);
    if (!ctx || modbus_connect(ctx) != 0) {
        // The error text is taken before modbus_free, which could change errno.
        fail(state, "the client did not connect: " + std::string(modbus_strerror(errno)));
        if (ctx)
            modbus_free(ctx);
        return nullptr;
    }
    return ctx;
}

void PlainRead(benchmark::State &state)
{
    modbus_t *ctx = connectClient(state);
    if (!ctx)
        return;
    for (auto _ : state) {
        int failed = 0;
        const Clock::time_point start = Clock::now();
        for (const std::uint16_t address : program->rowAddresses()) {
            std::uint16_t value = 0;
            // The call returns the number of registers read, so anything but 1 counts as one
            // failure and the loop goes on.
            failed += modbus_read_registers(ctx, address, 1, &value) != 1;
        }
        const double ms = msSince(start);
        // Manual time is given in seconds: 250 ms is passed as 0.25.
        state.SetIterationTime(ms / 1000);
        plainReadMs.push_back(ms);
        if (failed)
            fail(state, std::to_string(failed) + " reads failed");
    }
    modbus_close(ctx);
    modbus_free(ctx);
}

void Upload(benchmark::State &state)
{
    for (auto _ : state) {
        QString last;
        const Clock::time_point start = Clock::now();
        // The dialog is built and destroyed inside runTransfer, so both are part of the measured
        // time, here and in Download.
        if (!runTransfer(0, &last)) {
            fail(state, "the upload did not end");
            break;
        }
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000);
        uploadMs.push_back(ms);
        // Reading the file back proves that the upload wrote it and supplies the data for the
        // timed write below. It happens after the upload's time is taken.
        S_PARM_FILE_INFO info{};
        if (GetParmFileInfo(filePath().c_str(), &info) != 0) {
            fail(state, "no file after the upload");
            break;
        }
        // The file write's share: the same write once more, timed alone.
        const Clock::time_point w = Clock::now();
        SetParmFileInfo(filePath().c_str(), info);
        fileWriteMs.push_back(msSince(w));
        // The values were allocated by GetParmFileInfo and belong to this loop; the failure branch
        // above leaves before this.
        hx_free_parm(info.pValue);
    }
}

void Download(benchmark::State &state)
{
    for (auto _ : state) {
        // Empties the drive's log, so the requests read below come from this download alone.
        program->drive().clearRequests();
        QString last;
        const Clock::time_point start = Clock::now();
        if (!runTransfer(1, &last)) {
            fail(state, "the download did not end");
            break;
        }
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000);
        downloadMs.push_back(ms);
        // The end signal also comes after an unsuccessful download, so the last status text
        // decides.
        if (last != QLatin1String("Download Success")) {
            fail(state, "the download ended with " + last.toStdString());
            break;
        }
        // Filled by the first successful download only. Appending on each repetition would make
        // PlainWrite send the list several times over and spoil the d / c ratio.
        if (downloadWrites.empty())
            for (const corvane::drivesim::Request &q : program->drive().requests())
                if (q.isWrite()) {
                    downloadWrites.push_back(q.address);
                    downloadValues.push_back(q.value);
                }
    }
}

void PlainWrite(benchmark::State &state)
{
    modbus_t *ctx = connectClient(state);
    if (!ctx)
        return;
    for (auto _ : state) {
        // A write returns 1 on success, and errno is looked at only when it did not, so a stale
        // value from an earlier refusal cannot count.
        int failed = 0;
        const Clock::time_point start = Clock::now();
        // The drive refuses read-only parameters of the init order (as it
        // does the download's); those refusals are answers, not failures.
        for (std::size_t i = 0; i < downloadWrites.size(); ++i)
            failed += modbus_write_register(ctx, downloadWrites[i], downloadValues[i]) != 1
                      && errno != EMBXILVAL;
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000);
        plainWriteMs.push_back(ms);
        if (failed)
            fail(state, std::to_string(failed) + " writes failed");
    }
    modbus_close(ctx);
    modbus_free(ctx);
}

// The main frame the compare needs: its parameter-file store opens the file
// and its result pane shows the rows.
class BenchFrameHost final : public corvane::shell::IFrameHost
{
public:
    corvane::connections::ProgramFlags &Flags() override { return flags; }
    int StopMonitoringThread() override { return 0; }
    int ExitDrivers() override { return 0; }
    corvane::shell::CEventList &Events() override { return events; }
    const corvane::lang::CLangIni &Texts() const override { return texts; }

    // The overrides hand out references to these members, so the host has to outlive the frame
    // that uses them.
    corvane::connections::ProgramFlags flags;
    corvane::shell::CEventList events;
    corvane::lang::CLangIni texts;
};

void Compare(benchmark::State &state)
{
    namespace shell = corvane::shell;
    // Static, so the resources are loaded once and reused by later repetitions.
    static corvane::respak::ResourceLoader resources;
    if (!resources.isLoaded())
        resources.load(QStringLiteral(RESPAK_FILE));
    // Set before the frame is created, so the result slot holds a CResultListDlg, which the cast
    // below depends on.
    shell::shellHooks().resultList.create = [](QWidget *slot) -> QWidget * {
        return new transfer::CResultListDlg(slot, QPixmap());
    };
    BenchFrameHost host;
    // This local hides the file's BenchFrame object of the same name. It is declared after host
    // and therefore goes first on each way out.
    auto frame = std::make_unique<shell::CMainFrame>(resources, host);
    if (!frame->Create()) {
        fail(state, "no main frame");
        return;
    }
    auto *slot = frame->PaneSlot(shell::CMainFrame::IdResultPane);
    auto *list = slot ? qobject_cast<transfer::CResultListDlg *>(slot->Content()) : nullptr;
    if (!list) {
        fail(state, "no result pane");
        return;
    }
    // One parameter away from the file, so the pane has a row.
    const std::uint16_t changed = program->rowAddresses().front();
    const std::uint16_t kept = program->drive().get(changed);
    // Flipping the lowest bit gives a different value whatever was there: 6 becomes 7, and 7
    // becomes 6.
    program->drive().set(changed, kept ^ 1);
    const std::string ip = program->drive().host();
    for (auto _ : state) {
        // The dialog is created and set up before the clock starts, so unlike the transfers this
        // time begins at OnCompare.
        transfer::CDlgCompareParm dlg(frame.get());
        dlg.SetTarget1Kind(transfer::CDlgCompareParm::Target1Drive);
        dlg.SetTarget2Kind(transfer::CDlgCompareParm::Target2File);
        // The item is added first because setCurrentText on a combo box that is not editable
        // selects only an existing entry. The same holds for the station.
        dlg.BusCombo(1)->addItem(QStringLiteral("TCP"));
        dlg.BusCombo(1)->setCurrentText(QStringLiteral("TCP"));
        dlg.StationCombo(1)->addItem(QString::fromStdString(ip));
        dlg.StationCombo(1)->setCurrentText(QString::fromStdString(ip));
        // The first path stays empty because target 1 is the drive.
        dlg.SetPaths(QString(), QString::fromStdString(filePath()));
        QSignalSpy ended(&dlg, &transfer::CDlgCompareParm::jobEnded);
        const Clock::time_point start = Clock::now();
        dlg.OnCompare();
        if (!ended.wait(120000)) {
            fail(state, "the compare did not end");
            break;
        }
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000);
        compareMs.push_back(ms);
        // The grid counts its header as a row, so one difference makes two.
        if (list->Grid()->Rows() != 2) {
            fail(state, "the compare listed " + std::to_string(list->Grid()->Rows() - 1) + " rows, not 1");
            break;
        }
        // Closed after the time is taken, so that the next compare has to open the file again.
        frame->FileStore().CloseFile(corvane::parameters::CParmFileStore::CleanPath(filePath()));
    }
    // Puts the drive back. Otherwise the next repetition would flip the same bit a second time,
    // return to the original value and find no difference.
    program->drive().set(changed, kept);
    frame.reset();
    shell::shellHooks().resultList.create = nullptr;
}

void ResultList(benchmark::State &state)
{
    auto record = program->registry().Lookup(program->key());
    const S_PARA_SPEC *spec = record->GetParaSpec();
    // Both tables have the full size of the record's value table; slots without a parameter stay
    // zero.
    std::vector<S_PARM_VALUE> a(record->GetValueTableEntries()), b;
    int listed = 0;
    for (int g = 0; g < spec->nGroup; ++g)
        for (int p = 0; p < spec->pGroup[g].nParam; ++p) {
            const int code = spec->pGroup[g].pParam[p].nCode;
            // Each group takes 100 slots, indexed by code. Group 2, code 5 goes to slot 205 with
            // address 0x100 + 512 + 5 = 0x305. The address is never zero for a real parameter,
            // which the loop below uses to tell filled slots from empty ones.
            a[g * 100 + code] = {0x100 + g * 256 + code, 1};
            ++listed;
        }
    b = a;
    // Only filled slots change, from 1 to 2, so every parameter differs between the tables and
    // empty slots remain equal.
    for (S_PARM_VALUE &e : b)
        if (e.nAddr)
            e.nValue = 2;
    // Built once outside the loop, so a sample covers FillResults alone.
    transfer::CResultListDlg list;
    list.resize(800, 400);
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        list.FillResults({a.data(), int(a.size())}, spec, record->GetMessageSpec(),
                         {b.data(), int(b.size())}, spec, record->GetMessageSpec(), false);
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000);
        resultMs.push_back(ms);
    }
    // The number of parameters put into the tables, not a count read back from the list.
    state.counters["rows"] = listed;
}

// Returns at once whatever wait is asked for, so the dialog's pauses do not enter the times.
void zeroWait(int) {}

// The order of registration matters: Upload has to come before Download and Compare, and Download
// before PlainWrite. One iteration per run means that each repetition adds one sample to its
// vector, and the reported time is the one set by hand.
BENCHMARK(PlainRead)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Upload)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Download)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PlainWrite)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Compare)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ResultList)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The sleeper and the frame are in place before any benchmark opens a dialog.
    transfer::CDlgUpDownload::SetSleeper(&zeroWait);
    transfer::installTransferFrame(&frame);
    int status = corvane::parmbench::runOnlineBenchmarks(argc, argv, "bench_transfer", program);
    transfer::installTransferFrame(nullptr);
    // A skipped benchmark need not change the returned status, so failures are carried over here.
    if (failedRun)
        status = 1;
    // A filtered run without both the plain read and the upload prints no table. Other benchmarks
    // that did not run show a median of 0.
    if (status == 0 && !plainReadMs.empty() && !uploadMs.empty()) {
        const double a = median(plainReadMs), b = median(uploadMs);
        const double c = median(plainWriteMs), d = median(downloadMs), e = median(compareMs);
        // A ratio whose divisor is 0 is printed as 0.00. With a = 200 ms and b = 300 ms, b / a is
        // 1.50 and meets the target.
        std::printf("\n1000 parameters, medians:\n"
                    "  (a) plain client reads       %9.1f ms\n"
                    "  (b) upload                   %9.1f ms  (file write %.1f ms)\n"
                    "  b / a                        %9.2f   (target 1.6 or less)\n"
                    "  (c) plain client writes      %9.1f ms  (%zu writes)\n"
                    "  (d) download                 %9.1f ms\n"
                    "  d / c                        %9.2f   (target 1.6 or less)\n"
                    "  (e) compare drive with file  %9.1f ms\n"
                    "  e / a                        %9.2f   (target 1.6 or less)\n"
                    "  result list, 1000 rows       %9.1f ms  (target 100 ms or less)\n",
                    a, b, median(fileWriteMs), a > 0 ? b / a : 0.0, c, downloadWrites.size(), d,
                    c > 0 ? d / c : 0.0, e, a > 0 ? e / a : 0.0, median(resultMs));
    }
    return status;
}
