// The registry of connected drives: keyed reads, shared records, the
// register-all loops, the data-file fallback and the lock order.
#include "RegFakes.h"

#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ThreadUpdateMonitoring.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "hxdatafile/hxDataFileReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

using namespace corvane;
using namespace corvane::connections;
using namespace corvane::connections::test;
using corvane::testkit::ScriptedPrompt;

namespace {

// Tests the registry from adding a station to reading its values, with a fake driver below it.
// AddStation builds a record under a key and loads its data file; when the file is missing, quiet
// mode or the user's answer decides about a replacement. PollStations, called by hand, brings the
// bus registers into the records, from which the keyed reads answer. Records are shared with their
// holders, and two locks guard the registry, to be taken lookup first and structure second.
constexpr const char* kKey = "TCP_10.0.0.5";

class RegistryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // RGT is written from a small test model and has just version 1.00. The RK4 files end at
        // 1.03, the version the replacement tests expect to be chosen for 1.05.
        std::string log;
        ASSERT_TRUE(writeDataFile(testModelJson(), "RGT", "1.00", {}, &log)) << log;
        // The sample files of RK4 1.00 ... 1.03, cached as the catalogue at
        // start-up would cache them.
        for (const char* v : {"1.00", "1.01", "1.02", "1.03"}) {
            linkSampleDataFile("RK4", v);
            ASSERT_EQ(SetDataFile_Ver("RK4", "", v), 0) << v;
        }
    }

    void SetUp() override
    {
        services.SetModelName(7, "RGT");
        services.SetModelName(11, "RK4");
        // The one register set for every test. Reads of other addresses fail unless a test sets
        // them.
        bus.setRegister(0x305, 0x1234);
    }

    // Hands the result back instead of checking it, so that a caller can stop its own test with
    // ASSERT.
    int addRgt(const char* key = kKey)
    {
        return registry.AddStation("TCP_CH", key, "RGT", "1.00", "1.00");
    }

    FakeServices services;
    FakeBus bus{BusTcp};
    // Declared last and so destroyed first, while the bus and the services its records use still
    // exist.
    CParmOnlineMap registry;
};

// The return code alone does not tell the cases apart: -1 is a point not polled yet or refused,
// and 1 covers a failed point, an unknown point or key, and a station in error. Of those, just the
// failed point also writes a value, its last good one.
TEST_F(RegistryTest, GetMonitorValueTellsPendingAnsweringFailedAndRefusedPointsApart)
{
    ASSERT_EQ(addRgt(), 0);
    bus.refuse(0x390);
    // The add succeeds although the driver refuses the point; the refusal shows only when the
    // value is read.
    ASSERT_EQ(registry.AddGraphPoint(kKey, 0x390), 0);

    const int untouched = 777;
    int value = untouched;
    EXPECT_EQ(registry.GetMonitorValue(kKey, 0x305, &value), -1) << "before the first poll";
    EXPECT_EQ(value, untouched);

    CThreadUpdateMonitoring::PollStations(registry);
    EXPECT_EQ(registry.GetMonitorValue(kKey, 0x305, &value), 0);
    EXPECT_EQ(value, 0x1234);

    bus.clearRegister(0x305); // the point's copy-out fails from now on
    CThreadUpdateMonitoring::PollStations(registry);
    // Reset first, so that the 0x1234 below must come from this call and not from the earlier
    // successful one.
    value = untouched;
    EXPECT_EQ(registry.GetMonitorValue(kKey, 0x305, &value), 1);
    EXPECT_EQ(value, 0x1234) << "the last good value";

    EXPECT_EQ(registry.GetMonitorValue(kKey, 0x390, &value), -1) << "refused";
    value = untouched;
    EXPECT_EQ(registry.GetMonitorValue(kKey, 0x999, &value), 1) << "no such point";
    EXPECT_EQ(registry.GetMonitorValue("TCP_1.2.3.4", 0x305, &value), 1) << "unknown key";
    EXPECT_EQ(value, untouched);

    // Now the whole station fails, which is reported before any single point is looked at by the
    // caller.
    bus.setSilent(kKey, true);
    CThreadUpdateMonitoring::PollStations(registry);
    value = untouched;
    EXPECT_EQ(registry.GetMonitorValue(kKey, 0x383, &value), 1) << "station in error";
    EXPECT_EQ(value, untouched);
}

