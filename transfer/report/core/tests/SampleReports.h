// Report sheets laid out as the report builders lay them out (header block,
// group titles, green headings, framed parameter rows, blue differing rows,
// spans), for the writers' tests and the files the outside checkers read.
#pragma once

#include "corvane/report/ReportSheet.h"

#include <string>
#include <vector>

namespace corvane::report::samples {

// A parameter name that holds every character HTML gives a meaning to.
inline constexpr const char* kMarkupName = "<b>\"x'&";
// A company text that would run as a script if it were not escaped.
inline constexpr const char* kScriptCompany = "<script>alert(1)</script>";

// drive: three groups, differing rows, an unread value, the markup name;
// diff: the same with the equal rows taken out; usergroup: the user-group
// layout; header: the header block only; large: 10 groups of 100
// parameters, whose strings need CONTINUE records and whose spans need
// several MERGEDCELLS records.
std::vector<std::string> sampleKinds();
ReportSheet sampleReport(const std::string& kind);

// The sheet as JSON: row count, widths, every written cell and the spans.
std::string sheetJson(const ReportSheet& sheet);

} // namespace corvane::report::samples
