// bench_report: the parameter report of the 1,000-parameter model (10 groups
// of 100, seed 1), from a .hxp of it, one value in seven changed so that
// blue rows are there too.
//
//   Refresh     the report window's refresh (source selection, a fresh sheet,
//               header block, tables, FinishSheet) and one processed paint
//               of the sheet view;
//   XlsExport   XlsWriter::write of the sheet to a file;
//   XlsPeer     python3-xlwt writing the same cells, spans and formats, as
//               timed by its own script (the median of its five writes);
//   HtmExport   HtmlWriter::write of the sheet;
//   PrintPdf    ReportPrinter::print through the PDF seam.
//
// Wall-clock times. After the runs the medians, the targets and the ratio of
// the .xls export to xlwt are printed; nothing fails on time.
//
//   bench_report --benchmark_repetitions=5
#include "DlgReportView.h"
#include "ReportFixtures.h"
#include "ReportPrinter.h"
#include "ReportSheetView.h"

#include "corvane/lang/LangIni.h"
#include "corvane/parameters/ParmFileStore.h"
#include "corvane/report/HtmlWriter.h"
#include "corvane/report/ReportBuilder.h"
#include "corvane/report/ReportProgramSources.h"
#include "corvane/report/XlsWriter.h"
#include "corvane/respak/ResourceLoader.h"
#include "corvane/testkit/ChildProcess.h"
#include "corvane/testkit/TempProgramFolder.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::report;
using Clock = std::chrono::steady_clock;

// Members are destroyed in reverse order, so the window goes before the texts, resources and store
// its environment points to. Keep `window` below them.
struct Program {
    testkit::TempProgramFolder home;
    std::unique_ptr<parameters::CParmFileStore> store;
    std::string hxp;
    respak::ResourceLoader resources;
    lang::CLangIni texts;
    std::unique_ptr<CDlgReportView> window;
    fs::path out;

    const ReportSheet& sheet() const { return window->Sheet(); }
};

// Benchmark functions receive nothing but their State, so they reach the program through this
// pointer. main() sets it before the runs and clears it after them.
Program* program = nullptr;
bool failedRun = false;
// Filled by every iteration the library runs, including its trial runs for choosing an iteration
// count, so the medians cover those as well.
std::map<std::string, std::vector<double>> samples;  // ms per iteration

// Takes a copy because it sorts. With an even count it averages the middle two: {4, 1, 3, 2} gives
// 2.5. No samples give 0.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// SkipWithError() does not leave the benchmark function, so callers must return right after this.
// The flag later turns into exit code 1.
void fail(benchmark::State& state, const std::string& why)
{
    failedRun = true;
    state.SkipWithError(why.c_str());
}

std::string jsonString(const std::string& s)
{
    std::string out = "\"";
    for (const unsigned char ch : s) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += char(ch);
        } else if (ch < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", ch);
            out += buffer;
        } else {
            out += char(ch);
        }
    }
    return out + "\"";
}

// The sheet as the peer script reads it: widths, font, the written cells
// with their formats, the spans.
void dumpSheet(const ReportSheet& sheet, const fs::path& path)
{
    std::ostringstream o;
    o << "{\"font\": " << jsonString(kDefaultFont) << ", \"widths\": [";
    for (int c = 1; c <= kColumnCount; ++c)
        o << (c > 1 ? ", " : "") << sheet.columnWidth(c);
    o << "],\n\"cells\": [";
    const Cell blank;
    bool first = true;
    for (int r = 1; r <= sheet.rowCount(); ++r) {
        if (!sheet.rowHasCells(r))
            continue;
        for (int c = 1; c <= kColumnCount; ++c) {
            const Cell& cell = sheet.cell(c, r);
            // Compares the whole cell, so one without text but with a background or a frame is
            // still written.
            if (cell == blank)
                continue;
            o << (first ? "" : ",\n") << "{\"row\": " << r << ", \"col\": " << c
              << ", \"text\": " << jsonString(cell.text) << ", \"back\": " << cell.back
              << ", \"fore\": " << cell.fore << ", \"bold\": " << (cell.bold ? "true" : "false")
              << ", \"framed\": " << (cell.framed ? "true" : "false") << "}";
            first = false;
        }
    }
    o << "],\n\"spans\": [";
    first = true;
    for (const Span& s : sheet.spans()) {
        o << (first ? "" : ", ") << "[" << s.column << ", " << s.row << ", " << s.columns << "]";
        first = false;
    }
    o << "]}\n";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // peer script is started.
    std::ofstream(path, std::ios::binary) << o.str();
}

