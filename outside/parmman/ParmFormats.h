// The three file formats of the parameter-file library, their checks, and the
// file operations behind them. The exports of hxParmMan.cpp, the conversion,
// parmtool and the tests are built on these. docs/parmman-formats.md is the
// description of the formats.
#pragma once

#include "hxParmMan.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace corvane::parmman {

enum class Format { Hxp, Cus, Par };

inline constexpr std::uint16_t formatMajor = 1;
inline constexpr std::size_t maxHeaderLength = 256;
inline constexpr int maxEntries = 25600;    // 256 groups x 100
inline constexpr int rk2ModelCode = 3;

// Bytes of the fields of format major 1.
std::size_t headerFieldsOf(Format format);
// The magic, e.g. "CVPF".
const char* magicOf(Format format);
// "parameter file", "user-group file", "RK2 parameter file".
const char* nameOf(Format format);
// The size of the largest valid file of the format.
std::size_t maxFileSize(Format format);

struct ParmFile {
    std::int32_t modelCode = 0;
    std::int32_t dataFileVersion = 0;
    std::int32_t codeVersion = 0;
    std::int32_t parameterTotal = 0;
    std::vector<S_PARM_VALUE> values;   // count entries
};

struct UserGroup {
    std::int32_t modelCode = 0;
    std::int32_t dataFileVersion = 0;
    std::int32_t codeVersion = 0;
    std::vector<std::int32_t> numbers;
};

// An RK2 file: {parameter number, value} pairs.
struct OldParmFile {
    std::int32_t modelCode = rk2ModelCode;
    std::int32_t codeVersion = 0;
    std::vector<S_PARM_VALUE> entries;  // nAddr holds the parameter number
};

// A result code (HXPM_) with the reason shown on stderr.
struct Outcome {
    int code = HXPM_OK;
    std::string reason;

    bool ok() const { return code == HXPM_OK; }
};

// ---- Bytes ----
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// Checks a record against the bounds of its format (what a read would refuse).
Outcome check(const ParmFile& file);
Outcome check(const UserGroup& group);
Outcome check(const OldParmFile& file);

// The file image of a checked record.
std::vector<std::uint8_t> encode(const ParmFile& file);
std::vector<std::uint8_t> encode(const UserGroup& group);
std::vector<std::uint8_t> encode(const OldParmFile& file);

// Reads a file image; refuses anything out of bounds.
Outcome decode(std::span<const std::uint8_t> bytes, ParmFile& out);
Outcome decode(std::span<const std::uint8_t> bytes, UserGroup& out);
Outcome decode(std::span<const std::uint8_t> bytes, OldParmFile& out);

// The format whose magic the image starts with; false when none.
bool sniff(std::span<const std::uint8_t> bytes, Format& format);

// ---- Files ----
// The file operations of the library, one virtual per POSIX call, so that
// tests can make any of them fail. Each default calls its namesake and, like
// it, returns -1 and sets errno on failure.
class FileOps {
public:
    virtual ~FileOps();
    virtual int stat(const char* path, struct ::stat* info);
    virtual int open(const char* path, int flags, mode_t mode);
    virtual ssize_t read(int fd, void* buffer, std::size_t size);
    virtual ssize_t write(int fd, const void* buffer, std::size_t size);
    virtual int fchmod(int fd, mode_t mode);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual int rename(const char* from, const char* to);
    virtual int unlink(const char* path);
};

// Installs the operations every later call uses; nullptr restores the real
// ones. The caller keeps ownership and installs nothing while a call runs.
void installFileOps(FileOps* ops);

// Reads a whole regular file of at most `limit` bytes.
Outcome readFile(const char* path, std::size_t limit, std::vector<std::uint8_t>& bytes);
// Replaces the file at `path` with `bytes`: a temporary file in the same
// folder, written and flushed, renamed over the target (whose permission
// bits it takes), then the folder flushed. On failure the old file is as it
// was and no temporary file is left.
Outcome replaceFile(const char* path, std::span<const std::uint8_t> bytes);

// Whole operations on paths.
Outcome readParmFile(const char* path, ParmFile& out);
Outcome readUserGroup(const char* path, UserGroup& out);
Outcome readOldParmFile(const char* path, OldParmFile& out);
Outcome writeParmFile(const char* path, const ParmFile& file);
Outcome writeUserGroup(const char* path, const UserGroup& group);
Outcome writeOldParmFile(const char* path, const OldParmFile& file);

// Writes "hxParmMan: <path>: <reason>" to stderr.
void report(const char* path, const std::string& reason);

} // namespace corvane::parmman
