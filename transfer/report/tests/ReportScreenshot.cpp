// A picture of the report window with a drive report of model A (two values
// away from their defaults, one never read), written as report_window.png
// into CORVANE_SCREENSHOT_DIR for a person to look at.
#include "DlgReportView.h"
#include "ReportFixtures.h"

#include "corvane/lang/LangIni.h"
#include "corvane/respak/ResourceLoader.h"
#include "corvane/testkit/TempProgramFolder.h"

#include <QDir>
#include <QtTest>

using namespace corvane;
using namespace corvane::report;
namespace fx = corvane::report::fixtures;

class ReportScreenshot : public QObject
{
    Q_OBJECT

private slots:
    void driveReport()
    {
        testkit::TempProgramFolder home;
        fx::writeDataFile(home.path(), "RPA");
        const fx::Model model = fx::loadModel("RPA");
        std::vector<S_PARM_VALUE> table = fx::defaultTable(model);
        // These two offsets make the first two parameters differ from their defaults. With the
        // unread one below, the picture shows all three kinds of row: equal, differing and without
        // a value. at() throws if the model has fewer than five parameters.
        table.at(0).nValue += 25;
        table.at(1).nValue += 1;
        table.at(4).nAddr = 0; // never read

        respak::ResourceLoader resources;
        QVERIFY(resources.load(QStringLiteral(RESPAK_FILE)));
        lang::CLangIni texts;
        texts.SetFileName((testkit::TempProgramFolder::stagedApp() / "Lang/English.ini").string());
        QVERIFY(texts.Load());

        // The environment holds pointers to texts and resources, and its functions refer to the
        // local model and table. All of these are declared before the window and so outlive it.
        ReportWindowEnvironment env;
        env.texts = &texts;
        env.resources = &resources;
        env.settingsPath = home.path() / "hxConfig.ini";
        env.selection = [] {
            return ReportSelection{0, QStringLiteral("ALL"), {}, {},
                                   QStringLiteral("TCP_127.0.0.2")};
        };
        env.languageName = [] { return QStringLiteral("English"); };
        // Builds a new source on each call and ignores the key, so every drive asked for is this
        // model. The table is passed as a pointer and a count.
        env.sources.drive = [&](const std::string &) -> std::optional<ReportSource> {
            ReportSource s;
            s.paraSpec = model.paraSpec;
            s.msgSpec = model.msgSpec;
            s.modelName = model.name;
            s.modelVersion = "1.03";
            s.values = parm::CParmValueTable(table.data(), int(table.size()));
            return s;
        };
        env.sources.currentKey = [] { return std::string("TCP_127.0.0.2"); };
        env.sources.text = [&texts](std::string_view section, std::string_view key) {
            return texts.GetString(section, key);
        };
        CDlgReportView window(std::move(env), nullptr);
        // The header texts are set before ShowReport, so that the sheet it shows already has them.
        window.Builder().company = "Corvane Test Works";
        window.Builder().department = "Commissioning";
        window.Builder().user = "K. Lee";
        window.ShowReport();
        window.resize(900, 760);
        window.show();
        // Grabbing waits until the window is on screen, and a little longer for pending layout and
        // painting.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(50);

        // Without the variable the picture goes to the temporary folder. The folder is created
        // first because save does not make missing folders.
        const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR", QDir::tempPath());
        QDir().mkpath(dir);
        const QString path = dir + QStringLiteral("/report_window.png");
        QVERIFY(window.grab().save(path));
        qInfo() << "wrote" << path;
    }
};

QTEST_MAIN(ReportScreenshot)
#include "ReportScreenshot.moc"
