#include "hxdatafile/DataFileLoader.h"

#include "corvane/storage.h"
#include "corvane/text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string_view>

namespace corvane::datafile {

// Records are copied into memory as stored: little-endian integers.
static_assert(std::endian::native == std::endian::little);

namespace {

// A count above this is honoured only as far as its stream holds records.
constexpr std::int64_t countLimit = 65536;
// The zero-filled records a whole file may ask for.
constexpr std::int64_t zeroFillLimit = 65536;
// Streams are read in pieces of this size, so that a count far beyond the
// stream's data never turns into one huge buffer.
constexpr std::size_t readPiece = 64 * 1024;

using Title = char[30];

// Whether `name` is "Group-<n>" (ASCII case aside) with n in canonical
// decimal; gives n.
std::optional<std::int64_t> groupIndex(std::string_view name)
{
    constexpr std::string_view prefix = "Group-";
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 10 ||
        !text::equalsNoCase(name.substr(0, prefix.size()), prefix))
        return std::nullopt;
    const std::string_view digits = name.substr(prefix.size());
    if (digits.size() > 1 && digits.front() == '0')
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// A title 0x05 'C' or 0x05 'F' stands for the degree sign and that letter.
// The degree sign is U+00B0 in UTF-8 (C2 B0). 'C' takes the whole text with
// its terminator; 'F' rewrites the first three bytes and keeps the rest.
void fixDegreeSign(char* title)
{
    if (title[0] != '\x05')
        return;
    if (title[1] == 'C') {
        std::memcpy(title, "\xC2\xB0" "C", 4);
    } else if (title[1] == 'F') {
        std::memcpy(title, "\xC2\xB0" "F", 3);
    }
}

} // namespace

std::string DamageNote::text() const
{
    return storage + "/" + stream + ": " + count + ": stored " + text::formatInt(stored) +
           ", used " + text::formatInt(used);
}

std::string damageLine(const std::string& path, const std::vector<DamageNote>& notes)
{
    if (notes.empty())
        return {};
    std::string line = "hxDataFileReader: " + path + ": ";
    for (std::size_t i = 0; i < notes.size(); ++i)
        line += (i ? "; " : "") + notes[i].text();
    return line;
}

// Reads the storages of one open file into a CDataFileInfo.
class DataFileReading {
public:
    DataFileReading(storage::Reader& reader, CDataFileInfo& info, LoadResult& result)
        : reader_(reader), info_(info), result_(result)
    {
    }

    void run()
    {
        info_.clear();
        inStorage("Device Spec", [this] { readDevice(); });
        inStorage("IO Spec", [this] { readTerminals(); });
        inStorage("Trip Spec", [this] { readTrips(); });
        inStorage("Message Spec", [this] { readMessages(); });
        inStorage("Common Spec", [this] { readCommon(); });
        inStorage("Parameter Spec", [this] { readGroups(); });
        inStorage("Init Order", [this] { readInitOrder(); });
        result_.bytesAllocated += info_.allocatedBytes();
    }

private:
    template <class F>
    void inStorage(const std::string& name, F read)
    {
        if (!reader_.enter(name))
            return; // a storage that does not open is skipped whole
        storage_ = name;
        read();
        reader_.leave();
    }

    void note(std::string_view stream, std::string_view count, std::int64_t stored,
              std::int32_t used)
    {
        result_.notes.push_back({storage_, std::string(stream), std::string(count), stored, used});
    }

    // A fixed-size record: zero-filled where the stream is short or missing.
    void readFixed(std::string_view name, void* out, std::size_t size)
    {
        std::memset(out, 0, size);
        if (std::optional<storage::Stream> s = reader_.stream(name))
            s->read({static_cast<std::uint8_t*>(out), size});
    }

    std::int32_t readCount(std::string_view name)
    {
        std::int32_t value = 0;
        readFixed(name, &value, sizeof value);
        return value;
    }

    std::int64_t nonNegative(std::int32_t stored, std::string_view stream, std::string_view count)
    {
        if (stored >= 0)
            return stored;
        note(stream, count, stored, 0);
        return 0;
    }

