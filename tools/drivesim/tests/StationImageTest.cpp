/*
 * Loads station images from JSON model descriptions and checks the registers, motions and faults
 * they hold. Expected values are either words written out in the test or the defaults that
 * readModel gives for the same file, so the image is also checked against a second reading of the
 * model. Two lookup helpers stand between the tests and the image: one records a failure for an
 * address that is absent, the other answers null so that absence can itself be expected. Tests
 * that need a description of their own write it to a temporary folder and close it before loading.
 */
#include "corvane/drivesim/StationImage.h"

#include "corvane/invgen/DataFileWriter.h"
#include "corvane/invgen/ModelDescription.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace ds = corvane::drivesim;

namespace {

std::filesystem::path modelPath(const char* name)
{
    return std::filesystem::path(std::getenv("CORVANE_SOURCE_DIR")) / "tools/models" / name;
}

// An absent address records a failure and yields 0, so the test goes on to its other checks. A
// check that expects 0 therefore still fails when the register is not there at all.
std::uint16_t reg(const ds::StationImage& image, std::uint16_t address)
{
    const auto it = image.registers.find(address);
    if (it == image.registers.end())
        ADD_FAILURE() << "address " << address << " is not served";
    return it == image.registers.end() ? 0 : it->second;
}

// The pointer refers into image.motions, so it holds only while the image lives and the list is
// unchanged. Null means no motion has this address, which several tests expect.
const ds::Motion* motionAt(const ds::StationImage& image, std::uint16_t address)
{
    const auto it = std::find_if(image.motions.begin(), image.motions.end(),
                                 [&](const ds::Motion& m) { return m.address == address; });
    return it == image.motions.end() ? nullptr : &*it;
}

} // namespace

TEST(DriveSimImage, IdentityAndDefaultsFollowTheModelVersion)
{
    struct Case {
        const char* codeVersion;
        std::uint16_t dataFileWord;
        std::uint16_t codeWord;
    };
    // The two version words move separately: 1.00 and 1.01 share the data-file word 0x0100, while
    // the code word goes from 100 to 101.
    for (const Case c : {Case{"", 0x0102, 103}, Case{"1.00", 0x0100, 100}, Case{"1.01", 0x0100, 101}}) {
        SCOPED_TRACE(c.codeVersion);
        const ds::StationImage image = ds::loadStationImage(modelPath("RK4.json"), c.codeVersion);
        EXPECT_EQ(reg(image, ds::modelCodeAddress), 11);
        EXPECT_EQ(reg(image, ds::capacityAddress), 0x4A55);
        EXPECT_EQ(reg(image, ds::voltageAddress), 0x0431);
        EXPECT_EQ(reg(image, ds::dataFileVersionAddress), c.dataFileWord);
        EXPECT_EQ(reg(image, ds::codeVersionAddress), c.codeWord);
        EXPECT_EQ(reg(image, ds::statusWordAddress), 0);
        EXPECT_EQ(reg(image, 0x383), 100);
        EXPECT_EQ(reg(image, 0x384), 150);
        EXPECT_EQ(reg(image, 0), 0);
        // An empty optional compares unequal to a set one, so this checks presence and value
        // together. A failure leaves the whole test, and the remaining versions are not tried.
        ASSERT_EQ(image.poleWordAddress, std::optional<std::uint16_t>(0x307));
        EXPECT_EQ(reg(image, 0x307), 0x0184);
        EXPECT_EQ(image.tripCodeAddress, std::optional<std::uint16_t>(0x330));
        EXPECT_EQ(image.warningCodeAddress, std::optional<std::uint16_t>(0x334));
        // Absence is tested with count, because reg would record a failure for the missing
        // address.
        EXPECT_FALSE(image.registers.count(0x304));
        EXPECT_FALSE(image.registers.count(0x1000 + 0x100)); // no keypad addresses

        // Every parameter at group number × 256 + code + base, at its default.
        const corvane::invgen::Model model =
            corvane::invgen::readModel(modelPath("RK4.json"), c.codeVersion);
        int params = 0;
        for (const auto& g : model.groups) {
            for (const auto& p : g.params) {
                // Group 1, code 5 gives 256 + 5 + 0x2000 = 0x2105. This is asserted before the
                // address is narrowed to 16 bits for the lookup below.
                ASSERT_EQ(p.address, g.number * 256 + p.code + 0x2000);
                // Both sides are compared as 16-bit words, so a default of -1 is expected as
                // 0xFFFF.
                EXPECT_EQ(reg(image, static_cast<std::uint16_t>(p.address)),
                          static_cast<std::uint16_t>(p.defaultValue))
                    << g.code << "." << p.code;
                ++params;
            }
        }
        // Without a lower bound, a model read with no groups would pass the loops above with
        // nothing compared.
        EXPECT_GT(params, 50);
    }
}

