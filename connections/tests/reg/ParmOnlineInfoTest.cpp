// The connected drive record against a recording fake driver table: node
// texts, the station poll, monitor-point ownership, the data-file load and
// the run commands.
#include "RegFakes.h"

#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/text.h"

#include <gtest/gtest.h>

#include <memory>

using namespace corvane::connections;
using namespace corvane::connections::test;

namespace {

// Drives a single record by hand, with no registry and no polling thread, against a fake driver
// table. A test sets registers or answers on the bus, calls a poll, load or command method of the
// record, and then checks both the record's getters and the driver calls the bus wrote down.
// Adding and releasing points is judged by the registration calls it causes or avoids. LoadSpecs
// relies on the RGT 1.00 data file, which the suite writes once before the first test.
constexpr const char* kKey = "TCP_10.0.0.7";

class RecordTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string log;
        ASSERT_TRUE(writeDataFile(testModelJson(), "RGT", "1.00", {}, &log)) << log;
    }

    // The defaults match the data file the suite wrote. The code version decides which file
    // LoadSpecs opens, so passing 1.07 gives a record without one. Nothing is loaded until
    // LoadSpecs is called.
    std::unique_ptr<CParmOnlineInfo> makeRecord(std::string model = "RGT",
                                                 std::string codeVersion = "1.00")
    {
        return std::make_unique<CParmOnlineInfo>("TCP_CH", kKey, std::move(model), "1.00",
                                                 std::move(codeVersion));
    }

    std::size_t reads(int address) const
    {
        std::size_t n = 0;
        // Counts the reads that asked for this address alone; a read of several addresses does not
        // count even if it includes this one.
        for (const DriverCall& c : bus.calls("GetValue"))
            n += c.addresses == std::vector<int>{address};
        return n;
    }

    FakeServices services;
    // Not handed to the record, so it has to exist before the record makes its first driver call
    // and has to outlive it. The records are locals of the tests, which sees to that.
    FakeBus bus{BusTcp};
};

TEST_F(RecordTest, NodeTextsDecodeTheCapacityAndVoltageWordsAndCacheThem)
{
    // The two capacity words share the middle digits A5, which is 165; the last digit 5 gives the
    // .5 of the first text, and the 0 of the second gives no decimals. The second voltage text
    // ends in a blank that belongs to the expected result.
    struct Case {
        int capacity, voltage;
        const char* capacityText;
        const char* voltageText;
    } cases[] = {
        {0x4A55, 0x0431, "165.5 kW", "400V TP FC"},
        {0x0A50, 0x0225, "165 W", "200V SP "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacityText);
        bus.clearCalls();
        bus.setRegister(0x301, c.capacity);
        bus.setRegister(0x302, c.voltage);
        // A new record for each case, because the old one would go on showing its cached words
        // whatever the registers hold.
        auto record = makeRecord();
        for (int call = 0; call < 2; ++call) {
            record->UpdateNodeText();
            EXPECT_EQ(record->GetCapacityText(), c.capacityText);
            EXPECT_EQ(record->GetVoltageText(), c.voltageText);
        }
        // The second call shows the cached words without asking the drive.
        EXPECT_EQ(reads(0x301), 1u);
        EXPECT_EQ(reads(0x302), 1u);
        EXPECT_EQ(record->GetCapacityWord(), c.capacity);
    }
}

// No register is set at first, so both reads fail and the translated word for Fail is shown. A
// failure is not cached: the next update asks the drive again, which makes two reads of each word
// in total.
TEST_F(RecordTest, AFailedNodeReadShowsFailAndIsReadAgain)
{
    services.SetLanguageText("Online Static", "Fail", "Fehlt");
    auto record = makeRecord();
    record->UpdateNodeText();
    EXPECT_EQ(record->GetCapacityText(), "Fehlt");
    EXPECT_EQ(record->GetVoltageText(), "Fehlt");

    bus.setRegister(0x301, 0x4A55);
    bus.setRegister(0x302, 0x0431);
    record->UpdateNodeText();
    EXPECT_EQ(record->GetCapacityText(), "165.5 kW");
    EXPECT_EQ(record->GetVoltageText(), "400V TP FC");
    EXPECT_EQ(reads(0x301), 2u);
    EXPECT_EQ(reads(0x302), 2u);
}

