// Writes a report sheet as an Excel 97 workbook (.xls): BIFF8 records in the
// stream "Workbook" of a compound file, one worksheet holding the sheet's
// texts, colours, bold, frames, spans and column widths.
#pragma once

#include "corvane/report/ReportSheet.h"
#include "corvane/report/WriteResult.h"

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::report {

class XlsWriter {
public:
    // Writes the whole file or nothing: on failure neither the file nor a
    // temporary one is left, and an existing file keeps its bytes.
    static WriteResult write(const ReportSheet& sheet, const std::string& path);

    // The "Workbook" stream's bytes, as write() stores them.
    static std::vector<std::uint8_t> workbookStream(const ReportSheet& sheet);
};

} // namespace corvane::report
