/*
 * Works out the program's folder once, and builds or looks up file names as plain strings.
 * programFolder() runs findProgramFolder() at its first call, which takes CORVANE_HOME or else
 * asks executablePath(). The answer is kept, so a later change of the variable has no effect. When
 * the folder cannot be determined, the answer is an empty string, which callers have to test for.
 */
#include "corvane/appdir.h"

#include "corvane/text.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace corvane::appdir {
namespace {

namespace fs = std::filesystem;

std::string withoutTrailingSlash(std::string path)
{
    // The size test keeps "/" itself from becoming empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The path of the running executable. /proc/self/exe names the program even
// when the caller lives in a shared library or plug-in.
std::string executablePath()
{
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        // readlink() cuts a long path without an error and adds no terminator. A result of 255 in
        // a buffer of 256 is complete; 256 may be cut, so the next try has 512.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        // Possibly cut off: try again with more room.
        buffer.resize(buffer.size() * 2);
    }
}

std::string findProgramFolder()
{
    if (const char* home = std::getenv("CORVANE_HOME"); home && *home) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(fs::path(home), ec);
        if (ec)
            return {};
        // Normalising "/work/." gives "/work/", so the slash has to go after this step.
        return withoutTrailingSlash(absolute.lexically_normal().string());
    }
    const std::string exe = executablePath();
    const std::size_t slash = exe.rfind('/');
    if (exe.empty() || exe.front() != '/' || slash == std::string::npos)
        return {};
    // For "/probe" the slash is at 0, and substr(0, 0) would give the empty string that means
    // failure.
    return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

} // namespace

const std::string& programFolder()
{
    // A function-local static is initialised once, even with several
    // threads asking at the same time.
    static const std::string folder = findProgramFolder();
    return folder;
}

std::string joinParts(std::initializer_list<std::string_view> parts)
{
    std::string path;
    for (std::string_view part : parts) {
        if (part.empty())
            continue;
        if (!path.empty()) {
            const bool ends = path.back() == '/';
            const bool begins = part.front() == '/';
            if (ends && begins)
                part.remove_prefix(1);
            else if (!ends && !begins)
                path += '/';
        }
        path += part;
    }
    return path;
}

bool isSafeName(std::string_view name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

std::string findNoCase(const std::string& dir, std::string_view name)
{
    if (name.empty() || dir.empty())
        return {};
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    std::string best;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (entry == name)
            return entry;
        // The folder is listed in no fixed order, so the smallest match is kept until an exact one
        // turns up.
        if (text::equalsNoCase(entry, name) && (best.empty() || entry < best))
            best = std::move(entry);
    }
    return best;
}

} // namespace corvane::appdir
