// The trip scan's decision for one drive: from the trip nibble of its status
// word (bits 12-15 of 0x305: 0 none, 4 warning, 8 trip) and its recorded
// state (0 none, 1 trip recorded, 2 warning recorded), the actions to take in
// order and the new state. A nibble other than 4 or 8 ends a recorded
// condition and records nothing.
#pragma once

#include <array>

namespace corvane::shell {

enum class TripAction {
    ReleaseTripPoints,    // the trip detail points
    ReleaseWarningPoints, // the warning detail points
    AddTripRecord,
    AddWarningRecord,
    AddTripPoints,
    AddWarningPoints,
    RefreshTripDetails,
    RefreshWarningDetails,
};

struct TripStep {
    std::array<TripAction, 3> actions{};
    int count = 0;
    int state = 0; // the new recorded state

    bool operator==(const TripStep &other) const;
};

TripStep TripTransition(int nibble, int state);

} // namespace corvane::shell
