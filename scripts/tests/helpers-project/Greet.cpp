#include "platform/export.h"

#include <map>
#include <string>

namespace {
// Standard-library templates instantiated here must not be exported.
std::map<std::string, int> counts;
}

extern "C" CORVANE_EXPORT int greet_hello()
{
    return ++counts["hello"] + 41;
}
