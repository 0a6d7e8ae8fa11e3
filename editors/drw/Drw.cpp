/*
 * Turns a page file image into a DrwPage and back, and prints a page as comparable text. Reading
 * goes from readPageFile, which checks and loads the file, to readPage, which pulls the fields in
 * stream order from an ArchiveReader; a failure at any depth unwinds as ReadFailure and ends up in
 * the result's error. Writing appends the same fields in the same order to an ArchiveWriter, so a
 * change to the order on one side must be made on the other. The marker's version is the one thing
 * that changes the layout: it decides whether page text 3 is stored, and readPage and writePage
 * must agree on it. The text form uses isUtf8 to choose how a text is shown and sha256Hex to stand
 * for the pixels.
 */
#include "corvane/drw/Drw.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <new>
#include <system_error>

namespace corvane::drw {

namespace {

// Drops the version byte, so that marker words of different versions compare equal.
constexpr std::uint32_t upper24(std::uint32_t v) { return v & 0xFFFFFF00u; }

// The value must be at most 0x10FFFF and no surrogate, since nothing is checked here; utf16ToUtf8
// sees to both. For example 0x20AC takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-16LE units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::span<const std::uint8_t> bytes)
{
    // Counts whole units, so an odd last byte would be ignored; string() passes an even number of
    // bytes.
    const std::size_t n = bytes.size() / 2;
    auto unit = [&](std::size_t i) {
        return static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    };
    std::string out;
    // A lower bound only: a unit gives one to three bytes, and a surrogate pair gives four.
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t u = unit(i);
        // The test on i + 1 keeps a high surrogate in the last place from reading past the end; it
        // falls through to the replacement below.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
            const std::uint32_t l = unit(i + 1);
            if (l >= 0xDC00 && l <= 0xDFFF) {
                // Each half carries ten bits above 0x10000. D83D DE00 gives 0x10000 + (0x3D << 10)
                // + 0x200 = 0x1F600.
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (l - 0xDC00));
                // The low half is used up here; without this step it would be seen again as
                // unpaired and add a U+FFFD.
                ++i;
                continue;
            }
        }
        // Only the unpaired unit is replaced. The unit after it is still looked at on its own in
        // the next round, so ordinary text behind a stray surrogate is kept.
        appendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
    }
    return out;
}

