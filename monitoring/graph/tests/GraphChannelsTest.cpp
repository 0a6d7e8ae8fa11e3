// The channel set-up over a fake registry: drive-list order, registration
// per action while running and stopped, a drive that left the registry.
#include "GraphFakes.h"

#include "corvane/graph/DriveOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace corvane::graph {
namespace {

using testing::EngineFixture;

TEST(GraphDriveOrder, BusTypeThenNumbersByValue)
{
    const std::vector<std::vector<std::string>> sorted = {
        {"485_1", "RTU_2", "RTU_10"},
        {"TCP_127.0.0.9", "TCP_127.0.0.10", "TCP_127.0.0.150", "TCP_127.0.1.2"},
        {"485_1", "485_3", "485_12", "RTU_1", "RTU_2", "RTU_3", "RTU_9", "RTU_10", "RTU_11",
         "TCP_127.0.0.2", "TCP_127.0.0.20", "TCP_127.0.0.100"},
        {"RTU_01", "RTU_1", "RTU_2"}, // equal by value: byte order
    };
    std::mt19937 rng(7);
    for (const auto& want : sorted) {
        for (int round = 0; round < 20; ++round) {
            std::vector<std::string> keys = want;
            std::shuffle(keys.begin(), keys.end(), rng);
            sortDriveKeys(keys);
            EXPECT_EQ(keys, want);
        }
    }
    EXPECT_FALSE(driveKeyLess("RTU_2", "RTU_2"));
}

struct ChannelFixture : EngineFixture {
    ChannelFixture()
    {
        source.keys = {"RTU_10", "RTU_2", "485_1"};
        for (const auto& k : source.keys) {
            source.models[k] = "K7";
            source.items[k] = {{0x310, "Output Freq", 1, 2}, {0x311, "Output Current", 1, 1},
                               {0x312, "Terminal", 2, 3}};
        }
    }
    // Switch on, pick drive entry s and parameter entry d, as the page does.
    void setUp(int channel, int s, int d)
    {
        engine.SwitchChannel(channel, true);
        engine.SelectChannelStation(channel, s);
        engine.SelectChannelParameter(channel, d);
    }
    int count(const char* key, int address) { return source.counts[{key, address}]; }
};

TEST(GraphChannels, ListsAndPointFollowTheChoice)
{
    ChannelFixture f;
    f.setUp(0, 2, 1);
    const ChannelRuntime& r = f.engine.runtime(0);
    EXPECT_EQ(r.driveList, (std::vector<std::string>{"Not Use", "485_1", "RTU_2", "RTU_10"}));
    EXPECT_EQ(r.dataList, (std::vector<std::string>{"Not Use", "Output Freq", "Output Current",
                                                    "Terminal"}));
    const ChannelSetup& c = f.setup.channels[0];
    EXPECT_EQ(c.idName, "RTU_2");
    EXPECT_EQ(c.addrName, "RTU_CH");
    EXPECT_EQ(c.addr, 0x310);
    EXPECT_EQ(c.addrIndex, 1);
    EXPECT_EQ(r.pointKey, "RTU_2");
    EXPECT_EQ(r.decimals, 2);
    EXPECT_TRUE(f.engine.isChosen(0));
    EXPECT_EQ(f.source.net(), 0) << "stopped: nothing registered";

    // A new drive starts without a parameter, even of the same model.
    f.engine.SelectChannelStation(0, 3);
    EXPECT_EQ(f.setup.channels[0].addrIndex, 0);
    EXPECT_EQ(r.dataSelection, 0);
    // Refilled later, the stored choice is selected again.
    f.engine.SelectChannelParameter(0, 2);
    f.engine.FillStationList(0, true);
    EXPECT_EQ(r.driveSelection, 3);
    EXPECT_EQ(r.dataSelection, 2);
}

TEST(GraphChannels, RegistrationPerActionRunningAndStopped)
{
    ChannelFixture f;
    f.setUp(0, 2, 1);
    f.setUp(1, 2, 1); // a second owner of the same point
    f.engine.monitorOn();
    EXPECT_EQ(f.count("RTU_2", 0x310), 2);

    f.engine.SelectChannelParameter(0, 2); // running: released and registered at once
    EXPECT_EQ(f.count("RTU_2", 0x310), 1);
    EXPECT_EQ(f.count("RTU_2", 0x311), 1);
    f.engine.SwitchChannel(0, false);
    EXPECT_EQ(f.count("RTU_2", 0x311), 0);
    f.engine.SwitchChannel(0, true);
    EXPECT_EQ(f.count("RTU_2", 0x311), 1);
    f.engine.SelectChannelStation(0, 0); // not used
    EXPECT_EQ(f.count("RTU_2", 0x311), 0);
    f.engine.SelectChannelStation(0, 0); // again: nothing more released
    f.engine.SelectChannelParameter(0, 0);
    EXPECT_EQ(f.count("RTU_2", 0x310), 1) << "channel 1's point untouched";

    f.engine.monitorOff();
    EXPECT_EQ(f.source.net(), 0);
    // Stopped: edits release nothing they do not hold and register nothing.
    f.engine.SelectChannelStation(1, 3);
    f.engine.SelectChannelParameter(1, 1);
    f.engine.SwitchChannel(1, false);
    f.engine.SwitchChannel(1, true);
    EXPECT_EQ(f.source.net(), 0);
    EXPECT_FALSE(f.source.negative);
}

TEST(GraphChannels, DriveGoneSwitchesTheChannelOffSilently)
{
    ChannelFixture f;
    f.setUp(0, 2, 1);
    f.engine.monitorOn();
    f.engine.FillStationList(0, false);
    f.source.items.erase("RTU_10");
    f.engine.SelectChannelStation(0, 3);
    EXPECT_EQ(f.setup.channels[0].on, 0);
    EXPECT_EQ(f.setup.channels[0].idName, "Not Use");
    EXPECT_TRUE(f.host.messages.empty());
    EXPECT_EQ(f.source.net(), 0);
    EXPECT_FALSE(f.source.negative);
}

} // namespace
} // namespace corvane::graph
