/*
 * Starts a separate probe program that crashes with the handler installed, then checks the dump it
 * leaves behind. A test prepares a temporary program folder and the settings, runs the probe
 * through runProbe(), finds the new file with dumpNames() and examines its text with
 * expectCompleteDump() and memoryOf(). The probe's memory map, read while it waits to fault, is
 * the reference for the dump's own map and memory ranges. Settings left by an earlier run are
 * removed before a probe starts.
 */
#include "corvane/testkit/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Handed to posix_spawn(), so the probe inherits the TZ that runProbe() sets and the variables
// that settingsFile() looks at.
extern char** environ;

namespace corvane::crashdump {
namespace {

namespace fs = std::filesystem;

// The probe runs 5 h 30 min east of UTC, so local time is not UTC.
constexpr char kTimeZone[] = "XYZ-5:30";
// A POSIX TZ string counts westwards, so "-5:30" there is +19800 seconds here. Change both
// together.
constexpr long kOffset = 5 * 3600 + 30 * 60;
// Both texts must match the ones in the probe, or the memory checks lose their meaning.
constexpr char kDataMarker[] = "CORVANE-DATA-MARKER-9c41";
constexpr char kHeapMarker[] = "CORVANE-HEAP-MARKER-4e2a";

// Reads to the end of the stream instead of asking for a size, which /proc files report as 0. A
// file that cannot be opened gives an empty string.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Gives an empty list when `dir` is missing or is a regular file, as in the "dump is a file" row.
std::vector<std::string> dumpNames(const fs::path& dir)
{
    std::vector<std::string> names;
    if (fs::is_directory(dir)) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().extension() == ".dmp")
                names.push_back(entry.path().filename().string());
        }
    }
    // Directory order is unspecified, while std::set_difference() in the first test needs sorted
    // lists.
    std::sort(names.begin(), names.end());
    return names;
}

// The dump names of the local times between two instants.
std::set<std::string> namesBetween(time_t from, time_t to)
{
    std::set<std::string> names;
    for (time_t t = from; t <= to; ++t) {
        // Adding the offset and splitting with gmtime_r() gives the probe's local time whatever
        // zone this process uses. Instant 100 becomes 19900, which is 5:31:40 on 1970-1-1.
        const time_t local = t + kOffset;
        tm c{};
        gmtime_r(&local, &c);
        std::ostringstream name;
        name << "Pellion7_" << c.tm_year + 1900 << '-' << c.tm_mon + 1 << '-' << c.tm_mday << '-'
             << c.tm_hour << '-' << c.tm_min << '-' << c.tm_sec << ".dmp";
        names.insert(name.str());
    }
    return names;
}

// Returns the text after the first `from` up to the next `to`, or an empty string when either is
// missing. For "a=1;" with "a=" and ";" the positions are 0 and 3, so the one character at index 2
// is returned.
std::string between(const std::string& text, const std::string& from, const std::string& to)
{
    const auto a = text.find(from);
    const auto b = text.find(to, a == std::string::npos ? 0 : a);
    if (a == std::string::npos || b == std::string::npos)
        return {};
    return text.substr(a + from.size(), b - a - from.size());
}

struct ProbeRun {
    int status = 0;
    std::string mapsBefore; // read while the probe waited to fault
};

