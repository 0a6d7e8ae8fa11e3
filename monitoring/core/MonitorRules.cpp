// The window-free rules of the detail view and the trip history.
#include "corvane/monitorcore/MonitorRules.h"

#include "corvane/parm/ParmServices.h"
#include "corvane/text.h"

#include "hxdatafile/records.h"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace corvane::monitorcore {

// The three nibbles are tested in order of precedence: bits 12-15 first, then the special state in
// bits 4-7, then the run state in bits 0-3. Bits 8-11 take no part, so 0x0901 still gives FRun.
std::vector<std::string> RunStatusKeys(int statusWord)
{
    const int alarm = (statusWord >> 12) & 0xF;
    const int special = (statusWord >> 4) & 0xF;
    const int run = statusWord & 0xF;
    if (alarm == 4)
        return {"Warn"};
    if (alarm == 8)
        return {"Trip"};
    if (alarm != 0)
        return {};
    // These four states stand alone and hide the run nibble: 0x0062 gives HWOCS although its run
    // nibble is 2. Values 2-5 fall through because they only qualify a run.
    switch (special) {
    case 1: return {"SSearch"};
    case 6: return {"HWOCS"};
    case 7: return {"SWOCS"};
    case 8: return {"Dwell"};
    default: break;
    }
    std::vector<std::string> keys;
    switch (run) {
    case 0: keys.push_back("Stop"); break;
    case 1: keys.push_back("FRun"); break;
    case 2: keys.push_back("RRun"); break;
    case 3: keys.push_back("DCRun"); break;
    default: return {};
    }
    // Stop and DCRun take no suffix, so 0x0023 gives DCRun alone, while 0x0022 gives RRun and ACC.
    if (run == 1 || run == 2) {
        switch (special) {
        case 2: keys.push_back("ACC"); break;
        case 3: keys.push_back("FIX"); break;
        case 4: keys.push_back("RED"); break;
        case 5: keys.push_back("REDSTOP"); break;
        default: break;
        }
    }
    return keys;
}

std::string RunStatusText(bool bound, bool readOk, int statusWord, const TextLookup &texts)
{
    if (!bound)
        return texts("Run Status", "Comm.Fail");
    if (!readOk)
        return {};
    std::string out;
    const std::vector<std::string> keys = RunStatusKeys(statusWord);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // The blank depends on the key's position, not on its text, so two keys with missing texts
        // still give " ".
        if (i > 0)
            out += ' ';
        out += texts("Run Status", keys[i]);
    }
    return out;
}

std::string TimeText(bool bound, bool readOk, int raw, const std::string &shown)
{
    // The unbound test comes before the read result. `shown` is only tested for being empty; its
    // content is not used.
    if (!bound)
        return shown.empty() ? std::string() : std::string(kCommFailLiteral);
    if (!readOk)
        return kTimeErrorText;
    return parm::FormatValue(raw, 1, 1, nullptr) + " sec";
}

GaugeRange RangeOf(int customOn, double minimum, double maximum)
{
    // Only both ends at 0 mean "not set"; a range of -10 to 0 is kept. The finite test keeps NaN
    // and infinity away from the gauge.
    if (customOn != 0 && !(minimum == 0.0 && maximum == 0.0) && std::isfinite(minimum)
        && std::isfinite(maximum))
        return {minimum, maximum};
    return {};
}

int Gauge1Item(int selection, int itemCount)
{
    // Item 2 is the third item, hence the count of 3. With two items a stored selection of 1 falls
    // back to item 1.
    if (selection != 0 && itemCount >= 3)
        return 2;
    return itemCount >= 2 ? 1 : -1;
}

// Item 0 is not offered, hence the minus one; the clamp turns the -1 of an empty drive into 0.
int Gauge1ComboCount(int itemCount) { return std::clamp(itemCount - 1, 0, 2); }

int GaugeNItem(int selection, int itemCount)
{
    return selection >= 1 && selection <= itemCount ? selection - 1 : -1;
}

