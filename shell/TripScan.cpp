// The trip and warning scan of the main frame (timer 33).
#include "corvane/shell/TripScan.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/connections/Dispatch.h"
#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"
#include "WaitCursor.h"

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QTimer>

#include <cstring>

namespace corvane::shell {

// Only the first `count` actions are compared; what lies beyond them in the array does not matter.
bool TripStep::operator==(const TripStep &other) const
{
    if (count != other.count || state != other.state)
        return false;
    for (int i = 0; i < count; ++i) {
        if (actions[size_t(i)] != other.actions[size_t(i)])
            return false;
    }
    return true;
}

// Decides from the status nibble and the recorded state (0 nothing, 1 trip, 2 warning) what to do
// and which state follows. It touches no station itself. A continuing condition is refreshed and a
// new one gets a record and points. With nibble 8, state 2 moves to 1 after the warning's points
// are released.
TripStep TripTransition(int nibble, int state)
{
    using A = TripAction;
    auto step = [](int next, std::initializer_list<A> actions) {
        TripStep s;
        s.state = next;
        for (A a : actions)
            s.actions[size_t(s.count++)] = a;
        return s;
    };
    if (nibble == 8) {
        if (state == 1)
            return step(1, {A::RefreshTripDetails});
        // Actions run in list order, so the old condition's points are released before those of
        // the new one are added.
        if (state == 2)
            return step(1, {A::ReleaseWarningPoints, A::AddTripRecord, A::AddTripPoints});
        return step(1, {A::AddTripRecord, A::AddTripPoints});
    }
    if (nibble == 4) {
        if (state == 2)
            return step(2, {A::RefreshWarningDetails});
        if (state == 1)
            return step(2, {A::ReleaseTripPoints, A::AddWarningRecord, A::AddWarningPoints});
        return step(2, {A::AddWarningRecord, A::AddWarningPoints});
    }
    // Anything else ends a recorded condition.
    if (state == 1)
        return step(0, {A::ReleaseTripPoints});
    if (state == 2)
        return step(0, {A::ReleaseWarningPoints});
    return step(0, {});
}

namespace {

constexpr int kStatusWordAddress = 0x305;
constexpr int kScanPeriodMs = 500;

template <std::size_t N>
void putText(char (&field)[N], const std::string &text)
{
    // Clearing the field and copying at most N - 1 bytes leaves a terminating zero even when the
    // text is too long and gets cut.
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(N - 1, text.size()));
}

// Reads the addresses from the drive in one call; a value whose read failed
// stays 0.
std::vector<int> readValues(const connections::CParmOnlineInfo &station,
                            const std::vector<int> &addresses)
{
    // The result has one entry per address, in the same order, even when reads fail.
    // RefreshTripDetails relies on this to match words to addresses by index.
    std::vector<int> values(addresses.size(), 0);
    if (addresses.empty())
        return values;
    std::vector<S_POINT_VAL> records(addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        S_POINT_VAL &r = records[i];
        std::memset(&r, 0, sizeof r);
        putText(r.channelName, station.GetChannelName());
        putText(r.stationName, station.GetStationKey());
        r.registerAddress = addresses[i];
        r.dataType = 1;
        // Each record starts out as failed, so one the call leaves untouched is not mistaken for a
        // value of 0.
        r.error = 1;
        r.status = 9;
    }
    if (connections::dispatch::GetValue(station.GetChannelType(), int(records.size()), records.data())
        != 0)
        return values;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].error == 0)
            values[i] = records[i].value;
    }
    return values;
}

// The address lists of a kind (1 trip, 2 warning) of the trip spec; a list
// whose array is missing counts as empty.
std::vector<int> detailAddresses(const S_TRIP_SPEC *spec, int kind)
{
    std::vector<int> out;
    if (!spec)
        return out;
    const int count = kind == 1 ? spec->nTripAddr : spec->nWarnAddr;
    const int32_t *list = kind == 1 ? spec->pTripAddr : spec->pWarnAddr;
    if (!list)
        return out;
    for (int i = 0; i < count; ++i)
        out.push_back(list[i]);
    return out;
}