// The program folder with the model's data file, and a saved and reopened
// .hxp of the model as the report's source.
std::unique_ptr<Program> makeProgram()
{
    auto p = std::make_unique<Program>();
    fixtures::writeSyntheticDataFile(p->home.path());
    p->store = std::make_unique<parameters::CParmFileStore>();
    // Points into a template owned by the store. The loop does not stop at a match, so the last
    // template of that name is used.
    const parameters::CParmFileInfo* model = nullptr;
    for (const auto& [key, t] : p->store->Templates())
        if (t->modelName == "SYN")
            model = t.get();
    if (!model)
        throw std::runtime_error("no template of the synthetic model");
    if (p->store->NewFile(model->modelName, model->dataFileVersionText, model->codeVersionText) != 0)
        throw std::runtime_error("no new file of the synthetic model");
    // The store was created above and has had one file added, so its first open file is taken as
    // the new one.
    const auto created = p->store->OpenFiles().begin()->second;
    p->hxp = (p->home.path() / "SYN.hxp").string();
    if (p->store->SaveFile(created.get(), p->hxp, true) != 0)
        throw std::runtime_error("the .hxp could not be saved");
    // Normalised once here, because the same string later serves as the lookup path and as the
    // selection's file.
    p->hxp = parameters::CParmFileStore::CleanPath(p->hxp);

    std::optional<ReportSource> source = openFileSource(*p->store, p->hxp);
    if (!source || !source->paraSpec)
        throw std::runtime_error("the .hxp is not open");
    // One value in seven away from its default: blue rows.
    int n = 0;
    // `n` advances only for entries that exist and have a nonzero address, because the earlier
    // tests short-circuit. The 4th, 11th, 18th and so on are changed; 1,000 such entries would
    // give 143 changes.
    for (int i = 0; i < source->values.size(); ++i)
        if (S_PARM_VALUE* e = source->values.At(i); e && e->nAddr != 0 && n++ % 7 == 3)
            e->nValue += 1;

    if (!p->resources.load(QStringLiteral(RESPAK_FILE)))
        throw std::runtime_error("the resource library does not load");
    p->texts.SetFileName((testkit::TempProgramFolder::stagedApp() / "Lang/English.ini").string());
    if (!p->texts.Load())
        throw std::runtime_error("the English language file does not load");

    // The raw pointers stored here stay valid when `p` is returned, since the Program lives on the
    // heap and only its owner changes.
    ReportWindowEnvironment env;
    env.texts = &p->texts;
    env.resources = &p->resources;
    env.settingsPath = p->home.path() / "hxConfig.ini";
    env.selection = [hxp = p->hxp] {
        return ReportSelection{KindFile, QStringLiteral("ALL"), {}, QString::fromStdString(hxp),
                               QStringLiteral("TCP_127.0.0.2_1")};
    };
    env.languageName = [] { return QStringLiteral("English"); };
    env.sources.openFile = [store = p->store.get()](const std::string& path) {
        return openFileSource(*store, path);
    };
    env.sources.currentKey = [] { return std::string("TCP_127.0.0.2_1"); };
    p->window = std::make_unique<CDlgReportView>(std::move(env), nullptr);
    p->window->Builder().company = "Corvane bench";
    p->window->ShowReport();
    p->window->resize(900, 760);
    p->window->show();
    // A window that is not yet exposed may skip painting, and Refresh would then time a repaint
    // that draws nothing.
    if (!QTest::qWaitForWindowExposed(p->window.get()))
        throw std::runtime_error("the report window is not shown");

    p->out = p->home.path() / "out";
    fs::create_directories(p->out);
    return p;
}

// Runs `fn` once per iteration and measures it alone. A false result ends the benchmark without
// recording that iteration. The library takes seconds and `samples` milliseconds: 0.012 s is
// stored as 12.
template <class Fn>
void timed(benchmark::State& state, const char* name, Fn fn)
{
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (!fn()) {
            fail(state, std::string(name) + " failed");
            return;
        }
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(s);
        samples[name].push_back(s * 1000);
    }
    state.counters["rows"] = program->sheet().rowCount();
}

void Refresh(benchmark::State& state)
{
    QWidget* viewport = program->window->SheetView()->viewport();
    timed(state, "Refresh", [&] {
        program->window->RefreshReport();
        // repaint() paints before it returns, whereas update() would merely queue the work and
        // leave it outside the measured time.
        viewport->repaint();
        // The 1,000 parameters plus header rows must exceed this, so a report that came out empty
        // or cut short fails instead of giving a fast time.
        return program->sheet().rowCount() > 1000;
    });
}

void XlsExport(benchmark::State& state)
{
    const std::string path = (program->out / "report.xls").string();
    timed(state, "XlsExport", [&] {
        const WriteResult r = XlsWriter::write(program->sheet(), path);
        // Printed here because timed() knows just the benchmark's name, not the reason for the
        // failure.
        if (!r.ok)
            std::cerr << "bench_report: " << r.error << "\n";
        return r.ok;
    });
}