// Steps one record through a series of library answers and checks flag, count and node reads after
// each. The first good poll after no contact or after an error gives count -1 and reads both node
// words; a further good poll gives 0 and reads nothing. Failures count 1, 2 and so on, whether the
// count before was -1 or 0.
TEST_F(RecordTest, PollStatusFollowsTheLibraryAndCountsMissingStationsAsFailures)
{
    enum Answer { Answering, InError, NotFound, Refused };
    Answer answer = Answering;
    // Captures `answer` by reference, so that assigning it in the loop changes what the next poll
    // is told.
    bus.onGetStaStatus = [&](int, S_POINT* p) {
        switch (answer) {
        case Answering:
            p->registerAddress = 0, p->dataType = 0, p->result = 0;
            return 0;
        case InError:
            p->registerAddress = 1, p->dataType = 1, p->result = 0;
            return 0;
        case NotFound:
            // The call itself succeeds here and only `result` reports the missing station, so the
            // record has to look at both.
            p->result = 1; // nothing else changes
            return 0;
        case Refused:
            return 1;
        }
        return 0;
    };
    bus.setRegister(0x301, 0x0A50);
    bus.setRegister(0x302, 0x0431);

    auto record = makeRecord();
    // -1 in both means that the station has not been polled yet.
    EXPECT_EQ(record->GetCommError(), -1);
    EXPECT_EQ(record->GetErrorCount(), -1);

    struct Step {
        Answer answer;
        int flag, count;
        bool readsNodeWords;
    } steps[] = {
        {Answering, 0, -1, true}, // first contact
        {InError, 1, 1, false},
        {InError, 1, 2, false},
        {Answering, 0, -1, true}, // recovery
        {Answering, 0, 0, false},
        {NotFound, 1, 1, false},
        {Refused, 1, 2, false},
        {Answering, 0, -1, true},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        answer = s.answer;
        // The reads are compared before and after the poll because the bus counts over the whole
        // test; 2 means one read for each of the two words.
        const std::size_t before = reads(0x301) + reads(0x302);
        EXPECT_EQ(record->PollStatus(), s.flag);
        EXPECT_EQ(record->GetCommError(), s.flag);
        EXPECT_EQ(record->GetErrorCount(), s.count);
        EXPECT_EQ(reads(0x301) + reads(0x302) - before, s.readsNodeWords ? 2u : 0u);
    }
    EXPECT_EQ(record->GetCapacityText(), "165 W");
}

// The graph finds the point already there and joins it as one extra owner. Releasing it takes that
// owner away and leaves the point in the record, so the driver hears of neither step.
TEST_F(RecordTest, AGraphPointOnAPermanentPointIsSharedAndNeverUnregistered)
{
    auto record = makeRecord();
    record->AddPermanentPoint(0x305);
    EXPECT_EQ(record->AddGraphPoint(0x305), 0);
    EXPECT_EQ(record->GetPoint(0x305)->ownerKind, OwnerGraph);
    EXPECT_EQ(record->GetPoint(0x305)->extraOwners, 1);

    EXPECT_EQ(record->ReleaseGraphPoint(0x305), 0);
    EXPECT_EQ(record->GetPoint(0x305)->ownerKind, OwnerTrip);
    EXPECT_EQ(record->GetPoint(0x305)->extraOwners, 0);
    // Adding a permanent point makes no driver call of its own either; it is registered later, by
    // the batch.
    EXPECT_EQ(bus.count("AddMonitoring"), 0u);
    EXPECT_EQ(bus.count("DelMonitoring"), 0u);
}

