// The report's sources in the running program: the station registry, the
// parameter-file store and the user-group store, turned into what
// ReportSources asks for. The keypad view is the window's to add: it lives
// in a Qt library.
#pragma once

#include "corvane/report/ReportBuilder.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane::connections {
class CParmOnlineMap;
}
namespace corvane::parameters {
class CParmFileStore;
class CParmUserStore;
}

namespace corvane::report {

// The drive under the key: its specs, model name and code version, its
// value table; the record is held as the source's owner. None when the key
// is not registered.
std::optional<ReportSource> driveSource(const connections::CParmOnlineMap& registry,
                                        const std::string& stationKey);

// The open file under the path (compared as the store keys it): its specs,
// model name and data-file version text, its value table.
std::optional<ReportSource> openFileSource(const parameters::CParmFileStore& store,
                                           const std::string& path);

// Every user group of the store, in the store's order.
std::vector<UserGroupEntry> userGroupEntries(const parameters::CParmUserStore& store);

} // namespace corvane::report
