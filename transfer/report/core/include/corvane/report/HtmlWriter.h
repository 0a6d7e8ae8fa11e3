// Writes a report sheet as a web page (.htm): UTF-8, one table with the
// sheet's column widths, spans, colours, bold and frames; every text escaped.
#pragma once

#include "corvane/report/ReportSheet.h"
#include "corvane/report/WriteResult.h"

#include <string>

namespace corvane::report {

class HtmlWriter {
public:
    // Writes the whole file or nothing: on failure neither the file nor a
    // temporary one is left, and an existing file keeps its bytes.
    static WriteResult write(const ReportSheet& sheet, const std::string& path);

    // The page as write() stores it.
    static std::string page(const ReportSheet& sheet);
};

} // namespace corvane::report
