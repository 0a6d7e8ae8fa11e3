#include "corvane/report/HtmlWriter.h"

namespace corvane::report {

std::string HtmlWriter::page(const ReportSheet&)
{
    return {};
}

WriteResult HtmlWriter::write(const ReportSheet&, const std::string& path)
{
    return {false, "Cannot write " + path + ": the web-page export is not built yet."};
}

} // namespace corvane::report
