/*
 * Builds fixed sample sheets and writes a sheet out as JSON, without a drive, file or clock, so
 * the same kind gives the same content on each run. sampleReport picks a builder by name; the
 * builder sizes the sheet with reset, fills the shared header in rows 1 to 7 and goes on from row
 * 8. The row number is handed from group to group, so the size worked out beforehand has to match
 * the rows the layout uses. sheetJson then reads a finished sheet without changing it.
 */
#include "SampleReports.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace corvane::report::samples {
namespace {

// Value and default are ready-made texts and are compared as such, so "10" and "10.0" would count
// as different.
struct Param {
    int code;
    std::string name;
    std::string value;  // empty: never read
    std::string def;
    std::string unit;
};

struct Group {
    std::string name;
    std::vector<Param> params;
};

std::string colour(Colour c)
{
    // Eight bytes hold "#", six hex digits and the closing null, for example "#0000ff".
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", red(c), green(c), blue(c));
    return buf;
}

// Needs a sheet of at least five rows. Labels go in columns 2 and 7; their values go in columns 3
// and 8, the first cells of spans that cover 3 to 6 and 8 to 11.
void header(ReportSheet& s, const std::string& mode)
{
    for (int r = 2; r <= 5; ++r) {
        s.addSpan(3, r, 4);
        s.addSpan(8, r, 4);
    }
    s.setFrame(2, 2, 11, 5);
    for (int c : {2, 7}) {
        s.setBack(c, 2, c, 5, kLabelGreen);
        s.setBold(c, 2, c, 5, true);
    }
    const char* texts[4][4] = {
        {"Company", kScriptCompany, "Department", "\xec\x97\xb0\xea\xb5\xac\xec\x86\x8c"},  // 연구소
        {"Date", "2026.12.27  08:30:00", "User", "Kim & Lee"},
        {"Model", "RK4", "Version", "1.03"},
        {"Node", "127.0.0.2:1502 #1", "Mode", mode.c_str()},
    };
    for (int i = 0; i < 4; ++i) {
        s.setText(2, i + 2, texts[i][0]);
        s.setText(3, i + 2, texts[i][1]);
        s.setText(7, i + 2, texts[i][2]);
        s.setText(8, i + 2, texts[i][3]);
    }
}

// One group in the standard layout from row r; returns the next free row.
int standardGroup(ReportSheet& s, int r, const Group& g, bool diffOnly, int& removed)
{
    s.addSpan(2, r, 10);
    s.setBold(2, r, 11, r, true);
    s.setText(2, r, "[ Parameter Group : " + g.name + " ]");
    ++r;
    // Pairs of first column and width: name 3 to 5, value 6 to 7, default 8 to 9, unit 10 to 11.
    // The code has column 2 to itself. Parameter rows repeat these spans so that they line up with
    // the headings.
    for (auto [c, n] : {std::pair{3, 3}, {6, 2}, {8, 2}, {10, 2}})
        s.addSpan(c, r, n);
    s.setFrame(2, r, 11, r);
    s.setBack(2, r, 11, r, kLabelGreen);
    s.setBold(2, r, 11, r, true);
    s.setText(2, r, "Code");
    s.setText(3, r, "Parameter Name");
    s.setText(6, r, "Value");
    s.setText(8, r, "Default");
    s.setText(10, r, "Unit");
    ++r;
    for (const Param& p : g.params) {
        const bool differs = !p.value.empty() && p.value != p.def;
        // A parameter that was never read stays in the diff report, since nothing shows that it
        // equals its default. Rows left out are counted in removed and do not advance r.
        if (diffOnly && !p.value.empty() && !differs) {
            ++removed;
            continue;
        }
        for (auto [c, n] : {std::pair{3, 3}, {6, 2}, {8, 2}, {10, 2}})
            s.addSpan(c, r, n);
        s.setFrame(2, r, 11, r);
        s.setText(2, r, std::to_string(p.code));
        s.setText(3, r, p.name);
        s.setText(6, r, p.value);
        s.setText(8, r, p.def);
        s.setText(10, r, p.unit);
        if (differs)
            s.setFore(2, r, 10, r, kDiffBlue);
        ++r;
    }
    // Leaves two blank rows. With title and headings, a group takes its parameters plus four rows,
    // which rowsFor relies on.
    return r + 2;
}

// Covers the cases a layout must handle: equal and changed values, a value never read, a missing
// unit, wide characters, a name with markup, and a group without parameters that still gets its
// title and headings.
std::vector<Group> driveGroups()
{
    const std::string hangul = "\xea\xb0\x80\xec\x86\x8d \xec\x8b\x9c\xea\xb0\x84";  // 가속 시간
    return {
        {"Basic",
         {{0, "Acceleration time", "10.0", "10.0", "s"},
          {1, hangul, "12.5", "10.0", "s"},
          {2, kMarkupName, "-1", "-1", ""},
          {3, "Motor poles", "", "4", ""},
          {4, "Carrier frequency", "5.0", "5.0", "kHz"}}},
        {"Extended", {{10, "Jog frequency", "10.00", "10.00", "Hz"}, {11, "Stop mode", "Free Run", "Decel", ""}}},
        {"Empty", {}},
    };
}

int rowsFor(const std::vector<Group>& groups)
{
    // For driveGroups this gives 8 + 9 + 6 + 4 = 27, the very row at which standardGroup ends
    // after starting from row 8.
    int rows = 7 + 1;
    for (const Group& g : groups)
        rows += int(g.params.size()) + 4;
    return rows;
}

ReportSheet standardReport(const std::vector<Group>& groups, bool diffOnly)
{
    ReportSheet s;
    // Sized for the full report, because the number of rows left out is known only after the
    // groups are written. The diff of driveGroups drops four, so 27 rows become 23.
    s.reset(rowsFor(groups));
    header(s, "Online");
    int r = 8;
    int removed = 0;
    for (const Group& g : groups)
        r = standardGroup(s, r, g, diffOnly, removed);
    // The diff report's rows shrink with the rows it left out.
    s.setRowCount(s.rowCount() - removed);
    return s;
}

ReportSheet userGroupReport()
{
    const std::vector<Group> groups = driveGroups();
    ReportSheet s;
    // The title, headings and five entries end at row 14, so rows 15 to 17 stay empty.
    s.reset(7 + 5 + 5);
    header(s, "User");
    int r = 8;
    s.addSpan(2, r, 10);
    s.setBold(2, r, 11, r, true);
    s.setText(2, r, "[ User Group : Favourites ]");
    ++r;
    for (auto [c, n] : {std::pair{4, 3}, {7, 2}, {9, 2}})
        s.addSpan(c, r, n);
    s.setFrame(2, r, 11, r);
    s.setBack(2, r, 11, r, kLabelGreen);
    s.setBold(2, r, 11, r, true);
    const std::pair<int, const char*> headings[] = {
        {2, "Group"}, {3, "Code"}, {4, "Parameter Name"}, {7, "Value"}, {9, "Default"}, {11, "Unit"}};
    for (auto [c, t] : headings)
        s.setText(c, r, t);
    ++r;
    // The entries point into groups, which must stay unchanged while they are used. They follow
    // the user's order, so the last one returns to the first group after two from the second.
    const std::pair<const Group*, const Param*> entries[] = {
        {&groups[0], &groups[0].params[1]}, {&groups[0], &groups[0].params[2]},
        {&groups[1], &groups[1].params[0]}, {&groups[1], &groups[1].params[1]},
        {&groups[0], &groups[0].params[3]}};
    for (auto [g, p] : entries) {
        for (auto [c, n] : {std::pair{4, 3}, {7, 2}, {9, 2}})
            s.addSpan(c, r, n);
        s.setFrame(2, r, 11, r);
        s.setText(2, r, g->name);
        s.setText(3, r, std::to_string(p->code));
        s.setText(4, r, p->name);
        s.setText(7, r, p->value);
        s.setText(9, r, p->def);
        s.setText(11, r, p->unit);
        // Unit is a single cell in column 11 here, so the colour runs to 11; in the standard
        // layout it stops at 10, where the unit's span begins.
        if (!p->value.empty() && p->value != p->def)
            s.setFore(2, r, 11, r, kDiffBlue);
        ++r;
    }
    return s;
}

// Ten groups of 100 parameters make 8 + 10 * 104 = 1,048 rows.
ReportSheet largeReport()
{
    std::vector<Group> groups;
    for (int g = 0; g < 10; ++g) {
        Group group{"Group " + std::to_string(g), {}};
        for (int i = 0; i < 100; ++i) {
            const std::string id = std::to_string(g) + "." + std::to_string(i);
            // Narrow and wide strings alternate, so that record ends fall
            // inside both kinds.
            std::string name = i % 2 ? "\xed\x8c\x8c\xeb\x9d\xbc\xeb\xaf\xb8\xed\x84\xb0 " + id  // 파라미터
                                     : "Synthetic parameter " + id;
            const std::string def = std::to_string(i * 10);
            // Positions 3, 10, 17 and so on up to 94 differ from their default, 14 in each group.
            // At position 3 the default is 30 and the value 31.
            const std::string value = i % 7 == 3 ? std::to_string(i * 10 + 1) : def;
            group.params.push_back({i, std::move(name), value, def, i % 3 ? "Hz" : "s"});
        }
        groups.push_back(std::move(group));
    }
    return standardReport(groups, false);
}

} // namespace