// Runs the probe in `folder`. Without `busy` the probe waits until this
// process has read its maps, then faults.
ProbeRun runProbe(const fs::path& folder, bool busy = false)
{
    // Close-on-exec keeps these descriptors out of the probe, except for the copies that adddup2
    // makes as its 0 and 1.
    int toChild[2], fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> argv = {const_cast<char*>(CRASH_PROBE)};
    if (busy)
        argv.push_back(const_cast<char*>("busy"));
    argv.push_back(nullptr);
    ::setenv("TZ", kTimeZone, 1);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, CRASH_PROBE, &actions, nullptr, argv.data(), environ);
    // Once the probe's ends are closed in this process, the read loop below sees end of file if
    // the probe dies before printing a line.
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (spawned != 0)
        throw std::runtime_error("cannot start the probe");

    ProbeRun run;
    if (!busy) {
        std::string line;
        char c = 0;
        while (::read(fromChild[0], &c, 1) == 1 && c != '\n')
            line += c;
        // The probe now blocks in read(), so its maps stand still while they are copied. Any other
        // line leaves mapsBefore empty.
        if (line == "ready")
            run.mapsBefore = readFile("/proc/" + std::to_string(pid) + "/maps");
        const char go = '\n';
        (void)!::write(toChild[1], &go, 1);
    }
    ::close(toChild[1]);
    ::close(fromChild[0]);
    ::waitpid(pid, &run.status, 0);
    return run;
}

// Where QSettings keeps this organisation's and application's file on Unix; an empty
// XDG_CONFIG_HOME counts as unset.
fs::path settingsFile()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const fs::path folder = config && *config ? fs::path(config)
                                              : fs::path(std::getenv("HOME")) / ".config";
    return folder / "Brastel" / "Norvik.conf";
}

// The memory sections: the bytes after the first "== memory" line, up to
// the "== end" line that closes the dump (dumped memory may hold both texts).
std::string memoryOf(const std::string& dump)
{
    const auto at = dump.find("== memory\n");
    // 10 is the length of "== memory\n" and 7 that of "== end\n". A dump without memory sections
    // ends in just those 17 bytes and gives an empty string.
    if (at == std::string::npos || dump.size() < at + 10 + 7)
        return {};
    return dump.substr(at + 10, dump.size() - 7 - (at + 10));
}

// A dump the handler wrote for the probe, as any case expects it.
void expectCompleteDump(const std::string& dump, const ProbeRun& run)
{
    // rfind() from position 0 can only match at the start, so this is a prefix check.
    EXPECT_EQ(dump.rfind("crash dump\nproduct crash_probe\nversion 1\n", 0), 0u);
    EXPECT_NE(dump.find("\nsignal 11 SIGSEGV\n"), std::string::npos);
    // The probe writes to address 16, which is 0x10.
    EXPECT_NE(dump.find("\naddress 0x0000000000000010\n"), std::string::npos);
    EXPECT_NE(dump.find("\nrip 0x"), std::string::npos);
    EXPECT_NE(between(dump, "== backtrace\n", "== maps\n").find("crash_probe_fault_here"),
              std::string::npos);
    // A busy run has no reference maps. Otherwise the text must be identical, so the handler may
    // not change the mappings before it copies them.
    if (!run.mapsBefore.empty()) {
        EXPECT_EQ(between(dump, "== maps\n", "== memory\n"), run.mapsBefore);
    }
    EXPECT_TRUE(dump.size() >= 7 && dump.compare(dump.size() - 7, 7, "== end\n") == 0)
        << "the dump is not complete";
}

