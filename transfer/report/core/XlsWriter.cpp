#include "corvane/report/XlsWriter.h"

namespace corvane::report {

std::vector<std::uint8_t> XlsWriter::workbookStream(const ReportSheet&)
{
    return {};
}

WriteResult XlsWriter::write(const ReportSheet&, const std::string& path)
{
    return {false, "Cannot write " + path + ": the spreadsheet export is not built yet."};
}

} // namespace corvane::report
