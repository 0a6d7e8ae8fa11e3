// A plug-in with its own copy of corvane_appdir, for the probe to load.
#include "corvane/appdir.h"
#include "platform/export.h"

extern "C" CORVANE_EXPORT const char* probeProgramFolder()
{
    return corvane::appdir::programFolder().c_str();
}
