// The program folder and the file names built inside it.
//
// The program keeps its data files, plug-ins and profiles beside the
// executable. Linux file names are case-sensitive, while the names the
// program asks for come from files and users that do not care about case;
// findNoCase() bridges that when looking a file up. New files are always
// created with the name as given.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace corvane::appdir {

// The folder of the program: CORVANE_HOME when it is set and not empty
// (made absolute against the working directory at the first call), otherwise
// the folder of the running executable. In a library or plug-in it is still
// the executable's folder. Always absolute, without a trailing '/' (except
// for "/" itself), and never case-folded. Worked out once per process,
// safely from any thread; empty when it cannot be determined.
const std::string& programFolder();

// Joins the parts with '/', adding none where a part already ends with one
// (or the next begins with one). Empty parts are left out.
std::string joinParts(std::initializer_list<std::string_view> parts);

template<class... Parts>
std::string join(const Parts&... parts)
{
    return joinParts({std::string_view(parts)...});
}

// Whether `name` is made of ASCII letters, digits, '_' and '-' only, and not
// empty. Every name from outside (a file, a device, the user) that becomes
// part of a file name is checked with it first.
bool isSafeName(std::string_view name);

// Looks up `name` in the folder `dir`: the entry spelled exactly so if there
// is one, otherwise the first entry, in byte order of the names, that equals
// `name` without regard to ASCII case. Returns the entry's name as it is in
// the folder (not a path), or an empty string when nothing matches or the
// folder cannot be read.
std::string findNoCase(const std::string& dir, std::string_view name);

} // namespace corvane::appdir
