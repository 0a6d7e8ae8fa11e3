// Profile (ini) files: the program's hxConfig.ini, the project ini and
// hxGraphMonConfig.ini, read and written with the meaning the program's
// settings code expects.
//
// Reading: the file is bytes, lines end with LF (a CR before it is dropped),
// a UTF-8 byte-order mark is skipped. "[name]" starts a section, "key=value"
// is an entry, ';' starts a comment; names compare without ASCII case and
// names and values are blank-trimmed. Only the first section of a name is
// searched, and in it the first entry of a key. A value in a matching pair of
// '"' or '\'' loses the pair.
//
// Writing: changes one line or adds one, keeping every other byte of the file
// (comments, order, spacing, unknown sections, the byte-order mark and the
// line-ending style). CR and LF in names and values are written as blanks.
// The new content replaces the file atomically (temporary file in the same
// folder, flushed, renamed over it, permission bits kept). A symbolic link
// is followed: the file it names is replaced in that file's folder and the
// link stays. A file that exists but cannot be read, or that has no write
// bit at all, is never replaced: the write fails.
//
// One process-wide lock serialises every read and every read-modify-write of
// this layer. Nothing locks against other processes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct stat;

namespace corvane::ini {

enum class ReadStatus {
    Ok,        // the file was read
    Missing,   // there is no such file: it reads as empty
    Unreadable // it exists but could not be read: it reads as empty, writes fail
};

// The value of `key` in the first `section` of that name, without a quote
// pair; `defaultValue` when there is no such entry. Either is cut to
// capacity - 1 bytes at a character boundary (capacity is the size of the
// caller's buffer, terminator included).
std::string getString(const std::filesystem::path& path, std::string_view section,
                      std::string_view key, std::string_view defaultValue, std::size_t capacity,
                      ReadStatus* status = nullptr);

// The value read as atoi does (0 when it starts with no digit, saturated at
// the int32 range); `defaultValue` when the entry is missing or empty.
int getInt(const std::filesystem::path& path, std::string_view section, std::string_view key,
           int defaultValue, ReadStatus* status = nullptr);

// Sets `key` in the first `section` of that name to `value`, creating the
// entry, the section or the file (not its folder) as needed. False when
// nothing was written; the file is then as it was.
bool writeString(const std::filesystem::path& path, std::string_view section,
                 std::string_view key, std::string_view value);
bool writeInt(const std::filesystem::path& path, std::string_view section, std::string_view key,
              long long value);
// printf("%.*g") form in the C locale, as used for monitor ranges.
bool writeDoubleG(const std::filesystem::path& path, std::string_view section,
                  std::string_view key, double value, int precision = 10);
// printf("%.*f") form in the C locale: 12.5 is written as 12.500000.
bool writeDoubleF(const std::filesystem::path& path, std::string_view section,
                  std::string_view key, double value, int decimals = 6);

// A profile file for callers that read or write many keys. Reads see the
// loaded content with this document's own sets applied. save() applies the
// sets, in order, to the file as it is at that moment, so a save gives the
// same bytes as the same sets done by single writes, and keys written
// meanwhile by someone else are kept.
class Document {
public:
    explicit Document(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }

    // Reads the file; sets not yet saved are dropped.
    ReadStatus load();

    std::string getString(std::string_view section, std::string_view key,
                          std::string_view defaultValue, std::size_t capacity) const;
    int getInt(std::string_view section, std::string_view key, int defaultValue) const;

    void setString(std::string_view section, std::string_view key, std::string_view value);
    void setInt(std::string_view section, std::string_view key, long long value);
    void setDoubleG(std::string_view section, std::string_view key, double value,
                    int precision = 10);
    void setDoubleF(std::string_view section, std::string_view key, double value,
                    int decimals = 6);

    // Writes the sets made since the last load or save. True when there were
    // none. On failure the file is as it was and the sets stay pending.
    bool save();

private:
    struct Set {
        std::string section;
        std::string key;
        std::string value;
    };
    std::filesystem::path path_;
    std::string content_;
    std::vector<Set> pending_;
};

// The file operations of this layer, one virtual per POSIX call, so that
// tests can make any of them fail. Each default calls its namesake and, like
// it, returns -1 and sets errno on failure.
class FileOps {
public:
    virtual ~FileOps();
    virtual int stat(const char* path, struct ::stat* info);
    virtual int lstat(const char* path, struct ::stat* info);
    virtual ssize_t readlink(const char* path, char* buffer, std::size_t size);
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
// ones. Waits for a call in progress. The caller keeps ownership.
void installFileOps(FileOps* ops);

// Profile files held in memory instead of on disk, for fuzzers and tests
// that run many inputs: install it, put() the bytes under a path, and the
// reads and writes of this layer see and change only these files. Paths
// are compared as given (no folders, no links); a path not put is missing.
// Thread-safe; the files live as long as the object.
class MemoryFileOps : public FileOps {
public:
    MemoryFileOps();
    ~MemoryFileOps() override;

    // Makes the file `path` hold `bytes` (permission bits 0644).
    void put(const std::string& path, std::string_view bytes);
    // The bytes of `path`; empty when there is none.
    std::string get(const std::string& path) const;
    bool exists(const std::string& path) const;
    void remove(const std::string& path);

    int stat(const char* path, struct ::stat* info) override;
    int lstat(const char* path, struct ::stat* info) override;
    ssize_t readlink(const char* path, char* buffer, std::size_t size) override;
    int open(const char* path, int flags, mode_t mode) override;
    ssize_t read(int fd, void* buffer, std::size_t size) override;
    ssize_t write(int fd, const void* buffer, std::size_t size) override;
    int fchmod(int fd, mode_t mode) override;
    int fsync(int fd) override;
    int close(int fd) override;
    int rename(const char* from, const char* to) override;
    int unlink(const char* path) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace corvane::ini
