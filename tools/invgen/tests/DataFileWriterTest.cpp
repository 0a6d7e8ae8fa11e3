/*
 * Writes the small fixture model to a data file in the temp directory, reads it back through
 * storage::Reader into a Tree of paths and bytes, and compares counts, addresses and texts at
 * fixed record offsets. Damaged files are compared with an undamaged one, or must be refused with
 * std::invalid_argument and leave no file behind. The remaining tests check the synthetic
 * descriptions through the description reader, and the normalized text, without writing a file.
 * Calls to written() share one default file name, so a file has to be loaded with tree() before
 * the next one is written.
 */
#include "corvane/invgen/DataFileWriter.h"
#include "corvane/invgen/FileImage.h"

#include "corvane/storage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>

namespace corvane::invgen {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;

fs::path smallPath()
{
    // Without CORVANE_SOURCE_DIR the fixture is looked for from the working directory, which must
    // then be the source root.
    const char* src = std::getenv("CORVANE_SOURCE_DIR");
    return fs::path(src ? src : ".") / "tools/invgen/tests/small.json";
}

// Each call with the same name replaces the earlier file, so a returned path stands for the latest
// write only. The default is the name the fixture's newest version gives itself.
fs::path written(const Damage& damage = {}, const std::string& name = "SML_1_03.inv")
{
    const fs::path file = fs::temp_directory_path() / name;
    writeDataFile(readModel(smallPath(), ""), file, damage);
    return file;
}

// The whole file: every storage and stream by '/'-joined path, in file order,
// storages marked with a trailing '/'.
struct Tree {
    // Storages appear here only, so an omitted storage can be told from an omitted stream by the
    // trailing '/'.
    std::vector<std::string> entries;
    std::map<std::string, Bytes> streams;
};

// Depth first, with the reader's current storage as shared state: every enter() needs its leave(),
// or the siblings that follow would be looked up in the wrong place. The result goes through `t`
// because ASSERT_ macros need a function returning void; a failed one ends this level only, not
// the callers' loops.
void walk(storage::Reader& r, const std::string& prefix, Tree& t)
{
    for (const storage::Entry& e : r.children()) {
        const std::string path = prefix + e.name;
        if (e.kind == storage::EntryKind::Storage) {
            t.entries.push_back(path + "/");
            ASSERT_TRUE(r.enter(e.name));
            walk(r, path + "/", t);
            ASSERT_TRUE(r.leave());
        } else {
            t.entries.push_back(path);
            auto s = r.stream(e.name);
            ASSERT_TRUE(s);
            Bytes b(static_cast<std::size_t>(s->size()));
            // A short read counts as a failure, so the sizes compared later are those of bytes
            // really read.
            ASSERT_EQ(s->read(b), b.size());
            t.streams[path] = b;
        }
    }
}

Tree tree(const fs::path& file)
{
    storage::Reader r;
    // EXPECT rather than ASSERT, because this function returns a value.
    EXPECT_TRUE(r.open(file.string())) << r.error();
    Tree t;
    walk(r, "", t);
    return t;
}

// Copies four bytes in the host's byte order; memcpy avoids reading the byte vector through an
// int32 pointer.
std::int32_t int32At(const Bytes& b, std::size_t offset)
{
    std::int32_t v = 0;
    EXPECT_LE(offset + 4, b.size());
    std::memcpy(&v, b.data() + offset, 4);
    return v;
}

// Returns exactly `size` bytes, zeros included, so a comparison also covers the padding behind a
// short text.
std::string textAt(const Bytes& b, std::size_t offset, std::size_t size)
{
    return std::string(reinterpret_cast<const char*>(b.data()) + offset, size);
}

TEST(InvgenWriter, WritesTheLayoutOfTheDataFile)
{
    const Tree t = tree(written());
    // libgsf lists children in name order; the set of names and sizes is what counts.
    std::map<std::string, std::size_t> sizes;
    for (const auto& [path, bytes] : t.streams)
        sizes[path] = bytes.size();
    // Each size is a record count times a record size: two inputs and one output give 3 * 36 bytes
    // of terminals, and three messages with 2, 3 and 0 titles give 5 * 30 bytes of titles. Group
    // storages are named by position, so the group numbered 7 is Group-2 here.
    EXPECT_EQ(sizes, (std::map<std::string, std::size_t>{
                           {"Common Spec/Common Info", 2 * 72},
                           {"Common Spec/Total Common", 4},
                           {"Device Spec/Device Info", 100},
                           {"Device Spec/Diag Number", 3 * 4},
                           {"IO Spec/IO Func Msg Title", (2 + 2) * 30},
                           {"IO Spec/IO Info", 32},
                           {"IO Spec/Terminal Info", 3 * 36},
                           {"Init Order/Init Order Para Addr", 2 * 4},
                           {"Init Order/Total Init Order", 4},
                           {"Message Spec/Msg Title", 5 * 30},
                           {"Message Spec/Msg Title Num", 3 * 4},
                           {"Message Spec/Total Message", 4},
                           {"Parameter Spec/Group-0/Group Info", 24},
                           {"Parameter Spec/Group-0/Parameter", 100},
                           {"Parameter Spec/Group-1/Group Info", 24},
                           {"Parameter Spec/Group-1/Parameter", 200},
                           {"Parameter Spec/Group-2/Group Info", 24},
                           {"Parameter Spec/Group-2/Parameter", 100},
                           {"Parameter Spec/Total Group", 4},
                           {"Trip Spec/Comm Addr", 3 * 4},
                           {"Trip Spec/Trip Info", 32},
                           {"Trip Spec/Trip Info Data", 2 * 56},
                           {"Trip Spec/Trip Name", 5 * 30},
                       }));
    // The checks below use at(), which throws for a stream that is not there, and offsets that
    // hold only for these sizes. Stopping here keeps the size comparison as the one clear failure.
    ASSERT_FALSE(HasFailure());

    const Bytes& device = t.streams.at("Device Spec/Device Info");
    EXPECT_EQ(textAt(device, 0, 12), std::string("1.02\0\0\0\0\0\0\0\0", 12));
    EXPECT_EQ(int32At(device, 12), 11);
    // The uninterpreted bytes start at +16, so these are opaque16[0] and [2]. The 52 bytes end at
    // 68, where the address base follows.
    EXPECT_EQ(device[16], 1);
    EXPECT_EQ(device[18], 3);
    EXPECT_EQ(int32At(device, 68), 0x1000);
    EXPECT_EQ(int32At(device, 72), 3);
    EXPECT_EQ(device[76], 0xAA);
    EXPECT_EQ(int32At(device, 84), 0x307);
    // The last byte of opaque88: 88 + 7 = 95.
    EXPECT_EQ(device[95], 0xFF);
    // The EEPROM parameter is COM.90 in the group numbered 7: 0x1000 + 0x700 + 0x5A = 0x175A.
    EXPECT_EQ(int32At(device, 96), 0x1000 + 7 * 256 + 90);
    EXPECT_EQ(int32At(t.streams.at("Device Spec/Diag Number"), 8), -1);

    // Full-width texts have no terminator; the record's next field follows.
    const Bytes& drv = t.streams.at("Parameter Spec/Group-1/Parameter");
    // The second 100-byte record starts at 100 with its code. Its first name is at +4, the second
    // at 4 + 30 = 34, the unit at +84.
    EXPECT_EQ(int32At(drv, 100), 99);
    EXPECT_EQ(textAt(drv, 104, 30), "Exactly thirty bytes long name");
    EXPECT_EQ(textAt(drv, 134, 30), "Exactly thirty bytes long name");
    EXPECT_EQ(textAt(drv, 184, 12), "twelve bytes");
    // A parameter that names a message stores the index of that message in place of decimals.
    EXPECT_EQ(int32At(drv, 180), 0); // message index of NoYes
    // The group's number is kept inside the record, independent of the position in the storage
    // name.
    EXPECT_EQ(int32At(t.streams.at("Parameter Spec/Group-2/Group Info"), 0), 7);
    EXPECT_EQ(textAt(t.streams.at("Common Spec/Common Info"), 72 + 56, 10), "ten bytes!");

    // Combined streams: the first kind's records, then the second's.
    const Bytes& names = t.streams.at("Trip Spec/Trip Name");
    EXPECT_EQ(textAt(names, 30, 12), std::string("Over Current"));
    // Three trip names come first, so the warning names start at 3 * 30 = 90 and the second of
    // them is at 120.
    EXPECT_EQ(textAt(names, 90, 5), std::string("None\0", 5));
    EXPECT_EQ(textAt(names, 120, 4), "Fan\0"s);
    // Two trip words take the first eight bytes; the warning table's word follows.
    EXPECT_EQ(int32At(t.streams.at("Trip Spec/Comm Addr"), 8), 0x335);
    const Bytes& io = t.streams.at("IO Spec/IO Info");
    EXPECT_EQ(int32At(io, 0), 2);
    EXPECT_EQ(int32At(io, 12), 1);
    EXPECT_EQ(int32At(io, 24), 0x320);
    // Terminal 1 is the second input; the function address is at +32 of its 36-byte record.
    EXPECT_EQ(int32At(t.streams.at("IO Spec/Terminal Info"), 36 + 32), 0x1000 + 7 * 256 + 90);
    // Messages are stored as given: the degree sign is the readers' business.
    EXPECT_EQ(textAt(t.streams.at("Message Spec/Msg Title"), 60, 3), "\x05" "C\0"s);
}

TEST(InvgenWriter, DamageOptionsDoWhatTheySay)
{
    // Loaded before the damaged file is written over the same path.
    const Tree clean = tree(written());
    Damage d;
    // Storages are given by full path, nested ones included, and take their streams with them.
    d.omitStorages = {"Init Order", "Parameter Spec/Group-0"};
    d.omitStreams = {"Trip Spec/Trip Name"};
    d.extraStorages = {"Unknown"};
    // Two common records are 144 bytes; cutting at 100 leaves the first whole and 28 bytes of the
    // second.
    d.truncate = {{"Common Spec/Common Info", 100}};
    // Each key names one stored count, with the group position or message index as its suffix.
    // Zero, negative and very large values are written as they are; the checks below show where
    // each one lands.
    d.counts = {{"NT", 0}, {"C", 0x7FFFFFFF}, {"P1", -1}, {"T2", 4}, {"inputBits", 9}};
    // Three bytes replace the stream's twelve, so it no longer holds a whole int32.
    d.raw = {{"Device Spec/Diag Number", Bytes{1, 2, 3}}};
    const Tree t = tree(written(d));

    for (const char* gone : {"Init Order/", "Parameter Spec/Group-0/", "Trip Spec/Trip Name"})
        EXPECT_THAT(t.entries, ::testing::Not(::testing::Contains(std::string(gone))));
    // An extra storage is not left empty: it gets a stream "Data" of four bytes.
    EXPECT_EQ(t.streams.at("Unknown/Data").size(), 4u);
    EXPECT_EQ(t.streams.at("Common Spec/Common Info"),
              Bytes(clean.streams.at("Common Spec/Common Info").begin(),
                    clean.streams.at("Common Spec/Common Info").begin() + 100));
    EXPECT_EQ(t.streams.at("Device Spec/Diag Number"), (Bytes{1, 2, 3}));
    // Counts change, records stay.
    EXPECT_EQ(int32At(t.streams.at("Trip Spec/Trip Info"), 0), 0);
    EXPECT_EQ(int32At(t.streams.at("Common Spec/Total Common"), 0), 0x7FFFFFFF);
    EXPECT_EQ(int32At(t.streams.at("Parameter Spec/Group-1/Group Info"), 20), -1);
    EXPECT_EQ(t.streams.at("Parameter Spec/Group-1/Parameter"),
              clean.streams.at("Parameter Spec/Group-1/Parameter"));
    // The third message has no titles, yet its count now says 4, while no title is added.
    EXPECT_EQ(int32At(t.streams.at("Message Spec/Msg Title Num"), 8), 4);
    EXPECT_EQ(int32At(t.streams.at("IO Spec/IO Info"), 4), 9);
    EXPECT_EQ(t.streams.at("Trip Spec/Trip Info Data"), clean.streams.at("Trip Spec/Trip Info Data"));
}

TEST(InvgenWriter, NamesByGroupNumberAndInEitherCase)
{
    Damage byNumber;
    // Only the group at position 2 has a number that differs from its position, so Group-7 takes
    // the place of Group-2.
    byNumber.groupsByNumber = true;
    const Tree t = tree(written(byNumber));
    EXPECT_THAT(t.entries, ::testing::IsSupersetOf({"Parameter Spec/Group-0/",
                                                    "Parameter Spec/Group-1/",
                                                    "Parameter Spec/Group-7/"}));
    EXPECT_THAT(t.entries, ::testing::Not(::testing::Contains("Parameter Spec/Group-2/")));

    for (const NameCase c : {NameCase::Lower, NameCase::Upper}) {
        Damage d;
        d.nameCase = c;
        const Tree ct = tree(written(d));
        ASSERT_EQ(ct.entries.size(), tree(written()).entries.size());
        // Digits, spaces, '-' and '/' are neither upper nor lower case, so testing for the absence
        // of the wrong case lets them pass. The cast is needed because the ctype functions are
        // undefined for negative char values.
        for (const std::string& e : ct.entries)
            for (char ch : e)
                EXPECT_TRUE(c == NameCase::Lower ? !std::isupper(static_cast<unsigned char>(ch))
                                                 : !std::islower(static_cast<unsigned char>(ch)))
                    << e;
        // The map compares case-sensitively, so the stream is found only under the converted name.
        EXPECT_EQ(ct.streams.count(c == NameCase::Lower ? "trip spec/trip name" : "TRIP SPEC/TRIP NAME"), 1u);
    }
}

TEST(InvgenWriter, DamageThatNamesNothingIsRefused)
{
    // A file name of its own, so that the files other tests write cannot be taken for the result
    // of a refused call.
    const auto refused = [](const Damage& d) {
        EXPECT_THROW(written(d, "refused_1_00.inv"), std::invalid_argument);
        EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "refused_1_00.inv"));
    };
    Damage d;
    // The misspelling is deliberate: a path that matches no stream must be refused instead of
    // silently damaging nothing.
    d.omitStreams = {"Trip Spec/Trip Nmae"};
    refused(d);
    // Resetting leaves one mistake in each case, so a refusal cannot come from an earlier one.
    d = {};
    d.omitStorages = {"Trip Spec/Trip Name"}; // a stream, not a storage
    refused(d);
    d = {};
    d.counts = {{"XX", 1}};
    refused(d);
    d = {};
    d.counts = {{"P3", 1}}; // three groups: positions 0–2
    refused(d);
    d = {};
    // 2^32 does not fit the 32-bit count; cut to its low 32 bits it would be 0.
    d.counts = {{"NT", 0x100000000LL}};
    refused(d);
    d = {};
    // The stream has 32 bytes, so 33 would not shorten it.
    d.truncate = {{"IO Spec/IO Info", 33}};
    refused(d);
    d = {};
    // Raw bytes replace a stream; this path is a storage, and is refused even with no bytes to
    // write.
    d.raw = {{"IO Spec", {}}};
    refused(d);
}

