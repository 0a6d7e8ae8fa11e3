/*
 * Reads and writes three little-endian file kinds that share one frame: a four-byte magic, a major
 * version, a header length, the header fields, the entries and a closing CRC-32. Reading goes from
 * readFile, which bounds the size, to the decode overload for the record type, which checks frame,
 * count, exact length and checksum before it takes any entry. Writing runs the record's check,
 * encodes it in memory and hands the image to replaceFile, which swaps it in through a temporary
 * file. System calls on these paths go through a replaceable FileOps object. Failures come back as
 * an Outcome with a code and a reason.
 */
#include "ParmFormats.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace corvane::parmman {

namespace {

constexpr std::size_t frameSize = 4 + 2 + 2;   // magic, major, header length
constexpr std::size_t crcSize = 4;

// A user-group entry is one 32-bit number; the other two kinds store an address and a value, 32
// bits each.
std::size_t entrySize(Format format)
{
    return format == Format::Cus ? 4 : 8;
}

std::string number(long long v)
{
    return std::to_string(v);
}

// ---- Little-endian words ----
std::uint16_t getU16(std::span<const std::uint8_t> b, std::size_t at)
{
    // Neither this nor getU32 checks bounds, so callers must have checked the size of the span
    // first.
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t getU32(std::span<const std::uint8_t> b, std::size_t at)
{
    // Each byte is widened before its shift; a byte of 0x80 or more shifted by 24 as a plain int
    // would reach the sign bit.
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::int32_t getI32(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::int32_t>(getU32(b, at));
}

void putU16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    // Low byte first, the order getU32 expects: 0x0102 is written as 02 01 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void putI32(std::vector<std::uint8_t>& out, std::int32_t v)
{
    putU32(out, static_cast<std::uint32_t>(v));
}

// The frame around the fields and the body: magic, major, header length;
// the checksum is appended by finish().
std::vector<std::uint8_t> start(Format format, std::size_t bodyBytes)
{
    std::vector<std::uint8_t> out;
    // Reserves the exact final size, so appending does not reallocate. A parameter file of 100
    // values takes 8 + 20 + 800 + 4 = 832 bytes.
    out.reserve(frameSize + headerFieldsOf(format) + bodyBytes + crcSize);
    const char* magic = magicOf(format);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(magic[i]));
    putU16(out, formatMajor);
    putU16(out, static_cast<std::uint16_t>(headerFieldsOf(format)));
    return out;
}

std::vector<std::uint8_t> finish(std::vector<std::uint8_t> out)
{
    // The sum covers everything written so far, magic included, so nothing may be appended or
    // changed after this call.
    putU32(out, crc32(out));
    return out;
}

// The frame of an image, checked up to the fields: where the fields start
// and how many bytes they take.
struct Frame {
    // The fields follow the fixed eight bytes directly; the entries begin headerLength bytes
    // further on.
    std::size_t fields = frameSize;
    std::size_t headerLength = 0;
};

Outcome damaged(std::string reason)
{
    return {HXPM_DAMAGED, std::move(reason)};
}

Outcome readFrame(std::span<const std::uint8_t> bytes, Format format, Frame& frame)
{
    // The magic is judged first, so a foreign or very short file is reported as another format
    // rather than as damaged.
    if (bytes.size() < 4 || std::memcmp(bytes.data(), magicOf(format), 4) != 0)
        return {HXPM_NOT_THIS_FORMAT, std::string("not a ") + nameOf(format)};
    // This must precede the reads at offsets 4 and 6, which would otherwise run past a short
    // image.
    if (bytes.size() < frameSize + crcSize)
        return damaged("shorter than the frame (" + number(static_cast<long long>(bytes.size())) +
                       " bytes)");
    const std::uint16_t major = getU16(bytes, 4);
    // A newer major is refused before the header length is judged, because the length rule below
    // is that of the known format.
    if (major > formatMajor)
        return {HXPM_NEWER_FORMAT, "format version " + number(major) + " is newer than " +
                                       number(formatMajor)};
    if (major == 0)
        return damaged("format version 0");
    frame.headerLength = getU16(bytes, 6);
    // A header longer than the known fields is accepted; decode skips the surplus by starting the
    // entries at the stated length.
    if (frame.headerLength < headerFieldsOf(format) || frame.headerLength > maxHeaderLength)
        return damaged("header length " + number(static_cast<long long>(frame.headerLength)) +
                       " outside " + number(static_cast<long long>(headerFieldsOf(format))) +
                       " to " + number(maxHeaderLength));
    // After this the known fields can be read without a further bounds check, which decode relies
    // on to fetch the count.
    if (bytes.size() < frameSize + frame.headerLength + crcSize)
        return damaged("shorter than its header");
    return {};
}

// The size the count gives, and the checksum.
Outcome checkLengthAndSum(std::span<const std::uint8_t> bytes, Format format, const Frame& frame,
                          int count)
{
    // The count must have passed checkCount, since a negative one would become huge in the cast. A
    // user group of 3 numbers with a 16-byte header makes 8 + 16 + 12 + 4 = 40 bytes.
    const std::size_t expected = frameSize + frame.headerLength +
                                 static_cast<std::size_t>(count) * entrySize(format) + crcSize;
    if (bytes.size() != expected)
        return damaged(number(static_cast<long long>(bytes.size())) + " bytes where count " +
                       number(count) + " makes " + number(static_cast<long long>(expected)));
    // The stored sum occupies the last four bytes and is left out of the computation.
    const std::size_t sumAt = bytes.size() - crcSize;
    if (crc32(bytes.first(sumAt)) != getU32(bytes, sumAt))
        return damaged("checksum mismatch");
    return {};
}

Outcome checkCount(long long count, bool hundreds)
{
    // Parameter files hold whole groups of 100 slots, so 0 and 250 are refused while 300 passes if
    // maxEntries allows it. The other kinds may be empty.
    if (hundreds) {
        if (count < 100 || count > maxEntries || count % 100 != 0)
            return damaged("count " + number(count) + " is not a multiple of 100 from 100 to " +
                           number(maxEntries));
    } else if (count < 0 || count > maxEntries) {
        return damaged("count " + number(count) + " outside 0 to " + number(maxEntries));
    }
    return {};
}

Outcome checkNumber(std::int32_t n, std::size_t position)
{
    // Numbers serve as indexes into tables of maxEntries places, so maxEntries itself is already
    // out of range.
    if (n < 0 || n >= maxEntries)
        return damaged("parameter number " + number(n) + " at entry " +
                       number(static_cast<long long>(position)) + " outside 0 to " +
                       number(maxEntries - 1));
    return {};
}

// ---- The file operations ----
FileOps realOps;
// Null selects realOps. The object is not owned here.
std::atomic<FileOps*> installedOps{nullptr};
// Shared by all threads of the process, so two simultaneous writes do not pick the same temporary
// name.
std::atomic<unsigned> temporaryCounter{0};

FileOps& ops()
{
    // The pointer is loaded anew for every operation, so an exchange in the middle of a read or
    // write affects its remaining steps.
    FileOps* installed = installedOps.load();
    return installed ? *installed : realOps;
}

std::string errorText(int error)
{
    return std::strerror(error);
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than offered, so the loop continues from where the last one
        // stopped.
        const ssize_t n = ops().write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            // A write of zero bytes sets no errno, yet the caller reports errno on failure;
            // without this it could show a stale error, and retrying could loop forever.
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string folderOf(const std::string& path)
{
    // "a/b.par" gives "a", "/b.par" gives "/" and "b.par" gives ".", so the result can always be
    // opened as a folder.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// The type of the record picks the decode overload, while format sets the size limit and must name
// the same kind. If readFile fails, out is left untouched; decode resets it.
template <class Record>
Outcome readRecord(const char* path, Format format, Record& out)
{
    if (!path)
        return {HXPM_BAD_ARGUMENT, "no path"};
    std::vector<std::uint8_t> bytes;
    Outcome r = readFile(path, maxFileSize(format), bytes);
    if (!r.ok())
        return r;
    return decode(bytes, out);
}

template <class Record>
Outcome writeRecord(const char* path, const Record& record)
{
    if (!path || !*path)
        return {HXPM_BAD_ARGUMENT, "no path"};
    // Checking before encoding means a record that could not be read back never reaches the disk.
    Outcome r = check(record);
    if (!r.ok()) {
        // The checks speak of damaged files, but here the bad data came from the caller; the code
        // changes and the reason text stays.
        r.code = HXPM_BAD_ARGUMENT;
        return r;
    }
    const std::vector<std::uint8_t> bytes = encode(record);
    return replaceFile(path, bytes);
}

} // namespace

// Serves both as the header length written and as the least length accepted when reading, so it
// must match the fields that encode and decode handle.
std::size_t headerFieldsOf(Format format)
{
    switch (format) {
    case Format::Hxp:
        return 5 * 4;
    case Format::Cus:
        return 4 * 4;
    case Format::Par:
        return 3 * 4;
    }
    return 0;
}

const char* magicOf(Format format)
{
    switch (format) {
    case Format::Hxp:
        return "CVPF";
    case Format::Cus:
        return "CVUG";
    case Format::Par:
        return "CVOP";
    }
    return "";
}

const char* nameOf(Format format)
{
    switch (format) {
    case Format::Hxp:
        return "parameter file";
    case Format::Cus:
        return "user-group file";
    case Format::Par:
        return "RK2 parameter file";
    }
    return "";
}

// Allows for the longest accepted header, not just the known fields, so that a file with extra
// header fields is not refused for its size.
std::size_t maxFileSize(Format format)
{
    return frameSize + maxHeaderLength + static_cast<std::size_t>(maxEntries) * entrySize(format) +
           crcSize;
}

// The usual reflected CRC-32. The inversions at both ends let a call continue an earlier one:
// passing the sum of the first part as crc gives the sum of both parts together.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc)
{
    // Built on the first call; the language guarantees that concurrent first calls initialise it
    // once.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (const std::uint8_t b : bytes)
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Looks at the magic alone, so a damaged file is still recognised. When nothing matches, format
// keeps its old value.
bool sniff(std::span<const std::uint8_t> bytes, Format& format)
{
    for (const Format f : {Format::Hxp, Format::Cus, Format::Par}) {
        if (bytes.size() >= 4 && std::memcmp(bytes.data(), magicOf(f), 4) == 0) {
            format = f;
            return true;
        }
    }
    return false;
}

// ---- Checks ----
Outcome check(const ParmFile& file)
{
    const auto count = static_cast<long long>(file.values.size());
    if (Outcome r = checkCount(count, true); !r.ok())
        return r;
    // The total may be below the count because slots without a parameter are stored too; it cannot
    // exceed the number of slots.
    if (file.parameterTotal < 0 || file.parameterTotal > count)
        return damaged("parameter total " + number(file.parameterTotal) + " outside 0 to " +
                       number(count));
    return {};
}

Outcome check(const UserGroup& group)
{
    if (Outcome r = checkCount(static_cast<long long>(group.numbers.size()), false); !r.ok())
        return r;
    // Unlike the RK2 check, this one lets a number appear more than once.
    for (std::size_t i = 0; i < group.numbers.size(); ++i) {
        if (Outcome r = checkNumber(group.numbers[i], i); !r.ok())
            return r;
    }
    return {};
}

Outcome check(const OldParmFile& file)
{
    if (file.modelCode != rk2ModelCode)
        return {HXPM_OTHER_MODEL, "model code " + number(file.modelCode) + " is not RK2's (" +
                                      number(rk2ModelCode) + ")"};
    if (Outcome r = checkCount(static_cast<long long>(file.entries.size()), false); !r.ok())
        return r;
    std::vector<bool> seen(maxEntries, false);
    for (std::size_t i = 0; i < file.entries.size(); ++i) {
        // nAddr holds a parameter number in this kind of file. It must pass checkNumber before it
        // indexes seen.
        const std::int32_t n = file.entries[i].nAddr;
        if (Outcome r = checkNumber(n, i); !r.ok())
            return r;
        if (seen[static_cast<std::size_t>(n)])
            return damaged("parameter number " + number(n) + " appears twice");
        seen[static_cast<std::size_t>(n)] = true;
    }
    return {};
}

// ---- Images ----
std::vector<std::uint8_t> encode(const ParmFile& file)
{
    // The fields must be put in the order of the offsets decode uses: model at 0, data file
    // version at 4, code version at 8, total at 12 and count at 16. No check is made here;
    // writeRecord does that beforehand.
    std::vector<std::uint8_t> out = start(Format::Hxp, file.values.size() * 8);
    putI32(out, file.modelCode);
    putI32(out, file.dataFileVersion);
    putI32(out, file.codeVersion);
    putI32(out, file.parameterTotal);
    putI32(out, static_cast<std::int32_t>(file.values.size()));
    for (const S_PARM_VALUE& v : file.values) {
        putI32(out, v.nAddr);
        putI32(out, v.nValue);
    }
    return finish(std::move(out));
}

std::vector<std::uint8_t> encode(const UserGroup& group)
{
    std::vector<std::uint8_t> out = start(Format::Cus, group.numbers.size() * 4);
    putI32(out, group.modelCode);
    putI32(out, group.dataFileVersion);
    putI32(out, group.codeVersion);
    putI32(out, static_cast<std::int32_t>(group.numbers.size()));
    for (const std::int32_t n : group.numbers)
        putI32(out, n);
    return finish(std::move(out));
}

std::vector<std::uint8_t> encode(const OldParmFile& file)
{
    std::vector<std::uint8_t> out = start(Format::Par, file.entries.size() * 8);
    // This header has no data file version, so the code version sits at offset 4 and the count at
    // 8.
    putI32(out, file.modelCode);
    putI32(out, file.codeVersion);
    putI32(out, static_cast<std::int32_t>(file.entries.size()));
    for (const S_PARM_VALUE& e : file.entries) {
        putI32(out, e.nAddr);
        putI32(out, e.nValue);
    }
    return finish(std::move(out));
}

Outcome decode(std::span<const std::uint8_t> bytes, ParmFile& out)
{
    // Cleared first and filled only after the last check, so a failed decode leaves an empty
    // record instead of a partial one.
    out = {};
    Frame frame;
    if (Outcome r = readFrame(bytes, Format::Hxp, frame); !r.ok())
        return r;
    const std::size_t f = frame.fields;
    // The count is read ahead of the other fields because the expected size depends on it.
    const std::int32_t count = getI32(bytes, f + 16);
    if (Outcome r = checkCount(count, true); !r.ok())
        return r;
    // Must come before the resize and the entry loop: it proves that the image holds exactly count
    // entries.
    if (Outcome r = checkLengthAndSum(bytes, Format::Hxp, frame, count); !r.ok())
        return r;
    ParmFile file;
    file.modelCode = getI32(bytes, f);
    file.dataFileVersion = getI32(bytes, f + 4);
    file.codeVersion = getI32(bytes, f + 8);
    file.parameterTotal = getI32(bytes, f + 12);
    file.values.resize(static_cast<std::size_t>(count));
    // Starts from the length the file states, not from the known field size, so additional header
    // fields are stepped over.
    std::size_t at = f + frame.headerLength;
    for (S_PARM_VALUE& v : file.values) {
        v.nAddr = getI32(bytes, at);
        v.nValue = getI32(bytes, at + 4);
        at += 8;
    }
    // The count is known to be good by now; what this adds is the test of the parameter total.
    if (Outcome r = check(file); !r.ok())
        return r;
    out = std::move(file);
    return {};
}

Outcome decode(std::span<const std::uint8_t> bytes, UserGroup& out)
{
    out = {};
    Frame frame;
    if (Outcome r = readFrame(bytes, Format::Cus, frame); !r.ok())
        return r;
    const std::size_t f = frame.fields;
    const std::int32_t count = getI32(bytes, f + 12);
    if (Outcome r = checkCount(count, false); !r.ok())
        return r;
    if (Outcome r = checkLengthAndSum(bytes, Format::Cus, frame, count); !r.ok())
        return r;
    UserGroup group;
    group.modelCode = getI32(bytes, f);
    group.dataFileVersion = getI32(bytes, f + 4);
    group.codeVersion = getI32(bytes, f + 8);
    group.numbers.resize(static_cast<std::size_t>(count));
    std::size_t at = f + frame.headerLength;
    for (std::int32_t& n : group.numbers) {
        n = getI32(bytes, at);
        at += 4;
    }
    // A matching checksum says nothing about ranges, so the numbers are still checked one by one.
    if (Outcome r = check(group); !r.ok())
        return r;
    out = std::move(group);
    return {};
}

Outcome decode(std::span<const std::uint8_t> bytes, OldParmFile& out)
{
    out = {};
    Frame frame;
    if (Outcome r = readFrame(bytes, Format::Par, frame); !r.ok())
        return r;
    const std::size_t f = frame.fields;
    const std::int32_t count = getI32(bytes, f + 8);
    if (Outcome r = checkCount(count, false); !r.ok())
        return r;
    if (Outcome r = checkLengthAndSum(bytes, Format::Par, frame, count); !r.ok())
        return r;
    OldParmFile file;
    file.modelCode = getI32(bytes, f);
    file.codeVersion = getI32(bytes, f + 4);
    file.entries.resize(static_cast<std::size_t>(count));
    std::size_t at = f + frame.headerLength;
    for (S_PARM_VALUE& e : file.entries) {
        e.nAddr = getI32(bytes, at);
        e.nValue = getI32(bytes, at + 4);
        at += 8;
    }
    // Model code, number range and duplicates are judged after the checksum, so a corrupted model
    // code is reported as damage and not as another model.
    if (Outcome r = check(file); !r.ok())
        return r;
    out = std::move(file);
    return {};
}

// ---- Files ----
FileOps::~FileOps() = default;

int FileOps::stat(const char* path, struct ::stat* info)
{
    // The leading :: reaches the system function; without it the name would find this member,
    // which would call itself. The wrappers below follow the same pattern.
    return ::stat(path, info);
}

int FileOps::open(const char* path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

ssize_t FileOps::read(int fd, void* buffer, std::size_t size)
{
    return ::read(fd, buffer, size);
}

ssize_t FileOps::write(int fd, const void* buffer, std::size_t size)
{
    return ::write(fd, buffer, size);
}

int FileOps::fchmod(int fd, mode_t mode)
{
    return ::fchmod(fd, mode);
}

int FileOps::fsync(int fd)
{
    return ::fsync(fd);
}

int FileOps::close(int fd)
{
    return ::close(fd);
}

int FileOps::rename(const char* from, const char* to)
{
    return ::rename(from, to);
}

int FileOps::unlink(const char* path)
{
    return ::unlink(path);
}

// Passing null brings back the real calls. The object must outlive every operation that may still
// use it.
void installFileOps(FileOps* fileOps)
{
    installedOps.store(fileOps);
}

Outcome readFile(const char* path, std::size_t limit, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    struct ::stat info {};
    if (ops().stat(path, &info) != 0)
        return {HXPM_UNREADABLE, errorText(errno)};
    // A directory, a device or a pipe is no file of ours (a pipe would block).
    if (!S_ISREG(info.st_mode))
        return {HXPM_UNREADABLE, "not a regular file"};
    // Refusing by the reported size avoids opening and reading a file that cannot be valid.
    if (static_cast<unsigned long long>(info.st_size) > limit)
        return damaged(number(static_cast<long long>(info.st_size)) +
                       " bytes, longer than any valid file (" +
                       number(static_cast<long long>(limit)) + ")");
    const int fd = ops().open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return {HXPM_UNREADABLE, errorText(errno)};
    // Reads one byte past the limit, so that a file that grew since the
    // stat is still refused rather than cut.
    bytes.resize(limit + 1);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ops().read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // errno is saved because close may overwrite it before the text is made.
            const int error = errno;
            ops().close(fd);
            bytes.clear();
            return {HXPM_UNREADABLE, errorText(error)};
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ops().close(fd);
    bytes.resize(done);
    // The extra byte was filled, so the file is over the limit even though stat reported an
    // acceptable size.
    if (done > limit) {
        bytes.clear();
        return damaged("longer than any valid file");
    }
    return {};
}

Outcome replaceFile(const char* path, std::span<const std::uint8_t> bytes)
{
    const std::string target = path;
    struct ::stat old {};
    bool existed = false;
    // A missing target is fine and simply means a new file; other stat errors end the call before
    // anything is created.
    if (ops().stat(path, &old) == 0) {
        if (S_ISDIR(old.st_mode))
            return {HXPM_WRITE_FAILED, "is a directory"};
        existed = S_ISREG(old.st_mode);
    } else if (errno != ENOENT) {
        return {HXPM_WRITE_FAILED, errorText(errno)};
    }

    // A new file gets the bits the umask leaves; a replaced one is created
    // private and then given the old file's bits.
    const std::string base = target + ".tmp-" + number(::getpid()) + "-";
    std::string temporary;
    int fd = -1;
    // O_EXCL makes open fail on a name that exists, such as a leftover from an earlier process
    // with the same id. Then the next number is tried, up to 100 times; other errors end the call
    // at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = base + number(++temporaryCounter);
        fd = ops().open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        existed ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            return {HXPM_WRITE_FAILED, errorText(errno)};
    }
    if (fd < 0)
        return {HXPM_WRITE_FAILED, "no free temporary name"};

    // The order matters: the mode is set before any data is written, and the data is flushed
    // before the rename, so the new name does not come to stand for unflushed contents. The chain
    // stops at the first failure, which leaves that step's errno for the next line.
    bool ok = (!existed || ops().fchmod(fd, old.st_mode & 07777) == 0) && writeAll(fd, bytes) &&
              ops().fsync(fd) == 0;
    int error = ok ? 0 : errno;
    // The descriptor is closed on either path, but a close error counts only if nothing failed
    // earlier, so the first cause is the one reported.
    if (ops().close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // The temporary file lies in the target's own folder because rename cannot cross file systems.
    // Readers see either the old file or the complete new one.
    if (ok && ops().rename(temporary.c_str(), path) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        // Removes the temporary file; the target has not been touched on this path. The saved
        // error is reported, as unlink may change errno.
        ops().unlink(temporary.c_str());
        return {HXPM_WRITE_FAILED, errorText(error)};
    }
    // The rename is done: flushing the folder makes it last; a folder that
    // cannot be flushed does not undo the write.
    const int dir = ops().open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dir >= 0) {
        ops().fsync(dir);
        ops().close(dir);
    }
    return {};
}

Outcome readParmFile(const char* path, ParmFile& out)
{
    return readRecord(path, Format::Hxp, out);
}

Outcome readUserGroup(const char* path, UserGroup& out)
{
    return readRecord(path, Format::Cus, out);
}

Outcome readOldParmFile(const char* path, OldParmFile& out)
{
    return readRecord(path, Format::Par, out);
}

Outcome writeParmFile(const char* path, const ParmFile& file)
{
    // The record type selects the check and encode overloads, so no format has to be passed as it
    // is for reading.
    return writeRecord(path, file);
}

Outcome writeUserGroup(const char* path, const UserGroup& group)
{
    return writeRecord(path, group);
}

Outcome writeOldParmFile(const char* path, const OldParmFile& file)
{
    return writeRecord(path, file);
}

void report(const char* path, const std::string& reason)
{
    // A null path is replaced because printing a null string with %s is undefined.
    std::fprintf(stderr, "hxParmMan: %s: %s\n", path ? path : "(null)", reason.c_str());
}

} // namespace corvane::parmman
