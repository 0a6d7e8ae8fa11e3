// The loader against olefile: the time to open a data file, read it and
// build every record (degree-sign fix included), per file, over the staged
// sample files and over the stress set, beside the time olefile takes to
// open the same files and read every stream.
//
//     datafile_bench --samples DIR --stress DIR --peer olefile_load.py [--benchmark_...]
//
// Times are CPU times of the process, each side's quickest repetition of
// two turns.
// Prints both means and the ratios; exits 1 when the loader takes more than
// 1 ms per file, or is not at least 3 times (samples) and 5 times (stress
// set) faster than olefile.
#include "hxdatafile/DataFileLoader.h"

#include "corvane/text.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using corvane::datafile::CDataFileInfo;
using corvane::datafile::loadDataFile;
namespace text = corvane::text;

struct FileSet {
    std::string name;
    std::vector<std::string> files;
    double minRatio = 0;  // how many times faster than olefile the loader must be
    double ourMs = 0;     // mean per file
    double peerMs = 0;
};

constexpr double maxMsPerFile = 1.0;

std::vector<std::string> dataFiles(const fs::path& dir)
{
    std::vector<std::string> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file() && e.path().extension() == ".inv")
            files.push_back(e.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Keeps, per benchmark, the mean CPU time of an iteration in its quickest
// repetition while printing as usual. The peer measures the same way (CPU
// time, quickest round), so that other work on the machine disturbs the
// comparison as little as possible.
class MeanReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> msPerIteration;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.iterations <= 0)
                continue;
            const double ms = r.cpu_accumulated_time * 1000.0 / double(r.iterations);
            auto [it, added] = msPerIteration.emplace(r.run_name.function_name, ms);
            if (!added)
                it->second = std::min(it->second, ms);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Runs the peer script in one python process and returns its output.
std::string runPeer(const std::vector<std::string>& argv)
{
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], STDOUT_FILENO);
        close(pipefd[0]);
        close(pipefd[1]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(pipefd[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return out;
}

std::string ms(double value)
{
    return text::formatF(value, 4) + " ms";
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::map<std::string, std::string> options;
    for (int i = 1; i + 1 < argc; i += 2)
        options[argv[i]] = argv[i + 1];
    if (!options.count("--samples") || !options.count("--stress") || !options.count("--peer")) {
        std::cerr << "usage: datafile_bench --samples DIR --stress DIR --peer SCRIPT\n";
        return 2;
    }

    std::vector<FileSet> sets = {{"samples", dataFiles(options["--samples"]), 3.0},
                                 {"stress", dataFiles(options["--stress"]), 5.0}};
    for (FileSet& set : sets) {
        if (set.files.empty()) {
            std::cerr << "datafile_bench: no data files for the " << set.name << " set\n";
            return 2;
        }
        // Every file must load, or the timing means nothing.
        for (const std::string& file : set.files) {
            CDataFileInfo info(file);
            if (!loadDataFile(file, info).ok) {
                std::cerr << "datafile_bench: cannot load " << file << "\n";
                return 2;
            }
        }
        benchmark::RegisterBenchmark(("load_" + set.name).c_str(),
                                     [files = set.files](benchmark::State& state) {
                                         for (auto _ : state) {
                                             for (const std::string& file : files) {
                                                 CDataFileInfo info(file);
                                                 benchmark::DoNotOptimize(
                                                     loadDataFile(file, info).ok);
                                             }
                                         }
                                     })
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(false);
    }
    const char* python = std::getenv("CORVANE_PYTHON");
    std::vector<std::string> peer = {python && *python ? python : "/usr/bin/python3",
                                     options["--peer"]};
    for (const FileSet& set : sets) {
        peer.push_back("--set");
        peer.push_back(set.name);
        peer.insert(peer.end(), set.files.begin(), set.files.end());
    }

    // Both sides take turns twice, and each keeps its quickest figure, so
    // that a busy spell of the machine does not fall on one side only.
    MeanReporter reporter;
    std::map<std::string, double> peerMs;
    for (int turn = 0; turn < 2; ++turn) {
        benchmark::RunSpecifiedBenchmarks(&reporter);
        const std::string out = runPeer(peer);
        if (out.empty()) {
            std::cerr << "datafile_bench: the olefile peer failed\n";
            return 2;
        }
        for (const FileSet& set : sets) {
            const std::size_t at = out.find(set.name + " ");
            if (at == std::string::npos) {
                std::cerr << "datafile_bench: no olefile figure for " << set.name << "\n";
                return 2;
            }
            const std::string_view figure = std::string_view(out).substr(at + set.name.size() + 1);
            const double value = 1000.0 * text::parseDoublePrefix(figure);
            auto [it, added] = peerMs.emplace(set.name, value);
            if (!added)
                it->second = std::min(it->second, value);
        }
    }
    benchmark::Shutdown();

    bool ok = true;
    for (FileSet& set : sets) {
        set.ourMs = reporter.msPerIteration["load_" + set.name] / double(set.files.size());
        set.peerMs = peerMs[set.name];
        const double ratio = set.ourMs > 0 ? set.peerMs / set.ourMs : 0;
        const bool fast = set.ourMs <= maxMsPerFile;
        const bool faster = ratio >= set.minRatio;
        std::cout << set.name << " (" << set.files.size() << " files): loader " << ms(set.ourMs)
                  << " per file (at most " << ms(maxMsPerFile) << (fast ? ")" : ": TOO SLOW)")
                  << ", olefile " << ms(set.peerMs) << " per file, ratio "
                  << text::formatF(ratio, 2) << " (at least " << text::formatF(set.minRatio, 0)
                  << (faster ? ")" : ": TOO LOW)") << "\n";
        ok = ok && fast && faster;
    }
    return ok ? 0 : 1;
}
