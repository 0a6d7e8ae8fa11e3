/*
 * Returns the length of greet_hello's result as decimal text: 43 gives 2.
 */
#include "platform/export.h"

#include <string>

extern "C" int greet_hello();

extern "C" CORVANE_EXPORT int ShowDemo()
{
    return static_cast<int>(std::to_string(greet_hello()).size());
}
