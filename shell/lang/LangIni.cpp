/*
 * Holds language texts by section and name, filled from a language file and changed in memory.
 * Load and SetValue copy the published table into a TableBuilder, apply their changes and swap the
 * result in as the new table. Lookups take a shared pointer to the current table and search it
 * without a lock, so a change made meanwhile does not disturb them. Failed reads and failed
 * GetString calls leave a text for GetLastError.
 */
#include "corvane/lang/LangIni.h"

#include <corvane/appdir.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane::lang {

namespace {

// Together with std::equal_to<> this lets the index be searched with a string_view without
// building a std::string. A string and a view of the same characters hash alike. Names compare
// byte for byte, so case and spaces count.
struct NameHash
{
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept
    {
        return std::hash<std::string_view>{}(s);
    }
};

using NameIndex = std::unordered_map<std::string, int, NameHash, std::equal_to<>>;

// One section: value names in the order first met, values parallel to them.
struct Section
{
    std::vector<std::string> names;
    std::vector<std::string> values;
    NameIndex index;
};

// The texts held. A published table and the sections it points to are never
// changed again; a new table shares the sections it does not touch.
struct Table
{
    // Parallel to sections; index maps a name to its position in both. Sections are only ever
    // appended, so a position stays valid in later tables.
    std::vector<std::string> names;
    std::vector<std::shared_ptr<Section>> sections;
    NameIndex index;

    int find(std::string_view name) const
    {
        const auto it = index.find(name);
        return it == index.end() ? -1 : it->second;
    }
};

int findValue(const Section &section, std::string_view name)
{
    const auto it = section.index.find(name);
    return it == section.index.end() ? -1 : it->second;
}

// Builds the next table from a published one, copying a shared section on
// its first change only.
class TableBuilder
{
public:
    // Copies the names, the index and the section pointers but not the sections, so m_own starts
    // false throughout: each section still belongs to the published table too.
    explicit TableBuilder(const Table &base)
        : m_table(base), m_own(base.sections.size(), false)
    {
    }

    // Returns false, with the table unchanged, when the section or name is missing and create is
    // false. An existing name keeps its position and takes the new value, so the last of several
    // duplicate lines in a file wins.
    bool set(std::string_view section, std::string_view name, std::string_view value, bool create)
    {
        int s = m_table.find(section);
        if (s < 0) {
            if (!create)
                return false;
            s = int(m_table.sections.size());
            m_table.names.emplace_back(section);
            m_table.sections.push_back(std::make_shared<Section>());
            m_table.index.emplace(std::string(section), s);
            // A new section is in no published table and can be written without a copy; m_own must
            // stay parallel to sections.
            m_own.push_back(true);
        }
        const Section &current = *m_table.sections[std::size_t(s)];
        const int v = findValue(current, name);
        if (v < 0 && !create)
            return false;
        // The copy made here keeps the order of the names, so v found in the old section still
        // fits.
        Section &target = writable(s);
        if (v >= 0) {
            target.values[std::size_t(v)].assign(value);
        } else {
            target.index.emplace(std::string(name), int(target.names.size()));
            target.names.emplace_back(name);
            target.values.emplace_back(value);
        }
        m_changed = true;
        return true;
    }

    bool changed() const { return m_changed; }
    // Moves the table out, so the builder must not be used afterwards.
    std::shared_ptr<const Table> finish() { return std::make_shared<const Table>(std::move(m_table)); }

private:
    Section &writable(int s)
    {
        auto &ptr = m_table.sections[std::size_t(s)];
        if (!m_own[std::size_t(s)]) {
            // Writing through the shared pointer would change texts that readers are searching. A
            // load of 200 lines into one old section copies it here once.
            ptr = std::make_shared<Section>(*ptr);
            m_own[std::size_t(s)] = true;
        }
        return *ptr;
    }

