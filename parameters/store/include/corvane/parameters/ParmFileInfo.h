// One parameter set that lives outside a drive: an open parameter file, or
// the template made from one drive data file (the model's default values
// with their bus addresses).
//
// The specs point into the data-file reader's cache and stay valid until the
// process ends; the record never frees them.
#pragma once

#include "hxdatafile/records.h"

#include <string>
#include <vector>

namespace corvane::parameters {

class CParmFileInfo {
public:
    CParmFileInfo() = default;
    CParmFileInfo(const CParmFileInfo&) = delete;
    CParmFileInfo& operator=(const CParmFileInfo&) = delete;

    // Entries of the value table: number of groups x 100, 0 without a table.
    int Count() const { return static_cast<int>(values.size()); }

    // Indexed group x 100 + code; an entry with address 0 holds no parameter.
    std::vector<S_PARM_VALUE> values;
    int modelCode = 0;
    int dataFileVersion = 0;   // 0xMab: major in the high byte, two minor digits below
    int codeVersion = 0;       // major x 100 + minor
    int parameterTotal = 0;    // parameters the set holds
    bool modified = false;     // a template is never modified

    std::string modelName;
    std::string dataFileVersionText; // e.g. "1.00"
    std::string codeVersionText;     // e.g. "1.20"

    S_PARA_SPEC* paraSpec = nullptr;
    S_MSG_SPEC* msgSpec = nullptr;

    // The file's path; empty for a template.
    std::string path;
};

} // namespace corvane::parameters