TEST(InvgenWriter, SyntheticModelsAreReproducibleAndComplete)
{
    const Model a = readModelJson(syntheticDescription(10, 100, 1, "SYN"), "");
    // The normalized text has a line for every field, so equal text from two separate runs means
    // equal content. A change of the third argument alone has to change it.
    EXPECT_EQ(normalize(a), normalize(readModelJson(syntheticDescription(10, 100, 1, "SYN"), "")));
    EXPECT_NE(normalize(a), normalize(readModelJson(syntheticDescription(10, 100, 2, "SYN"), "")));
    ASSERT_EQ(a.groups.size(), 10u);
    for (const Group& g : a.groups)
        EXPECT_EQ(g.params.size(), 100u);
    EXPECT_GE(a.messages.size(), 10u);
    EXPECT_GE(a.common.size(), 10u);
    EXPECT_FALSE(a.io.inputs.empty());
    EXPECT_FALSE(a.trips.names.empty());
    EXPECT_FALSE(a.trips.data.empty());
    EXPECT_FALSE(a.warnings.names.empty());
    EXPECT_FALSE(a.initOrder.empty());
    // Codes run from 0 to 99 and may not repeat within a group, so 100 parameters is the most a
    // group can hold.
    EXPECT_THROW(syntheticDescription(1, 101, 1, "SYN"), std::invalid_argument);
}

