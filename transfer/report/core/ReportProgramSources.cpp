#include "corvane/report/ReportProgramSources.h"

namespace corvane::report {

std::optional<ReportSource> driveSource(const connections::CParmOnlineMap&, const std::string&)
{
    return std::nullopt;
}

std::optional<ReportSource> openFileSource(const parameters::CParmFileStore&, const std::string&)
{
    return std::nullopt;
}

std::vector<UserGroupEntry> userGroupEntries(const parameters::CParmUserStore&) { return {}; }

} // namespace corvane::report
