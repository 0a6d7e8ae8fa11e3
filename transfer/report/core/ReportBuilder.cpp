/*
 * Fills a ReportSheet with a header block and a table that sets parameter values beside their
 * defaults. Refresh runs the steps in order: SelectSource picks the drive, file, user group or
 * keypad and puts rowCount back to the header's size, FormatSheet clears the sheet,
 * WriteHeaderBlock fills rows 2 to 5, and BuildTable hands the kind to one of two row builders.
 * Both builders raise rowCount before they write, move nextRow down as they go, and end each row
 * in FinishRow, which in difference mode takes out rows that stand at their default.
 */
#include "corvane/report/ReportBuilder.h"

#include "corvane/text.h"

#include <ctime>

namespace corvane::report {
namespace {

// Header texts stand in rows 2 to 5; rows 6 and 7 stay empty above the table, whose first row is
// 8.
constexpr int kHeaderRows = 7;
constexpr int kFirstTableRow = 8;
// Attribute bit that hides a group or parameter unless the maker flag is set.
constexpr int kMakerOnly = 0x8000;

// The columns a table row spans, by layout: (first column, columns).
struct SpanAt {
    int column;
    int columns;
};
// Column 2 stands alone in front of these; {3, 3} covers columns 3 to 5, and the last span ends at
// column 11, where the row frame ends too.
constexpr SpanAt kStandardSpans[] = {{3, 3}, {6, 2}, {8, 2}, {10, 2}};
// Columns 2, 3 and 11 have no span here, as group and code each take one cell and the unit has
// only column 11 left.
constexpr SpanAt kUserSpans[] = {{4, 3}, {7, 2}, {9, 2}};

// The row must already lie within the sheet's row count, because addSpan refuses rows below it and
// the result is not looked at here.
template <std::size_t N>
void addSpans(ReportSheet& sheet, int row, const SpanAt (&spans)[N])
{
    for (const SpanAt& s : spans)
        sheet.addSpan(s.column, row, s.columns);
}

std::string codeText(int code) { return text::formatInt(code); }

// Only codes 0-99 have an entry in a value table: a parameter with any other
// code (a damaged data file) gets no row.
bool tableCode(int code) { return code >= 0 && code < parm::CodesPerGroup; }

bool isShown(int attribute, bool maker) { return maker || (attribute & kMakerOnly) == 0; }

// The parameter rows the report gives a group: parameters that are visible
// and have a table code.
int shownParameters(const S_GROUP_INFO& group, bool maker)
{
    // WriteGroup filters by the same two tests. If they drifted apart, too few rows would be
    // reserved and the sheet would ignore the texts written below its end.
    int n = 0;
    for (int i = 0; i < group.nParam && group.pParam; ++i) {
        const S_PARA_INFO& p = group.pParam[i];
        if (isShown(p.nAttr, maker) && tableCode(p.nCode))
            ++n;
    }
    return n;
}

} // namespace

// Where a layout puts a row's value and unit, and how far its blue reaches.
struct ReportBuilder::ValueColumns {
    int value;
    int unit;
    int lastBlue;
};
// Value and unit are the first columns of their spans in kStandardSpans and kUserSpans, since a
// span's text is held by its first cell. A change to a span table has to be repeated here.
const ReportBuilder::ValueColumns ReportBuilder::kStandardValues{6, 10, 10};
const ReportBuilder::ValueColumns ReportBuilder::kUserValues{7, 11, 11};

// Completes a row whose code, name and default are already written. Returns false when the row was
// removed, in which case the caller must not advance nextRow: the next parameter takes row q
// again.
bool ReportBuilder::FinishRow(ReportSheet& sheet, int q, const S_PARM_VALUE* entry,
                              const S_PARA_INFO& p, bool diff, const ValueColumns& columns)
{
    std::string value;
    // A missing entry or one with address 0 has no value to compare, so its value cell is blank
    // and the row stays, even in difference mode.
    if (entry && entry->nAddr != 0) {
        // Raw 32-bit values are compared, so a signed 16-bit -1 against
        // 65535 differs although both read the same.
        if (entry->nValue == p.nDefault) {
            if (diff) {
                // removeRow closes the gap but keeps the sheet's length by adding an empty row at
                // the end; lowering rowCount then cuts that row off, so builder and sheet agree on
                // the length.
                sheet.removeRow(q);
                sheet.setRowCount(--rowCount);
                return false;
            }
        } else {
            sheet.setFore(2, q, columns.lastBlue, q, kDiffBlue);
        }
        value = parm::FormatValue(entry->nValue, p.nDecimal, p.nDisplay, source_->msgSpec);
    }
    sheet.setText(columns.value, q, std::move(value));
    sheet.setText(columns.unit, q, std::string(text::field(p.szUnit)));
    return true;
}

// The table moves into a shared block before its address is taken, so the entries stay where they
// are when the ReportSource itself is moved. The old owner is let go last, after values has
// stopped referring to it.
void ReportSource::adoptValues(std::vector<S_PARM_VALUE> table)
{
    auto held = std::make_shared<std::vector<S_PARM_VALUE>>(std::move(table));
    values = parm::CParmValueTable(held->data(), static_cast<int>(held->size()));
    owner = std::move(held);
}

ReportBuilder::ReportBuilder(ReportSources sources) : sources_(std::move(sources)) {}

// Without a text callback every label is empty, and the report is still laid out.
std::string ReportBuilder::Text(std::string_view section, std::string_view key) const
{
    return sources_.text ? sources_.text(section, key) : std::string();
}

// Without a callback the flag is false, so maker-only groups and parameters are treated as hidden.
bool ReportBuilder::MakerFlag() const { return sources_.makerFlag && sources_.makerFlag(); }

// Gives 20 characters for a four-digit year, such as "2024.03.07  09:05:00", well within the
// buffer. strftime returns 0 if the text does not fit, which would give an empty string.
std::string ReportBuilder::FormatDate(const std::tm& time)
{
    char buffer[64];
    const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y.%m.%d  %H:%M:%S", &time);
    return std::string(buffer, n);
}

// Starts from a clean state on every call, so nothing of an earlier source or user group is left
// when the lookup fails. BuildTable adds to rowCount, so each table needs a fresh call of this
// first.
void ReportBuilder::SelectSource()
{
    rowCount = kHeaderRows;
    sourceReady = false;
    source_.reset();
    userNumbers_.clear();

    // Model name and version are taken from a found source only, so a
    // report whose source is gone keeps those of the previous one.
    auto take = [this](std::optional<ReportSource> found) {
        if (!found)
            return;
        // The names are copied before the source is moved, as found holds moved-from strings
        // afterwards.
        modelName = found->modelName;
        modelVersion = found->modelVersion;
        source_ = std::move(found);
    };

    switch (kind) {
    case KindOnline:
        if (!stationKey.empty() && !groupText.empty() && sources_.drive)
            take(sources_.drive(stationKey));
        break;
    case KindFile:
        if (!filePath.empty() && !groupText.empty() && sources_.openFile)
            take(sources_.openFile(filePath));
        break;
    case KindUserGroup: {
        if (stationKey.empty() || userGroupName.empty() || !sources_.userGroups)
            break;
        bool found = false;
        for (UserGroupEntry& g : sources_.userGroups()) {
            // Display names may repeat between stations, so the station key has to match too; the
            // first match is taken.
            if (g.displayName == userGroupName && g.stationKey == stationKey) {
                userNumbers_ = std::move(g.numbers);
                found = true;
                break;
            }
        }
        // The group gives only the parameter numbers; specs and values come from the station's
        // drive, so without that drive there is no table.
        if (found && sources_.drive)
            take(sources_.drive(stationKey));
        break;
    }
    case KindKeypad:
        // A keypad view without a value table counts as closed.
        if (!groupText.empty() && sources_.keypad) {
            std::optional<ReportSource> keypad = sources_.keypad();
            if (keypad && !keypad->values.empty())
                take(std::move(keypad));
        }
        break;
    default:
        break;
    }
    // Both specs are needed, one for the parameter list and one for formatting values. A source
    // lacking either stays in source_, but Refresh then writes the header alone.
    sourceReady = source_ && source_->paraSpec && source_->msgSpec;
}

// Discards every cell and span, so it must run before the header is written. In Refresh rowCount
// is still 7 here; the row builders lengthen the sheet later.
void ReportBuilder::FormatSheet(ReportSheet& sheet) const { sheet.reset(rowCount); }

// With renewDate false the header keeps the date it already shows, unless there is none yet. On
// return nextRow is the first table row, where the row builders begin.
void ReportBuilder::WriteHeaderBlock(ReportSheet& sheet, bool renewDate)
{
    nextRow = 1;
    // Each line is two label and text pairs: labels in columns 2 and 7, texts across columns 3 to
    // 6 and 8 to 11.
    for (int r = 2; r <= 5; ++r) {
        sheet.addSpan(3, r, 4);
        sheet.addSpan(8, r, 4);
    }
    sheet.setFrame(2, 2, 11, 5);
    for (int c : {2, 7}) {
        sheet.setBack(c, 2, c, 5, kLabelGreen);
        sheet.setBold(c, 2, c, 5, true);
    }

    if (renewDate || date.empty()) {
        std::tm now{};
        if (sources_.now) {
            now = sources_.now();
        } else {
            const std::time_t t = std::time(nullptr);
            localtime_r(&t, &now);
        }
        date = FormatDate(now);
    }
    nodeName = sources_.currentKey ? sources_.currentKey() : std::string();
    // Indexed by kind, so the order must follow the kind numbers 0 to 3; other numbers show the
    // "Err" text.
    static constexpr const char* kModeKeys[] = {"Online", "Offline", "User", "Key"};
    modeText = Text("Report_Mode", kind >= 0 && kind <= 3 ? kModeKeys[kind] : "Err");

    struct Line {
        const char* leftKey;
        const std::string* left;
        const char* rightKey;
        const std::string* right;
    };
    // These are pointers to the members, so date, nodeName and modeText have to be set before the
    // loop below reads them.
    const Line lines[] = {{"Com", &company, "Dep", &department},
                          {"Date", &date, "User", &user},
                          {"Mod", &modelName, "Ver", &modelVersion},
                          {"Nod", &nodeName, "Mode", &modeText}};
    int row = 2;
    for (const Line& l : lines) {
        sheet.setText(2, row, Text("Report_Header", l.leftKey));
        sheet.setText(3, row, *l.left);
        sheet.setText(7, row, Text("Report_Header", l.rightKey));
        sheet.setText(8, row, *l.right);
        ++row;
    }
    nextRow = kFirstTableRow;
}

void ReportBuilder::BuildTable(ReportSheet& sheet)
{
    const bool diff = showDiff != 0;
    switch (kind) {
    case KindOnline:
        diff ? BuildOnlineDiffRows(sheet) : BuildOnlineRows(sheet);
        break;
    case KindFile:
        diff ? BuildFileDiffRows(sheet) : BuildFileRows(sheet);
        break;
    case KindUserGroup:
        diff ? BuildUserGroupDiffRows(sheet) : BuildUserGroupRows(sheet);
        break;
    case KindKeypad:
        diff ? BuildKeypadDiffRows(sheet) : BuildKeypadRows(sheet);
        break;
    default:
        break;
    }
}

void ReportBuilder::Refresh(ReportSheet& sheet)
{
    SelectSource();
    FormatSheet(sheet);
    WriteHeaderBlock(sheet, true);
    if (sourceReady)
        BuildTable(sheet);
}

// The drive, file and keypad builders are one algorithm over the source's
// value table; SelectSource has put the kind's source in place.
void ReportBuilder::BuildOnlineRows(ReportSheet& sheet) { BuildStandardRows(sheet, false); }
void ReportBuilder::BuildOnlineDiffRows(ReportSheet& sheet) { BuildStandardRows(sheet, true); }
void ReportBuilder::BuildFileRows(ReportSheet& sheet) { BuildStandardRows(sheet, false); }
void ReportBuilder::BuildFileDiffRows(ReportSheet& sheet) { BuildStandardRows(sheet, true); }
void ReportBuilder::BuildKeypadRows(ReportSheet& sheet) { BuildStandardRows(sheet, false); }
void ReportBuilder::BuildKeypadDiffRows(ReportSheet& sheet) { BuildStandardRows(sheet, true); }
void ReportBuilder::BuildUserGroupRows(ReportSheet& sheet) { BuildUserRows(sheet, false); }
void ReportBuilder::BuildUserGroupDiffRows(ReportSheet& sheet) { BuildUserRows(sheet, true); }

// Reserves the rows first and writes second, since the sheet ignores cells outside its row count.
// In difference mode the full number is reserved and FinishRow takes rows back one by one.
void ReportBuilder::BuildStandardRows(ReportSheet& sheet, bool diff)
{
    if (!source_ || !source_->paraSpec)
        return;
    const S_PARA_SPEC* spec = source_->paraSpec;
    const bool maker = MakerFlag();
    const int groups = spec->pGroup ? spec->nGroup : 0;

    // The group the text names, by its position in the group list.
    const int number = parm::FindGroupNumber(groupText, spec);
    // A text that names no known group gives -1, and the report then lists all groups.
    const int g = number < 0 ? -1 : parm::FindGroupIndex(number, spec);

    if (g < 0) {
        // Every group counts four rows, hidden ones too, so a report with a
        // hidden group ends in empty rows.
        int rows = 0;
        for (int i = 0; i < groups; ++i) {
            if (isShown(spec->pGroup[i].nAttr, maker))
                rows += shownParameters(spec->pGroup[i], maker);
        }
        // A group takes a title, a heading and two empty rows besides its parameters. Two visible
        // groups of 3 and 5 parameters give 7 + 8 + 8 + 1 = 24 rows: titles stand in rows 8 and
        // 15, the last parameter in row 21.
        rowCount += rows + 4 * groups + 1;
        sheet.setRowCount(rowCount);
        for (int i = 0; i < groups; ++i) {
            if (isShown(spec->pGroup[i].nAttr, maker))
                WriteGroup(sheet, i, diff);
        }
    } else {
        // One group named by the user is listed whatever its own attribute.
        rowCount += shownParameters(spec->pGroup[g], maker) + 5;
        sheet.setRowCount(rowCount);
        WriteGroup(sheet, g, diff);
    }
}

// Writes one group from nextRow on and leaves nextRow at the following group's title. Title and
// heading stay even if difference mode removes every parameter below them.
void ReportBuilder::WriteGroup(ReportSheet& sheet, int groupIndex, bool diff)
{
    const S_GROUP_INFO& group = source_->paraSpec->pGroup[groupIndex];
    const S_MSG_SPEC* msg = source_->msgSpec;
    const parm::CParmValueTable& values = source_->values;
    const bool maker = MakerFlag();

    const int title = nextRow;
    sheet.addSpan(2, title, 10);
    sheet.setBold(2, title, 11, title, true);
    sheet.setText(2, title,
                  "[ " + Text("Report_Text", "ParmGroup") + " : " +
                      std::string(text::fieldTrimmed(group.szName)) + " ]");

    const int heading = title + 1;
    addSpans(sheet, heading, kStandardSpans);
    sheet.setFrame(2, heading, 11, heading);
    sheet.setBack(2, heading, 11, heading, kLabelGreen);
    sheet.setBold(2, heading, 11, heading, true);
    sheet.setText(2, heading, Text("Report_Text", "Code"));
    sheet.setText(3, heading, Text("Report_Text", "ParmName"));
    sheet.setText(6, heading, Text("Report_Text", "Val"));
    sheet.setText(8, heading, Text("Report_Text", "Default"));
    sheet.setText(10, heading, Text("Report_Text", "Unit"));
    nextRow = heading + 1;

    for (int i = 0; i < group.nParam && group.pParam; ++i) {
        const S_PARA_INFO& p = group.pParam[i];
        if (!isShown(p.nAttr, maker) || !tableCode(p.nCode))
            continue;
        const int q = nextRow;
        addSpans(sheet, q, kStandardSpans);
        sheet.setFrame(2, q, 11, q);
        sheet.setText(2, q, codeText(p.nCode));
        sheet.setText(3, q, std::string(text::field(p.szName)));
        sheet.setText(8, q, parm::FormatValue(p.nDefault, p.nDecimal, p.nDisplay, msg));

        // The value table is asked by the group's position in the list, not by its group number.
        // If the second of three parameters is removed from row 11, nextRow stays 11 and the third
        // is written there.
        if (FinishRow(sheet, q, values.Entry(groupIndex, p.nCode), p, diff, kStandardValues))
            nextRow = q + 1;
    }
    nextRow += 2;
}

// Lists the parameters in the order of userNumbers_, under a single title, with the group name in
// a column of its own because neighbouring rows may belong to different groups.
void ReportBuilder::BuildUserRows(ReportSheet& sheet, bool diff)
{
    if (!source_ || !source_->msgSpec)
        return;
    const S_PARA_SPEC* spec = source_->paraSpec;
    const S_MSG_SPEC* msg = source_->msgSpec;
    const parm::CParmValueTable& values = source_->values;
    const bool maker = MakerFlag();

    // Every entry of the list counts a row, also those skipped below.
    rowCount += static_cast<int>(userNumbers_.size()) + 5;
    sheet.setRowCount(rowCount);

    const int title = nextRow;
    sheet.addSpan(2, title, 10);
    sheet.setBold(2, title, 11, title, true);
    sheet.setText(2, title,
                  "[ " + Text("Report_Text", "UserGroup") + " : " + userGroupName + " ]");

    const int heading = title + 1;
    addSpans(sheet, heading, kUserSpans);
    sheet.setFrame(2, heading, 11, heading);
    sheet.setBack(2, heading, 11, heading, kLabelGreen);
    sheet.setBold(2, heading, 11, heading, true);
    sheet.setText(2, heading, Text("Report_Text", "Group"));
    sheet.setText(3, heading, Text("Report_Text", "Code"));
    sheet.setText(4, heading, Text("Report_Text", "ParmName"));
    sheet.setText(7, heading, Text("Report_Text", "Val"));
    sheet.setText(9, heading, Text("Report_Text", "Default"));
    sheet.setText(11, heading, Text("Report_Text", "Unit"));
    nextRow = heading + 1;

    for (int x : userNumbers_) {
        if (x < 0)
            continue;
        // A number holds group position and code together: with codes 0 to 99, 305 is code 5 of
        // the group at position 3. Negative numbers were passed over above because they would give
        // negative parts.
        const int g = x / parm::CodesPerGroup;
        const int code = x % parm::CodesPerGroup;
        const int position = parm::FindParmIndex(g, code, spec);
        if (position < 0)
            continue;
        const S_GROUP_INFO& group = spec->pGroup[g];
        const S_PARA_INFO& p = group.pParam[position];
        // A maker-only mark on either the group or the parameter hides the row, unlike a single
        // group chosen by name, whose own mark is ignored.
        if (!maker && ((group.nAttr | p.nAttr) & kMakerOnly) != 0)
            continue;

        const int q = nextRow;
        addSpans(sheet, q, kUserSpans);
        sheet.setFrame(2, q, 11, q);
        sheet.setText(2, q, std::string(text::fieldTrimmed(group.szName)));
        sheet.setText(3, q, codeText(code));
        sheet.setText(4, q, std::string(text::field(p.szName)));
        sheet.setText(9, q, parm::FormatValue(p.nDefault, p.nDecimal, p.nDisplay, msg));

        if (FinishRow(sheet, q, values.Entry(g, code), p, diff, kUserValues))
            nextRow = q + 1;
    }
}

} // namespace corvane::report
