// The crash-dump handler.
//
// InstallCrashDumpHandler() reads the crash-dump settings, prepares
// everything a dump needs and installs the handler for SIGSEGV, SIGBUS,
// SIGILL, SIGFPE and SIGABRT. On such a signal the handler writes
// "<program folder>/dump/Pellion7_Y-M-D-h-m-s.dmp" (local time, no leading
// zeros) and re-raises the signal with its default action; the file format
// is described in docs/crash-dump.md.
//
// Settings: QSettings("Brastel", "Norvik"), group "LocalDumps", each a
// decimal string, read once at installation (missing ones are written with
// their defaults then):
//   DumpType   0  1: dump the memory of flags 0x203; 2: of DumpCustom; else none
//   DumpCount  10 the most dump files the folder keeps, the new one included
//   DumpCustom 0  memory flags when DumpType is 2
// Memory flags: 0x1 writable file-backed mappings, 0x2 every readable
// mapping, 0x200 private read-write memory.
#pragma once

#include <signal.h>

#include <string_view>

namespace corvane::crashdump {

struct DumpSettings {
    unsigned dumpType = 0;
    unsigned dumpCount = 10;
    unsigned dumpCustom = 0;
};

// The memory flags that the settings select.
unsigned memoryFlags(const DumpSettings& settings);

// Installs the handler on the calling thread (which also gets an alternate
// signal stack, so a stack overflow there is dumped too). Call it on the GUI
// thread once start-up is done; the UTC offset is refreshed hourly while a
// QCoreApplication runs. Returns the settings in use.
DumpSettings InstallCrashDumpHandler(std::string_view product = "Corvane",
                                     std::string_view version = "1.0.1");

// Writes the dump of a signal as the handler does: 1 when a dump was
// written, 0 when not (no program folder, "dump" cannot be made, the file
// cannot be created or written). Async-signal-safe; uses only what
// InstallCrashDumpHandler() prepared.
int WriteCrashDump(int signal, const siginfo_t* info, const void* context);

} // namespace corvane::crashdump