std::vector<std::string> sampleKinds()
{
    return {"drive", "diff", "usergroup", "header", "large"};
}

ReportSheet sampleReport(const std::string& kind)
{
    if (kind == "drive")
        return standardReport(driveGroups(), false);
    if (kind == "diff")
        return standardReport(driveGroups(), true);
    if (kind == "usergroup")
        return userGroupReport();
    if (kind == "large")
        return largeReport();
    // Reached for "header" and also for a name that is not in sampleKinds, so an unknown kind
    // gives a header-only sheet, not an error.
    ReportSheet s;
    s.reset(7);
    header(s, "Err");
    return s;
}

std::string sheetJson(const ReportSheet& sheet)
{
    using nlohmann::json;
    json widths = json::array();
    for (int c = 1; c <= kColumnCount; ++c)
        widths.push_back(sheet.columnWidth(c));
    json cells = json::array();
    for (int r = 1; r <= sheet.rowCount(); ++r) {
        if (!sheet.rowHasCells(r))
            continue;
        for (int c = 1; c <= kColumnCount; ++c) {
            const Cell& cell = sheet.cell(c, r);
            // Cells equal to a default Cell are left out to keep the output small, so a reader has
            // to take a missing cell as default.
            if (cell == Cell{})
                continue;
            cells.push_back({{"row", r},
                             {"column", c},
                             {"text", cell.text},
                             {"back", colour(cell.back)},
                             {"fore", colour(cell.fore)},
                             {"bold", cell.bold},
                             {"framed", cell.framed},
                             {"font", cell.font},
                             {"size", cell.fontSize}});
        }
    }
    json spans = json::array();
    for (const Span& s : sheet.spans())
        spans.push_back({{"row", s.row}, {"column", s.column}, {"columns", s.columns}});
    // The json type keeps object keys sorted, so equal sheets give equal strings. dump throws on
    // text that is not valid UTF-8.
    return json{{"rows", sheet.rowCount()}, {"widths", widths}, {"cells", cells}, {"spans", spans}}
        .dump();
}

} // namespace corvane::report::samples
