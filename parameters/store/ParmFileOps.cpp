// The file operations of the parameter-file store: new, open, save, ask to
// save, close. The catalogue itself is built in ParmFileStore.cpp.
#include "corvane/parameters/ParmFileStore.h"

#include "corvane/connections/ProgramServices.h"
#include "corvane/prompt.h"
#include "corvane/text.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace corvane::parameters {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMessage = "Message";
// Also the mark by which SaveModified recognises a record that has no file on disk yet.
constexpr const char* kNewFilePrefix = "NewFile_";

std::string message(std::string_view key, std::string_view fallback)
{
    return connections::languageText(kMessage, key, fallback);
}

void box(const std::string& text, PromptIcon icon = PromptIcon::Warning)
{
    connections::askUser(text, PromptButtons::Ok, icon);
}

// Null selects the real library. The pointer is not owned.
std::atomic<const ParmLibrary*> installedLibrary{nullptr};

} // namespace

// ---- The library table ----
const ParmLibrary& realParmLibrary()
{
    static const ParmLibrary library{::GetParmFileInfo, ::SetParmFileInfo, ::GetUserGrpInfo,
                                     ::SetUserGrpInfo, ::hx_free_parm};
    return library;
}

void installParmLibrary(const ParmLibrary* library)
{
    // Only the pointer is stored, so the table must outlive its use; passing null brings the real
    // library back.
    installedLibrary.store(library);
}

const ParmLibrary& parmLibrary()
{
    // Loaded once, so that the test and the use see the same pointer even if another thread
    // installs a different table in between.
    const ParmLibrary* library = installedLibrary.load();
    return library ? *library : realParmLibrary();
}

// ---- Paths ----
std::string CParmFileStore::CleanPath(std::string_view path)
{
    if (path.empty())
        return {};
    std::error_code ec;
    // The error_code overload does not throw on a file system error; the path is then normalised
    // as it was given.
    fs::path p = fs::absolute(fs::path(path), ec);
    if (ec)
        p = fs::path(path);
    // Works on the text alone, so the file need not exist and links are not resolved:
    // "/a/./b/../c/" becomes "/a/c/", and the loop below makes it "/a/c". The size test keeps the
    // root "/" whole.
    std::string clean = p.lexically_normal().string();
    while (clean.size() > 1 && clean.back() == '/')
        clean.pop_back();
    return clean;
}

std::shared_ptr<CParmFileInfo> CParmFileStore::FindOpenFile(std::string_view path) const
{
    // Compares keys exactly as given, so callers pass a path that is already clean or the
    // generated name of a new file.
    const auto it = openFiles_.find(path);
    return it == openFiles_.end() ? nullptr : it->second;
}

// ---- New and open ----
int CParmFileStore::NewFile(std::string_view model, std::string_view dataFileVersion,
                            std::string_view codeVersion)
{
    // The template supplies specifications, numeric codes and starting values; without one for
    // this model and these versions nothing is created.
    const CParmFileInfo* tpl = FindTemplate(TemplateKey(model, dataFileVersion, codeVersion));
    if (!tpl)
        return 1;
    auto record = std::make_shared<CParmFileInfo>();
    record->modelName = std::string(model);
    record->dataFileVersionText = std::string(dataFileVersion);
    record->codeVersionText = std::string(codeVersion);
    record->modelCode = tpl->modelCode;
    record->dataFileVersion = tpl->dataFileVersion;
    record->codeVersion = tpl->codeVersion;
    record->paraSpec = tpl->paraSpec;
    record->msgSpec = tpl->msgSpec;
    record->values = tpl->values;
    record->parameterTotal = 0;
    // A new file exists only in memory, so closing it has to ask about saving.
    record->modified = true;
    // One counter serves all models, so a file for model A and then one for model B end in _1 and
    // _2.
    ++newFileCounter_;
    record->path = kNewFilePrefix + std::string(model) + '_' + text::formatInt(newFileCounter_);
    openFiles_.insert_or_assign(record->path, record);
    if (nodes_.add)
        nodes_.add(*record, false);
    return 0;
}

