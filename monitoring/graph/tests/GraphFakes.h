/*
 * Lets a test drive the engine step by step in one thread, with no drivers, window, timers or
 * files. A test sets inputs in plain fields, calls a tick method of the engine and then reads what
 * the engine pushed into the plot, record and host fakes. No time passes by itself: started timers
 * are just noted, and posted ticks wait until EngineFixture::drain runs them. A channel has to be
 * set up with chooseChannel, or directly in the setup, before monitoring starts, and its key must
 * be known to the source for its point to be counted.
 */
#pragma once
// Fakes of the engine's seams: a registry counting points per (key,
// address), a plot recording points and gaps, manual ticks, an in-memory
// record sink and a host recording what the window would show.
#include "corvane/graph/GraphEngine.h"

#include <algorithm>
#include <map>
#include <set>

namespace corvane::graph::testing {

// Registration and reading are independent here: a value can be read without its point being
// registered, so tests check the balance through counts alone.
struct FakeSource : IMonitorSource {
    std::map<std::pair<std::string, int>, int> counts;
    std::map<std::pair<std::string, int>, int> values;
    // Points whose read fails even though values has an entry, so a test can break and restore a
    // point without losing its number.
    std::set<std::pair<std::string, int>> failing;
    std::vector<std::string> keys;
    std::map<std::string, std::vector<GraphItem>> items;
    std::map<std::string, std::string> models;
    // Stays true once any count has gone below zero, even if a later registration brings it back.
    bool negative = false;
    // Counts registrations, releases and reads, including failed ones. Keys and Lookup do not add
    // to it.
    int calls = 0;

    int AddGraphPoint(std::string_view key, int address) override
    {
        ++calls;
        // An unknown key is refused with 1 and leaves counts untouched, so the caller then holds
        // nothing it could release.
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            return 1;
        ++counts[{std::string(key), address}];
        return 0;
    }
    int ReleaseGraphPoint(std::string_view key, int address) override
    {
        ++calls;
        // Releasing a point that was never added creates its entry at 0 and takes it to -1, which
        // sets the flag.
        if (--counts[{std::string(key), address}] < 0)
            negative = true;
        return 0;
    }
    int GetMonitorValue(std::string_view key, int address, int* value) override
    {
        ++calls;
        const std::pair<std::string, int> at{std::string(key), address};
        if (failing.count(at))
            return 1;
        // A missing value fails like a listed failure, and in both cases *value is left as it was.
        auto it = values.find(at);
        if (it == values.end())
            return 1;
        *value = it->second;
        return 0;
    }
    std::vector<std::string> Keys() override { return keys; }
    bool Lookup(std::string_view key, std::string* model, std::vector<GraphItem>* out) override
    {
        auto it = items.find(std::string(key));
        if (it == items.end())
            return false;
        *out = it->second;
        *model = models[std::string(key)];
        return true;
    }
    // Adds up what is still held over all points, with 0 meaning balanced. A +1 and a -1 would
    // cancel out, which is why negative exists as well.
    int net() const
    {
        int sum = 0;
        for (const auto& [k, v] : counts)
            sum += v;
        return sum;
    }
};

struct FakePlot : IPlotSink {
    struct Sample {
        double x;
        double y;
        // Tells a gap from a real zero, since addGap stores y as 0.
        bool gap;
    };
    std::array<std::vector<Sample>, kChannelCount> traces;
    bool follow = false, frozen = false, browse = false;
    int viewMode = 0;
    double span = 0;
    int resets = 0;

    void addPoint(int c, double x, double y) override { traces[c].push_back({x, y, false}); }
    void addGap(int c, double x) override { traces[c].push_back({x, 0, true}); }
    void resetX(bool clear, double spanDays) override
    {
        ++resets;
        span = spanDays;
        if (clear)
            for (auto& t : traces)
                t.clear();
    }
    void setFollow(bool f) override { follow = f; }
    bool isFrozen() const override { return frozen; }
    void setFrozen(bool f) override { frozen = f; }
    void setBrowse(bool b) override { browse = b; }
    void setViewMode(int m) override { viewMode = m; }
    // Looks just at the last entry of each trace, which relies on points arriving in rising x
    // order. Gaps count too, and an empty plot gives 0.
    double xMax() const override
    {
        double m = 0;
        for (const auto& t : traces)
            if (!t.empty())
                m = std::max(m, t.back().x);
        return m;
    }
    void setUpFirstYAxis() override {}
};

// Keeps running timers and posted ticks apart: stopping a timer does not remove a tick already
// posted for it, so the engine can meet a late one. Starting a timer again replaces its interval.
struct FakeTicks : ITickSource {
    std::map<Timer, std::int64_t> active;
    std::vector<Timer> posted;
    void start(Timer t, std::int64_t ns) override { active[t] = ns; }
    void stop(Timer t) override { active.erase(t); }
    bool isActive(Timer t) const override { return active.count(t) != 0; }
    void post(Timer t) override { posted.push_back(t); }
};

struct FakeRecord : IRecordSink {
    bool openResult = true, writeResult = true, opened = false;
    // Counts attempts, so a failed open adds one too. The lines are kept through close and reopen.
    int opens = 0;
    std::vector<std::array<std::string, kChannelCount>> lines;
    bool open() override
    {
        ++opens;
        opened = openResult;
        return openResult;
    }
    bool writeLine(const std::array<std::string, kChannelCount>& t) override
    {
        if (!writeResult)
            return false;
        lines.push_back(t);
        return true;
    }
    void close() override { opened = false; }
    bool isOpen() const override { return opened; }
};

struct FakeHost : IGraphHost {
    std::vector<std::string> messages;
    std::array<std::string, kChannelCount> labels;
    int labelWrites = 0;
    std::string elapsed;
    // Starts at -1 so that a count of 0 set by the engine can be told from no count at all.
    int recordCount = -1;
    bool recordLamp = false, triggerLamp = false;
    bool triggerSettingsEnabled = true, recordFolderEnabled = true;
    std::string level = "50";
    bool snapshotResult = true;
    std::vector<int> snapshots;
    std::vector<std::string> traces;
    bool paused = false, answerNo = false, isClosing = false;
    int questions = 0;

