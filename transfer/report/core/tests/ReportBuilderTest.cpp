// The report's layouts on the sheet, from the test models A and B through
// fake sources: which rows hold what, their spans, frames and colours, and
// the row count, for each kind of source, with and without Show Diff.
#include "ReportFixtures.h"

#include "corvane/report/ReportBuilder.h"
#include "corvane/testkit/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace corvane;
using namespace corvane::report;
namespace fx = corvane::report::fixtures;

namespace {

// The fake drive answers for this key alone. It is also the station key and the initial current
// key, so a test that changes one of them sees which one the builder used.
constexpr const char* kKey = "TCP_127.0.0.9";

// One character per sheet row:
//   '.' empty, 'h' a header-block row (2-5), 'T' a group title,
//   'H' a heading row, 'P' a parameter row in black, 'D' one in blue,
//   '?' a row whose spans, frames or colours fit none of these.
// `user` selects the user-group layout.
char rowShape(const ReportSheet& sheet, int row, bool user)
{
    // Must come first: cells that were never written read as white, black and unframed defaults,
    // which would otherwise end as '?'.
    if (!sheet.rowHasCells(row))
        return '.';
    std::vector<Span> spans;
    for (const Span& s : sheet.spans())
        if (s.row == row)
            spans.push_back(s);
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.column < b.column; });
    // The sizes are compared first, so one span too many is a mismatch and the loop never indexes
    // past the row's spans.
    auto spansAre = [&](std::vector<std::pair<int, int>> want) {
        if (spans.size() != want.size())
            return false;
        for (std::size_t i = 0; i < want.size(); ++i)
            if (spans[i].column != want[i].first || spans[i].columns != want[i].second)
                return false;
        return true;
    };
    // Also demands that the margin columns 1 and 12 have no frame, so a frame drawn too wide is
    // caught as well as one too narrow.
    auto framed = [&](int c1, int c2) {
        for (int c = c1; c <= c2; ++c)
            if (!sheet.cell(c, row).framed)
                return false;
        return !sheet.cell(1, row).framed && !sheet.cell(12, row).framed;
    };
    auto all = [&](int c1, int c2, auto pred) {
        for (int c = c1; c <= c2; ++c)
            if (!pred(sheet.cell(c, row)))
                return false;
        return true;
    };
    // Pairs of anchor column and width. In the normal layout the name covers 3-5, value 6-7,
    // default 8-9 and unit 10-11. The user layout puts the group in column 2, which moves code to
    // 3, name to 4-6, value to 7-8 and default to 9-10, and leaves the unit a single cell in 11.
    const auto tableSpans = user ? std::vector<std::pair<int, int>>{{4, 3}, {7, 2}, {9, 2}}
                                 : std::vector<std::pair<int, int>>{{3, 3}, {6, 2}, {8, 2}, {10, 2}};

    // The row numbers are part of the test: the same spans and frames further down do not count as
    // a header row.
    if (row >= 2 && row <= 5 && spansAre({{3, 4}, {8, 4}}) && framed(2, 11))
        return 'h';
    // A title is one span over columns 2-11, bold and without a frame, and the missing frame is
    // checked on the covered cells too.
    if (spansAre({{2, 10}}) && all(2, 11, [](const Cell& c) { return c.bold && !c.framed; }) &&
        sheet.cell(2, row).text.starts_with("[ "))
        return 'T';
    if (!spansAre(tableSpans) || !framed(2, 11))
        return '?';
    // Headings and parameter rows share spans and frames, so back colour and bold decide between
    // them.
    if (all(2, 11, [](const Cell& c) { return c.back == kLabelGreen && c.bold; }))
        return 'H';
    if (!all(2, 11, [](const Cell& c) { return c.back == kWhite && !c.bold; }))
        return '?';
    // In the normal layout the unit's span is anchored in column 10 and the blue ends there, while
    // the covered cell 11 stays black. In the user layout the unit itself is in column 11, so the
    // blue must reach it.
    const int lastBlue = user ? 11 : 10;
    if (all(2, 11, [](const Cell& c) { return c.fore == kBlack; }))
        return 'P';
    // A row that is blue in part matches neither 'P' nor 'D' and falls through to '?'.
    if (all(2, lastBlue, [](const Cell& c) { return c.fore == kDiffBlue; }) &&
        (user || sheet.cell(11, row).fore == kBlack))
        return 'D';
    return '?';
}

