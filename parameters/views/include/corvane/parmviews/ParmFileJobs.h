// What workers (the compare job) may do with the parameter-file store: open a
// file. The store lives on the GUI thread, so the open runs there, with its
// box and its tree node, while the worker waits.
#pragma once

#include <memory>
#include <string>
#include <utility>

namespace corvane::parameters {
class CParmFileInfo;
class CParmFileStore;
}

namespace corvane::parmviews {

// CParmFileStore::OpenFile(path) on the GUI thread (its node not selected),
// from any thread: the result, and the open record (null on failure), which
// stays alive with the caller after a close.
std::pair<int, std::shared_ptr<parameters::CParmFileInfo>>
OpenParmFileFromWorker(parameters::CParmFileStore &store, const std::string &path);

} // namespace corvane::parmviews
