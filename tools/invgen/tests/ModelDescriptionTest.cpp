/*
 * Reads the fixture small.json into models and checks both of its versions field by field, with
 * parameter references seen through the bus addresses they resolve to. A table of single changes,
 * made to a parsed copy, then checks that a bad description is refused with the right JSON path
 * and reason. The expected values are those of the fixture, so an edit to small.json has to be
 * carried over here and to the writer's tests, which read the same file.
 */
#include "corvane/invgen/ModelDescription.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace corvane::invgen {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::filesystem::path smallPath()
{
    // When the variable is unset, the path is relative to the working directory.
    const char* src = std::getenv("CORVANE_SOURCE_DIR");
    return std::filesystem::path(src ? src : ".") / "tools/invgen/tests/small.json";
}

// Parses the file anew on each call, so a change made for one refusal cannot reach the next.
json smallDoc()
{
    std::ifstream in(smallPath());
    return json::parse(in);
}

// The result refers into `m`, so the model must be a named object that outlives it. A missing
// parameter throws, which fails the test at once.
const Param& param(const Model& m, const std::string& group, int code)
{
    for (const Group& g : m.groups)
        if (g.code == group)
            for (const Param& p : g.params)
                if (p.code == code)
                    return p;
    throw std::runtime_error("no parameter " + group + "." + std::to_string(code));
}

TEST(InvgenDescription, NewestVersionIsResolved)
{
    const Model m = readModel(smallPath(), "");
    EXPECT_EQ(m.model, "SML");
    EXPECT_EQ(m.modelCode, 11);
    EXPECT_EQ(m.addressBase, 0x1000);
    EXPECT_EQ(m.version, "1.02");
    EXPECT_EQ(m.codeVersion, "1.03");
    EXPECT_EQ(m.fileName(), "SML_1_03.inv");
    EXPECT_THAT(m.diag, ElementsAre(7, -1, -1));
    // Index i is byte 16 + i of the device record.
    EXPECT_EQ(m.opaque16[0], 1);
    EXPECT_EQ(m.opaque16[2], 3);
    EXPECT_EQ(m.opaque16[3], 0);
    EXPECT_EQ(m.opaque76[0], 0xAA);
    EXPECT_EQ(m.opaque88[7], 0xFF);

    // Group numbers: the position unless given; addresses number × 256 + code + base.
    ASSERT_EQ(m.groups.size(), 3u);
    EXPECT_EQ(m.groups[0].number, 0);
    EXPECT_EQ(m.groups[0].attribute, 0x8000);
    EXPECT_EQ(m.groups[1].number, 1);
    EXPECT_EQ(m.groups[2].number, 7);
    // DRV is at position 1 and gives no number: 0x1000 + 0x100 + 0x63 = 0x1163. COM gives the
    // number 7, so its addresses do not depend on its position.
    EXPECT_EQ(param(m, "DRV", 99).address, 0x1000 + 256 + 99);
    EXPECT_EQ(m.eepromAddress, 0x1000 + 7 * 256 + 90);
    EXPECT_EQ(m.poleWordAddress, 0x307);

    const Param& acc = param(m, "DRV", 1);
    EXPECT_EQ(acc.name2, "Acc Time rpm");
    EXPECT_EQ(acc.decimals, 1);
    EXPECT_EQ(acc.attribute, 4);
    const Param& full = param(m, "DRV", 99);
    // Thirty bytes is the longest name accepted; the refusal table tries 31.
    EXPECT_EQ(full.name.size(), nameSize);
    EXPECT_EQ(full.name2, full.name); // the second name defaults to the first
    EXPECT_EQ(full.message, "NoYes");
    // NoYes is the first message, so its index is 0, which looks just like zero decimals. The
    // common item below that uses "Unit" shows the index more clearly.
    EXPECT_EQ(full.decimals, 0);
    EXPECT_EQ(param(m, "COM", 90).decimals, 0);

    ASSERT_EQ(m.messages.size(), 3u);
    EXPECT_EQ(m.messages[1].titles[0], "\x05" "C");
    // A message without titles is allowed and keeps its index.
    EXPECT_TRUE(m.messages[2].titles.empty());
    ASSERT_EQ(m.common.size(), 2u);
    EXPECT_EQ(m.common[0].carried, 3000);
    EXPECT_EQ(m.common[0].flags, 9);
    EXPECT_EQ(m.common[1].address, 0x1000 + 256 + 1);
    EXPECT_EQ(m.common[1].decimals, 1); // message "Unit"

    EXPECT_EQ(m.io.inputs[0].function, 0x1000 + 256 + 99);
    EXPECT_EQ(m.io.inputs[1].function, 0x1000 + 7 * 256 + 90);
    // Not a parameter of this model: 0x2000 less the base is 16 * 256, and no group has the number
    // 16. A plain number is used as the address itself.
    EXPECT_EQ(m.io.outputs[0].function, 0x2000);
    EXPECT_THAT(m.io.inputTitles, ElementsAre("No", "Yes"));
    EXPECT_THAT(m.io.outputTitles, ElementsAre("None", "Run"));
    EXPECT_EQ(m.io.inputStatus, 0x320);

    // The empty last name is kept, so the table still has three rows.
    EXPECT_THAT(m.trips.names, ElementsAre("None", "Over Current", ""));
    EXPECT_THAT(m.trips.words, ElementsAre(0x331, 0x332));
    EXPECT_EQ(m.warnings.codeAddress, 0x334);
    ASSERT_EQ(m.warnings.data.size(), 1u);
    EXPECT_EQ(m.warnings.data[0].display, 255);
    // The given order is kept, not sorted by address: DRV.99 comes before the parameter at the
    // base address.
    EXPECT_THAT(m.initOrder, ElementsAre(0x1000 + 256 + 99, 0x1000));
    // Hex strings inside "sim" stay strings, unlike numbers elsewhere in the description.
    EXPECT_EQ(m.sim, json::parse(R"({"capacity": "0x4A55", "registers": {"a": 1, "b": 2}})"));
}