// The model the online benchmarks and views run on: 10 x 100 parameters of
// every display type, speeds of both motors, nothing hidden, every default in
// its range and every option value inside its table.
TEST(InvgenWriter, SyntheticModelIsAPlainDriveWithSpeeds)
{
    const nlohmann::json doc = syntheticDescription(10, 100, 1, "SYN");
    const Model m = readModelJson(doc, "");
    // Taken from the document as a string, since the description reader leaves the content of
    // "sim" uninterpreted.
    EXPECT_EQ(doc.at("sim").at("poleWord"), "0x104");
    EXPECT_EQ(m.modelCode, 14); // a code a drive can report
    std::map<int, int> displays;
    std::map<int, int> speeds; // attribute bits 2-3
    for (const Group& g : m.groups) {
        EXPECT_EQ(g.attribute & 0x8000, 0) << g.code;
        for (const Param& p : g.params) {
            SCOPED_TRACE(g.code + "." + std::to_string(p.code));
            EXPECT_EQ(p.attribute & 0x8000, 0);
            ++displays[p.display];
            // Attribute 4 counts as 1, 8 as 2 and 12 as 3; 0 means neither bit is set.
            ++speeds[(p.attribute >> 2) & 3];
            EXPECT_LE(p.min, p.defaultValue);
            EXPECT_LE(p.defaultValue, p.max);
            // Display type 255 chooses from a message's titles. The value is an index into them,
            // so five titles need the range 0 to 4.
            if (p.display == 255) {
                const auto msg = std::find_if(m.messages.begin(), m.messages.end(),
                                              [&](const Message& x) { return x.name == p.message; });
                // ASSERT, because the next line dereferences the iterator.
                ASSERT_NE(msg, m.messages.end());
                EXPECT_EQ(p.max + 1, static_cast<int>(msg->titles.size()));
                EXPECT_EQ(p.min, 0);
            }
            // name2 falls back to the first name when it is not given, so a difference shows that
            // the description sets it.
            if (p.attribute & 0xC) {
                EXPECT_EQ(p.unit, "Hz");
                EXPECT_NE(p.name2, p.name);
            }
        }
    }
    // operator[] yields 0 for a display type that never occurred, so a missing type fails here
    // like a rare one.
    for (int d : {0, 1, 2, 3, 255})
        EXPECT_GT(displays[d], 50) << "display " << d;
    for (int bits : {0, 1, 2, 3})
        EXPECT_GT(speeds[bits], 20) << "speed bits " << bits;
}

