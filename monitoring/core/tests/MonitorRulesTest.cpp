// The detail view's and trip history's window-free rules, a table each.
#include "corvane/monitorcore/MonitorRules.h"

#include "corvane/text.h"

#include "hxdatafile/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace corvane::monitorcore {
namespace {

// Returns the key itself as its text, so the expected strings below spell out the keys. Another
// section gives an empty text, which would expose a lookup in the wrong place.
std::string keyText(std::string_view section, std::string_view key)
{
    return section == "Run Status" ? std::string(key) : std::string();
}

TEST(RunStatus, WordsGiveTheirKeys)
{
    // The words also pin the precedence: 0x0062 and 0x0071 carry a run nibble that the special
    // state hides, 0x8002 one that the trip hides. 0xC000 and 0x1001 have a top nibble other than
    // 4 or 8 and give nothing, even with a valid run state.
    struct Case {
        int word;
        const char *text;
    } cases[] = {
        {0x0021, "FRun ACC"}, {0x0022, "RRun ACC"}, {0x0051, "FRun REDSTOP"}, {0x0023, "DCRun"},
        {0x0011, "SSearch"},  {0x0062, "HWOCS"},    {0x0071, "SWOCS"},        {0x0080, "Dwell"},
        {0x0031, "FRun FIX"}, {0x0042, "RRun RED"}, {0x0000, "Stop"},         {0x0901, "FRun"},
        {0x4001, "Warn"},     {0x8002, "Trip"},     {0xC000, ""},             {0x1001, ""},
        {0x0004, ""},         {0x0020, "Stop"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RunStatusText(true, true, c.word, keyText), c.text) << std::hex << c.word;
}

TEST(RunStatus, UnboundAndFailedRead)
{
    // The word is a valid one in these calls, so the flags alone decide the result.
    EXPECT_EQ(RunStatusText(false, true, 0x21, keyText), "Comm.Fail");
    EXPECT_EQ(RunStatusText(true, false, 0x21, keyText), "");
    // No built-in text: a missing key is an empty text.
    EXPECT_EQ(RunStatusText(true, true, 0x21, [](auto, auto) { return std::string(); }), " ");
}

TEST(TimeTexts, RawTenthsOfSeconds)
{
    EXPECT_EQ(TimeText(true, true, 5, ""), "0.5 sec");
    EXPECT_EQ(TimeText(true, true, 0, ""), "0.0 sec");
    // The "x" shows that a bound view with a good read ignores the text shown before; only the
    // unbound cases below depend on it.
    EXPECT_EQ(TimeText(true, true, 100, "x"), "10.0 sec");
    EXPECT_EQ(TimeText(true, false, 100, "10.0 sec"), "Error");
    EXPECT_EQ(TimeText(false, true, 100, "10.0 sec"), kCommFailLiteral);
    EXPECT_EQ(TimeText(false, true, 100, ""), "");
}

TEST(Gauges, Ranges)
{
    struct Case {
        int on;
        double min, max;
        double wantMin, wantMax;
    } cases[] = {
        {0, 12.5, 47.25, 0, 100}, // none set
        {1, 0, 0, 0, 100},        // both 0 counts as none
        {1, 12.5, 47.25, 12.5, 47.25},
        {7, -10, 0, -10, 0},      // any non-zero switch is on
        {1, 0, std::nan(""), 0, 100},
    };
    for (const Case &c : cases) {
        const GaugeRange r = RangeOf(c.on, c.min, c.max);
        EXPECT_EQ(r.minimum, c.wantMin);
        EXPECT_EQ(r.maximum, c.wantMax);
    }
}

// Builds an occupied slot: the address only has to differ from 0 for ReadGauge to accept it.
// Fields not set here keep the defaults of the record.
connections::_MON_PARM slot(int type, int decimals, const char *unit, int gaugeMin)
{
    connections::_MON_PARM s;
    s.address = 0x311;
    s.displayType = type;
    s.decimals = decimals;
    s.gaugeMin = gaugeMin;
    text::setField(s.unit, unit, text::FieldPolicy::Terminated);
    return s;
}

TEST(Gauges, Readings)
{
    // 0xFF83 is -125 as a signed 16-bit number, so one decimal gives -12.5. The first two rows
    // differ only in gaugeMin, which decides whether the needle gets 12.5 or -12.5.
    struct Case {
        connections::_MON_PARM slot;
        bool ok;
        int value;
        const char *text;
        double position;
        bool moved;
    } cases[] = {
        {slot(0, 1, "A", 0), true, 0xFF83, "-12.5 A", 12.5, true},   // sign kept, needle |x|
        {slot(0, 1, "A", -100), true, 0xFF83, "-12.5 A", -12.5, true},
        {slot(1, 1, "A", 0), true, 1234, "123.4 A", 123.4, true},
        {slot(3, 0, "", 0), true, 0xFF, "0x00FF", 0, true},          // hexadecimal reads 0
        {slot(2, 8, "", 0), true, 0x81, "b10000001", 0, true},        // binary reads 0
        {slot(255, 0, "", 0), true, 1, "", 0, true},                  // no option table
        {slot(1, 2, "Hz", 0), false, 1234, "", 0, false},             // keeps its position
    };
    for (const Case &c : cases) {
        const GaugeReading r = ReadGauge(c.slot, c.ok, c.value);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.moved, c.moved);
        // The position has a meaning only when the gauge moved, so a failed read is checked by its
        // text and flag alone.
        if (c.moved) {
            EXPECT_DOUBLE_EQ(r.position, c.position) << c.text;
        }
    }
    // A slot left at its defaults has no item, so even a successful read must not move the gauge.
    connections::_MON_PARM none;
    EXPECT_FALSE(ReadGauge(none, true, 5).moved);
}

TEST(Gauges, StoredSelectionsStayInsideTheItems)
{
    // Gauge 1: item 2 when chosen and present, else item 1, else none.
    EXPECT_EQ(Gauge1Item(0, 5), 1);
    EXPECT_EQ(Gauge1Item(1, 5), 2);
    EXPECT_EQ(Gauge1Item(99, 5), 2);
    EXPECT_EQ(Gauge1Item(1, 2), 1);
    // A single item is item 0, which gauge 1 does not offer, so the result is none rather than 0.
    EXPECT_EQ(Gauge1Item(1, 1), -1);
    EXPECT_EQ(Gauge1Item(0, 0), -1);
    EXPECT_EQ(Gauge1ComboCount(1), 0);
    EXPECT_EQ(Gauge1ComboCount(2), 1);
    EXPECT_EQ(Gauge1ComboCount(7), 2);
    // Gauges 2-4: entry k is item k - 1; anything outside shows entry 0.
    for (int sel : {0, -1, 99, 40000, 6})
        EXPECT_EQ(GaugeNItem(sel, 5), -1) << sel;
    // The first and last valid selections of five items; 0 and 6 in the loop above lie just
    // outside them.
    EXPECT_EQ(GaugeNItem(1, 5), 0);
    EXPECT_EQ(GaugeNItem(5, 5), 4);
    EXPECT_EQ(RangeText(1234, 2, "Hz"), "12.34 Hz");
    EXPECT_EQ(RangeText(50, 0, "%"), "50 %");
}

TEST(TripNames, SetBitsInOrder)
{
    char names[32][30] = {};
    // The trailing blanks check that the names come back trimmed.
    for (int i = 0; i < 32; ++i)
        std::snprintf(names[i], sizeof names[i], "Name%d   ", i);
    names[2][0] = '\0'; // an empty row
    S_TRIP_SPEC spec{};
    spec.nTrip = 32;
    spec.pTripName = names;
    // The warning table shares the same 32 rows but declares only one, so an empty second name
    // must come from the count and not from the table's content.
    spec.nWarn = 1;
    spec.pWarnName = names;

    // 0x0005 sets bits 0 and 2 of the first word and 0x8000 sets bit 15 of the second, giving the
    // indexes 0, 2 and 31. The last is also the highest row that a count of 32 allows.
    const auto rows = TripNameRows({0x0005, 0x8000}, 0, &spec);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].number, 1);
    EXPECT_EQ(rows[0].nameIndex, 0);
    EXPECT_EQ(rows[0].name, "Name0");
    EXPECT_EQ(rows[1].nameIndex, 2);
    EXPECT_EQ(rows[1].name, "");
    EXPECT_EQ(rows[2].number, 3);
    EXPECT_EQ(rows[2].nameIndex, 31);
    EXPECT_EQ(rows[2].name, "Name31");

    // The warning names hold one row: the later bits have none.
    const auto warn = TripNameRows({0x0003, 0x10000}, 3, &spec);
    ASSERT_EQ(warn.size(), 2u); // bits above 15 do not count
    EXPECT_EQ(warn[0].name, "Name0");
    EXPECT_EQ(warn[1].name, "");
    // The row must exist although its name is empty; at() throws if it does not, which fails the
    // test instead of reading past the end.
    EXPECT_EQ(TripNameRows({1}, 1, &spec).at(0).name, "");
    EXPECT_EQ(TripNameRows({1}, 0, nullptr).at(0).name, "");
    spec.pTripName = nullptr; // a count without a table
    EXPECT_EQ(TripNameRows({1}, 0, &spec).at(0).name, "");
}

