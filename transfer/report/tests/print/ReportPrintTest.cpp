// Printing reports through the PDF seam, checked with poppler's tools: the
// job name as the PDF Title, the page count the printer computed, A4, the
// footer of the first and last pages, the header texts and the parameter
// rows (each once, in order, across page breaks), and the colours of page 1
// as pixels. Failures to print show a box and write nothing; a window shows
// the message while the job prints.
//
// The reports are built by the report builder from the test model A and the
// generated 1,000-parameter model, a few values away from their defaults.
#include "ReportFixtures.h"
#include "transfer/report/ReportPrinter.h"

#include "FakeServices.h"
#include "corvane/report/ReportBuilder.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/testkit/TempProgramFolder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <map>
#include <memory>

using namespace corvane;
using namespace corvane::report;
namespace fx = corvane::report::fixtures;

namespace {

constexpr const char* kNode = "TCP_127.0.0.2_1";
constexpr const char* kCompany = "Sample Works";

// Runs a poppler tool; an empty text when it cannot run or fails. The text
// is NFKC-normalised, so ligatures the font shapes ("ffl") read as letters.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << program << args << p.readAllStandardError();
        return QString();
    }
    return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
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

// Pixels near the colour.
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

// "code name" of every parameter row, in sheet order.
QStringList sheetParameterRows(const ReportSheet& sheet)
{
    QStringList rows;
    static const QRegularExpression number("^\\d+$");
    for (int r = 1; r <= sheet.rowCount(); ++r) {
        const QString code = QString::fromStdString(sheet.cell(2, r).text);
        if (sheet.cell(2, r).framed && number.match(code).hasMatch())
            rows << code + " " + QString::fromStdString(sheet.cell(3, r).text);
    }
    return rows;
}