TEST(CrashDump, DumpsUnderTheSettings)
{
    // Twelve earlier dumps whose name order is not their age: by age (then
    // name) the oldest are -1-4-, -1-12- and, of the two aged 20 s, -1-10-.
    const int mtimes[12] = {90, 20, 100, 5, 60, 70, 80, 40, 50, 20, 110, 10};
    // The smallest times are 5, 10, 20 and 20, for -4-, -12-, -2- and -10-; in text order "10"
    // comes before "2". Twelve old dumps and the new one make 13, so a limit of 10 removes three.
    const std::set<std::string> oldestThree = {"Pellion7_2020-1-4-0-0-0.dmp",
                                               "Pellion7_2020-1-12-0-0-0.dmp",
                                               "Pellion7_2020-1-10-0-0-0.dmp"};
    struct Case {
        const char* what;
        const char* settings; // nullptr: none; "": a folder in their place
        int oldDumps;
        bool dumpIsFile;
        std::size_t files; // dumps afterwards
        bool dataMarker;
        bool heapMarker;
    };
    // Flag 1 covers the probe's .data, a writable file-backed mapping, but not its heap. With
    // DumpCount 0 the new dump still stays, so one file is left.
    const Case cases[] = {
        {"fresh", nullptr, 0, false, 1, false, false},
        {"full memory", "DumpType=1", 0, false, 1, true, true},
        {"custom flags 1", "DumpType=2\nDumpCustom=1", 0, false, 1, true, false},
        {"twelve old dumps", "DumpCount=10", 12, false, 10, false, false},
        {"keep none", "DumpCount=0", 3, false, 1, false, false},
        // Settings that cannot be read count as the defaults, not as
        // DumpCount 0, which would delete every earlier dump.
        {"unreadable settings", "", 12, false, 10, false, false},
        {"malformed settings", "DumpCount=0\n[broken", 12, false, 10, false, false},
        {"dump is a file", nullptr, 0, true, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::TempProgramFolder home;
        const fs::path dumpDir = home.path() / "dump";
        // The probe writes missing settings to this file, so what the row before left would change
        // this one.
        fs::remove_all(settingsFile().parent_path());
        if (c.settings && *c.settings)
            writeFile(settingsFile(), std::string("[LocalDumps]\n") + c.settings + "\n");
        else if (c.settings)
            fs::create_directories(settingsFile());
        if (c.dumpIsFile)
            writeFile(dumpDir, "not a folder");
        // A day back plus at most 110 seconds keeps the prepared dumps older than the one the
        // probe will write.
        const auto base = fs::file_time_type::clock::now() - std::chrono::hours(24);
        for (int k = 1; k <= c.oldDumps; ++k) {
            const fs::path old = dumpDir / ("Pellion7_2020-1-" + std::to_string(k) + "-0-0-0.dmp");
            writeFile(old, "old");
            fs::last_write_time(old, base + std::chrono::seconds(mtimes[k - 1]));
        }
        if (c.oldDumps > 0)
            writeFile(dumpDir / "notes.txt", "not a dump");
        const std::vector<std::string> before = dumpNames(dumpDir);

        const time_t start = ::time(nullptr);
        const ProbeRun run = runProbe(home.path());
        const time_t end = ::time(nullptr); // coarse: may lag the probe's clock

        ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status;
        EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
        // Without reference maps, expectCompleteDump() would skip its map comparison unnoticed.
        ASSERT_FALSE(run.mapsBefore.empty());
        const std::vector<std::string> after = dumpNames(dumpDir);
        ASSERT_EQ(after.size(), c.files);
        // The file in the folder's place must survive, and with no dump written the checks below
        // do not apply.
        if (c.dumpIsFile) {
            EXPECT_EQ(readFile(dumpDir), "not a folder");
            continue;
        }
        EXPECT_FALSE(WCOREDUMP(run.status));

        std::vector<std::string> added;
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                            std::back_inserter(added));
        ASSERT_EQ(added.size(), 1u);
        EXPECT_TRUE(namesBetween(start, end + 1).count(added[0])) << added[0];
        if (c.oldDumps == 12) {
            // An old dump must be gone exactly when it is one of the oldest three, which catches a
            // wrong deletion as well as a missing one.
            for (const std::string& name : before) {
                EXPECT_EQ(std::count(after.begin(), after.end(), name) == 0,
                          oldestThree.count(name) == 1)
                    << name;
            }
            EXPECT_TRUE(fs::exists(dumpDir / "notes.txt"));
        }

        const std::string dump = readFile(dumpDir / added[0]);
        expectCompleteDump(dump, run);
        const std::string memory = memoryOf(dump);
        EXPECT_EQ(memory.find(kDataMarker) != std::string::npos, c.dataMarker);
        EXPECT_EQ(memory.find(kHeapMarker) != std::string::npos, c.heapMarker);
        if (!c.dataMarker && !c.heapMarker) {
            EXPECT_EQ(memory, "") << "memory sections without memory flags";
        }
        // True for the "unreadable settings" and "malformed settings" rows. A new row with 10
        // files and other settings text would be skipped here too.
        if (c.files == 10 && c.settings && std::string_view(c.settings) != "DumpCount=10")
            continue; // the broken settings are left as they are
        const std::string settings = readFile(settingsFile());
        for (const char* key : {"DumpType=", "DumpCount=", "DumpCustom="})
            EXPECT_NE(settings.find(key), std::string::npos) << key << " not written";
        // Only the "fresh" row gets here without settings, so the group holds just the defaults,
        // sorted by key.
        if (!c.settings) {
            EXPECT_NE(settings.find("[LocalDumps]\nDumpCount=10\nDumpCustom=0\nDumpType=0\n"),
                      std::string::npos)
                << settings;
        }
    }
}