TEST(DriveSimImage, KeypadVersionServesParametersAtTheKeypadBase)
{
    const ds::StationImage image = ds::loadStationImage(modelPath("RK4.json"), "1.02");
    // The expected word for 1.02 is hexadecimal 0x0102, where the test above expects decimal 101
    // for 1.01.
    EXPECT_EQ(reg(image, ds::codeVersionAddress), 0x0102);
    const corvane::invgen::Model model = corvane::invgen::readModel(modelPath("RK4.json"), "1.02");
    // The address is worked out from group and code and not taken from the model: group 1, code 5
    // is 256 + 5 + 4096 = 0x1105.
    for (const auto& g : model.groups) {
        for (const auto& p : g.params)
            EXPECT_EQ(reg(image, static_cast<std::uint16_t>(g.number * 256 + p.code + 4096)),
                      static_cast<std::uint16_t>(p.defaultValue));
    }
}

TEST(DriveSimImage, MonitorItemsAndTerminalWordsMoveByDefault)
{
    const ds::StationImage image = ds::loadStationImage(modelPath("RK4.json"));
    const ds::Motion* freq = motionAt(image, 0x310);
    // The pointer is dereferenced next, so a missing motion has to end the test here.
    ASSERT_NE(freq, nullptr);
    EXPECT_EQ(freq->kind, ds::MotionKind::Wave);
    EXPECT_EQ(freq->min, 0);
    EXPECT_EQ(freq->max, 6000);
    const ds::Motion* speed = motionAt(image, 0x314);
    ASSERT_NE(speed, nullptr);
    // Motion bounds are signed, unlike the register words, so a range may start below zero.
    EXPECT_EQ(speed->min, -3600);
    const ds::Motion* inputs = motionAt(image, 0x320);
    ASSERT_NE(inputs, nullptr);
    // 255 is eight bits set, and the 7 expected at 0x321 is three.
    EXPECT_EQ(inputs->max, 255);
    const ds::Motion* outputs = motionAt(image, 0x321);
    ASSERT_NE(outputs, nullptr);
    EXPECT_EQ(outputs->max, 7);
    // Not offered as monitor items: below 0x300, or without flag 0x08.
    EXPECT_EQ(motionAt(image, 0x2FF), nullptr);
    EXPECT_EQ(motionAt(image, 0x31A), nullptr);
    EXPECT_EQ(motionAt(image, 0x305), nullptr);
}

TEST(DriveSimImage, SimMemberGivesMotionsFaultsAndRegisters)
{
    // A copy of the sample with motions, faults and registers of its own.
    nlohmann::json doc = nlohmann::json::parse(std::ifstream(modelPath("RK4.json")));
    doc["sim"]["motions"] = nlohmann::json::parse(R"([
        {"address": "0x310", "kind": "tagged"},
        {"address": "0x311", "kind": "constant", "min": 42},
        {"address": "0x0384", "kind": "wave", "min": 10, "max": 20, "periodMs": 1000}])");
    // The braces make a JSON array with one string in it, not a bare string.
    doc["sim"]["faults"] = {"silence at 0x305 count 2"};
    doc["sim"]["registers"]["0x3000"] = "0xBEEF";
    doc["sim"]["address0"] = 7;
    const auto path = std::filesystem::path(std::getenv("TMPDIR")) / "model.json";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // loadStationImage opens it.
    std::ofstream(path) << doc.dump();

    const ds::StationImage image = ds::loadStationImage(path);
    ASSERT_EQ(image.motions.size(), 3u);
    EXPECT_EQ(image.motions[0].kind, ds::MotionKind::Tagged);
    EXPECT_EQ(image.motions[1].kind, ds::MotionKind::Constant);
    EXPECT_EQ(image.motions[1].min, 42);
    // The description spells this address 0x0384; the leading zero makes no difference to the
    // parsed number.
    EXPECT_EQ(image.motions[2].address, 0x384);
    EXPECT_EQ(image.motions[2].periodMs, 1000);
    EXPECT_EQ(motionAt(image, 0x320), nullptr); // own motions replace the default ones
    EXPECT_EQ(image.faults, std::vector<std::string>{"silence at 0x305 count 2"});
    EXPECT_EQ(reg(image, 0x3000), 0xBEEF);
    // address0 sets register 0, which the unmodified sample serves as 0.
    EXPECT_EQ(reg(image, 0), 7);

    // Each text has one thing wrong: an unknown motion kind, a motion without an address, an
    // unknown fault, and a register key that is not a number.
    for (const char* bad : {R"({"motions": [{"address": "0x310", "kind": "zigzag"}]})",
                            R"({"motions": [{"kind": "wave"}]})",
                            R"({"faults": ["explode"]})", R"({"registers": {"0xZZ": 1}})"}) {
        SCOPED_TRACE(bad);
        // The whole member is replaced, so nothing from the valid settings or the previous bad
        // text can cause the throw.
        doc["sim"] = nlohmann::json::parse(bad);
        std::ofstream(path) << doc.dump();
        EXPECT_THROW(ds::loadStationImage(path), std::runtime_error);
    }
}

