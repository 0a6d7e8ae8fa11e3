#include "GObjectRef.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-output-memory.h>

#include <mutex>

namespace corvane::storage::detail {

void ensureGsf()
{
    // gsf_init() registers libgsf's types; gsf_shutdown() is never called,
    // since another thread may still be reading. The classes this library
    // instantiates are set up here as well, and kept, so that their
    // initialisation is ordered before every use by the once-flag, which
    // ThreadSanitizer can see (GLib's own publication of a class it cannot).
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        for (GType type : {GSF_INPUT_STDIO_TYPE, GSF_INPUT_MEMORY_TYPE, GSF_INFILE_MSOLE_TYPE,
                           GSF_OUTPUT_MEMORY_TYPE, GSF_OUTFILE_MSOLE_TYPE})
            g_type_class_ref(type);
    });
}

} // namespace corvane::storage::detail
