// Prints a report sheet: the sheet's columns at their widths in twips
// inside margins of 198 twips, its rows split into pages, colours, bold and
// frames as the window shows them (no grid lines, no headers), and a footer
// "p / N page" centred under each page.
//
// The printer comes from a factory. The standard one gives the default
// printer, without a dialog; when CORVANE_PRINT_PDF_DIR is set it gives a
// PDF printer on A4 portrait that writes "<dir>/<job name>.pdf". Tests may
// install their own factory.
//
// Everything runs on the GUI thread.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class QPrinter;
class QWidget;

namespace corvane::report {

class ReportSheet;

class ReportPrinter {
public:
    using Factory = std::function<std::unique_ptr<QPrinter>()>;

    // Installs the factory every later print and page count uses; an empty
    // one restores the standard factory.
    static void setFactory(Factory factory);

    // The number of pages the sheet takes on the factory's printer (at least
    // 1: an empty sheet still prints its footer).
    int pageCount(const ReportSheet& sheet) const;

    // Prints the whole sheet as one job named `jobName` (the PDF Title) while
    // a small window without buttons shows `message`. On failure (no
    // printer, a printer that cannot start) shows a box, writes a trace line
    // and returns false; nothing is printed then.
    bool print(const ReportSheet& sheet, const QString& jobName, const QString& message,
               QWidget* parent);
};

} // namespace corvane::report
