// Scope files against the independent Python implementation (sco.py):
// its golden files load exactly, it reads ours, and damaged files are
// refused with their message and without touching what was loaded.
#include "corvane/testkit/ChildProcess.h"
#include "corvane/graph/ScopeFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane::graph {
namespace {

namespace fs = std::filesystem;

// The build passes both paths in as macros, so the tests do not depend on the folder they are
// started from.
const fs::path kCorpus = CORVANE_SCOPE_CORPUS;
const std::string kScoPy = CORVANE_SCO_PY;

std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct TempFolder {
    fs::path path;
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "scopefile.XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(path); }
};

TEST(ScopeFile, GoldenFileLoadsExactly)
{
    // Written by sco.py golden: channels 0 and 2 on, keys of 300 and 70,000
    // bytes, decimal commas in channel 0, gaps.
    ScopeData d;
    std::string error;
    ASSERT_TRUE(CScopeFile::Load(kCorpus / "golden.sco", &d, &error)) << error;
    EXPECT_EQ(d.elapsedSeconds, 3661);
    EXPECT_EQ(d.yMax, 150.0);
    EXPECT_EQ(d.yMin, -20.0);
    EXPECT_EQ(d.graphCount, 2);
    EXPECT_EQ(d.multiGraph, 1);
    EXPECT_EQ(d.channels[0].idName, "R" + std::string(299, 'k'));
    // 70,000 bytes is more than a 16-bit length can count, so this name needs the longer length
    // form of the file.
    EXPECT_EQ(d.channels[2].idName, "T" + std::string(69999, 'z'));
    EXPECT_EQ(d.channels[2].addrName, "Tzz_CH");
    EXPECT_EQ(d.channels[0].addr, 0x310);
    EXPECT_EQ(d.channels[0].colour, 0xB5FFE7u);
    ASSERT_EQ(d.points[0].size(), 8u);
    ASSERT_EQ(d.points[2].size(), 8u);
    EXPECT_TRUE(d.points[1].empty());
    // Times are in days, so the samples lie 0.1 seconds, or 0.1 / 86400, apart. The doubles are
    // compared exactly: no digit may get lost between text and number.
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(d.points[0][n].x, n * 0.1 / 86400.0) << n;
        EXPECT_EQ(d.points[2][n].x, d.points[0][n].x);
        // A gap keeps its time and has no value, so the trace still holds eight points.
        if (n == 3 || n == 4)
            EXPECT_FALSE(d.points[0][n].y) << n;
        else
            EXPECT_EQ(d.points[0][n].y, n * 10 + 0.25) << n;
        if (n == 6)
            EXPECT_FALSE(d.points[2][n].y);
        else
            EXPECT_EQ(d.points[2][n].y, -(n + 0.5)) << n;
    }
}

ScopeData sample()
{
    ScopeData d;
    d.elapsedSeconds = 12;
    d.timeSpanIndex = 7;
    d.channels[0].on = 1;
    d.channels[0].idName = "TCP_127.0.0.150";
    d.channels[0].addrName = "TCP_CH";
    // The file keeps the address in a signed 16-bit field, where 40000 is held as -25536. Readers
    // have to go through uint16_t to get 40000 back.
    d.channels[0].addr = static_cast<std::int16_t>(0x9C40); // 40000
    d.channels[2].on = 1;
    d.channels[2].idName = std::string(300, 'r');
    d.channels[3].idName = "off channels keep their block";
    // Thirds have no finite decimal form, so they come back equal only if enough digits are
    // written. The third point is a gap.
    for (int n = 0; n < 5; ++n)
        d.points[0].push_back({n * 0.1 / 86400, n == 2 ? std::nullopt : std::optional<double>(n / 3.0)});
    // A value this small checks that the exponent survives, and a trace of two points beside one
    // of five brings on the padding.
    d.points[2].push_back({0, 1e-300});
    d.points[2].push_back({0.1 / 86400, std::nullopt});
    d.points[3].push_back({1, 2}); // off: not stored
    return d;
}

