// The record file and snapshot names: names from the clock, same-second
// names kept apart, the CSV lines as Python's csv reads them, and a write
// refused by the file-size limit ending the recording.
#include "corvane/testkit/ChildProcess.h"
#include "GraphFakes.h"

#include "corvane/graph/RecordFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::graph {
namespace {

namespace fs = std::filesystem;

struct TempFolder {
    fs::path path;
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "recordfile.XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(path); }
};

// Turns a local date and time into a time_t. The tm fields count years from 1900 and months from
// 0, so March 2018 is 118 and 2; the -1 lets mktime work out whether summer time applies.
std::time_t at(int y, int mo, int d, int h, int mi, int s)
{
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(GraphRecordFile, NamesLinesAndSameSecondFiles)
{
    TempFolder t;
    std::time_t now = at(2018, 3, 2, 14, 5, 9);
    // The clock lambda holds now by reference, so the test moves the time forward and back just by
    // changing the variable.
    CRecordFile file([&] { return t.path.string(); }, [&] { return now; });
    ASSERT_TRUE(file.open());
    EXPECT_EQ(file.path(), (t.path / "Snapshot_20180302140509.csv").string());
    // The stamp is put in front of the four values, and the empty one keeps its place as an empty
    // column, so each line has five fields.
    EXPECT_TRUE(file.writeLine({"12.34", "", "Comm. Error", "1"}));
    now += 1;
    EXPECT_TRUE(file.writeLine({"12.35", "-0.5", "Comm. Error", "0"}));
    const std::string first = file.path();

    // Started again in the same second: a new file, the first one kept.
    now -= 1;
    // The file is opened again without closing the first. The name of that second is taken, so
    // "_1" is added.
    ASSERT_TRUE(file.open());
    EXPECT_EQ(file.path(), (t.path / "Snapshot_20180302140509_1.csv").string());
    file.close();
    EXPECT_EQ(readAll(first), "2018.03.02 14:05:09, 12.34, , Comm. Error, 1\r\n"
                              "2018.03.02 14:05:10, 12.35, -0.5, Comm. Error, 0\r\n");
    // The free name is looked for on disk: the plain name and "_1" exist, so the next is "_2". For
    // ".jpg" nothing exists yet and no number is added, and a slash at the end of the folder is
    // not doubled.
    EXPECT_EQ(MakeStampedFileName(t.path.string(), now, ".csv"),
              (t.path / "Snapshot_20180302140509_2.csv").string());
    EXPECT_EQ(MakeStampedFileName(t.path.string() + "/", now, ".jpg"),
              (t.path / "Snapshot_20180302140509.jpg").string());
    EXPECT_FALSE(file.writeLine({}));

    const fs::path script = t.path / "check.py";
    // The fields are parted by a comma and a space, hence skipinitialspace; newline='' hands the
    // line ends to the csv reader unchanged.
    std::ofstream(script) << R"(import csv, sys
with open(sys.argv[1], newline='') as f:
    rows = list(csv.reader(f, skipinitialspace=True))
assert len(rows) == 2, rows
assert all(len(r) == 5 for r in rows), rows
assert rows[0] == ['2018.03.02 14:05:09', '12.34', '', 'Comm. Error', '1'], rows[0]
)";
    const testkit::ChildResult r =
        testkit::runChild({"/usr/bin/python3", script.string(), first}, std::chrono::seconds(60));
    EXPECT_EQ(r.exitCode, 0) << r.output;

    CRecordFile nowhere([&] { return (t.path / "gone").string(); });
    EXPECT_FALSE(nowhere.open());
    EXPECT_FALSE(nowhere.isOpen());
}

TEST(GraphRecordFile, WriteRefusedByFileSizeLimitEndsRecording)
{
    TempFolder t;
    // The size limit and the ignored signal hold for a whole process, so they are set in a child
    // and the other tests keep writing freely.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ ends the process. Ignored, it lets the write over the limit return an
        // error, which is the path under test.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{200, 200};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        testing::EngineFixture f;
        CRecordFile file([&] { return t.path.string(); });
        CGraphEngine engine(f.setup, f.source, f.plot, f.ticks, file, f.host);
        testing::chooseChannel(engine, 0, "RTU_1", 0x310, 1, 2);
        f.source.values[{"RTU_1", 0x310}] = 1234;
        engine.monitorOn();
        engine.OnSampleTick();
        engine.SetRecordRun(true);
        int lines = 0;
        // The bound of 100 lines ends the loop should the recording not stop by itself.
        while (engine.isRecordRun() && lines < 100) {
            engine.OnRecordTick();
            ++lines;
        }
        // More than one line shows that recording worked before the limit was met, and monitoring
        // must outlive the recording. The child leaves through _exit, which runs no destructors,
        // so the folder stays for the parent to remove.
        const bool ok = !engine.isRecordRun() && engine.isMonitorRun() && !file.isOpen()
            && lines > 1 && !f.host.messages.empty()
            && f.host.messages.back() == "It fails to write the data at Record File";
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status has a meaning just for a child that ended normally, so a child killed by a
    // signal already fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace corvane::graph
