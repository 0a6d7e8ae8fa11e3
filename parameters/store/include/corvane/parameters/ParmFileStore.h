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
// map may be used from a worker while nothing changes the store.
#pragma once

#include "corvane/parameters/ParmFileInfo.h"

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
    using RecordMap = std::map<std::string, std::unique_ptr<CParmFileInfo>, std::less<>>;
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

    ModelNameSink setModelName_;
    RecordMap openFiles_;
    RecordMap templates_;
    NameListMap applications_;
    NameListMap diagrams_;
};

} // namespace corvane::parameters