void XlsPeer(benchmark::State& state)
{
    const fs::path json = program->out / "sheet.json";
    // Written once before the loop, so the dump is not part of any measured time.
    dumpSheet(program->sheet(), json);
    const std::string script =
        (testkit::folderFromEnv("CORVANE_SOURCE_DIR") / "transfer/report/bench/xlwt_peer.py").string();
    const char* python = std::getenv("CORVANE_PYTHON");
    for (auto _ : state) {
        // The child performs five writes itself and reports their median, so interpreter start-up
        // does not count. It has 120 seconds to finish.
        const testkit::ChildResult r = testkit::runChild(
            {python && *python ? python : "/usr/bin/python3", script, json.string(),
             (program->out / "peer.xls").string(), "--repeat", "5"},
            std::chrono::seconds(120));
        double ms = 0;
        // The output must begin with the expected word and a number: "xlwt_ms 41.5" gives 41.5 ms,
        // recorded as 0.0415 s. The exit code is tested first, so output of a failed child is not
        // parsed.
        if (r.exitCode != 0 || std::sscanf(r.output.c_str(), "xlwt_ms %lf", &ms) != 1) {
            std::cerr << "bench_report: the xlwt peer failed: " << r.output << "\n";
            fail(state, "xlwt peer failed");
            return;
        }
        state.SetIterationTime(ms / 1000);
        samples["XlsPeer"].push_back(ms);
    }
}

void HtmExport(benchmark::State& state)
{
    const std::string path = (program->out / "report.htm").string();
    timed(state, "HtmExport", [&] {
        const WriteResult r = HtmlWriter::write(program->sheet(), path);
        if (!r.ok)
            std::cerr << "bench_report: " << r.error << "\n";
        return r.ok;
    });
}

void PrintPdf(benchmark::State& state)
{
    // Set before the first ReportPrinter call, so that the standard factory gives a PDF printer
    // writing to the output folder instead of the default printer.
    qputenv("CORVANE_PRINT_PDF_DIR", QByteArray::fromStdString(program->out.string()));
    int pages = 0;
    timed(state, "PrintPdf", [&] {
        ReportPrinter printer;
        // Runs inside the timed function, so the figure for printing includes a separate page
        // count.
        pages = printer.pageCount(program->sheet());
        return printer.print(program->sheet(), "Corvane Report0", "Printing", nullptr);
    });
    state.counters["pages"] = pages;
}

// UseManualTime() makes the library use the times passed to SetIterationTime() instead of its own
// clock around the loop.
BENCHMARK(Refresh)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(XlsExport)->UseManualTime()->Unit(benchmark::kMillisecond);
// One iteration is enough, since each starts a child that already repeats its write. With five
// repetitions the printed figure is a median of five medians.
BENCHMARK(XlsPeer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(HtmExport)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PrintPdf)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must exist before makeProgram() creates widgets. Being declared before `p`, it is also
    // destroyed after the window.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::unique_ptr<Program> p;
    // Setup errors arrive as exceptions and end the program here, before any benchmark has run.
    try {
        p = makeProgram();
    } catch (const std::exception& e) {
        std::cerr << "bench_report: " << e.what() << "\n";
        return 1;
    }
    program = p.get();
    std::printf("report of %d rows, %zu spans\n", program->sheet().rowCount(), program->sheet().spans().size());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    program = nullptr;
    // After a failed benchmark the table is left out, as its medians would rest on incomplete
    // samples.
    if (failedRun)
        return 1;

    // Indexing creates an empty entry for a benchmark that a filter left out, and its median is
    // then printed as 0.
    const auto m = [](const char* name) { return median(samples[name]); };
    const double xls = m("XlsExport");
    // Also the divisor of the ratio below: 20 ms against 40 ms prints 0.50, and a peer that did
    // not run prints 0.00 instead of dividing by zero.
    const double peer = m("XlsPeer");
    std::printf("\nthe 1,000-parameter report, medians:\n"
                "  refresh          %9.2f ms   (target 250 ms or less)\n"
                "  .xls export      %9.2f ms   (target 50 ms or less)\n"
                "  xlwt, same cells %9.2f ms\n"
                "  .xls / xlwt      %9.2f      (target 1 or less)\n"
                "  .htm export      %9.2f ms   (target 50 ms or less)\n"
                "  print to PDF     %9.2f ms   (target 1000 ms or less)\n",
                m("Refresh"), xls, peer, peer > 0 ? xls / peer : 0.0, m("HtmExport"), m("PrintPdf"));
    return 0;
}