// Works like detailAddresses, but the spec's data lists hold structures, of which only the address
// is taken. A kind other than 1 is read as a warning.
std::vector<int> dataAddresses(const S_TRIP_SPEC *spec, int kind)
{
    std::vector<int> out;
    if (!spec)
        return out;
    const int count = kind == 1 ? spec->nTripData : spec->nWarnData;
    const S_TRIP_DATA *list = kind == 1 ? spec->pTripData : spec->pWarnData;
    if (!list)
        return out;
    for (int i = 0; i < count; ++i)
        out.push_back(list[i].nAddr);
    return out;
}

} // namespace

void CMainFrame::OnTripTimer()
{
    connections::ProgramFlags &flags = m_host.Flags();
    if (flags.communicationPaused.load()) {
        // While communication is paused the pane shows the pause text and no scan runs. The timer
        // is still restarted, so scanning resumes by itself after the pause.
        if (m_graphModePane)
            m_graphModePane->setText(m_strGraphModeText);
        if (!flags.closing.load())
            m_tripTimer->start();
        return;
    }
    if (m_graphModePane)
        m_graphModePane->clear();
    if (flags.closing.load())
        return;
    // A tick that finds a scan marked as busy leaves it alone and tries again at the timer's
    // current interval.
    if (flags.tripScanBusy.load()) {
        m_tripTimer->start();
        return;
    }
    flags.tripScanBusy = true;
    ScanTrips();
    // AddTripRecord only sets this flag. The pane is raised here, after ScanTrips has released its
    // registry locks, and once even if several stations added records.
    if (m_bSelectTripPane) {
        ShowPane(IdTripPane);
        m_bSelectTripPane = false;
    }
    flags.tripScanBusy = false;
    // The period counts from the end of the pass, so a slow scan does not cause the next to follow
    // at once.
    if (!flags.closing.load())
        m_tripTimer->start(kScanPeriodMs);
}

void CMainFrame::ScanTrips()
{
    connections::CParmOnlineMap &registry = *m_registry;
    // Stations are neither added nor removed during the pass, and the poll
    // neither reads nor writes their points meanwhile.
    connections::CParmOnlineMap::LookupLock lookup(registry);
    connections::CParmOnlineMap::StructureLock structure(registry);
    for (const auto &station : registry.Stations()) {
        // A station with a communication error, or without a good status value, is skipped with
        // its state unchanged. A lost connection therefore neither ends a recorded trip nor starts
        // a new one.
        if (station->GetCommError() != 0)
            continue;
        const auto status = station->GetPointValue(kStatusWordAddress);
        if (!status || status->error != 0)
            continue;
        // Takes bits 12 to 15 of the status word: 0x8123 gives 8, a trip, and 0x4123 gives 4, a
        // warning. The mask also removes any higher bits, including those of a negative value.
        const int nibble = (status->value >> 12) & 0xF;
        const TripStep step = TripTransition(nibble, station->GetTripState());
        for (int i = 0; i < step.count; ++i) {
            switch (step.actions[size_t(i)]) {
            case TripAction::ReleaseTripPoints:
                station->ReleaseTripPoints(1);
                break;
            case TripAction::ReleaseWarningPoints:
                station->ReleaseTripPoints(2);
                break;
            case TripAction::AddTripRecord:
                AddTripRecord(1, *station);
                break;
            case TripAction::AddWarningRecord:
                AddTripRecord(2, *station);
                break;
            case TripAction::AddTripPoints:
                station->AddTripPoints(1);
                break;
            case TripAction::AddWarningPoints:
                station->AddTripPoints(2);
                break;
            case TripAction::RefreshTripDetails:
                RefreshTripDetails(1, *station);
                break;
            case TripAction::RefreshWarningDetails:
                RefreshTripDetails(2, *station);
                break;
            }
        }
        // Stored after the actions, so they still see the previous state on the station. The next
        // pass starts from this value, which is what stops a lasting trip from being recorded
        // every time.
        station->SetTripState(step.state);
    }
}

