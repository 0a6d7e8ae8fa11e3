// Station contexts of registered drives: fields from the drive record, the
// address base from the data file's device record, and a table that stays
// valid after the drive is removed.
#include "RegFakes.h"

#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/parm/ParmServices.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::connections::test;
using corvane::parm::StationKind;

namespace {

constexpr const char* kKey = "TCP_127.0.0.5";

class StationContextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string log;
        ASSERT_TRUE(writeDataFile(testModelJson(), "RGT", "1.00", {}, &log)) << log;
    }
    void SetUp() override
    {
        services.SetModelName(7, "RGT");
        services.SetRegistry(&registry);
        ASSERT_EQ(registry.AddStation("TCP_CH", kKey, "RGT", "1.00", "1.00"), 0);
    }
    void TearDown() override { services.SetRegistry(nullptr); }

    FakeServices services;
    FakeBus bus{connections::BusTcp};
    connections::CParmOnlineMap registry;
};

} // namespace

TEST_F(StationContextTest, RegisteredDriveGivesItsRecordAndAddresses)
{
    // Without a registry argument the program's registry is used.
    const parm::StationContext s = parm::MakeStationContext(kKey, 1);
    ASSERT_EQ(s.kind, StationKind::Registered);
    EXPECT_EQ(s.key, kKey);
    EXPECT_EQ(s.busType, 0) << "the bus of the record, not the one asked with";
    EXPECT_EQ(s.channelName, "TCP_CH");
    EXPECT_EQ(s.modelName, "RGT");
    EXPECT_TRUE(s.hasAddressBase);
    EXPECT_EQ(s.addressBase, 0x1000);
    ASSERT_NE(s.paraSpec, nullptr);
    EXPECT_EQ(s.values.size(), s.paraSpec->nGroup * 100);
    EXPECT_EQ(s.motor1Poles, s.record->GetMotor1Poles());

    EXPECT_EQ(parm::GetParmAddress(s, 1, 0), 0x1100);
    EXPECT_EQ(parm::GetParmNumber(s, "BAS", "0"), 100);
    EXPECT_EQ(parm::StoreParmValue(s, 1, 0, 5000, true), 0);
    int value = 0;
    // The context's table is the record's own.
    EXPECT_EQ(s.values.data(), registry.Lookup(kKey)->GetValueTable());
    EXPECT_EQ(parm::GetCachedValue(1, 0, s.values, &value), 0);
    EXPECT_EQ(value, 5000);
    EXPECT_EQ(parm::StoreParmValue(s, 2, 0, 1, true), -1) << "beyond the model's groups";
}

TEST_F(StationContextTest, RemovedDriveKeepsTheContextValidAndIsUnknownAfterwards)
{
    parm::StationContext s = parm::MakeStationContext(kKey, 0, &registry);
    ASSERT_TRUE(s.IsRegistered());
    ASSERT_EQ(registry.RemoveStation(kKey), 0);

    // The context still owns the removed record's table.
    EXPECT_EQ(parm::StoreParmValue(s, 0, 1, 7, true), 0);
    int value = 0;
    EXPECT_EQ(parm::GetCachedValue(0, 1, s.values, &value), 0);
    EXPECT_EQ(value, 7);

    const parm::StationContext again = parm::MakeStationContext(kKey, 0, &registry);
    EXPECT_EQ(again.kind, StationKind::Unknown);
    EXPECT_EQ(parm::GetParmAddress(again, 0, 1), -1);
}
