#include "corvane/report/XlsWriter.h"

#include "TextCodec.h"

#include "corvane/storage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <tuple>

namespace corvane::report {
namespace {

// Record types of the workbook stream.
enum Record : std::uint16_t {
    kBof = 0x0809,
    kEof = 0x000A,
    kCodepage = 0x0042,
    kWindow1 = 0x003D,
    kFont = 0x0031,
    kXf = 0x00E0,
    kStyle = 0x0293,
    kPalette = 0x0092,
    kBoundSheet = 0x0085,
    kSst = 0x00FC,
    kContinue = 0x003C,
    kExtSst = 0x00FF,
    kDimensions = 0x0200,
    kColInfo = 0x007D,
    kLabelSst = 0x00FD,
    kBlank = 0x0201,
    kMulBlank = 0x00BE,
    kMergedCells = 0x00E5,
    kWindow2 = 0x023E,
};

// The longest record body readers accept; longer data goes on in CONTINUE.
constexpr std::size_t kMaxBody = 8224;
// Ranges per MERGEDCELLS record, so that one stays within kMaxBody.
constexpr std::size_t kMaxMergesPerRecord = 1026;
// Streams shorter than this would land in the compound file's mini stream;
// common writers pad the workbook so that it lies in regular sectors.
constexpr std::size_t kMinStreamSize = 4096;
// The most rows and characters per cell the format holds.
constexpr int kMaxRows = 65536;
constexpr std::size_t kMaxCellUnits = 32767;
constexpr std::size_t kMaxFontNameUnits = 31;
// Column widths are stored in 1/256 of the width of the digit '0' in the
// default font; for a 10 pt font that digit is 7 pixels at 96 dpi.
constexpr double kDigitWidthTwips = 105.0;

constexpr std::uint16_t kDefaultCellXf = 15;
constexpr int kFirstCellXf = 16;
// Palette indexes 64 and 65 stand for the system's window colours.
constexpr int kSystemForeground = 64;
constexpr int kSystemBackground = 65;

// The format's default palette, indexes 8 to 63, as red, green, blue.
constexpr std::array<std::array<std::uint8_t, 3>, 56> kDefaultPalette{{
    {0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00},
    {0x00, 0x00, 0xFF}, {0xFF, 0xFF, 0x00}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF},
    {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x00, 0x00, 0x80}, {0x80, 0x80, 0x00},
    {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0}, {0x80, 0x80, 0x80},
    {0x99, 0x99, 0xFF}, {0x99, 0x33, 0x66}, {0xFF, 0xFF, 0xCC}, {0xCC, 0xFF, 0xFF},
    {0x66, 0x00, 0x66}, {0xFF, 0x80, 0x80}, {0x00, 0x66, 0xCC}, {0xCC, 0xCC, 0xFF},
    {0x00, 0x00, 0x80}, {0xFF, 0x00, 0xFF}, {0xFF, 0xFF, 0x00}, {0x00, 0xFF, 0xFF},
    {0x80, 0x00, 0x80}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x80}, {0x00, 0x00, 0xFF},
    {0x00, 0xCC, 0xFF}, {0xCC, 0xFF, 0xFF}, {0xCC, 0xFF, 0xCC}, {0xFF, 0xFF, 0x99},
    {0x99, 0xCC, 0xFF}, {0xFF, 0x99, 0xCC}, {0xCC, 0x99, 0xFF}, {0xFF, 0xCC, 0x99},
    {0x33, 0x66, 0xFF}, {0x33, 0xCC, 0xCC}, {0x99, 0xCC, 0x00}, {0xFF, 0xCC, 0x00},
    {0xFF, 0x99, 0x00}, {0xFF, 0x66, 0x00}, {0x66, 0x66, 0x99}, {0x96, 0x96, 0x96},
    {0x00, 0x33, 0x66}, {0x33, 0x99, 0x66}, {0x00, 0x33, 0x00}, {0x33, 0x33, 0x00},
    {0x99, 0x33, 0x00}, {0x99, 0x33, 0x66}, {0x33, 0x33, 0x99}, {0x33, 0x33, 0x33},
}};
constexpr int kFirstPaletteIndex = 8;
// Indexes 32 to 39 repeat colours found earlier in the default palette, so
// colours of our own replace them and every default colour stays available.
constexpr int kFirstCustomIndex = 32;
constexpr int kCustomSlots = 8;