// The result has one character per row up to rowCount(), trailing empty rows included. Comparing
// it with a literal therefore checks the row count along with the layout.
std::string shape(const ReportSheet& sheet, bool user = false)
{
    std::string s;
    for (int r = 1; r <= sheet.rowCount(); ++r)
        s += rowShape(sheet, r, user);
    return s;
}

// The row whose column `column` holds `text`, or 0.
int findRow(const ReportSheet& sheet, int column, const std::string& text)
{
    for (int r = 1; r <= sheet.rowCount(); ++r)
        if (sheet.cell(column, r).text == text)
            return r;
    return 0;
}

// The models are loaded once for the suite and shared by pointer, while value tables, switches and
// builder are members. GoogleTest makes a new fixture object for each test, so edits to the tables
// do not reach the next one.
class ReportBuilderTest : public ::testing::Test {
protected:
    // The folder must exist before the data files are written, and a file must be written before
    // loadModel() is asked for its model.
    static void SetUpTestSuite()
    {
        home = new testkit::TempProgramFolder;
        fx::writeDataFile(home->path(), "RPA");
        fx::writeDataFile(home->path(), "RPB");
        // Model A with the code of DRV 99 ("Last", position 9) made 120.
        fx::writeDataFile(home->path(), "RPA", {"--param-field", "0.9.code=120"}, "RPC");
        a = new fx::Model(fx::loadModel("RPA"));
        b = new fx::Model(fx::loadModel("RPB"));
        c = new fx::Model(fx::loadModel("RPC"));
    }
    // The folder goes last, after the models that were loaded from it.
    static void TearDownTestSuite()
    {
        delete a;
        delete b;
        delete c;
        delete home;
    }

    // Leaves the builder ready for a file report. A drive report also needs driveModel and
    // driveTable, which a test sets itself.
    void SetUp() override
    {
        tableA = fx::defaultTable(*a);
        tableB = fx::defaultTable(*b);
        builder.sources() = fakeSources();
        builder.stationKey = kKey;
        builder.filePath = "/data/b.hxp";
    }

    // The lambdas capture this and read the members when they are called. A test can therefore
    // change the drive, the current key or the maker flag between two refreshes without installing
    // new sources.
    ReportSources fakeSources()
    {
        ReportSources s;
        s.drive = [this](const std::string& key) -> std::optional<ReportSource> {
            // With no driveModel set, even the right key finds no drive, as if it were not
            // connected.
            if (key != kKey || !driveModel)
                return std::nullopt;
            return source(*driveModel, *driveTable, "1.03");
        };
        s.openFile = [this](const std::string& path) -> std::optional<ReportSource> {
            if (path != "/data/b.hxp" || !fileOpen)
                return std::nullopt;
            return source(*b, tableB, "1.00");
        };
        s.userGroups = [this] { return groups; };
        s.keypad = [this]() -> std::optional<ReportSource> {
            if (!keypadBound)
                return std::nullopt;
            // The braces pass an empty temporary table, which stands in only until adoptValues()
            // supplies the real values on the next line.
            ReportSource k = source(*a, {}, "2.01");
            k.adoptValues(tableA);  // the view's snapshot is a copy
            return k;
        };
        // Every text is its key, so the sheet shows which key it read.
        s.text = [](std::string_view, std::string_view key) { return std::string(key); };
        // Day, hour, minute and second have one digit, so the expected "2026.12.03  09:05:07" also
        // shows that they are padded with a zero.
        s.now = [] {
            std::tm t{};
            t.tm_year = 2026 - 1900;
            t.tm_mon = 11;
            t.tm_mday = 3;
            t.tm_hour = 9;
            t.tm_min = 5;
            t.tm_sec = 7;
            return t;
        };
        s.currentKey = [this] { return currentKey; };
        s.makerFlag = [this] { return maker; };
        return s;
    }