// Fields written past the description's checks: a code outside 0-99 and an
// INT_MIN default land in the parameter record as given; what names nothing
// is refused.
TEST(InvgenWriter, ParamFieldDamageWritesTheRecordAsGiven)
{
    Damage d;
    // Each entry gives group position, parameter index, field and value. Two entries may change
    // different fields of one record.
    d.paramFields = {{1, 0, "code", 120}, {1, 1, "default", INT32_MIN}, {1, 1, "max", 40}};
    const Tree t = tree(written(d));
    const Bytes& drv = t.streams.at("Parameter Spec/Group-1/Parameter");
    EXPECT_EQ(int32At(drv, offsetof(S_PARA_INFO, nCode)), 120);
    // The neighbours stay as they were: this record's code, and the first code of group 0 below.
    EXPECT_EQ(int32At(drv, 100 + offsetof(S_PARA_INFO, nCode)), 99);
    EXPECT_EQ(int32At(drv, 100 + offsetof(S_PARA_INFO, nDefault)), INT32_MIN);
    EXPECT_EQ(int32At(drv, 100 + offsetof(S_PARA_INFO, nMax)), 40);
    EXPECT_EQ(int32At(t.streams.at("Parameter Spec/Group-0/Parameter"), 0), 0);

    // One mistake per row: group position 3 of 0–2, parameter index 2 of 0–1, an unknown field,
    // and a value of 2^32 that does not fit an int32.
    const Damage::ParamField wrong[] = {
        {3, 0, "code", 1}, {1, 2, "code", 1}, {1, 0, "colour", 1}, {1, 0, "max", 1ll << 32}};
    for (const Damage::ParamField& f : wrong) {
        SCOPED_TRACE(f.field);
        Damage bad;
        bad.paramFields = {f};
        EXPECT_THROW(written(bad), std::invalid_argument);
    }
}

