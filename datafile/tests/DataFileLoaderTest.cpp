/*
 * Builds small data files on disk, damages them in controlled ways, loads them and compares the
 * records handed out with what the generating model says. The damage table drives most cases: each
 * row may edit the model, names the damage, and either checks the loaded records itself or leaves
 * it to the comparison of normalized forms. Damage of this kind must still load, within time and
 * memory bounds and with exactly the expected notes. The remaining tests cover loading from
 * memory, the rewriting of message titles, and inputs that must be refused with an error text.
 */
#include "TestFiles.h"

#include "hxdatafile/DataFileLoader.h"

#include "corvane/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>

namespace corvane::datafile {
namespace {

using namespace test;

// Flattens the notes to plain strings, so that one comparison covers their number, order and
// wording.
std::vector<std::string> noteTexts(const LoadResult& r)
{
    std::vector<std::string> texts;
    for (const DamageNote& n : r.notes)
        texts.push_back(n.text());
    return texts;
}

// Compares raw bytes, so padding and pointers count too: a record holding any non-null array
// pointer is not all zero. The static object is zero-initialized before anything else, which
// clears its padding as well.
template <class T>
bool allZero(const T& record)
{
    static const T zero{};
    return std::memcmp(&record, &zero, sizeof(T)) == 0;
}

struct DamageRow {
    std::string name;
    std::function<void(invgen::Model&)> edit; // of the small model, before writing
    invgen::Damage damage;
    // What was handed out; none: exactly what the undamaged model gives.
    std::function<void(const CDataFileInfo&)> check;
    // Compared for every row, with or without a check. Left empty, it demands that the load
    // reports nothing.
    std::vector<std::string> notes;
};

std::vector<DamageRow> damageRows()
{
    std::vector<DamageRow> rows;
    // The reference returned points into the vector and dies with the next push_back. Each row
    // must therefore be filled in completely before the next one is started.
    auto row = [&rows](std::string name) -> DamageRow& {
        rows.push_back({});
        rows.back().name = std::move(name);
        return rows.back();
    };

    row("undamaged");
    row("lower-case names").damage.nameCase = invgen::NameCase::Lower;
    row("upper-case names").damage.nameCase = invgen::NameCase::Upper;
    row("unknown extra storages").damage.extraStorages = {"Extra Spec", "Group-7"};

    {
        // Only the trip record becomes zero, its array pointers included. The three groups and two
        // inputs show that the other storages are still read, and no note is expected.
        DamageRow& r = row("missing storage");
        r.damage.omitStorages = {"Trip Spec"};
        r.check = [](const CDataFileInfo& info) {
            EXPECT_TRUE(allZero(*info.tripSpec()));
            EXPECT_EQ(info.paraSpec()->nGroup, 3);
            EXPECT_EQ(info.ioSpec()->nInput, 2);
        };
    }
    {
        DamageRow& r = row("missing stream: count kept, records zero");
        r.damage.omitStreams = {"Common Spec/Common Info"};
        r.check = [](const CDataFileInfo& info) {
            ASSERT_EQ(info.commonSpec()->nCommon, 2);
            EXPECT_TRUE(allZero(info.commonSpec()->pCommon[0]));
            EXPECT_TRUE(allZero(info.commonSpec()->pCommon[1]));
        };
    }
    {
        DamageRow& r = row("stream shorter than its count: zero-filled tail");
        // Parameter records take 100 bytes here, so 150 bytes keep record 0, half of record 1 and
        // nothing of record 2, which would start at byte 200.
        r.damage.truncate = {{"Parameter Spec/Group-1/Parameter", 150}};
        r.check = [](const CDataFileInfo& info) {
            const S_GROUP_INFO& g = info.paraSpec()->pGroup[1];
            ASSERT_EQ(g.nParam, 3);
            EXPECT_EQ(g.pParam[0].nDefault, 6000);
            EXPECT_EQ(g.pParam[0].nMin, -40000);
            // Record 1 is cut after 50 bytes: the code, the first name and
            // 16 bytes of the second name survive.
            EXPECT_EQ(g.pParam[1].nCode, 5);
            EXPECT_EQ(text::field(g.pParam[1].szName), "Speed Limit");
            // These 15 characters and their terminator are exactly the 16 surviving bytes: 4 for
            // the code, 30 for the first name and 16 make 50. A longer name in the model would be
            // cut and break this line.
            EXPECT_EQ(text::field(g.pParam[1].szName2), "Speed Limit rpm");
            EXPECT_EQ(g.pParam[1].nDefault, 0);
            EXPECT_EQ(g.pParam[1].nMax, 0);
            EXPECT_TRUE(allZero(g.pParam[2]));
        };
    }
    {
        DamageRow& r = row("stream longer than needed");
        // The stream still holds two records. The stored count wins, so the second is left out
        // without a note.
        r.damage.counts = {{"C", 1}};
        r.check = [](const CDataFileInfo& info) {
            ASSERT_EQ(info.commonSpec()->nCommon, 1);
            EXPECT_EQ(text::field(info.commonSpec()->pCommon[0].szName), "Output Freq");
        };
    }
    {
        DamageRow& r = row("negative count");
        // A negative count is used as 0, and the array pointer must then be null. The note gives
        // both the stored and the used value.
        r.damage.counts = {{"C", -4}};
        r.check = [](const CDataFileInfo& info) {
            EXPECT_EQ(info.commonSpec()->nCommon, 0);
            EXPECT_EQ(info.commonSpec()->pCommon, nullptr);
        };
        r.notes = {"Common Spec/Total Common: common items: stored -4, used 0"};
    }
    {
        DamageRow& r = row("no trip names, three warning names");
        // An empty list beside a filled one shows that the two name arrays are located
        // independently: the trip names vanish and the warning names still start at W0.
        r.edit = [](invgen::Model& m) {
            m.trips.names.clear();
            m.warnings.names = {"W0", "W1", "W2"};
        };
        r.check = [](const CDataFileInfo& info) {
            const S_TRIP_SPEC& t = *info.tripSpec();
            EXPECT_EQ(t.nTrip, 0);
            EXPECT_EQ(t.pTripName, nullptr);
            ASSERT_EQ(t.nWarn, 3);
            EXPECT_EQ(text::field(t.pWarnName[0]), "W0");
            EXPECT_EQ(text::field(t.pWarnName[2]), "W2");
        };
    }
    {
        DamageRow& r = row("one group stored as Group-1: found by position");
        r.edit = [](invgen::Model& m) {
            // The initializer list copies the group before the assignment replaces the vector, so
            // taking the element from the same vector works.
            m.groups = {m.groups[1]};
            m.groups[0].number = 1;
        };
        // The only group is stored as Group-1, while position 0 leads to Group-0. The count of 1
        // stays, and the record that was not found is all zero.
        r.damage.groupsByNumber = true;
        r.check = [](const CDataFileInfo& info) {
            ASSERT_EQ(info.paraSpec()->nGroup, 1);
            EXPECT_TRUE(allZero(info.paraSpec()->pGroup[0]));
        };
    }
    {
        DamageRow& r = row("no init order");
        r.damage.omitStorages = {"Init Order"};
        r.check = [](const CDataFileInfo& info) {
            EXPECT_EQ(info.initOrder()->nInit, 0);
            EXPECT_EQ(info.initOrder()->pAddr, nullptr);
        };
    }
    {
        DamageRow& r = row("no storages");
        r.damage.omitStorages = {"Device Spec", "IO Spec",        "Trip Spec", "Message Spec",
                                 "Common Spec", "Parameter Spec", "Init Order"};
        r.check = [](const CDataFileInfo& info) {
            // With every storage gone, the result must equal an object that was never loaded, and
            // the load itself still succeeds.
            EXPECT_EQ(normalized(info), normalized(CDataFileInfo()));
        };
    }
    {
        DamageRow& r = row("count 0x7FFFFFFF: cut to the stream's records");
        // Group 0 has two parameters in its stream, so the count falls to 2 and the last real
        // record, code 99, is still there.
        r.damage.counts = {{"P0", 0x7FFFFFFF}};
        r.check = [](const CDataFileInfo& info) {
            const S_GROUP_INFO& g = info.paraSpec()->pGroup[0];
            ASSERT_EQ(g.nParam, 2);
            EXPECT_EQ(g.pParam[1].nCode, 99);
        };
        r.notes = {"Parameter Spec/Group-0/Parameter: parameters: stored 2147483647, used 2"};
    }
    {
        // 0x08000000 * 36 bytes wraps in 32 bits. The inputs take every
        // record of the stream, the outputs start after the stored count.
        DamageRow& r = row("count times size beyond 32 bits");
        r.damage.counts = {{"TI", 0x08000000}};
        r.check = [](const CDataFileInfo& info) {
            const S_IO_SPEC& io = *info.ioSpec();
            // The stream holds the two inputs followed by the one output. A count this large
            // claims all three as inputs, so Relay1 turns up as input 2 and nothing is left for
            // the output, which is zero-filled.
            ASSERT_EQ(io.nInput, 3);
            EXPECT_EQ(text::field(io.pInput[2].szName), "Relay1");
            ASSERT_EQ(io.nOutput, 1);
            EXPECT_TRUE(allZero(io.pOutput[0]));
        };
        r.notes = {"IO Spec/Terminal Info: input terminals: stored 134217728, used 3"};
    }
    {
        DamageRow& r = row("offered bits clamped to the terminals");
        // The model has two inputs and one output: 9 is cut to 2 and -1 is raised to 0. Offered
        // bits index terminal records, so a larger value would lead past the array.
        r.damage.counts = {{"inputBits", 9}, {"outputBits", -1}};
        r.check = [](const CDataFileInfo& info) {
            EXPECT_EQ(info.ioSpec()->nInputBits, 2);
            EXPECT_EQ(info.ioSpec()->nOutputBits, 0);
        };
        r.notes = {"IO Spec/IO Info: offered input bits: stored 9, used 2",
                   "IO Spec/IO Info: offered output bits: stored -1, used 0"};
    }
    {
        DamageRow& r = row("zero-filled records of the whole file bounded");
        // Both streams hold two records. The common items may grow to 40000 with zero-filled ones
        // and without a note, after which the init order falls back to its two stored entries.
        r.damage.counts = {{"C", 40000}, {"I", 40000}};
        r.check = [](const CDataFileInfo& info) {
            ASSERT_EQ(info.commonSpec()->nCommon, 40000);
            EXPECT_EQ(text::field(info.commonSpec()->pCommon[1].szName), "Command Freq");
            EXPECT_TRUE(allZero(info.commonSpec()->pCommon[39999]));
            ASSERT_EQ(info.initOrder()->nInit, 2);
            EXPECT_EQ(info.initOrder()->pAddr[1], 0x110B);
        };
        r.notes = {"Init Order/Init Order Para Addr: init order entries: stored 40000, used 2"};
    }
    return rows;
}

TEST(DataFileLoader, DamageTable)
{
    const fs::path dir = freshDir("damage");
    for (DamageRow& r : damageRows()) {
        // Names the row in every failure message. A failed ASSERT inside a check leaves only that
        // lambda, while one in this loop ends the test and skips the remaining rows.
        SCOPED_TRACE(r.name);
        invgen::Model model = smallModel();
        if (r.edit)
            r.edit(model);
        const fs::path file = writeInto(dir, model, r.damage);

        CDataFileInfo info(file.string());
        const auto start = std::chrono::steady_clock::now();
        const LoadResult result = loadDataFile(file.string(), info);
        const auto elapsed = std::chrono::steady_clock::now() - start;

        ASSERT_TRUE(result.ok) << result.error;
        // The bounds, one second and 16 MiB, matter for the rows with huge counts: 0x7FFFFFFF
        // parameters of 100 bytes would need over 200 GB if the count were believed.
        EXPECT_LT(elapsed, std::chrono::seconds(1));
        EXPECT_LT(result.bytesAllocated, 16u << 20);
        EXPECT_EQ(noteTexts(result), r.notes);
        if (r.check)
            r.check(info);
        else
            EXPECT_EQ(normalized(info), invgen::normalize(model));
    }
}

TEST(DataFileLoader, MemoryBytesLoadAsTheFile)
{
    const fs::path file = writeInto(freshDir("memory"), smallModel());
    const std::string bytes = readBytes(file);
    CDataFileInfo info;
    // The span only borrows the bytes, so the string has to outlive the call.
    const LoadResult result = loadDataFile(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), info);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(normalized(info), invgen::normalize(smallModel()));
}

TEST(DataFileLoader, DegreeSignInMessageTitlesOnly)
{
    const fs::path file = writeInto(freshDir("degree"), smallModel());
    CDataFileInfo info;
    ASSERT_TRUE(loadDataFile(file.string(), info).ok);

    const S_MSG_TITLE& temp = info.messageSpec()->pMsg[1];
    ASSERT_EQ(temp.nTitles, 3);
    // Takes an explicit length so that the zero bytes after a title are compared too; building
    // from the bare pointer would stop at the first one.
    auto bytes = [](const char* title, std::size_t n) { return std::string(title, n); };
    // The literal is split because a hex escape takes in every hex digit that follows, and C is
    // one. Stored 05 43 00 becomes C2 B0 43, the UTF-8 degree sign and the letter.
    EXPECT_EQ(bytes(temp.pTitle[0], 5), std::string("\xC2\xB0" "C\0\0", 5));
    // 'F' rewrites three bytes and keeps the rest of the field.
    EXPECT_EQ(bytes(temp.pTitle[1], 7), std::string("\xC2\xB0" "Fmin\0", 7));
    // After the 05 byte only C and F are rewritten in these titles; X stays as stored.
    EXPECT_EQ(bytes(temp.pTitle[2], 3), std::string("\x05" "X\0", 3));
    // Function titles are handed out as stored.
    EXPECT_EQ(bytes(info.ioSpec()->pInputTitle[2], 3), std::string("\x05" "C\0", 3));
}

TEST(DataFileLoader, FilesThatAreNoCompoundFileFail)
{
    const fs::path dir = freshDir("broken");
    const std::string good = readBytes(writeInto(dir, smallModel()));
    // Guards the cuts below: with a shorter file, substr could return the whole content and the
    // case would test nothing.
    ASSERT_GT(good.size(), 2048u);

    // A compound file starts with a 512-byte header. The cuts end within it, right after it, and
    // 512 bytes before the end of the file.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"text", "Device Spec\nIO Spec\n"},
        {"cut inside the header", good.substr(0, 300)},
        {"cut after the header", good.substr(0, 512)},
        {"cut before the last sector", good.substr(0, good.size() - 512)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const fs::path file = dir / (name + ".inv");
        writeBytes(file, bytes);
        CDataFileInfo info;
        const LoadResult result = loadDataFile(file.string(), info);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.error.empty());
    }
}

} // namespace
} // namespace corvane::datafile
