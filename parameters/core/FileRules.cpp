/*
 * Turns stored parameter values into shown numbers, decides whether a typed number changes a
 * stored one, and keeps the number, name and version lists that go with them. The functions hold
 * no state between calls: they work on what the caller passes, and only the insert and remove
 * functions change their argument. A typed number goes through TypedToSent for rounding and
 * limits, then is brought to its stored form and compared with the old value.
 */
#include "corvane/parmcore/FileRules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>

namespace corvane::parmcore {

namespace {

// Types 2, 3 and 255 are shown as whole numbers, whatever their decimals say.
bool decimalType(int displayType)
{
    return displayType != 2 && displayType != 3 && displayType != 255;
}

// Type 0 is kept as its low 16 bits without a sign, so -5 is stored as 65531. Comparisons with a
// stored value need this form.
int storedForm(long long value, int displayType)
{
    return displayType == 0 ? static_cast<int>(value & 0xFFFF) : static_cast<int>(value);
}

// An empty prefix matches every text. The casts to unsigned char are needed because tolower is
// undefined for negative char values.
bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

} // namespace

double ShownValue(int stored, int displayType, int decimals)
{
    // Undoes storedForm: 65531 becomes -5 again.
    if (displayType == 0)
        stored = static_cast<std::int16_t>(stored & 0xFFFF);
    // With 2 decimals, 1234 shows as 12.34. Decimals outside 1 to 5 leave the number unscaled.
    if (decimalType(displayType) && decimals > 0 && decimals <= 5)
        return stored / std::pow(10.0, decimals);
    return stored;
}

OfflineCommit CommitTypedValue(double x, double restoreValue, const EntryParameter& parm,
                               int oldStored)
{
    // The sign goes before the comparison, so -12 typed over 12 counts as no change.
    if (parm.displayType != 0 && x < 0)
        x = -x;
    if (x == restoreValue)
        return {};
    const EntryResult r = TypedToSent(x, parm);
    const int stored = storedForm(r.entered, parm.displayType);
    // Tested before acceptance: retyping the value already stored is no change, even if it lies
    // outside the limits.
    if (stored == oldStored)
        return {};
    // A refusal hands back the typed number in stored form, an acceptance the value TypedToSent
    // prepared for sending.
    if (!r.accepted)
        return {CommitKind::Refused, stored};
    return {CommitKind::Accepted, r.sent};
}

int OptionCount(const S_MSG_SPEC* msg, int message, int maximum)
{
    if (!msg || !msg->pMsg || message < 0 || message >= msg->nMsg)
        return 0;
    const S_MSG_TITLE& titles = msg->pMsg[message];
    if (!titles.pTitle || maximum < 0)
        return 0;
    // Options count from 0, so a maximum of 3 allows four, or fewer if there are fewer titles. The
    // addition is done in long long because maximum + 1 would overflow at INT_MAX.
    return static_cast<int>(std::min<long long>(titles.nTitles, static_cast<long long>(maximum) + 1));
}

int InsertNumber(std::vector<int>& numbers, int number)
{
    if (number < 0)
        return 1;
    // The binary search relies on ascending numbers, and inserting at its result keeps them so.
    // Negative numbers and duplicates return 1 and change nothing.
    const auto it = std::lower_bound(numbers.begin(), numbers.end(), number);
    if (it != numbers.end() && *it == number)
        return 1;
    numbers.insert(it, number);
    return 0;
}

int RemoveNumber(std::vector<int>& numbers, int number)
{
    // Walks the list as kept (a file's order may not be ascending).
    const auto it = std::find(numbers.begin(), numbers.end(), number);
    if (it == numbers.end())
        return 1;
    // Removes the first match only.
    numbers.erase(it);
    return 0;
}

// Tries the plain name, then _1, _2 and so on: with "Pump" and "Pump_1" taken it returns "Pump_2".
// The loop ends only when taken answers false.
std::string UniqueName(const std::string& name, const std::function<bool(const std::string&)>& taken)
{
    if (!taken(name))
        return name;
    for (int k = 1;; ++k) {
        std::string candidate = name + '_' + std::to_string(k);
        if (!taken(candidate))
            return candidate;
    }
}

std::vector<std::string> ModelList(const std::vector<TemplateVersion>& templates)
{
    std::vector<std::string> models;
    for (const TemplateVersion& t : templates) {
        // Keeps the order of first appearance, so the list follows the templates.
        if (std::find(models.begin(), models.end(), t.model) == models.end())
            models.push_back(t.model);
    }
    return models;
}

std::vector<VersionEntry> VersionList(const std::vector<TemplateVersion>& templates,
                                      const std::string& model,
                                      const std::function<std::string(const std::string& major)>& codeVersionName)
{
    std::vector<VersionEntry> entries;
    for (const TemplateVersion& t : templates) {
        if (t.model != model)
            continue;
        // "2.10" gives "2". Without a dot, find returns npos and substr keeps the whole text.
        const std::string major = t.codeVersion.substr(0, t.codeVersion.find('.'));
        std::string label = t.dataFileVersion + " (" + codeVersionName(major) + ")";
        bool skip = false;
        // Each collision makes the label longer, so the search ends.
        for (std::size_t from = 0;;) {
            // Looks for an entry whose label begins with the new one. Entries already passed over
            // need no second look: a label that does not start with the shorter text cannot start
            // with the longer.
            const auto hit = std::find_if(entries.begin() + static_cast<long>(std::min(from, entries.size())),
                                          entries.end(), [&](const VersionEntry& e) {
                                              return startsWithNoCase(e.label, label);
                                          });
            if (hit == entries.end())
                break;
            // The same pair of versions is a duplicate and is dropped. Different versions only
            // share a label and get a longer one.
            const bool listed = std::any_of(entries.begin(), entries.end(), [&](const VersionEntry& e) {
                return e.dataFileVersion == t.dataFileVersion && e.codeVersion == t.codeVersion;
            });
            if (listed) {
                skip = true;
                break;
            }
            // With code versions 2.1 and 2.2 under one data file version, the second label gains "
            // 2.2" and the first stays as it was.
            label += ' ' + t.codeVersion;
            from = static_cast<std::size_t>(hit - entries.begin()) + 1;
        }
        if (!skip)
            entries.push_back({t.dataFileVersion, t.codeVersion, label});
    }
    return entries;
}

} // namespace corvane::parmcore
