// Monitor ranges are reals in the file. They are written as "%.10g" gives
// them in the C locale and read back whole, whatever the process locale.
#include "ConfigFiles.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace corvane::connections {
namespace {

using namespace test;

// Checks the save and the load separately: the text comes from a second parser's reading of the
// saved file, the values from a second CCommConfig that loads it. A mistake that writing and
// reading share would cancel out in a plain round trip, but fails here.
TEST(CommConfigValuesTest, RealsRoundTripAsWritten)
{
    struct Case {
        double value;
        const char* text;
    };
    // Station slot k takes cases[k] as minimum and cases[k + 1] as maximum, so four slots need
    // five entries. For k = 3 the range runs from -0.0 to 1e300; with a shorter table that step
    // would index past the end.
    const Case cases[] = {
        {-12345.6789, "-12345.6789"}, {1.234567e-05, "1.234567e-05"}, {0.1, "0.1"},
        {-0.0, "-0"},                 {1e300, "1e+300"},
    };
    testkit::TempProgramFolder home;
    const fs::path file = home.path() / "range.ini";
    {
        CCommConfig config;
        ASSERT_EQ(config.LoadProjectIni(file.string()), 0);
        config.Modify([&](CCommConfig::Data& d) {
            auto r = std::make_unique<_S_SRL_STN>();
            r->busType = BusRtu;
            for (int k = 0; k < 4; ++k) {
                r->monMin[k] = cases[k].value;
                r->monMax[k] = cases[k + 1].value;
            }
            d.rtuStations.push_front(std::move(r));
            d.setChanged(CCommConfig::RtuListChanged);
        });
        ASSERT_EQ(config.SaveConfig(), 0);
    }
    const Sections read = configParserRead(file);
    CCommConfig config;
    ASSERT_EQ(config.LoadProjectIni(file.string()), 0);
    config.Read([&](const CCommConfig::Data& d) {
        // A failed ASSERT leaves just this lambda, which is enough to keep front() from being
        // called on an empty list.
        ASSERT_EQ(d.rtuStations.size(), 1u);
        const _S_SRL_STN& r = *d.rtuStations.front();
        for (int k = 0; k < 4; ++k) {
            const std::string suffix = "_" + text::formatInt(k + 1);
            EXPECT_EQ(entry(read, "RTU_Station_0", "Min" + suffix), cases[k].text);
            EXPECT_EQ(entry(read, "RTU_Station_0", "Max" + suffix), cases[k + 1].text);
            // Bits are compared because -0.0 == 0.0 is true: a lost minus sign in the "-0" case
            // would pass a plain comparison.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(r.monMin[k]),
                      std::bit_cast<std::uint64_t>(cases[k].value))
                << cases[k].text;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(r.monMax[k]),
                      std::bit_cast<std::uint64_t>(cases[k + 1].value))
                << cases[k + 1].text;
        }
    });
}

TEST(CommConfigValuesTest, RealsReadAsFarAsTheyFormANumber)
{
    struct Case {
        const char* text;
        double value;
    };
    // Reading stops at the first character that cannot continue the number: "1,5" gives 1 and
    // "2.5e-3x" gives 0.0025. Text without a leading number, "nan" and the overflowing "1e999"
    // give 0.
    const Case cases[] = {
        {"+1.5", 1.5}, {"1,5", 1.0}, {"nan", 0.0}, {"abc", 0.0}, {"1e999", 0.0}, {"", 0.0},
        {"-12345.6789", -12345.6789}, {"2.5e-3x", 0.0025},
    };
    testkit::TempProgramFolder home;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        const fs::path file = home.write("range.ini", std::string("[TCP_STATIONS]\nTOT_COUNT=1\n"
                                                                  "[TCP_Station_0]\nMin_2=")
                                                          + c.text + "\n");
        CCommConfig config;
        ASSERT_EQ(config.LoadProjectIni(file.string()), 0);
        config.Read([&](const CCommConfig::Data& d) {
            ASSERT_EQ(d.tcpStations.size(), 1u);
            // Key suffixes count from 1 and the array from 0, so Min_2 lands in monMin[1].
            EXPECT_EQ(d.tcpStations.front()->monMin[1], c.value);
        });
    }
}

} // namespace
} // namespace corvane::connections
