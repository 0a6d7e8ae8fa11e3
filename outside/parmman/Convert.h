// Conversion of RK2 parameter files (.par) into RK4 1.00 parameter files.
#pragma once

#include "ParmFormats.h"

namespace corvane::parmman {

// Reads src, builds the RK4 1.00 defaults from that data file (through the
// data-file reader), puts each value whose RK2 parameter has an RK4 target
// there and writes dst. `where` names the path the outcome is about. Values
// without a target are counted on stderr.
Outcome convert(const char* src, const char* dst, const char*& where);

} // namespace corvane::parmman
