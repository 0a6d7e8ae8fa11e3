/*
 * Keeps the online state of one drive station: its data file specs, the monitor items built from
 * them, the points being monitored, the link state and the texts for its node. LoadSpecs comes
 * first, because the items, trip points and trip names all come from the specs it fetches. Bus
 * access goes through dispatch, with the channel name and station key put into each record.
 * points_ holds one entry for each address, whose owner kind and extra owner count decide when it
 * is taken off the bus. textMutex_ guards the capacity and voltage words and the texts.
 */
#include "corvane/connections/ParmOnlineInfo.h"

#include "RegistryLocks.h"

#include "corvane/connections/Dispatch.h"
#include "corvane/connections/ProgramServices.h"
#include "corvane/text.h"
#include "hxdatafile/hxDataFileReader.h"

#include <algorithm>
#include <optional>
#include <span>

namespace corvane::connections {

namespace {

constexpr int CapacityAddress = 0x301;
constexpr int VoltageAddress = 0x302;
constexpr int RunCommandAddress = 0x382;
constexpr int CapacityKwBit = 0x4000;

// The values runCommand writes to RunCommandAddress. Forward is 3 and reverse is 1, so they cannot
// be counted up from the order of the commands.
enum RunValue { RunStop = 0, RunReverseValue = 1, RunForwardValue = 3, RunReset = 4 };

// Anything but a digit counts as 0, so a damaged version text gives a number instead of an error.
int decimalDigit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

// A copy of a member that mutex guards.
template <typename T>
T lockedCopy(std::mutex& mutex, const T& value)
{
    std::lock_guard lock(mutex);
    return value;
}

// The name in row of a table of count names; none when row is outside it.
template <std::size_t N>
std::optional<std::string> tableName(const char (*names)[N], int count, int row)
{
    if (!names || row < 0 || row >= count)
        return std::nullopt;
    return std::string(text::field(names[row]));
}

// The status addresses of the trip (kind 1) or warning (kind 2) scan.
std::span<const int32_t> tripAddresses(const S_TRIP_SPEC* spec, int kind)
{
    // Without a spec, or with a kind other than 1 or 2, the span is empty, and callers can loop
    // over the result without a test of their own.
    if (!spec)
        return {};
    const int32_t* addresses = kind == 1 ? spec->pTripAddr : kind == 2 ? spec->pWarnAddr : nullptr;
    const int count = kind == 1 ? spec->nTripAddr : spec->nWarnAddr;
    if (!addresses || count <= 0)
        return {};
    return {addresses, std::size_t(count)};
}

// Without a point, find gives npos and substr returns the whole text.
std::string_view beforePoint(std::string_view text)
{
    return text.substr(0, text.find('.'));
}

// "M.ab": (M x 16 + a) x 16 + b, a and b read as single decimal digits.
int parseDataFileVersion(std::string_view text)
{
    // For "1.23" major is 1, a is 2 and b is 3, which gives (1 x 16 + 2) x 16 + 3 = 291, or 0x123.
    // The digits are taken from the end of the text, not from the place of the point.
    const int major = text::parseIntPrefix(beforePoint(text));
    const int a = text.size() >= 2 ? decimalDigit(text[text.size() - 2]) : 0;
    const int b = !text.empty() ? decimalDigit(text.back()) : 0;
    return (major * 16 + a) * 16 + b;
}

// "M.mm": M x 100 + mm.
int parseCodeVersion(std::string_view text)
{
    // "1.05" gives 1 x 100 + 5 = 105.
    const std::string_view minor = text.size() >= 2 ? text.substr(text.size() - 2) : text;
    return text::parseIntPrefix(beforePoint(text)) * 100 + text::parseIntPrefix(minor);
}

template <std::size_t N>
void setText(char (&field)[N], std::string_view text)
{
    text::setField(field, text, text::FieldPolicy::Terminated);
}

template <std::size_t N, std::size_t M>
void copyField(char (&to)[N], const char (&from)[M])
{
    text::setField(to, text::field(from), text::FieldPolicy::MayBeFull);
}

// The key is also the fallback text, so a missing translation shows the key itself.
std::string onlineText(std::string_view key)
{
    return languageText("Online Static", key, key);
}

} // namespace

// The parameters have been moved from, so the version numbers and the bus are worked out from the
// members. Members are initialised in the order of their declaration, so the three strings must be
// declared before the values derived from them. An unknown channel name leaves busType_ at -1.
CParmOnlineInfo::CParmOnlineInfo(std::string channelName, std::string stationKey,
                                 std::string modelName, std::string dataFileVersion,
                                 std::string codeVersion)
    : channelName_(std::move(channelName)),
      stationKey_(std::move(stationKey)),
      modelName_(std::move(modelName)),
      dataFileVersion_(std::move(dataFileVersion)),
      codeVersion_(std::move(codeVersion)),
      dataFileVersionNumber_(parseDataFileVersion(dataFileVersion_)),
      codeVersionNumber_(parseCodeVersion(codeVersion_)),
      busType_(busOfChannel(channelName_))
{
}

CParmOnlineInfo::~CParmOnlineInfo() = default;

// Keeps text and number in step. Specs already loaded stay those of the old version until
// LoadSpecs runs again.
void CParmOnlineInfo::SetCodeVersion(std::string codeVersion)
{
    codeVersion_ = std::move(codeVersion);
    codeVersionNumber_ = parseCodeVersion(codeVersion_);
}

// ---- Data file ----

int CParmOnlineInfo::LoadSpecs()
{
    // If the data file cannot be selected, the error is returned at once and the specs, value
    // table and points stay as they were.
    const char* model = modelName_.c_str();
    const char* dataFile = dataFileVersion_.c_str();
    const char* code = codeVersion_.c_str();
    if (const int r = SetDataFile_Ver(model, dataFile, code); r != 0)
        return r;

    // Any of these may come back null, so each use below tests its pointer first.
    paraSpec_ = ::GetParaSpec(model, dataFile, code);
    msgSpec_ = ::GetMessageSpec(model, dataFile, code);
    commonSpec_ = ::GetCommonSpec(model, dataFile, code);
    ioSpec_ = ::GetIOSpec(model, dataFile, code);
    tripSpec_ = ::GetTripSpec(model, dataFile, code);
    initOrder_ = ::GetInitOrder(model, dataFile, code);

    // Bus addresses are group * 256 + code + base in 16 bits: no group from
    // position 256 on can be reached, so a damaged file's claim of more
    // does not grow the table.
    constexpr int maxGroups = 256;
    const int groups = paraSpec_ ? std::clamp(paraSpec_->nGroup, 0, maxGroups) : 0;
    // Each group gets 100 slots: 3 groups give 300, and a claim of 300 groups is cut to 256 and
    // gives 25600. A negative count or a missing spec gives an empty table.
    valueTable_.assign(static_cast<std::size_t>(groups) * 100, S_PARM_VALUE{});

    ReadStatusFields();

    // The permanent points are created here but not put on the bus. RegisterMonitoring does that
    // later for the whole batch.
    if (commonSpec_) {
        BuildMonitorItems();
        AddPermanentPoint(StatusWordAddress);
        AddPermanentPoint(DetailValue1Address);
        AddPermanentPoint(DetailValue2Address);
    }

    parameterTotal_ = 0;
    for (int g = 0; g < groups && paraSpec_->pGroup; ++g)
        parameterTotal_ += paraSpec_->pGroup[g].nParam;
    return 0;
}

int CParmOnlineInfo::ReadStatusFields()
{
    S_DEVICE_INFO device{};
    // Without device data the address of the pole word is unknown, so both motors are taken as
    // having 4 poles.
    if (const int r = ::GetDeviceInfo(modelName_.c_str(), dataFileVersion_.c_str(),
                                      codeVersion_.c_str(), &device);
        r != 0) {
        motor1Poles_.store(4);
        motor2Poles_.store(4);
        return r;
    }
    // Bits 0 to 5 hold the poles of motor 1 and bits 6 to 11 those of motor 2: 0x184 gives 4 and
    // 6. If the drive does not answer, the earlier counts stay and the result is still 0.
    if (const std::optional<int> word = readWord(device.nPoleWordAddr)) {
        motor1Poles_.store(*word & 0x3F);
        motor2Poles_.store((*word >> 6) & 0x3F);
    }
    return 0;
}

int CParmOnlineInfo::BuildMonitorItems()
{
    // The lists are appended to, so a second LoadSpecs without this test would enter every item
    // twice. The lists of the first call stay in use.
    if (itemsBuilt_)
        return GetItemCount();
    itemsBuilt_ = true;

    std::vector<const S_COMMON_INFO*> common;
    if (commonSpec_ && commonSpec_->pCommon) {
        for (int i = 0; i < commonSpec_->nCommon; ++i) {
            const S_COMMON_INFO& c = commonSpec_->pCommon[i];
            if ((c.nFlags & 0x08) && c.nAddr >= 0x300)
                common.push_back(&c);
        }
    }
    // A missing terminal table or a negative bit count is taken as no terminals, so addBits is not
    // called with a null table.
    const int inputs = ioSpec_ && ioSpec_->pInput ? std::max(ioSpec_->nInputBits, 0) : 0;
    const int outputs = ioSpec_ && ioSpec_->pOutput ? std::max(ioSpec_->nOutputBits, 0) : 0;

    // Every common entry goes into both lists, so the same index means the same entry in items_
    // and detailItems_. The terminal bits added afterwards go into items_ alone.
    for (const S_COMMON_INFO* c : common) {
        MonitorItem item;
        item.address = c->nAddr;
        copyField(item.name, c->szName);
        item.displayType = c->nDisplay;
        item.decimals = c->nDecimal;
        copyField(item.unit, c->szUnit);
        items_.push_back(item);

        _MON_PARM detail;
        detail.address = c->nAddr;
        copyField(detail.name, c->szName);
        detail.displayType = c->nDisplay;
        detail.decimals = c->nDecimal;
        detail.flags = c->nFlags;
        detail.carriedValue = c->nDefault;
        detail.gaugeMax = c->nGaugeMax;
        detail.gaugeMin = c->nGaugeMin;
        copyField(detail.unit, c->szUnit);
        detailItems_.push_back(detail);
    }
    const auto addBits = [this](int count, int statusAddress, const S_TERMINAL_INFO* terminals) {
        for (int j = 0; j < count; ++j) {
            MonitorItem item;
            // All bits of one kind share the status address. What tells them apart is decimals,
            // which here carries the terminal's index instead of a number of decimals.
            item.address = statusAddress;
            copyField(item.name, terminals[j].szName);
            item.displayType = 2;
            item.decimals = j;
            items_.push_back(item);
        }
    };
    if (inputs > 0)
        addBits(inputs, ioSpec_->nInputStatusAddr, ioSpec_->pInput);
    if (outputs > 0)
        addBits(outputs, ioSpec_->nOutputStatusAddr, ioSpec_->pOutput);

    // These counts divide items_ into common entries, inputs and outputs, in that order. With 10,
    // 5 and 2 of them, the inputs are items 10 to 14 and the outputs 15 and 16.
    commonItemCount_ = static_cast<int>(common.size());
    inputItemCount_ = inputs;
    outputItemCount_ = outputs;
    return GetItemCount();
}

// ---- Communication state ----

std::optional<int> CParmOnlineInfo::readWord(int address) const
{
    // A refused call and an error in the record both come back as no value, so callers need a
    // single test.
    S_POINT_VAL record{};
    setText(record.channelName, channelName_);
    setText(record.stationName, stationKey_);
    record.registerAddress = address;
    record.dataType = DRIVER_TYPE_WORD;
    if (dispatch::GetValue(busType_, 1, &record) != 0 || record.error != 0)
        return std::nullopt;
    return record.value;
}

// Polls and, when the link has just come back, also refreshes the node texts, which can mean two
// more reads from the drive. The overload below leaves that step to its caller.
int CParmOnlineInfo::PollStatus()
{
    bool recovered = false;
    const int flag = PollStatus(&recovered);
    if (recovered)
        UpdateNodeText();
    return flag;
}

int CParmOnlineInfo::PollStatus(bool* recovered)
{
    S_POINT point{};
    setText(point.channelName, channelName_);
    setText(point.stationName, stationKey_);
    const int r = dispatch::GetStaStatus(busType_, 1, &point);

    // A station the library does not hold, or a refused call, leaves the
    // record as it was sent: that is a failed poll, not an answer.
    int flag = 1;
    bool counts = true;
    if (r == 0 && point.result == 0) {
        // The status call answers in the fields of the point it was given: registerAddress comes
        // back as the error flag, and dataType tells whether a failure counts.
        flag = point.registerAddress;
        counts = point.dataType != 0;
    }

    int count = errorCount_.load();
    // A failure that counts adds one, and one that does not sets the count to 0, as a good poll
    // does. The -1 left by a recovery is first raised to 0, so the next counted failure gives 1.
    if (flag != 0) {
        if (count < 0)
            ++count;
        count = counts ? count + 1 : 0;
    } else {
        count = 0;
    }
    // True just on the change from an error to a good poll. Clearing the two words makes
    // ReadNodeWords ask the drive again instead of using what was known before the break.
    const bool recovering = flag == 0 && commError_.load() != 0;
    if (recovering) {
        std::lock_guard lock(textMutex_);
        capacityWord_ = 0;
        voltageWord_ = 0;
        count = -1;
    }
    if (recovered)
        *recovered = recovering;
    errorCount_.store(count);
    commError_.store(flag);
    return flag;
}

void CParmOnlineInfo::UpdateNodeText()
{
    StoreNodeText(ReadNodeWords());
}

CParmOnlineInfo::NodeWords CParmOnlineInfo::ReadNodeWords() const
{
    int capacity = 0;
    int voltage = 0;
    {
        std::lock_guard lock(textMutex_);
        capacity = capacityWord_;
        voltage = voltageWord_;
    }
    // The drive reads run without the text lock.
    NodeWords words;
    // A positive word from an earlier read is used again, and 0 means that the drive has to be
    // asked. A failed read gives no value, which StoreNodeText shows as "Fail".
    words.capacity = capacity > 0 ? std::optional<int>(capacity) : readWord(CapacityAddress);
    words.voltage = voltage >= 1 ? std::optional<int>(voltage) : readWord(VoltageAddress);
    return words;
}

void CParmOnlineInfo::StoreNodeText(const NodeWords& words)
{
    std::string capacityText;
    if (!words.capacity) {
        capacityText = onlineText("Fail");
    } else {
        // Bit 14 picks the unit, the low four bits are the digit after the point and the bits
        // above them the whole number. 0x4075 leaves 0x75, so 7 and 5, and reads "7.5 kW". A
        // fraction of 0 is left out.
        const int capacity = *words.capacity;
        const int w = capacity & ~CapacityKwBit;
        const int number = (w >> 4) & 0xFFF;
        const int fraction = w & 0xF;
        const char* unit = (capacity & CapacityKwBit) ? "kW" : "W";
        capacityText = text::formatInt(number);
        if (fraction != 0)
            capacityText += "." + text::formatInt(fraction);
        capacityText += std::string(" ") + unit;
    }

    std::string voltageText;
    if (!words.voltage) {
        voltageText = onlineText("Fail");
    } else {
        // From the third hex digit down: hundreds of volts, phase and cooling. 0x231 gives "200V
        // ", then the texts for TP and FC. An unknown phase or cooling code leaves its place
        // blank.
        const int voltage = *words.voltage;
        const int phase = (voltage >> 4) & 0xF;
        const int cooling = voltage & 0xF;
        voltageText = text::formatInt((voltage >> 8) & 0xF) + "00V ";
        voltageText += phase == 2 ? onlineText("SP") : phase == 3 ? onlineText("TP") : "";
        voltageText += " ";
        voltageText += cooling == 0 ? onlineText("SC") : cooling == 1 ? onlineText("FC") : "";
    }

    // The texts are finished before the lock is taken, so it covers nothing but the assignments. A
    // failed word does not overwrite the stored one; if that is 0, the next update reads it again.
    std::lock_guard lock(textMutex_);
    if (words.capacity)
        capacityWord_ = *words.capacity;
    if (words.voltage)
        voltageWord_ = *words.voltage;
    capacityText_ = std::move(capacityText);
    voltageText_ = std::move(voltageText);
}

std::string CParmOnlineInfo::GetCapacityText() const
{
    return lockedCopy(textMutex_, capacityText_);
}

std::string CParmOnlineInfo::GetVoltageText() const
{
    return lockedCopy(textMutex_, voltageText_);
}

int CParmOnlineInfo::GetCapacityWord() const
{
    return lockedCopy(textMutex_, capacityWord_);
}

int CParmOnlineInfo::GetVoltageWord() const
{
    return lockedCopy(textMutex_, voltageWord_);
}

// ---- Trip scan ----

void CParmOnlineInfo::SetTripText(int row)
{
    // Without a spec, or with a row outside the table, the name stays empty and clears the
    // previous text.
    std::string name;
    if (tripSpec_)
        name = tableName(tripSpec_->pTripName, tripSpec_->nTrip, row).value_or("");
    std::lock_guard lock(textMutex_);
    lastTripText_ = std::move(name);
}

void CParmOnlineInfo::SetWarningText(int row)
{
    std::string name;
    if (tripSpec_)
        name = tableName(tripSpec_->pWarnName, tripSpec_->nWarn, row).value_or("");
    std::lock_guard lock(textMutex_);
    lastWarningText_ = std::move(name);
}

std::string CParmOnlineInfo::GetLastTripText() const
{
    return lockedCopy(textMutex_, lastTripText_);
}

std::string CParmOnlineInfo::GetLastWarningText() const
{
    return lockedCopy(textMutex_, lastWarningText_);
}

// ---- Monitor points ----

int CParmOnlineInfo::GetMonitorValue(int address, int* value) const
{
    // Returns 1 for an address without a point and leaves *value alone. Otherwise the value is
    // handed out even if the returned error is not 0, and value may be null when just the error is
    // wanted.
    const auto it = points_.find(address);
    if (it == points_.end())
        return 1;
    if (value)
        *value = it->second.value.value;
    return it->second.value.error;
}

// Creates the entry without telling the driver; registerPoint or RegisterMonitoring does that. An
// entry already at this address is replaced together with its owner count, which is why the graph
// and trip methods look for one first.
CParmOnlineInfo::Point& CParmOnlineInfo::makePoint(int address, int kind)
{
    Point p{};
    p.desc.address = address;
    p.desc.ownerKind = kind;
    setText(p.point.channelName, channelName_);
    setText(p.point.stationName, stationKey_);
    p.point.registerAddress = address;
    p.point.dataType = DRIVER_TYPE_WORD;
    setText(p.value.channelName, channelName_);
    setText(p.value.stationName, stationKey_);
    p.value.registerAddress = address;
    p.value.dataType = DRIVER_TYPE_WORD;
    // Not read yet: the state the libraries' own records start in.
    p.value.error = 1;
    p.value.status = DRIVER_STATUS_PENDING;
    Point& stored = points_[address];
    stored = p;
    return stored;
}

void CParmOnlineInfo::registerPoint(Point& p)
{
    // The driver gets a copy, so its result does not end up in the stored point. The error -1
    // marks a refused point, which polling and the batches then leave out.
    S_POINT point = p.point;
    point.result = 0;
    dispatch::AddMonitoring(busType_, 1, &point);
    if (point.result != 0)
        p.value.error = -1;
}

void CParmOnlineInfo::AddPermanentPoint(int address)
{
    makePoint(address, OwnerPermanent);
}

int CParmOnlineInfo::AddGraphPoint(int address)
{
    if (const auto it = points_.find(address); it != points_.end()) {
        it->second.desc.ownerKind = OwnerGraph;
        ++it->second.desc.extraOwners;
        return 0;
    }
    registerPoint(makePoint(address, OwnerGraph));
    return 0;
}

// A further user just raises the count. While communication is paused a new point is stored
// without being registered, and RegisterMonitoring picks it up later, since its error is not -1.
int CParmOnlineInfo::AddTripPoint(int address)
{
    if (const auto it = points_.find(address); it != points_.end()) {
        ++it->second.desc.extraOwners;
        return 0;
    }
    Point& p = makePoint(address, OwnerTrip);
    if (!programServices().Flags().communicationPaused.load())
        registerPoint(p);
    return 0;
}

int CParmOnlineInfo::release(int address, bool graph)
{
    const auto it = points_.find(address);
    if (it == points_.end())
        return 0;
    _MON_PARM& desc = it->second.desc;
    if (desc.ownerKind == OwnerPermanent)
        return 0;
    // extraOwners counts the users beyond the first. When a trip scan and then a graph take the
    // same address, the count is 1 and the graph owns it; releasing the graph lowers the count to
    // 0 and gives the point back to the trip scan. The next release removes it.
    if (desc.extraOwners >= 1) {
        --desc.extraOwners;
        if (graph && desc.ownerKind == OwnerGraph)
            desc.ownerKind = OwnerTrip;
        return 0;
    }
    // Copied before the erase, because the driver call below still needs the record and the
    // iterator is no longer valid by then.
    S_POINT point = it->second.point;
    points_.erase(it);
    // A trip point is not registered while communication is paused.
    if (graph || !programServices().Flags().communicationPaused.load())
        dispatch::DelMonitoring(busType_, 1, &point);
    return 0;
}

int CParmOnlineInfo::ReleaseGraphPoint(int address)
{
    return release(address, true);
}

int CParmOnlineInfo::ReleaseTripPoint(int address)
{
    return release(address, false);
}

// Each call takes one more hold on every address of the kind, so it needs a matching
// ReleaseTripPoints with the same kind.
void CParmOnlineInfo::AddTripPoints(int kind)
{
    for (int32_t address : tripAddresses(tripSpec_, kind))
        AddTripPoint(address);
}

void CParmOnlineInfo::ReleaseTripPoints(int kind)
{
    for (int32_t address : tripAddresses(tripSpec_, kind))
        ReleaseTripPoint(address);
}

namespace {

// Every point the station's batch covers: not graph-owned, not refused.
template <class Points>
std::vector<S_POINT> batchOf(const Points& points)
{
    std::vector<S_POINT> batch;
    for (const auto& [address, p] : points) {
        if (p.desc.ownerKind != OwnerGraph && p.value.error != -1) {
            batch.push_back(p.point);
            // Reset so that a result other than 0 after the call can come just from the driver.
            batch.back().result = 0;
        }
    }
    return batch;
}

} // namespace

// Takes the points off the bus but keeps them in points_, so that RegisterMonitoring can put the
// same set back.
int CParmOnlineInfo::UnregisterMonitoring()
{
    std::vector<S_POINT> batch = batchOf(points_);
    if (!batch.empty())
        dispatch::DelMonitoring(busType_, static_cast<int>(batch.size()), batch.data());
    return 0;
}

int CParmOnlineInfo::RegisterMonitoring()
{
    std::vector<S_POINT> batch = batchOf(points_);
    if (batch.empty())
        return 0;
    dispatch::AddMonitoring(busType_, static_cast<int>(batch.size()), batch.data());
    // The driver answers for each point separately. One refused point is marked and dropped from
    // polling while the others go on.
    for (const S_POINT& p : batch) {
        if (p.result != 0)
            MarkNotMonitored(p.registerAddress);
    }
    return 0;
}

// Unlike batchOf, this includes graph-owned and refused points.
std::vector<S_POINT> CParmOnlineInfo::CopyPoints() const
{
    std::vector<S_POINT> copies;
    copies.reserve(points_.size());
    for (const auto& [address, p] : points_) {
        copies.push_back(p.point);
        copies.back().result = 0;
    }
    return copies;
}

void CParmOnlineInfo::MarkNotMonitored(int address)
{
    if (const auto it = points_.find(address); it != points_.end())
        it->second.value.error = -1;
}

std::optional<_MON_PARM> CParmOnlineInfo::GetPoint(int address) const
{
    if (const auto it = points_.find(address); it != points_.end())
        return it->second.desc;
    return std::nullopt;
}

std::optional<S_POINT_VAL> CParmOnlineInfo::GetPointValue(int address) const
{
    if (const auto it = points_.find(address); it != points_.end())
        return it->second.value;
    return std::nullopt;
}

void CParmOnlineInfo::PollMonitorValues()
{
    for (auto& [address, p] : points_) {
        S_POINT_VAL& record = p.value;
        if (record.error == -1)
            continue;
        // On an error the last value is put back, since the call may have changed it. The new
        // error stays in the record, so a reader can tell that the value is old.
        const int kept = record.value;
        dispatch::GetMonitorValue(busType_, 1, &record);
        if (record.error != 0)
            record.value = kept;
    }
}

// ---- Run commands ----

int CParmOnlineInfo::runCommand(int value, std::string_view messageKey, std::string_view fallback)
{
    // Gives 1 when the call itself is refused, otherwise the error the driver put into the record.
    // The time-out of 0 selects the plain SetValue.
    const auto write = [this](int v) {
        S_POINT_VAL record{};
        setText(record.channelName, channelName_);
        setText(record.stationName, stationKey_);
        record.registerAddress = RunCommandAddress;
        record.dataType = DRIVER_TYPE_WORD;
        record.value = v;
        const int r = dispatch::SetValue(busType_, 1, &record, 0);
        return r != 0 ? 1 : record.error;
    };

    int error = write(value);
    std::string line = stationKey_ + " : " + languageText("Event Message", messageKey, fallback);

    if (value == RunStop) {
        bool tripped = false;
        {
            // The guard covers just the lookup and is released before the reset is written, so no
            // bus access happens under it. The drive counts as tripped when the last good status
            // word has 8 in its top four bits, as 0x8012 does.
            RegistryLookupGuard lock(locks_.get());
            const auto it = points_.find(StatusWordAddress);
            tripped = it != points_.end() && it->second.value.error == 0
                      && ((it->second.value.value >> 12) & 0xF) == 8;
        }
        if (tripped) {
            // A stop on a tripped drive is followed by a reset. The returned error and the logged
            // line are then those of the reset and replace those of the stop.
            error = write(RunReset);
            line = stationKey_ + " : " + languageText("Event Message", "Msg07", "Reset Control");
        }
    }
    // The event is logged whether or not the write succeeded; the caller learns of a failure from
    // the return value.
    programServices().AddEventLog(line);
    return error;
}

int CParmOnlineInfo::RunForward()
{
    return runCommand(RunForwardValue, "Msg04", "Forward Control");
}

int CParmOnlineInfo::RunReverse()
{
    return runCommand(RunReverseValue, "Msg05", "Reverse Control");
}

int CParmOnlineInfo::Stop()
{
    return runCommand(RunStop, "Msg06", "Stop Control");
}

} // namespace corvane::connections