    static ReportSource source(const fx::Model& m, std::vector<S_PARM_VALUE>& table,
                               const char* version)
    {
        ReportSource s;
        s.paraSpec = m.paraSpec;
        s.msgSpec = m.msgSpec;
        s.modelName = m.name;
        s.modelVersion = version;
        s.values = parm::CParmValueTable(table.data(), static_cast<int>(table.size()));
        return s;
    }
    // Lets a caller pass a temporary table. Inside, the named parameter is an lvalue, so the call
    // picks the overload above and does not recurse. The data pointer handed on ends with the
    // temporary, so the values must be replaced before they are read.
    static ReportSource source(const fx::Model& m, std::vector<S_PARM_VALUE>&& table,
                               const char* version)
    {
        return source(m, table, version);
    }

    // Sets the three inputs and refreshes a new sheet, so nothing is left over from an earlier
    // report. The builder itself is kept, and with it the model texts of the previous refresh.
    // Every call also checks that builder and sheet agree on the row count.
    ReportSheet refresh(int kind, std::string group, int showDiff = 0)
    {
        builder.kind = kind;
        builder.groupText = std::move(group);
        builder.showDiff = showDiff;
        ReportSheet sheet;
        builder.Refresh(sheet);
        EXPECT_EQ(sheet.rowCount(), builder.rowCount);
        return sheet;
    }

    // Model A's values: DRV 0 changed, DRV 2 (signed 16-bit, default -1)
    // holding 65535, DRV 5 never read, BAS 0 changed.
    void changeA(std::vector<S_PARM_VALUE>& t)
    {
        // The table has 100 places per group, indexed by code: DRV 0 is entry 0 and BAS 0 is entry
        // 100. Values are raw integers, so 75 is shown as "7.5" and 1234 as "12.34".
        t[0].nValue = 75;
        t[2].nValue = 65535;
        // Address 0 marks an entry as never read. Its value cell stays empty and the row is not
        // coloured.
        t[5].nAddr = 0;
        t[100].nValue = 1234;
    }

    static testkit::TempProgramFolder* home;
    static fx::Model* a;
    static fx::Model* b;
    static fx::Model* c;

    std::vector<S_PARM_VALUE> tableA, tableB;
    // Null until a test connects a drive. driveTable has to be set together with it, because the
    // source dereferences both.
    const fx::Model* driveModel = nullptr;
    std::vector<S_PARM_VALUE>* driveTable = nullptr;
    bool fileOpen = true;
    bool keypadBound = true;
    bool maker = false;
    std::string currentKey = kKey;
    std::vector<UserGroupEntry> groups;
    ReportBuilder builder;
};

// Static members need a definition outside the class. They stay null until SetUpTestSuite() runs.
testkit::TempProgramFolder* ReportBuilderTest::home = nullptr;
fx::Model* ReportBuilderTest::a = nullptr;
fx::Model* ReportBuilderTest::b = nullptr;
fx::Model* ReportBuilderTest::c = nullptr;

// Row 1 is empty, rows 2-5 hold the header block and rows 6-7 are empty, so the first title is in
// row 8. A report without a source is exactly these seven rows.
const std::string kHeader = ".hhhh..";

} // namespace