    // Up to maxBytes of the stream, as far as it delivers them.
    std::vector<std::uint8_t> readUpTo(storage::Stream& s, std::uint64_t maxBytes)
    {
        std::vector<std::uint8_t> bytes;
        bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(maxBytes, 4 * readPiece)));
        while (bytes.size() < maxBytes) {
            const std::size_t piece = static_cast<std::size_t>(
                std::min<std::uint64_t>(maxBytes - bytes.size(), readPiece));
            const std::size_t old = bytes.size();
            bytes.resize(old + piece);
            const std::size_t got = s.read({bytes.data() + old, piece});
            bytes.resize(old + got);
            if (got < piece)
                break;
        }
        result_.bytesAllocated += bytes.capacity();
        return bytes;
    }

    // The count handed out for `stored` records of which `realWhole` whole
    // records were read.
    std::int32_t settle(std::int64_t stored, std::int64_t realWhole, std::string_view stream,
                        std::string_view count)
    {
        const std::int64_t missing = stored - realWhole;
        if (stored <= countLimit && zeroFilled_ + missing <= zeroFillLimit) {
            zeroFilled_ += missing;
            return static_cast<std::int32_t>(stored);
        }
        if (realWhole != stored)
            note(stream, count, stored, static_cast<std::int32_t>(realWhole));
        return static_cast<std::int32_t>(realWhole);
    }

    // The stream `name` when it is there and some count asks for it: a
    // stream whose counts are all 0 is not opened.
    std::optional<storage::Stream> arrayStream(std::string_view name, std::int64_t counts)
    {
        if (counts <= 0)
            return std::nullopt;
        return reader_.stream(name);
    }

    // The next array of `stream`, `stored` records of T (stored >= 0), read
    // where the previous array ended: arrays of one stream follow each
    // other by their stored counts. Sets n to the count handed out.
    template <class T>
    T* nextArray(std::optional<storage::Stream>& stream, std::int64_t stored, std::int32_t& n,
                 std::string_view name, std::string_view count)
    {
        const std::uint64_t bytes = static_cast<std::uint64_t>(stored) * sizeof(T);
        if (stored <= countLimit && zeroFilled_ + stored <= zeroFillLimit) {
            // Honoured even if the stream holds none of it: read in place.
            T* records = info_.allocate<T>(static_cast<std::size_t>(stored));
            const std::size_t got =
                stream ? stream->read({reinterpret_cast<std::uint8_t*>(records),
                                       static_cast<std::size_t>(bytes)})
                       : 0;
            n = settle(stored, static_cast<std::int64_t>(got / sizeof(T)), name, count);
            return records;
        }
        // Read no more than the stream delivers, then decide.
        const std::vector<std::uint8_t> got = stream ? readUpTo(*stream, bytes)
                                                     : std::vector<std::uint8_t>();
        n = settle(stored, static_cast<std::int64_t>(got.size() / sizeof(T)), name, count);
        T* records = info_.allocate<T>(static_cast<std::size_t>(n));
        const std::size_t keep = std::min(got.size(), static_cast<std::size_t>(n) * sizeof(T));
        if (keep > 0)
            std::memcpy(static_cast<void*>(records), got.data(), keep);
        return records;
    }

    // A stream of one array.
    template <class T>
    T* readArray(std::string_view name, std::int64_t stored, std::int32_t& n,
                 std::string_view count)
    {
        std::optional<storage::Stream> stream = arrayStream(name, stored);
        return nextArray<T>(stream, stored, n, name, count);
    }

    // A stream of two arrays, their counts as stored in the header stream;
    // the second starts right after the stored count of the first, also
    // when that is 0.
    template <class T>
    void readTwoArrays(std::string_view name, std::string_view header, std::int32_t count1,
                       T*& first, std::int32_t& n1, std::string_view what1, std::int32_t count2,
                       T*& second, std::int32_t& n2, std::string_view what2)
    {
        const std::int64_t stored1 = nonNegative(count1, header, what1);
        const std::int64_t stored2 = nonNegative(count2, header, what2);
        std::optional<storage::Stream> stream = arrayStream(name, stored1 + stored2);
        first = nextArray<T>(stream, stored1, n1, name, what1);
        if (n1 < stored1)
            stream.reset(); // the stream ended inside the first array
        second = nextArray<T>(stream, stored2, n2, name, what2);
    }

    void readDevice()
    {
        S_DEVICE_INFO& device = info_.device_;
        readFixed("Device Info", &device, sizeof device);
        std::int32_t n = 0;
        std::int32_t* diag = readArray<std::int32_t>(
            "Diag Number", nonNegative(device.nDiagNum, "Device Info", "diagnosis numbers"), n,
            "diagnosis numbers");
        info_.diag_ = {diag, static_cast<std::size_t>(n)};
    }

    // Bits offered as monitor items name terminal records, so they stay
    // within the records there are.
    std::int32_t clampBits(std::int32_t stored, std::int32_t terminals, const char* count)
    {
        const std::int32_t used = std::clamp(stored, 0, terminals);
        if (used != stored)
            note("IO Info", count, stored, used);
        return used;
    }

    void readTerminals()
    {
        S_IO_HEADER h;
        readFixed("IO Info", &h, sizeof h);
        S_IO_SPEC& io = info_.io_;
        io.nInputStatusAddr = h.nInputStatusAddr;
        io.nOutputStatusAddr = h.nOutputStatusAddr;
        readTwoArrays("Terminal Info", "IO Info", h.nInput, io.pInput, io.nInput,
                      "input terminals", h.nOutput, io.pOutput, io.nOutput, "output terminals");
        readTwoArrays("IO Func Msg Title", "IO Info", h.nInputTitle, io.pInputTitle,
                      io.nInputTitle, "input function titles", h.nOutputTitle, io.pOutputTitle,
                      io.nOutputTitle, "output function titles");
        io.nInputBits = clampBits(h.nInputBits, io.nInput, "offered input bits");
        io.nOutputBits = clampBits(h.nOutputBits, io.nOutput, "offered output bits");
    }

    void readTrips()
    {
        S_TRIP_HEADER h;
        readFixed("Trip Info", &h, sizeof h);
        S_TRIP_SPEC& trip = info_.trip_;
        trip.nTripCodeAddr = h.nTripCodeAddr;
        trip.nWarnCodeAddr = h.nWarnCodeAddr;
        readTwoArrays("Trip Name", "Trip Info", h.nTrip, trip.pTripName, trip.nTrip,
                      "trip names", h.nWarn, trip.pWarnName, trip.nWarn, "warning names");
        readTwoArrays("Comm Addr", "Trip Info", h.nTripAddr, trip.pTripAddr, trip.nTripAddr,
                      "trip addresses", h.nWarnAddr, trip.pWarnAddr, trip.nWarnAddr,
                      "warning addresses");
        readTwoArrays("Trip Info Data", "Trip Info", h.nTripData, trip.pTripData,
                      trip.nTripData, "trip data", h.nWarnData, trip.pWarnData, trip.nWarnData,
                      "warning data");
    }

    void readMessages()
    {
        S_MSG_SPEC& msg = info_.msg_;
        const std::int64_t stored = nonNegative(readCount("Total Message"), "Total Message",
                                                "messages");
        if (stored == 0)
            return;
        std::int32_t* numbers =
            readArray<std::int32_t>("Msg Title Num", stored, msg.nMsg, "messages");
        msg.pMsg = info_.allocate<S_MSG_TITLE>(static_cast<std::size_t>(msg.nMsg));

        auto titlesOf = [](std::size_t i) {
            return "titles of message " + text::formatInt(std::int64_t(i));
        };
        std::vector<std::int64_t> titleCounts(static_cast<std::size_t>(msg.nMsg));
        std::int64_t total = 0;
        for (std::size_t i = 0; i < titleCounts.size(); ++i) {
            titleCounts[i] = numbers[i] >= 0
                                 ? numbers[i]
                                 : nonNegative(numbers[i], "Msg Title Num", titlesOf(i));
            total += titleCounts[i];
        }
        std::optional<storage::Stream> stream = arrayStream("Msg Title", total);
        for (std::size_t i = 0; i < titleCounts.size(); ++i) {
            S_MSG_TITLE& m = msg.pMsg[i];
            m.pTitle =
                nextArray<Title>(stream, titleCounts[i], m.nTitles, "Msg Title", titlesOf(i));
            if (m.nTitles < titleCounts[i])
                stream.reset(); // the stream ended inside this message's titles
            // Fixed once here, before anyone can see the titles.
            for (std::int32_t t = 0; t < m.nTitles; ++t)
                fixDegreeSign(m.pTitle[t]);
        }
    }

    void readCommon()
    {
        S_COMMON_SPEC& common = info_.common_;
        const std::int64_t stored = nonNegative(readCount("Total Common"), "Total Common",
                                                "common items");
        common.pCommon = readArray<S_COMMON_INFO>("Common Info", stored, common.nCommon,
                                                  "common items");
    }

    // The group entries to hand out when `present` (ascending positions
    // below `stored`) are there: all of them while the missing ones fit the
    // zero-fill limit, otherwise up to the last group whose gaps still fit.
    std::int64_t keptGroups(std::int64_t stored, const std::vector<std::int64_t>& present)
    {
        const std::int64_t missing = stored - std::int64_t(present.size());
        if (stored <= countLimit && zeroFilled_ + missing <= zeroFillLimit) {
            zeroFilled_ += missing;
            return stored;
        }
        std::int64_t kept = 0;
        for (std::int64_t i : present) {
            if (zeroFilled_ + (i - kept) > zeroFillLimit)
                break;
            zeroFilled_ += i - kept;
            kept = i + 1;
        }
        if (kept != stored)
            note("Total Group", "groups", stored, static_cast<std::int32_t>(kept));
        return kept;
    }

    // Groups are found by position ("Group-<i>"); those the file lacks are
    // zero-filled entries.
    void readGroups()
    {
        S_PARA_SPEC& para = info_.para_;
        const std::int64_t stored =
            nonNegative(readCount("Total Group"), "Total Group", "groups");
        if (stored == 0)
            return;
        const std::string parent = storage_;
        std::vector<std::int64_t> present;
        auto readAt = [&](std::int64_t i, S_GROUP_INFO& group) {
            const std::string name = "Group-" + text::formatInt(i);
            if (!reader_.enter(name))
                return false;
            storage_ = parent + "/" + name;
            readGroup(group);
            reader_.leave();
            storage_ = parent;
            return true;
        };

        if (stored <= countLimit) {
            // The usual case: every position is tried once.
            para.pGroup = info_.allocate<S_GROUP_INFO>(static_cast<std::size_t>(stored));
            for (std::int64_t i = 0; i < stored; ++i) {
                if (readAt(i, para.pGroup[i]))
                    present.push_back(i);
            }
            para.nGroup = static_cast<std::int32_t>(keptGroups(stored, present));
            return;
        }
        // Far more groups than a file may ask for: look at what is there.
        for (const storage::Entry& e : reader_.children()) {
            if (e.kind != storage::EntryKind::Storage)
                continue;
            if (const std::optional<std::int64_t> i = groupIndex(e.name); i && *i < stored)
                present.push_back(*i);
        }
        std::sort(present.begin(), present.end());
        present.erase(std::unique(present.begin(), present.end()), present.end());
        const std::int64_t kept = keptGroups(stored, present);
        para.nGroup = static_cast<std::int32_t>(kept);
        para.pGroup = info_.allocate<S_GROUP_INFO>(static_cast<std::size_t>(kept));
        for (std::int64_t i : present) {
            if (i >= kept)
                break;
            readAt(i, para.pGroup[i]);
        }
    }

    void readGroup(S_GROUP_INFO& group)
    {
        S_GROUP_HEADER h;
        readFixed("Group Info", &h, sizeof h);
        group.nGroupNo = h.nGroupNo;
        std::memcpy(group.szName, h.szName, sizeof group.szName);
        group.nAttr = h.nAttr;
        group.pParam = readArray<S_PARA_INFO>(
            "Parameter", nonNegative(h.nParam, "Group Info", "parameters"), group.nParam,
            "parameters");
    }

    void readInitOrder()
    {
        S_INIT_ORDER& init = info_.init_;
        const std::int64_t stored = nonNegative(readCount("Total Init Order"), "Total Init Order",
                                                "init order entries");
        init.pAddr = readArray<std::int32_t>("Init Order Para Addr", stored, init.nInit,
                                             "init order entries");
    }

    storage::Reader& reader_;
    CDataFileInfo& info_;
    LoadResult& result_;
    std::string storage_;        // the storage being read, for damage notes
    std::int64_t zeroFilled_ = 0; // zero-filled records so far
};

namespace {

LoadResult readOpen(storage::Reader& reader, CDataFileInfo& info)
{
    LoadResult result;
    DataFileReading(reader, info, result).run();
    reader.close();
    result.ok = true;
    return result;
}

} // namespace

LoadResult loadDataFile(const std::string& path, CDataFileInfo& info)
{
    storage::Reader reader;
    if (!reader.open(path)) {
        LoadResult failed;
        failed.error = reader.error();
        return failed;
    }
    return readOpen(reader, info);
}

LoadResult loadDataFile(std::span<const std::uint8_t> bytes, CDataFileInfo& info)
{
    storage::Reader reader;
    if (!reader.openMemory(bytes)) {
        LoadResult failed;
        failed.error = reader.error();
        return failed;
    }
    return readOpen(reader, info);
}

} // namespace corvane::datafile
