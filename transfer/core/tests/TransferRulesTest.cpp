// The write filter, the listed count, the answer rule, the version gates,
// the compatibility check, the station combo and the compare rows.
#include "corvane/transfercore/TransferRules.h"

#include "SmallModel.h"

#include <gtest/gtest.h>

#include <map>

using namespace corvane;
using namespace corvane::transfercore;

// Checks the transfer rules one function at a time, mostly by running a table of inputs with the
// expected result beside each row. The functions keep no state, so the tests need no host and can
// run in any order. Texts come through a lookup that finds nothing, which brings out the built-in
// wording. The compare tests take default tables from the small model, edit single slots and wrap
// each table with its spec into a CompareSide, so each listed row can be traced to an edit or to a
// difference in size.
TEST(WriteFilter, AttributesAddressAndPass)
{
    // Each row changes one thing against the first. Bits 0x1, 0x4000 and 0x8000 stop the regular
    // pass only, and 0x8000 does so on the group as well. Bit 0x2 stops neither. Address 0 stops
    // both, since it is checked before the pass is looked at.
    struct Case {
        int groupAttr, parmAttr, addr;
        bool pass1, pass2;
    } cases[] = {
        {0, 0, 0x100, true, true},       {0, 0x1, 0x100, true, false},
        {0, 0x4000, 0x100, true, false}, {0x8000, 0, 0x100, true, false},
        {0, 0x8000, 0x100, true, false}, {0, 0, 0, false, false},
        {0, 0x2, 0x100, true, true},     {0x8000, 0x1, 0, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShouldWrite(c.groupAttr, c.parmAttr, c.addr, WritePass::InitOrder), c.pass1)
            << std::hex << c.groupAttr << " " << c.parmAttr << " " << c.addr;
        EXPECT_EQ(ShouldWrite(c.groupAttr, c.parmAttr, c.addr, WritePass::Regular), c.pass2)
            << std::hex << c.groupAttr << " " << c.parmAttr << " " << c.addr;
    }
    // Listing follows the maker flag; writing never does.
    EXPECT_FALSE(IsListed(0x8000, 0, false));
    EXPECT_TRUE(IsListed(0x8000, 0x8000, true));
    // Read-only parameters are listed although they are not written: an upload still wants their
    // values.
    EXPECT_TRUE(IsListed(0, 0x1, false));
}

TEST(WriteFilter, ListedCount)
{
    // Trim and Offset have attribute 0 themselves and are hidden through their group, so the
    // counts are 2 + 4 + 0 = 6 without the flag and 3 + 4 + 2 = 9 with it.
    smallmodel::Spec spec = smallmodel::SmallModel();
    // DRV 3 (one hidden), BAS 4, MAK hidden group with 2.
    EXPECT_EQ(CountListed(&spec.spec, false), 6);
    EXPECT_EQ(CountListed(&spec.spec, true), 9);
    EXPECT_EQ(CountListed(nullptr, true), 0);
}

TEST(AnswerRule, RefusedAndUnanswered)
{
    // The statuses sit around the edges of the refused range: 9 is just below 10 to 15 and counts
    // as silence. The last two rows show that a failed call outweighs the status, even 0 or 12.
    struct Case {
        int call, status;
        Answer answer;
    } cases[] = {
        {0, 0, Answer::Accepted},    {0, 1, Answer::Refused},     {0, 10, Answer::Refused},
        {0, 12, Answer::Refused},    {0, 15, Answer::Refused},    {0, 3, Answer::Unanswered},
        {0, 4, Answer::Unanswered},  {0, 5, Answer::Unanswered},  {0, 9, Answer::Unanswered},
        {0, 100, Answer::Unanswered}, {-1, 0, Answer::Unanswered}, {2, 12, Answer::Unanswered},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyAnswer(c.call, c.status), c.answer) << c.call << " " << c.status;
}

namespace {

// An empty string stands for a key that the language file lacks.
TextLookup noTexts()
{
    return [](std::string_view, std::string_view) { return std::string(); };
}

} // namespace