// The count is optional, so null is accepted for it. It rises by one per failed poll, here to 2.
// An unknown key reads as an error, and the caller's count stays at 99.
TEST_F(RegistryTest, GetCommErrorGivesTheFlagAndOptionallyTheCount)
{
    ASSERT_EQ(addRgt(), 0);
    EXPECT_EQ(registry.GetCommError(kKey, nullptr), -1);
    bus.setSilent(kKey, true);
    CThreadUpdateMonitoring::PollStations(registry);
    CThreadUpdateMonitoring::PollStations(registry);
    int count = 0;
    EXPECT_EQ(registry.GetCommError(kKey, &count), 1);
    EXPECT_EQ(count, 2);
    count = 99;
    EXPECT_EQ(registry.GetCommError("TCP_1.2.3.4", &count), 1);
    EXPECT_EQ(count, 99);
}

TEST_F(RegistryTest, PointOperationsCheckTheKeyAndTheAddress)
{
    ASSERT_EQ(addRgt(), 0);
    // Addresses from 1 to 0xFFFF are accepted; these three lie below or above that range. Both
    // ends are tried further down.
    for (int address : {0, 0x10000, -5}) {
        EXPECT_EQ(registry.AddGraphPoint(kKey, address), 1) << address;
        EXPECT_EQ(registry.AddTripPoint(kKey, address), 1) << address;
    }
    EXPECT_EQ(registry.AddGraphPoint(kKey, 0xFFFF), 0);
    EXPECT_EQ(registry.AddTripPoint(kKey, 1), 0);
    EXPECT_EQ(registry.AddGraphPoint("TCP_1.2.3.4", 0x305), 1);
    EXPECT_EQ(registry.ReleaseGraphPoint("TCP_1.2.3.4", 0x305), 1);
    EXPECT_EQ(registry.ReleaseTripPoint("TCP_1.2.3.4", 0x305), 1);
    // Releasing a point that nobody added is not an error as long as the station exists, while an
    // unknown key gives 1.
    EXPECT_EQ(registry.ReleaseTripPoint(kKey, 0x4444), 0);
    EXPECT_EQ(registry.RemoveStation("TCP_1.2.3.4"), 1);
}

// A holder's shared pointer outlives the entry in the registry. This matters to a reader that
// looked a record up just before another thread replaced or removed it.
TEST_F(RegistryTest, AReplacedOrRemovedRecordStaysValidForItsHolder)
{
    ASSERT_EQ(addRgt(), 0);
    CParmOnlineMap::InfoPtr held = registry.Lookup(kKey);
    ASSERT_TRUE(held);

    ASSERT_EQ(addRgt(), 0); // the same key again replaces the entry
    const CParmOnlineMap::InfoPtr now = registry.Lookup(kKey);
    ASSERT_TRUE(now);
    EXPECT_NE(now, held);
    // One owner left, the test itself, so neither the registry nor the driver side has kept the
    // old record.
    EXPECT_EQ(held.use_count(), 1) << "the registry let go of the old record";
    EXPECT_EQ(held->GetStationKey(), kKey);
    EXPECT_EQ(held->GetPointCount(), 3);
    EXPECT_EQ(held->GetCommError(), -1);
    // The detached record can still call the driver. Some text is enough here, as the test sets no
    // capacity word on the bus.
    held->UpdateNodeText();
    EXPECT_FALSE(held->GetCapacityText().empty());

    held = registry.Lookup(kKey);
    EXPECT_EQ(registry.RemoveStation(kKey), 0);
    EXPECT_FALSE(registry.Lookup(kKey));
    EXPECT_EQ(held->GetModelName(), "RGT");
    held.reset(); // destroyed here, with nobody else holding it
    EXPECT_EQ(registry.GetCount(), 0);
}

