// The bottom panes and the on-demand dialogs that other folders register,
// in the running program: docks 105 and 106 hold the hooks' content, which
// follows a language switch; the graph dialog and the report window are made
// once when first asked; the pane commands and the help button; and the
// close order, where the views and dialogs go before the drive registry.
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/shell/TemplateRegistry.h"

#include <corvane/testkit/TempProgramFolder.h>

#include <QDesktopServices>
#include <QDialog>
#include <QDockWidget>
#include <QLabel>
#include <QToolBar>
#include <QPointer>
#include <QtTest>

#include <memory>

using corvane::shell::CHalvexApp;
using corvane::shell::CMainFrame;
using corvane::shell::CPaneSlot;
using corvane::shell::IGraphDialog;
using corvane::shell::IReportWindow;
using corvane::shell::shellHooks;
using corvane::testkit::TempProgramFolder;

namespace {

// What was made and destroyed, in order.
QStringList g_log;

// Whether the program's registry answers a lookup (a freed one is caught
// by the address sanitizer).
QString registryState()
{
    CHalvexApp *app = CHalvexApp::instance();
    corvane::connections::CParmOnlineMap *registry = app ? app->Registry() : nullptr;
    if (!registry)
        return QStringLiteral("no registry");
    return registry->Lookup("TCP_10.0.0.7") ? QStringLiteral("found") : QStringLiteral("not found");
}

// Pane content whose texts come from the language file.
class PaneContent : public QLabel
{
public:
    PaneContent(const char *name, QWidget *parent)
        : QLabel(parent)
        , m_name(name)
    {
        g_log << QStringLiteral("made %1").arg(m_name);
    }
    ~PaneContent() override { g_log << QStringLiteral("%1 gone, %2").arg(m_name, registryState()); }

private:
    QString m_name;
};

CPaneSlot::Hooks paneHooks(const char *name, const char *titleKey)
{
    CPaneSlot::Hooks hooks;
    hooks.create = [name](QWidget *slot) { return new PaneContent(name, slot); };
    hooks.applyLanguage = [titleKey](QWidget &content) {
        static_cast<QLabel &>(content).setText(QString::fromStdString(
            CHalvexApp::instance()->GetLanguageText("Pane Title", titleKey)));
    };
    return hooks;
}

class GraphDialog final : public IGraphDialog
{
public:
    explicit GraphDialog(QWidget *frame) : m_dialog(new QDialog(frame)) { g_log << "made graph"; }
    ~GraphDialog() override
    {
        g_log << QStringLiteral("graph gone, %1").arg(registryState());
        delete m_dialog;
    }
    QWidget *Widget() override { return m_dialog; }
    void SetMonitorRun(int, int) override {}
    void SetRecordRun(int) override {}
    void RefreshLanguage() override {}
    int IsMonitorStopped() override { return 1; }
    int IsRecordRun() override { return 0; }
    int IsMonitorRunWithoutRecord() override { return 0; }
    int IsMonitorRunWithoutTrigger() override { return 0; }
    int IsTriggerRun() override { return 0; }
    int SavedMonitorRun() const override { return 0; }
    int SavedRecordRun() const override { return 0; }
    int AutoScale() const override { return 0; }
    int ShowGrid() const override { return 0; }
    int ShowLegend() const override { return 0; }
    int ViewMode() const override { return 0; }
    void OnMenuCommand(int) override {}

private:
    QDialog *m_dialog;
};

class ReportWindow final : public IReportWindow
{
public:
    explicit ReportWindow(QWidget *frame) : m_window(new QDialog(frame)) { g_log << "made report"; }
    ~ReportWindow() override
    {
        g_log << QStringLiteral("report gone, %1").arg(registryState());
        delete m_window;
    }
    QWidget *Widget() override { return m_window; }
    void ShowReport() override {}
    int Layout() const override { return 0; }

private:
    QDialog *m_window;
};

// A view that looks a drive up when it goes.
class LookupView : public QWidget
{
public:
    ~LookupView() override { g_log << QStringLiteral("view gone, %1").arg(registryState()); }
};

// A dialog of the frame's own that looks a drive up when it goes.
class LookupDialog : public QDialog
{
public:
    using QDialog::QDialog;
    ~LookupDialog() override { g_log << QStringLiteral("dialog gone, %1").arg(registryState()); }
};

class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls << url; }
};

} // namespace

class FramePanesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("XDG_RUNTIME_DIR", qgetenv("TMPDIR"));
        m_home = std::make_unique<TempProgramFolder>();
        m_home->link("libRespak.so");
        m_home->link("Lang/English.ini");
        m_home->write("Lang/Second.ini",
                      "[Pane Title]\nTrip=Second trips\nResult=Second results\n");
        m_home->write("hxConfig.ini",
                      "[COMMON_CONFIG]\nCOMM_MODE=1\n[TCP_STATIONS]\nTOT_COUNT=0\n");

        auto &hooks = shellHooks();
        hooks.tripHistory = paneHooks("trips", "Trip");
        hooks.resultList = paneHooks("results", "Result");
        hooks.createGraphDialog = [](QWidget *frame) {
            return std::make_unique<GraphDialog>(frame);
        };
        hooks.createReportWindow = [](QWidget *frame) {
            return std::make_unique<ReportWindow>(frame);
        };
        m_app = std::make_unique<CHalvexApp>();
        QVERIFY(m_app->InitInstance({"Corvane"}));
        QVERIFY(m_app->MainFrame());
    }

    // The slots make their content when their pane is first shown (the
    // pane commands bring them to the front); the content has the texts of
    // the language file, and a language switch re-reads them.
    void panesHoldTheHookContent()
    {
        CMainFrame *frame = m_app->MainFrame();
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        for (int id : {CMainFrame::IdTripPane, CMainFrame::IdResultPane}) {
            auto *slot = qobject_cast<CPaneSlot *>(frame->Pane(id)->widget());
            QVERIFY(slot);
            QCOMPARE(frame->PaneSlot(id), slot);
        }
        QVERIFY(!g_log.contains("made trips"));
        QVERIFY(!g_log.contains("made results"));

        QVERIFY(frame->CommandAction(106)->isEnabled());
        frame->CommandAction(106)->trigger();
        QTRY_VERIFY(frame->PaneSlot(106)->ExistingContent());
        QWidget *trips = frame->PaneSlot(106)->ExistingContent();
        QTRY_VERIFY(!trips->visibleRegion().isEmpty());
        QCOMPARE(trips->parentWidget(), frame->PaneSlot(106));
        QCOMPARE(trips->geometry(), frame->PaneSlot(106)->rect());
        QVERIFY(frame->DispatchCommand(105));
        QTRY_VERIFY(frame->PaneSlot(105)->ExistingContent());
        QVERIFY(frame->DispatchCommand(102));
        QTRY_VERIFY(frame->PaneSlot(105)->visibleRegion().isEmpty());
        QCOMPARE(g_log, (QStringList{"made trips", "made results"}));

        auto *tripLabel = static_cast<QLabel *>(trips);
        auto *resultLabel = static_cast<QLabel *>(frame->PaneSlot(105)->ExistingContent());
        QVERIFY(m_app->LoadLanguage((m_home->path() / "Lang/Second.ini").string()));
        m_app->ApplyLanguage(1);
        QCOMPARE(tripLabel->text(), QStringLiteral("Second trips"));
        QCOMPARE(resultLabel->text(), QStringLiteral("Second results"));
        QVERIFY(m_app->LoadLanguage((m_home->path() / "Lang/English.ini").string()));
        m_app->ApplyLanguage(1);
        QCOMPARE(tripLabel->text(), frame->Pane(CMainFrame::IdTripPane)->windowTitle());
        QVERIFY(!tripLabel->text().isEmpty());
        QCOMPARE(g_log.size(), 2); // nothing made again
    }

    // Made once, when first asked, with the frame as parent.
    void dialogsAreMadeWhenFirstAsked()
    {
        CMainFrame *frame = m_app->MainFrame();
        QCOMPARE(frame->GraphDialog(false), nullptr);
        QCOMPARE(frame->ReportWindow(false), nullptr);
        IGraphDialog *graph = frame->GraphDialog();
        QVERIFY(graph);
        QCOMPARE(graph->Widget()->parentWidget(), frame);
        QCOMPARE(frame->GraphDialog(), graph);
        IReportWindow *report = frame->ReportWindow();
        QVERIFY(report);
        QCOMPARE(frame->ReportWindow(false), report);
        QCOMPARE(g_log.mid(2), (QStringList{"made graph", "made report"}));
    }

    // The main toolbar's help button runs the program's help.
    void helpButtonOpensTheHelp()
    {
        CMainFrame *frame = m_app->MainFrame();
        const std::string file = m_app->Lang().GetString("Help", "HelpFile");
        const auto help =
            std::filesystem::path("Help") / (file.empty() ? "Pellion7Help_eng.chm" : file);
        m_home->write(help, "help");
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        QAction *button = nullptr;
        for (QAction *action : frame->MainToolBar()->actions()) {
            if (action->data().toInt() == CMainFrame::IdHelpButton)
                button = action;
        }
        QVERIFY(button);
        QVERIFY(button->isEnabled());
        button->trigger();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(recorder.urls, (QList<QUrl>{QUrl::fromLocalFile(
                                    QString::fromStdString((m_home->path() / help).string()))}));
    }

    // At the end File > Exit (707) closes in order: the views and every
    // dialog go while the registry still answers; afterwards the program has
    // no registry.
    void cleanupTestCase()
    {
        if (!m_app)
            return;
        CMainFrame *frame = m_app->MainFrame();
        m_app->Templates().RegisterHooks(
            corvane::shell::ViewKind::NodeDetail,
            {[] { return static_cast<QWidget *>(new LookupView); },
             [](QWidget &, const corvane::shell::ShowArgs &) { return 0; }});
        m_app->ShowNodeDetail();
        QVERIFY(m_app->Templates().View(corvane::shell::ViewKind::NodeDetail));
        new LookupDialog(frame);
        g_log.clear();
        QPointer<CMainFrame> watch(frame);
        QVERIFY(frame->DispatchCommand(CMainFrame::IdMenuExit));
        QVERIFY(!watch || !watch->isVisible());
        QCOMPARE(m_app->ExitInstance(), 0);
        QCOMPARE(g_log, (QStringList{"view gone, not found", "graph gone, not found",
                                     "report gone, not found", "trips gone, not found",
                                     "results gone, not found", "dialog gone, not found"}));
        QCOMPARE(m_app->Registry(), nullptr);
        m_app.reset();
        m_home.reset();
        shellHooks() = {};
    }

private:
    std::unique_ptr<TempProgramFolder> m_home;
    std::unique_ptr<CHalvexApp> m_app;
};

QTEST_MAIN(FramePanesTest)
#include "shell_frame_panes_test.moc"