TEST(CrashDump, MemorySectionsHoldTheBytesOfTheirRange)
{
    testkit::TempProgramFolder home;
    fs::remove_all(settingsFile().parent_path());
    writeFile(settingsFile(), "[LocalDumps]\nDumpType=2\nDumpCustom=1\n");
    const ProbeRun run = runProbe(home.path());
    const std::vector<std::string> names = dumpNames(home.path() / "dump");
    ASSERT_EQ(names.size(), 1u);
    const std::string dump = readFile(home.path() / "dump" / names[0]);
    const std::string memory = memoryOf(dump);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> mappings;
    std::istringstream maps(run.mapsBefore);
    for (std::string line; std::getline(maps, line);) {
        // A line starting "1000-3000 rw-p" gives the pair 0x1000 and 0x3000, as stoull() stops at
        // the space.
        const auto dash = line.find('-');
        mappings.emplace_back(std::stoull(line.substr(0, dash), nullptr, 16),
                              std::stoull(line.substr(dash + 1), nullptr, 16));
    }
    // Walk the sections by their lengths: each header must follow exactly
    // where the bytes of the one before end, and lie in a mapping.
    std::size_t at = 0, sections = 0;
    while (at < memory.size()) {
        ASSERT_EQ(memory.compare(at, 7, "memory "), 0) << "at " << at;
        const std::uint64_t start = std::stoull(memory.substr(at + 7, 16), nullptr, 16);
        const std::uint64_t end = std::stoull(memory.substr(at + 24, 16), nullptr, 16);
        // Checked before the subtraction below, which is unsigned and would wrap.
        ASSERT_LT(start, end);
        EXPECT_TRUE(std::any_of(mappings.begin(), mappings.end(), [&](const auto& m) {
            return m.first <= start && end <= m.second;
        })) << std::hex << start << "-" << end << " lies in no mapping";
        // A header is 41 bytes: 7 for "memory ", two numbers of 16 digits, the dash and the
        // newline. A range of 0x1000 bytes therefore puts the next header 4137 bytes further on.
        at += 41 + (end - start);
        ++sections;
    }
    // A last section that was cut short would leave `at` beyond the size.
    EXPECT_EQ(at, memory.size());
    EXPECT_GT(sections, 0u);
}

// The other thread may be inside malloc() at the fault, so a handler that needed the allocator
// could hang, and waitpid() with it. Twenty runs vary the moment of the fault.
TEST(CrashDump, FaultWhileAnotherThreadAllocates)
{
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        testkit::TempProgramFolder home;
        fs::remove_all(settingsFile().parent_path());
        const ProbeRun run = runProbe(home.path(), true);
        ASSERT_TRUE(WIFSIGNALED(run.status));
        EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
        const std::vector<std::string> names = dumpNames(home.path() / "dump");
        ASSERT_EQ(names.size(), 1u);
        expectCompleteDump(readFile(home.path() / "dump" / names[0]), run);
    }
}

} // namespace
} // namespace corvane::crashdump