TEST_F(RegistryTest, RegisterAllAndUnregisterAllRunEveryStationsBatch)
{
    // With no stations, registering reports 1 and unregistering 0, and neither reaches the driver.
    EXPECT_EQ(registry.RegisterAllMonitoring(), 1);
    EXPECT_EQ(registry.UnregisterAllMonitoring(), 0);
    EXPECT_EQ(bus.calls().size(), 0u);

    ASSERT_EQ(addRgt("TCP_10.0.0.5"), 0);
    ASSERT_EQ(addRgt("TCP_10.0.0.6"), 0);
    bus.clearCalls();
    EXPECT_EQ(registry.UnregisterAllMonitoring(), 0);
    EXPECT_EQ(registry.RegisterAllMonitoring(), 0);
    ASSERT_EQ(bus.count("DelMonitoring"), 2u);
    ASSERT_EQ(bus.count("AddMonitoring"), 2u);
    // Index 1 is the second station's batch. Its name appears three times, once for each of the
    // three permanent points.
    EXPECT_EQ(bus.calls("AddMonitoring")[1].stations,
              std::vector<std::string>(3, "TCP_10.0.0.6"));
}

TEST_F(RegistryTest, AnUnknownModelIsRefusedSilently)
{
    ScriptedPrompt prompts; // no prompt expected
    // The refusal comes before any driver call, log line or question, and leaves no entry behind.
    EXPECT_EQ(registry.AddStation("TCP_CH", kKey, "XYZ", "1.00", "1.00"), 1);
    EXPECT_EQ(registry.GetCount(), 0);
    EXPECT_TRUE(services.Events().empty());
    EXPECT_TRUE(bus.calls().empty());
}

TEST_F(RegistryTest, QuietModeReplacesAMissingDataFileByTheLatestOfTheSameMajor)
{
    ScriptedPrompt prompts;
    registry.SetQuiet(true);
    // 1.05 has no file, and the newest one with major version 1 is 1.03. The record then takes
    // 1.03 as its code version, 103 as a number, but keeps the data-file version it was given,
    // 1.05.
    ASSERT_EQ(registry.AddStation("TCP_CH", kKey, "RK4", "1.05", "1.05"), 0);
    ASSERT_EQ(services.Events().size(), 1u);
    EXPECT_EQ(services.Events()[0],
              "RK4_1_05.INV -> RK4_1_03.INV : The file registered in inverter will be replaced");
    const CParmOnlineMap::InfoPtr info = registry.Lookup(kKey);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->GetCodeVersion(), "1.03");
    EXPECT_EQ(info->GetCodeVersionNumber(), 103);
    EXPECT_EQ(info->GetDataFileVersion(), "1.05");
    EXPECT_EQ(info->GetModelNumber(), 11);
    EXPECT_NE(info->GetParaSpec(), nullptr);
}

