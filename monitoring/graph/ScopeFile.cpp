/*
 * Stores scope traces in a compact binary file and reads them back. Saving builds the whole image
 * in memory and then writes it; loading reads the whole file and then parses it. Fields carry no
 * tags, so Serialize and Parse must handle the same types in the same order. Point coordinates are
 * stored as text, with "Null" marking a point that has no value. Parsing fills a local result and
 * hands it over only once everything has been read and the indexes brought into range.
 */
#include "corvane/graph/ScopeFile.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::graph {

namespace {

// The table sizes the indexes refer to, with their defaults.
constexpr int kTimeSpans = 25, kOffsets = 17, kDivisions = 15, kWidths = 4;

// The upper end is exclusive here: with 25 time spans, 24 is kept and 25 becomes the fallback.
int inRange(int value, int size, int fallback)
{
    return value >= 0 && value < size ? value : fallback;
}

class Writer {
public:
    void i32(std::int32_t v) { raw(&v, 4); }
    void i16(std::int16_t v) { raw(&v, 2); }
    void f64(double v) { raw(&v, 8); }
    void str(std::string_view s)
    {
        // Short lengths take one byte, and 0xFF announces a longer form. A length of 300 is
        // written as FF 2C 01. The 16-bit form stops below 0xFFFE because Reader takes that value
        // as the mark of a wide-character string and 0xFFFF as the sign that a 32-bit length
        // follows.
        const std::size_t n = s.size();
        if (n < 0xFF) {
            out.push_back(static_cast<char>(n));
        } else if (n < 0xFFFE) {
            out.push_back('\xFF');
            i16(static_cast<std::int16_t>(static_cast<std::uint16_t>(n)));
        } else {
            out.push_back('\xFF');
            i16(static_cast<std::int16_t>(-1));
            i32(static_cast<std::int32_t>(static_cast<std::uint32_t>(n)));
        }
        out.append(s);
    }
    std::string out;

private:
    // The archive is little-endian, as is every machine this runs on.
    void raw(const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); }
};

// End means the bytes ran out; NotScope means they hold something this format does not accept.
// Parse words its error message accordingly.
enum class Fault { None, End, NotScope };

// Reads fields in sequence and remembers the first fault. After that, reads yield zero or an empty
// string and no longer advance, so a caller can read a run of fields and check once at the end. It
// does not own the bytes, which must outlive it and the views str() returns.
class Reader {
public:
    explicit Reader(std::string_view b) : bytes_(b) {}
    Fault fault = Fault::None;

    std::size_t left() const { return bytes_.size() - at_; }

    std::int32_t i32()
    {
        std::int32_t v = 0;
        raw(&v, 4);
        return v;
    }
    std::int16_t i16()
    {
        std::int16_t v = 0;
        raw(&v, 2);
        return v;
    }
    double f64()
    {
        double v = 0;
        raw(&v, 8);
        return v;
    }
    std::string_view str()
    {
        std::uint8_t b = 0;
        raw(&b, 1);
        std::uint64_t n = b;
        if (b == 0xFF) {
            std::uint16_t w = 0;
            raw(&w, 2);
            n = w;
            if (w == 0xFFFE) // a wide-character string: not ours
                return fail(Fault::NotScope);
            if (w == 0xFFFF) {
                std::uint32_t d = 0;
                raw(&d, 4);
                n = d;
                if (d == 0xFFFFFFFFu) // the 64-bit length form
                    return fail(Fault::NotScope);
            }
        }
        // If the length itself could not be read, n means nothing and must not be used.
        if (fault != Fault::None)
            return {};
        // Compared with what is left rather than by adding to the position, so a huge length
        // cannot overflow the sum.
        if (n > left())
            return fail(Fault::End);
        const std::string_view s = bytes_.substr(at_, n);
        at_ += n;
        return s;
    }

private:
    // Keeps an earlier fault, since the first one tells what really stopped the reading.
    std::string_view fail(Fault f)
    {
        if (fault == Fault::None)
            fault = f;
        return {};
    }
    void raw(void* p, std::size_t n)
    {
        if (fault != Fault::None)
            return;
        if (n > left()) {
            fault = Fault::End;
            return;
        }
        // Copied bytewise because fields follow strings of varying length and may not be aligned.
        std::memcpy(p, bytes_.data() + at_, n);
        at_ += n;
    }