TEST(InvgenDescription, OlderVersionAppliesEditsAndSimOverrides)
{
    // Code version and data-file version are separate texts: the newest entry has 1.03 and 1.02.
    EXPECT_THAT(listVersions(smallPath()),
                ElementsAre(VersionInfo{"1.03", "1.02"}, VersionInfo{"1.00", "1.00"}));

    const Model m = readModel(smallPath(), "1.00");
    EXPECT_EQ(m.codeVersion, "1.00");
    EXPECT_EQ(m.version, "1.00");
    EXPECT_EQ(m.fileName(), "SML_1_00.inv");
    // MAK dropped: DRV moves to position (and number) 0; COM keeps its own number.
    ASSERT_EQ(m.groups.size(), 2u);
    EXPECT_EQ(m.groups[0].code, "DRV");
    EXPECT_EQ(m.groups[0].number, 0);
    ASSERT_EQ(m.groups[0].params.size(), 1u);
    EXPECT_EQ(m.groups[0].params[0].defaultValue, 50);
    // References and addresses are resolved after the edits. DRV now has number 0, so its code 1
    // moves from 0x1101 to 0x1001.
    EXPECT_EQ(m.groups[0].params[0].address, 0x1000 + 1);
    EXPECT_THAT(m.initOrder, ElementsAre(0x1000 + 1));
    EXPECT_EQ(m.io.inputs[0].function, 0x1000 + 7 * 256 + 90);
    // A JSON merge patch: "b" removed, "c" added, the rest kept.
    EXPECT_EQ(m.sim, json::parse(R"({"capacity": "0x4A55", "registers": {"a": 1, "c": 3}})"));

    // A version that is not listed is refused; the nearest one is not taken in its place.
    EXPECT_THROW(readModel(smallPath(), "1.01"), DescriptionError);
}

TEST(InvgenDescription, SetsAndRenameApplyAfterTheVersionEdits)
{
    // Paths count in the edited content: groups[0] is DRV here because this version has already
    // dropped MAK. The sets come before addresses are computed, so with base 0 DRV.1 gets 0 * 256
    // + 1 + 0 = 1. Renaming changes the file name but not its version part.
    const Model m = readModel(smallPath(), "1.00",
                              {{"addressBase", 0}, {"groups[0].params[0].name", "Renamed"}}, "SML5");
    EXPECT_EQ(m.model, "SML5");
    EXPECT_EQ(m.fileName(), "SML5_1_00.inv");
    EXPECT_EQ(m.addressBase, 0);
    EXPECT_EQ(m.groups[0].params[0].name, "Renamed");
    EXPECT_EQ(m.groups[0].params[0].address, 1);
}

struct Refusal {
    const char* pointer; // where the fixture is changed (JSON pointer)
    json value;
    const char* path;    // the path the refusal must name
    const char* reason;  // a part of its reason
};

class InvgenRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(InvgenRefusal, NamesPathAndReason)
{
    const Refusal& r = GetParam();
    json doc = smallDoc();
    // Replaces the value at the pointer, or adds the key when it is absent, as the row with the
    // misspelled key needs.
    doc[json::json_pointer(r.pointer)] = r.value;
    try {
        // All versions are read, because a mistake inside an older version's edits need not show
        // while the newest is read. FAIL is reached only when every one was accepted.
        for (const VersionInfo& v : listVersionsJson(doc))
            readModelJson(doc, v.codeVersion);
        FAIL() << "accepted " << r.pointer << " = " << r.value.dump();
    } catch (const DescriptionError& e) {
        // The path must match exactly; of the reason only a part is compared, so its wording can
        // grow.
        EXPECT_EQ(e.path, r.path) << e.what();
        EXPECT_THAT(e.reason, HasSubstr(r.reason)) << e.what();
    }
}