// With quiet mode off the user decides, and the log stays empty whatever the answer. While the
// program is closing nothing is asked and the station is not added.
TEST_F(RegistryTest, WithQuestionsOnlyYesLoadsTheReplacement)
{
    const std::string question = "Data file: RK4_1_05.INV\n"
                                 "There is no data file for connected inverter\n"
                                 "Please download it from Vorlund website\n"
                                 "Will you open the latest data file?";
    struct Case {
        const char* name;
        bool closing;
        std::optional<PromptAnswer> answer; // nullopt: nothing is asked
        bool added;
    } cases[] = {
        {"yes", false, PromptAnswer::Yes, true},
        {"no", false, PromptAnswer::No, false},
        {"closing", true, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one registry, so the station added by the Yes case has to go before the
        // next count is checked.
        registry.RemoveAll();
        services.Flags().closing = c.closing;
        ScriptedPrompt prompts;
        if (c.answer)
            prompts.expectMessage("Will you open the latest data file?", *c.answer);
        const int r = registry.AddStation("TCP_CH", kKey, "RK4", "1.05", "1.05");
        EXPECT_EQ(r == 0, c.added);
        EXPECT_EQ(registry.GetCount(), c.added ? 1 : 0);
        if (c.answer) {
            ASSERT_EQ(prompts.prompts().size(), 1u);
            EXPECT_EQ(prompts.prompts()[0].text, question);
            EXPECT_EQ(prompts.prompts()[0].buttons, PromptButtons::YesNo);
        }
        EXPECT_TRUE(services.Events().empty());
    }
}

// Answers Yes after running one poll of the registry on another thread
// while the question is open.
class PollingPrompt final : public IPrompt {
public:
    explicit PollingPrompt(CParmOnlineMap& registry) : registry_(registry) {}

    PromptAnswer message(void*, std::string_view, std::string_view, PromptButtons,
                         PromptIcon) override
    {
        // The async policy forces a second thread. A deferred poll would not start by itself, and
        // wait_for would report it as deferred, not ready.
        auto poll = std::async(std::launch::async,
                               [this] { CThreadUpdateMonitoring::PollStations(registry_); });
        pollEnded = poll.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        return PromptAnswer::Yes; // a poll still blocked ends once the add returns
    }
    std::optional<std::string> openFile(void*, const FileRequest&) override { return {}; }
    std::optional<std::string> saveFile(void*, const FileRequest&) override { return {}; }
    std::optional<std::string> chooseFolder(void*, std::string_view, std::string_view) override
    {
        return {};
    }

    // Set while the question is open and read by the test after AddStation has returned.
    bool pollEnded = false;

private:
    CParmOnlineMap& registry_;
};

TEST_F(RegistryTest, APollRunsToItsEndWhileTheDataFileQuestionIsOpen)
{
    ASSERT_EQ(addRgt("TCP_10.0.0.9"), 0);
    PollingPrompt asker(registry);
    installPrompt(&asker);
    const int r = registry.AddStation("TCP_CH", kKey, "RK4", "1.05", "1.05");
    // Taken out again before `asker` goes out of scope, because only its address was installed.
    installPrompt(nullptr);
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(asker.pollEnded);
    EXPECT_EQ(registry.Lookup("TCP_10.0.0.9")->GetCommError(), 0);
}

// A replacement has to share the major version: 2.05 finds nothing, although 1.03 exists. Quiet
// mode logs the message, and otherwise a prompt with just an Ok button shows it.
TEST_F(RegistryTest, WithoutAnEarlierVersionTheAddFailsWithTheDecidedMessage)
{
    const std::string told = "RK4_2_05.INV : There is no data file for connected inverter";
    {
        ScriptedPrompt prompts;
        registry.SetQuiet(true);
        EXPECT_NE(registry.AddStation("TCP_CH", kKey, "RK4", "2.05", "2.05"), 0);
        EXPECT_EQ(services.Events(), std::vector<std::string>{told});
    }
    {
        ScriptedPrompt prompts;
        prompts.expectMessage("RK4_2_05.INV", PromptAnswer::Ok);
        registry.SetQuiet(false);
        EXPECT_NE(registry.AddStation("TCP_CH", kKey, "RK4", "2.05", "2.05"), 0);
        ASSERT_EQ(prompts.prompts().size(), 1u);
        EXPECT_EQ(prompts.prompts()[0].text, "Data file: RK4_2_05.INV\n"
                                             "There is no data file for connected inverter\n"
                                             "Please download it from Vorlund website");
        EXPECT_EQ(prompts.prompts()[0].buttons, PromptButtons::Ok);
    }
    // Still the single line from the quiet add; the one with the prompt logged nothing.
    EXPECT_EQ(services.Events().size(), 1u);
    EXPECT_EQ(registry.GetCount(), 0);
}

// A data file that is there but cannot be read: the user is told as for a
// missing one, and standard error and the event log say which file and why.
TEST_F(RegistryTest, AnUnreadableDataFileIsNamedWithItsReason)
{
    namespace fs = std::filesystem;
    // The three broken files all have major version 3, for which no good file exists, so no
    // replacement is offered and the failure itself can be checked.
    const fs::path folder = programFolder() / "DataFile" / "RK4";
    {
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before the registry opens the file.
        std::ofstream(folder / "RK4_3_01.inv", std::ios::binary) << "not a compound file at all";
    }
    fs::create_directories(folder / "RK4_3_02.INV");
    // A link that points to itself, so opening it fails with the system's error about too many
    // links.
    fs::create_symlink("RK4_3_03.inv", folder / "RK4_3_03.inv");
    struct Case {
        const char* version;
        const char* file;
        const char* reason; // empty: any reason
    } cases[] = {
        {"3.01", "RK4_3_01.inv", ""},
        {"3.02", "RK4_3_02.INV", "not a regular file"},
        {"3.03", "RK4_3_03.inv", "Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        for (bool quiet : {true, false}) {
            SCOPED_TRACE(std::string(c.version) + (quiet ? " quiet" : " asking"));
            // Both the log and the registry are shared by the six runs, so old lines are cleared
            // before the line count is checked.
            services.ClearLog();
            registry.SetQuiet(quiet);
            // Builds the name from the version text: for "3.01" the first character is 3 and the
            // part from index 2 is 01, giving RK4_3_01.INV. This works for major versions of one
            // digit.
            const std::string expected = std::string("RK4_") + c.version[0] + "_"
                                         + (c.version + 2) + ".INV";
            ScriptedPrompt prompts;
            if (!quiet)
                prompts.expectMessage(expected, PromptAnswer::Ok);
            ::testing::internal::CaptureStderr();
            EXPECT_NE(registry.AddStation("TCP_CH", kKey, "RK4", "1.00", c.version), 0);
            const std::string err = ::testing::internal::GetCapturedStderr();

            // The log names the file by its full path and as it is spelled on disk, while the
            // message for the user has the .INV form.
            const std::string head = "Data file: " + (folder / c.file).string() + ": ";
            const std::vector<std::string> events = services.Events();
            // The reason is logged in both modes; quiet mode adds the line that otherwise appears
            // as a prompt.
            ASSERT_EQ(events.size(), quiet ? 2u : 1u);
            EXPECT_EQ(events[0].rfind(head, 0), 0u) << events[0];
            EXPECT_GT(events[0].size(), head.size()) << "a reason";
            if (*c.reason) {
                EXPECT_EQ(events[0], head + c.reason);
            }
            EXPECT_NE(err.find(events[0]), std::string::npos) << err;
            // The prompt and the quiet line keep their texts.
            if (quiet) {
                EXPECT_EQ(events[1], expected + " : There is no data file for connected inverter");
            } else {
                ASSERT_EQ(prompts.prompts().size(), 1u);
                EXPECT_EQ(prompts.prompts()[0].text, "Data file: " + expected + "\n"
                                                     "There is no data file for connected inverter\n"
                                                     "Please download it from Vorlund website");
            }
        }
    }
    // A file that is simply not there says nothing more.
    services.ClearLog();
    registry.SetQuiet(true);
    EXPECT_NE(registry.AddStation("TCP_CH", kKey, "RK4", "1.00", "3.09"), 0);
    EXPECT_EQ(services.Events(),
              std::vector<std::string>{"RK4_3_09.INV : There is no data file for connected inverter"});
}

TEST_F(RegistryTest, RefreshStatusFieldsRereadsThePolesOfAnsweringStationsOnly)
{
    ASSERT_EQ(addRgt("TCP_10.0.0.5"), 0);
    ASSERT_EQ(addRgt("TCP_10.0.0.6"), 0);
    bus.setSilent("TCP_10.0.0.6", true);
    CThreadUpdateMonitoring::PollStations(registry);
    // The drive could answer again, but the record's flag still says error from the poll above.
    // The refresh goes by that flag, so this station keeps its 4 poles while the other one gets 6.
    bus.setSilent("TCP_10.0.0.6", false);
    bus.setRegister(0x307, 0x0086);
    registry.RefreshStatusFields();
    EXPECT_EQ(registry.Lookup("TCP_10.0.0.5")->GetMotor1Poles(), 6);
    EXPECT_EQ(registry.Lookup("TCP_10.0.0.6")->GetMotor1Poles(), 4);
}

TEST(RegistryLockOrderDeathTest, TakingLookupAfterOnlyStructureAborts)
{
#ifdef NDEBUG
    GTEST_SKIP() << "the lock-order check is a debug-build check";
#else
    // Runs the death test in a freshly started copy of the program instead of a plain fork, which
    // is the dependable way when threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CParmOnlineMap registry;
    {
        // The order every taker of both locks uses, nested as the Parts do.
        CParmOnlineMap::LookupLock lookup(registry);
        CParmOnlineMap::StructureLock structure(registry);
        // A thread that already holds the lookup lock may take it again, even under the structure
        // lock; the order counts for the first taking only.
        CParmOnlineMap::LookupLock again(registry);
        EXPECT_TRUE(registry.HoldsLookupLock());
        EXPECT_EQ(registry.GetCount(), 0);
    }
    EXPECT_FALSE(registry.HoldsLookupLock());
    // The abort happens in a child process, so the registry of this test is untouched. The text
    // has to match what the child writes to standard error.
    EXPECT_DEATH(
        {
            CParmOnlineMap::StructureLock structure(registry);
            CParmOnlineMap::LookupLock lookup(registry);
        },
        "lookup lock was taken while only the structure lock was held");
#endif
}

} // namespace