// Gives a text on one line that still shows every byte. The form without quotes, starting with
// hex:, is kept for bytes that are not UTF-8, so it can't be mistaken for a quoted text that
// happens to begin with the same letters.
std::string quotedText(std::string_view s)
{
    if (!isUtf8(s)) {
        static const char* digits = "0123456789abcdef";
        std::string out = "hex:";
        for (unsigned char c : s) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    }
    std::string out = "\"";
    // Taken as unsigned so that UTF-8 bytes from 0x80 up are copied as they are; as negative chars
    // they would pass the test for control characters.
    for (unsigned char c : s) {
        // The backslash is escaped too, so a stored backslash followed by x0a stays distinct from
        // an escaped line feed.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            // Four characters and the terminator, for example \x0a for a line feed.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

} // namespace

std::string DrwError::text() const
{
    const char* k = "bad format";
    switch (kind) {
    case Kind::EndOfFile: k = "end of file"; break;
    case Kind::BadFormat: k = "bad format"; break;
    case Kind::FileMissing: k = "file missing"; break;
    case Kind::FileUnreadable: k = "file unreadable"; break;
    }
    return reason.empty() ? std::string(k) : std::string(k) + ": " + reason;
}

// The low byte of the result is zero for any name: it starts at zero, the shifted character adds
// nothing to it, and 33 times zero stays zero. That leaves the byte free for the version. "AB"
// goes from 0x4100 to 0x86100 + 0x4200 = 0x8A300.
std::uint32_t classTag(std::string_view className)
{
    std::uint32_t tag = 0;
    for (char ch : className) {
        // Goes through signed char so that a character from 0x80 up is sign-extended on every
        // platform, whether or not plain char is signed there.
        const auto c = static_cast<std::int32_t>(static_cast<signed char>(ch));
        tag = (static_cast<std::uint32_t>(c) << 8) + 33u * tag;
    }
    return tag;
}

// --- reader ---------------------------------------------------------------

void ArchiveReader::fail(DrwError::Kind kind, std::string reason)
{
    throw ReadFailure{DrwError{kind, std::move(reason)}};
}

// Compares with what is left instead of adding n to the position, so a huge n can't wrap around.
// This relies on the position never passing the end of the span.
void ArchiveReader::need(std::size_t n, const char* what)
{
    if (n > remaining())
        fail(DrwError::Kind::EndOfFile, what);
}

std::uint8_t ArchiveReader::u8()
{
    need(1, "byte");
    return bytes_[pos_++];
}

std::uint16_t ArchiveReader::u16()
{
    need(2, "16-bit integer");
    const auto v = static_cast<std::uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
}

std::uint32_t ArchiveReader::u32()
{
    need(4, "32-bit integer");
    const std::uint32_t v = std::uint32_t(bytes_[pos_]) | (std::uint32_t(bytes_[pos_ + 1]) << 8)
                            | (std::uint32_t(bytes_[pos_ + 2]) << 16)
                            | (std::uint32_t(bytes_[pos_ + 3]) << 24);
    pos_ += 4;
    return v;
}

std::int32_t ArchiveReader::i32()
{
    return static_cast<std::int32_t>(u32());
}

// Returns a view into the reader's own input, not a copy; it lasts only as long as the bytes the
// reader was built on, so callers copy what they keep.
std::span<const std::uint8_t> ArchiveReader::readRaw(std::size_t n)
{
    need(n, "data block");
    auto s = bytes_.subspan(pos_, n);
    pos_ += n;
    return s;
}

// The length prefix: a byte below 0xFF; else a 16-bit length below 0xFFFF;
// else a 32-bit length. The 16-bit value 0xFFFE right after the first 0xFF
// is the UTF-16 tag, after which the prefix starts again counting 16-bit units.
std::size_t ArchiveReader::stringLength(bool& wide)
{
    // Set first, because the short prefix returns before any other assignment. Examples: 05 is 5
    // bytes, FF 2C 01 is 300 bytes, and FF FE FF 03 is 3 units of 16 bits, which string() turns
    // into 6 bytes.
    wide = false;
    std::uint8_t b = u8();
    if (b < 0xFF)
        return b;
    std::uint16_t w = u16();
    if (w == 0xFFFE) {
        wide = true;
        b = u8();
        if (b < 0xFF)
            return b;
        // After the tag 0xFFFE is no longer special: here it is an ordinary length of 65534 units.
        w = u16();
    }
    if (w < 0xFFFF)
        return w;
    const std::uint32_t d = u32();
    if (d == 0xFFFFFFFFu)
        fail(DrwError::Kind::BadFormat, "string length");
    return d;
}

std::string ArchiveReader::string()
{
    bool wide = false;
    const std::size_t length = stringLength(wide);
    // Taken in 64 bits because a length of 0x80000000 units doubled would wrap to zero in a 32-bit
    // size. The check against the remaining bytes also comes before the narrowing cast and before
    // anything is allocated.
    const std::uint64_t bytes = std::uint64_t(length) * (wide ? 2 : 1);
    if (bytes > remaining())
        fail(DrwError::Kind::EndOfFile, "string");
    const auto data = readRaw(static_cast<std::size_t>(bytes));
    if (wide)
        return utf16ToUtf8(data);
    return std::string(reinterpret_cast<const char*>(data.data()), data.size());
}

// With acceptAny any word counts as a marker; readPage passes false, so an unknown first word is
// left to be read as the background flag. The version returned is 0 to 255.
int readMarker(ArchiveReader& in, std::uint32_t tag, bool acceptAny)
{
    if (in.remaining() < 4)
        return -1;
    const std::size_t start = in.position();
    const std::uint32_t word = in.u32();
    if (upper24(word) == markerBase || upper24(word) == upper24(tag) || acceptAny)
        return static_cast<int>(word & 0xFFu);
    // Moves back only to where the word began, so the next read gets the same four bytes.
    in.seek(start);
    return -1;
}

namespace {

// One statement per field keeps the reads in stream order, which must match the object loop in
// writePage. A record takes at least 43 bytes: ten integers and three one-byte prefixes of empty
// strings.
DrwObject readObject(ArchiveReader& in)
{
    DrwObject o;
    o.type = in.i32();
    o.left = in.i32();
    o.top = in.i32();
    o.right = in.i32();
    o.bottom = in.i32();
    o.text1 = in.string();
    o.text2 = in.string();
    o.text3 = in.string();
    o.group = in.i32();
    o.code = in.i32();
    o.inputs = in.i32();
    o.outputs = in.i32();
    o.spare = in.i32();
    return o;
}

} // namespace

ReadResult readPage(std::span<const std::uint8_t> bytes)
{
    // The page is built in a local and moved into the result as the last step, so a failure
    // halfway leaves the result without a page instead of with a partly filled one.
    ReadResult result;
    try {
        ArchiveReader in(bytes);
        DrwPage page;
        page.versionRead = readMarker(in, classTag(pageClassName), false);
        page.backgroundFlag = in.i32();
        page.width = in.i32();
        page.height = in.i32();
        // Both sides are bounded and the product is taken in 64 bits, so a
        // size can neither wrap nor ask for more than the file still holds.
        if (page.width < 0 || page.height < 0 || page.width > maxPageSide || page.height > maxPageSide)
            ArchiveReader::fail(DrwError::Kind::BadFormat, "page size");
        const std::uint64_t pixelBytes = std::uint64_t(page.width) * std::uint64_t(page.height) * 4u;
        if (pixelBytes > in.remaining())
            ArchiveReader::fail(DrwError::Kind::BadFormat, "page size");
        const auto pixels = in.readRaw(static_cast<std::size_t>(pixelBytes));
        // Copied out, so that the page doesn't depend on the caller's buffer.
        page.pixels.assign(pixels.begin(), pixels.end());
        page.text1 = in.string();
        page.text2 = in.string();
        // Versions below 1 and files without a marker hold no third text; reading one there would
        // take the object count for a length prefix. Text 2 stands in for it.
        page.text3 = page.versionRead >= 1 ? in.string() : page.text2;
        // A zero or negative count gives no objects. The count is not used to reserve memory: a
        // count that is too large simply runs into the end of the data and fails. Bytes after the
        // last record are ignored.
        const std::int32_t count = in.i32();
        for (std::int32_t i = 0; i < count; ++i)
            page.objects.push_back(readObject(in));
        result.page = std::move(page);
    } catch (const ArchiveReader::ReadFailure& f) {
        result.error = f.error;
    } catch (const std::bad_alloc&) {
        result.error = DrwError{DrwError::Kind::BadFormat, "out of memory"};
    }
    return result;
}

ReadResult readPageFile(const std::filesystem::path& path)
{
    ReadResult result;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // A path whose status can't be read is reported in the same way as one that doesn't exist.
    if (ec || !std::filesystem::exists(status)) {
        result.error = DrwError{DrwError::Kind::FileMissing, path.string()};
        return result;
    }
    // Turns away directories and devices before opening, since on some platforms a directory opens
    // as a stream without an error.
    if (!std::filesystem::is_regular_file(status)) {
        result.error = DrwError{DrwError::Kind::FileUnreadable, path.string()};
        return result;
    }
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        result.error = DrwError{DrwError::Kind::FileUnreadable, path.string()};
        return result;
    }
    f.seekg(0, std::ios::end);
    const std::streamoff size = f.tellg();
    // tellg gives -1 when the seek or the query failed; cast to unsigned, it would look like an
    // enormous size.
    if (size < 0) {
        result.error = DrwError{DrwError::Kind::FileUnreadable, path.string()};
        return result;
    }
    if (std::uint64_t(size) > maxFileBytes) {
        result.error = DrwError{DrwError::Kind::BadFormat, "file size"};
        return result;
    }
    f.seekg(0, std::ios::beg);
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        result.error = DrwError{DrwError::Kind::BadFormat, "out of memory"};
        return result;
    }
    // Fails when fewer bytes arrive than were measured, for instance because the file shrank in
    // between. An empty file passes here and is refused by readPage as end of file.
    if (!f.read(reinterpret_cast<char*>(bytes.data()), size)) {
        result.error = DrwError{DrwError::Kind::FileUnreadable, path.string()};
        return result;
    }
    return readPage(bytes);
}