class Bytes {
public:
    std::vector<std::uint8_t> data;

    std::size_t size() const { return data.size(); }
    void u8(unsigned v) { data.push_back(std::uint8_t(v)); }
    void u16(unsigned v)
    {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void u32(std::uint32_t v)
    {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void patch32(std::size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            data[at + std::size_t(i)] = std::uint8_t((v >> (8 * i)) & 0xFF);
    }

    void begin(std::uint16_t type)
    {
        recordStart = size();
        u16(type);
        u16(0);
    }
    std::size_t bodySize() const { return size() - recordStart - 4; }
    std::size_t room() const { return kMaxBody - bodySize(); }
    void end()
    {
        const std::size_t body = bodySize();
        data[recordStart + 2] = std::uint8_t(body & 0xFF);
        data[recordStart + 3] = std::uint8_t(body >> 8);
    }

    std::size_t recordStart = 0;
};

bool isWide(const std::u16string& s)
{
    return std::any_of(s.begin(), s.end(), [](char16_t c) { return c > 0xFF; });
}

// Characters of `s` in the stored form: one byte each when none needs more.
void putChars(Bytes& out, const std::u16string& s, std::size_t from, std::size_t n, bool wide)
{
    for (std::size_t i = from; i < from + n; ++i) {
        if (wide)
            out.u16(s[i]);
        else
            out.u8(s[i]);
    }
}

// A text cut to `max` UTF-16 units without splitting a surrogate pair.
std::u16string capped(std::u16string s, std::size_t max)
{
    if (s.size() > max) {
        std::size_t n = max;
        if (n > 0 && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF)
            --n;
        s.resize(n);
    }
    return s;
}

class Palette {
public:
    Palette()
    {
        for (std::size_t i = 0; i < kDefaultPalette.size(); ++i)
            entries_[i] = kDefaultPalette[i];
    }

    // The palette index showing `colour`: an entry holding it, else a free
    // slot set to it, else the nearest entry.
    int index(Colour colour)
    {
        const std::array<std::uint8_t, 3> rgb{red(colour), green(colour), blue(colour)};
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i] == rgb)
                return kFirstPaletteIndex + int(i);
        if (used_ < kCustomSlots) {
            const int slot = kFirstCustomIndex + used_++;
            entries_[std::size_t(slot - kFirstPaletteIndex)] = rgb;
            return slot;
        }
        std::size_t best = 0;
        long bestDistance = -1;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            long d = 0;
            for (int k = 0; k < 3; ++k) {
                const long diff = long(entries_[i][std::size_t(k)]) - long(rgb[std::size_t(k)]);
                d += diff * diff;
            }
            if (bestDistance < 0 || d < bestDistance)
                best = i, bestDistance = d;
        }
        return kFirstPaletteIndex + int(best);
    }

    void write(Bytes& out) const
    {
        out.begin(kPalette);
        out.u16(unsigned(entries_.size()));
        for (const auto& e : entries_) {
            out.u8(e[0]);
            out.u8(e[1]);
            out.u8(e[2]);
            out.u8(0);
        }
        out.end();
    }

private:
    std::array<std::array<std::uint8_t, 3>, 56> entries_{};
    int used_ = 0;
};

struct FontKey {
    std::u16string name;
    int height = 200;  // twentieths of a point
    bool bold = false;
    int colour = 8;
    auto operator<=>(const FontKey&) const = default;
};

