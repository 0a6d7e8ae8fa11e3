#pragma once
// The graph monitor's run-time engine, free of any window toolkit: the run
// states (monitoring, recording, trigger), start, stop and resume, the
// channels' monitor points, the sample, record, clock and lamp ticks, the
// edge trigger and the communication pause. The window supplies the four
// seams below and calls the tick functions from its timers.
#include "corvane/graph/GraphState.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::graph {

// One graph item of a drive: register address, name, display kind, decimals
// (or bit number for kind 2).
struct GraphItem {
    int address = 0;
    std::string name;
    int kind = 0;
    int decimals = 0;
};

// The station registry as the graph monitor uses it.
class IMonitorSource {
public:
    virtual ~IMonitorSource();
    virtual int AddGraphPoint(std::string_view key, int address) = 0;
    virtual int ReleaseGraphPoint(std::string_view key, int address) = 0;
    virtual int GetMonitorValue(std::string_view key, int address, int* value) = 0;
    // The keys in the registry's order.
    virtual std::vector<std::string> Keys() = 0;
    // False for an unknown key; else the model name and a copy of the items.
    virtual bool Lookup(std::string_view key, std::string* model, std::vector<GraphItem>* items) = 0;
};

// The plot as the engine drives it.
class IPlotSink {
public:
    virtual ~IPlotSink();
    virtual void addPoint(int channel, double x, double y) = 0;
    virtual void addGap(int channel, double x) = 0;
    // Clears the traces when asked; x from 0 over `spanDays`.
    virtual void resetX(bool clearTraces, double spanDays) = 0;
    // New data scrolls the x axis (running) or not (frozen).
    virtual void setFollow(bool follow) = 0;
    virtual bool isFrozen() const = 0;
    virtual void setFrozen(bool frozen) = 0;
    // Browse allowed: drag pans, wheel zooms (a stopped capture).
    virtual void setBrowse(bool browse) = 0;
    // 0 normal view, 1 browse view.
    virtual void setViewMode(int mode) = 0;
    virtual double xMax() const = 0;
    virtual void setUpFirstYAxis() = 0;
    // The channel set-up's effects on a trace and its y axis.
    virtual void setTraceTitle(int /*channel*/, const std::string& /*title*/) {}
    virtual void setTraceVisible(int /*channel*/, bool /*visible*/) {}
    virtual void setTraceWidth(int /*channel*/, int /*pixels*/) {}
    // Binds the trace to the y axis "Y-Axis <graph + 1>".
    virtual void setTraceAxis(int /*channel*/, int /*graph*/) {}
    // Applies the auto-scale setting to the y axis of graph `graph`.
    virtual void applyAutoScale(int /*graph*/) {}
};

enum class Timer { Sample, Clock, Record, Lamp };

// Periodic ticks: started, stopped and posted once at once. The window's
// timers call the engine's tick functions.
class ITickSource {
public:
    virtual ~ITickSource();
    virtual void start(Timer timer, std::int64_t periodNs) = 0;
    virtual void stop(Timer timer) = 0;
    virtual bool isActive(Timer timer) const = 0;
    // Runs the timer's tick once, soon, on the engine's thread.
    virtual void post(Timer timer) = 0;
};

// The record file: one line of the four value texts per record tick.
class IRecordSink {
public:
    virtual ~IRecordSink();
    virtual bool open() = 0;
    virtual bool writeLine(const std::array<std::string, kChannelCount>& texts) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
};

// The window's side: texts, labels, lamps, messages, pages.
class IGraphHost {
public:
    virtual ~IGraphHost();
    // A language-file text, `fallback` when it is empty.
    virtual std::string text(std::string_view section, std::string_view key,
                             std::string_view fallback) = 0;
    virtual void showMessage(const std::string& text) = 0;
    // True when the user answered No.
    virtual bool askYesNoIsNo(const std::string& text) = 0;
    virtual void setValueLabel(int channel, const std::string& text) = 0;
    virtual void setElapsedText(const std::string& text) = 0;
    virtual void setRecordCount(int count) = 0;
    virtual void setRecordLamp(bool on) = 0;
    virtual void toggleRecordLamp() = 0;
    virtual void setTriggerLamp(bool on) = 0;
    virtual void enableTriggerSettings(bool enable) = 0;
    virtual void enableRecordFolder(bool enable) = 0;
    // The trigger level edit's text.
    virtual std::string triggerLevelText() = 0;
    // Saves the plot image in format 1 EMF, 2 JPEG, 3 BMP; false when
    // nothing was written.
    virtual bool saveSnapshot(int format) = 0;
    virtual void traceLine(const std::string& line) = 0;
    virtual void commandStatesChanged() = 0;
    virtual bool communicationPaused() = 0;
    virtual void togglePauseCommunication() = 0;
    // The program is shutting down: nothing more reaches the drivers.
    virtual bool closing() = 0;
    // A channel's lists or switch changed: the pages refresh it.
    virtual void channelChanged(int /*channel*/) {}
};