TEST(DriveSimImage, TaggedValuesCarryStationAddressAndCounter)
{
    // The counter wraps at 256, so 300 comes back as 300 - 256 = 44. Tag 27 needs five bits and
    // the counter eight, which leaves at most three of the sixteen for the address: 0x315 & 7 is
    // 5.
    const std::uint16_t v = ds::taggedValue(27, 0x315, 300);
    const ds::TaggedParts p = ds::splitTagged(v);
    EXPECT_EQ(p.stationTag, 27);
    EXPECT_EQ(p.addressBits, 5);
    EXPECT_EQ(p.counter, 300 % 256);
    // The counter is held at 1 here and below, so a difference can come only from the station or
    // the address.
    EXPECT_NE(ds::taggedValue(27, 0x315, 1), ds::taggedValue(26, 0x315, 1));
    EXPECT_NE(ds::taggedValue(27, 0x315, 1), ds::taggedValue(27, 0x316, 1));
}

TEST(DriveSimImage, EverySampleModelMakesADrive)
{
    int models = 0;
    for (const auto& entry : std::filesystem::directory_iterator(modelPath("").parent_path())) {
        if (entry.path().extension() != ".json")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        const corvane::invgen::Model model = corvane::invgen::readModel(entry.path(), "");
        const ds::StationImage image = ds::loadStationImage(entry.path());
        EXPECT_EQ(reg(image, ds::modelCodeAddress), model.modelCode);
        EXPECT_GT(reg(image, ds::codeVersionAddress), 0);
        EXPECT_GT(reg(image, ds::dataFileVersionAddress), 0);
        EXPECT_EQ(reg(image, ds::statusWordAddress), 0);
        // Only presence is checked, since a model may set its own value for address 0.
        EXPECT_TRUE(image.registers.count(0));
        ++models;
    }
    // A folder with few or no descriptions would otherwise pass with little or nothing checked.
    EXPECT_GE(models, 5);
}

// The generated 1,000-parameter model, written as a description, is served
// with every parameter at its default and 4 poles for both motors.
TEST(DriveSimImage, SyntheticModelIsServedInFull)
{
    const std::filesystem::path desc = std::filesystem::temp_directory_path() / "SYN.json";
    // 10 and 100 multiply to the 1000 parameters counted at the end. The stream is closed by the
    // end of the statement, before either reader opens the file.
    std::ofstream(desc) << corvane::invgen::syntheticDescription(10, 100, 1, "SYN").dump();
    const corvane::invgen::Model model = corvane::invgen::readModel(desc, "");
    const ds::StationImage image = ds::loadStationImage(desc);
    int served = 0;
    for (const corvane::invgen::Group& g : model.groups) {
        for (const corvane::invgen::Param& p : g.params) {
            EXPECT_EQ(reg(image, static_cast<std::uint16_t>(p.address)),
                      static_cast<std::uint16_t>(p.defaultValue));
            ++served;
        }
    }
    EXPECT_EQ(served, 1000);
    // The optional is dereferenced on the next line, so an empty one must stop the test.
    ASSERT_TRUE(image.poleWordAddress);
    EXPECT_EQ(reg(image, *image.poleWordAddress), ds::defaultPoleWord);
    EXPECT_EQ(reg(image, ds::modelCodeAddress), model.modelCode);
}
