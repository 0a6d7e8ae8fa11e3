// Printing a report through the PDF seam, checked with poppler's tools:
// the job name as the PDF Title, the page count the printer computed, A4,
// the footer of the first and last pages, the report's texts, and the
// colours of page 1 as pixels. Failures to print show a box and write
// nothing.
#include "transfer/report/ReportPrinter.h"
#include "transfer/report/tests/print/SampleReport.h"

#include "corvane/testkit/ScriptedPrompt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTimer>
#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace corvane;
using namespace corvane::report;

namespace {

// Runs a poppler tool; the test fails when it cannot run or fails.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << program << args << p.readAllStandardError();
        return QString();
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString infoField(const QString& info, const QString& field)
{
    const QRegularExpression re(QStringLiteral("^%1:\\s*(.*)$").arg(field),
                                QRegularExpression::MultilineOption);
    return re.match(info).captured(1).trimmed();
}

QString pageText(const QString& pdf, int page)
{
    return run("pdftotext", {"-layout", "-f", QString::number(page), "-l", QString::number(page), pdf, "-"});
}

// Pixels near the colour, as rendered at 60 dpi.
int countNear(const QImage& image, QColor colour, int tolerance)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance &&
                std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance)
                ++n;
        }
    return n;
}

class PdfDir {
public:
    PdfDir() { qputenv("CORVANE_PRINT_PDF_DIR", dir.path().toLocal8Bit()); }
    ~PdfDir() { qunsetenv("CORVANE_PRINT_PDF_DIR"); }
    QString file(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

} // namespace

class ReportPrintTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { ReportPrinter::setFactory({}); }

    // Several pages of a report: Title, Pages and paper, footers, texts.
    void printsReportAsPdf_data()
    {
        QTest::addColumn<int>("groups");
        QTest::addColumn<int>("perGroup");
        QTest::addColumn<int>("minPages");
        QTest::newRow("header and one short group") << 1 << 3 << 1;
        QTest::newRow("five groups of 40") << 5 << 40 << 3;
    }
    void printsReportAsPdf()
    {
        QFETCH(int, groups);
        QFETCH(int, perGroup);
        QFETCH(int, minPages);
        PdfDir pdf;
        QVERIFY(pdf.dir.isValid());
        ReportSheet sheet;
        testing::fillSampleReport(sheet, groups, perGroup);

        ReportPrinter printer;
        const int pages = printer.pageCount(sheet);
        QVERIFY2(pages >= minPages, qPrintable(QString::number(pages)));
        testkit::ScriptedPrompt prompts;
        QVERIFY(printer.print(sheet, "Corvane Report0", "Printing the report...", nullptr));
        QVERIFY(prompts.prompts().empty());

        const QString file = pdf.file("Corvane Report0.pdf");
        QVERIFY(QFile::exists(file));
        const QString info = run("pdfinfo", {file});
        QCOMPARE(infoField(info, "Title"), QString("Corvane Report0"));
        QCOMPARE(infoField(info, "Pages").toInt(), pages);
        QVERIFY2(infoField(info, "Page size").contains("(A4)"), qPrintable(info));
        QVERIFY2(infoField(info, "Page rot").toInt() == 0, qPrintable(info));

        const QString first = pageText(file, 1);
        QVERIFY2(first.contains(QString("1 / %1 page").arg(pages)), qPrintable(first));
        QVERIFY(first.contains("Company"));
        QVERIFY(first.contains("Sample Works"));
        QVERIFY(first.contains("TCP_127.0.0.2_1"));
        QVERIFY(first.contains("[ Parameter Group : Group 0 ]"));
        // A parameter row, its cells on one line in column order.
        QVERIFY2(first.contains(QRegularExpression("\\b1\\s+Parameter 0\\.1\\s+15\\.0\\s+10\\.0\\s+Hz")),
                 qPrintable(first));
        const QString last = pageText(file, pages);
        QVERIFY2(last.contains(QString("%1 / %1 page").arg(pages)), qPrintable(last));
        QVERIFY(last.contains(QString("Parameter %1.%2").arg(groups - 1).arg(perGroup - 1)));

        // Every parameter printed once: no row lost or repeated at a page break.
        const QString all = run("pdftotext", {"-layout", file, "-"});
        for (int g = 0; g < groups; ++g)
            for (int p = 0; p < perGroup; ++p)
                QCOMPARE(all.count(QRegularExpression(QString("Parameter %1\\.%2\\b").arg(g).arg(p))), 1);
    }

