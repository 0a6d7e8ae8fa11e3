/*
 * Moves a graph setup between memory and an ini file that has one section for general values and
 * one for channels. Loading replaces table indexes outside their range with defaults, then brings
 * dependent values into line. That makes the order of steps matter: graph indexes wait for the
 * graph count, and the run flags wait for the tally of channels that are on. Saving writes the
 * same keys back without checking ranges again. Both directions build their own document from the
 * stored path, so nothing read is kept between calls.
 */
#include "corvane/graph/GraphSettings.h"

#include "corvane/ini.h"
#include "corvane/text.h"

#include <climits>
#include <cstdio>
#include <system_error>

namespace corvane::graph {

namespace {
constexpr const char* kGeneral = "GENERAL_INFO";
constexpr const char* kChannel = "CHANNEL_INFO";
// Paths and keys are read whole.
constexpr std::size_t kTextCapacity = PATH_MAX;

// The format must hold exactly one %d: "Ch<%d>-On" with channel 2 gives "Ch<2>-On". Numbering in
// the file starts at 0, like the array index.
std::string channelKey(const char* format, int channel)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, channel);
    return buffer;
}

// Both ends are inclusive. A value outside is replaced by the fallback, not moved to the nearest
// end: a stored trigger channel of -3 becomes 0, and a time span past the table becomes 5 rather
// than the last entry.
int inRange(int value, int lowest, int highest, int fallback)
{
    return value >= lowest && value <= highest ? value : fallback;
}

// The fallback is text, so a default passes through the same parser as a stored value.
double readDouble(const ini::Document& doc, const char* key, const char* fallback)
{
    return text::parseDoublePrefix(doc.getString(kGeneral, key, fallback, kTextCapacity));
}
} // namespace

CGraphSettings::CGraphSettings(std::filesystem::path file) : file_(std::move(file)) {}

