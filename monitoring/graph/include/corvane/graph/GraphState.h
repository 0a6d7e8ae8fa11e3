#pragma once
// The graph monitor's persisted set-up: run flags, list indexes, the view
// options and the four channels. The settings file reads and writes it.
#include "corvane/graph/GraphTables.h"

#include <array>
#include <cstdint>
#include <string>

namespace corvane::graph {

// 0x00BBGGRR, as stored in the settings file.
using ColourRef = std::uint32_t;

inline constexpr ColourRef rgb(int r, int g, int b)
{
    return static_cast<ColourRef>(r) | (static_cast<ColourRef>(g) << 8)
        | (static_cast<ColourRef>(b) << 16);
}

inline constexpr std::array<ColourRef, kChannelCount> kDefaultTraceColours = {
    rgb(231, 255, 181), rgb(148, 255, 222), rgb(255, 105, 255), rgb(214, 215, 214)};
inline constexpr ColourRef kDefaultBackground = rgb(0, 0, 0);
inline constexpr ColourRef kDefaultText = rgb(255, 255, 255);
inline constexpr ColourRef kDefaultGrid = rgb(0, 128, 0);
inline constexpr ColourRef kDefaultCursor = rgb(255, 255, 0);

struct ChannelSetup {
    int on = 0;
    int id = -1;        // drive list index
    int addr = 0;       // parameter register address (16-bit)
    int addrIndex = -1; // parameter list index, 0 = not used
    std::string idName;   // drive key, or the not-used text
    std::string addrName; // bus channel name ("RTU_CH"), or the not-used text
    int offsetIndex = 8;
    int divIndex = 5;
    ColourRef colour = 0;
    int widthIndex = 0;
    int graphIndex = 0;
};

struct GraphSetup {
    int monitorRun = 0;
    int recordRun = 0;
    int triggerRun = 0;
    int graphWatchMode = 0;
    int timeSpanIndex = 5;
    int scanTimeIndex = 3;
    int recordTimeIndex = 2;
    int multiGraph = 0;
    int graphNumber = 1;
    ColourRef background = kDefaultBackground;
    ColourRef textColour = kDefaultText;
    ColourRef gridColour = kDefaultGrid;
    ColourRef cursorColour = kDefaultCursor;
    int triggerEdge = 0; // 0 rising, 1 falling
    int triggerChannel = 0;
    int snapShot = 0;
    double triggerLevel = 0.0;
    std::string recordPath;
    std::string snapShotPath;
    int snapShotFilterIndex = 3; // 1 EMF, 2 JPEG, 3 BMP
    int autoScale = 1;
    double yAxisMin = 0.0;
    double yAxisMax = 100.0;
    int showLegend = 1;
    int showGrid = 1;
    std::array<ChannelSetup, kChannelCount> channels;

    GraphSetup()
    {
        for (int n = 0; n < kChannelCount; ++n)
            channels[n].colour = kDefaultTraceColours[n];
    }
};

} // namespace corvane::graph
