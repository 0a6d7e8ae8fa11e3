// The rules of offline editing, user groups and model selection, without any
// window: the offline view's commit of a typed value, the option-list bound
// the editors share, the ordered parameter lists of user groups with their
// unique names, and the model and version lists of new files.
//
// Every function is pure and may be called from any thread.
#pragma once

#include "corvane/parmcore/ParmRules.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::parmcore {

// ---- Offline commit -----------------------------------------------------------

// The value an edit shows for a stored value: signed 16-bit for display
// type 0, divided by 10^decimals for the decimal types (not 2, 3 or 255),
// the value itself otherwise. An edit's restore value (Esc) is this.
double ShownValue(int stored, int displayType, int decimals);

enum class CommitKind { Unchanged, Accepted, Refused };

struct OfflineCommit {
    CommitKind kind = CommitKind::Unchanged;
    int stored = 0;   // the value to store (Accepted)
};

// A typed value x over the stored value `oldStored`, shown as
// `restoreValue`: nothing when x is the restore value or its stored form
// equals the old value; else the range check of TypedToSent (rounded to the
// nearest step, low 16 bits for type 0). Options are not committed here.
OfflineCommit CommitTypedValue(double x, double restoreValue, const EntryParameter& parm,
                               int oldStored);

// ---- Option lists ---------------------------------------------------------------

// How many options a list of message `message` offers for a parameter with
// this maximum: maximum + 1, but no more than the message holds; 0 for a
// message the message spec does not have.
int OptionCount(const S_MSG_SPEC* msg, int message, int maximum);

// ---- User groups ------------------------------------------------------------------

// Inserts a parameter number into an ascending list: 0 inserted, 1 present
// or negative (the list is unchanged).
int InsertNumber(std::vector<int>& numbers, int number);
// Removes it: 0 removed, 1 not present.
int RemoveNumber(std::vector<int>& numbers, int number);

// `name`, or the first of name_1, name_2, ... that `taken` refuses.
std::string UniqueName(const std::string& name, const std::function<bool(const std::string&)>& taken);

// ---- Model selection --------------------------------------------------------------

// One template as the model dialog sees it.
struct TemplateVersion {
    std::string model;
    std::string dataFileVersion;
    std::string codeVersion;
};

// The models of the templates, each once (compared exactly, with case), in
// template order.
std::vector<std::string> ModelList(const std::vector<TemplateVersion>& templates);

struct VersionEntry {
    std::string dataFileVersion;
    std::string codeVersion;
    std::string label;
};

// The version entries of `model` (case-sensitive), in template order: the
// label "<data-file version> (<name>)", the name being that of the code
// version's major number (`codeVersionName`, "" when none). A label that a
// listed one begins with (without case) gets " <code version>" appended, as
// often as it still collides; a template whose two versions are listed
// already is left out.
std::vector<VersionEntry> VersionList(const std::vector<TemplateVersion>& templates,
                                      const std::string& model,
                                      const std::function<std::string(const std::string& major)>& codeVersionName);

} // namespace corvane::parmcore