TEST(InvgenNormalized, TextFieldsPrintAsStringOrHex)
{
    struct Row {
        std::string bytes;
        const char* printed;
    };
    // Trailing zeros are padding and are dropped, and a full field needs none. A zero with text
    // behind it, a lone B0, or a C2 without its second byte makes the whole field print as hex,
    // padding included. The explicit lengths keep the zeros that a plain literal would lose.
    const Row rows[] = {
        {std::string("Hz\0\0\0\0", 6), "\"Hz\""},
        {"full", "\"full\""},
        {std::string("\x05" "C\0\0", 4), "\"\\u0005C\""},
        {std::string("a\"b\\\0", 5), "\"a\\\"b\\\\\""},
        {std::string("\xC2\xB0" "C\0", 4), "\"\xC2\xB0" "C\""},
        {std::string("ab\0c", 4), "hex:61620063"},
        {std::string("\xB0" "C\0\0", 4), "hex:b0430000"},
        {std::string("\xC2\0\0", 3), "hex:c20000"},
        {std::string("\0\0", 2), "\"\""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(fieldText(r.bytes.data(), r.bytes.size()), r.printed) << r.printed;
}

TEST(InvgenNormalized, TitlesCarryTheDegreeSignAsTheReaderHandsThemOut)
{
    FileImage img;
    // Zero-fills the field and copies no terminator; `s` must not be longer than the 30 bytes.
    auto title = [](const std::string& s) {
        Title t{};
        std::memcpy(t.data(), s.data(), s.size());
        return t;
    };
    // The sign takes two bytes where 0x05 took one, and the field does not shift to make room.
    // "F/min" therefore loses its slash, and in "Cabc" the 'a' gives way to 'C' and the 'b' to a
    // zero, leaving the 'c' behind it. 0x05 before another letter stays.
    img.messages = {{title("\x05" "C"), title("\x05" "F/min"), title("\x05" "X"),
                     title("\x05" "Cabc")}};
    img.tripNames = {title("\x05" "C")};
    applyReaderFixups(img);
    EXPECT_EQ(std::string(img.messages[0][0].data(), 5), std::string("\xC2\xB0" "C\0\0", 5));
    EXPECT_EQ(std::string(img.messages[0][1].data(), 6), std::string("\xC2\xB0" "Fmin", 6));
    EXPECT_EQ(std::string(img.messages[0][2].data(), 3), std::string("\x05" "X\0", 3));
    EXPECT_EQ(std::string(img.messages[0][3].data(), 5), std::string("\xC2\xB0" "C\0c", 5));
    EXPECT_EQ(img.tripNames[0][0], '\x05'); // only message titles change

    // normalize() of a model prints what a reader hands out, so the degree sign appears here
    // although the file stores 0x05.
    const std::string text = normalize(readModel(smallPath(), ""));
    EXPECT_THAT(text, HasSubstr("messages[1].titles[0] = \"\xC2\xB0" "C\"\n"));
    EXPECT_THAT(text, HasSubstr("messages[1].titles[1] = \"\xC2\xB0" "Fmin\"\n"));
    EXPECT_THAT(text, HasSubstr("messages[1].titles[2] = \"\\u0005X\"\n"));
    EXPECT_THAT(text, HasSubstr("groups[1].params[1].name = \"Exactly thirty bytes long name\"\n"));
    EXPECT_THAT(text, HasSubstr("device.bytes88 = 00000000000000ff\n"));
    EXPECT_THAT(text, HasSubstr("diag[2] = -1\n"));
}

} // namespace
} // namespace corvane::invgen