TEST(VersionGates, DriveDownload)
{
    // Against code version 103, 203 has another major, which is refused; 102 has a lower minor,
    // which asks. A file at 103 is too new for a drive at 102. The model row has equal versions,
    // so only the model can refuse it.
    struct Case {
        int fileModel, fileCode, driveModel, driveCode;
        GateVerdict verdict;
        std::string text;
    } cases[] = {
        {7, 103, 7, 103, GateVerdict::Accept, ""},
        {6, 103, 7, 103, GateVerdict::Refuse, "File and Drive has different model"},
        {7, 203, 7, 103, GateVerdict::Refuse,
         "File and Drive has same model\nCode Version is different\nStop process"},
        {7, 103, 7, 102, GateVerdict::Refuse,
         "The download is not available since the downloaded file is higher than the version "
         "of inverter"},
        {7, 102, 7, 103, GateVerdict::Ask,
         "The downloaded file is lower than the version of inverter\nWill you download?"},
    };
    for (const Case& c : cases) {
        const GateResult r =
            DriveDownloadGate(c.fileModel, c.fileCode, c.driveModel, c.driveCode, noTexts());
        EXPECT_EQ(r.verdict, c.verdict) << c.fileCode << " " << c.driveCode;
        EXPECT_EQ(r.text, c.text);
    }
    // The language file's texts win.
    const GateResult r = DriveDownloadGate(6, 100, 7, 100, [](std::string_view s, std::string_view k) {
        // Answers for this one section and key only, so a gate that looked up any other would fall
        // back on its built-in text.
        return s == "Dialog Up/Download" && k == "Msg14" ? std::string("Other model") : std::string();
    });
    EXPECT_EQ(r.text, "Other model");
}

TEST(VersionGates, KeypadDownload)
{
    // The versions are written in hex but split in decimal: 0x0102 is 258, major 2 and minor 58.
    // Adding 100 gives 358 and so another major, while 0x0103 and 0x0101 move the minor by one.
    struct Case {
        int fileModel, fileCode, padVersion;
        GateVerdict verdict;
        std::string text;
    } cases[] = {
        {7, 0x0102, 0x0102, GateVerdict::Accept, ""},
        {6, 0x0102, 0x0102, GateVerdict::Refuse,
         "TM6 does not support Keypad \nKeypad is supported by RK4 Model"},
        {7, 0x0102 + 100, 0x0102, GateVerdict::Refuse, "Code Version is different \nStop process"},
        {7, 0x0103, 0x0102, GateVerdict::Refuse,
         "The download is not available since the downloaded file is higher than the version "
         "of keypad"},
        {7, 0x0101, 0x0102, GateVerdict::Ask,
         "The downloaded file is lower than the version of keypad\nWill you download?"},
    };
    for (const Case& c : cases) {
        // The name passed in is the file model's and appears in the other-model text only; RK4 in
        // that text is part of the built-in wording.
        const GateResult r =
            KeypadDownloadGate(c.fileModel, c.fileCode, 7, c.padVersion, "TM6", noTexts());
        EXPECT_EQ(r.verdict, c.verdict) << c.fileCode;
        EXPECT_EQ(r.text, c.text);
    }
}

TEST(Compare, CheckCompatible)
{
    // Equal code versions are enough even when the data-file versions are far apart: 0x144 is 324
    // and 0x100 is 256. Otherwise the hundreds decide: 256 and 258 both give 2, but 0x12B is 299
    // and 0x12C is 300, so 2 meets 3 and the pair is refused.
    struct Case {
        int m1, m2, d1, d2, c1, c2;
        CompareVerdict verdict;
    } cases[] = {
        {7, 6, 0x100, 0x100, 100, 100, CompareVerdict::OtherModel},
        {7, 7, 0x100, 0x144, 103, 103, CompareVerdict::Accept},
        {7, 7, 0x100, 0x102, 100, 102, CompareVerdict::Accept},
        {7, 7, 0x12B, 0x12C, 100, 102, CompareVerdict::OtherCodeVersion},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckCompatible(c.m1, c.m2, c.d1, c.d2, c.c1, c.c2), c.verdict)
            << std::hex << c.d1 << " " << c.d2;
}