    std::string_view bytes_;
    std::size_t at_ = 0;
};

double parseNumber(std::string_view text)
{
    // A decimal comma becomes a point; texts without one are read in place.
    std::string copy;
    // The copy is declared outside this block because text goes on pointing into it until the
    // number is parsed.
    if (text.find(',') != std::string_view::npos) {
        copy.assign(text);
        std::replace(copy.begin(), copy.end(), ',', '.');
        text = copy;
    }
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars accepts neither leading blanks nor a plus sign, so both are skipped first.
    while (first != last && (*first == ' ' || *first == '\t'))
        ++first;
    if (first != last && *first == '+')
        ++first;
    double v = 0;
    // Text after the number is ignored, so "1,5 V" gives 1.5. Text with no number, or one out of
    // range for a double, gives 0.
    if (std::from_chars(first, last, v).ec != std::errc())
        return 0;
    return v;
}

} // namespace

// Gives the shortest text that reads back as the same double, always with a decimal point whatever
// the locale. Such a text fits easily in the buffer.
std::string CScopeFile::NumberText(double value)
{
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

std::string CScopeFile::Serialize(const ScopeData& d)
{
    Writer w;
    w.i32(kScopeMagic);
    w.i32(d.elapsedSeconds);
    w.i32(d.timeSpanIndex);
    w.f64(d.yMax);
    w.f64(d.yMin);
    for (const ScopeChannel& c : d.channels) {
        w.i32(c.on);
        w.i32(c.id);
        w.i16(c.addr);
        w.i32(c.addrIndex);
        w.str(c.idName);
        w.str(c.addrName);
        w.i32(c.offsetIndex);
        w.i32(c.divIndex);
        w.i32(static_cast<std::int32_t>(c.colour));
        w.i32(c.widthIndex);
        w.i32(c.graphIndex);
    }
    w.i32(d.graphCount);
    w.i32(d.multiGraph);
    // The file holds a single point count for all channels, so the longest trace among those
    // switched on sets it. Channels that are off store no points.
    std::size_t count = 0;
    for (std::size_t n = 0; n < d.channels.size(); ++n)
        if (d.channels[n].on)
            count = std::max(count, d.points[n].size());
    w.i32(static_cast<std::int32_t>(count));
    for (std::size_t n = 0; n < d.channels.size(); ++n) {
        if (!d.channels[n].on)
            continue;
        const auto& trace = d.points[n];
        for (const ScopePoint& p : trace) {
            w.str(NumberText(p.x));
            w.str(p.y ? NumberText(*p.y) : std::string("Null"));
        }
        // Shorter traces are padded to the common count. If the traces have 3 and 1 points, the
        // second gets two "Null" pairs at its last x; an empty trace is padded at x 0. After
        // loading, the padding appears as points without a value.
        const std::string lastX = NumberText(trace.empty() ? 0.0 : trace.back().x);
        for (std::size_t k = trace.size(); k < count; ++k) {
            w.str(lastX);
            w.str("Null");
        }
    }
    return std::move(w.out);
}

bool CScopeFile::Save(const std::filesystem::path& path, const ScopeData& data, std::string* error)
{
    // Built before the file is opened, because opening cuts an existing file to zero length.
    const std::string bytes = Serialize(data);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = "Cannot open file " + path.string();
        return false;
    }
    std::size_t done = 0;
    // write may accept only part of the data, so each round continues from where the last one
    // stopped.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    // The result of close counts too, since some file systems report a failed write only then.
    const bool closed = ::close(fd) == 0;
    if (done != bytes.size() || !closed) {
        *error = "Cannot write file " + path.string();
        return false;
    }
    return true;
}

