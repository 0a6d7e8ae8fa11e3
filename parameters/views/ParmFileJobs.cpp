/*
 * Opens a parameter file on behalf of a worker thread by running the store's OpenFile on the GUI
 * thread. The record is handed back only with result 0, otherwise it is null.
 */
#include "corvane/parmviews/ParmFileJobs.h"

#include "corvane/parameters/ParmFileStore.h"
#include "corvane/transfer/GuiCalls.h"

namespace corvane::parmviews {

std::pair<int, std::shared_ptr<parameters::CParmFileInfo>>
OpenParmFileFromWorker(parameters::CParmFileStore &store, const std::string &path)
{
    int result = 1;
    std::shared_ptr<parameters::CParmFileInfo> record;
    transfer::runOnGui([&] { result = store.OpenFile(path, false, &record); });
    return {result, result == 0 ? record : nullptr};
}

} // namespace corvane::parmviews