// Two adds make two owners but one registration. The first release only lowers the number of
// owners; the second removes the point and tells the driver.
TEST_F(RecordTest, TripPointsAreRegisteredOnceAndUnregisteredByTheLastOwner)
{
    auto record = makeRecord();
    record->AddTripPoint(0x331);
    record->AddTripPoint(0x331);
    record->ReleaseTripPoint(0x331);
    EXPECT_EQ(bus.count("DelMonitoring"), 0u);
    record->ReleaseTripPoint(0x331);
    EXPECT_FALSE(record->GetPoint(0x331));
    ASSERT_EQ(bus.count("AddMonitoring"), 1u);
    ASSERT_EQ(bus.count("DelMonitoring"), 1u);
    EXPECT_EQ(bus.calls("DelMonitoring")[0].addresses, std::vector<int>{0x331});
    EXPECT_EQ(bus.calls("DelMonitoring")[0].stations, std::vector<std::string>{kKey});
}

// During a pause the record's own list still changes, but the driver is not called. 0x331 is
// dropped and 0x332 added in that time, so the batch after the pause holds 0x332 alone.
TEST_F(RecordTest, WhilePausedTripPointsAreNeitherRegisteredNorUnregistered)
{
    auto record = makeRecord();
    record->AddTripPoint(0x331);
    services.Flags().communicationPaused = true;
    record->AddTripPoint(0x332);
    record->ReleaseTripPoint(0x331);
    EXPECT_EQ(bus.count("AddMonitoring"), 1u);
    EXPECT_EQ(bus.count("DelMonitoring"), 0u);

    // The resume registers what was added meanwhile.
    services.Flags().communicationPaused = false;
    record->RegisterMonitoring();
    EXPECT_EQ(bus.calls("AddMonitoring").back().addresses, std::vector<int>{0x332});
}

TEST_F(RecordTest, BatchesSkipGraphPointsAndRefusedPoints)
{
    auto record = makeRecord();
    record->AddPermanentPoint(0x305);
    record->AddTripPoint(0x331);
    record->AddGraphPoint(0x500);
    // The refusal is set before the add, so the driver turns the point down at once. The point
    // stays in the record, marked with error -1, and later batches pass it over.
    bus.refuse(0x332);
    record->AddTripPoint(0x332);
    EXPECT_EQ(record->GetPointValue(0x332)->error, -1);

    // The batch takes the permanent and trip points that are not marked as refused, whether or not
    // they are registered: 0x305 is named here although nothing has registered it yet.
    record->UnregisterMonitoring();
    record->RegisterMonitoring();
    const std::vector<int> batch = {0x305, 0x331};
    EXPECT_EQ(bus.calls("DelMonitoring").back().addresses, batch);
    EXPECT_EQ(bus.calls("AddMonitoring").back().addresses, batch);

    // A point the batch registration refuses drops out of later batches.
    bus.refuse(0x305);
    record->RegisterMonitoring();
    EXPECT_EQ(record->GetPointValue(0x305)->error, -1);
    record->UnregisterMonitoring();
    EXPECT_EQ(bus.calls("DelMonitoring").back().addresses, std::vector<int>{0x331});

    // Nothing left to batch: no call.
    auto empty = makeRecord();
    // The bus still holds the calls of the first record; without clearing, the counts below would
    // include them.
    bus.clearCalls();
    empty->AddGraphPoint(0x500);
    empty->RegisterMonitoring();
    empty->UnregisterMonitoring();
    EXPECT_EQ(bus.count("DelMonitoring"), 0u);
    EXPECT_EQ(bus.count("AddMonitoring"), 1u); // the graph point itself
}