TEST(ScopeFile, PythonReadsOursAndRoundTripPadsShortTraces)
{
    TempFolder t;
    const ScopeData d = sample();
    std::string error;
    ASSERT_TRUE(CScopeFile::Save(t.path / "ours.sco", d, &error)) << error;
    // The Python program reads our file and writes what it understood to a second one. Loading
    // both below checks its reader and its writer together.
    const testkit::ChildResult r = testkit::runChild(
        {"/usr/bin/python3", kScoPy, "rewrite", (t.path / "ours.sco").string(), (t.path / "theirs.sco").string()},
        std::chrono::seconds(60));
    ASSERT_EQ(r.exitCode, 0) << r.output;

    for (const char* name : {"ours.sco", "theirs.sco"}) {
        ScopeData back;
        ASSERT_TRUE(CScopeFile::Load(t.path / name, &back, &error)) << error;
        EXPECT_EQ(back.points[0], d.points[0]) << name;
        // Channel 0 has five points and channel 2 has two, so three gaps are added to channel 2,
        // each at its last time.
        ASSERT_EQ(back.points[2].size(), 5u) << "padded to the longest trace";
        EXPECT_EQ(back.points[2][0], d.points[2][0]);
        // The loop starts at 1 because the trace's own second point is already a gap at that time,
        // so points 1 to 4 are all alike.
        for (int n = 1; n < 5; ++n)
            EXPECT_EQ(back.points[2][n], (ScopePoint{0.1 / 86400, std::nullopt})) << n;
        EXPECT_TRUE(back.points[3].empty());
        EXPECT_EQ(back.channels[3].idName, d.channels[3].idName);
        EXPECT_EQ(back.channels[2].idName, d.channels[2].idName);
        EXPECT_EQ(static_cast<std::uint16_t>(back.channels[0].addr), 40000);
        EXPECT_EQ(back.timeSpanIndex, 7);
    }
    // Python's texts are a second spelling of the same doubles.
    EXPECT_NE(readAll(t.path / "ours.sco"), readAll(t.path / "theirs.sco"));
}

TEST(ScopeFile, DamagedFilesAreRefusedAndChangeNothing)
{
    // The file name stands before " is not a scope file" but after "Unexpected end of file", so
    // the text and the name are searched for separately.
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"wrong_magic.sco", " is not a scope file"},
        {"truncated_header.sco", "Unexpected end of file"},
        {"truncated_string.sco", "Unexpected end of file"},
        {"unicode_marker.sco", " is not a scope file"},
        {"long_form.sco", " is not a scope file"},
        {"count_negative.sco", " is not a scope file"},
        {"count_huge.sco", " is not a scope file"},
        {"count_beyond.sco", " is not a scope file"},
    };
    const ScopeData before = sample();
    for (const auto& c : cases) {
        // The target starts out filled, so a loader that wrote into it before finding the damage
        // would show up in the comparisons.
        ScopeData d = before;
        std::string error;
        EXPECT_FALSE(CScopeFile::Load(kCorpus / c.file, &d, &error)) << c.file;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.file << ": " << error;
        EXPECT_NE(error.find(c.file), std::string::npos) << error;
        EXPECT_EQ(d.points[0], before.points[0]);
        EXPECT_EQ(d.channels[2].idName, before.channels[2].idName);
    }
    ScopeData d;
    std::string error;
    // A sound file from the same folder loads, which rules out that the refusals above came from
    // the folder itself.
    ASSERT_TRUE(CScopeFile::Load(kCorpus / "small.sco", &d, &error)) << error;
    EXPECT_FALSE(CScopeFile::Load(kCorpus / "no such file.sco", &d, &error));
    EXPECT_EQ(error, "Cannot open file " + (kCorpus / "no such file.sco").string());

    // Every cut of a valid file is refused: up to the point count as a
    // short file, inside the points as short or as more pairs than bytes.
    const std::string bytes = CScopeFile::Serialize(before);
    // The cut runs from 0 to one byte less than the whole, so the complete text is the one length
    // left out.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        ScopeData out = before;
        ASSERT_FALSE(CScopeFile::Parse(bytes.substr(0, cut), "f", &out, &error)) << cut;
        EXPECT_TRUE(error == "Unexpected end of file f" || error == "f is not a scope file") << error;
        EXPECT_EQ(out.points[0], before.points[0]);
    }
}

TEST(ScopeFile, IndexesOutsideTheirTablesTakeDefaults)
{
    ScopeData d = sample();
    d.timeSpanIndex = 99;
    d.graphCount = 2;
    // With two graphs, index 2 is one too far and becomes 0, while the 1 of the next channel is
    // kept.
    d.channels[0].graphIndex = 2;
    d.channels[1].graphIndex = 1;
    d.channels[0].offsetIndex = 17;
    d.channels[1].divIndex = -1;
    d.channels[2].widthIndex = 4;
    ScopeData back;
    std::string error;
    ASSERT_TRUE(CScopeFile::Parse(CScopeFile::Serialize(d), "f", &back, &error));
    EXPECT_EQ(back.timeSpanIndex, 5);
    EXPECT_EQ(back.channels[0].graphIndex, 0);
    EXPECT_EQ(back.channels[1].graphIndex, 1);
    EXPECT_EQ(back.channels[0].offsetIndex, 8);
    EXPECT_EQ(back.channels[1].divIndex, 5);
    EXPECT_EQ(back.channels[2].widthIndex, 0);
    // Five graphs are refused and become one. Channel 1's graph, valid a moment ago, then turns to
    // 0, so the indexes are judged by the corrected count.
    d.graphCount = 5;
    ASSERT_TRUE(CScopeFile::Parse(CScopeFile::Serialize(d), "f", &back, &error));
    EXPECT_EQ(back.graphCount, 1);
    EXPECT_EQ(back.channels[1].graphIndex, 0);
}

} // namespace
} // namespace corvane::graph
