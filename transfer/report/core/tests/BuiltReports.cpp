/*
 * Runs the real ReportBuilder over fake sources and returns the finished sheet for a named case.
 * The constructor writes the data files, loads three models from them and keeps one value table
 * per model, edited there once. A call to report() then ties the sources to those tables through a
 * pointer to the shared Impl, sets the builder's fields for the case and refreshes a new sheet.
 * Clock, texts and station key are constants, so a case gives the same sheet however often it is
 * asked for.
 */
#include "BuiltReports.h"

#include "ReportFixtures.h"
#include "SampleReports.h"

#include "corvane/report/ReportBuilder.h"
#include "corvane/testkit/TempProgramFolder.h"

#include <map>
#include <stdexcept>

namespace corvane::report::samples {

namespace fx = corvane::report::fixtures;

namespace {

// One key serves as station key, current key and owner of the user group. The drive source
// compares against it and answers nothing for another key.
constexpr const char* kKey = "TCP_127.0.0.2_1";

std::string englishText(std::string_view key)
{
    // std::less<> lets find() take the string_view directly, without building a std::string for
    // the lookup.
    static const std::map<std::string, std::string, std::less<>> texts = {
        {"Com", "Company"}, {"Dep", "Department"}, {"Date", "Date"}, {"User", "User"},
        {"Mod", "Model"}, {"Ver", "Version"}, {"Nod", "Node"}, {"Mode", "Mode"},
        {"Online", "Online"}, {"Offline", "Offline"}, {"Key", "Keypad"}, {"Err", "Error"},
        {"ParmGroup", "Parameter Group"}, {"UserGroup", "User Group"}, {"Group", "Group"},
        {"Code", "Code"}, {"ParmName", "Parameter Name"}, {"Val", "Value"},
        {"Default", "Default"}, {"Unit", "Unit"}};
    auto it = texts.find(key);
    // A key that is not in the table gives an empty text, not an error, so a label missing here
    // shows as a blank cell.
    return it == texts.end() ? std::string() : it->second;
}

} // namespace

struct BuiltReports::Impl {
    // Declared first, so the folder is made before the models and tables and destroyed after them.
    testkit::TempProgramFolder home;
    std::map<std::string, fx::Model> models;
    std::map<std::string, std::vector<S_PARM_VALUE>> tables;

    ReportSource source(const std::string& model, const char* version)
    {
        const fx::Model& m = models.at(model);
        ReportSource s;
        s.paraSpec = m.paraSpec;
        s.msgSpec = m.msgSpec;
        s.modelName = m.name;
        s.modelVersion = version;
        std::vector<S_PARM_VALUE>& t = tables.at(model);
        // Pointer and size come from the vector kept in tables, not from a local copy. That vector
        // must not be resized while a source made here is in use.
        s.values = parm::CParmValueTable(t.data(), int(t.size()));
        return s;
    }
};

BuiltReports::BuiltReports() : d(std::make_unique<Impl>())
{
    fx::writeDataFile(d->home.path(), "RPA");
    fx::writeDataFile(d->home.path(), "RPB");
    fx::writeSyntheticDataFile(d->home.path());
    for (const char* name : {"RPA", "RPB", "SYN"}) {
        d->models.emplace(name, fx::loadModel(name));
        // The table is derived from the model stored one line before, so the two statements cannot
        // be swapped.
        d->tables.emplace(name, fx::defaultTable(d->models.at(name)));
    }
    // Model A as read from a drive: DRV 0 and BAS 0 changed, DRV 2 (signed,
    // default -1) at 65535, DRV 5 never read.
    auto& a = d->tables.at("RPA");
    a[0].nValue = 75;
    a[2].nValue = 65535;
    a[5].nAddr = 0;
    a[100].nValue = 1234;
    auto& b = d->tables.at("RPB");
    b[1].nValue += 3;
    // The counter moves only on entries with an address, because && stops before n++ for the
    // others. The first, eighth and fifteenth such entries are changed, and so on.
    int n = 0;
    for (S_PARM_VALUE& e : d->tables.at("SYN"))
        if (e.nAddr != 0 && n++ % 7 == 0)
            e.nValue += 30;
}

BuiltReports::~BuiltReports() = default;

std::vector<std::string> BuiltReports::kinds()
{
    return {"drive", "diff", "usergroup", "header", "modelb", "large"};
}

ReportSheet BuiltReports::report(const std::string& kind)
{
    ReportSources sources;
    Impl* impl = d.get();
    sources.drive = [impl](const std::string& key) -> std::optional<ReportSource> {
        if (key != kKey)
            return std::nullopt;
        return impl->source("RPA", "1.03");
    };
    sources.openFile = [impl](const std::string& path) -> std::optional<ReportSource> {
        if (path == "/data/b.hxp")
            return impl->source("RPB", "1.00");
        if (path == "/data/syn.hxp")
            return impl->source("SYN", "1.00");
        return std::nullopt;
    };
    sources.userGroups = [] {
        return std::vector<UserGroupEntry>{
            {"Favourites", kKey, {1, 3, 100, 200, 5, 2500, 102, -4}}};
    };
    sources.keypad = [] { return std::optional<ReportSource>(); };
    sources.text = [](std::string_view, std::string_view key) { return englishText(key); };
    sources.now = [] {
        // The braces zero the fields not set below, so the seconds are 0. Months count from 0: 11
        // is December.
        std::tm t{};
        t.tm_year = 2026 - 1900;
        t.tm_mon = 11;
        t.tm_mday = 27;
        t.tm_hour = 8;
        t.tm_min = 30;
        return t;
    };
    sources.currentKey = [] { return std::string(kKey); };

    ReportBuilder builder(std::move(sources));
    builder.stationKey = kKey;
    builder.company = kScriptCompany;
    builder.department = "\xec\x97\xb0\xea\xb5\xac\xec\x86\x8c";  // 연구소
    builder.user = "Kim & Lee";
    builder.groupText = "ALL";
    if (kind == "drive" || kind == "diff") {
        builder.kind = KindOnline;
        builder.showDiff = kind == "diff";
    } else if (kind == "usergroup") {
        builder.kind = KindUserGroup;
        builder.userGroupName = "Favourites";
    } else if (kind == "header") {
        builder.kind = KindKeypad;
    } else if (kind == "modelb") {
        builder.kind = KindFile;
        builder.filePath = "/data/b.hxp";
        // Replaces the "ALL" set above, so this report takes the one-group path.
        builder.groupText = "CTL";
    } else if (kind == "large") {
        builder.kind = KindFile;
        builder.filePath = "/data/syn.hxp";
    } else {
        // A misspelt kind stops here instead of returning a header-only sheet that would look like
        // a valid case.
        throw std::invalid_argument("no built report " + kind);
    }
    ReportSheet sheet;
    builder.Refresh(sheet);
    return sheet;
}

} // namespace corvane::report::samples
