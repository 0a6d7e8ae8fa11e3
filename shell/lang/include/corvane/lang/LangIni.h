// Language files: the texts the user sees, by section and key.
//
// A language file is a plain text file of "[section]" headers and
// "name=value" lines, one file per language, in the folder "Lang" of the
// program folder. It is not a profile file: names are exact and
// case-sensitive, nothing is trimmed, and a repeated section or name updates
// the entry already held. Texts are UTF-8 bytes kept as they are.
//
// Lookups come from the GUI thread and from worker threads while the GUI
// thread may load another language. The held texts are therefore an
// immutable table: Load() and SetValue() build a new table from the old one
// and publish it in one step, and every lookup reads one published table.
// Tables only ever grow, so an index from FindSection()/FindValueName() stays
// valid in every later table.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace corvane::lang {

class CLangIni
{
public:
    CLangIni();
    ~CLangIni();
    CLangIni(const CLangIni &) = delete;
    CLangIni &operator=(const CLangIni &) = delete;

    // The full path of the file that Load() reads (empty at construction).
    void SetFileName(std::string_view path);
    std::string GetFileName() const;

    // Adds the sections and values of the file to what is held; nothing is
    // ever removed. Lines may be of any length; CR LF and LF both end a line.
    // False when the file does not exist or cannot be read (nothing changes).
    bool Load();

    // A copy of the value under (section, key); empty when either is missing
    // or the value is empty. A miss sets the last-error text.
    std::string GetString(std::string_view section, std::string_view key) const;

    // Stores value under (section, name). A missing section or name is
    // appended when create is true; otherwise nothing changes and the result
    // is false. True when the value was stored.
    bool SetValue(std::string_view section, std::string_view name, std::string_view value,
                  bool create);

    // Index of the section, or -1.
    int FindSection(std::string_view name) const;
    // Index of the value name inside the section of that index, or -1
    // (also for a section index of -1 or one out of range).
    int FindValueName(int section, std::string_view name) const;

    // Describes the last failed lookup or load; for diagnosis only.
    std::string GetLastError() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The program folder as text (corvane::appdir::programFolder()), for either
// value of `which`: plug-ins live in the program folder too.
std::string GetModuleDirectory(int which = 1);

// The same written into a caller's buffer of `size` bytes, with its
// terminator. Returns 0, or 1 (buffer untouched) when the folder is empty or
// does not fit.
int GetModuleDirectory(char *buffer, std::size_t size, int which);

} // namespace corvane::lang