GaugeReading ReadGauge(const connections::_MON_PARM &slot, bool readOk, int value)
{
    GaugeReading r;
    if (slot.address == 0 || !readOk)
        return r;
    r.text = parm::FormatValue(value, slot.decimals, slot.displayType, nullptr);
    // The needle position is parsed back from the shown text, so both carry the same scaling and
    // sign. Hexadecimal and binary texts parse as 0.
    double x = text::parseDoublePrefix(r.text);
    const std::string_view unit = text::field(slot.unit);
    if (!unit.empty()) {
        r.text += ' ';
        r.text += unit;
    }
    // A gauge whose minimum is not negative shows the magnitude: "-12.5 A" keeps its sign in the
    // text while the needle goes to 12.5.
    if (slot.gaugeMin >= 0)
        x = std::fabs(x);
    r.position = x;
    r.moved = true;
    return r;
}

std::string RangeText(int raw, int decimals, std::string_view unit)
{
    // A negative decimal count scales the value but cannot serve as a print precision, so that is
    // held at 0.
    std::string out = text::formatF(parm::ScaledToDouble(raw, decimals), std::max(decimals, 0));
    out += ' ';
    out += unit;
    return out;
}

std::vector<TripNameRow> TripNameRows(const std::vector<int> &words, int kind, const S_TRIP_SPEC *spec)
{
    std::vector<TripNameRow> rows;
    int count = 0;
    const char(*names)[30] = nullptr;
    if (spec) {
        // Count and table are chosen by the same kind. For other kinds the rows are still
        // produced, with empty names.
        count = kind == 0 ? spec->nTrip : kind == 3 ? spec->nWarn : 0;
        names = kind == 0 ? spec->pTripName : kind == 3 ? spec->pWarnName : nullptr;
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        for (int k = 0; k < 16; ++k) {
            if (!(words[i] & (1 << k)))
                continue;
            TripNameRow row;
            row.number = static_cast<int>(rows.size()) + 1;
            // `number` counts the rows found, whereas this is the bit's fixed place: bit 15 of the
            // second word gives 16 + 15 = 31.
            row.nameIndex = static_cast<int>(16 * i) + k;
            if (names && row.nameIndex < count)
                row.name = std::string(text::fieldTrimmed(names[row.nameIndex]));
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

namespace {

bool endsWithNoCase(std::string_view name, std::string_view tail)
{
    // The length test must come first, since the unsigned subtraction would wrap for a name
    // shorter than the tail.
    return name.size() >= tail.size()
        && text::equalsNoCase(name.substr(name.size() - tail.size()), tail);
}

} // namespace

bool IsPictureOf(const FolderEntry &entry, std::string_view model)
{
    constexpr std::size_t kSuffix = 7; // "_I.dimg"
    if (!entry.regularFile || entry.name == "Thumbs.db" || entry.name.size() < kSuffix)
        return false;
    if (!endsWithNoCase(entry.name, ".dimg"))
        return false;
    // The two characters before ".dimg" may be anything: "RK4_X.dimg" matches RK4, but "RK4.dimg"
    // leaves only "R". Unlike the extension, the model is compared with case.
    return std::string_view(entry.name).substr(0, entry.name.size() - kSuffix) == model;
}

std::optional<std::string> FindPicture(std::vector<FolderEntry> entries, std::string_view model)
{
    // A directory listing has no defined order; sorting makes the choice the same on each run when
    // several files match.
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry &a, const FolderEntry &b) { return a.name < b.name; });
    for (const FolderEntry &e : entries)
        if (IsPictureOf(e, model))
            return e.name;
    return std::nullopt;
}

std::optional<std::filesystem::path> FindPictureFile(const std::filesystem::path &folder,
                                                     std::string_view model)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec)
        return std::nullopt;
    std::vector<FolderEntry> entries;
    for (const auto &entry : it) {
        // Each entry has its own error code, so one that cannot be examined counts as not regular
        // and the scan goes on.
        std::error_code fileEc;
        // is_regular_file follows a symbolic link to its target.
        const bool regular = std::filesystem::is_regular_file(entry.path(), fileEc);
        entries.push_back({entry.path().filename().string(), regular && !fileEc});
    }
    const auto name = FindPicture(std::move(entries), model);
    if (!name)
        return std::nullopt;
    return folder / *name;
}

} // namespace corvane::monitorcore