// Compares the whole row pattern for a set of inputs. A change to the spacing, the order of groups
// or the counting of hidden rows shows up as a different string.
TEST_F(ReportBuilderTest, GoldenLayouts)
{
    changeA(tableA);
    struct Case {
        const char* name;
        const fx::Model* const* model;  // the drive's model
        int kind;
        const char* group;
        int showDiff;
        bool maker;
        std::string rows;
    };
    // All groups: each listed group takes title, heading, its rows and two empty rows, and the
    // sheet ends one row later. For A that is 7 + 14 + 9 + 4 = 34, plus 4 for MKR and 1, so 39.
    // With the maker flag it is 7 + 14 + 10 + 6 + 5 + 1 = 43. A group listed alone takes its rows
    // plus 5: BAS gives 7 + 5 + 5 = 17.
    const std::vector<Case> cases = {
        // Titles 8, 22 and 31; rows 20-21 empty; the hidden group MKR takes
        // no rows but counts four, which leaves rows 35-39 empty.
        {"A all groups", &a, KindOnline, "ALL", 0, false,
         kHeader + "TH" + "DPDPPPPPPP" + ".." + "TH" + "DPPPP" + ".." + "TH" + ".." + "....."},
        // Equal rows go; the unread DRV 5 and the blue 65535 stay.
        {"A all groups, Show Diff", &a, KindOnline, "ALL", 1, false,
         kHeader + "THDDP.." + "THD.." + "TH.." + "....."},
        {"A text naming no group", &a, KindOnline, "XYZ", 0, false,
         kHeader + "TH" + "DPDPPPPPPP" + ".." + "TH" + "DPPPP" + ".." + "TH" + ".." + "....."},
        {"A with the maker flag", &a, KindOnline, "ALL", 0, true,
         kHeader + "TH" + "DPDPPPPPPP" + ".." + "TH" + "DPPPPP" + ".." + "THPP.." + "THP.." +
             "."},
        // A group named alone is listed although the group is maker-only.
        {"A maker group by name", &a, KindOnline, "MKR", 0, false, kHeader + "THPP..."},
        {"A one group", &a, KindOnline, "BAS", 0, false, kHeader + "THDPPPP..."},
        // 7 + 10 + 5 = 22: rows 8-19.
        {"B one group of 12", &b, KindFile, "CTL", 0, false, kHeader + "TH" + "PPPPPPPPPP" + "..."},
        {"B all equal, Show Diff", &b, KindFile, "CTL", 1, false, kHeader + "TH..."},
        {"A keypad", &a, KindKeypad, "ALL", 0, false,
         kHeader + "TH" + "DPDPPPPPPP" + ".." + "TH" + "DPPPP" + ".." + "TH" + ".." + "....."},
        {"another kind", &a, -1, "ALL", 0, false, kHeader},
    };
    for (const Case& k : cases) {
        // Names the case in a failure message, since the loop runs them all through the same two
        // checks.
        SCOPED_TRACE(k.name);
        driveModel = *k.model;
        driveTable = &tableA;
        maker = k.maker;
        const ReportSheet sheet = refresh(k.kind, k.group, k.showDiff);
        EXPECT_EQ(shape(sheet), k.rows);
        EXPECT_EQ(sheet.rowCount(), int(k.rows.size()));
    }
}

