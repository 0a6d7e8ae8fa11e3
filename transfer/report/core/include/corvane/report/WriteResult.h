// The outcome of writing a report file.
#pragma once

#include <string>

namespace corvane::report {

struct WriteResult {
    bool ok = false;
    // When !ok: a sentence for the user naming the path and the reason.
    std::string error;
};

} // namespace corvane::report
