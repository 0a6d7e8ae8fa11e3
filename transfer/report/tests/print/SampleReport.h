// A sheet laid out as a drive report: the header block in rows 2 to 5, then
// per group a title row, a green heading row and framed parameter rows (the
// odd ones differing from their defaults, in blue), two empty rows between
// groups. Used where the printer needs a report-like sheet of a given size.
#pragma once

#include "corvane/report/ReportSheet.h"

#include <string>

namespace corvane::report::testing {

struct SampleReportTexts {
    std::string company = "Sample Works";
    std::string model = "RK4";
    std::string node = "TCP_127.0.0.2_1";
};

inline void fillSampleReport(ReportSheet& sheet, int groups, int perGroup,
                             const SampleReportTexts& texts = {})
{
    sheet.reset(7 + groups * (perGroup + 4) + 1);
    for (int r = 2; r <= 5; ++r) {
        sheet.addSpan(3, r, 4);
        sheet.addSpan(8, r, 4);
    }
    sheet.setFrame(2, 2, 11, 5);
    for (int c : {2, 7}) {
        sheet.setBack(c, 2, c, 5, kLabelGreen);
        sheet.setBold(c, 2, c, 5, true);
    }
    const char* labels[4][2] = {{"Company", "Department"}, {"Date", "User"},
                                {"Model", "Version"}, {"Node", "Mode"}};
    const std::string values[4][2] = {{texts.company, "Test bench"},
                                      {"2026.12.27  08:30:00", "tester"},
                                      {texts.model, "1.03"},
                                      {texts.node, "Online"}};
    for (int i = 0; i < 4; ++i) {
        sheet.setText(2, 2 + i, labels[i][0]);
        sheet.setText(3, 2 + i, values[i][0]);
        sheet.setText(7, 2 + i, labels[i][1]);
        sheet.setText(8, 2 + i, values[i][1]);
    }

    int row = 8;
    for (int g = 0; g < groups; ++g) {
        sheet.addSpan(2, row, 10);
        sheet.setBold(2, row, 11, row, true);
        sheet.setText(2, row, "[ Parameter Group : Group " + std::to_string(g) + " ]");
        ++row;
        const int spans[4][2] = {{3, 3}, {6, 2}, {8, 2}, {10, 2}};
        for (const auto& s : spans)
            sheet.addSpan(s[0], row, s[1]);
        sheet.setFrame(2, row, 11, row);
        sheet.setBack(2, row, 11, row, kLabelGreen);
        sheet.setBold(2, row, 11, row, true);
        sheet.setText(2, row, "Code");
        sheet.setText(3, row, "Parameter Name");
        sheet.setText(6, row, "Value");
        sheet.setText(8, row, "Default");
        sheet.setText(10, row, "Unit");
        ++row;
        for (int p = 0; p < perGroup; ++p, ++row) {
            for (const auto& s : spans)
                sheet.addSpan(s[0], row, s[1]);
            sheet.setFrame(2, row, 11, row);
            sheet.setText(2, row, std::to_string(p));
            sheet.setText(3, row, "Parameter " + std::to_string(g) + "." + std::to_string(p));
            sheet.setText(6, row, std::to_string(p % 2 ? p * 10 + 5 : p * 10) + ".0");
            sheet.setText(8, row, std::to_string(p * 10) + ".0");
            sheet.setText(10, row, "Hz");
            if (p % 2)
                sheet.setFore(2, row, 10, row, kDiffBlue);
        }
        row += 2;
    }
}

} // namespace corvane::report::testing
