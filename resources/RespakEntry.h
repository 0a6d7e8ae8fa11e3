// The one entry point of the resource library, shared by the library and its
// loader.
//
// The library holds its content as one compiled Qt resource under ":/respak".
// Nothing is registered when the library is opened; the entry registers the
// resource (once per process, later calls only answer) and returns the
// content version, or 0 when Qt refused the resource.
#pragma once

extern "C" int RespakInit();

namespace corvane::respak {

inline constexpr char kEntryName[] = "RespakInit";
using EntryFunction = int (*)();

// Version of the content layout below ":/respak" that the entry returns.
inline constexpr int kContentVersion = 1;

// The compiled resource, generated at build time.
extern const unsigned char kResourceData[];

} // namespace corvane::respak
