/*
 * Keeps the report's header texts and its difference switch in one section of an ini file. Loading
 * gives empty texts and 0 for missing entries; saving cuts each text to kReportTextLimit first.
 * Failed writes are reported on stderr and passed back as false.
 */
#include "corvane/report/ReportSettings.h"

#include "corvane/ini.h"
#include "corvane/text.h"

#include <cstdio>

namespace corvane::report {
namespace {

constexpr const char* kCompany = "COMPANY";
constexpr const char* kDepartment = "DEPARTMENT";
constexpr const char* kUser = "USER";
constexpr const char* kShowDiff = "Show Diff";

bool write(const std::filesystem::path& ini, const char* key, std::string_view value)
{
    if (ini::writeString(ini, kReportSection, key, value))
        return true;
    std::fprintf(stderr, "report settings: cannot write [%s] %s to %s\n", kReportSection, key,
                 ini.string().c_str());
    return false;
}

} // namespace

// "/opt/app" and "/opt/app/" both give "/opt/app/hxConfig.ini"; an empty directory gives a path
// relative to the working directory.
std::filesystem::path reportSettingsPath(std::string_view appDir)
{
    if (appDir.empty())
        return "hxConfig.ini";
    std::string path(appDir);
    if (path.back() != '/')
        path += '/';
    return path + "hxConfig.ini";
}

std::string capReportText(std::string_view text)
{
    return std::string(text::utf8Truncate(text, kReportTextLimit));
}

ReportSettings loadReportSettings(const std::filesystem::path& ini)
{
    constexpr std::size_t capacity = kReportTextLimit + 1;
    ReportSettings s;
    s.company = ini::getString(ini, kReportSection, kCompany, "", capacity);
    s.department = ini::getString(ini, kReportSection, kDepartment, "", capacity);
    s.user = ini::getString(ini, kReportSection, kUser, "", capacity);
    s.showDiff = ini::getInt(ini, kReportSection, kShowDiff, 0);
    return s;
}

bool saveReportTexts(const std::filesystem::path& ini, std::string_view company,
                     std::string_view department, std::string_view user)
{
    bool ok = write(ini, kCompany, capReportText(company));
    // The write stands before "&& ok" so that it runs even after an earlier one failed; the other
    // way round, one failure would skip the remaining texts.
    ok = write(ini, kDepartment, capReportText(department)) && ok;
    ok = write(ini, kUser, capReportText(user)) && ok;
    return ok;
}

bool saveShowDiff(const std::filesystem::path& ini, int showDiff)
{
    return write(ini, kShowDiff, std::to_string(showDiff));
}

} // namespace corvane::report
