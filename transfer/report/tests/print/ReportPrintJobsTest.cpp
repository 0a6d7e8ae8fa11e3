// The report window's prints through the PDF seam: the jobs of one run are
// numbered from 0 after the product name, and each name is its PDF's Title.
#include "DlgReportView.h"
#include "ReportFixtures.h"

#include "corvane/lang/LangIni.h"
#include "corvane/respak/ResourceLoader.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/testkit/TempProgramFolder.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace corvane;
using namespace corvane::report;
namespace fx = corvane::report::fixtures;

// Builds a file report from an in-memory model, prints it twice from one window and reads the
// resulting PDFs back with pdfinfo. The window gets its texts, resources, selection and values
// through the environment's callbacks, so no parameter file is opened. ShowReport comes before the
// prints, and the PDF folder variable is set around both of them. The expected numbers start at 0,
// so nothing may print earlier in this process.
class ReportPrintJobsTest : public QObject
{
    Q_OBJECT

private slots:
    void jobsAreNumberedTitles()
    {
        testkit::TempProgramFolder home;
        fx::writeDataFile(home.path(), "RPA");
        const fx::Model model = fx::loadModel("RPA");
        std::vector<S_PARM_VALUE> table = fx::defaultTable(model);

        respak::ResourceLoader resources;
        QVERIFY(resources.load(QStringLiteral(RESPAK_FILE)));
        lang::CLangIni texts;
        texts.SetFileName((testkit::TempProgramFolder::stagedApp() / "Lang/English.ini").string());
        QVERIFY(texts.Load());

        ReportWindowEnvironment env;
        env.texts = &texts;
        env.resources = &resources;
        env.settingsPath = home.path() / "hxConfig.ini";
        env.selection = [] {
            return ReportSelection{KindFile, QStringLiteral("ALL"), {}, QStringLiteral("/tmp/a.hxp"),
                                   QStringLiteral("TCP_127.0.0.2_1")};
        };
        env.languageName = [] { return QStringLiteral("English"); };
        // Ignores the path and answers with the model for any file. It captures the model and
        // table by reference, which holds because both are declared before the window and so
        // outlive it.
        env.sources.openFile = [&](const std::string&) -> std::optional<ReportSource> {
            ReportSource s;
            s.paraSpec = model.paraSpec;
            s.msgSpec = model.msgSpec;
            s.modelName = model.name;
            s.values = parm::CParmValueTable(table.data(), int(table.size()));
            return s;
        };
        CDlgReportView window(std::move(env), nullptr);
        window.ShowReport();

        QTemporaryDir pdf;
        qputenv("CORVANE_PRINT_PDF_DIR", pdf.path().toLocal8Bit());
        testkit::ScriptedPrompt prompts;
        window.OnPrint();
        // 901 is the menu's Print, so the direct call and the menu command must share one count:
        // 0, then 1.
        window.OnReportMenu(901);
        qunsetenv("CORVANE_PRINT_PDF_DIR");
        QVERIFY(prompts.prompts().empty());

        for (const QString &job : {QStringLiteral("Corvane Report0"), QStringLiteral("Corvane Report1")}) {
            QProcess info;
            info.start("pdfinfo", {pdf.filePath(job + ".pdf")});
            QVERIFY(info.waitForFinished(60000));
            QCOMPARE(info.exitCode(), 0);
            const QString out = QString::fromUtf8(info.readAllStandardOutput());
            // Multiline mode lets ^ and $ match at each line of the output, so "Title:   Corvane
            // Report0" captures "Corvane Report0".
            const QRegularExpression title("^Title:\\s*(.*)$", QRegularExpression::MultilineOption);
            QCOMPARE(title.match(out).captured(1).trimmed(), job);
        }
    }
};

QTEST_MAIN(ReportPrintJobsTest)
#include "ReportPrintJobsTest.moc"