// --- writer ---------------------------------------------------------------

void ArchiveWriter::u32(std::uint32_t v)
{
    // Shifts out the lowest byte first, so the result doesn't depend on the byte order of the
    // machine.
    for (int i = 0; i < 4; ++i)
        out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void ArchiveWriter::raw(std::span<const std::uint8_t> bytes)
{
    out_.insert(out_.end(), bytes.begin(), bytes.end());
}

void ArchiveWriter::string(std::string_view s)
{
    const std::size_t n = s.size();
    if (n < 0xFF) {
        out_.push_back(static_cast<std::uint8_t>(n));
    } else if (n < 0xFFFE) {
        // The limit is 0xFFFE and not 0xFFFF because a reader takes that 16-bit value for the
        // UTF-16 tag. A text of 65534 bytes therefore gets the long prefix FF FF FF FE FF 00 00.
        out_.push_back(0xFF);
        out_.push_back(static_cast<std::uint8_t>(n));
        out_.push_back(static_cast<std::uint8_t>(n >> 8));
    } else {
        out_.push_back(0xFF);
        out_.push_back(0xFF);
        out_.push_back(0xFF);
        u32(static_cast<std::uint32_t>(n));
    }
    raw(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), n));
}

// Must give the same answer as readMarker with acceptAny off, because writePage relies on it to
// store text 3 exactly when readPage will look for it.
int markerVersion(const WriteOptions& options)
{
    switch (options.marker) {
    case WriteOptions::Marker::V1: return 1;
    case WriteOptions::Marker::V0: return 0;
    case WriteOptions::Marker::Tag: return 1;
    case WriteOptions::Marker::None: return -1;
    case WriteOptions::Marker::Raw:
        // A raw word of 0xBACDCD05 counts as version 5. A word that matches neither base is no
        // marker to the reader, which then takes it for the background flag, so that each later
        // field is read four bytes early.
        if (upper24(options.rawMarker) == markerBase
            || upper24(options.rawMarker) == upper24(classTag(pageClassName)))
            return static_cast<int>(options.rawMarker & 0xFFu);
        return -1;
    }
    return -1;
}