int CParmFileStore::OpenFile(const std::string& path, bool select,
                             std::shared_ptr<CParmFileInfo>* opened)
{
    const std::string key = CleanPath(path);
    if (key.empty())
        return 1;
    // A file already open is handed back with its edits intact instead of being read again; select
    // has no effect in that case.
    if (auto open = FindOpenFile(key)) {
        if (opened)
            *opened = open;
        return 0;
    }
    const ParmLibrary& library = parmLibrary();
    // The library fills in pValue, and each path after a successful call has to give it back
    // through freeParm.
    S_PARM_FILE_INFO info{};
    if (library.getParmFileInfo(key.c_str(), &info) != 0 || !info.pValue)
        return 1;

    auto record = std::make_shared<CParmFileInfo>();
    record->path = key;
    record->parameterTotal = info.nParmTotal;
    record->modelCode = info.nModelCode;
    record->dataFileVersion = info.nDataFileVer;
    record->codeVersion = info.nCodeVer;
    record->modelName = connections::programServices().GetModelName(info.nModelCode);
    // The catalogue knows the names of the models its data files announced.
    for (auto it = templates_.begin(); record->modelName.empty() && it != templates_.end(); ++it) {
        // The loop condition ends the search at the first non-empty name, so a name from the
        // program services takes precedence.
        if (it->second->modelCode == info.nModelCode)
            record->modelName = it->second->modelName;
    }
    record->dataFileVersionText = FormatDataFileVersion(info.nDataFileVer);
    record->codeVersionText = FormatCodeVersion(info.nCodeVer);
    // A model no data file announced, or a version without a data file,
    // binds no table: the sizes differ and the file is refused.
    if (record->modelName.empty() || LoadSpecs(*record) != 0 || record->Count() != info.nCount) {
        library.freeParm(info.pValue);
        box(message("ParmFileMsg01", "Parameter does not match with Data File") + '\n' +
            message("ParmFileMsg05", "File Open Fail"));
        return 1;
    }
    std::copy(info.pValue, info.pValue + info.nCount, record->values.begin());
    library.freeParm(info.pValue);

    openFiles_.insert_or_assign(key, record);
    if (nodes_.add)
        nodes_.add(*record, select);
    if (opened)
        *opened = record;
    return 0;
}

// ---- Save ----
void CParmFileStore::ReportSaveFailure(const std::string& path)
{
    box(message("ParmFileMsg04", "Save Parameter File") + " : " + path + '\n' +
        message("ParmFileMsg12", "Saving the file has failed"));
}

int CParmFileStore::SaveFile(CParmFileInfo* record, const std::string& path, bool rename)
{
    if (!record || record->values.empty())
        return 1;
    // An empty path means the record's own path.
    const std::string target = path.empty() ? record->path : path;
    // Another open file under the target would lose its edits and node.
    if (target != record->path) {
        if (const auto other = FindOpenFile(target); other && other.get() != record) {
            box(message("ParmFileMsg04", "Save Parameter File") + '\n' +
                message("UserMsg07", "Same named file is loaded already"));
            return 1;
        }
    }
    // The library gets its own copy of the table.
    std::vector<S_PARM_VALUE> copy = record->values;
    const S_PARM_FILE_INFO info{record->modelCode,      record->dataFileVersion,
                                record->codeVersion,    record->parameterTotal,
                                record->Count(),        copy.data()};
    const int result = parmLibrary().setParmFileInfo(target.c_str(), info);
    if (result != 0) {
        ReportSaveFailure(target);
        return result;
    }
    // Without rename the file is written but the record stays under its old path.
    if (rename && target != record->path) {
        const auto it = openFiles_.find(record->path);
        // Holds a reference while the map entry is erased; otherwise the record could be destroyed
        // while it is still in use. It stays null when the map does not hold this very record
        // under its path, and then nothing is renamed.
        std::shared_ptr<CParmFileInfo> keep =
            it != openFiles_.end() && it->second.get() == record ? it->second : nullptr;
        if (keep) {
            openFiles_.erase(it);
            // The rename callback needs the former path to find the node.
            const std::string oldPath = record->path;
            record->path = target;
            openFiles_.insert_or_assign(target, std::move(keep));
            if (nodes_.rename)
                nodes_.rename(*record, oldPath);
        }
    }
    return 0;
}

