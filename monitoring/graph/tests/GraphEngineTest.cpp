// The graph monitor's engine over fakes: value texts, sampling, the edge
// trigger, recording, monitor-point balance and the shut-down order.
#include "GraphFakes.h"

#include "corvane/graph/GraphTables.h"

#include <gtest/gtest.h>

namespace corvane::graph {
namespace {

using testing::EngineFixture;
using testing::chooseChannel;

// Each row is kind, raw value, decimals and the expected text. Kind 0 reads the low 16 bits as
// signed, so 0xFFFF gives -1 and 0x18000 gives -32768, while kind 1 prints the same 0xFFFF as
// 65535. A negative value keeps its sign when the whole part is zero: -7 with 2 decimals is -0.07.
// For kind 2 the third number selects a bit: 0x8000 has bit 15 set and bit 14 clear, and a bit
// outside 0 to 15 gives an empty text.
TEST(GraphTables, ValueTextsClockAndListTexts)
{
    struct Case {
        int kind, value, decimals;
        const char* text;
    } cases[] = {
        {1, 0, 2, "0.00"},      {1, -7, 2, "-0.07"}, {1, 1234, 2, "12.34"}, {1, 5, 3, "0.005"},
        {1, -123, 2, "-1.23"},  {1, -5, 1, "-0.5"},  {1, -5, 3, "-0.005"},  {0, 0xFFFF, 0, "-1"},
        {1, 0xFFFF, 0, "65535"}, {0, 0x18000, 0, "-32768"}, {2, 0x8000, 15, "1"},
        {2, 0x8000, 14, "0"},   {2, 0x8000, 16, ""}, {2, 1, -1, ""},        {1, 0, 0, "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatChannelValue(c.kind, c.value, c.decimals), c.text)
            << c.kind << " " << c.value << " " << c.decimals;

    // 3661 is 3600 + 60 + 1. The hours wrap after a day, so 86399 is the last value before the
    // text returns to zero.
    EXPECT_EQ(FormatElapsed(3661), "01:01:01");
    EXPECT_EQ(FormatElapsed(86400), "00:00:00");
    EXPECT_EQ(FormatElapsed(86399), "23:59:59");

    EXPECT_EQ(timeSpanText(0), "10 sec");
    EXPECT_EQ(timeSpanText(5), "1 min");
    EXPECT_EQ(timeSpanText(15), "1 hour");
    EXPECT_EQ(timeSpanText(24), "12 hour");
    EXPECT_EQ(recordTimeText(8), "1 min");
    EXPECT_EQ(recordTimeText(18), "1 hour");
    EXPECT_EQ(scanTimeText(0), "0.1 sec");
}

// The refusal comes before any side effect: no timer is started and the source is not called even
// once.
TEST(GraphEngine, StartWithoutChannelShowsMessageAndStaysStopped)
{
    EngineFixture f;
    f.engine.monitorOn();
    EXPECT_FALSE(f.engine.isMonitorRun());
    ASSERT_EQ(f.host.messages.size(), 1u);
    EXPECT_EQ(f.host.messages[0], "Select at least one or more monitoring channel");
    EXPECT_TRUE(f.ticks.active.empty());
    EXPECT_EQ(f.source.calls, 0);
}

// Takes five samples in all: the posted one, one good tick, two with channel 1 failing, and one
// after channel 0 is rescaled. The indices 0 to 4 below refer to these.
TEST(GraphEngine, SamplesScaleGapsAndLabels)
{
    EngineFixture f;
    f.setup.scanTimeIndex = 0; // 100 ms
    chooseChannel(f.engine, 0, "RTU_1", 0x310, 1, 2);
    chooseChannel(f.engine, 1, "TCP_127.0.0.150", 0x311, 1, 0);
    f.source.values[{"RTU_1", 0x310}] = 1234;
    f.source.values[{"TCP_127.0.0.150", 0x311}] = 40;
    f.engine.monitorOn();
    ASSERT_TRUE(f.engine.isMonitorRun());
    // Intervals are in nanoseconds, so scan index 0 is 100 ms here. A timer that was not started
    // would read as 0 through operator[] and fail the comparison.
    EXPECT_EQ(f.ticks.active[Timer::Sample], 100'000'000);
    EXPECT_EQ(f.ticks.active[Timer::Clock], 1'000'000'000);
    f.drain(); // the first sample, posted at start
    f.engine.OnSampleTick();
    // A failing entry wins over the stored value 40, so samples 2 and 3 of channel 1 are lost
    // while channel 0 goes on.
    f.source.failing.insert({"TCP_127.0.0.150", 0x311});
    f.engine.OnSampleTick();
    f.engine.OnSampleTick();
    // Division 1 -> 10 (index 8) with offset 10 (index 5): later samples only.
    f.setup.channels[0].divIndex = 8;
    f.setup.channels[0].offsetIndex = 5;
    f.engine.OnSampleTick();

    const auto& t0 = f.plot.traces[0];
    const auto& t1 = f.plot.traces[1];
    ASSERT_EQ(t0.size(), 5u);
    ASSERT_EQ(t1.size(), 5u);
    // The x axis is in days. Sample n lies n * 0.1 s after the start, so sample 4 is at 0.4 /
    // 86400.
    for (size_t n = 0; n < t0.size(); ++n)
        EXPECT_DOUBLE_EQ(t0[n].x, n * 0.1 / 86400) << n;
    EXPECT_DOUBLE_EQ(t0[0].y, 12.34);
    EXPECT_DOUBLE_EQ(t0[3].y, 12.34);
    // The value is divided by the division and then shifted by the offset: 1.234 + 10 = 11.234.
    // Sample 3 was taken before the change and keeps 12.34.
    EXPECT_DOUBLE_EQ(t0[4].y, 12.34 / 10 + 10);
    EXPECT_FALSE(t1[1].gap);
    EXPECT_TRUE(t1[2].gap);
    EXPECT_TRUE(t1[3].gap);
    // A gap takes up its time slot like a good sample, which keeps the channels aligned after a
    // failed read.
    EXPECT_DOUBLE_EQ(t1[2].x, t0[2].x);
    // The label shows the reading itself: it stays 12.34 although the last plotted point is
    // 11.234.
    EXPECT_EQ(f.host.labels[0], "12.34");
    EXPECT_EQ(f.host.labels[1], "Comm. Error");
    // Written at start (cleared), then once per change: 12.34, 40, Comm. Error.
    EXPECT_EQ(f.host.labelWrites, 4 + 3);

    f.engine.OnClockTick();
    EXPECT_EQ(f.host.elapsed, "00:00:01");
}

// Trigger on channel 0 at level 50; values in order, "E" a failed read.
struct TriggerCase {
    // 0 fires when the value rises to the level or above it, 1 when it falls.
    int edge;
    std::vector<const char*> values;
    int firingSample; // 0-based, -1 none
};

class GraphTrigger : public ::testing::TestWithParam<TriggerCase> {};

// Feeds the values one per tick and notes the index of the first sample after which the engine
// reports the trigger. The level of 50 comes from the default text in FakeHost.
TEST_P(GraphTrigger, FiresOnTheEdgeOnly)
{
    const TriggerCase& c = GetParam();
    EngineFixture f;
    chooseChannel(f.engine, 0, "RTU_1", 0x310);
    f.setup.triggerEdge = c.edge;
    f.engine.monitorOn();
    f.engine.SetTriggerRun(true);
    ASSERT_TRUE(f.engine.isTriggerRun());
    EXPECT_FALSE(f.host.triggerSettingsEnabled);
    // Drops the sample that monitorOn posted, so values[0] is the first one the engine sees after
    // arming.
    f.ticks.posted.clear();
    int fired = -1;
    for (size_t n = 0; n < c.values.size(); ++n) {
        const std::string v = c.values[n];
        // With no stored value the fake's read returns an error, which the engine gets as a lost
        // reply.
        if (v == "E")
            f.source.values.erase({"RTU_1", 0x310});
        else
            f.source.values[{"RTU_1", 0x310}] = std::stoi(v);
        f.engine.OnSampleTick();
        if (fired < 0 && f.engine.isTriggered())
            fired = static_cast<int>(n);
    }
    EXPECT_EQ(fired, c.firingSample);
}

// A rising edge needs an earlier value below the level: 40 then 50 fires, but 50, 60, 70 does not,
// because 50 already counts as reached. The last good value survives a lost reply, so 40, E, 60
// still fires at index 2, while 60, E, 60 shows no rise.
INSTANTIATE_TEST_SUITE_P(
    Cases, GraphTrigger,
    ::testing::Values(TriggerCase{0, {"40", "60"}, 1}, TriggerCase{0, {"40", "50"}, 1},
                      TriggerCase{0, {"50", "60", "70"}, -1},
                      // The first sample after arming is no edge (p starts at 0).
                      TriggerCase{0, {"60", "70"}, -1}, TriggerCase{0, {"60", "40", "60"}, 2},
                      TriggerCase{1, {"60", "40"}, 1},
                      // Lost replies read as no value: neither edge fires.
                      TriggerCase{1, {"60", "E", "E", "60"}, -1},
                      TriggerCase{0, {"60", "E", "60"}, -1}, TriggerCase{0, {"40", "E", "60"}, 2}));

// Runs the four combinations of snapshot wanted and snapshot saved. Without a snapshot the save
// result must make no difference.
TEST(GraphEngine, TriggeredCaptureEndsTenSamplesLaterWithOptionalSnapshot)
{
    for (int snapshot : {0, 1}) {
        for (bool saved : {true, false}) {
            EngineFixture f;
            chooseChannel(f.engine, 0, "RTU_1", 0x310);
            f.setup.snapShot = snapshot;
            f.setup.snapShotFilterIndex = 2;
            f.host.snapshotResult = saved;
            f.engine.monitorOn();
            f.engine.SetRecordRun(true);
            f.engine.SetTriggerRun(true);
            f.source.values[{"RTU_1", 0x310}] = 40;
            // This sample at 40 lies below the level and gives the rise to 60 something to start
            // from. It is not counted in ticks.
            f.engine.OnSampleTick();
            f.source.values[{"RTU_1", 0x310}] = 60;
            int ticks = 0;
            // The limit of 50 turns a capture that does not end into a failed check instead of an
            // endless loop.
            while (f.engine.isMonitorRun() && ticks < 50) {
                f.engine.OnSampleTick();
                ++ticks;
            }
            EXPECT_EQ(ticks, 11) << "the firing sample and ten more";
            EXPECT_TRUE(f.host.triggerLamp);
            EXPECT_FALSE(f.engine.isRecordRun());
            EXPECT_FALSE(f.record.isOpen());
            EXPECT_TRUE(f.ticks.active.empty());
            EXPECT_FALSE(f.plot.frozen) << "a triggered capture stays as it is";
            EXPECT_EQ(f.source.net(), 0);
            // The format handed to the host is snapShotFilterIndex, set to 2 above.
            EXPECT_EQ(f.host.snapshots, snapshot ? std::vector<int>{2} : std::vector<int>{});
            EXPECT_EQ(f.host.messages,
                      snapshot ? std::vector<std::string>{"Trigger Occurred"} : std::vector<std::string>{});
            // A snapshot that could not be saved leaves one trace line, and the user still gets
            // the same message as after a good save.
            EXPECT_EQ(f.host.traces.size(), snapshot && !saved ? 1u : 0u);
            EXPECT_TRUE(f.host.triggerSettingsEnabled);
        }
    }
}

// Walks through a blank level, a channel that is not monitored, a valid arming and a text that is
// no number. The first two leave the trigger off.
TEST(GraphEngine, ArmingChecksLevelAndChannel)
{
    EngineFixture f;
    chooseChannel(f.engine, 0, "RTU_1", 0x310);
    f.engine.monitorOn();
    f.host.level = "  ";
    f.engine.SetTriggerRun(true);
    EXPECT_FALSE(f.engine.isTriggerRun());
    f.setup.triggerChannel = 2;
    f.host.level = "12.346";
    f.engine.SetTriggerRun(true);
    EXPECT_FALSE(f.engine.isTriggerRun());
    f.setup.triggerChannel = 0;
    f.engine.SetTriggerRun(true);
    EXPECT_TRUE(f.engine.isTriggerRun());
    // The level is rounded to two decimals: 12.346 becomes 12.35.
    EXPECT_DOUBLE_EQ(f.setup.triggerLevel, 12.35);
    f.host.level = "abc";
    // Arming again while armed reads the level text anew. A text without a number counts as 0 and
    // adds no message, as the exact list below proves.
    f.engine.SetTriggerRun(true);
    EXPECT_DOUBLE_EQ(f.setup.triggerLevel, 0.0);
    EXPECT_EQ(f.host.messages, (std::vector<std::string>{
                                   "Wrong Trigger Level",
                                   "Selected Trigger Channel does not monitoring activation"}));
}

TEST(GraphEngine, RecordingOnOffAndFailures)
{
    EngineFixture f;
    chooseChannel(f.engine, 0, "RTU_1", 0x310, 1, 2);
    f.source.values[{"RTU_1", 0x310}] = 1234;
    f.setup.recordTimeIndex = 0;
    f.engine.monitorOn();
    // Empties the queue of the first sample, so that the next drain runs just what starting the
    // recording posts.
    f.drain();
    f.engine.SetRecordRun(true);
    EXPECT_TRUE(f.engine.isRecordRun());
    EXPECT_EQ(f.ticks.active[Timer::Record], 1'000'000'000);
    EXPECT_EQ(f.ticks.active[Timer::Lamp], 500'000'000);
    f.drain(); // one line at once
    ASSERT_EQ(f.record.lines.size(), 1u);
    EXPECT_EQ(f.record.lines[0][0], "12.34");
    EXPECT_EQ(f.host.recordCount, 1);
    EXPECT_FALSE(f.host.recordFolderEnabled);
    f.engine.OnLampTick();
    EXPECT_FALSE(f.host.recordLamp);

    f.engine.SetRecordRun(false);
    EXPECT_FALSE(f.record.isOpen());
    EXPECT_FALSE(f.ticks.isActive(Timer::Record));
    // A record tick that arrives after the stop must add no line.
    f.engine.OnRecordTick();
    EXPECT_EQ(f.record.lines.size(), 1u);

    // A write that fails ends recording, not monitoring.
    f.engine.SetRecordRun(true);
    // Set after the start, so the file opens normally and the failure first shows when the posted
    // record tick writes.
    f.record.writeResult = false;
    f.drain();
    EXPECT_FALSE(f.engine.isRecordRun());
    EXPECT_TRUE(f.engine.isMonitorRun());
    EXPECT_FALSE(f.record.isOpen());
    EXPECT_EQ(f.host.messages.back(), "It fails to write the data at Record File");

    // A failed open must leave no trace of a running recording: neither the flag nor the record
    // timer is on.
    f.record.openResult = false;
    f.engine.SetRecordRun(true);
    EXPECT_FALSE(f.engine.isRecordRun());
    EXPECT_EQ(f.host.messages.back(), "It fails to open the Record File");
    EXPECT_FALSE(f.ticks.isActive(Timer::Record));
}

// Points are counted per channel in use, so two channels on one point hold it twice. The engine
// also has to remember what it holds, since neither a repeated register nor a repeated release may
// reach the count.
TEST(GraphEngine, MonitorPointsStayBalanced)
{
    EngineFixture f;
    chooseChannel(f.engine, 0, "RTU_1", 0x310);
    chooseChannel(f.engine, 1, "RTU_1", 0x310); // the same point twice
    chooseChannel(f.engine, 2, "TCP_127.0.0.150", 0x311);
    // RTU_9 is not among the fixture's keys, so registering it is refused. It must not be released
    // later either, or its count would go below zero.
    chooseChannel(f.engine, 3, "RTU_9", 0x312); // a drive that left
    const auto count = [&](const char* k, int a) { return f.source.counts[{k, a}]; };

    f.engine.monitorOn();
    EXPECT_EQ(count("RTU_1", 0x310), 2);
    EXPECT_EQ(count("TCP_127.0.0.150", 0x311), 1);
    f.engine.RegisterChannelPoints(2, false); // already held: nothing
    EXPECT_EQ(count("TCP_127.0.0.150", 0x311), 1);
    f.engine.ReleaseChannelPoints(2, false);
    f.engine.ReleaseChannelPoints(2, false); // nothing held: nothing
    EXPECT_EQ(count("TCP_127.0.0.150", 0x311), 0);
    // Takes the point back so that the close below has all three accepted points to release.
    f.engine.RegisterChannelPoints(2, false);

    f.engine.onClose(); // flags kept, points released
    EXPECT_TRUE(f.engine.isMonitorRun());
    EXPECT_EQ(f.source.net(), 0);
    f.engine.SetMonitorRun(true, false); // shown again
    // Two for the shared RTU_1 point and one for the TCP point. The refused RTU_9 adds nothing.
    EXPECT_EQ(f.source.net(), 3);
    f.engine.SetMonitorRun(true, false); // hidden by cancel, shown again
    EXPECT_EQ(f.source.net(), 3);
    f.engine.monitorOff();
    EXPECT_EQ(f.source.net(), 0);
    f.engine.ReleaseChannelPoints(0, true); // stopped: nothing held
    f.engine.onClose();
    f.engine.monitorOn();
    f.host.isClosing = true;
    // Taken after monitorOn has made its registrations, so any later read or release would raise
    // the number.
    const int before = f.source.calls;
    f.engine.OnSampleTick();
    f.engine.OnRecordTick();
    f.engine.onDestroy();
    EXPECT_EQ(f.source.calls, before) << "nothing reaches the drivers after shut-down";
    // The sum alone could hide a release too many if another point were held once too often. This
    // flag keeps any dip below zero from the whole test.
    EXPECT_FALSE(f.source.negative);
}

TEST(GraphEngine, CloseKeepsFlagsAndShowRestartsFromZero)
{
    EngineFixture f;
    chooseChannel(f.engine, 0, "RTU_1", 0x310);
    f.source.values[{"RTU_1", 0x310}] = 7;
    f.engine.monitorOn();
    f.engine.SetRecordRun(true);
    f.drain();
    f.engine.OnSampleTick();
    f.host.paused = true;
    f.engine.onClose();
    // Closing resumes a paused communication, although the monitor and record flags stay on.
    EXPECT_FALSE(f.host.paused);
    EXPECT_TRUE(f.engine.isMonitorRun());
    EXPECT_TRUE(f.engine.isRecordRun());
    EXPECT_FALSE(f.record.isOpen());
    EXPECT_TRUE(f.ticks.active.empty());

    f.engine.SetMonitorRun(true, false);
    // The engine's record flag lives in the setup, so after a close it still says that recording
    // was on.
    f.engine.SetRecordRun(f.setup.recordRun != 0);
    EXPECT_EQ(f.record.opens, 2) << "a new record file";
    f.drain();
    // Two samples were taken before the close. Just the new one remains, at x = 0, so the show
    // both cleared the traces and restarted the time.
    ASSERT_EQ(f.plot.traces[0].size(), 1u);
    EXPECT_EQ(f.plot.traces[0][0].x, 0.0);
    // Hidden by cancel and shown again: the recording goes on in its file.
    f.engine.SetMonitorRun(true, false);
    f.engine.SetRecordRun(true);
    EXPECT_EQ(f.record.opens, 2);
}

// Starts from saved settings alone. The channel is filled in by hand because chooseChannel would
// also set the runtime part, which restoreRunning has to work out itself.
TEST(GraphEngine, RestoreRunningStartsSamplingAndRecording)
{
    EngineFixture f;
    f.setup.monitorRun = 1;
    f.setup.recordRun = 1;
    f.setup.triggerRun = 1;
    ChannelSetup& c = f.setup.channels[0];
    c.on = 1;
    c.id = 1;
    c.addrIndex = 1;
    c.addr = 0x310;
    c.idName = "RTU_1";
    c.addrName = "RTU_CH";
    f.engine.restoreRunning();
    EXPECT_EQ(f.source.counts[std::make_pair(std::string("RTU_1"), 0x310)], 1);
    EXPECT_TRUE(f.ticks.isActive(Timer::Sample));
    EXPECT_TRUE(f.ticks.isActive(Timer::Record));
    EXPECT_FALSE(f.host.triggerSettingsEnabled);
    f.drain();
    EXPECT_EQ(f.record.lines.size(), 1u);
    // The first show: nothing registered twice, the recording goes on.
    f.engine.SetMonitorRun(true, true);
    f.engine.SetRecordRun(true);
    EXPECT_EQ(f.source.counts[std::make_pair(std::string("RTU_1"), 0x310)], 1);
    EXPECT_EQ(f.record.opens, 1);

    EngineFixture g;
    // The copied setup has the record flag set, so this shows that a failed open clears it during
    // a restore too.
    g.setup = f.setup;
    g.record.openResult = false;
    g.engine.restoreRunning();
    EXPECT_FALSE(g.engine.isRecordRun());
    EXPECT_EQ(g.host.messages, std::vector<std::string>{"It fails to open the Record File"});
}

// The question is asked before pausing and the answer No leaves things as they are. Resuming needs
// no question.
TEST(GraphEngine, PauseModeAsksOnlyWhenNotPaused)
{
    for (bool no : {false, true}) {
        EngineFixture f;
        f.host.answerNo = no;
        f.engine.TogglePauseMode();
        EXPECT_EQ(f.host.paused, !no);
        EXPECT_EQ(f.host.questions, 1);
    }
    EngineFixture f;
    f.host.paused = true;
    f.engine.TogglePauseMode();
    EXPECT_FALSE(f.host.paused);
    EXPECT_EQ(f.host.questions, 0);
}

TEST(GraphEngine, StopFreezesAndAllowsBrowsingLongCaptures)
{
    EngineFixture f;
    chooseChannel(f.engine, 0, "RTU_1", 0x310);
    f.source.values[{"RTU_1", 0x310}] = 1;
    f.setup.scanTimeIndex = 7; // 5 s
    f.engine.monitorOn();
    // The first sample is at 0 s, so 13 samples at 5 s span 12 * 5 = 60 s. The posted sample is
    // not drained here, which keeps the count exact.
    for (int n = 0; n < 13; ++n)
        f.engine.OnSampleTick(); // 60 s
    f.engine.monitorOff();
    EXPECT_TRUE(f.plot.frozen);
    EXPECT_FALSE(f.plot.browse) << "exactly one minute";
    f.engine.monitorOn();
    EXPECT_FALSE(f.plot.frozen);
    // One sample more spans 65 s. Browsing needs more than a minute, not just a full one.
    for (int n = 0; n < 14; ++n)
        f.engine.OnSampleTick();
    f.engine.monitorOff();
    EXPECT_TRUE(f.plot.browse);
}

} // namespace
} // namespace corvane::graph