struct XfKey {
    int font = 0;
    int fill = -1;  // palette index of a solid background, -1 for none
    bool framed = false;
    auto operator<=>(const XfKey&) const = default;
};

// A cell record: a shared string when `sst` >= 0, else a blank that only
// carries its format.
struct CellOut {
    int column = 0;  // 0-based
    std::uint16_t xf = kDefaultCellXf;
    std::int32_t sst = -1;
};

struct RowOut {
    int row = 0;  // 0-based
    std::vector<CellOut> cells;
};

// Everything the stream holds, gathered from the sheet before a byte is
// written, because the globals must list every font and format in use.
class Workbook {
public:
    explicit Workbook(const ReportSheet& sheet) : sheet_(sheet)
    {
        const std::u16string defaultName = detail::toUtf16(kDefaultFont);
        const int black = palette_.index(kBlack);
        const int blue = palette_.index(kDiffBlue);
        // The four fonts every workbook starts with: plain, bold, blue and
        // bold blue, all in the sheet's default face and size.
        fontIndex({defaultName, 200, false, black});
        fontIndex({defaultName, 200, true, black});
        fontIndex({defaultName, 200, false, blue});
        fontIndex({defaultName, 200, true, blue});
        collectCells();
    }

    std::vector<std::uint8_t> stream()
    {
        Bytes out;
        writeGlobals(out);
        out.patch32(sheetOffsetAt_, std::uint32_t(out.size()));
        writeSheet(out);
        if (out.size() < kMinStreamSize)
            out.data.resize(kMinStreamSize, 0);
        return std::move(out.data);
    }

private:
    const ReportSheet& sheet_;
    Palette palette_;
    std::vector<FontKey> fonts_;
    std::map<FontKey, int> fontIds_;
    std::vector<XfKey> xfs_;
    std::map<XfKey, int> xfIds_;
    std::vector<std::u16string> strings_;
    std::map<std::u16string, std::int32_t> stringIds_;
    std::uint32_t stringUses_ = 0;
    std::vector<RowOut> rows_;
    std::size_t sheetOffsetAt_ = 0;

    // The font's index as cells refer to it: the format has no font 4, so
    // the fifth record and those after it are numbered from 5.
    int fontIndex(const FontKey& key)
    {
        auto it = fontIds_.find(key);
        if (it != fontIds_.end())
            return it->second;
        const int position = int(fonts_.size());
        const int id = position < 4 ? position : position + 1;
        fonts_.push_back(key);
        fontIds_.emplace(key, id);
        return id;
    }

    std::uint16_t xfIndex(const Cell& cell)
    {
        const double size = std::isfinite(cell.fontSize) ? std::clamp(cell.fontSize, 1.0, 409.0)
                                                         : kDefaultFontSize;
        FontKey font{capped(detail::toUtf16(cell.font), kMaxFontNameUnits),
                     int(std::lround(size * 20)), cell.bold, palette_.index(cell.fore)};
        const XfKey key{fontIndex(font), cell.back == kWhite ? -1 : palette_.index(cell.back),
                        cell.framed};
        if (key == XfKey{0, -1, false})
            return kDefaultCellXf;
        auto it = xfIds_.find(key);
        if (it != xfIds_.end())
            return std::uint16_t(it->second);
        const int id = kFirstCellXf + int(xfs_.size());
        xfs_.push_back(key);
        xfIds_.emplace(key, id);
        return std::uint16_t(id);
    }

    std::int32_t stringIndex(const std::string& text)
    {
        ++stringUses_;
        std::u16string s = capped(detail::toUtf16(text), kMaxCellUnits);
        auto it = stringIds_.find(s);
        if (it != stringIds_.end())
            return it->second;
        const auto id = std::int32_t(strings_.size());
        stringIds_.emplace(s, id);
        strings_.push_back(std::move(s));
        return id;
    }

