// The report's sheet: 12 columns with widths in twips, rows counted from 1,
// and per cell a text, colours, bold, a font and a black four-edge frame.
// Spans join cells of one row; the anchor cell holds the text. The sheet is
// what the report window shows, prints and exports, so it holds no Qt type.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane::report {

// Colours are 0x00BBGGRR values, as the report's tables name them.
using Colour = std::uint32_t;

inline constexpr Colour kWhite = 0xFFFFFF;
inline constexpr Colour kSilver = 0xC0C0C0;
inline constexpr Colour kBlack = 0x000000;
inline constexpr Colour kLabelGreen = 0x94FFBD;  // red 189, green 255, blue 148
inline constexpr Colour kDiffBlue = 0xFF0000;    // pure blue

inline constexpr int kColumnCount = 12;
// The sheet's font: the Korean system font, by its own name; fontconfig
// falls back to an installed family where it is missing.
inline constexpr const char* kDefaultFont = "\xea\xb5\xb4\xeb\xa6\xbc";  // 굴림
inline constexpr double kDefaultFontSize = 10.0;

constexpr std::uint8_t red(Colour c) { return std::uint8_t(c & 0xFF); }
constexpr std::uint8_t green(Colour c) { return std::uint8_t((c >> 8) & 0xFF); }
constexpr std::uint8_t blue(Colour c) { return std::uint8_t((c >> 16) & 0xFF); }

struct Cell {
    std::string text;  // UTF-8
    Colour back = kWhite;
    Colour fore = kBlack;
    bool bold = false;
    bool framed = false;  // black lines on all four edges
    std::string font = kDefaultFont;
    double fontSize = kDefaultFontSize;

    bool operator==(const Cell&) const = default;
};

struct Span {
    int column = 0;  // anchor
    int row = 0;
    int columns = 1;
    bool operator==(const Span&) const = default;
};

class ReportSheet {
public:
    ReportSheet();

    // A fresh sheet: no cells, no spans, the standard widths and `rows` rows.
    void reset(int rows);

    int rowCount() const { return rowCount_; }
    // Grows or shrinks the sheet; cells and spans below the new end go.
    void setRowCount(int rows);

    // Column widths in twips, columns 1 to 12.
    int columnWidth(int column) const;
    void setColumnWidth(int column, int twips);
    int totalWidth() const;

    // The cell at (column, row); a default cell outside the sheet or where
    // nothing was written. Columns and rows count from 1.
    const Cell& cell(int column, int row) const;
    // Creates the cell when needed; null outside 1..12 and 1..rowCount.
    Cell* at(int column, int row);

    void setText(int column, int row, std::string text);
    // Block formatting over columns c1..c2 of rows r1..r2 (inclusive); parts
    // outside the sheet are ignored.
    void setBack(int c1, int r1, int c2, int r2, Colour colour);
    void setFore(int c1, int r1, int c2, int r2, Colour colour);
    void setBold(int c1, int r1, int c2, int r2, bool bold);
    void setFrame(int c1, int r1, int c2, int r2);

    // Joins `columns` cells of one row from (column, row). False when the
    // range leaves the sheet or overlaps an existing span.
    bool addSpan(int column, int row, int columns);
    // In row order, and by column within a row.
    const std::vector<Span>& spans() const { return spans_; }
    // The span whose range holds the cell, or null.
    const Span* spanAt(int column, int row) const;

    // Takes row q out: the rows below move up by one and the spans anchored
    // in q go. The row count stays: the caller lowers it, as a grid control
    // keeps its size when rows are deleted.
    void removeRow(int q);

    // Rows holding at least one written cell, for writers that skip the rest.
    bool rowHasCells(int row) const;

private:
    using Row = std::array<Cell, kColumnCount>;

    int rowCount_ = 0;
    int widths_[kColumnCount];
    // One entry per row from row 1; null where nothing was written, so that
    // removing a row moves pointers only.
    std::vector<std::unique_ptr<Row>> rows_;
    std::vector<Span> spans_;

    Row& row(int r);
    std::vector<Span>::const_iterator firstSpanOfRow(int row) const;

    template <class Fn>
    void forBlock(int c1, int r1, int c2, int r2, Fn fn);
};

// The standard widths: 283 twips for the narrow margins 1 and 12, 992 for
// columns 2 to 11 (0.5 cm and 1.75 cm).
int standardColumnWidth(int column);

} // namespace corvane::report
