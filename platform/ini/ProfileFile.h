// File access of the profile layer: the process-wide lock, reading a file
// whole, and replacing it atomically, all through the installed FileOps.
#pragma once

#include "corvane/ini.h"

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <string>

namespace corvane::ini::detail {

// Held for every read and every read-modify-write of a profile file.
std::unique_lock<std::mutex> lockProfiles();

struct FileContent {
    ReadStatus status = ReadStatus::Missing;
    std::string bytes;
    mode_t permissions = 0; // of the existing file
};

// Reads the file whole. Call with the lock held.
FileContent readFile(const std::filesystem::path& path);

// Replaces (or creates) the file with `bytes` through a temporary file in the
// same folder, keeping the permission bits of `old` when it existed. Never
// replaces an unreadable file. Call with the lock held.
bool replaceFile(const std::filesystem::path& path, const std::string& bytes,
                 const FileContent& old);

} // namespace corvane::ini::detail
