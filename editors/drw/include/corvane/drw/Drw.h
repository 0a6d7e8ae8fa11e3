// Application page files (*.drw): the page data, the bounded archive reader
// and writer, and the normalised text form the page tools print.
//
// A page file is one archive stream of little-endian 32-bit integers: an
// optional schema marker, the background flag, width and height, the raw
// B,G,R,A pixel bytes, the page texts, and the object records. Nothing here
// depends on Qt; docs/page-description.md describes the format and the tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::drw {

inline constexpr std::int32_t typeParameterButton = 100;
inline constexpr std::int32_t typeSwitchPanel = 200;
inline constexpr std::int32_t typePageLink = 300;

// Sizes the reader accepts: a page is at most 8192 pixels wide and high, a
// file at most 256 MiB.
inline constexpr std::int32_t maxPageSide = 8192;
inline constexpr std::uint64_t maxFileBytes = std::uint64_t(256) << 20;

// The schema marker the writer puts first (base 0xBACDCD00, version 1).
inline constexpr std::uint32_t markerBase = 0xBACDCD00u;
inline constexpr std::uint32_t markerV1 = markerBase | 1u;

// One page object as stored. The texts are the stored bytes (8-bit text is
// UTF-8; UTF-16 strings are converted to UTF-8 when read).
struct DrwObject {
    std::int32_t type = 0;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    std::string text1, text2, text3;
    std::int32_t group = 0, code = 0;
    std::int32_t inputs = 2, outputs = 1, spare = 2;

    bool operator==(const DrwObject&) const = default;
};

struct DrwPage {
    std::int32_t backgroundFlag = 0;  // the background is drawn only when 1
    std::int32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels; // width x height x 4 bytes, B,G,R,A, top row first
    std::string text1, text2, text3;
    std::vector<DrwObject> objects;   // in file order
    int versionRead = -1;             // the marker's version, -1 when the file had none

    bool operator==(const DrwPage&) const = default;
};

// Why a file was refused.
struct DrwError {
    enum class Kind { EndOfFile, BadFormat, FileMissing, FileUnreadable };
    Kind kind = Kind::BadFormat;
    std::string reason;    // what was being read or what is wrong

    // "end of file: <reason>", "bad format: <reason>", ...
    std::string text() const;
};

struct ReadResult {
    std::optional<DrwPage> page; // set on success
    DrwError error;              // meaningful when page is empty

    explicit operator bool() const { return page.has_value(); }
};

// The class tag of a runtime class name: per character c (signed 8-bit),
// tag := (c << 8) + 33 * tag, modulo 2^32. "CApplicationDoc" gives 0xF80BED00.
std::uint32_t classTag(std::string_view className);
inline constexpr std::string_view pageClassName = "CApplicationDoc";

// Bounded little-endian reader over a byte span. Every read checks what
// remains first; a short read throws ReadFailure, which readPage turns into
// its error (nothing throws past readPage).
class ArchiveReader {
public:
    struct ReadFailure {
        DrwError error;
    };

    explicit ArchiveReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::int32_t i32();
    std::span<const std::uint8_t> readRaw(std::size_t n);
    // An archive string, 8-bit or with the UTF-16 tag; returned as UTF-8.
    std::string string();

    std::size_t remaining() const { return bytes_.size() - pos_; }
    std::size_t position() const { return pos_; }
    void seek(std::size_t pos) { pos_ = pos; }

    [[noreturn]] static void fail(DrwError::Kind kind, std::string reason);

private:
    void need(std::size_t n, const char* what);
    std::size_t stringLength(bool& wide);

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

class ArchiveWriter {
public:
    void u32(std::uint32_t v);
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void raw(std::span<const std::uint8_t> bytes);
    // 8-bit text with the shortest length prefix.
    void string(std::string_view s);

    std::vector<std::uint8_t> take() { return std::move(out_); }

private:
    std::vector<std::uint8_t> out_;
};

// The schema marker: reading takes the three steps of the archive's version
// object (fewer than 4 bytes: none; a word whose upper 24 bits are 0xBACDCD or
// those of the class tag: a marker with its low byte as version; otherwise no
// marker and the word is left unread). Returns the version, -1 for none.
int readMarker(ArchiveReader& in, std::uint32_t tag, bool acceptAny);

// Reads a whole page file image. Never throws.
ReadResult readPage(std::span<const std::uint8_t> bytes);
// Reads the file at `path` (refused above maxFileBytes before reading).
ReadResult readPageFile(const std::filesystem::path& path);

// How a file is written. The program always writes the defaults; the page
// tools can write older or damaged forms for tests.
struct WriteOptions {
    enum class Marker { V1, V0, Tag, None, Raw };
    Marker marker = Marker::V1;
    std::uint32_t rawMarker = 0;           // the first word with Marker::Raw
    std::optional<std::int32_t> count;     // the stored object count, when not the list size
};

// Writes the page: marker 0xBACDCD01, fields, the pixel bytes as they are,
// the three page texts and every object text, all as 8-bit text.
std::vector<std::uint8_t> writePage(const DrwPage& page, const WriteOptions& options = {});

// Whether a marker option stores page text 3 (a version of 1 or more).
bool markerHasText3(const WriteOptions& options);
// The version a reader finds for the marker option (-1 for none).
int markerVersion(const WriteOptions& options);

// The normalised text of a page (drwdump's output): one "name = value" line
// per field, texts quoted when they are UTF-8 and hex otherwise, the pixels
// as their size and SHA-256.
std::string normalize(const DrwPage& page);

// SHA-256 of bytes as 64 lower-case hex digits.
std::string sha256Hex(std::span<const std::uint8_t> bytes);

// Whether `s` is well-formed UTF-8.
bool isUtf8(std::string_view s);

} // namespace corvane::drw