TEST(Compare, StationComboOrder)
{
    std::vector<std::string> items;
    // Length is compared before the number, so 2 goes in front of the longer "10", 1 in front of
    // "2", and the second 2 passes "1" and stops at the first "2".
    for (int n : {10, 2, 1, 2})
        InsertStationNumber(items, n);
    EXPECT_EQ(items, (std::vector<std::string>{"1", "2", "2", "10"}));
    // Equal numbers go before the existing one.
    std::vector<std::string> two{"2"};
    EXPECT_EQ(InsertStationNumber(two, 2), 0);
}

namespace {

// The two sides of a compare. Both start from the same defaults, so a row appears only because of
// an edit.
struct Tables {
    std::vector<S_PARM_VALUE> a, b;
};

// Makes rows easy to find by group and code, but loses their order and would merge duplicates. The
// row counts above all need distinct keys; order is checked on the plain vector in the
// shorter-side test.
std::map<std::pair<int, int>, ResultRow> byIndex(const std::vector<ResultRow>& rows)
{
    std::map<std::pair<int, int>, ResultRow> m;
    for (const ResultRow& r : rows)
        m[{r.group, r.code}] = r;
    return m;
}

} // namespace

TEST(Compare, FillResultsRows)
{
    smallmodel::Spec spec = smallmodel::SmallModel();
    Tables t{spec.Defaults(), spec.Defaults()};
    // The table's length and the spec are given separately because the smaller of the two sets a
    // side's size. No message spec is passed.
    auto side = [&](std::vector<S_PARM_VALUE>& v, const S_PARA_SPEC* s) {
        return CompareSide{parm::CParmValueTable(v.data(), static_cast<int>(v.size())), s,
                           nullptr};
    };
    // Identical tables: no rows.
    EXPECT_TRUE(FillResults(side(t.a, &spec.spec), side(t.b, &spec.spec), true, "Not Exist").empty());

    t.b[0 * 100 + 1].nValue = 77;                  // DRV 1 differs: listed
    t.b[0 * 100 + 2] = {0, 0};                     // DRV 2 never read on side 2: not listed
    // 600 becomes 66136, whose low 16 bits are still 600, so for display type 0 the values count
    // as equal.
    t.b[1 * 100 + 1].nValue += 0x10000;            // BAS 1 (type 0) differs above bit 15 only
    t.b[0 * 100 + 9].nValue = 5;                   // DRV 9 hidden
    t.a[0 * 100 + 2].nValue = 3;
    const auto off = byIndex(FillResults(side(t.a, &spec.spec), side(t.b, &spec.spec), false, "X"));
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(off.at({0, 1}).groupName, "DRV");
    EXPECT_EQ(off.at({0, 1}).name, "Acc Time");
    // The default 50 with one decimal place reads "5.0", and 77 reads "7.7".
    EXPECT_EQ(off.at({0, 1}).value1, "5.0");
    EXPECT_EQ(off.at({0, 1}).value2, "7.7");
    EXPECT_EQ(off.at({0, 1}).unit, "sec");
    const auto on = byIndex(FillResults(side(t.a, &spec.spec), side(t.b, &spec.spec), true, "X"));
    // The flag adds DRV 9, where 1 meets 5. DRV 2 stays out, as its slot on side 2 has no address.
    EXPECT_EQ(on.size(), 2u);
    EXPECT_TRUE(on.count({0, 9}));
}