    Table m_table;
    std::vector<bool> m_own;
    bool m_changed = false;
};

// Stores one line of a language file; `section` is the current section name.
void parseLine(TableBuilder &builder, std::string &section, std::string_view line)
{
    if (line.empty() || line.front() == ';')
        return;
    if (line.front() == '[' && line.back() == ']') {
        const std::size_t first = line.find_first_not_of('[');
        if (first == std::string_view::npos) {
            section.clear();
            return;
        }
        const std::size_t last = line.find_last_not_of(']');
        // Strips every bracket at both ends: "[[Main]]" gives "Main". For "[]" first is 1 and last
        // is 0, which gives the empty section name.
        section.assign(last < first ? std::string_view() : line.substr(first, last - first + 1));
        return;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        builder.set(section, std::string_view(), line.substr(1), true);
    else
        builder.set(section, line.substr(0, eq), line.substr(eq + 1), true);
}

// On failure `exists` separates a file that is not there from one that cannot be opened or read; a
// refused permission counts as existing.
bool readWholeFile(const std::string &path, std::string &out, bool &exists)
{
    exists = false;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        exists = errno != ENOENT && errno != ENOTDIR;
        return false;
    }
    exists = true;
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        out.append(buffer, n);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

} // namespace

struct CLangIni::Private
{
    // Guards `table` (the pointer, not what it points to) and the file name.
    mutable std::mutex publish;
    // Starts as an empty table, not null, so readers need no null check.
    std::shared_ptr<const Table> table = std::make_shared<const Table>();
    std::string fileName;

    // Serialises Load and SetValue, so that no change is built on a stale table.
    std::mutex write;

    mutable std::mutex errorLock;
    mutable std::string lastError;

    std::shared_ptr<const Table> snapshot() const
    {
        std::lock_guard lock(publish);
        return table;
    }

    void publishTable(std::shared_ptr<const Table> next)
    {
        std::lock_guard lock(publish);
        table = std::move(next);
    }

    void setError(std::string text) const
    {
        std::lock_guard lock(errorLock);
        lastError = std::move(text);
    }
};

CLangIni::CLangIni() : d(std::make_unique<Private>()) {}

CLangIni::~CLangIni() = default;

void CLangIni::SetFileName(std::string_view path)
{
    std::lock_guard lock(d->publish);
    d->fileName.assign(path);
}

std::string CLangIni::GetFileName() const
{
    std::lock_guard lock(d->publish);
    return d->fileName;
}

// Merges the file into the texts already held: names it lacks keep their values. A missing file
// returns false without setting an error text.
bool CLangIni::Load()
{
    const std::string path = GetFileName();
    std::string bytes;
    bool exists = false;
    if (!readWholeFile(path, bytes, exists)) {
        if (exists)
            d->setError("Unable to open file: \"" + path + "\"!!");
        return false;
    }

    std::lock_guard writeLock(d->write);
    TableBuilder builder(*d->snapshot());
    // Lines before the first header go to the section with the empty name.
    std::string section;
    std::string_view rest(bytes);
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        // Files are read in binary mode, so a CRLF line still carries its carriage return, which
        // would otherwise end up in the value or hide a header's closing bracket.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        parseLine(builder, section, line);
    }
    if (builder.changed())
        d->publishTable(builder.finish());
    return true;
}

// Returns an empty string both for a missing text and for one stored empty. Success does not clear
// the last error, so an older message may still be there.
std::string CLangIni::GetString(std::string_view section, std::string_view key) const
{
    const auto table = d->snapshot();
    const int s = table->find(section);
    if (s < 0) {
        d->setError("Unable to locate specified key: [" + std::string(section) + "]");
        return {};
    }
    const Section &values = *table->sections[std::size_t(s)];
    const int v = findValue(values, key);
    if (v < 0) {
        d->setError("Unable to locate specified value: " + std::string(key) + ".");
        return {};
    }
    return values.values[std::size_t(v)];
}

// Changes the texts in memory only; the language file is not written.
bool CLangIni::SetValue(std::string_view section, std::string_view name, std::string_view value,
                        bool create)
{
    std::lock_guard writeLock(d->write);
    TableBuilder builder(*d->snapshot());
    if (!builder.set(section, name, value, create))
        return false;
    d->publishTable(builder.finish());
    return true;
}

int CLangIni::FindSection(std::string_view name) const
{
    return d->snapshot()->find(name);
}

int CLangIni::FindValueName(int section, std::string_view name) const
{
    const auto table = d->snapshot();
    if (section < 0 || std::size_t(section) >= table->sections.size())
        return -1;
    return findValue(*table->sections[std::size_t(section)], name);
}

std::string CLangIni::GetLastError() const
{
    std::lock_guard lock(d->errorLock);
    return d->lastError;
}

std::string GetModuleDirectory(int /*which*/)
{
    return appdir::programFolder();
}

// Returns 0 on success and 1, with the buffer untouched, otherwise. The size must include the
// terminating null: a folder of 10 characters needs 11 bytes.
int GetModuleDirectory(char *buffer, std::size_t size, int which)
{
    const std::string folder = GetModuleDirectory(which);
    if (!buffer || folder.empty() || folder.size() >= size)
        return 1;
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return 0;
}

} // namespace corvane::lang