int CParmFileStore::SaveModified(CParmFileInfo* record, SaveOutcome* how)
{
    SaveOutcome outcome = SaveOutcome::Failed;
    // Reports the detailed outcome if the caller wants it and returns 0 only for Saved, so
    // declining and cancelling both count as 1.
    const auto done = [&](SaveOutcome o) {
        if (how)
            *how = o;
        return o == SaveOutcome::Saved ? 0 : 1;
    };
    if (!record)
        return done(outcome);
    const std::string label = message("ParmFileMsg02", "New Parameter File");
    const std::string question = message("ParmFileMsg03", "Save File?");
    const bool isNew = record->path.starts_with(kNewFilePrefix);
    const std::string text = isNew ? label + " : " + record->path + '\n' + question
                                   : label + " : \n" + record->path + '\n' + question;
    if (connections::askUser(text, PromptButtons::OkCancel, PromptIcon::Question) != PromptAnswer::Ok)
        return done(SaveOutcome::Declined);

    FileRequest request;
    request.title = message("ParmFileMsg04", "Save Parameter File");
    request.filter = "Parameter File (*.hxp)|*.hxp||";
    request.defaultExtension = "hxp";
    request.overwritePrompt = false;
    // A new record's path is only a generated name, so it gives the chooser no folder or file name
    // to start from.
    if (!isNew) {
        const fs::path p(record->path);
        request.startFolder = p.parent_path().string();
        request.startName = p.filename().string();
    }
    const std::optional<std::string> chosen = prompt().saveFile(nullptr, request);
    if (!chosen || chosen->empty())
        return done(SaveOutcome::ChooserCancelled);
    const std::string path = CleanPath(*chosen);
    // A changed path makes SaveFile move the record to its new key; an unchanged one is passed as
    // empty and resolves to the record's own path.
    const int result = path != record->path ? SaveFile(record, path, true) : SaveFile(record, "", true);
    if (result != 0)
        return done(SaveOutcome::Failed);
    // Cleared only here, after a successful write; SaveFile itself leaves the flag alone.
    record->modified = false;
    return done(SaveOutcome::Saved);
}

int CParmFileStore::SaveCurrentFile(const std::string& shownPath)
{
    if (shownPath.empty())
        return 1;
    // Keeps the record alive during the save, as SaveModified receives only a raw pointer. A
    // record without changes also returns 1, and no question is asked.
    const std::shared_ptr<CParmFileInfo> record = FindOpenFile(shownPath);
    if (!record || !record->modified)
        return 1;
    return SaveModified(record.get());
}

int CParmFileStore::CloseFile(const std::string& path)
{
    // This reference keeps the record valid after it leaves the map.
    std::shared_ptr<CParmFileInfo> record = FindOpenFile(path);
    if (!record)
        return 1;
    if (record->modified) {
        SaveOutcome how = SaveOutcome::Failed;
        SaveModified(record.get(), &how);
        // Declining the question closes unsaved, as asked; a chooser the
        // user cancelled or a write that failed keeps the edits open.
        if (how == SaveOutcome::ChooserCancelled || how == SaveOutcome::Failed)
            return 1;
    }
    // Called while the record is still in the map and complete.
    if (nodes_.remove)
        nodes_.remove(*record);
    // Uses the record's current path, since saving may have renamed it: a file opened as
    // NewFile_M_1 and saved as /d/a.hxp is now stored under the second name, and erasing by the
    // argument would leave it open.
    openFiles_.erase(record->path);
    return 0;
}

} // namespace corvane::parameters