// A new point starts with error 1 and the pending status, and the record answers 1 for it. The
// registry, in RegistryTest, answers -1 in the same situation.
TEST_F(RecordTest, ANewPointReadsPendingUntilItsFirstPoll)
{
    auto record = makeRecord();
    record->AddPermanentPoint(0x305);
    record->AddGraphPoint(0x383);
    for (int address : {0x305, 0x383}) {
        const S_POINT_VAL v = *record->GetPointValue(address);
        EXPECT_EQ(v.error, 1);
        EXPECT_EQ(v.status, DRIVER_STATUS_PENDING);
        EXPECT_EQ(corvane::text::field(v.stationName), kKey);
        int value = 77;
        EXPECT_EQ(record->GetMonitorValue(address, &value), 1);
    }
    int value = 77;
    EXPECT_EQ(record->GetMonitorValue(0x999, &value), 1);
    // For an address without a point the output is left as it was, here 77.
    EXPECT_EQ(value, 77);
}

TEST_F(RecordTest, LoadSpecsReadsTheDataFileAndTheDrivePoleWord)
{
    // Gives pole counts of 6 and 2, which differ from the 4 and 4 a record has without a reading,
    // so the checks show that the word was used.
    bus.setRegister(0x307, 0x0086);
    auto record = makeRecord();
    ASSERT_EQ(record->LoadSpecs(), 0);
    EXPECT_EQ(record->GetMotor1Poles(), 6);
    EXPECT_EQ(record->GetMotor2Poles(), 2);
    EXPECT_EQ(record->GetValueTableEntries(), 200);
    EXPECT_EQ(record->GetParameterTotal(), 3);
    ASSERT_NE(record->GetParaSpec(), nullptr);
    EXPECT_NE(record->GetTripSpec(), nullptr);

    // Offered common items in file order, then the input and output bits.
    struct Item {
        int address;
        std::string name;
        int display, decimals;
    };
    // Two common items, two inputs and one output, which matches the three group counts below. P1
    // and P2 share the address 0x320 and differ in decimals, so an address alone does not identify
    // an item.
    const std::vector<Item> expected = {
        {0x310, "Out Freq", 0, 2}, {0x300, "Model", 1, 0}, {0x320, "P1", 2, 0},
        {0x320, "P2", 2, 1},       {0x321, "Q1", 2, 0},
    };
    // Has to stop the test on a mismatch, because the loop below indexes the record's items by the
    // expected count.
    ASSERT_EQ(record->GetItemCount(), static_cast<int>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const MonitorItem& got = record->GetItems()[i];
        EXPECT_EQ(got.address, expected[i].address) << i;
        EXPECT_EQ(corvane::text::field(got.name), expected[i].name) << i;
        EXPECT_EQ(got.displayType, expected[i].display) << i;
        EXPECT_EQ(got.decimals, expected[i].decimals) << i;
    }
    EXPECT_EQ(record->GetCommonItemCount(), 2);
    EXPECT_EQ(record->GetInputItemCount(), 2);
    EXPECT_EQ(record->GetOutputItemCount(), 1);
    ASSERT_EQ(record->GetDetailItems().size(), 2u);
    const _MON_PARM& detail = record->GetDetailItems()[0];
    EXPECT_EQ(detail.carriedValue, 5);
    EXPECT_EQ(detail.gaugeMax, 6000);
    EXPECT_EQ(detail.gaugeMin, -10);
    EXPECT_EQ(detail.flags, 8);
    EXPECT_EQ(corvane::text::field(detail.unit), "Hz");

    // The permanent points, not registered yet (the connect step does that).
    for (int address : {0x305, 0x383, 0x384})
        EXPECT_EQ(record->GetPoint(address)->ownerKind, OwnerPermanent) << address;
    EXPECT_EQ(record->GetPointCount(), 3);
    EXPECT_EQ(bus.count("AddMonitoring"), 0u);

    record->AddTripPoints(1);
    record->AddTripPoints(2);
    EXPECT_TRUE(record->GetPoint(0x331) && record->GetPoint(0x332) && record->GetPoint(0x341));
    record->SetTripText(1);
    EXPECT_EQ(record->GetLastTripText(), "OC");
    record->SetWarningText(1);
    EXPECT_EQ(record->GetLastWarningText(), "FAN");

    // A code outside the name tables shows no name, not the previous one.
    const S_TRIP_SPEC& trips = *record->GetTripSpec();
    // Valid rows run from 0 to nTrip - 1, so nTrip is the first one outside. Row 1 is set before
    // each try to put a name there that would show if it were not cleared.
    for (int row : {trips.nTrip, 9999, 65535, -1}) {
        SCOPED_TRACE(row);
        record->SetTripText(1);
        record->SetTripText(row);
        EXPECT_EQ(record->GetLastTripText(), "");
    }
    // The warnings have a limit of their own, nWarn, and follow the same rule.
    for (int row : {trips.nWarn, 9999, 65535, -1}) {
        SCOPED_TRACE(row);
        record->SetWarningText(1);
        record->SetWarningText(row);
        EXPECT_EQ(record->GetLastWarningText(), "");
    }
}

