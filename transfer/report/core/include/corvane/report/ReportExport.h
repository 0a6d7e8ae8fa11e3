// Where an export goes and in which format, from the save dialog's answer.
#pragma once

#include <string>

namespace corvane::report {

enum ExportFormat { ExportXls = 1, ExportHtm = 2 };

struct ExportTarget {
    int format = ExportXls;  // ExportXls or ExportHtm
    std::string path;        // the file to write
    int index = 1;           // the filter index, 1 or 2

    bool operator==(const ExportTarget&) const = default;
};

// The chosen filter index and path, as the save dialog gave them. A file
// name without an extension gets ".xls" (index 1) or ".htm" (index 2); any
// other index gets ".xls" and becomes 1. A name that has an extension keeps
// it, whatever the filter: the index alone picks the format. Only the file
// name counts: "/tmp/v1.2/r" has no extension.
ExportTarget exportTarget(int index, const std::string& chosenPath);

} // namespace corvane::report