// The keypad's entries carry keypad addresses, a drive's its own: a value
// that differs is listed all the same, an entry never read still is not.
TEST(Compare, FillResultsAcrossAddressBases)
{
    smallmodel::Spec spec = smallmodel::SmallModel();
    std::vector<S_PARM_VALUE> drive = spec.Defaults(), keypad = spec.Defaults();
    // Empty slots must stay at 0; shifting them as well would make them look as if they held a
    // value.
    for (S_PARM_VALUE& e : keypad)
        if (e.nAddr != 0)
            e.nAddr += 0x1000;
    keypad[0 * 100 + 1].nValue = 77; // DRV 1 differs
    keypad[0 * 100 + 2] = {0, 61};   // DRV 2 differs, never read on the keypad
    auto side = [&](std::vector<S_PARM_VALUE>& v) {
        return CompareSide{parm::CParmValueTable(v.data(), static_cast<int>(v.size())), &spec.spec,
                           nullptr};
    };
    // Both sides have 300 slots, so side 2 gives the spec either way round, and swapping the sides
    // must not change which rows are listed.
    for (const bool keypadFirst : {true, false}) {
        const auto rows = byIndex(keypadFirst ? FillResults(side(keypad), side(drive), false, "X")
                                              : FillResults(side(drive), side(keypad), false, "X"));
        ASSERT_EQ(rows.size(), 1u) << keypadFirst;
        EXPECT_TRUE(rows.count({0, 1}));
    }
}

TEST(Compare, FillResultsShorterSide)
{
    smallmodel::Spec big = smallmodel::SmallModel();
    smallmodel::Spec small = smallmodel::SmallModel(/*groups=*/2);
    std::vector<S_PARM_VALUE> a = big.Defaults(), b = small.Defaults();
    auto side = [](std::vector<S_PARM_VALUE>& v, const S_PARA_SPEC* s) {
        return CompareSide{parm::CParmValueTable(v.data(), static_cast<int>(v.size())), s,
                           nullptr};
    };
    // The third group (MAK, hidden) exists only on side 1.
    auto rows = FillResults(side(a, &big.spec), side(b, &small.spec), true, "Not Exist");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].group, 2);
    EXPECT_EQ(rows[0].value2, "Not Exist");
    EXPECT_NE(rows[0].value1, "Not Exist");
    // Swapped, the absent text has to move to the first column: it follows the shorter side.
    rows = FillResults(side(b, &small.spec), side(a, &big.spec), true, "Not Exist");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].value1, "Not Exist");

    // A table shorter than its spec is read within bounds.
    std::vector<S_PARM_VALUE> shortTable(150);
    // This side's size is the smaller of 300 and 150. Slot 101 is still inside it, so BAS 1 is
    // compared, 999 against 600, and comes first. From 150 on only the other side has entries, so
    // BAS 90 and the MAK rows get the absent text.
    for (int i = 0; i < 150; ++i)
        shortTable[i] = a[i];
    shortTable[101].nValue = 999;
    rows = FillResults(side(shortTable, &big.spec), side(a, &big.spec), true, "Not Exist");
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].group, 1);
    EXPECT_EQ(rows[0].code, 1);
    for (const ResultRow& r : rows) {
        if (r.group == 2) {
            EXPECT_EQ(r.value1, "Not Exist");
        }
    }
}

TEST(StatusLines, Formats)
{
    EXPECT_EQ(DriveStatusLine("Upload...", "DRV", 9, "Acc Time"), "Upload... [DRV][9] Acc Time");
    // An empty prefix still leaves its separating space at the front.
    EXPECT_EQ(KeypadUploadStatusLine("", "BAS", "Freq"), " [BAS] Freq");
    EXPECT_EQ(KeypadDownloadStatusLine("BAS", 12, "Freq"), "[BAS][12] Freq");
    // Built-in texts: the keypad's Msg08/Msg09 have none; the Korean labels.
    EXPECT_EQ(UpDownText(noTexts(), "Msg08"), "Download Success");
    // The same key has a built-in text for a drive but none for the keypad, so the flag alone
    // makes the difference.
    EXPECT_EQ(UpDownText(noTexts(), "Msg08", true), "");
    EXPECT_EQ(UpDownText(noTexts(), "Msg05"), "");
    // The label's bytes are spelled as escapes, so the comparison does not depend on the encoding
    // this source is saved in.
    EXPECT_EQ(UpDownText(noTexts(), "Msg03"), "Upload : Keypad -> \xED\x8C\x8C\xEC\x9D\xBC");
    EXPECT_EQ(MessageText(noTexts(), "AppMsg01"), "Status is Communicaion Error");
}
