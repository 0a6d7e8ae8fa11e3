// The rules of the drive detail view and the trip history that need no
// window: the run-status keys of the drive's status word, the acceleration
// and deceleration time texts, the gauge ranges, slots and readings, the
// names of a trip record's set bits, and which file of the picture folder
// shows a model.
#pragma once

#include "corvane/connections/ParmOnlineInfo.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct S_TRIP_SPEC;

namespace corvane::monitorcore {

// The language text of [section] key; "" when missing.
using TextLookup = std::function<std::string(std::string_view section, std::string_view key)>;

// ---- Run status -----------------------------------------------------------

// Addresses the detail view reads from the registry's monitored values.
inline constexpr int kStatusWordAddress = 0x305;
inline constexpr int kAccelTimeAddress = 0x383;
inline constexpr int kDecelTimeAddress = 0x384;

// The [Run Status] keys of a status word: the state's key, then for a
// forward or reverse run the suffix key when there is one. Empty when the
// word names no state (warning/trip nibble other than 4 or 8, special state
// 2-5 or 9-15 without a run, run state 4-15).
std::vector<std::string> RunStatusKeys(int statusWord);

// The run-status text: [Run Status] Comm.Fail for an unbound view, "" for a
// failed read, else the keys' texts joined by one blank (no built-in texts).
std::string RunStatusText(bool bound, bool readOk, int statusWord, const TextLookup &texts);

// The text of an acceleration or deceleration time static showing `shown`:
// an unbound view turns a shown text into the communication-failure
// literal (an empty static stays empty); a failed read gives "Error"; else
// the raw value with one decimal and " sec".
std::string TimeText(bool bound, bool readOk, int raw, const std::string &shown);

// The literals the view shows without a language text.
inline constexpr const char *kCommFailLiteral = "통신실패";
inline constexpr const char *kNoNodeLiteral = "Node없음";
inline constexpr const char *kTimeErrorText = "Error";

// ---- Gauges ---------------------------------------------------------------

struct GaugeRange {
    double minimum = 0.0;
    double maximum = 100.0;
};

// The range a gauge shows: the custom range when it is switched on and not
// both ends are 0, else 0..100. The data file's range never counts. Ends
// that are no finite number (a damaged ini value) count as none.
GaugeRange RangeOf(int customOn, double minimum, double maximum);

// Items count from 0. The detail item of gauge 1 for its stored selection:
// item 2 when the selection is not 0 and the drive has it, else item 1,
// else none (-1).
int Gauge1Item(int selection, int itemCount);
// The number of entries of gauge 1's combo: items 1 and 2, those present.
int Gauge1ComboCount(int itemCount);
// The detail item of gauges 2 to 4 for a stored selection: selection - 1
// when it names an item, else none (-1): 0 and selections beyond the combo.
int GaugeNItem(int selection, int itemCount);

// A gauge's reading of one refresh.
struct GaugeReading {
    std::string text;        // the value text with " " and the unit; "" on a failed read
    double position = 0.0;   // where the needle goes (valid only when moved)
    bool moved = false;      // false: the gauge keeps its position
};

// The reading of a slot (address 0: no item) from one registry value.
GaugeReading ReadGauge(const connections::_MON_PARM &slot, bool readOk, int value);

// "%.*f %s" of the slot's raw end scaled by its decimals and its unit (the
// min/max dialog's range texts).
std::string RangeText(int raw, int decimals, std::string_view unit);

// ---- Trip names -----------------------------------------------------------

struct TripNameRow {
    int number = 0;    // 1, 2, ... in bit order
    int nameIndex = 0; // 16 * word + bit
    std::string name;  // the name row, trailing blanks removed; "" when none
};

// Every set bit of the low 16 bits of the words, word by word, lowest bit
// first, with the name of its row in the trip names (kind 0) or the warning
// names (kind 3). A row at or beyond the names count, or without a name
// table, gives an empty name; a kind other than 0 or 3 gives no names.
std::vector<TripNameRow> TripNameRows(const std::vector<int> &words, int kind, const S_TRIP_SPEC *spec);

// ---- Model picture --------------------------------------------------------

// One entry of the picture folder.
struct FolderEntry {
    std::string name;
    bool regularFile = false; // a regular file or a symbolic link to one
};

// Whether the entry is model's picture: a regular file whose name less its
// last seven characters is the model name exactly and whose name ends in
// ".dimg" in any case ("Thumbs.db" never).
bool IsPictureOf(const FolderEntry &entry, std::string_view model);
// The first picture of the model in byte order of the names; none when
// there is none.
std::optional<std::string> FindPicture(std::vector<FolderEntry> entries, std::string_view model);
// The same over a folder's listing; none for a missing folder.
std::optional<std::filesystem::path> FindPictureFile(const std::filesystem::path &folder,
                                                     std::string_view model);

} // namespace corvane::monitorcore
