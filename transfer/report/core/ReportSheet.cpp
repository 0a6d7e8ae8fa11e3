/*
 * Holds the report as a grid of cells with rows and columns counted from 1, plus column widths and
 * horizontal spans. A row gets its cells on first write, so an untouched row is only a null
 * pointer and reads as kEmptyCell. Writes outside the grid are ignored, which is why the row count
 * must be raised before rows are filled.
 */
#include "corvane/report/ReportSheet.h"

#include <algorithm>

namespace corvane::report {
namespace {

const Cell kEmptyCell{};

bool validColumn(int c) { return c >= 1 && c <= kColumnCount; }

} // namespace

int standardColumnWidth(int column)
{
    return column == 1 || column == kColumnCount ? 283 : 992;
}

ReportSheet::ReportSheet() { reset(0); }

void ReportSheet::reset(int rows)
{
    // Clearing before the resize drops the old cells; a resize alone would keep the rows that
    // still fit.
    rows_.clear();
    spans_.clear();
    for (int c = 1; c <= kColumnCount; ++c)
        widths_[c - 1] = standardColumnWidth(c);
    rowCount_ = std::max(rows, 0);
    rows_.resize(std::size_t(rowCount_));
}

// Rows that remain keep their cells. Spans of rows cut off are erased, or they would come back
// into view if the sheet grew again.
void ReportSheet::setRowCount(int rows)
{
    rowCount_ = std::max(rows, 0);
    rows_.resize(std::size_t(rowCount_));
    std::erase_if(spans_, [&](const Span& s) { return s.row > rowCount_; });
}

int ReportSheet::columnWidth(int column) const
{
    return validColumn(column) ? widths_[column - 1] : 0;
}

void ReportSheet::setColumnWidth(int column, int twips)
{
    if (validColumn(column))
        widths_[column - 1] = std::max(twips, 0);
}

int ReportSheet::totalWidth() const
{
    int sum = 0;
    for (int w : widths_)
        sum += w;
    return sum;
}

// Creates the row's cells on demand. r must be within 1 to rowCount_; this is not checked here, so
// at and forBlock limit it first.
ReportSheet::Row& ReportSheet::row(int r)
{
    auto& p = rows_[std::size_t(r - 1)];
    if (!p)
        p = std::make_unique<Row>();
    return *p;
}

const Cell& ReportSheet::cell(int column, int row) const
{
    if (!validColumn(column) || row < 1 || row > rowCount_ || !rows_[std::size_t(row - 1)])
        return kEmptyCell;
    return (*rows_[std::size_t(row - 1)])[std::size_t(column - 1)];
}

Cell* ReportSheet::at(int column, int r)
{
    if (!validColumn(column) || r < 1 || r > rowCount_)
        return nullptr;
    return &row(r)[std::size_t(column - 1)];
}

void ReportSheet::setText(int column, int row, std::string text)
{
    if (Cell* c = at(column, row))
        c->text = std::move(text);
}

// Clips the block to the grid, so one lying wholly below the last row makes r1 greater than r2 and
// does nothing. Each row it touches gets its cells.
template <class Fn>
void ReportSheet::forBlock(int c1, int r1, int c2, int r2, Fn fn)
{
    c1 = std::max(c1, 1);
    c2 = std::min(c2, kColumnCount);
    r1 = std::max(r1, 1);
    r2 = std::min(r2, rowCount_);
    for (int r = r1; r <= r2; ++r) {
        Row& cells = row(r);
        for (int c = c1; c <= c2; ++c)
            fn(cells[std::size_t(c - 1)]);
    }
}

void ReportSheet::setBack(int c1, int r1, int c2, int r2, Colour colour)
{
    forBlock(c1, r1, c2, r2, [&](Cell& c) { c.back = colour; });
}

void ReportSheet::setFore(int c1, int r1, int c2, int r2, Colour colour)
{
    forBlock(c1, r1, c2, r2, [&](Cell& c) { c.fore = colour; });
}

void ReportSheet::setBold(int c1, int r1, int c2, int r2, bool bold)
{
    forBlock(c1, r1, c2, r2, [&](Cell& c) { c.bold = bold; });
}

void ReportSheet::setFrame(int c1, int r1, int c2, int r2)
{
    forBlock(c1, r1, c2, r2, [&](Cell& c) { c.framed = true; });
}

// Spans are kept in row order, then column order, so that the spans of one
// row are found by a binary search: a report of a thousand parameters holds
// four thousand spans, and views and writers ask for them cell by cell.
std::vector<Span>::const_iterator ReportSheet::firstSpanOfRow(int row) const
{
    return std::lower_bound(spans_.begin(), spans_.end(), row,
                            [](const Span& s, int r) { return s.row < r; });
}

// Returns false, changing nothing, for a span that leaves the grid or overlaps another in its row.
bool ReportSheet::addSpan(int column, int row, int columns)
{
    if (columns < 1 || !validColumn(column) || !validColumn(column + columns - 1) || row < 1
        || row > rowCount_)
        return false;
    auto it = firstSpanOfRow(row);
    auto insertAt = spans_.cend();
    for (; it != spans_.cend() && it->row == row; ++it) {
        // Two ranges overlap when each starts before the other ends: a new span of columns 5 and 6
        // meets one of 3 to 5, as 5 < 6 and 3 < 7.
        if (column < it->column + it->columns && it->column < column + columns)
            return false;
        // The first span further right marks the place to insert; without one, the new span goes
        // to the end of its row, which keeps the order the binary search needs.
        if (insertAt == spans_.cend() && it->column > column)
            insertAt = it;
    }
    if (insertAt == spans_.cend())
        insertAt = it;
    spans_.insert(insertAt, {column, row, columns});
    return true;
}

// The pointer leads into spans_, so it holds only until spans are next added or removed.
const Span* ReportSheet::spanAt(int column, int row) const
{
    for (auto it = firstSpanOfRow(row); it != spans_.cend() && it->row == row; ++it) {
        if (column >= it->column && column < it->column + it->columns)
            return &*it;
    }
    return nullptr;
}

// Rows below q move up by one and an empty row joins the end, so the row count is unchanged and
// the caller shortens the sheet itself. Spans of row q go and later ones follow their rows;
// shifting them all by one keeps them sorted.
void ReportSheet::removeRow(int q)
{
    if (q < 1 || q > rowCount_)
        return;
    rows_.erase(rows_.begin() + (q - 1));
    rows_.emplace_back();
    std::erase_if(spans_, [&](const Span& s) { return s.row == q; });
    for (Span& s : spans_) {
        if (s.row > q)
            --s.row;
    }
}

// Tells whether the row was ever given cells, not whether they show anything.
bool ReportSheet::rowHasCells(int row) const
{
    return row >= 1 && row <= rowCount_ && rows_[std::size_t(row - 1)];
}

} // namespace corvane::report
