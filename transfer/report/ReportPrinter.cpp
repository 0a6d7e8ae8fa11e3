#include "transfer/report/ReportPrinter.h"

#include "corvane/connections/ProgramServices.h"
#include "corvane/prompt.h"
#include "corvane/report/ReportSheet.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QLabel>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QVBoxLayout>

#include <algorithm>
#include <deque>
#include <vector>

namespace corvane::report {

namespace {

constexpr double kMarginTwips = 198.0;
constexpr double kTwipsPerInch = 1440.0;
// Space between a cell's edge and its text, and above and below the font.
constexpr double kTextPaddingPoints = 2.0;
constexpr double kRowPaddingPoints = 2.0;
// The frame lines: half a point wide.
constexpr double kFrameWidthPoints = 0.5;

ReportPrinter::Factory& installedFactory()
{
    static ReportPrinter::Factory factory;
    return factory;
}

QString pdfDirectory()
{
    return qEnvironmentVariable("CORVANE_PRINT_PDF_DIR");
}

// The standard printer: a PDF on A4 portrait under CORVANE_PRINT_PDF_DIR,
// else the system's default printer; null when there is none.
std::unique_ptr<QPrinter> standardPrinter()
{
    if (!pdfDirectory().isEmpty()) {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setPageSize(QPageSize(QPageSize::A4));
        printer->setPageOrientation(QPageLayout::Portrait);
        return printer;
    }
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return nullptr;
    return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

std::unique_ptr<QPrinter> makePrinter()
{
    const auto& factory = installedFactory();
    return factory ? factory() : standardPrinter();
}

QColor toQColor(Colour c)
{
    return QColor(red(c), green(c), blue(c));
}

// Fonts by name, size and weight, with their line height on the device;
// a report uses one or two, so a short list is enough.
class FontCache {
public:
    explicit FontCache(QPaintDevice* device) : device_(device) {}

    struct Entry {
        std::string name;
        double size;
        bool bold;
        QFont font;
        double height;
    };

    const Entry& get(const std::string& name, double size, bool bold)
    {
        for (const auto& e : entries_)
            if (e.bold == bold && e.size == size && e.name == name)
                return e;
        QFont font(QString::fromStdString(name));
        font.setPointSizeF(size > 0 ? size : kDefaultFontSize);
        font.setBold(bold);
        const double height = QFontMetricsF(font, device_).height();
        entries_.push_back(Entry{name, size, bold, font, height});
        return entries_.back();
    }

private:
    QPaintDevice* device_;
    std::deque<Entry> entries_;  // references stay valid as it grows
};

// Where every row and column of the sheet lands on the printer's pages, in
// device pixels from the paper's top-left corner.
struct PageLayout {
    double pointX = 1.0;  // device pixels per point
    double pointY = 1.0;
    QRectF paper;
    double left = 0, top = 0, right = 0, bottom = 0;  // margins
    double columnLeft[kColumnCount + 1] = {};  // columns 1..12, then the right edge
    std::vector<double> rowHeight;             // index 0 is row 1
    std::vector<int> pageFirstRow;             // rows counted from 1
    int lastRow = 0;
    double footerLine = 0;

    int pages() const { return std::max<int>(1, int(pageFirstRow.size())); }
    int pageEnd(int page) const  // one past the page's last row
    {
        return page + 1 < int(pageFirstRow.size()) ? pageFirstRow[page + 1] : lastRow + 1;
    }
};

// The last row worth printing: the rows the builders leave empty at the end
// of a report would only add blank pages.
int lastPrintedRow(const ReportSheet& sheet)
{
    for (int r = sheet.rowCount(); r >= 1; --r)
        if (sheet.rowHasCells(r))
            return r;
    return 0;
}

PageLayout layoutPages(const ReportSheet& sheet, QPrinter& printer, FontCache& fonts)
{
    PageLayout l;
    const double dpiX = printer.logicalDpiX() > 0 ? printer.logicalDpiX() : printer.resolution();
    const double dpiY = printer.logicalDpiY() > 0 ? printer.logicalDpiY() : printer.resolution();
    l.pointX = dpiX / 72.0;
    l.pointY = dpiY / 72.0;

    const QPageLayout page = printer.pageLayout();
    const QRectF paperPoints = page.fullRect(QPageLayout::Point);
    l.paper = QRectF(0, 0, paperPoints.width() * l.pointX, paperPoints.height() * l.pointY);

    // A printer that cannot print that close to the edge keeps its own
    // minimum margins.
    QPageLayout inPoints = page;
    inPoints.setUnits(QPageLayout::Point);
    const QMarginsF minimum = inPoints.minimumMargins();
    const double marginPoints = kMarginTwips * 72.0 / kTwipsPerInch;
    l.left = std::max(marginPoints, minimum.left()) * l.pointX;
    l.right = std::max(marginPoints, minimum.right()) * l.pointX;
    l.top = std::max(marginPoints, minimum.top()) * l.pointY;
    l.bottom = std::max(marginPoints, minimum.bottom()) * l.pointY;

    double x = l.left;
    for (int c = 1; c <= kColumnCount; ++c) {
        l.columnLeft[c - 1] = x;
        x += sheet.columnWidth(c) * dpiX / kTwipsPerInch;
    }
    l.columnLeft[kColumnCount] = x;

    const double padding = kRowPaddingPoints * l.pointY;
    const auto& standard = fonts.get(kDefaultFont, kDefaultFontSize, false);
    // The footer: an empty line, then the page numbers.
    l.footerLine = standard.height + padding;
    const double bodyHeight =
        std::max(1.0, l.paper.height() - l.top - l.bottom - 2 * l.footerLine);

    l.lastRow = lastPrintedRow(sheet);
    l.rowHeight.reserve(std::size_t(l.lastRow));
    double used = 0;
    for (int r = 1; r <= l.lastRow; ++r) {
        double h = standard.height;
        if (sheet.rowHasCells(r))
            for (int c = 1; c <= kColumnCount; ++c) {
                const Cell& cell = sheet.cell(c, r);
                if (!cell.text.empty())
                    h = std::max(h, fonts.get(cell.font, cell.fontSize, cell.bold).height);
            }
        h += padding;
        l.rowHeight.push_back(h);
        // A row goes whole onto the page where it fits; a row taller than a
        // page gets a page of its own.
        if (l.pageFirstRow.empty() || used + h > bodyHeight) {
            l.pageFirstRow.push_back(r);
            used = 0;
        }
        used += h;
    }
    return l;
}

QString footerText(int page, int pages)
{
    return QStringLiteral("%1 / %2 page").arg(page).arg(pages);
}

void paintPage(QPainter& painter, const ReportSheet& sheet, const PageLayout& l, FontCache& fonts,
               int page)
{
    const int first = page < int(l.pageFirstRow.size()) ? l.pageFirstRow[page] : 1;
    const int end = page < int(l.pageFirstRow.size()) ? l.pageEnd(page) : 1;
    const double pad = kTextPaddingPoints * l.pointX;

    std::vector<QRectF> frames;

    double y = l.top;
    for (int r = first; r < end; ++r) {
        const double h = l.rowHeight[std::size_t(r - 1)];
        if (sheet.rowHasCells(r)) {
            for (int c = 1; c <= kColumnCount; ++c) {
                int last = c;
                if (const Span* span = sheet.spanAt(c, r)) {
                    if (span->column != c)
                        continue;  // painted with its anchor
                    last = std::min(kColumnCount, span->column + span->columns - 1);
                }
                const Cell& cell = sheet.cell(c, r);
                const QRectF rect(l.columnLeft[c - 1], y, l.columnLeft[last] - l.columnLeft[c - 1], h);
                if (cell.back != kWhite)
                    painter.fillRect(rect, toQColor(cell.back));
                if (!cell.text.empty()) {
                    painter.setFont(fonts.get(cell.font, cell.fontSize, cell.bold).font);
                    painter.setPen(toQColor(cell.fore));
                    painter.drawText(rect.adjusted(pad, 0, -pad, 0),
                                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                                     QString::fromStdString(cell.text));
                }
                if (cell.framed)
                    frames.push_back(rect);
            }
        }
        y += h;
    }

    // Frames last, so no neighbour's background covers half a line.
    if (!frames.empty()) {
        QPen pen(Qt::black);
        pen.setWidthF(std::max(1.0, kFrameWidthPoints * l.pointX));
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        for (const QRectF& rect : frames)
            painter.drawRect(rect);
    }

    const auto& standard = fonts.get(kDefaultFont, kDefaultFontSize, false);
    painter.setFont(standard.font);
    painter.setPen(Qt::black);
    const QRectF footer(l.left, l.paper.height() - l.bottom - l.footerLine,
                        l.paper.width() - l.left - l.right, l.footerLine);
    painter.drawText(footer, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                     footerText(page + 1, l.pages()));
}

// The small window shown while a job is printed: the message, no buttons.
class PrintMessageWindow : public QDialog {
public:
    PrintMessageWindow(QWidget* parent, const QString& title, const QString& message)
        : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    {
        setWindowTitle(title);
        setModal(false);
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(message, this);
        label->setAlignment(Qt::AlignCenter);
        label->setMinimumWidth(240);
        layout->addWidget(label);
    }

    // Shows the window and lets it paint, without taking user input.
    void showNow()
    {
        show();
        pump();
    }
    static void pump() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }
};

void reportFailure(QWidget* parent, const QString& text)
{
    connections::programServices().Trace("Report print: " + text.toStdString());
    prompt().message(parent, "Print", text.toStdString(), PromptButtons::Ok, PromptIcon::Warning);
}

QString printerName(const QPrinter& printer)
{
    if (printer.outputFormat() == QPrinter::PdfFormat)
        return QDir::toNativeSeparators(printer.outputFileName());
    return printer.printerName();
}

} // namespace

void ReportPrinter::setFactory(Factory factory)
{
    installedFactory() = std::move(factory);
}

int ReportPrinter::pageCount(const ReportSheet& sheet) const
{
    std::unique_ptr<QPrinter> printer = makePrinter();
    if (!printer) {
        // No printer to ask: count on A4, as a PDF would take it.
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setPageSize(QPageSize(QPageSize::A4));
    }
    printer->setFullPage(true);
    FontCache fonts(printer.get());
    return layoutPages(sheet, *printer, fonts).pages();
}

bool ReportPrinter::print(const ReportSheet& sheet, const QString& jobName, const QString& message,
                          QWidget* parent)
{
    std::unique_ptr<QPrinter> printer = makePrinter();
    if (!printer) {
        reportFailure(parent, QStringLiteral("Cannot print \"%1\": no printer is installed.").arg(jobName));
        return false;
    }

    bool ownFile = false;
    if (printer->outputFormat() == QPrinter::PdfFormat && printer->outputFileName().isEmpty()) {
        const QString dir = pdfDirectory();
        if (dir.isEmpty()) {
            reportFailure(parent, QStringLiteral("Cannot print \"%1\": no printer is installed.").arg(jobName));
            return false;
        }
        // The job name becomes a file name: a slash in it must not lead
        // into another folder.
        QString name = jobName;
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        printer->setOutputFileName(QDir(dir).filePath(name + QStringLiteral(".pdf")));
        ownFile = true;
    }
    if (!printer->isValid()) {
        reportFailure(parent, QStringLiteral("Cannot print \"%1\": the printer \"%2\" is not available.")
                                  .arg(jobName, printerName(*printer)));
        return false;
    }

    printer->setDocName(jobName);
    printer->setFullPage(true);
    printer->setFromTo(0, 0);  // the whole document

    PrintMessageWindow window(parent, jobName, message);
    window.showNow();

    QPainter painter;
    if (!painter.begin(printer.get())) {
        window.hide();
        reportFailure(parent, QStringLiteral("Cannot print \"%1\": the printer \"%2\" could not be started.")
                                  .arg(jobName, printerName(*printer)));
        return false;
    }

    FontCache fonts(printer.get());
    const PageLayout layout = layoutPages(sheet, *printer, fonts);
    bool ok = true;
    for (int page = 0; page < layout.pages(); ++page) {
        if (page > 0 && !printer->newPage()) {
            ok = false;
            break;
        }
        paintPage(painter, sheet, layout, fonts, page);
        PrintMessageWindow::pump();
    }
    if (!painter.end())
        ok = false;
    window.hide();

    if (!ok) {
        if (ownFile)
            QFile::remove(printer->outputFileName());
        reportFailure(parent, QStringLiteral("Printing \"%1\" on \"%2\" failed.")
                                  .arg(jobName, printerName(*printer)));
        return false;
    }
    return true;
}

} // namespace corvane::report