    void collectCells()
    {
        const int last = std::min(sheet_.rowCount(), kMaxRows);
        for (int r = 1; r <= last; ++r) {
            if (!sheet_.rowHasCells(r))
                continue;
            RowOut row{r - 1, {}};
            for (int c = 1; c <= kColumnCount; ++c) {
                const Cell& cell = sheet_.cell(c, r);
                if (!cell.text.empty())
                    row.cells.push_back({c - 1, xfIndex(cell), stringIndex(cell.text)});
                // An empty cell is written only where it shows something.
                else if (cell.framed || cell.back != kWhite)
                    row.cells.push_back({c - 1, xfIndex(cell), -1});
            }
            if (!row.cells.empty())
                rows_.push_back(std::move(row));
        }
    }

    static void writeBof(Bytes& out, unsigned kind)
    {
        out.begin(kBof);
        out.u16(0x0600);  // BIFF8
        out.u16(kind);
        out.u16(0x0DBB);  // build and year of the writing application
        out.u16(0x07CC);
        out.u32(0);       // file history
        out.u32(0x0006);  // lowest version that reads the file
        out.end();
    }

    static void writeEof(Bytes& out)
    {
        out.begin(kEof);
        out.end();
    }

    void writeGlobals(Bytes& out)
    {
        writeBof(out, 0x0005);

        out.begin(kCodepage);
        out.u16(1200);  // texts are UTF-16
        out.end();

        out.begin(kWindow1);
        out.u16(0);
        out.u16(0);
        out.u16(0x4000);
        out.u16(0x2000);
        out.u16(0x0038);  // scroll bars and sheet tabs shown
        out.u16(0);
        out.u16(0);
        out.u16(1);
        out.u16(0x0258);
        out.end();

        for (const FontKey& f : fonts_) {
            out.begin(kFont);
            out.u16(unsigned(f.height));
            // Bit 0 repeats the weight for readers of older versions.
            out.u16(f.bold ? 0x0001 : 0);
            out.u16(unsigned(f.colour));
            out.u16(f.bold ? 700 : 400);
            out.u16(0);  // no super- or subscript
            out.u8(0);   // no underline
            out.u8(0);   // family
            out.u8(1);   // default character set
            out.u8(0);
            const bool wide = isWide(f.name);
            out.u8(unsigned(f.name.size()));
            out.u8(wide ? 1 : 0);
            putChars(out, f.name, 0, f.name.size(), wide);
            out.end();
        }

        // The style formats 0 to 14 (the Normal style and the built-in
        // ones), then the default cell format 15.
        for (int i = 0; i < kFirstCellXf; ++i) {
            const bool style = i < int(kDefaultCellXf);
            // Style formats other than Normal mark every attribute as
            // taken from elsewhere.
            writeXf(out, 0, style ? 0xFFF5 : 0x0001, style && i > 0 ? 0xF4 : 0x00, -1, false);
        }
        for (const XfKey& x : xfs_)
            writeXf(out, x.font, 0x0001, 0xF8, x.fill, x.framed);

        out.begin(kStyle);
        out.u16(0x8000);  // built-in style on format 0
        out.u8(0);        // Normal
        out.u8(0xFF);
        out.end();

        palette_.write(out);

        out.begin(kBoundSheet);
        sheetOffsetAt_ = out.size();
        out.u32(0);  // the sheet's offset, set once it is known
        out.u8(0);   // visible
        out.u8(0);   // worksheet
        const std::string name = "Sheet1";
        out.u8(unsigned(name.size()));
        out.u8(0);
        for (char ch : name)
            out.u8(std::uint8_t(ch));
        out.end();

        writeStrings(out);
        writeEof(out);
    }