    // Page 1 at 60 dpi shows the green labels and headings, blue rows and
    // black frames; the PNG stays for a person to look at.
    void pageOneShowsColours()
    {
        PdfDir pdf;
        ReportSheet sheet;
        testing::fillSampleReport(sheet, 3, 30);
        testkit::ScriptedPrompt prompts;
        QVERIFY(ReportPrinter().print(sheet, "Corvane Report0", "Printing", nullptr));

        const QString shots = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR", pdf.dir.path());
        QDir().mkpath(shots);
        const QString stem = QDir(shots).filePath("report_print_page1");
        run("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile",
                         pdf.file("Corvane Report0.pdf"), stem});
        QImage image(stem + ".png");
        QVERIFY(!image.isNull());
        // A4 at 60 dpi.
        QCOMPARE(image.width(), 496);
        QCOMPARE(image.height(), 702);
        QVERIFY(countNear(image, QColor(189, 255, 148), 6) > 2000);
        QVERIFY(countNear(image, QColor(0, 0, 255), 90) > 50);
        QVERIFY(countNear(image, QColor(0, 0, 0), 60) > 2000);
        // The margins stay white: nothing within 3 mm of the edges.
        const QImage top = image.copy(0, 0, image.width(), 7);
        QCOMPARE(countNear(top, QColor(255, 255, 255), 0), top.width() * top.height());
    }

    // While the job prints, a window shows the message and offers no
    // button; it is gone afterwards.
    void messageWindowWhilePrinting()
    {
        PdfDir pdf;
        ReportSheet sheet;
        testing::fillSampleReport(sheet, 1, 5);
        testkit::ScriptedPrompt prompts;
        bool seen = false;
        int buttons = -1;
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                const auto* label = w->findChild<QLabel*>();
                if (w->isVisible() && label && label->text() == "Printing the report...") {
                    seen = true;
                    buttons = int(w->findChildren<QAbstractButton*>().size());
                }
            }
        });
        QVERIFY(ReportPrinter().print(sheet, "Corvane Report0", "Printing the report...", nullptr));
        QVERIFY(seen);
        QCOMPARE(buttons, 0);
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!w->isVisible());
    }

    // A slash in the job name does not lead out of the PDF folder.
    void jobNameStaysInFolder()
    {
        PdfDir pdf;
        ReportSheet sheet;
        testing::fillSampleReport(sheet, 1, 1);
        testkit::ScriptedPrompt prompts;
        QVERIFY(ReportPrinter().print(sheet, "../up/Report", "Printing", nullptr));
        QVERIFY(QFile::exists(pdf.file(".._up_Report.pdf")));
        QCOMPARE(QDir(pdf.dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // No printer, an invalid one, one that cannot start: a box that says
    // so, false, and no file.
    void failuresShowABox_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("fragment");
        QTest::newRow("no printer") << 0 << "no printer is installed";
        // Without a print system the invalid printer falls back to a PDF
        // engine that cannot start; either way the box says why.
        QTest::newRow("invalid printer") << 1 << "Cannot print \"Corvane Report0\"";
        QTest::newRow("cannot start") << 2 << "could not be started";
        QTest::newRow("no folder for the PDF seam") << 3 << "no printer is installed";
    }
    void failuresShowABox()
    {
        QFETCH(int, kind);
        QFETCH(QString, fragment);
        QTemporaryDir dir;
        QFile blocker(dir.filePath("not-a-folder"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        ReportPrinter::setFactory([&]() -> std::unique_ptr<QPrinter> {
            switch (kind) {
            case 0:
                return nullptr;
            case 1: {
                auto p = std::make_unique<QPrinter>();
                p->setOutputFormat(QPrinter::NativeFormat);
                p->setPrinterName("no-such-printer-here");
                if (p->outputFormat() == QPrinter::PdfFormat) {
                    // No print system at all: the same invalid printer
                    // as a PDF engine asked for a file it cannot name.
                    p->setOutputFileName(dir.filePath("not-a-folder/x.pdf"));
                }
                return p;
            }
            case 2: {
                auto p = std::make_unique<QPrinter>();
                p->setOutputFormat(QPrinter::PdfFormat);
                p->setOutputFileName(dir.filePath("not-a-folder/x.pdf"));
                return p;
            }
            default: {
                // A PDF printer without a file and no PDF folder set.
                auto p = std::make_unique<QPrinter>();
                p->setOutputFormat(QPrinter::PdfFormat);
                return p;
            }
            }
        });
        ReportSheet sheet;
        testing::fillSampleReport(sheet, 1, 5);
        testkit::ScriptedPrompt prompts;
        prompts.expectMessage(fragment.toStdString(), PromptAnswer::Ok);
        QVERIFY(!ReportPrinter().print(sheet, "Corvane Report0", "Printing", nullptr));
        QVERIFY(prompts.failures().empty());
        QCOMPARE(prompts.pending(), std::size_t(0));
        QVERIFY(QString::fromStdString(prompts.prompts().at(0).text).contains("Corvane Report0"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).size(), 1);
    }
};

QTEST_MAIN(ReportPrintTest)
#include "ReportPrintTest.moc"
