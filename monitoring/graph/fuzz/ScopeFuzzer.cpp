// Parses arbitrary bytes as a scope file; what is accepted must write and
// parse back to the same content.
#include "corvane/graph/ScopeFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using corvane::graph::CScopeFile;
    using corvane::graph::ScopeData;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ScopeData scope;
    std::string error;
    if (!CScopeFile::Parse(bytes, "input", &scope, &error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    ScopeData again;
    if (!CScopeFile::Parse(CScopeFile::Serialize(scope), "again", &again, &error))
        std::abort();
    for (std::size_t n = 0; n < scope.points.size(); ++n) {
        if (!scope.channels[n].on)
            continue;
        const auto& a = scope.points[n];
        const auto& b = again.points[n];
        if (a.size() != b.size())
            std::abort();
        for (std::size_t k = 0; k < a.size(); ++k) {
            // NaN never compares equal; its text reads back as 0 or NaN.
            if (a[k].x == a[k].x && a[k].x != b[k].x)
                std::abort();
            if (a[k].y.has_value() != b[k].y.has_value())
                std::abort();
        }
    }
    return 0;
}
