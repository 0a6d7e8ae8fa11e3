/*
 * Checks the sheet grid that a report is written into, addressed as (column, row) from 1 with
 * twelve columns. A test calls reset first to set the number of rows, then writes texts, colours
 * and spans and reads them back through cell, at and spanAt. Spans are listed apart from the
 * cells, so removing a row or lowering the row count is checked on both.
 */
#include "corvane/report/ReportSheet.h"

#include <gtest/gtest.h>

using namespace corvane::report;

TEST(ReportSheetTest, FreshSheetHasStandardWidthsAndDefaultCells)
{
    ReportSheet sheet;
    sheet.reset(7);
    EXPECT_EQ(sheet.rowCount(), 7);
    EXPECT_EQ(sheet.columnWidth(1), 283);
    EXPECT_EQ(sheet.columnWidth(2), 992);
    EXPECT_EQ(sheet.columnWidth(12), 283);
    EXPECT_EQ(sheet.totalWidth(), 2 * 283 + 10 * 992);
    EXPECT_EQ(sheet.cell(3, 3), Cell{});
    EXPECT_EQ(sheet.cell(3, 3).font, kDefaultFont);
    // Outside the sheet nothing is created and nothing is written.
    EXPECT_EQ(sheet.at(13, 1), nullptr);
    EXPECT_EQ(sheet.at(1, 8), nullptr);
    sheet.setText(0, 1, "x");
    // Columns 10 to 14 and rows 6 to 9 reach past the sheet, so the range is clipped to column 12
    // and row 7. Row 5, just above it, must stay without cells.
    sheet.setBold(10, 6, 14, 9, true);
    EXPECT_TRUE(sheet.cell(12, 7).bold);
    EXPECT_FALSE(sheet.rowHasCells(5));
}

TEST(ReportSheetTest, SpansRefuseOverlapsAndRangesOutsideTheSheet)
{
    ReportSheet sheet;
    sheet.reset(3);
    EXPECT_TRUE(sheet.addSpan(3, 2, 4));
    EXPECT_FALSE(sheet.addSpan(5, 2, 2));   // overlaps 3..6
    EXPECT_TRUE(sheet.addSpan(7, 2, 2));
    EXPECT_FALSE(sheet.addSpan(11, 1, 3));  // past column 12
    EXPECT_FALSE(sheet.addSpan(2, 4, 2));   // past the last row
    EXPECT_FALSE(sheet.addSpan(2, 1, 0));
    ASSERT_NE(sheet.spanAt(6, 2), nullptr);
    EXPECT_EQ(sheet.spanAt(6, 2)->column, 3);
    EXPECT_EQ(sheet.spanAt(2, 2), nullptr);

    // Added out of order, they are found and listed by row and column.
    EXPECT_TRUE(sheet.addSpan(10, 1, 2));
    EXPECT_TRUE(sheet.addSpan(1, 2, 2));
    EXPECT_FALSE(sheet.addSpan(2, 2, 2));  // overlaps 1..2 and 3..6
    EXPECT_TRUE(sheet.addSpan(1, 3, 12));
    // A Span reads {column, row, columns} but sorts by row first, so the span at column 10 of row
    // 1 precedes the one at column 1 of row 2.
    const std::vector<Span> sorted = {{10, 1, 2}, {1, 2, 2}, {3, 2, 4}, {7, 2, 2}, {1, 3, 12}};
    EXPECT_EQ(sheet.spans(), sorted);
    EXPECT_EQ(sheet.spanAt(11, 1), &sheet.spans()[0]);
    EXPECT_EQ(sheet.spanAt(8, 2), &sheet.spans()[3]);
    EXPECT_EQ(sheet.spanAt(12, 3), &sheet.spans()[4]);
    EXPECT_EQ(sheet.spanAt(9, 2), nullptr);
}

TEST(ReportSheetTest, RemoveRowMovesRowsUpAndDropsItsSpans)
{
    ReportSheet sheet;
    sheet.reset(5);
    for (int r = 1; r <= 4; ++r) {
        sheet.setText(2, r, "row" + std::to_string(r));
        sheet.addSpan(3, r, 3);
    }
    sheet.setFore(2, 3, 10, 3, kDiffBlue);
    sheet.removeRow(2);
    EXPECT_EQ(sheet.rowCount(), 5);  // the caller lowers it
    EXPECT_EQ(sheet.cell(2, 1).text, "row1");
    EXPECT_EQ(sheet.cell(2, 2).text, "row3");
    EXPECT_EQ(sheet.cell(10, 2).fore, kDiffBlue);
    EXPECT_EQ(sheet.cell(2, 3).text, "row4");
    EXPECT_EQ(sheet.cell(2, 4).text, "");
    // Four spans less the one of row 2 leave three. Those of rows 3 and 4 now sit on rows 2 and 3,
    // and setRowCount(2) below drops the last of them with its text.
    ASSERT_EQ(sheet.spans().size(), 3u);
    EXPECT_EQ(sheet.spans()[1], (Span{3, 2, 3}));
    EXPECT_EQ(sheet.spans()[2], (Span{3, 3, 3}));
    sheet.setRowCount(2);
    EXPECT_EQ(sheet.spans().size(), 2u);
    EXPECT_EQ(sheet.cell(2, 3).text, "");
}