bool markerHasText3(const WriteOptions& options)
{
    return markerVersion(options) >= 1;
}

std::vector<std::uint8_t> writePage(const DrwPage& page, const WriteOptions& options)
{
    ArchiveWriter out;
    switch (options.marker) {
    case WriteOptions::Marker::V1: out.u32(markerV1); break;
    case WriteOptions::Marker::V0: out.u32(markerBase); break;
    // The tag's low byte is zero, so setting the lowest bit makes it version 1, which
    // markerVersion reports as well.
    case WriteOptions::Marker::Tag: out.u32(classTag(pageClassName) | 1u); break;
    case WriteOptions::Marker::None: break;
    case WriteOptions::Marker::Raw: out.u32(options.rawMarker); break;
    }
    out.i32(page.backgroundFlag);
    out.i32(page.width);
    out.i32(page.height);
    // Written without a length of its own; the reader works it out as width x height x 4, so the
    // vector must have exactly that size for the texts behind it to be found.
    out.raw(page.pixels);
    out.string(page.text1);
    out.string(page.text2);
    if (markerHasText3(options))
        out.string(page.text3);
    // A count given in the options changes only the stored number; the loop below still writes the
    // whole list. A count of 5 with two objects makes a file that ends too early, and a smaller
    // count makes the reader stop before the later records.
    out.i32(options.count ? *options.count : static_cast<std::int32_t>(page.objects.size()));
    for (const DrwObject& o : page.objects) {
        out.i32(o.type);
        out.i32(o.left);
        out.i32(o.top);
        out.i32(o.right);
        out.i32(o.bottom);
        out.string(o.text1);
        out.string(o.text2);
        out.string(o.text3);
        out.i32(o.group);
        out.i32(o.code);
        out.i32(o.inputs);
        out.i32(o.outputs);
        out.i32(o.spare);
    }
    return out.take();
}

// --- normalised form --------------------------------------------------------

bool isUtf8(std::string_view s)
{
    // Decodes one character per round: the lead byte sets how many continuation bytes follow (n)
    // and gives the top bits of the value. Empty text passes.
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            // Reached by a continuation byte in lead position and by lead bytes from 0xF8 up.
            return false;
        }
        // i + n is the index of the character's last byte, so a character cut off by the end of
        // the text is refused before it is read.
        if (i + n >= s.size())
            return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The smallest value that needs n continuation bytes, which refuses overlong forms: C0 80
        // decodes to 0, below the 0x80 required for n = 1.
        static constexpr std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