const std::string longName(31, 'n');

// Each row breaks one rule, mostly just past its limit: 13 bytes for a 12-byte unit or group code,
// 11 for the 10-byte common unit, 2147483648 as INT32_MAX + 1, three input bits with two inputs.
// "DRV.98" names a known group without that code, "XYZ.1" an unknown group, and the two give
// different reasons. "12" is refused because a number in a string needs the 0x prefix. The key
// "defualt" is misspelled on purpose.
INSTANTIATE_TEST_SUITE_P(
    Table, InvgenRefusal,
    ::testing::Values(
        Refusal{"/groups/1/params/1/message", "Nope", "groups[1].params[1].message", "unknown message"},
        Refusal{"/io/inputTitles", "Nope", "io.inputTitles", "unknown message"},
        Refusal{"/initOrder/1", "DRV.98", "initOrder[1]", "dangling reference"},
        Refusal{"/io/inputs/0/function", "XYZ.1", "io.inputs[0].function", "no such group"},
        Refusal{"/eepromAddress", json{{"group", 3}, {"code", 90}}, "eepromAddress", "dangling reference"},
        Refusal{"/groups/1/params/1/code", 1, "groups[1].params[1].code", "duplicate code"},
        Refusal{"/groups/1/params/1/code", 100, "groups[1].params[1].code", "outside 0–99"},
        Refusal{"/groups/1/params/1/code", -1, "groups[1].params[1].code", "outside 0–99"},
        Refusal{"/groups/1/params/0/name", longName, "groups[1].params[0].name", "too long"},
        Refusal{"/groups/1/params/0/unit", "thirteen byte", "groups[1].params[0].unit", "too long"},
        Refusal{"/common/0/unit", "eleven byte", "common[0].unit", "too long"},
        Refusal{"/groups/0/code", "ThirteenBytes", "groups[0].code", "too long"},
        Refusal{"/messages/0/titles/1", longName, "messages[0].titles[1]", "too long"},
        Refusal{"/trips/warnings/names/0", longName, "trips.warnings.names[0]", "too long"},
        Refusal{"/model", "../x", "model", "not safe"},
        Refusal{"/model", "RK 4", "model", "not safe"},
        Refusal{"/version", "1.2", "version", "not M.mm"},
        Refusal{"/codeVersion", "1_03", "codeVersion", "not M.mm"},
        Refusal{"/versions/0/dataFileVersion", "1.000", "versions[0].dataFileVersion", "not M.mm"},
        Refusal{"/versions/0/codeVersion", "1.03", "versions[0].codeVersion", "duplicate code version"},
        Refusal{"/versions/0/edits/0/dropParam", "DRV.50", "versions[0].edits[0].dropParam", "no parameter"},
        Refusal{"/versions/0/edits/2/dropGroup", "XYZ", "versions[0].edits[2].dropGroup", "no group"},
        Refusal{"/versions/0/edits/1/set", "groups[9].code", "versions[0].edits[1].set", "no element 9"},
        Refusal{"/groups/1/params/0/message", "NoYes", "groups[1].params[0].message", "exclude each other"},
        Refusal{"/groups/1/params/0/max", "0x100000000", "groups[1].params[0].max", "does not fit"},
        Refusal{"/groups/1/params/0/max", 2147483648LL, "groups[1].params[0].max", "does not fit"},
        Refusal{"/groups/1/params/0/max", "12", "groups[1].params[0].max", "not a number"},
        Refusal{"/groups/1/params/0/max", 1.5, "groups[1].params[0].max", "expected a number"},
        Refusal{"/groups/1/params/0/defualt", 1, "groups[1].params[0].defualt", "unknown key"},
        Refusal{"/groups/1/params/0", json{{"name", "x"}}, "groups[1].params[0].code", "required"},
        Refusal{"/io/inputBits", 3, "io.inputBits", "bits offered"},
        Refusal{"/opaque/76", "00 11 22 33 44 55 66 77 88", "opaque.76", "more than 8 bytes"},
        Refusal{"/sim", json::array(), "sim", "expected an object"},
        Refusal{"/groups/2/code", "DRV", "groups[2].code", "duplicate group code"}));

TEST(InvgenDescription, UnreadableDescriptionsAreRefused)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::filesystem::path broken = dir / "broken.json";
    // The temporary stream is closed at the end of the statement, so the cut-off JSON is on disk
    // before it is read.
    std::ofstream(broken) << "{ \"model\": ";
    for (const auto& p : {broken, dir / "absent.json"}) {
        try {
            readModel(p, "");
            FAIL() << p;
        } catch (const DescriptionError& e) {
            // The fault lies with the file as a whole, so there is no JSON path; the message has
            // to name the file instead.
            EXPECT_EQ(e.path, "");
            EXPECT_THAT(e.what(), HasSubstr(p.string()));
        }
    }
}

} // namespace
} // namespace corvane::invgen