TEST(Pictures, MatchRule)
{
    // "_I.dimg" is exactly seven characters long, the shortest name that passes the length test,
    // and leaves an empty model name.
    struct Case {
        FolderEntry entry;
        bool taken;
    } cases[] = {
        {{"RK4_I.dimg", true}, true},  {{"RK4_I.DIMG", true}, true},
        {{"rk4_I.dimg", true}, false}, {{"RK4.dimg", true}, false},
        {{"Thumbs.db", true}, false},  {{"RK4_I.dimg", false}, false}, // a folder
        {{"RK4_I.png", true}, false},  {{"_I.dimg", true}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsPictureOf(c.entry, "RK4"), c.taken) << c.entry.name;
    // The entries are given in reverse order, so the result depends on the sorting.
    EXPECT_EQ(FindPicture({{"RK4_X.dimg", true}, {"RK4_A.dimg", true}}, "RK4"), "RK4_A.dimg");
    EXPECT_EQ(FindPicture({{"RK4.dimg", true}}, "RK4"), std::nullopt);
}

TEST(Pictures, FolderListing)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "monitorcore_pictures";
    // Clears what an interrupted run may have left; creating the link would throw if its name
    // already existed.
    fs::remove_all(dir);
    // The name fits the model TM6, so only the entry being a folder can rule it out.
    fs::create_directories(dir / "TM6_I.dimg");   // a folder
    std::ofstream(dir / "RK4_b.dimg") << "x";
    std::ofstream(dir / "target.bin") << "x";
    // The link sorts before RK4_b.dimg, so it is found only if links to regular files count. Its
    // target has a name that does not match by itself.
    fs::create_symlink(dir / "target.bin", dir / "RK4_a.dimg");
    EXPECT_EQ(FindPictureFile(dir, "RK4"), dir / "RK4_a.dimg");
    EXPECT_EQ(FindPictureFile(dir, "TM6"), std::nullopt);
    EXPECT_EQ(FindPictureFile(dir / "missing", "RK4"), std::nullopt);
    fs::remove_all(dir);
}

} // namespace
} // namespace corvane::monitorcore