std::string normalize(const DrwPage& page)
{
    std::string out;
    // Each value must be free of line breaks for the one-line-per-field form to hold; quotedText
    // escapes them in the texts.
    auto line = [&](const std::string& name, const std::string& value) {
        out += name;
        out += " = ";
        out += value;
        out += '\n';
    };
    auto num = [](std::int64_t v) { return std::to_string(v); };
    line("version", page.versionRead < 0 ? std::string("none") : num(page.versionRead));
    line("background", num(page.backgroundFlag));
    line("width", num(page.width));
    line("height", num(page.height));
    line("pixels", num(static_cast<std::int64_t>(page.pixels.size())) + " bytes sha256 "
                       + sha256Hex(page.pixels));
    line("text1", quotedText(page.text1));
    line("text2", quotedText(page.text2));
    line("text3", quotedText(page.text3));
    line("objects", num(static_cast<std::int64_t>(page.objects.size())));
    for (std::size_t i = 0; i < page.objects.size(); ++i) {
        const DrwObject& o = page.objects[i];
        const std::string p = "objects[" + std::to_string(i) + "].";
        line(p + "type", num(o.type));
        line(p + "rect", num(o.left) + " " + num(o.top) + " " + num(o.right) + " " + num(o.bottom));
        line(p + "text1", quotedText(o.text1));
        line(p + "text2", quotedText(o.text2));
        line(p + "text3", quotedText(o.text3));
        line(p + "group", num(o.group));
        line(p + "code", num(o.code));
        line(p + "inputs", num(o.inputs));
        line(p + "outputs", num(o.outputs));
        line(p + "spare", num(o.spare));
    }
    return out;
}

// --- SHA-256 --------------------------------------------------------------

std::string sha256Hex(std::span<const std::uint8_t> bytes)
{
    static constexpr std::uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // n must lie between 1 and 31, since a shift by 32 would be undefined; the calls below keep to
    // that.
    auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    // Folds 64 bytes into h, so blocks must be passed in message order and p must have 64 readable
    // bytes.
    auto block = [&](const std::uint8_t* p) {
        std::uint32_t w[64];
        // Words are put together high byte first, the reverse of the archive's integers.
        for (int i = 0; i < 16; ++i)
            w[i] = (std::uint32_t(p[4 * i]) << 24) | (std::uint32_t(p[4 * i + 1]) << 16)
                   | (std::uint32_t(p[4 * i + 2]) << 8) | std::uint32_t(p[4 * i + 3]);
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
            const std::uint32_t ch = (e & f) ^ (~e & g);
            const std::uint32_t t1 = hh + s1 + ch + k[i] + w[i];
            const std::uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
            const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
            const std::uint32_t t2 = s0 + maj;
            hh = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
    };
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64)
        block(bytes.data() + i);
    // Room for the two blocks the padding can need. The zero fill is part of the padding, since
    // only the data, the 0x80 byte and the length are set below.
    std::array<std::uint8_t, 128> tail{};
    const std::size_t rest = n - i;
    for (std::size_t j = 0; j < rest; ++j)
        tail[j] = bytes[i + j];
    tail[rest] = 0x80;
    // Nine bytes must fit after the rest: the 0x80 byte and the 8-byte length. A rest of 55 fills
    // one block exactly; 56 needs a second.
    const std::size_t tailLen = rest + 9 <= 64 ? 64 : 128;
    // The length in bits of the whole input, not of the tail, stored high byte first at the very
    // end of the last block.
    const std::uint64_t bits = std::uint64_t(n) * 8;
    for (int j = 0; j < 8; ++j)
        tail[tailLen - 1 - j] = static_cast<std::uint8_t>(bits >> (8 * j));
    block(tail.data());
    if (tailLen == 128)
        block(tail.data() + 64);
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Takes the high four bits of each word first and keeps leading zeros, so the text has 64
    // digits whatever the value.
    for (std::uint32_t v : h)
        for (int s = 28; s >= 0; s -= 4)
            out += digits[(v >> s) & 15];
    return out;
}

} // namespace corvane::drw
