/*
 * Runs the graph monitor: starting and stopping, sampling, the trigger, recording and the
 * registered points. The sample tick reads values from the source, draws them, updates labels and
 * checks the trigger; the record tick writes the texts that the last sample left in runtime_. The
 * run flags in setup_ say what is going on and outlive a close, so restoreRunning can resume from
 * them. Each channel holds at most one point, and registerOne and releaseOne keep that record.
 */
#include "corvane/graph/GraphEngine.h"

#include "corvane/text.h"

#include <cmath>

namespace corvane::graph {

IMonitorSource::~IMonitorSource() = default;
IPlotSink::~IPlotSink() = default;
ITickSource::~ITickSource() = default;
IRecordSink::~IRecordSink() = default;
IGraphHost::~IGraphHost() = default;

namespace {
constexpr std::int64_t kClockNs = 1'000'000'000;
constexpr std::int64_t kLampNs = 500'000'000;

// An index outside the table gives the fallback, not the nearest end: with size 4 and fallback 3,
// both -1 and 9 give 3.
int clampIndex(int index, int size, int fallback)
{
    return index >= 0 && index < size ? index : fallback;
}

std::string trimmed(const std::string& s)
{
    // Text with nothing but blanks has no first character to keep and gives an empty string.
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}
} // namespace

double valueTextNumber(const std::string& text)
{
    return text::parseDoublePrefix(text);
}

CGraphEngine::CGraphEngine(GraphSetup& setup, IMonitorSource& source, IPlotSink& plot,
                           ITickSource& ticks, IRecordSink& record, IGraphHost& host)
    : setup_(setup), source_(source), plot_(plot), ticks_(ticks), record_(record), host_(host)
{
    refreshNotUsedText();
}

void CGraphEngine::refreshNotUsedText()
{
    // This text is both what the lists show and the mark isChosen looks for in the stored names,
    // so those names must use the same wording.
    notUsed_ = host_.text("Graphic Control", "NotUse", "Not Use");
}

std::string CGraphEngine::message(std::string_view key, std::string_view fallback)
{
    return host_.text("Message", key, fallback);
}

// A channel counts as chosen when it is on and both names hold something other than the not-used
// text. Sampling and registering for all channels go by this test.
bool CGraphEngine::isChosen(int channel) const
{
    const ChannelSetup& c = setup_.channels.at(channel);
    return c.on && c.idName != notUsed_ && !c.addrName.empty() && c.addrName != notUsed_;
}

void CGraphEngine::monitorOn()
{
    setup_.monitorRun = 1;
    ChangeMonitorState(true);
    // ChangeMonitorState clears the flag again when no channel is chosen, so it has to be checked
    // before the plot is set to follow.
    if (setup_.monitorRun) {
        plot_.setFollow(true);
        ResetPlot(false);
    }
}

void CGraphEngine::monitorOff()
{
    setup_.monitorRun = 0;
    ChangeMonitorState(false);
    host_.commandStatesChanged();
}

void CGraphEngine::resetCounters()
{
    previousTrigger_ = 0.0;
    triggered_ = 0;
    // Makes the next valid sample of the trigger channel serve only as the starting value, so the
    // 0.0 above cannot cause a false crossing.
    firstTriggerSample_ = 1;
    samplesAfterTrigger_ = 0;
    recordCount_ = 0;
    host_.setRecordCount(0);
    elapsed_ = 0;
    host_.setElapsedText("00:00:00");
    host_.setRecordLamp(false);
    host_.setTriggerLamp(false);
}

void CGraphEngine::clearValues()
{
    for (int n = 0; n < kChannelCount; ++n) {
        runtime_[n].valueText.clear();
        runtime_[n].rawValue = 0;
        runtime_[n].valid = 0;
        labels_[n].clear();
        host_.setValueLabel(n, {});
    }
    x_ = 0.0;
    // Time is kept in whole nanoseconds and x_ is derived from it, so rounding errors do not add
    // up over a long run.
    xNs_ = 0;
    ResetPlot(true);
    plot_.setUpFirstYAxis();
}

void CGraphEngine::startSampling()
{
    const int scan = clampIndex(setup_.scanTimeIndex, kScanTimeNs.size(), 3);
    ticks_.start(Timer::Sample, kScanTimeNs[scan]);
    ticks_.start(Timer::Clock, kClockNs);
    // Asks for one sample now, so that the first point does not wait for a whole scan period.
    ticks_.post(Timer::Sample);
}

// Starts a fresh run or ends the current one. A start switches recording and the trigger off,
// while SetMonitorRun leaves both flags alone. A stop does not clear monitorRun; the callers do
// that before they call.
void CGraphEngine::ChangeMonitorState(bool start)
{
    if (start) {
        plot_.setBrowse(false);
        activeCount_ = 0;
        bool any = false;
        for (int n = 0; n < kChannelCount; ++n) {
            const ChannelSetup& c = setup_.channels[n];
            if (c.on && !c.idName.empty() && !c.addrName.empty())
                ++activeCount_;
            any = any || isChosen(n);
        }
        if (!any) {
            // The start is refused before anything is reset, so the old curves stay on the plot.
            setup_.monitorRun = 0;
            host_.showMessage(message("GraphicMsg03", "Select at least one or more monitoring channel"));
            return;
        }
        resetCounters();
        setup_.recordRun = 0;
        setup_.triggerRun = 0;
        if (plot_.isFrozen()) {
            plot_.setFrozen(false);
            plot_.setBrowse(false);
        }
        clearValues();
        startSampling();
        RegisterChannelPoints(0, true);
        return;
    }

    // The stop releases the points of all channels and ends all four timers before closing the
    // record file, so no further line is due.
    ReleaseChannelPoints(0, true);
    stopRecordTimers();
    ticks_.stop(Timer::Sample);
    ticks_.stop(Timer::Clock);
    record_.close();
    previousTrigger_ = 0.0;
    host_.setRecordLamp(false);
    setup_.recordRun = 0;
    setup_.triggerRun = 0;
    firstTriggerSample_ = 1;
    samplesAfterTrigger_ = 0;
    host_.enableRecordFolder(true);
    host_.enableTriggerSettings(true);
    applyStopView();
}

void CGraphEngine::applyStopView()
{
    // triggered_ is still set after a capture, so a stop caused by the trigger does not freeze the
    // plot here.
    if (triggered_)
        return;
    if (!plot_.isFrozen()) {
        plot_.setFrozen(true);
        // X counts days, so 1/1440 is one minute; shorter curves are frozen without browsing.
        if (plot_.xMax() > 1.0 / 1440.0)
            plot_.setBrowse(true);
    }
}

void CGraphEngine::stopRecordTimers()
{
    ticks_.stop(Timer::Record);
    ticks_.stop(Timer::Lamp);
}

// With run set, it starts sampling again while keeping the record and trigger flags. Without it,
// only counters, values and plot are reset; timers, held points and monitorRun stay as they are.
void CGraphEngine::SetMonitorRun(bool run, bool /*firstShow*/)
{
    if (run) {
        plot_.setBrowse(false);
        activeCount_ = 0;
        bool any = false;
        for (int n = 0; n < kChannelCount; ++n) {
            const ChannelSetup& c = setup_.channels[n];
            if (c.on && !c.idName.empty() && !c.addrName.empty())
                ++activeCount_;
            any = any || isChosen(n);
        }
        if (!any) {
            setup_.monitorRun = 0;
            host_.showMessage(message("GraphicMsg03", "Select at least one or more monitoring channel"));
            return;
        }
        resetCounters();
        if (plot_.isFrozen()) {
            plot_.setFrozen(false);
            plot_.setBrowse(false);
        }
        clearValues();
        startSampling();
        plot_.setViewMode(0);
        plot_.setFollow(true);
        // Channels already holding their point (the first show after a
        // restore, or a window only hidden) are left as they are.
        RegisterChannelPoints(0, true);
        // The trigger can still be armed from before, so its settings have to be locked again.
        if (setup_.triggerRun)
            host_.enableTriggerSettings(false);
        return;
    }
    plot_.setViewMode(0);
    activeCount_ = 0;
    resetCounters();
    if (plot_.isFrozen()) {
        plot_.setFrozen(false);
        plot_.setBrowse(false);
    }
    clearValues();
}

void CGraphEngine::SetRecordRun(bool on)
{
    if (!on) {
        setup_.recordRun = 0;
        stopRecordTimers();
        record_.close();
        host_.setRecordLamp(false);
        host_.enableRecordFolder(true);
        return;
    }
    // A recording still going on (the window was only hidden) goes on in
    // its file.
    if (setup_.recordRun && record_.isOpen() && ticks_.isActive(Timer::Record))
        return;
    setup_.recordRun = 1;
    record_.close();
    if (!record_.open()) {
        host_.showMessage(message("GraphicMsg10", "It fails to open the Record File"));
        // The flag goes back to 0 so that OnRecordTick and OnLampTick stay idle.
        setup_.recordRun = 0;
        return;
    }
    recordCount_ = 0;
    host_.setRecordCount(0);
    host_.setRecordLamp(true);
    host_.enableRecordFolder(false);
    const int index = clampIndex(setup_.recordTimeIndex, kRecordTimeSeconds.size(), 2);
    ticks_.start(Timer::Record, recordTimeNs(index));
    ticks_.start(Timer::Lamp, kLampNs);
    // The first line is asked for at once, not after a full record period.
    ticks_.post(Timer::Record);
}

// Arms or disarms the trigger. The flag is set first and taken back if the level is empty or the
// trigger channel is not in use.
void CGraphEngine::SetTriggerRun(bool on)
{
    if (!on) {
        setup_.triggerRun = 0;
        host_.enableTriggerSettings(true);
        return;
    }
    setup_.triggerRun = 1;
    const std::string level = trimmed(host_.triggerLevelText());
    if (level.empty()) {
        host_.showMessage(message("GraphicMsg01", "Wrong Trigger Level"));
        setup_.triggerRun = 0;
        return;
    }
    // Going through text rounds the level to two decimals, so 7.128 becomes 7.13.
    const double value = text::parseDoublePrefix(text::formatF(text::parseDoublePrefix(level), 2));
    const int channel = clampIndex(setup_.triggerChannel, kChannelCount, 0);
    const ChannelSetup& c = setup_.channels[channel];
    if (c.on && !c.idName.empty() && !c.addrName.empty()) {
        setup_.triggerLevel = value;
        // Arming forgets earlier samples, so only a crossing that happens from now on can fire.
        triggered_ = 0;
        previousTrigger_ = 0.0;
        firstTriggerSample_ = 1;
        samplesAfterTrigger_ = 0;
        host_.setTriggerLamp(false);
        host_.enableTriggerSettings(false);
        return;
    }
    host_.showMessage(message("GraphicMsg02", "Selected Trigger Channel does not monitoring activation"));
    setup_.triggerRun = 0;
}

// Ending the pause needs no question; only starting it does. The host returns true for the answer
// no, hence the negation.
void CGraphEngine::TogglePauseMode()
{
    if (host_.communicationPaused()) {
        host_.togglePauseCommunication();
        return;
    }
    const std::string question = message("GraphicMsg05",
                                          "Stop every communication except monitoring parameter update")
        + "\n" + message("GraphicMsg06", "Start Graph Monitoring Mode?");
    if (!host_.askYesNoIsNo(question))
        host_.togglePauseCommunication();
}

// Resumes a run that the set-up says was going on. It resets neither plot nor trigger state, and
// does nothing if monitoring was off.
void CGraphEngine::restoreRunning()
{
    if (!setup_.monitorRun)
        return;
    if (setup_.recordRun && !record_.open()) {
        host_.showMessage(message("GraphicMsg10", "It fails to open the Record File"));
        // A record file that cannot be opened ends only the recording; monitoring still resumes.
        setup_.recordRun = 0;
    }
    for (int n = 0; n < kChannelCount; ++n) {
        if (!setup_.channels[n].on)
            continue;
        // registerOne works from the runtime state, so key and address are first copied there from
        // the stored set-up.
        runtime_[n].pointKey = setup_.channels[n].idName;
        runtime_[n].pointAddress = setup_.channels[n].addr & 0xFFFF;
    }
    startSampling();
    RegisterChannelPoints(0, true);
    if (setup_.recordRun) {
        recordCount_ = 0;
        host_.setRecordCount(0);
        host_.setRecordLamp(true);
        host_.enableRecordFolder(false);
        // The file is already open here. SetRecordRun would close it and open it again while the
        // record timer is not running, so the same steps are done directly.
        const int index = clampIndex(setup_.recordTimeIndex, kRecordTimeSeconds.size(), 2);
        ticks_.start(Timer::Record, recordTimeNs(index));
        ticks_.start(Timer::Lamp, kLampNs);
        ticks_.post(Timer::Record);
    }
    if (setup_.triggerRun)
        host_.enableTriggerSettings(false);
}

// Fetches the latest value of each chosen channel and turns it into text. When monitoring is off,
// it empties all texts and marks them not valid instead.
void CGraphEngine::ReadChannelValues()
{
    if (!setup_.monitorRun) {
        for (auto& r : runtime_) {
            r.valueText.clear();
            r.valid = 0;
        }
        return;
    }
    for (int n = 0; n < kChannelCount; ++n) {
        if (!isChosen(n))
            continue;
        const ChannelSetup& c = setup_.channels[n];
        ChannelRuntime& r = runtime_[n];
        const bool selected = c.id != 0 && c.addrIndex != 0;
        int value = 0;
        // A result of 0 means the value was read. Anything else marks the channel not valid and
        // shows an error text, while rawValue keeps the last good value.
        if (source_.GetMonitorValue(r.pointKey, r.pointAddress, &value) == 0) {
            r.valid = 1;
            r.rawValue = value;
            r.valueText = selected ? FormatChannelValue(r.kind, value, r.decimals) : std::string();
        } else {
            r.valid = 0;
            r.valueText = selected && c.addrName != notUsed_
                ? host_.text("Common Status", "CommError", "Comm. Error")
                : std::string();
        }
    }
}

// Does one sample for all chosen channels at the same x, then moves x on. A stop is only noted in
// the loop and carried out after it, so the channels behind the trigger channel still get their
// point.
void CGraphEngine::OnSampleTick()
{
    if (!setup_.monitorRun || host_.closing())
        return;
    ReadChannelValues();
    bool endCapture = false;
    for (int n = 0; n < kChannelCount; ++n) {
        if (!isChosen(n))
            continue;
        const ChannelSetup& c = setup_.channels[n];
        ChannelRuntime& r = runtime_[n];
        // The number is taken back from the shown text, so plot and trigger work with the
        // displayed value, not with the raw one.
        const double v = valueTextNumber(r.valueText);
        // Scales to graph units: with a division of 10 and an offset of 2, the value 50 is drawn
        // at 50 / 10 + 2 = 7.
        const double y = v / kDivision[clampIndex(c.divIndex, kDivision.size(), 5)]
            + kOffset[clampIndex(c.offsetIndex, kOffset.size(), 8)];
        if (r.valid)
            plot_.addPoint(n, x_, y);
        else
            plot_.addGap(n, x_);
        // The label is sent to the host only when its text has changed.
        if (labels_[n] != r.valueText) {
            labels_[n] = r.valueText;
            host_.setValueLabel(n, r.valueText);
        }
        if (!setup_.triggerRun || n != setup_.triggerChannel)
            continue;
        // A value that was not read (a lost reply) is no crossing: the
        // previous value stays for the next valid one.
        if (r.valid) {
            const double level = setup_.triggerLevel;
            if (firstTriggerSample_) {
                firstTriggerSample_ = 0;
            } else if (!triggered_) {
                // Fires on the step across the level, not on being beyond it: with a rising edge
                // and level 50, going from 49 to 50 fires, going from 50 to 51 does not.
                const bool fired = setup_.triggerEdge == 0 ? (v >= level && previousTrigger_ < level)
                                                           : (v <= level && previousTrigger_ > level);
                if (fired) {
                    triggered_ = 1;
                    host_.setTriggerLamp(true);
                }
            }
            // Stored after the comparison, so the next valid sample is compared with this one.
            previousTrigger_ = v;
        }
        // The firing sample counts as 1, so the capture ends on the tenth sample after it. Samples
        // that could not be read count too.
        if (triggered_ && ++samplesAfterTrigger_ > 10)
            endCapture = true;
    }
    const int scan = clampIndex(setup_.scanTimeIndex, kScanTimeNs.size(), 3);
    // The step is the set scan time, not measured time, and comes after drawing, so the first
    // sample lies at 0. Half a second adds 0.5 / 86400 day.
    xNs_ += kScanTimeNs[scan];
    x_ = static_cast<double>(xNs_) / 1e9 / kSecondsPerDay;
    if (endCapture) {
        // The flag must be 0 before the stop, so a further tick returns at its first check.
        setup_.monitorRun = 0;
        ChangeMonitorState(false);
        if (setup_.snapShot) {
            const int format = setup_.snapShotFilterIndex;
            if (!host_.saveSnapshot(format))
                host_.traceLine("Graph monitor: the snapshot after the trigger was not written");
            host_.showMessage(message("GraphicMsg04", "Trigger Occurred"));
        }
    }
    host_.commandStatesChanged();
}

void CGraphEngine::OnRecordTick()
{
    if (host_.closing() || !setup_.recordRun || !record_.isOpen())
        return;
    std::array<std::string, kChannelCount> texts;
    // Nothing is read from the drives here: the line takes the texts of the latest sample, however
    // often the recording ticks.
    for (int n = 0; n < kChannelCount; ++n)
        texts[n] = runtime_[n].valueText;
    if (!record_.writeLine(texts)) {
        // Recording is ended before the message is shown, so a tick that arrives while it is open
        // does not fail again.
        SetRecordRun(false);
        host_.showMessage(message("GraphicMsg11", "It fails to write the data at Record File"));
        return;
    }
    ++recordCount_;
    host_.setRecordCount(recordCount_);
}

void CGraphEngine::OnClockTick()
{
    if (host_.closing() || !setup_.monitorRun)
        return;
    // Counts ticks of the one-second clock timer, so the shown time is a number of seconds.
    ++elapsed_;
    host_.setElapsedText(FormatElapsed(elapsed_));
}

void CGraphEngine::OnLampTick()
{
    if (setup_.recordRun)
        host_.toggleRecordLamp();
}

void CGraphEngine::ResetPlot(bool clearTraces)
{
    const int span = clampIndex(setup_.timeSpanIndex, kTimeSpanSeconds.size(), 5);
    // The plot takes the span in days: 3600 seconds become 1/24.
    plot_.resetX(clearTraces, kTimeSpanSeconds[span] / kSecondsPerDay);
}

void CGraphEngine::registerOne(int channel)
{
    ChannelRuntime& r = runtime_[channel];
    // A second call while the point is held changes nothing, so the source gets one add per
    // release. Addresses of 0 or less mean no parameter.
    if (r.registered || r.pointAddress <= 0 || r.pointKey.empty() || host_.closing())
        return;
    // The pair is kept only if the source accepted it. A refused point is therefore not released
    // later, and the next call tries again.
    if (source_.AddGraphPoint(r.pointKey, r.pointAddress) == 0)
        r.registered.emplace(r.pointKey, r.pointAddress);
}

void CGraphEngine::releaseOne(int channel)
{
    ChannelRuntime& r = runtime_[channel];
    if (!r.registered)
        return;
    // Releases the pair that was registered, not pointKey and pointAddress, which may name another
    // parameter by now.
    const auto held = std::move(*r.registered);
    r.registered.reset();
    // While the host is closing, the point is dropped from the record without calling the source.
    if (!host_.closing())
        source_.ReleaseGraphPoint(held.first, held.second);
}

void CGraphEngine::RegisterChannelPoints(int channel, bool all)
{
    if (!all) {
        registerOne(channel);
        return;
    }
    for (int n = 0; n < kChannelCount; ++n)
        if (isChosen(n))
            registerOne(n);
}

void CGraphEngine::ReleaseChannelPoints(int channel, bool all)
{
    if (!all) {
        releaseOne(channel);
        return;
    }
    // Goes through all channels, not just the chosen ones, because a channel may still hold a
    // point after its names were reset.
    for (int n = 0; n < kChannelCount; ++n)
        releaseOne(n);
}

void CGraphEngine::setTimeSpan(int index)
{
    setup_.timeSpanIndex = clampIndex(index, kTimeSpanSeconds.size(), 5);
    // Only the visible span changes; the curves drawn so far are kept.
    ResetPlot(false);
}

void CGraphEngine::setScanTime(int index)
{
    setup_.scanTimeIndex = clampIndex(index, kScanTimeNs.size(), 3);
    // While monitoring runs the timer is started with the new period at once. OnSampleTick reads
    // the same index, so the step along x changes with it.
    if (setup_.monitorRun)
        ticks_.start(Timer::Sample, kScanTimeNs[setup_.scanTimeIndex]);
}

void CGraphEngine::setRecordTime(int index)
{
    setup_.recordTimeIndex = clampIndex(index, kRecordTimeSeconds.size(), 2);
    // The running timer takes the new period and the record file stays open.
    if (setup_.monitorRun && setup_.recordRun)
        ticks_.start(Timer::Record, recordTimeNs(setup_.recordTimeIndex));
}

// Ends the activity of the window but leaves monitorRun, recordRun and triggerRun as they are,
// which is what restoreRunning later starts from. A communication pause is lifted first, so it
// does not outlast the window.
void CGraphEngine::onClose()
{
    if (host_.communicationPaused())
        host_.togglePauseCommunication();
    ReleaseChannelPoints(0, true);
    plot_.setBrowse(false);
    activeCount_ = 0;
    ticks_.stop(Timer::Sample);
    ticks_.stop(Timer::Clock);
    stopRecordTimers();
    record_.close();
    plot_.setViewMode(0);
    applyStopView();
}

// The last clean-up uses only the timers and the record file; it calls neither host, plot nor
// source.
void CGraphEngine::onDestroy()
{
    ticks_.stop(Timer::Sample);
    ticks_.stop(Timer::Clock);
    stopRecordTimers();
    record_.close();
    // The drivers are shut down by now: the points are forgotten, not
    // released.
    for (auto& r : runtime_)
        r.registered.reset();
}

} // namespace corvane::graph
