// The channel set-up of the graph monitor's pages: the drive and parameter
// lists, the switch, scaling, width and graph of each channel. Points are
// registered only while monitoring runs and released only when held.
#include "corvane/graph/DriveOrder.h"
#include "corvane/graph/GraphEngine.h"

#include <algorithm>

namespace corvane::graph {

namespace {
// Takes the first three characters, or the whole text if shorter: "ABC12" gives "ABC_CH".
std::string busChannelName(const std::string& driveText)
{
    return driveText.substr(0, 3) + "_CH";
}
} // namespace

// Does nothing if the channel already has that state, so activeCount_ moves once per real change.
void CGraphEngine::SwitchChannel(int channel, bool on)
{
    ChannelSetup& c = setup_.channels.at(channel);
    ChannelRuntime& r = runtime_[channel];
    if ((c.on != 0) == on)
        return;
    if (!on)
        releaseOne(channel);
    // The flag must be set before the calls below: LoadParameterList applies the stored parameter
    // only to a channel that is on, and isChosen rejects one that is off.
    c.on = on ? 1 : 0;
    plot_.setTraceVisible(channel, on);
    if (on) {
        ++activeCount_;
        FillStationList(channel, true);
        if (r.dataSelection >= 0 && r.dataSelection < static_cast<int>(r.dataList.size()))
            plot_.setTraceTitle(channel, r.dataList[r.dataSelection]);
        if (setup_.monitorRun && r.dataSelection != -1 && r.driveSelection != -1 && isChosen(channel))
            registerOne(channel);
    } else {
        // activeCount_ is set to 0 elsewhere while channels are still on, so the subtraction stops
        // at 0.
        activeCount_ = std::max(0, activeCount_ - 1);
        plot_.setTraceTitle(channel, notUsed_);
        labels_[channel].clear();
        host_.setValueLabel(channel, {});
    }
    host_.channelChanged(channel);
}

// Rebuilds the drive list and selects the drive named in the set-up. If the source no longer has
// that drive, entry 0 is selected and the stored set-up stays unchanged, as LoadParameterList is
// then not called.
void CGraphEngine::FillStationList(int channel, bool apply)
{
    ChannelSetup& c = setup_.channels.at(channel);
    ChannelRuntime& r = runtime_[channel];
    std::vector<std::string> keys = source_.Keys();
    bool found = false;
    for (const std::string& key : keys) {
        if (key != c.idName)
            continue;
        std::string model;
        std::vector<GraphItem> items;
        if (source_.Lookup(key, &model, &items)) {
            // LoadParameterList compares this remembered model with the selected drive's model to
            // tell whether the stored parameter still fits.
            r.modelRemembered = model;
            r.modelCurrent = model;
        }
        found = true;
    }
    sortDriveKeys(keys);
    r.driveList.clear();
    // Entry 0 stands for no drive, so real drives start at 1 and a selection of 0 means none.
    r.driveList.push_back(notUsed_);
    r.driveList.insert(r.driveList.end(), keys.begin(), keys.end());
    r.driveSelection = 0;
    if (found)
        for (std::size_t n = 1; n < r.driveList.size(); ++n)
            if (r.driveList[n] == c.idName)
                r.driveSelection = static_cast<int>(n);
    if (found && apply)
        LoadParameterList(channel);
    host_.channelChanged(channel);
}

// Copies what registering and formatting need into the runtime state. The index counts from 0, one
// less than the entry in dataList; an index or drive selection outside its list throws.
void CGraphEngine::fillPoint(int channel, int itemIndex)
{
    ChannelRuntime& r = runtime_[channel];
    const GraphItem& item = r.items.at(itemIndex);
    r.pointKey = r.driveList.at(r.driveSelection);
    r.pointAddress = item.address;
    r.kind = item.kind;
    r.decimals = item.decimals;
}

// Returns 0 when the list was filled. It returns 1 when no drive is selected or the lookup fails;
// the channel's drive and parameter are then reset to not used.
int CGraphEngine::LoadParameterList(int channel)
{
    ChannelSetup& c = setup_.channels.at(channel);
    ChannelRuntime& r = runtime_[channel];
    r.dataList.clear();
    const bool hasDrive = r.driveSelection > 0 && r.driveSelection < static_cast<int>(r.driveList.size());
    const std::string driveText = hasDrive ? r.driveList[r.driveSelection] : std::string();
    std::string model;
    std::vector<GraphItem> items;
    if (driveText.empty() || !source_.Lookup(driveText, &model, &items)) {
        c.id = -1;
        c.addrIndex = 0;
        c.addr = 0xFFFF;
        c.idName = notUsed_;
        c.addrName = notUsed_;
        r.dataList.push_back(notUsed_);
        r.dataSelection = 0;
        host_.channelChanged(channel);
        return 1;
    }
    r.items = std::move(items);
    r.dataList.push_back(notUsed_);
    r.dataSelection = -1;
    const bool sameModel = r.modelRemembered == model;
    for (std::size_t n = 0; n < r.items.size(); ++n) {
        r.dataList.push_back(r.items[n].name);
        const int entry = static_cast<int>(n) + 1;
        // With the same model an entry is selected only if both address and position match the
        // set-up; with another model the selection falls to 0.
        if (!sameModel)
            r.dataSelection = 0;
        else if (c.addr == (r.pointAddress & 0xFFFF) && entry == c.addrIndex)
            r.dataSelection = entry;
    }
    r.modelCurrent = model;
    if (c.on) {
        const int count = static_cast<int>(r.items.size());
        // For a channel that is on, the stored position overrides the loop's choice if the new
        // list is long enough.
        if (c.addrIndex >= 0 && c.addrIndex < static_cast<int>(r.dataList.size()))
            r.dataSelection = c.addrIndex;
        if (c.addrIndex >= 1 && c.addrIndex <= count) {
            // fillPoint changes pointKey and pointAddress but not registered, so the old pair can
            // still be compared and released afterwards.
            const bool held = r.registered.has_value();
            fillPoint(channel, c.addrIndex - 1);
            // A point that moved while held: the registry follows it.
            if (held && *r.registered != std::make_pair(r.pointKey, r.pointAddress)) {
                releaseOne(channel);
                registerOne(channel);
            }
        }
        c.id = r.driveSelection;
        c.addr = r.pointAddress & 0xFFFF;
        c.idName = driveText;
        c.addrName = busChannelName(driveText);
    }
    host_.channelChanged(channel);
    return 0;
}

// Choosing a drive always puts the parameter back to not used. Monitoring of the new drive starts
// only when SelectChannelParameter picks an entry.
void CGraphEngine::SelectChannelStation(int channel, int selection)
{
    ChannelSetup& c = setup_.channels.at(channel);
    ChannelRuntime& r = runtime_[channel];
    if (selection < 0 || selection >= static_cast<int>(r.driveList.size()))
        return;
    r.driveSelection = selection;
    if (selection == 0) {
        releaseOne(channel);
        labels_[channel].clear();
        host_.setValueLabel(channel, {});
        r.dataSelection = 0;
        c.addrIndex = 0;
        plot_.setTraceTitle(channel, notUsed_);
        host_.channelChanged(channel);
        return;
    }
    if (LoadParameterList(channel) == 1) {
        // The drive has left the registry: the channel goes off silently.
        SwitchChannel(channel, false);
        return;
    }
    // LoadParameterList may have moved a held point to the new drive at the old position. It is
    // released here because no parameter is chosen any more.
    releaseOne(channel);
    r.dataSelection = 0;
    c.addrIndex = 0;
    plot_.setTraceTitle(channel, notUsed_);
    host_.channelChanged(channel);
}

void CGraphEngine::SelectChannelParameter(int channel, int selection)
{
    ChannelSetup& c = setup_.channels.at(channel);
    ChannelRuntime& r = runtime_[channel];
    // The old point goes first, since registerOne does nothing while the channel still holds one.
    releaseOne(channel);
    const bool valid = selection > 0 && selection < static_cast<int>(r.dataList.size())
        && r.driveSelection > 0 && r.driveSelection < static_cast<int>(r.driveList.size());
    if (valid) {
        r.dataSelection = selection;
        c.addrIndex = selection;
        plot_.setTraceTitle(channel, r.dataList[selection]);
        const std::string driveText = r.driveList[r.driveSelection];
        // dataList has the not-used entry in front, so selection 2 means items[1].
        if (selection - 1 < static_cast<int>(r.items.size()))
            fillPoint(channel, selection - 1);
        c.id = r.driveSelection;
        c.addr = r.pointAddress & 0xFFFF;
        c.idName = driveText;
        c.addrName = busChannelName(driveText);
        labels_[channel].clear();
        host_.setValueLabel(channel, {});
        if (setup_.monitorRun)
            registerOne(channel);
    } else {
        r.dataSelection = selection;
        // registerOne refuses addresses of 0 or less, so -1 keeps this channel from registering,
        // and the not-used names below make isChosen false.
        r.pointAddress = -1;
        c.id = -1;
        c.addr = 0xFFFF;
        c.idName = notUsed_;
        c.addrName = notUsed_;
        plot_.setTraceTitle(channel, notUsed_);
        labels_[channel].clear();
        host_.setValueLabel(channel, {});
    }
    plot_.applyAutoScale(c.graphIndex);
    host_.channelChanged(channel);
}

void CGraphEngine::SetChannelOffset(int channel, int index)
{
    ChannelSetup& c = setup_.channels.at(channel);
    // An index outside the table leaves the old offset in place, but the graph is scaled again
    // either way.
    if (index >= 0 && index < static_cast<int>(kOffset.size()))
        c.offsetIndex = index;
    plot_.applyAutoScale(c.graphIndex);
}

void CGraphEngine::SetChannelDivision(int channel, int index)
{
    ChannelSetup& c = setup_.channels.at(channel);
    if (index >= 0 && index < static_cast<int>(kDivision.size()))
        c.divIndex = index;
    plot_.applyAutoScale(c.graphIndex);
}

void CGraphEngine::SetChannelLineWidth(int channel, int index)
{
    ChannelSetup& c = setup_.channels.at(channel);
    // Unlike offset and division, a bad width index ends the call without touching the plot.
    if (index < 0 || index >= static_cast<int>(kLineWidth.size()))
        return;
    c.widthIndex = index;
    plot_.setTraceWidth(channel, kLineWidth[index]);
}

void CGraphEngine::SetChannelGraph(int channel, int graph)
{
    ChannelSetup& c = setup_.channels.at(channel);
    // The offset, division and parameter setters scale the graph stored here, so it has to follow
    // the trace to its new axis.
    c.graphIndex = graph;
    plot_.setTraceAxis(channel, graph);
}

} // namespace corvane::graph