// A channel's run-time part beside its persisted set-up.
struct ChannelRuntime {
    // The monitor point: station key and register address (-1 cleared).
    std::string pointKey;
    int pointAddress = 0;
    int kind = 0;
    int decimals = 0;
    std::string modelRemembered;
    std::string modelCurrent;
    std::vector<GraphItem> items;
    // The channel page's lists: entry 0 is the not-used text.
    std::vector<std::string> driveList;
    int driveSelection = -1;
    std::vector<std::string> dataList;
    int dataSelection = -1;
    int rawValue = 0;
    int valid = 0;
    std::string valueText;
    // What this channel registered with the registry and not yet released.
    std::optional<std::pair<std::string, int>> registered;
};

class CGraphEngine {
public:
    CGraphEngine(GraphSetup& setup, IMonitorSource& source, IPlotSink& plot, ITickSource& ticks,
                 IRecordSink& record, IGraphHost& host);

    GraphSetup& setup() { return setup_; }
    const GraphSetup& setup() const { return setup_; }
    ChannelRuntime& runtime(int channel) { return runtime_.at(channel); }
    const ChannelRuntime& runtime(int channel) const { return runtime_.at(channel); }

    std::string notUsedText() const { return notUsed_; }
    // Re-reads the not-used text from the language file.
    void refreshNotUsedText();

    bool isChosen(int channel) const;

    // The commands "MonOn"/"MonOff": sets monitor run, then starts or stops.
    void monitorOn();
    void monitorOff();
    void ChangeMonitorState(bool start);
    void SetMonitorRun(bool run, bool firstShow);
    void SetRecordRun(bool on);
    void SetTriggerRun(bool on);
    void TogglePauseMode();

    // Restores a monitor that was running when the set-up was saved: the
    // record file, the points, the timers. Called once after loading.
    void restoreRunning();

    void OnSampleTick();
    void OnRecordTick();
    void OnClockTick();
    void OnLampTick();

    void ReadChannelValues();
    void ResetPlot(bool clearTraces);
    void RegisterChannelPoints(int channel, bool all);
    void ReleaseChannelPoints(int channel, bool all);

    // The channel set-up of the pages.
    void SwitchChannel(int channel, bool on);
    void FillStationList(int channel, bool apply);
    // 0 when the selected drive was found, 1 when not.
    int LoadParameterList(int channel);
    void SelectChannelStation(int channel, int selection);
    void SelectChannelParameter(int channel, int selection);
    void SetChannelOffset(int channel, int index);
    void SetChannelDivision(int channel, int index);
    void SetChannelLineWidth(int channel, int index);
    void SetChannelGraph(int channel, int graph);

    // The list changes of the window while running.
    void setTimeSpan(int index);
    void setScanTime(int index);
    void setRecordTime(int index);

    // The window's close button: pause ended, points released, timers
    // stopped, record file closed; the run flags are kept.
    void onClose();
    // Program exit: timers stopped, record file closed; the registry is
    // not called any more (the drivers are already shut down).
    void onDestroy();

    bool isMonitorRun() const { return setup_.monitorRun != 0; }
    bool isRecordRun() const { return setup_.monitorRun && setup_.recordRun; }
    bool isTriggerRun() const { return setup_.monitorRun && setup_.triggerRun; }
    bool isTriggered() const { return triggered_ != 0; }
    double xPosition() const { return x_; }
    long long elapsedSeconds() const { return elapsed_; }
    int recordCount() const { return recordCount_; }
    int activeChannelCount() const { return activeCount_; }
    void setActiveChannelCount(int count) { activeCount_ = count; }

private:
    void registerOne(int channel);
    void fillPoint(int channel, int itemIndex);
    void releaseOne(int channel);
    void resetCounters();
    void clearValues();
    void startSampling();
    void stopRecordTimers();
    void applyStopView();
    std::string message(std::string_view key, std::string_view fallback);

    GraphSetup& setup_;
    IMonitorSource& source_;
    IPlotSink& plot_;
    ITickSource& ticks_;
    IRecordSink& record_;
    IGraphHost& host_;
    std::array<ChannelRuntime, kChannelCount> runtime_;
    std::string notUsed_;

    double x_ = 0.0;
    std::int64_t xNs_ = 0;
    std::array<std::string, kChannelCount> labels_;
    long long elapsed_ = 0;
    int recordCount_ = 0;
    int triggered_ = 0;
    int firstTriggerSample_ = 1;
    double previousTrigger_ = 0.0;
    int samplesAfterTrigger_ = 0;
    int activeCount_ = 0;
};

// A value text read as a number the way the trigger and the scaling read
// it: the leading decimal number, 0 when there is none.
double valueTextNumber(const std::string& text);

} // namespace corvane::graph