// There is no RGT 1.07 file. The load fails without adding points, the status read fails before it
// asks the drive anything, and both pole counts stay at 4.
TEST_F(RecordTest, WithoutItsDataFileTheRecordLoadsNothingAndKeepsFourPoles)
{
    auto record = makeRecord("RGT", "1.07");
    EXPECT_NE(record->LoadSpecs(), 0);
    EXPECT_EQ(record->GetPointCount(), 0);
    EXPECT_EQ(record->GetValueTableEntries(), 0);
    EXPECT_NE(record->ReadStatusFields(), 0);
    EXPECT_EQ(record->GetMotor1Poles(), 4);
    EXPECT_EQ(record->GetMotor2Poles(), 4);
    EXPECT_EQ(bus.count("GetValue"), 0u);
}

TEST_F(RecordTest, RunCommandsWriteTheCommandWordAndLogIt)
{
    auto record = makeRecord();
    record->AddPermanentPoint(0x305);

    // The cases run in order on one record. Forward and reverse come before any poll, so they must
    // work without a status word; the two stops differ only in the word polled just before them.
    struct Case {
        const char* name;
        int (CParmOnlineInfo::*command)();
        int statusWord; // polled 0x305; -1 not polled
        std::vector<int> written;
        const char* line;
    } cases[] = {
        {"forward", &CParmOnlineInfo::RunForward, -1, {3}, "TCP_10.0.0.7 : Forward Control"},
        {"reverse", &CParmOnlineInfo::RunReverse, -1, {1}, "TCP_10.0.0.7 : Reverse Control"},
        {"stop", &CParmOnlineInfo::Stop, 0x0001, {0}, "TCP_10.0.0.7 : Stop Control"},
        {"stop tripped", &CParmOnlineInfo::Stop, 0x8000, {0, 4}, "TCP_10.0.0.7 : Reset Control"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.statusWord >= 0) {
            // 0x0001 is no trip and gives the single write 0. 0x8000 has 8 in its top digit, a
            // trip, so Stop writes 0 and then 4 and logs just the reset.
            bus.setRegister(0x305, c.statusWord);
            record->PollMonitorValues();
        }
        bus.clearCalls();
        const std::size_t events = services.Events().size();
        // Goes through get() because unique_ptr has no ->* operator.
        EXPECT_EQ((record.get()->*c.command)(), 0);
        std::vector<int> written;
        for (const DriverCall& call : bus.calls("SetValue")) {
            EXPECT_EQ(call.addresses, std::vector<int>{0x382});
            written.push_back(call.values.at(0));
        }
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(bus.count("SetValueEX"), 0u);
        ASSERT_EQ(services.Events().size(), events + 1);
        EXPECT_EQ(services.Events().back(), c.line);
    }

    // A drive that does not answer: the error reaches the caller, and the
    // line records the command given.
    bus.setSilent(kKey, true);
    EXPECT_EQ(record->RunForward(), 1);
    EXPECT_EQ(services.Events().back(), "TCP_10.0.0.7 : Forward Control");
}

} // namespace
