/*
 * Turns the program's online drives, open files and user groups into the ReportSource and
 * UserGroupEntry values that ReportBuilder works on. Both source functions look an object up, take
 * its specs, names and value table, and store the shared pointer as owner, so the object lives as
 * long as the source made from it. An object that is not found gives nullopt, not an empty source.
 */
#include "corvane/report/ReportProgramSources.h"

#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/parameters/ParmFileStore.h"
#include "corvane/parameters/ParmUserStore.h"

namespace corvane::report {

std::optional<ReportSource> driveSource(const connections::CParmOnlineMap& registry,
                                        const std::string& stationKey)
{
    std::shared_ptr<connections::CParmOnlineInfo> drive = registry.Lookup(stationKey);
    if (!drive)
        return std::nullopt;
    ReportSource s;
    s.paraSpec = drive->GetParaSpec();
    s.msgSpec = drive->GetMessageSpec();
    s.modelName = drive->GetModelName();
    s.modelVersion = drive->GetCodeVersion();
    s.values = parm::CParmValueTable(drive->GetValueTable(), drive->GetValueTableEntries());
    // Moved last, because every line above still reads through drive.
    s.owner = std::move(drive);
    return s;
}

std::optional<ReportSource> openFileSource(const parameters::CParmFileStore& store,
                                           const std::string& path)
{
    std::shared_ptr<parameters::CParmFileInfo> file = store.FindOpenFile(path);
    if (!file)
        return std::nullopt;
    ReportSource s;
    s.paraSpec = file->paraSpec;
    s.msgSpec = file->msgSpec;
    s.modelName = file->modelName;
    s.modelVersion = file->dataFileVersionText;
    s.values = parm::CParmValueTable(file->values.data(), file->Count());
    s.owner = std::move(file);
    return s;
}

// Null groups are left out. Entries hold copies, so a caller may move the numbers out of an entry
// without changing the store.
std::vector<UserGroupEntry> userGroupEntries(const parameters::CParmUserStore& store)
{
    std::vector<UserGroupEntry> entries;
    entries.reserve(store.Groups().size());
    for (const parameters::CParmUserStore::GroupPtr& g : store.Groups()) {
        if (g)
            entries.push_back({g->displayName, g->stationKey, g->numbers});
    }
    return entries;
}

} // namespace corvane::report