// The same from the text of the PDF: lines that start with a number and
// are not a footer.
QStringList printedParameterRows(const QString& text)
{
    QStringList rows;
    static const QRegularExpression footer("^\\s*\\d+ / \\d+ page\\s*$");
    static const QRegularExpression row("^\\s*(\\d+)\\s+(\\S.*?)(?:\\s{2,}|$)");
    for (const QString& line : text.split('\n')) {
        if (footer.match(line).hasMatch())
            continue;
        const QRegularExpressionMatch m = row.match(line);
        if (m.hasMatch())
            rows << m.captured(1) + " " + m.captured(2);
    }
    return rows;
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

    std::unique_ptr<testkit::TempProgramFolder> home_;
    std::map<std::string, fx::Model> models_;

    // The file report of "ALL" of a model, one value in seven changed; an
    // unknown model gives the header-only report of a file not open.
    ReportSheet report(const std::string& model)
    {
        ReportSources sources;
        auto found = models_.find(model);
        if (found != models_.end()) {
            const fx::Model& m = found->second;
            sources.openFile = [m](const std::string&) -> std::optional<ReportSource> {
                ReportSource s;
                s.paraSpec = m.paraSpec;
                s.msgSpec = m.msgSpec;
                s.modelName = m.name;
                s.modelVersion = "1.00";
                std::vector<S_PARM_VALUE> table = fx::defaultTable(m);
                int n = 0;
                for (S_PARM_VALUE& e : table)
                    if (e.nAddr != 0 && n++ % 7 == 0)
                        e.nValue += 30;
                s.adoptValues(std::move(table));
                return s;
            };
        }
        static const std::map<std::string, std::string> texts = {
            {"Com", "Company"}, {"Dep", "Department"}, {"Date", "Date"}, {"User", "User"},
            {"Mod", "Model"},   {"Ver", "Version"},    {"Nod", "Node"},  {"Mode", "Mode"},
            {"Offline", "Offline"}, {"ParmGroup", "Parameter Group"}, {"Code", "Code"},
            {"ParmName", "Parameter Name"}, {"Val", "Value"}, {"Default", "Default"},
            {"Unit", "Unit"}};
        sources.text = [](std::string_view, std::string_view key) {
            auto it = texts.find(std::string(key));
            return it == texts.end() ? std::string() : it->second;
        };
        sources.currentKey = [] { return std::string(kNode); };
        ReportBuilder builder(std::move(sources));
        builder.kind = KindFile;
        builder.filePath = "/tmp/report.hxp";
        builder.groupText = "ALL";
        builder.company = kCompany;
        ReportSheet sheet;
        builder.Refresh(sheet);
        return sheet;
    }

private slots:
    void initTestCase()
    {
        home_ = std::make_unique<testkit::TempProgramFolder>();
        fx::writeDataFile(home_->path(), "RPA");
        fx::writeSyntheticDataFile(home_->path());
        models_.emplace("RPA", fx::loadModel("RPA"));
        models_.emplace("SYN", fx::loadModel("SYN"));
    }
    void cleanupTestCase() { home_.reset(); }
    void cleanup() { ReportPrinter::setFactory({}); }

    void printsReportAsPdf_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("minPages");
        QTest::addColumn<int>("rows");
        QTest::newRow("model A, all groups") << "RPA" << 1 << 15;
        QTest::newRow("1,000 parameters") << "SYN" << 10 << 1000;
        QTest::newRow("header only, file not open") << "none" << 1 << 0;
    }
    void printsReportAsPdf()
    {
        QFETCH(QString, model);
        QFETCH(int, minPages);
        QFETCH(int, rows);
        PdfDir pdf;
        QVERIFY(pdf.dir.isValid());
        const ReportSheet sheet = report(model.toStdString());
        const QStringList expectedRows = sheetParameterRows(sheet);
        QCOMPARE(expectedRows.size(), rows);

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
        QCOMPARE(infoField(info, "Page rot").toInt(), 0);

        const QString first = pageText(file, 1);
        QVERIFY2(first.contains(QString("1 / %1 page").arg(pages)), qPrintable(first));
        for (const char* text : {"Company", kCompany, "Node", kNode, "Mode", "Offline"})
            QVERIFY2(first.contains(text), qPrintable(QString(text) + "\n" + first));
        if (model == "RPA") {
            QVERIFY(first.contains("[ Parameter Group : DRV ]"));
            // A changed row: code, name, value, default and unit in order.
            QVERIFY2(first.contains(QRegularExpression("\\b0\\s+Acc Time\\s+8\\.0\\s+5\\.0\\s+sec")),
                     qPrintable(first));
            QVERIFY(first.contains("<b>\"x'&"));
        }
        const QString last = pageText(file, pages);
        QVERIFY2(last.contains(QString("%1 / %1 page").arg(pages)), qPrintable(last));

        // Every parameter row once and in order, across the page breaks.
        QCOMPARE(printedParameterRows(run("pdftotext", {"-layout", file, "-"})), expectedRows);
    }

    // Page 1 of the long report at 60 dpi shows the green labels and
    // headings, blue rows and black frames, inside white margins; the PNG
    // stays for a person to look at.
    void pageOneShowsColours()
    {
        PdfDir pdf;
        const ReportSheet sheet = report("SYN");
        testkit::ScriptedPrompt prompts;
        QVERIFY(ReportPrinter().print(sheet, "Corvane Report0", "Printing", nullptr));

        const QString shots = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR", pdf.dir.path());
        QDir().mkpath(shots);
        const QString stem = QDir(shots).filePath("report_print_page1");
        run("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile",
                         pdf.file("Corvane Report0.pdf"), stem});
        QImage image(stem + ".png");
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), QSize(496, 702));  // A4 at 60 dpi
        QVERIFY(countNear(image, QColor(189, 255, 148), 6) > 1000);
        QVERIFY(countNear(image, QColor(0, 0, 255), 90) > 50);
        QVERIFY(countNear(image, QColor(0, 0, 0), 60) > 2000);
        // Nothing within 3 mm of the top and left edges.
        for (const QRect& edge : {QRect(0, 0, image.width(), 7), QRect(0, 0, 7, image.height())}) {
            const QImage strip = image.copy(edge);
            QCOMPARE(countNear(strip, QColor(255, 255, 255), 0), strip.width() * strip.height());
        }
    }

    // While the job prints, a window shows the message and offers no
    // button; it is gone afterwards.
    void messageWindowWhilePrinting()
    {
        PdfDir pdf;
        const ReportSheet sheet = report("RPA");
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
        const ReportSheet sheet = report("none");
        testkit::ScriptedPrompt prompts;
        QVERIFY(ReportPrinter().print(sheet, "../up/Report", "Printing", nullptr));
        QVERIFY(QFile::exists(pdf.file(".._up_Report.pdf")));
        QCOMPARE(QDir(pdf.dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // No printer, an invalid one, one that cannot start: a box that says
    // so, a trace line, false, and no file.
    void failuresShowABox_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("fragment");
        QTest::newRow("no printer") << 0 << "no printer is installed";
        // Without a print system the invalid printer falls back to a PDF
        // engine that cannot start; either way the box says why.
        QTest::newRow("invalid printer") << 1 << "Cannot print \"Corvane Report0\"";
        QTest::newRow("cannot start") << 2 << "could not be started";
        QTest::newRow("PDF printer without a file or folder") << 3 << "no printer is installed";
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
            if (kind == 0)
                return nullptr;
            auto p = std::make_unique<QPrinter>();
            if (kind == 1) {
                p->setOutputFormat(QPrinter::NativeFormat);
                p->setPrinterName("no-such-printer-here");
            }
            if (p->outputFormat() == QPrinter::PdfFormat && kind != 3)
                p->setOutputFileName(dir.filePath("not-a-folder/x.pdf"));
            return p;
        });
        const ReportSheet sheet = report("RPA");
        connections::testing::FakeServices services;
        connections::installProgramServices(&services);
        testkit::ScriptedPrompt prompts;
        prompts.expectMessage(fragment.toStdString(), PromptAnswer::Ok);
        const bool printed = ReportPrinter().print(sheet, "Corvane Report0", "Printing", nullptr);
        connections::installProgramServices(nullptr);
        QVERIFY(!printed);
        QCOMPARE(services.Traces().size(), std::size_t(1));
        QVERIFY(QString::fromStdString(services.Traces().at(0)).contains(fragment));
        QVERIFY(prompts.failures().empty());
        QCOMPARE(prompts.pending(), std::size_t(0));
        QVERIFY(QString::fromStdString(prompts.prompts().at(0).text).contains("Corvane Report0"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).size(), 1);
    }
};

QTEST_MAIN(ReportPrintTest)
#include "ReportPrintTest.moc"
