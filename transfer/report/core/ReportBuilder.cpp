#include "corvane/report/ReportBuilder.h"

namespace corvane::report {

void ReportSource::adoptValues(std::vector<S_PARM_VALUE> table)
{
    auto held = std::make_shared<std::vector<S_PARM_VALUE>>(std::move(table));
    values = parm::CParmValueTable(held->data(), static_cast<int>(held->size()));
    owner = std::move(held);
}

ReportBuilder::ReportBuilder(ReportSources sources) : sources_(std::move(sources)) {}

void ReportBuilder::SelectSource() { rowCount = 7; sourceReady = false; source_.reset(); }
void ReportBuilder::FormatSheet(ReportSheet& sheet) const { sheet.reset(rowCount); }
void ReportBuilder::WriteHeaderBlock(ReportSheet&, bool) { nextRow = 8; }
void ReportBuilder::BuildTable(ReportSheet&) {}
void ReportBuilder::Refresh(ReportSheet& sheet)
{
    SelectSource();
    FormatSheet(sheet);
    WriteHeaderBlock(sheet, true);
    if (sourceReady)
        BuildTable(sheet);
}
void ReportBuilder::BuildOnlineRows(ReportSheet&) {}
void ReportBuilder::BuildOnlineDiffRows(ReportSheet&) {}
void ReportBuilder::BuildFileRows(ReportSheet&) {}
void ReportBuilder::BuildFileDiffRows(ReportSheet&) {}
void ReportBuilder::BuildUserGroupRows(ReportSheet&) {}
void ReportBuilder::BuildUserGroupDiffRows(ReportSheet&) {}
void ReportBuilder::BuildKeypadRows(ReportSheet&) {}
void ReportBuilder::BuildKeypadDiffRows(ReportSheet&) {}
std::string ReportBuilder::FormatDate(const std::tm&) { return {}; }

} // namespace corvane::report
