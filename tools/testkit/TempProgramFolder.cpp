/*
 * Gives a test a temporary folder as its CORVANE_HOME and fills it from the app folder of the
 * build. The constructor points the variable at the new folder, and the destructor restores it
 * before deleting the tree. link(), copy() and write() each get their destination from target(),
 * and the first two take their source from staged().
 */
#include "corvane/testkit/TempProgramFolder.h"

#include "Posix.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace corvane::testkit {

namespace fs = std::filesystem;

TempProgramFolder::TempProgramFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane-home-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        detail::throwErrno("mkdtemp " + pattern);
    path_ = pattern;
    // The old value is copied before setenv() can invalidate the pointer; an empty oldHome_ means
    // the variable was unset and is removed again at the end.
    if (const char* old = std::getenv("CORVANE_HOME"))
        oldHome_ = old;
    ::setenv("CORVANE_HOME", path_.c_str(), 1);
}

TempProgramFolder::~TempProgramFolder()
{
    if (oldHome_)
        ::setenv("CORVANE_HOME", oldHome_->c_str(), 1);
    else
        ::unsetenv("CORVANE_HOME");
    std::error_code ec;
    fs::remove_all(path_, ec);
}

fs::path TempProgramFolder::stagedApp()
{
    const char* build = std::getenv("CORVANE_BUILD_DIR");
    if (!build || !*build)
        throw std::runtime_error("TempProgramFolder: CORVANE_BUILD_DIR is not set");
    return fs::path(build) / "app";
}

fs::path TempProgramFolder::target(const fs::path& entry) const
{
    if (entry.empty() || entry.is_absolute())
        throw std::invalid_argument("TempProgramFolder: entry \"" + entry.string()
                                    + "\" is not a relative name");
    // For an entry "a/b.txt" this creates the folder a, but not b.txt itself.
    const fs::path to = path_ / entry;
    fs::create_directories(to.parent_path());
    return to;
}

fs::path TempProgramFolder::staged(const fs::path& entry) const
{
    const fs::path from = stagedApp() / entry;
    if (!fs::exists(from))
        throw std::runtime_error("TempProgramFolder: the staged program folder has no "
                                 + from.string());
    return from;
}

fs::path TempProgramFolder::link(const fs::path& entry)
{
    const fs::path to = target(entry);
    const fs::path from = staged(entry);
    // The link leads into the build's own folder, so a change made through it alters the staged
    // entry; copy() gives the test a separate one.
    if (fs::is_directory(from))
        fs::create_directory_symlink(from, to);
    else
        fs::create_symlink(from, to);
    return to;
}

fs::path TempProgramFolder::copy(const fs::path& entry)
{
    const fs::path to = target(entry);
    // Without an overwrite option, a file that already exists at the destination makes this throw.
    fs::copy(staged(entry), to, fs::copy_options::recursive);
    return to;
}

fs::path TempProgramFolder::write(const fs::path& entry, std::string_view content)
{
    const fs::path to = target(entry);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    // Checked after close(), so that a failed open, write or final flush is noticed here.
    if (!out)
        throw std::runtime_error("TempProgramFolder: cannot write " + to.string());
    return to;
}

} // namespace corvane::testkit
