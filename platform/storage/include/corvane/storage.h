// Compound files (structured storage: a tree of storages holding streams),
// read and written through libgsf.
//
// Drive data files (*.inv) are compound files; the spreadsheet export writes
// one as well. Nothing here throws: calls that can fail return false or an
// empty optional, and error() says why in a sentence for the user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::storage {

enum class EntryKind { Storage, Stream };

// One child of a storage, named as stored in the file.
struct Entry {
    std::string name; // UTF-8
    EntryKind kind = EntryKind::Stream;

    bool operator==(const Entry&) const = default;
};

// Result of Stream::readFilled(): always the requested number of bytes; the
// bytes from `real` on were not in the stream and are zero.
struct FilledRead {
    std::vector<std::uint8_t> bytes;
    std::size_t real = 0;
};

// A stream opened for reading, positioned at its start. It keeps what it
// needs of its file alive, so it stays usable after its Reader is gone.
class Stream {
public:
    Stream(Stream&&) noexcept;
    Stream& operator=(Stream&&) noexcept;
    ~Stream();

    // The size recorded in the file's directory.
    std::uint64_t size() const;

    // Reads up to out.size() bytes and returns how many it got: fewer at the
    // end of the stream, and none from the point where the file turns out to
    // be damaged (the stream then stays at its end).
    std::size_t read(std::span<std::uint8_t> out);

    // Reads n bytes, zero-filled past what the stream could deliver.
    FilledRead readFilled(std::size_t n);

private:
    struct Impl;
    explicit Stream(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
    friend class Reader;
};

// Reads a compound file, read-only and without locking it. A Reader is used
// by one thread at a time; separate Readers may run in parallel.
//
// Names are looked up without regard to ASCII case; when a storage holds
// names that differ only in case, the one spelled exactly as asked wins.
class Reader {
public:
    Reader();
    Reader(Reader&&) noexcept;
    Reader& operator=(Reader&&) noexcept;
    ~Reader();

    // Opens a file, or a copy of the bytes given. Either replaces what was
    // open before; on failure nothing is open.
    bool open(const std::string& path);
    bool openMemory(std::span<const std::uint8_t> bytes);
    void close();
    bool isOpen() const;

    // Makes the child storage `name` the current storage.
    bool enter(std::string_view name);
    // Returns to the parent storage; false at the root.
    bool leave();

    // The children of the current storage in the file's order, as stored.
    std::vector<Entry> children() const;
    // Opens the stream `name` of the current storage.
    std::optional<Stream> stream(std::string_view name);

    // Why the last call that failed did so.
    const std::string& error() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Writes a compound file. Nothing is visible under the target name until
// commit() succeeds: the file is built in a temporary file of the same
// folder, which commit() renames over the target and every failure removes.
//
// Names keep their case. A name must be valid UTF-8, non-empty and at most 31
// UTF-16 units long. The first failure of any call spoils the file: every
// later call fails, so a file with parts missing is never committed.
class Writer {
public:
    Writer();
    Writer(Writer&&) noexcept;
    Writer& operator=(Writer&&) noexcept;
    // Discards a file that was not committed.
    ~Writer();

    // Starts a file at `path`, discarding one this Writer had not committed.
    bool create(const std::string& path);
    // Opens a child storage of the current storage and makes it current.
    bool beginStorage(std::string_view name);
    // Finishes the current storage and returns to its parent; false at the root.
    bool end();
    // Writes a complete stream into the current storage.
    bool writeStream(std::string_view name, std::span<const std::uint8_t> bytes);
    // Finishes storages still open, writes the file and puts it in place.
    bool commit();

    const std::string& error() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace corvane::storage