    static void writeXf(Bytes& out, int font, unsigned flags, unsigned used, int fill, bool framed)
    {
        constexpr std::uint32_t kThin = 1;
        constexpr std::uint32_t kBlackIndex = 8;
        out.begin(kXf);
        out.u16(unsigned(font));
        out.u16(0);       // General number format
        out.u16(flags);   // locked; style flag and parent
        out.u8(0x20);     // bottom-aligned, as the default
        out.u8(0);        // no rotation
        out.u8(0);        // no indent
        out.u8(used);
        std::uint32_t edges = 0;
        std::uint32_t edges2 = 0;
        if (framed) {
            edges = kThin | kThin << 4 | kThin << 8 | kThin << 12 | kBlackIndex << 16 |
                    kBlackIndex << 23;
            edges2 = kBlackIndex | kBlackIndex << 7;
        }
        if (fill >= 0)
            edges2 |= std::uint32_t(1) << 26;  // solid pattern
        out.u32(edges);
        out.u32(edges2);
        if (fill >= 0)
            out.u16(unsigned(fill) | unsigned(kSystemForeground) << 7);
        else
            out.u16(unsigned(kSystemForeground) | unsigned(kSystemBackground) << 7);
        out.end();
    }

    // The shared strings. A record full up goes on in a CONTINUE record; a
    // string is never split inside its header or a character, and its part
    // in the next record starts with the option byte again.
    void writeStrings(Bytes& out)
    {
        const std::size_t unique = strings_.size();
        const std::size_t perBucket = std::max<std::size_t>(8, unique / 128 + 1);
        std::vector<std::pair<std::uint32_t, std::uint16_t>> buckets;

        out.begin(kSst);
        out.u32(stringUses_);
        out.u32(std::uint32_t(unique));
        for (std::size_t i = 0; i < unique; ++i) {
            const std::u16string& s = strings_[i];
            const bool wide = isWide(s);
            const std::size_t unit = wide ? 2 : 1;
            if (out.room() < 3 + unit) {
                out.end();
                out.begin(kContinue);
            }
            if (i % perBucket == 0)
                buckets.emplace_back(std::uint32_t(out.size()),
                                     std::uint16_t(out.size() - out.recordStart));
            out.u16(unsigned(s.size()));
            out.u8(wide ? 1 : 0);
            std::size_t done = 0;
            while (done < s.size()) {
                const std::size_t fit = out.room() / unit;
                if (fit == 0) {
                    out.end();
                    out.begin(kContinue);
                    out.u8(wide ? 1 : 0);
                    continue;
                }
                const std::size_t n = std::min(fit, s.size() - done);
                putChars(out, s, done, n, wide);
                done += n;
            }
        }
        out.end();

        out.begin(kExtSst);
        out.u16(unsigned(perBucket));
        for (const auto& [position, offset] : buckets) {
            out.u32(position);
            out.u16(offset);
            out.u16(0);
        }
        out.end();
    }

    void writeSheet(Bytes& out)
    {
        writeBof(out, 0x0010);

        int firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
        if (!rows_.empty()) {
            firstRow = rows_.front().row;
            lastRow = rows_.back().row + 1;
            firstColumn = kColumnCount;
            for (const RowOut& r : rows_) {
                firstColumn = std::min(firstColumn, r.cells.front().column);
                lastColumn = std::max(lastColumn, r.cells.back().column + 1);
            }
        }
        out.begin(kDimensions);
        out.u32(std::uint32_t(firstRow));
        out.u32(std::uint32_t(lastRow));
        out.u16(unsigned(firstColumn));
        out.u16(unsigned(lastColumn));
        out.u16(0);
        out.end();

        for (int c = 1; c <= kColumnCount; ++c) {
            const double units = sheet_.columnWidth(c) * 256.0 / kDigitWidthTwips;
            const auto width = unsigned(std::clamp(std::lround(units), 0L, 65535L));
            out.begin(kColInfo);
            out.u16(unsigned(c - 1));
            out.u16(unsigned(c - 1));
            out.u16(width);
            out.u16(kDefaultCellXf);
            out.u16(width == 0 ? 1 : 0);  // a zero-width column is hidden
            out.u16(0);
            out.end();
        }

        for (const RowOut& r : rows_)
            writeRow(out, r);

        writeMerges(out);

        out.begin(kWindow2);
        out.u16(0x06B6);  // grid, headers, zeros, outline symbols; selected
        out.u16(0);
        out.u16(0);
        out.u16(kSystemForeground);
        out.u16(0);
        out.u16(0);
        out.u16(0);
        out.u32(0);
        out.end();

        writeEof(out);
    }