    std::string text(std::string_view, std::string_view, std::string_view fallback) override
    {
        // Returns the built-in text, which is why the tests can compare messages with fixed
        // English strings.
        return std::string(fallback);
    }
    void showMessage(const std::string& t) override { messages.push_back(t); }
    // The result is inverted: true means the user answered No.
    bool askYesNoIsNo(const std::string&) override
    {
        ++questions;
        return answerNo;
    }
    void setValueLabel(int c, const std::string& t) override
    {
        // Counts every call, even with an unchanged text, so a test can notice needless label
        // updates.
        ++labelWrites;
        labels[c] = t;
    }
    void setElapsedText(const std::string& t) override { elapsed = t; }
    void setRecordCount(int c) override { recordCount = c; }
    void setRecordLamp(bool on) override { recordLamp = on; }
    void toggleRecordLamp() override { recordLamp = !recordLamp; }
    void setTriggerLamp(bool on) override { triggerLamp = on; }
    void enableTriggerSettings(bool e) override { triggerSettingsEnabled = e; }
    void enableRecordFolder(bool e) override { recordFolderEnabled = e; }
    std::string triggerLevelText() override { return level; }
    bool saveSnapshot(int format) override
    {
        // Noted before the result is given, so a failed save still shows up as an attempt.
        snapshots.push_back(format);
        return snapshotResult;
    }
    void traceLine(const std::string& l) override { traces.push_back(l); }
    void commandStatesChanged() override {}
    bool communicationPaused() override { return paused; }
    void togglePauseCommunication() override { paused = !paused; }
    bool closing() override { return isClosing; }
};

// A channel on `key` reading register `address` with the given kind and
// decimals, as the channel page leaves it.
inline void chooseChannel(CGraphEngine& engine, int channel, const std::string& key, int address,
                          int kind = 1, int decimals = 0)
{
    ChannelSetup& c = engine.setup().channels[channel];
    c.on = 1;
    c.id = 1;
    c.addrIndex = 1;
    c.addr = address;
    c.idName = key;
    // The first three letters of the key name the address: RTU_1 gives RTU_CH.
    c.addrName = key.substr(0, 3) + "_CH";
    // The runtime part is filled in directly, so no Lookup is needed for the channel to have its
    // kind and decimals.
    ChannelRuntime& r = engine.runtime(channel);
    r.pointKey = key;
    r.pointAddress = address;
    r.kind = kind;
    r.decimals = decimals;
}

struct EngineFixture {
    GraphSetup setup;
    FakeSource source;
    FakePlot plot;
    FakeTicks ticks;
    FakeRecord record;
    FakeHost host;
    // Declared last, because members are built in order and destroyed in reverse: the engine gets
    // finished fakes and goes away before them.
    CGraphEngine engine{setup, source, plot, ticks, record, host};

    EngineFixture() { source.keys = {"RTU_1", "TCP_127.0.0.150"}; }

    // Runs what the ticks posted, as the window's event loop would.
    void drain()
    {
        // Also runs ticks posted while draining, so it ends when the handlers stop posting. Each
        // entry is copied and removed before its handler runs, as the handler may change the
        // queue. Posted Clock and Lamp ticks are dropped without a call.
        while (!ticks.posted.empty()) {
            const Timer t = ticks.posted.front();
            ticks.posted.erase(ticks.posted.begin());
            if (t == Timer::Sample)
                engine.OnSampleTick();
            else if (t == Timer::Record)
                engine.OnRecordTick();
        }
    }
};

} // namespace corvane::graph::testing
