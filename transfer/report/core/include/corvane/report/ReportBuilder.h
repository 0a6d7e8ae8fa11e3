// The report's content: the source a report selection names, the header
// block and one table per parameter group, written into a ReportSheet.
//
// The builder holds the report window's state (the selection, the header
// values, the [REPORT] texts, Show Diff, next row and row count) and reaches
// the program only through ReportSources, a handful of small functions the
// window fills from the station registry, the parameter-file store, the
// user-group list, the keypad view and the language file, and tests fill
// with fakes.
//
// Threads: GUI thread only. A source's value table is read as it is at the
// moment of the refresh.
#pragma once

#include "corvane/parm/ParmServices.h"
#include "corvane/report/ReportSheet.h"
#include "hxdatafile/records.h"

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::report {

// What a report is about; any other value (the frame's -1) builds no table.
enum ReportKind { KindOnline = 0, KindFile = 1, KindUserGroup = 2, KindKeypad = 3 };

// A found source: its specs, the model texts of the header, its value table.
// `owner` keeps whatever the table and the specs belong to alive for as long
// as the builder holds the source (a drive record, a file record, a copy).
struct ReportSource {
    const S_PARA_SPEC* paraSpec = nullptr;
    const S_MSG_SPEC* msgSpec = nullptr;
    std::string modelName;
    std::string modelVersion;
    parm::CParmValueTable values;
    std::shared_ptr<const void> owner;

    // Takes a copy of a table (the keypad view's snapshot) as the source's
    // own: `values` then points into it and `owner` holds it.
    void adoptValues(std::vector<S_PARM_VALUE> table);
};

// One user parameter group as the report sees it.
struct UserGroupEntry {
    std::string displayName;
    std::string stationKey;
    std::vector<int> numbers;  // group x 100 + code, the group's own order
};

// The program as the builder sees it. An unset function counts as "nothing
// there" (no drive, no open file, no groups, a closed keypad view, empty
// texts, the empty key, the maker flag off); an unset clock is the system's.
struct ReportSources {
    // The connected drive of a station key (the station registry's lookup).
    std::function<std::optional<ReportSource>(const std::string& stationKey)> drive;
    // The open parameter file of a path (the parameter-file store's map).
    std::function<std::optional<ReportSource>(const std::string& path)> openFile;
    // The main frame's user groups, in its order.
    std::function<std::vector<UserGroupEntry>()> userGroups;
    // The keypad view's data; none while the view is closed or unbound (a
    // source with an empty value table counts as none).
    std::function<std::optional<ReportSource>()> keypad;
    // A language text; "" when the language file lacks it.
    std::function<std::string(std::string_view section, std::string_view key)> text;
    // The local time now.
    std::function<std::tm()> now;
    // The main frame's current station key.
    std::function<std::string()> currentKey;
    // The maker-group flag: maker-only groups and parameters are shown.
    std::function<bool()> makerFlag;
};

class ReportBuilder {
public:
    explicit ReportBuilder(ReportSources sources = {});

    ReportSources& sources() { return sources_; }

    // ---- The report selection (copied from the main frame by ShowReport) ----
    int kind = -1;
    std::string groupText;      // one group's name or "ALL"
    std::string userGroupName;
    std::string filePath;
    std::string stationKey;

    // ---- The [REPORT] texts and Show Diff ----
    std::string company;
    std::string department;
    std::string user;
    int showDiff = 0;  // 0 off, any other value on

    // ---- The header values ----
    std::string date;
    std::string modelName;
    std::string modelVersion;
    std::string nodeName;
    std::string modeText;

    // ---- Where the report stands ----
    int nextRow = 1;
    int rowCount = 0;
    bool sourceReady = false;
    const ReportSource* source() const { return source_ ? &*source_ : nullptr; }

    // Row count := 7 and finds the source of the selection; model name and
    // version are only ever assigned, so a source that is not found leaves
    // those of the previous report. sourceReady: both specs were found.
    void SelectSource();
    // A fresh sheet of the current row count with the standard widths.
    void FormatSheet(ReportSheet& sheet) const;
    // Rows 2 to 5: labels, company, department, date, user, model texts,
    // node name and mode text. The date is renewed when asked or empty.
    // Leaves next row at 8.
    void WriteHeaderBlock(ReportSheet& sheet, bool renewDate);
    // One builder by kind and Show Diff; nothing for another kind.
    void BuildTable(ReportSheet& sheet);

    // SelectSource, FormatSheet, WriteHeaderBlock with a new date, and
    // BuildTable when the source is ready: a whole refresh of the sheet.
    void Refresh(ReportSheet& sheet);

    // ---- The eight builders ----
    void BuildOnlineRows(ReportSheet& sheet);
    void BuildOnlineDiffRows(ReportSheet& sheet);
    void BuildFileRows(ReportSheet& sheet);
    void BuildFileDiffRows(ReportSheet& sheet);
    void BuildUserGroupRows(ReportSheet& sheet);
    void BuildUserGroupDiffRows(ReportSheet& sheet);
    void BuildKeypadRows(ReportSheet& sheet);
    void BuildKeypadDiffRows(ReportSheet& sheet);

    // The header's date format: "%Y.%m.%d  %H:%M:%S".
    static std::string FormatDate(const std::tm& time);

private:
    void BuildStandardRows(ReportSheet& sheet, bool diff);
    void BuildUserRows(ReportSheet& sheet, bool diff);
    void WriteGroup(ReportSheet& sheet, int groupIndex, bool diff);
    struct ValueColumns;
    static const ValueColumns kStandardValues;
    static const ValueColumns kUserValues;
    // Value, colour and unit of parameter row q; under Show Diff a value
    // equal to its default takes the row out again (false).
    bool FinishRow(ReportSheet& sheet, int q, const S_PARM_VALUE* entry, const S_PARA_INFO& p,
                   bool diff, const ValueColumns& columns);
    std::string Text(std::string_view section, std::string_view key) const;
    bool MakerFlag() const;

    ReportSources sources_;
    std::optional<ReportSource> source_;
    std::vector<int> userNumbers_;  // the selected user group's list
};

} // namespace corvane::report
