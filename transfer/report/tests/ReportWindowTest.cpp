// The report window, offscreen: its bars and menus, the language applied at
// ShowReport, the keys and the close that only hides, the sheet on screen,
// the header dialog with the [REPORT] settings, and the export (its dialog,
// the overwrite question and the failure boxes).
#include "DlgReportHeader.h"
#include "DlgReportView.h"
#include "ReportFixtures.h"
#include "ReportSheetView.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/lang/LangIni.h"
#include "corvane/report/ReportSettings.h"
#include "corvane/respak/ResourceLoader.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/testkit/TempProgramFolder.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace corvane;
using namespace corvane::report;
namespace fs = std::filesystem;
namespace fx = corvane::report::fixtures;

namespace {

constexpr const char *kKey = "TCP_127.0.0.9";

std::string readBytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeBytes(const fs::path &path, std::string_view bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The file without its [REPORT] section.
std::string outsideReport(const std::string &text)
{
    const std::size_t begin = text.find("[REPORT]");
    if (begin == std::string::npos)
        return text;
    const std::size_t end = text.find("\n[", begin);
    return text.substr(0, begin) + (end == std::string::npos ? "" : text.substr(end + 1));
}

// The [REPORT] section of the file, up to the next section.
std::string reportSection(const std::string &text)
{
    const std::size_t begin = text.find("[REPORT]");
    if (begin == std::string::npos)
        return {};
    const std::size_t end = text.find("\n[", begin);
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

const respak::ResourceLoader &resources()
{
    static respak::ResourceLoader *loader = [] {
        auto *l = new respak::ResourceLoader;
        l->load(QStringLiteral(RESPAK_FILE));
        return l;
    }();
    return *loader;
}

QStringList describe(QMenu *menu)
{
    emit menu->aboutToShow();
    QStringList items;
    for (QAction *a : menu->actions())
        items << (a->isSeparator() ? QStringLiteral("-")
                                   : QString::number(a->data().toInt()) + QLatin1Char(' ')
                                         + a->text() + (a->isChecked() ? QStringLiteral(" *") : QString()));
    return items;
}

QAction *menuItem(QMenu *menu, int id)
{
    emit menu->aboutToShow();
    for (QAction *a : menu->actions())
        if (!a->isSeparator() && a->data().toInt() == id)
            return a;
    return nullptr;
}

// Runs `act` on the next modal dialog once it is up.
void onModal(std::function<void(QWidget *)> act)
{
    QTimer::singleShot(0, [act] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) {
            onModal(act);
            return;
        }
        act(modal);
    });
}

const char kConfig[] =
    "; Corvane communication settings\r\n"
    "[COMMON_CONFIG]\r\n"
    "COMM_MODE=1\r\n"
    "HZ_RPM_MODE=0\r\n"
    "\r\n"
    "[TCP_STATIONS]\r\n"
    "TOT_COUNT=0\r\n"
    "\r\n"
    "[REPORT]\r\n"
    "COMPANY=Old Co\r\n"
    "Show Diff=5\r\n"
    "\r\n"
    "[TCP_CONFIG]\r\n"
    "; the poll period\r\n"
    "POLL=100\r\n";

} // namespace

class ReportWindowTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<testkit::TempProgramFolder> m_home;
    std::unique_ptr<fx::Model> m_model;
    std::vector<S_PARM_VALUE> m_table;
    lang::CLangIni m_english;
    ReportSelection m_selection;
    QString m_language = QStringLiteral("English");
    int m_seconds = 0;

    fs::path ini() const { return m_home->path() / "hxConfig.ini"; }

    ReportWindowEnvironment environment(const lang::CLangIni *texts = nullptr)
    {
        ReportWindowEnvironment env;
        env.texts = texts ? texts : &m_english;
        env.resources = &resources();
        env.settingsPath = ini();
        env.selection = [this] { return m_selection; };
        env.languageName = [this] { return m_language; };
        env.sources.drive = [this](const std::string &key) -> std::optional<ReportSource> {
            if (key != kKey)
                return std::nullopt;
            ReportSource s;
            s.paraSpec = m_model->paraSpec;
            s.msgSpec = m_model->msgSpec;
            s.modelName = m_model->name;
            s.modelVersion = "1.03";
            s.values = parm::CParmValueTable(m_table.data(), int(m_table.size()));
            return s;
        };
        env.sources.currentKey = [] { return std::string(kKey); };
        // Each reading of the clock is one second later.
        env.sources.now = [this] {
            std::tm t{};
            t.tm_year = 2026 - 1900;
            t.tm_mon = 11;
            t.tm_mday = 27;
            t.tm_hour = 9;
            t.tm_min = m_seconds / 60;
            t.tm_sec = m_seconds % 60;
            ++m_seconds;
            return t;
        };
        return env;
    }

    std::unique_ptr<CDlgReportView> window(const lang::CLangIni *texts = nullptr)
    {
        return std::make_unique<CDlgReportView>(environment(texts), nullptr);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(resources().isLoaded());
        m_home = std::make_unique<testkit::TempProgramFolder>();
        fx::writeDataFile(m_home->path(), "RPA");
        m_model = std::make_unique<fx::Model>(fx::loadModel("RPA"));
        m_english.SetFileName(
            (testkit::TempProgramFolder::stagedApp() / "Lang/English.ini").string());
        QVERIFY(m_english.Load());
        QCoreApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
        QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    }

    void init()
    {
        m_table = fx::defaultTable(*m_model);
        m_table.at(0).nValue += 5; // DRV 0 differs from its default
        m_selection = {0, QStringLiteral("ALL"), {}, {}, QString::fromLatin1(kKey)};
        m_language = QStringLiteral("English");
        std::error_code ec;
        fs::remove(ini(), ec);
    }

    // The menu bar's three run-time menus, the toolbar in its order with
    // its tool tips, the Show Diff check, and the ids that do nothing.
    void barsAndMenus()
    {
        testkit::ScriptedPrompt prompts;
        auto w = window();
        w->ShowReport();
        QCOMPARE(w->windowTitle(), QStringLiteral("Report"));
        QStringList titles;
        for (QAction *a : w->MenuBar()->actions())
            titles << a->text();
        QCOMPARE(titles, (QStringList{"File", "View", "Option"}));
        QList<int> ids;
        QStringList tips;
        for (QAction *a : w->ToolBar()->actions()) {
            ids << a->data().toInt();
            tips << a->toolTip();
            QVERIFY(!a->icon().isNull());
        }
        QCOMPARE(ids, (QList<int>{32955, 32956, 32958, 32954}));
        QCOMPARE(tips, (QStringList{"Export", "Print", "Refresh", "Header"}));

        QCOMPARE(describe(w->Menu(0)), (QStringList{"900 Export", "901 Print", "-", "903 Close"}));
        QCOMPARE(describe(w->Menu(0)), (QStringList{"900 Export", "901 Print", "-", "903 Close"}));
        QCOMPARE(describe(w->Menu(1)), QStringList{"904 Refresh"});
        QCOMPARE(describe(w->Menu(2)), (QStringList{"908 Header", "909 Show Diff"}));

        const std::string date = w->Builder().date;
        const int rows = w->Sheet().rowCount();
        w->show();
        for (int id : {902, 905, 906, 907, 910, 899, 911})
            w->OnReportMenu(id);
        QCOMPARE(w->Builder().date, date);
        QVERIFY(w->isVisible());

        menuItem(w->Menu(2), 909)->trigger();
        QCOMPARE(w->Layout(), 1);
        QCOMPARE(describe(w->Menu(2)), (QStringList{"908 Header", "909 Show Diff *"}));
        QVERIFY(w->Builder().date != date);        // a new refresh, a new date
        QVERIFY(w->Sheet().rowCount() < rows);    // equal rows left out
        menuItem(w->Menu(1), 904)->trigger();
        QCOMPARE(w->Layout(), 1);
        menuItem(w->Menu(0), 903)->trigger();
        QVERIFY(!w->isVisible());
        QVERIFY(prompts.failures().empty());
    }

    // The first ShowReport applies the language even when it never
    // changed; a later change applies at the next ShowReport with another
    // language name, never at a refresh.
    void languageAtShowReport()
    {
        lang::CLangIni texts;
        texts.SetFileName((testkit::TempProgramFolder::stagedApp() / "Lang/English.ini").string());
        QVERIFY(texts.Load());
        texts.SetValue("Report Tooltip", "0", "First", true);
        texts.SetValue("Report Menu", "0", "Datei", true);
        auto w = window(&texts);
        QCOMPARE(w->ToolBar()->actions().at(0)->toolTip(), QStringLiteral("Export")); // resource
        w->ShowReport();
        QCOMPARE(w->ToolBar()->actions().at(0)->toolTip(), QStringLiteral("First"));
        QCOMPARE(w->MenuBar()->actions().at(0)->text(), QStringLiteral("Datei"));

        texts.SetValue("Report Tooltip", "0", "Second", true);
        w->RefreshReport();
        QCOMPARE(w->ToolBar()->actions().at(0)->toolTip(), QStringLiteral("First"));
        m_language = QStringLiteral("ENGLISH"); // the same name, other case
        w->ShowReport();
        QCOMPARE(w->ToolBar()->actions().at(0)->toolTip(), QStringLiteral("First"));
        m_language = QStringLiteral("Korean");
        w->ShowReport();
        QCOMPARE(w->ToolBar()->actions().at(0)->toolTip(), QStringLiteral("Second"));
    }

    // Enter and Escape do nothing; close hides; showing again keeps Show
    // Diff and the header texts.
    void keysAndClose()
    {
        auto w = window();
        w->ShowReport();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(w.get(), key);
            QTest::keyClick(w->SheetView(), key);
            QVERIFY(w->isVisible());
        }
        w->OnReportMenu(909);
        w->Builder().company = "Kept Co";
        w->close();
        QVERIFY(!w->isVisible());
        QVERIFY(w->Builder().company == "Kept Co");
        w->ShowReport();
        w->show();
        QCOMPARE(w->Layout(), 1);
        QVERIFY(w->Builder().company == "Kept Co");
        QVERIFY(w->Sheet().cell(3, 2).text == "Kept Co");
    }

    // The view shows the sheet: its rows, spans, colours, frames and the
    // columns' twips at the screen's resolution.
    void sheetOnScreen()
    {
        auto w = window();
        w->ShowReport();
        ReportSheetView *view = w->SheetView();
        const ReportSheet &sheet = w->Sheet();
        QCOMPARE(view->model()->rowCount(), sheet.rowCount());
        QCOMPARE(view->model()->columnCount(), 12);
        QVERIFY(sheet.rowCount() > 8);
        for (const Span &s : sheet.spans())
            QCOMPARE(view->columnSpan(s.row - 1, s.column - 1), s.columns);
        for (int c = 1; c <= 12; ++c)
            QCOMPARE(view->columnWidth(c - 1),
                     int(std::lround(sheet.columnWidth(c) * view->logicalDpiX() / 1440.0)));
        const QModelIndex heading = view->model()->index(8, 1); // row 9, column 2
        QCOMPARE(heading.data(Qt::BackgroundRole).value<QColor>(), QColor(189, 255, 148));
        QVERIFY(heading.data(Qt::FontRole).value<QFont>().bold());
        QVERIFY(heading.data(ReportSheetModel::FramedRole).toBool());
        const QModelIndex changed = view->model()->index(9, 1); // DRV 0, changed
        QCOMPARE(changed.data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 255));
        QCOMPARE(changed.data(Qt::DisplayRole).toString(),
                 QString::fromStdString(sheet.cell(2, 10).text));
        QVERIFY(!(view->model()->flags(changed) & Qt::ItemIsEditable));
        QVERIFY(view->updatesEnabled());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const QImage shot = view->viewport()->grab().toImage();
        const QRect headingRect = view->visualRect(heading);
        QCOMPARE(shot.pixelColor(headingRect.topLeft() + QPoint(2, 2)), QColor(189, 255, 148));
    }

    // The dialog's captions: the labels as the language file has them,
    // the caption and buttons with their defaults.
    void headerCaptions()
    {
        lang::CLangIni bare; // no Report_Header, no Dialog Common
        for (const lang::CLangIni *texts : {&m_english, &bare}) {
            auto w = window(texts);
            CDlgReportHeader *dlg = w->HeaderDialog();
            dlg->SetCaptions();
            QCOMPARE(dlg->windowTitle(), QStringLiteral("Report Header"));
            QCOMPARE(dlg->Button(CDlgReportHeader::IdOk)->text(), QStringLiteral("OK"));
            QCOMPARE(dlg->Button(CDlgReportHeader::IdClose)->text(), QStringLiteral("Close"));
            QCOMPARE(dlg->Label(1250)->text(),
                     texts == &bare ? QString() : QStringLiteral("Company"));
            QCOMPARE(dlg->Label(1255)->text(),
                     texts == &bare ? QString() : QStringLiteral("Operation Mode"));
        }
    }

    // The dialog shows the last refresh's date and keeps it; OK without a
    // change writes nothing; a change (letter case too) writes all three
    // keys and rewrites the header rows; the file keeps every byte outside
    // [REPORT], also after the communication settings' own save.
    void headerDialogAndSettings()
    {
        writeBytes(ini(), kConfig);
        auto w = window();
        QCOMPARE(w->Layout(), 5); // read as it stands
        w->ShowReport();
        const std::string date = w->Builder().date;
        QVERIFY(w->Sheet().cell(3, 2).text == "Old Co");

        QString shownDate;
        onModal([&](QWidget *modal) {
            auto *dlg = qobject_cast<CDlgReportHeader *>(modal);
            shownDate = dlg->Edit(1349)->text();
            QVERIFY(dlg->Edit(1349)->isReadOnly());
            dlg->Button(CDlgReportHeader::IdOk)->click();
        });
        w->OnHeader();
        QCOMPARE(shownDate, QString::fromStdString(date));
        QCOMPARE(readBytes(ini()), std::string(kConfig));
        QVERIFY(!w->HeaderChanged());

        onModal([](QWidget *modal) {
            auto *dlg = qobject_cast<CDlgReportHeader *>(modal);
            dlg->Edit(1348)->setText(QStringLiteral("R&D"));
            dlg->Button(CDlgReportHeader::IdOk)->click();
        });
        w->OnHeader();
        QVERIFY(w->HeaderChanged());
        QVERIFY(w->Builder().date == date);
        QVERIFY(w->Sheet().cell(8, 2).text == "R&D");
        const std::string saved = readBytes(ini());
        QCOMPARE(outsideReport(saved), outsideReport(kConfig));
        QVERIFY(saved.find("COMPANY=Old Co\r\n") != std::string::npos);
        QVERIFY(saved.find("DEPARTMENT=R&D\r\n") != std::string::npos);
        QVERIFY(saved.find("USER=\r\n") != std::string::npos);

        onModal([](QWidget *modal) {
            auto *dlg = qobject_cast<CDlgReportHeader *>(modal);
            dlg->Edit(1347)->setText(QStringLiteral("OLD CO"));
            dlg->Button(CDlgReportHeader::IdOk)->click();
        });
        w->OnHeader();
        QVERIFY(readBytes(ini()).find("COMPANY=OLD CO\r\n") != std::string::npos);

        onModal([](QWidget *modal) {
            auto *dlg = qobject_cast<CDlgReportHeader *>(modal);
            dlg->Edit(1347)->setText(QStringLiteral("Closed Co"));
            dlg->Button(CDlgReportHeader::IdClose)->click();
        });
        w->OnHeader();
        QVERIFY(w->Builder().company == "OLD CO");

        const std::string beforeSave = readBytes(ini());
        connections::CCommConfig config;
        QCOMPARE(config.LoadConfig(), 0);
        config.Modify([](connections::CCommConfig::Data &d) {
            d.tcpPollPeriodMs = 250;
            d.setChanged(connections::CCommConfig::TcpSettingsChanged);
        });
        QCOMPARE(config.SaveConfig(), 0);
        QVERIFY(readBytes(ini()) != beforeSave);
        QCOMPARE(reportSection(readBytes(ini())), reportSection(beforeSave));
        w.reset(); // writes Show Diff, still 5
        QCOMPARE(reportSection(readBytes(ini())), reportSection(beforeSave));
        QCOMPARE(loadReportSettings(ini()), (ReportSettings{"OLD CO", "R&D", "", 5}));
    }

    // Show Diff: 1 in the file gives a diff report at once; toggled, it
    // is written as 0. A long company is stored as 127 bytes and a new
    // window shows it so.
    void showDiffAndLongTexts()
    {
        // A run that leaves Show Diff as it was read writes nothing, and
        // makes no settings file.
        window()->ShowReport();
        QVERIFY(!fs::exists(ini()));

        writeBytes(ini(), "[REPORT]\nShow Diff=1\n");
        auto w = window();
        w->ShowReport();
        QCOMPARE(w->Layout(), 1);
        const int diffRows = w->Sheet().rowCount();
        w->OnReportMenu(909);
        QVERIFY(w->Sheet().rowCount() > diffRows);
        const QString company(200, QLatin1Char('C'));
        onModal([&](QWidget *modal) {
            auto *dlg = qobject_cast<CDlgReportHeader *>(modal);
            dlg->Edit(1347)->setText(company);
            dlg->Button(CDlgReportHeader::IdOk)->click();
        });
        w->OnHeader();
        w.reset();
        QCOMPARE(loadReportSettings(ini()).showDiff, 0);
        auto again = window();
        QCOMPARE(again->Builder().company, std::string(127, 'C'));
    }

    // The export dialog opens on the stored folder and on filter 1 when the
    // stored index is 0 or 5; the profile is never written.
    void exportDialogStartsFromTheProfile_data()
    {
        QTest::addColumn<int>("stored");
        QTest::newRow("5") << 5;
        QTest::newRow("0") << 0;
        QTest::newRow("2") << 2;
    }
    void exportDialogStartsFromTheProfile()
    {
        QFETCH(int, stored);
        const QString folder = QString::fromStdString((m_home->path() / "exports").string());
        QDir().mkpath(folder);
        {
            QSettings profile;
            profile.setValue(QStringLiteral("Main/ReportFile Filter Index"), stored);
            profile.setValue(QStringLiteral("Main/ReportExport File Dir"), folder);
        }
        const QString profilePath = QSettings().fileName();
        const std::string before = readBytes(profilePath.toStdString());
        testkit::ScriptedPrompt prompts;
        prompts.expectSaveFile("Export Report File", std::nullopt);
        auto w = window();
        w->ShowReport();
        w->OnExport();
        QVERIFY(prompts.failures().empty());
        const FileRequest request = prompts.prompts().at(0).request;
        QCOMPARE(request.filterIndex, stored == 2 ? 2 : 1);
        QCOMPARE(QString::fromStdString(request.startFolder), folder);
        QCOMPARE(request.filter, std::string("Excel File (*.xls)|*.xls|HTML File (*.htm)|*.htm||"));
        QVERIFY(request.overwritePrompt);
        QVERIFY(request.defaultExtension.empty());
        w.reset();
        QCOMPARE(readBytes(profilePath.toStdString()), before);
    }

    // The chosen filter and name make the file: "r" with the HTML filter
    // is r.htm; an existing r.htm is replaced only after Yes; r.txt with
    // the Excel filter is a workbook under that name.
    void exportWritesTheTarget()
    {
        const fs::path dir = m_home->path() / "out";
        fs::create_directories(dir);
        auto w = window();
        w->ShowReport();
        {
            testkit::ScriptedPrompt prompts;
            prompts.expectSaveFile("Export", (dir / "r").string(), 2);
            w->OnExport();
            QVERIFY(prompts.failures().empty());
        }
        QVERIFY(fs::exists(dir / "r.htm"));
        QVERIFY(readBytes(dir / "r.htm").find("<table") != std::string::npos);

        writeBytes(dir / "r.htm", "keep me");
        {
            testkit::ScriptedPrompt prompts;
            prompts.expectSaveFile("Export", (dir / "r").string(), 2)
                .expectMessage("r.htm already exists.\nDo you want to replace it?", PromptAnswer::No);
            w->OnExport();
            QVERIFY(prompts.failures().empty());
            QCOMPARE(prompts.pending(), std::size_t(0));
        }
        QCOMPARE(readBytes(dir / "r.htm"), std::string("keep me"));
        {
            testkit::ScriptedPrompt prompts;
            prompts.expectSaveFile("Export", (dir / "r").string(), 2)
                .expectMessage("already exists", PromptAnswer::Yes);
            w->OnExport();
            QVERIFY(prompts.failures().empty());
        }
        QVERIFY(readBytes(dir / "r.htm").find("<table") != std::string::npos);
        {
            // The dialog itself asked about a name typed with its extension.
            testkit::ScriptedPrompt prompts;
            prompts.expectSaveFile("Export", (dir / "r.txt").string(), 1);
            w->OnExport();
            QVERIFY(prompts.failures().empty());
        }
        QCOMPARE(readBytes(dir / "r.txt").substr(0, 4), std::string("\xD0\xCF\x11\xE0", 4));
    }

    // Each print is a job named after the product with the process's
    // print count: Corvane Report0, then Corvane Report1.
    void printsAreNumbered()
    {
        const fs::path dir = m_home->path() / "pdf";
        fs::create_directories(dir);
        qputenv("CORVANE_PRINT_PDF_DIR", QByteArray::fromStdString(dir.string()));
        auto w = window();
        w->ShowReport();
        w->OnPrint();
        w->OnReportMenu(901);
        qunsetenv("CORVANE_PRINT_PDF_DIR");
        QVERIFY(fs::exists(dir / "Corvane Report0.pdf"));
        QVERIFY(fs::exists(dir / "Corvane Report1.pdf"));
        QCOMPARE(readBytes(dir / "Corvane Report0.pdf").substr(0, 5), std::string("%PDF-"));
    }

    // A write that cannot be done shows a box naming the file and leaves no
    // file and no temporary file: the folder is a file, or the file size
    // limit is low.
    void exportFailuresAreShown()
    {
        const fs::path dir = m_home->path() / "fail";
        fs::create_directories(dir);
        writeBytes(dir / "plain", "x");
        auto w = window();
        w->ShowReport();
        const auto filesIn = [](const fs::path &folder) {
            QStringList names;
            for (const auto &e : fs::directory_iterator(folder))
                names << QString::fromStdString(e.path().filename().string());
            names.sort();
            return names;
        };
        for (int filter : {1, 2}) {
            testkit::ScriptedPrompt prompts;
            const std::string target = (dir / "plain" / "r").string();
            prompts.expectSaveFile("Export", target, filter)
                .expectMessage(target + (filter == 1 ? ".xls" : ".htm"), PromptAnswer::Ok);
            w->OnExport();
            QVERIFY(prompts.failures().empty());
            QCOMPARE(prompts.pending(), std::size_t(0));
            QCOMPARE(filesIn(dir), QStringList{"plain"});
        }

        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit low = old;
        low.rlim_cur = 64;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &low), 0);
        for (int filter : {1, 2}) {
            testkit::ScriptedPrompt prompts;
            const std::string target = (dir / "big").string();
            prompts.expectSaveFile("Export", target, filter)
                .expectMessage(target + (filter == 1 ? ".xls" : ".htm"), PromptAnswer::Ok);
            w->OnExport();
            const bool matched = prompts.failures().empty() && prompts.pending() == 0;
            if (!matched)
                setrlimit(RLIMIT_FSIZE, &old);
            QVERIFY(matched);
            QCOMPARE(filesIn(dir), QStringList{"plain"});
        }
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &old), 0);
    }
};

QTEST_MAIN(ReportWindowTest)
#include "ReportWindowTest.moc"