// The error_code overload makes a failed lookup, such as a missing path, return false instead of
// throwing.
bool CGraphSettings::DirectoryExists(const std::string& path)
{
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

void CGraphSettings::LoadSettings(GraphSetup& s, const std::string& programFolder) const
{
    ini::Document doc(file_);
    doc.load();
    const auto general = [&](const char* key, int fallback) { return doc.getInt(kGeneral, key, fallback); };

    s.monitorRun = general("Monitor Run", 0);
    s.recordRun = general("Record Run", 0);
    s.triggerRun = general("Trigger Run", 0);
    s.graphWatchMode = general("Graph Watch Mode", 0);
    s.timeSpanIndex = inRange(general("Time Span", 5), 0, kTimeSpanSeconds.size() - 1, 5);
    s.scanTimeIndex = inRange(general("Scan Time", 3), 0, kScanTimeNs.size() - 1, 3);
    s.recordTimeIndex = inRange(general("Record Time", 2), 0, kRecordTimeSeconds.size() - 1, 2);

    // Counted while the channels load, because the run flags below depend on whether at least one
    // is on.
    int channelsOn = 0;
    for (int n = 0; n < kChannelCount; ++n) {
        ChannelSetup& c = s.channels[n];
        const auto number = [&](const char* format, int fallback) {
            return doc.getInt(kChannel, channelKey(format, n), fallback);
        };
        c.on = number("Ch<%d>-On", 0);
        c.id = number("Ch<%d>-ID", -1);
        // Keeps the low 16 bits, so a stored 65537 loads as 1. SaveSettings applies the same mask.
        c.addr = number("Ch<%d>-Addr", 0) & 0xFFFF;
        c.addrIndex = number("Ch<%d>-AddrIndex", -1);
        c.idName = doc.getString(kChannel, channelKey("Ch<%d>-IDName", n), "", kTextCapacity);
        c.addrName = doc.getString(kChannel, channelKey("Ch<%d>-AddrName", n), "", kTextCapacity);
        c.offsetIndex = inRange(number("Ch<%d>-Offset", 8), 0, kOffset.size() - 1, 8);
        c.divIndex = inRange(number("Ch<%d>-Div", 5), 0, kDivision.size() - 1, 5);
        // Each channel has its own default colour, so traces stay distinguishable when the file
        // names none.
        c.colour = static_cast<ColourRef>(number("Ch<%d>-Color", static_cast<int>(kDefaultTraceColours[n])));
        c.widthIndex = inRange(number("Ch<%d>-Width", 0), 0, kLineWidth.size() - 1, 0);
        c.graphIndex = number("Ch_Graph<%d>-ID", 0);
        if (c.on)
            ++channelsOn;
    }

    s.multiGraph = general("Multi Graph", 0);
    s.graphNumber = inRange(general("Graph Number", 1), 1, kChannelCount, 1);
    // Has to follow the graph count, which sets the upper limit. With two graphs, a channel stored
    // on graph index 3 goes to graph 0.
    for (ChannelSetup& c : s.channels)
        c.graphIndex = inRange(c.graphIndex, 0, s.graphNumber - 1, 0);
    s.background = static_cast<ColourRef>(general("Background Color", static_cast<int>(kDefaultBackground)));
    s.textColour = static_cast<ColourRef>(general("Text Color", static_cast<int>(kDefaultText)));
    s.gridColour = static_cast<ColourRef>(general("Grid Color", static_cast<int>(kDefaultGrid)));
    // The key's spelling is part of the file format: SaveSettings uses the same one, and changing
    // only one side would lose the stored colour.
    s.cursorColour = static_cast<ColourRef>(general("Corsor Color", static_cast<int>(kDefaultCursor)));

    // Monitoring does not resume when no channel is on. This must come before the next check,
    // which then also clears recording and triggering.
    if (s.monitorRun == 1 && channelsOn == 0) {
        s.monitorRun = 0;
        s.graphWatchMode = 0;
    }
    if (s.monitorRun == 0) {
        s.recordRun = 0;
        s.triggerRun = 0;
    }

    s.triggerEdge = general("Trigger Edge", 0);
    s.triggerChannel = inRange(general("Trigger Channel", 0), 0, kChannelCount - 1, 0);
    s.snapShot = general("Snap Shot", 0);
    s.triggerLevel = readDouble(doc, "Trigger Level", "0.0");
    s.recordPath = doc.getString(kGeneral, "Record Path", "", kTextCapacity);
    s.snapShotPath = doc.getString(kGeneral, "SnapShot Path", "", kTextCapacity);
    // This index counts from 1, unlike the table indexes above, so 0 falls back to 3.
    s.snapShotFilterIndex = inRange(general("SnapShot Filter Index", 3), 1, 3, 3);
    s.autoScale = general("Auto Scale", 1);
    s.yAxisMin = readDouble(doc, "YAxis Min", "0.0");
    s.yAxisMax = readDouble(doc, "YAxis Max", "100.0");
    s.showLegend = general("Show Legend", 1);
    s.showGrid = general("Show Grid", 1);

    // An empty path or a folder that has since gone falls back to the program folder. The
    // replacement sits in the setup itself, so saving that setup stores it.
    if (!DirectoryExists(s.recordPath))
        s.recordPath = programFolder;
    if (!DirectoryExists(s.snapShotPath))
        s.snapShotPath = programFolder;
}

// Every key written here must match the one LoadSettings reads, or the value returns as its
// default. The result is that of the final save().
bool CGraphSettings::SaveSettings(const GraphSetup& s) const
{
    ini::Document doc(file_);
    // Loaded before any value is set, so the changes are laid over what the file already holds
    // rather than over an empty document.
    doc.load();
    const auto general = [&](const char* key, long long value) { doc.setInt(kGeneral, key, value); };
    general("Monitor Run", s.monitorRun);
    general("Record Run", s.recordRun);
    general("Trigger Run", s.triggerRun);
    general("Graph Watch Mode", s.graphWatchMode);
    general("Time Span", s.timeSpanIndex);
    general("Scan Time", s.scanTimeIndex);
    general("Record Time", s.recordTimeIndex);
    for (int n = 0; n < kChannelCount; ++n) {
        const ChannelSetup& c = s.channels[n];
        const auto number = [&](const char* format, long long value) {
            doc.setInt(kChannel, channelKey(format, n), value);
        };
        number("Ch<%d>-On", c.on);
        number("Ch<%d>-ID", c.id);
        number("Ch<%d>-Addr", c.addr & 0xFFFF);
        number("Ch<%d>-AddrIndex", c.addrIndex);
        doc.setString(kChannel, channelKey("Ch<%d>-IDName", n), c.idName);
        doc.setString(kChannel, channelKey("Ch<%d>-AddrName", n), c.addrName);
        number("Ch<%d>-Offset", c.offsetIndex);
        number("Ch<%d>-Div", c.divIndex);
        number("Ch<%d>-Color", c.colour);
        number("Ch<%d>-Width", c.widthIndex);
        number("Ch_Graph<%d>-ID", c.graphIndex);
    }
    general("Multi Graph", s.multiGraph);
    general("Graph Number", s.graphNumber);
    general("Background Color", s.background);
    general("Text Color", s.textColour);
    general("Grid Color", s.gridColour);
    general("Corsor Color", s.cursorColour);
    general("Trigger Edge", s.triggerEdge);
    general("Trigger Channel", s.triggerChannel);
    general("Snap Shot", s.snapShot);
    doc.setDoubleF(kGeneral, "Trigger Level", s.triggerLevel);
    doc.setString(kGeneral, "Record Path", s.recordPath);
    doc.setString(kGeneral, "SnapShot Path", s.snapShotPath);
    general("SnapShot Filter Index", s.snapShotFilterIndex);
    general("Auto Scale", s.autoScale);
    doc.setDoubleF(kGeneral, "YAxis Min", s.yAxisMin);
    doc.setDoubleF(kGeneral, "YAxis Max", s.yAxisMax);
    general("Show Legend", s.showLegend);
    general("Show Grid", s.showGrid);
    return doc.save();
}

} // namespace corvane::graph
