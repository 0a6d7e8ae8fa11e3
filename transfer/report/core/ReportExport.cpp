#include "corvane/report/ReportExport.h"

namespace corvane::report {
namespace {

// The text after the last point of the file-name part; "" when it has none.
std::string extensionOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot < nameStart)
        return {};
    return path.substr(dot + 1);
}

} // namespace

ExportTarget exportTarget(int index, const std::string& chosenPath)
{
    ExportTarget target;
    target.path = chosenPath;
    target.index = index == ExportHtm ? ExportHtm : ExportXls;
    if (extensionOf(chosenPath).empty())
        target.path += target.index == ExportHtm ? ".htm" : ".xls";
    // A name with an extension of its own keeps it, and a filter index other
    // than 1 or 2 is taken as the first filter in either case.
    target.format = target.index;
    return target;
}

} // namespace corvane::report
