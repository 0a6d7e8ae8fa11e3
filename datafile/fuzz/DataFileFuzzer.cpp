// Feeds arbitrary bytes to the loader as a data file, then reads every
// element of every array by the counts it handed out: any count that
// disagrees with its array shows as an overread under the sanitizers.
#include "datafile/tests/RecordWalk.h"

#include "hxdatafile/DataFileLoader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace corvane::datafile;

// libgsf and GLib are built without frame pointers, so the fast unwinder
// stops at their first frame. Unwinding fully on every allocation lets the
// project's suppression of libgsf's own leak on malformed directories match.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CDataFileInfo info;
    const LoadResult result = loadDataFile(std::span(data, size), info);
    if (!result.ok)
        return 0;
    std::uint64_t h = test::walk(info.paraSpec(), info.messageSpec(), info.commonSpec(),
                                 info.ioSpec(), info.tripSpec(), info.initOrder());
    h = test::sumBytes(&info.deviceInfo(), sizeof(S_DEVICE_INFO), h);
    for (std::int32_t d : info.diagNumbers())
        h = test::sumBytes(&d, sizeof d, h);
    // The bound on what one file may cost.
    if (result.bytesAllocated > (std::uint64_t(64) << 20))
        std::abort();
    return h == 42 ? 1 : 0;
}
