// The calls of the parameter-file library that the stores make, behind a
// table that tests replace (to fail a write, or to count the frees).
#pragma once

#include "hxParmMan.h"

namespace corvane::parameters {

struct ParmLibrary {
    int (*getParmFileInfo)(const char* path, S_PARM_FILE_INFO* out);
    int (*setParmFileInfo)(const char* path, S_PARM_FILE_INFO info);
    int (*getUserGrpInfo)(const char* path, S_USER_GROUP_INFO* out);
    int (*setUserGrpInfo)(const char* path, S_USER_GROUP_INFO info);
    void (*freeParm)(void* p);
};

// The library's own exports.
const ParmLibrary& realParmLibrary();
// The table every later call uses: `library`, or the real one for nullptr.
// The caller keeps ownership; install on the GUI thread while no job runs.
void installParmLibrary(const ParmLibrary* library);
const ParmLibrary& parmLibrary();

} // namespace corvane::parameters