TEST_F(ReportBuilderTest, ParameterRowTextsAndColours)
{
    changeA(tableA);
    // DRV 3 has the default 7, so this adds a changed row whose name contains markup characters.
    tableA[3].nValue = 9;
    driveModel = a;
    driveTable = &tableA;
    const ReportSheet sheet = refresh(KindOnline, "ALL");

    // The title rows follow from the counts: DRV starts at 8, BAS at 8 + 2 + 10 + 2 = 22 and EMP
    // at 22 + 2 + 5 + 2 = 31.
    EXPECT_EQ(sheet.cell(2, 8).text, "[ ParmGroup : DRV ]");
    EXPECT_EQ(sheet.cell(2, 22).text, "[ ParmGroup : BAS ]");
    EXPECT_EQ(sheet.cell(2, 31).text, "[ ParmGroup : EMP ]");
    // These are the anchor columns. A span's text is in its first cell, so columns 4, 5, 7, 9 and
    // 11 are not read.
    const std::vector<std::string> heading = {sheet.cell(2, 9).text, sheet.cell(3, 9).text,
                                              sheet.cell(6, 9).text, sheet.cell(8, 9).text,
                                              sheet.cell(10, 9).text};
    EXPECT_EQ(heading, (std::vector<std::string>{"Code", "ParmName", "Val", "Default", "Unit"}));

    struct Row {
        int row;
        const char* code;
        const char* name;
        const char* value;
        const char* def;
        const char* unit;
        Colour fore;
    };
    // Codes have gaps, so the row follows the position in the group and not the code: DRV 99 is at
    // position 9 and lands in row 10 + 9 = 19.
    const Row rows[] = {
        {10, "0", "Acc Time", "7.5", "5.0", "sec", kDiffBlue},
        {11, "1", "Dec Time", "10.0", "10.0", "sec", kBlack},
        // The same text in both cells, and blue: 65535 is not -1.
        {12, "2", "Offset", "-1", "-1", "%", kDiffBlue},
        {13, "3", "<b>\"x'&", "9", "7", "", kDiffBlue},
        // Never read: no value and no colour.
        {14, "5", "Run Mode", "", "Run", "", kBlack},
        {15, "7", "Status Mask", "0x00FF", "0x00FF", "", kBlack},
        {16, "10", "Bits", "b00000101", "b00000101", "", kBlack},
        {19, "99", "Last", "0", "0", "", kBlack},
        {24, "0", "Jog Freq", "12.34", "10.00", "Hz", kDiffBlue},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.row);
        EXPECT_EQ(sheet.cell(2, r.row).text, r.code);
        EXPECT_EQ(sheet.cell(3, r.row).text, r.name);
        EXPECT_EQ(sheet.cell(6, r.row).text, r.value);
        EXPECT_EQ(sheet.cell(8, r.row).text, r.def);
        EXPECT_EQ(sheet.cell(10, r.row).text, r.unit);
        // Covered cells are checked as well as anchors: the colour is set on the block 2-10, and
        // cell 11 under the unit's span is left out.
        for (int col = 2; col <= 10; ++col)
            EXPECT_EQ(sheet.cell(col, r.row).fore, r.fore) << col;
        EXPECT_EQ(sheet.cell(11, r.row).fore, kBlack);
    }
}

TEST_F(ReportBuilderTest, HeaderBlock)
{
    builder.company = "ACME";
    builder.department = "Test";
    builder.user = "Kim";
    driveModel = a;
    driveTable = &tableA;
    ReportSheet sheet = refresh(KindOnline, "ALL");

    // The keys are (column, row). Labels are in columns 2 and 7, their values in 3 and 8, where
    // the two spans of the row are anchored.
    const std::map<std::pair<int, int>, std::string> texts = {
        {{2, 2}, "Com"},  {{3, 2}, "ACME"},   {{7, 2}, "Dep"},  {{8, 2}, "Test"},
        {{2, 3}, "Date"}, {{3, 3}, "2026.12.03  09:05:07"}, {{7, 3}, "User"}, {{8, 3}, "Kim"},
        {{2, 4}, "Mod"},  {{3, 4}, "RPA"},    {{7, 4}, "Ver"},  {{8, 4}, "1.03"},
        {{2, 5}, "Nod"},  {{3, 5}, kKey},     {{7, 5}, "Mode"}, {{8, 5}, "Online"}};
    for (const auto& [at, text] : texts)
        EXPECT_EQ(sheet.cell(at.first, at.second).text, text) << at.first << "," << at.second;
    for (int r = 2; r <= 5; ++r) {
        // Runs over the margins 1 and 12 too, so a frame or label colour that spills out of
        // columns 2-11 fails.
        for (int col = 1; col <= 12; ++col) {
            const Cell& cell = sheet.cell(col, r);
            const bool label = col == 2 || col == 7;
            EXPECT_EQ(cell.framed, col >= 2 && col <= 11) << col << "," << r;
            EXPECT_EQ(cell.bold, label) << col << "," << r;
            EXPECT_EQ(cell.back, label ? kLabelGreen : kWhite) << col << "," << r;
        }
    }
    EXPECT_EQ(builder.nextRow, 35) << "two rows after the last group";

    // Rewritten after the header dialog: the date stays, the texts change.
    builder.date = "2026.01.01  00:00:00";
    builder.company = "Other";
    // Writes over a sheet that already holds tables. With false the builder's own date is used and
    // not the clock, and nextRow goes back to 8, the first row below the header, although the
    // tables are still there.
    builder.WriteHeaderBlock(sheet, false);
    EXPECT_EQ(sheet.cell(3, 3).text, "2026.01.01  00:00:00");
    EXPECT_EQ(sheet.cell(3, 2).text, "Other");
    EXPECT_EQ(sheet.cell(2, 8).text, "[ ParmGroup : DRV ]") << "the tables stay";
    EXPECT_EQ(shape(sheet).substr(0, 9), kHeader + "TH");
    EXPECT_EQ(builder.nextRow, 8);
}