    static void writeRow(Bytes& out, const RowOut& r)
    {
        const auto& cells = r.cells;
        for (std::size_t i = 0; i < cells.size();) {
            const CellOut& cell = cells[i];
            if (cell.sst >= 0) {
                out.begin(kLabelSst);
                out.u16(unsigned(r.row));
                out.u16(unsigned(cell.column));
                out.u16(cell.xf);
                out.u32(std::uint32_t(cell.sst));
                out.end();
                ++i;
                continue;
            }
            // Neighbouring blanks share one MULBLANK record.
            std::size_t j = i + 1;
            while (j < cells.size() && cells[j].sst < 0 &&
                   cells[j].column == cells[j - 1].column + 1)
                ++j;
            if (j - i == 1) {
                out.begin(kBlank);
                out.u16(unsigned(r.row));
                out.u16(unsigned(cell.column));
                out.u16(cell.xf);
                out.end();
            } else {
                out.begin(kMulBlank);
                out.u16(unsigned(r.row));
                out.u16(unsigned(cell.column));
                for (std::size_t k = i; k < j; ++k)
                    out.u16(cells[k].xf);
                out.u16(unsigned(cells[j - 1].column));
                out.end();
            }
            i = j;
        }
    }

    void writeMerges(Bytes& out) const
    {
        std::vector<Span> merges;
        for (const Span& s : sheet_.spans())
            if (s.columns > 1 && s.row >= 1 && s.row <= std::min(sheet_.rowCount(), kMaxRows))
                merges.push_back(s);
        for (std::size_t i = 0; i < merges.size(); i += kMaxMergesPerRecord) {
            const std::size_t n = std::min(kMaxMergesPerRecord, merges.size() - i);
            out.begin(kMergedCells);
            out.u16(unsigned(n));
            for (std::size_t k = i; k < i + n; ++k) {
                const Span& s = merges[k];
                out.u16(unsigned(s.row - 1));
                out.u16(unsigned(s.row - 1));
                out.u16(unsigned(s.column - 1));
                out.u16(unsigned(s.column + s.columns - 2));
            }
            out.end();
        }
    }
};

// The last row holding a cell that would be written.
int lastWrittenRow(const ReportSheet& sheet)
{
    for (int r = sheet.rowCount(); r >= 1; --r)
        if (sheet.rowHasCells(r))
            for (int c = 1; c <= kColumnCount; ++c) {
                const Cell& cell = sheet.cell(c, r);
                if (!cell.text.empty() || cell.framed || cell.back != kWhite)
                    return r;
            }
    return 0;
}

} // namespace

std::vector<std::uint8_t> XlsWriter::workbookStream(const ReportSheet& sheet)
{
    return Workbook(sheet).stream();
}

WriteResult XlsWriter::write(const ReportSheet& sheet, const std::string& path)
{
    if (lastWrittenRow(sheet) > kMaxRows)
        return {false, "Cannot write " + path + ": the report has more than " +
                           std::to_string(kMaxRows) + " rows, the most an .xls file holds."};
    const std::vector<std::uint8_t> bytes = workbookStream(sheet);
    storage::Writer writer;
    if (writer.create(path) && writer.writeStream("Workbook", bytes) && writer.commit())
        return {true, {}};
    return {false, writer.error()};
}

} // namespace corvane::report