bool CScopeFile::Parse(std::string_view bytes, const std::string& name, ScopeData* out,
                       std::string* error)
{
    Reader r(bytes);
    ScopeData d;
    const auto refuse = [&](Fault f) {
        *error = f == Fault::End ? "Unexpected end of file " + name : name + " is not a scope file";
        return false;
    };
    // On input shorter than four bytes the magic reads as 0, so the fault is consulted to report a
    // cut-off file rather than a foreign one.
    if (r.i32() != kScopeMagic)
        return refuse(r.fault == Fault::End ? Fault::End : Fault::NotScope);
    d.elapsedSeconds = r.i32();
    d.timeSpanIndex = r.i32();
    d.yMax = r.f64();
    d.yMin = r.f64();
    for (ScopeChannel& c : d.channels) {
        c.on = r.i32();
        c.id = r.i32();
        c.addr = r.i16();
        c.addrIndex = r.i32();
        c.idName = std::string(r.str());
        c.addrName = std::string(r.str());
        c.offsetIndex = r.i32();
        c.divIndex = r.i32();
        c.colour = static_cast<std::uint32_t>(r.i32());
        c.widthIndex = r.i32();
        c.graphIndex = r.i32();
    }
    d.graphCount = r.i32();
    d.multiGraph = r.i32();
    const std::int32_t count = r.i32();
    // One check covers the whole header, because the reader keeps its first fault. It must come
    // before count is used.
    if (r.fault != Fault::None)
        return refuse(r.fault);
    // Needed to test count against the bytes left before memory is reserved. With two channels on,
    // a count of 1000 needs at least 4000 more bytes; a damaged count is refused here instead of
    // causing a huge allocation.
    int onChannels = 0;
    for (const ScopeChannel& c : d.channels)
        onChannels += c.on ? 1 : 0;
    // Each pair takes at least two length bytes.
    if (count < 0 || static_cast<std::uint64_t>(count) * 2 * onChannels > r.left())
        return refuse(Fault::NotScope);
    for (std::size_t n = 0; n < d.channels.size(); ++n) {
        if (!d.channels[n].on)
            continue;
        auto& trace = d.points[n];
        trace.reserve(static_cast<std::size_t>(count));
        for (std::int32_t k = 0; k < count; ++k) {
            // Read in separate statements because x must be taken before y.
            const std::string_view x = r.str();
            const std::string_view y = r.str();
            if (r.fault != Fault::None)
                return refuse(r.fault);
            ScopePoint p;
            p.x = parseNumber(x);
            // Only the exact text "Null" leaves y empty; other text that is not a number becomes
            // 0.
            if (y != "Null")
                p.y = parseNumber(y);
            trace.push_back(p);
        }
    }
    // Stray indexes do not refuse the file; they get defaults. The graph count is settled before
    // the channels because it limits their graph index.
    d.timeSpanIndex = inRange(d.timeSpanIndex, kTimeSpans, 5);
    if (d.graphCount < 1 || d.graphCount > 4)
        d.graphCount = 1;
    for (ScopeChannel& c : d.channels) {
        c.offsetIndex = inRange(c.offsetIndex, kOffsets, 8);
        c.divIndex = inRange(c.divIndex, kDivisions, 5);
        c.widthIndex = inRange(c.widthIndex, kWidths, 0);
        c.graphIndex = inRange(c.graphIndex, d.graphCount, 0);
    }
    *out = std::move(d);
    return true;
}

bool CScopeFile::Load(const std::filesystem::path& path, ScopeData* out, std::string* error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "Cannot open file " + path.string();
        return false;
    }
    std::string bytes;
    // The size only reserves memory. Reading goes on until read returns 0, so a wrong or
    // unavailable size does no harm.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    bool failed = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (failed) {
        *error = "Cannot open file " + path.string();
        return false;
    }
    return Parse(bytes, path.string(), out, error);
}

} // namespace corvane::graph