TEST_F(ReportBuilderTest, ModeTextNodeNameAndTheSourceThatIsNotThere)
{
    driveModel = a;
    driveTable = &tableA;
    // Gives the builder the model texts of A first, so that the file case below must replace them
    // and the later cases can show that texts are kept.
    refresh(KindOnline, "ALL");
    ASSERT_EQ(builder.modelName, "RPA");

    struct Case {
        const char* name;
        int kind;
        std::string mode;
        int rows;
        const char* modelName;  // after this refresh
        const char* version;
    };
    // The file report's node name is the current key too; a source that is
    // not found keeps the previous report's model texts.
    fileOpen = true;
    keypadBound = false;
    // The order of the cases matters. The file report comes first and sets "RPB" and "1.00"; the
    // three after it find no source and must still show those texts. Its 22 rows are 7 + 10 + 5,
    // and 7 is the header alone.
    const Case cases[] = {
        {"file", KindFile, "Offline", 22, "RPB", "1.00"},
        {"closed keypad", KindKeypad, "Key", 7, "RPB", "1.00"},
        {"user group not listed", KindUserGroup, "User", 7, "RPB", "1.00"},
        {"another kind", 7, "Err", 7, "RPB", "1.00"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Differs from the station key, so the node cell proves that it is read from the current
        // key.
        currentKey = "RTU_3";
        const ReportSheet sheet = refresh(k.kind, "CTL");
        EXPECT_EQ(sheet.cell(8, 5).text, k.mode);
        EXPECT_EQ(sheet.cell(3, 5).text, "RTU_3");
        EXPECT_EQ(sheet.rowCount(), k.rows);
        EXPECT_EQ(sheet.cell(3, 4).text, k.modelName);
        EXPECT_EQ(sheet.cell(8, 4).text, k.version);
    }

    // A bound keypad view without a value table counts as closed.
    keypadBound = true;
    // The fake keypad copies this table when it is asked, so an empty vector here gives a source
    // with a model but no values.
    tableA.clear();
    EXPECT_EQ(refresh(KindKeypad, "ALL").rowCount(), 7);
    EXPECT_EQ(builder.modelName, "RPB");

    // A file that is not open, and empty selections, give the header only.
    fileOpen = false;
    EXPECT_EQ(shape(refresh(KindFile, "ALL")), kHeader);
    EXPECT_FALSE(builder.sourceReady);
    fileOpen = true;
    // An empty group text is not the same as an unknown one: "XYZ" lists all groups, while ""
    // gives no table at all.
    EXPECT_EQ(refresh(KindFile, "").rowCount(), 7);
    builder.stationKey.clear();
    EXPECT_EQ(refresh(KindOnline, "ALL").rowCount(), 7);
}

TEST_F(ReportBuilderTest, UserGroupLayout)
{
    changeA(tableA);
    driveModel = a;
    driveTable = &tableA;
    // Negative entries, unknown groups and maker-only ones are skipped, yet
    // every entry counts a row.
    const std::vector<int> numbers = {0, 2, 101, 200, -5, 9999, 300, 104, 2147483647};
    // The name alone does not select a group, as the first entry belongs to another key. The third
    // matches name and key but comes later, so the first match is used; its single number would
    // give a sheet of 13 rows.
    groups = {{"Pump", "TCP_other", {1}}, {"Pump", kKey, numbers}, {"Pump", kKey, {1}}};
    builder.userGroupName = "Pump";

    ReportSheet sheet = refresh(KindUserGroup, "");
    // Of the nine empty rows, six belong to the skipped entries and three end the sheet.
    const std::string rows = kHeader + "THDDP" + std::string(9, '.');
    EXPECT_EQ(shape(sheet, true), rows);
    // Counts the entries as given and not the rows written: 7 + 9 + 5 = 21.
    EXPECT_EQ(sheet.rowCount(), 7 + int(numbers.size()) + 5);
    EXPECT_EQ(sheet.cell(2, 8).text, "[ UserGroup : Pump ]");
    const std::vector<std::string> heading = {
        sheet.cell(2, 9).text, sheet.cell(3, 9).text, sheet.cell(4, 9).text,
        sheet.cell(7, 9).text, sheet.cell(9, 9).text, sheet.cell(11, 9).text};
    EXPECT_EQ(heading,
              (std::vector<std::string>{"Group", "Code", "ParmName", "Val", "Default", "Unit"}));
    const std::vector<std::string> row10 = {sheet.cell(2, 10).text, sheet.cell(3, 10).text,
                                            sheet.cell(4, 10).text, sheet.cell(7, 10).text,
                                            sheet.cell(9, 10).text, sheet.cell(11, 10).text};
    EXPECT_EQ(row10, (std::vector<std::string>{"DRV", "0", "Acc Time", "7.5", "5.0", "sec"}));
    EXPECT_EQ(sheet.cell(4, 12).text, "Step 3");

    sheet = refresh(KindUserGroup, "", 1);
    // Show Diff takes out the equal row of entry 104 and lowers the count by one, while the nine
    // empty rows stay.
    EXPECT_EQ(shape(sheet, true), kHeader + "THDD" + std::string(9, '.'));

    // With the maker flag the maker-only entries are listed too.
    maker = true;
    sheet = refresh(KindUserGroup, "");
    // The maker-only entries appear at their place in the list, directly after entries 0 and 2,
    // and move "Step 3" down from row 12.
    EXPECT_EQ(findRow(sheet, 4, "Maker Trim"), 12);
    EXPECT_EQ(findRow(sheet, 4, "Factory A"), 13);
    EXPECT_EQ(findRow(sheet, 4, "Maker Only"), 14);
}

TEST_F(ReportBuilderTest, ShowDiffRemovesRowsWithTheirSpans)
{
    driveModel = b;
    driveTable = &tableB;
    tableB[11].nValue = 0;  // Fan: Off
    // Nine of the ten rows are equal and go. The one for Fan moves up to row 10, and its texts and
    // spans must arrive there together.
    const ReportSheet sheet = refresh(KindOnline, "ALL", 1);
    EXPECT_EQ(shape(sheet), kHeader + "THD...");
    EXPECT_EQ(sheet.cell(3, 10).text, "Fan");
    EXPECT_EQ(sheet.cell(6, 10).text, "Off");
    for (const Span& s : sheet.spans())
        EXPECT_LE(s.row, 10) << "no span of a removed row is left";
    // Two spans in each of the four header rows, one for the title, four for the heading and four
    // for the remaining parameter row: 17.
    EXPECT_EQ(sheet.spans().size(), 8u + 1 + 4 + 4);
}

TEST_F(ReportBuilderTest, BadInputGivesClearResults)
{
    driveModel = b;
    driveTable = &tableB;
    // An option value beyond its message's titles is shown as the number.
    tableB[3].nValue = 7;
    ReportSheet sheet = refresh(KindOnline, "CTL");
    EXPECT_EQ(sheet.cell(3, 10).text, "ＡＢＣＤＥＦＧＨＩＪ") << "a full 30-byte field";
    EXPECT_EQ(sheet.cell(10, 10).text, "ｍｍ／ｓ") << "a full 12-byte unit";
    EXPECT_EQ(sheet.cell(3, 11).text, "가속 시간");
    EXPECT_EQ(sheet.cell(3, 13).text, "<b>\"x'&");
    EXPECT_EQ(sheet.cell(6, 13).text, "7");
    EXPECT_EQ(sheet.cell(8, 13).text, "Off");

    // A table shorter than the spec: the missing entries read as unread.
    std::vector<S_PARM_VALUE> shortTable(tableB.begin(), tableB.begin() + 5);
    driveTable = &shortTable;
    sheet = refresh(KindOnline, "CTL");
    EXPECT_EQ(shape(sheet), kHeader + "TH" + "PPPDPPPPPP" + "...");
    EXPECT_EQ(sheet.cell(6, 14).text, "");

    // A spec of zero groups: the all-groups report has one row more.
    S_PARA_SPEC none{0, nullptr};
    fx::Model empty = *b;
    // A copy of model B with its parameter spec replaced. Both locals stay alive until the last
    // refresh, because driveModel points at the copy and the copy at the spec.
    empty.paraSpec = &none;
    driveModel = &empty;
    sheet = refresh(KindOnline, "ALL");
    EXPECT_EQ(shape(sheet), kHeader + ".");
    // No group has this name, so the builder lists all groups, as it does for an unknown text, and
    // the count is again 7 + 1.
    sheet = refresh(KindOnline, "CTL");
    EXPECT_EQ(sheet.rowCount(), 8);
}

// A code outside 0-99 in the data file names no table entry: the parameter
// gets no row and is not counted, and nothing reads outside a table (the
// sanitizer build checks that).
TEST_F(ReportBuilderTest, CodeOutsideTheTableGetsNoRow)
{
    std::vector<S_PARM_VALUE> table = fx::defaultTable(*c);
    driveModel = c;
    driveTable = &table;
    for (int diff : {0, 1}) {
        // Both runs look for the missing row. The full pattern is compared without Show Diff, and
        // has nine DRV rows instead of ten, so the groups below sit one row higher.
        ReportSheet sheet = refresh(KindOnline, "ALL", diff);
        EXPECT_EQ(findRow(sheet, 3, "Last"), 0);
        if (!diff) {
            EXPECT_EQ(shape(sheet), kHeader + "TH" + "PPPPPPPPP" + ".." + "TH" + "PPPPP" + ".." +
                                        "TH" + ".." + ".....");
        }
    }
    ReportSheet sheet = refresh(KindOnline, "DRV");
    // The dropped parameter is not counted either: nine rows and not ten.
    EXPECT_EQ(sheet.rowCount(), 7 + 9 + 5);

    // Neither way of naming the moved parameter works. Code 99 no longer exists in DRV, and 120
    // means code 20 of the second group, not code 120 of the first. Both are skipped but still
    // count a row, so one row and five empty ones follow the heading.
    groups = {{"G", kKey, {20, 99, 120}}};
    builder.userGroupName = "G";
    sheet = refresh(KindUserGroup, "");
    EXPECT_EQ(shape(sheet, true), kHeader + "THP" + ".....");
    EXPECT_EQ(sheet.cell(4, 10).text, "Base Freq");
}
