// The main frame's keeper of parameter sets that live outside a drive, and
// its catalogue of what the program folder offers.
//
// Constructing the store catalogues the program folder once:
// - DataFile/<M>/<M>_<major>_<minor>.inv: one template per data file the
//   reader can load, keyed "<M>_<data-file version>_<code version>"
//   (e.g. "TM6_1.00_1.20"). Loading them puts every data file into the
//   reader's cache, and each model code with its folder name goes to the
//   model-name sink;
// - App/<A>/<V>/<P>: the application folder names P of each "<A>_<V>";
// - App/<A>/<V>/<P>/*.drw: the page file names of each "<A>_<V>_<P>".
// Files added later are seen only by the next store. Folders are listed in
// byte order of their names, which is also the order of the name lists.
//
// Keys compare case-sensitively. The store has no lock: it is built and
// changed on the GUI thread; the version texts and lookups in the template
// map may be used from a worker while nothing changes the store. Open files
// are shared records: a job that took one keeps it alive after a close.
//
// Files are read and written through hxParmMan (ParmLibrary.h); questions,
// file choosers and boxes go through corvane::prompt() with the language
// texts of the program services. Paths a user chooses are made absolute and
// clean (links not resolved) before they become keys.
#pragma once

#include "corvane/parameters/ParmFileInfo.h"
#include "corvane/parameters/ParmLibrary.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::parameters {

class CParmFileStore {
public:
    // Told each model code a data file announces, with the model's name.
    using ModelNameSink = std::function<void(int code, const std::string& name)>;
    using RecordMap = std::map<std::string, std::shared_ptr<CParmFileInfo>, std::less<>>;
    using NameListMap = std::map<std::string, std::vector<std::string>, std::less<>>;

    // Application and page names are kept to this many bytes (cut at a
    // UTF-8 boundary).
    static constexpr std::size_t NameLimit = 127;
    // The most groups a value table holds: a group's bus addresses start at
    // group * 256 in a 16-bit register space.
    static constexpr int MaxGroups = 256;

    // Catalogues appdir::programFolder(): ScanDataFiles, ScanApplications,
    // ScanDiagrams, in this order.
    explicit CParmFileStore(ModelNameSink setModelName = {});
    ~CParmFileStore();
    CParmFileStore(const CParmFileStore&) = delete;
    CParmFileStore& operator=(const CParmFileStore&) = delete;

    // Binds a record to the data file of its model name and code-version
    // text: both specs, and a zeroed value table of groups x 100 entries
    // (groups from MaxGroups on are left out, with a note on stderr).
    // Returns the reader's answer; on non-zero the record is left unchanged.
    int LoadSpecs(CParmFileInfo& record);

    // The explorer's side of the open files: a node added for a new or
    // opened record (selected when asked), its text set to the record's new
    // path (the old one given), and removed. Unset members are skipped.
    struct NodeSink {
        std::function<void(CParmFileInfo& file, bool select)> add;
        std::function<void(CParmFileInfo& file, const std::string& oldPath)> rename;
        std::function<void(CParmFileInfo& file)> remove;
    };
    void SetNodeSink(NodeSink sink) { nodes_ = std::move(sink); }

    // How SaveModified ended.
    enum class SaveOutcome { Saved, Declined, ChooserCancelled, Failed };

    // ---- File operations (GUI thread) ----
    // A copy of the template "<model>_<data-file version>_<code version>",
    // modified, under "NewFile_<model>_<n>" with its node. 0, or 1 when no
    // template has that key (nothing happens then).
    int NewFile(std::string_view model, std::string_view dataFileVersion,
                std::string_view codeVersion);
    // Opens a .hxp file. 0 when it is open (also when it already was: the
    // open record is kept); 1 when the library refused it (no box) or it
    // does not match its data file (the ParmFileMsg01/05 box). `select`
    // selects the new node. `opened`, when given, gets the open record.
    int OpenFile(const std::string& path, bool select = true,
                 std::shared_ptr<CParmFileInfo>* opened = nullptr);
    // Writes the record to `path` (empty: its own path). With `rename` the
    // record then lives under that path, and its node shows it. Refuses a
    // path another open record holds (box, 1, both unchanged). 0 written;
    // the library's non-zero result (a failed write shows its box); 1 for a
    // missing record or table.
    int SaveFile(CParmFileInfo* record, const std::string& path, bool rename);
    // Asks whether to save, offers a file name, saves. 0 saved, 1 otherwise
    // (the record then stays modified); `how` says which step ended it.
    int SaveModified(CParmFileInfo* record, SaveOutcome* how = nullptr);
    // Saves the file the offline view shows (`shownPath`) when it is open
    // and modified; 1 without a question otherwise.
    int SaveCurrentFile(const std::string& shownPath);
    // Closes an open file: a modified one is offered for saving first; a
    // declined question closes it unsaved, a cancelled chooser or a failed
    // write keeps it open. 0 closed, 1 kept or not open.
    int CloseFile(const std::string& path);
    // The open record under `path`, or null.
    std::shared_ptr<CParmFileInfo> FindOpenFile(std::string_view path) const;

    // A path as it becomes a key: absolute and lexically clean.
    static std::string CleanPath(std::string_view path);

    // ---- Version texts ----
    // "%x.%02x" of (v / 256, v % 256): 0x123 gives "1.23".
    static std::string FormatDataFileVersion(int v);
    // "%d.%02d" of (v / 100, v % 100): 120 gives "1.20".
    static std::string FormatCodeVersion(int v);
    // The decimal number before the first point, then each of the last two
    // characters as one decimal digit (a non-digit counts 0): "1.23" gives
    // 0x123, "1.0a" gives 0x100.
    static int ParseDataFileVersion(std::string_view text);
    // The decimal number before the first point x 100 plus the decimal
    // number of the last two characters: "10.05" gives 1005.
    static int ParseCodeVersion(std::string_view text);

    // ---- The catalogues ----
    // Open parameter files by path.
    RecordMap& OpenFiles() { return openFiles_; }
    const RecordMap& OpenFiles() const { return openFiles_; }
    // Data-file templates by "<model>_<data-file version>_<code version>".
    const RecordMap& Templates() const { return templates_; }
    const CParmFileInfo* FindTemplate(std::string_view key) const;
    // Application folder names by "<model folder>_<version folder>"; only
    // non-empty lists are stored.
    const NameListMap& Applications() const { return applications_; }
    // Page file names by "<model folder>_<version folder>_<application>";
    // only non-empty lists are stored.
    const NameListMap& Diagrams() const { return diagrams_; }

    // The template key of the three texts.
    static std::string TemplateKey(std::string_view model, std::string_view dataFileVersion,
                                   std::string_view codeVersion);

private:
    void ScanDataFiles(const std::string& folder);
    void ScanApplications(const std::string& folder);
    void ScanDiagrams(const std::string& folder);

    // Shows the failed-save box of `path`.
    static void ReportSaveFailure(const std::string& path);

    ModelNameSink setModelName_;
    NodeSink nodes_;
    int newFileCounter_ = 0;
    RecordMap openFiles_;
    RecordMap templates_;
    NameListMap applications_;
    NameListMap diagrams_;
};

} // namespace corvane::parameters