// Takes a snapshot of the station for a trip (1) or a warning (2), reading its values through the
// dispatch layer, and adds it to the program's list.
void CMainFrame::AddTripRecord(int kind, connections::CParmOnlineInfo &station)
{
    if (kind != 1 && kind != 2)
        return;
    WaitCursor wait;
    auto record = std::make_unique<CTripObject>();
    // The record numbers its kinds differently from the argument: 1 is stored as 0 and 2 as 3.
    record->kind = kind == 1 ? 0 : 3;
    record->time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    record->stationKey = QString::fromStdString(station.GetStationKey());
    record->modelName = QString::fromStdString(station.GetModelName());
    record->capacity = QString::fromStdString(station.GetCapacityText());
    record->nodeName = GetStationName(station.GetChannelType(), record->stationKey);
    const S_TRIP_SPEC *spec = station.GetTripSpec();
    record->tripSpec = spec;
    record->msgSpec = station.GetMessageSpec();

    // Without a spec no code is read and both address lists come back empty, but the record is
    // still added with its time and station.
    if (spec) {
        const int codeAddress = kind == 1 ? spec->nTripCodeAddr : spec->nWarnCodeAddr;
        S_POINT_VAL request;
        std::memset(&request, 0, sizeof request);
        putText(request.channelName, station.GetChannelName());
        putText(request.stationName, station.GetStationKey());
        request.registerAddress = codeAddress;
        request.dataType = 1;
        request.error = 1;
        request.status = 9;
        // Both the call and the single record must report success; otherwise the code and the
        // station's text are left as they were.
        if (connections::dispatch::GetValue(station.GetChannelType(), 1, &request) == 0
            && request.error == 0) {
            record->code = request.value;
            // The name tables take only rows they hold; another code
            // leaves the text empty.
            if (kind == 1)
                station.SetTripText(request.value);
            else
                station.SetWarningText(request.value);
        }
    }
    record->words = readValues(station, detailAddresses(spec, kind));
    record->dataValues = readValues(station, dataAddresses(spec, kind));

    // The list takes ownership. Without a list the record is discarded when the function returns.
    if (TripList *trips = m_host.TripRecords())
        trips->push_back(std::move(record));
    // Refilled after the record has joined the list, so the pane can show it. A pane whose content
    // has not been made yet ignores the call.
    if (m_tripSlot)
        m_tripSlot->Refill();
    m_bSelectTripPane = true;
}

// Updates the words of the record already made for a lasting condition, adding no new one. It uses
// the station's monitored values and does not go through readValues.
void CMainFrame::RefreshTripDetails(int kind, const connections::CParmOnlineInfo &station)
{
    TripList *trips = m_host.TripRecords();
    if (!trips || (kind != 1 && kind != 2))
        return;
    const QString key = QString::fromStdString(station.GetStationKey());
    CTripObject *record = nullptr;
    // Searches from the end because new records are appended. A station may have several, and the
    // newest belongs to its current condition, since TripTransition adds one whenever a trip or
    // warning begins.
    for (auto it = trips->rbegin(); it != trips->rend(); ++it) {
        if ((*it)->stationKey == key) {
            record = it->get();
            break;
        }
    }
    if (!record)
        return;
    const std::vector<int> addresses = detailAddresses(station.GetTripSpec(), kind);
    bool changed = false;
    // Word i belongs to address i, and both lengths are checked in case the lists differ.
    for (std::size_t i = 0; i < record->words.size() && i < addresses.size(); ++i) {
        int value = 0;
        // A failed read keeps the old word. A word left at 0 by a failed first read is filled in
        // here once a value arrives.
        if (station.GetMonitorValue(addresses[i], &value) == 0 && value != record->words[i]) {
            record->words[i] = value;
            changed = true;
        }
    }
    // The pane is updated once after the loop, and not at all when nothing changed, as this runs
    // on every pass while the condition lasts.
    if (changed && m_tripSlot)
        m_tripSlot->ShowTripNames();
}

} // namespace corvane::shell
