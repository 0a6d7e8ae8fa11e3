// The application page view against a drive served by drivesim: opening
// pages of the station's application, the page read of view kind 2, clicks
// on parameter buttons, links, damaged and missing pages, and a bound
// station that is deleted or no longer current.
#include "parameters/views/tests/OnlineDriveFixture.h"

#include "corvane/apppage/AppPageRegistration.h"
#include "corvane/apppage/ApplicationView.h"
#include "corvane/shell/TemplateRegistry.h"
#include "corvane/appdir.h"
#include "corvane/controls/NumericEdit.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/ViewJobs.h"

#include <QAbstractButton>
#include <QMdiArea>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

using namespace corvane;
using namespace corvane::apppage;
using parmviews::testing::OnlineDrives;
using parmviews::testing::eventually;
using parmviews::testing::setText;
namespace fs = std::filesystem;

namespace {

// The same number selects the group in a register address, in a page record and in the value
// table, so address(kDrv, 1) and buttonOf(view, kDrv, 1) mean the same parameter.
constexpr int kDrv = 1; // group positions of the sample model
constexpr int kBas = 2;

// The fields are open so that a test can change the current station or pause communication while a
// view is open. The view keeps a reference to this host, so the change counts from its next call
// on.
class PageTestHost final : public IAppPageHost
{
public:
    QString CurrentStationKey() const override { return key; }
    int CurrentBusType() const override { return bus; }
    QString CurrentIp() const override { return ip; }
    int CurrentStationNo() const override { return stationNo; }
    connections::CParmOnlineMap *Registry() const override { return registry; }
    connections::CCommConfig *CommConfig() const override { return config; }
    bool CommunicationPaused() const override { return paused; }
    QString LanguageText(const QString &, const QString &) const override { return {}; }
    QImage Bitmap(int) const override { return {}; }
    void ProgressRange(int, int) override {}
    void ProgressPos(int) override {}
    void ProgressShow(bool) override {}

    QString key, ip;
    int bus = 0, stationNo = 0;
    connections::CParmOnlineMap *registry = nullptr;
    connections::CCommConfig *config = nullptr;
    bool paused = false;
};

// Counts the editor runs of one test; init() sets it back to 0. The key below is not reset and
// tells something only after a run.
int g_editorRuns = 0;
std::string g_editorKey;
// Returns at once where the real editor would wait for a user, so a click can be tested to its
// end. The key it stores shows which station the editor was bound to.
void recordEditor(CApplicationView &view)
{
    ++g_editorRuns;
    g_editorKey = view.Editor()->Station().key;
}

// The TCP station's application in the configuration.
void setApplication(connections::CCommConfig &config, const std::string &ip, const char *app,
                    const char *version = "1.03")
{
    // Changes the stations whose address matches and leaves the others alone. Application and
    // version select the page folder: "Pump" with "1.00" leads to RK4/1.00/Pump, and an empty
    // application stands for a station that has none.
    config.Modify([&](connections::CCommConfig::Data &d) {
        for (auto &s : d.tcpStations)
            if (text::field(s->stationIp) == ip) {
                setText(s->applicationName, app);
                setText(s->modelName, "RK4");
                setText(s->codeVer, version);
                s->applicationUse = 1;
            }
    });
}

void writeFile(const fs::path &p, const std::vector<std::uint8_t> &bytes)
{
    // Creates the application's folder too, so a test can invent one.
    fs::create_directories(p.parent_path());
    // The stream is a temporary and closes at the end of this statement; the page is complete on
    // disk when the view opens it.
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Gives the first button on the parameter, or null when the page has none. The cast rests on the
// type check before it: records of this type are made as CDrawParameterBtn.
CButtonParameter *buttonOf(CApplicationView &view, int group, int code)
{
    for (const auto &o : view.Objects())
        if (o->Type() == drw::typeParameterButton && o->Group() == group && o->Code() == code)
            return static_cast<CDrawParameterBtn &>(*o).ParameterButton();
    return nullptr;
}

// Writes 0.03 (raw 3 with two decimals) through the editor, as a user
// typing it and pressing Write would.
void writeThroughEditor(CApplicationView &view)
{
    parmeditor::CParmEditorDiagram *editor = view.Editor();
    // The editor is driven without a dialog loop, so its initialisation is called by hand before
    // the value is put in.
    editor->OnInitDialog();
    editor->ValueEdit()->SetValue(0.03);
    editor->OnWrite();
}

} // namespace

// All tests share one set of drives, one host and one copy of the pages, while each opens its own
// view. init() restores the host, the application, the faults and the request log before every
// test; whatever else a test changes, such as files, hooks or the drive's version, it has to put
// back itself.
class AppPageViewTest : public QObject
{
    Q_OBJECT

private:
    // Owns the registry and the configuration that the host points to, so it has to live as long
    // as any view is in use.
    std::unique_ptr<OnlineDrives> drives;
    PageTestHost host;
    fs::path app; // <program folder>/App/RK4/1.03
    int address(int group, int code) const { return OnlineDrives::address(group, code); }
    // The view gets a size but is not shown. Tests that need painted values call grab(), which
    // paints hidden widgets as well; those that click on links or count paint events show the view
    // themselves.
    std::unique_ptr<CApplicationView> openView()
    {
        auto view = std::make_unique<CApplicationView>(host);
        view->resize(1100, 850);
        return view;
    }

private slots:
    void initTestCase()
    {
        drives = std::make_unique<OnlineDrives>("127.0.0.81");
        drives->m_home.copy("App");
        app = drives->m_home.path() / "App/RK4/1.03";
        // Stops here when the sample pages were not copied, rather than in every test that opens
        // one.
        QVERIFY(fs::is_regular_file(app / "Pump/Main.drw"));
        // The tests write, rename and delete pages below the program folder, so it must really be
        // the temporary one before the first of them runs.
        QCOMPARE(fs::path(appdir::programFolder()), drives->m_home.path());
        QVERIFY(drives->connect(0));
        setApplication(drives->config, "127.0.0.81", "Pump");
        host.key = QString::fromStdString(drives->tcpKey());
        host.ip = QStringLiteral("127.0.0.81");
        host.registry = &drives->registry;
        host.config = &drives->config;
        // Installed for the whole class, so that no click waits in an open dialog. Tests that need
        // another runner set this one again afterwards.
        CApplicationView::SetEditorRunner(&recordEditor);
    }

    void cleanupTestCase() { drives.reset(); }

    // Undoes what an earlier test may have left when it stopped halfway: another current station,
    // a paused host, a faulty drive or a different application.
    void init()
    {
        host.key = QString::fromStdString(drives->tcpKey());
        host.bus = 0;
        host.paused = false;
        setApplication(drives->config, "127.0.0.81", "Pump");
        // Faults stay active until they are cleared, so one left over would make the reads of the
        // next test fail.
        drives->tcp->clearFaults();
        drives->tcp->clearRequests();
        g_editorRuns = 0;
    }

    // The start page: its objects' buttons at their rectangles, the
    // background drawn at (0, 0), and the same page twice loads once.
    void opensTheStartPage()
    {
        auto view = openView();
        QCOMPARE(view->OpenDiagram(QStringLiteral("Main.drw")), 0);
        QCOMPARE(view->LastPagePath(), QStringLiteral("RK4/1.03/Pump/Main.drw"));
        QCOMPARE(view->windowTitle(), QStringLiteral("Main.drw"));
        QCOMPARE(view->Objects().size(), std::size_t(8));
        for (const auto &o : view->Objects()) {
            if (QAbstractButton *b = o->Button()) {
                QCOMPARE(b->parentWidget(), view->PageWidget());
                // The buttons are children of the page widget, so their positions can be compared
                // with the stored rectangles directly.
                QCOMPARE(b->pos(), QPoint(o->Rect().left, o->Rect().top));
                // A parameter button has the size of its bitmap, 161 by 41, and is compared with
                // that instead of its record's rectangle.
                if (o->Type() == drw::typeParameterButton)
                    QCOMPARE(b->size(), QSize(ButtonWidth, ButtonHeight));
            }
        }
        // This pixel belongs to the page background; a page without a background is white at the
        // same place.
        const QImage shot = view->PageWidget()->grab().toImage();
        QCOMPARE(shot.pixelColor(5, 5), QColor(0x1d, 0x35, 0x57)); // the title bar
        QCOMPARE(view->Document().LoadCount(), 1);
        // The result 1 means that nothing was opened, for a page already shown as well as for one
        // that fails. The unchanged load count and the objects tell the two apart.
        QCOMPARE(view->OpenDiagram(QStringLiteral("Main.drw")), 1);
        QCOMPARE(view->Document().LoadCount(), 1);
        // The same page of another station is opened again.
        host.key = QStringLiteral("TCP_127.0.0.99");
        // Only the key differs here; the address, the application and the page file are the same.
        // The second load therefore shows that the station's key is part of what makes a page the
        // same page.
        QCOMPARE(view->OpenDiagram(QStringLiteral("Main.drw")), 0);
        QCOMPARE(view->Document().LoadCount(), 2);
        QCOMPARE(view->BoundKey(), QStringLiteral("TCP_127.0.0.99"));
        host.key = QString::fromStdString(drives->tcpKey());
        // An empty page name changes nothing.
        QCOMPARE(view->OpenDiagram(QString()), 1);
        QCOMPARE(view->Objects().size(), std::size_t(8));
    }

    // The page read of Speed.drw: one read per button and panel in list
    // order (none for the link), values with units, the panel's value, and
    // the status lines.
    void pageReadOfSpeed()
    {
        auto view = openView();
        QCOMPARE(view->OpenDiagram(QStringLiteral("Speed.drw")), 0);
        // Raw values carry two decimals, so 5000 has to appear as 50.00 Hz and 6000 as 60.00 Hz.
        drives->tcp->set(address(kDrv, 1), 5000);
        drives->tcp->set(address(kDrv, 18), 6000);
        drives->tcp->set(address(kDrv, 9), 2);
        // Cleared after the page is open, so the log compared below holds the requests of this
        // read alone.
        drives->tcp->clearRequests();
        transfer::CDlgReadParm dialog;
        dialog.SetViewKind(transfer::ViewJobApplication);
        QStringList statuses;
        // Connected before the job starts, otherwise the first status line could be missed.
        connect(&dialog, &transfer::CDlgReadParm::statusChanged, this,
                [&](const QString &s) { statuses << s; });
        QVERIFY(dialog.StartJob());
        QVERIFY(eventually([&] { return dialog.JobsEnded() == 1; }));
        QCoreApplication::processEvents();
        std::vector<int> expected;
        // The expected list comes from the stored records in their order, so the comparison checks
        // the sequence and the number of the reads and not just the set of addresses.
        for (const drw::DrwObject &o : view->Document().Page().objects)
            if (o.type != drw::typePageLink)
                expected.push_back(address(o.group, o.code));
        QCOMPARE(drives->parameterReads(0), expected);
        // The read puts values into the station's table; a button builds its text when it is
        // painted. The text is therefore still empty here and filled after the grab.
        QCOMPARE(buttonOf(*view, kDrv, 1)->ValueText().isEmpty(), true); // not painted yet
        view->PageWidget()->grab();
        QCOMPARE(buttonOf(*view, kDrv, 1)->ValueText(), QStringLiteral("50.00 Hz"));
        QCOMPARE(buttonOf(*view, kDrv, 18)->ValueText(), QStringLiteral("60.00 Hz"));
        for (const auto &o : view->Objects())
            if (o->Type() == drw::typeSwitchPanel)
                QCOMPARE(static_cast<CDrawSwitchPanel &>(*o).Value(), 2);
        QVERIFY(!statuses.isEmpty());
        // The total of 8 counts every object of the page, the link included, although the link
        // causes no request.
        QCOMPARE(statuses.first(), QStringLiteral("[Freq] DRV-01\n1 / 8"));
    }

    // Exception 2 on one register leaves that entry as it was; Cancel from
    // the second object on keeps what was read.
    void pageReadFailuresAndCancel()
    {
        auto view = openView();
        QCOMPARE(view->OpenDiagram(QStringLiteral("Speed.drw")), 0);
        drives->tcp->set(address(kDrv, 19), 150);
        drives->tcp->set(address(kDrv, 20), 7000);
        drives->tcp->addFault("exception 2 at " + std::to_string(address(kDrv, 19)));
        // Stores the entry as not valid, which gives an empty text. If the failing read wrote
        // anything into the table, the text would no longer be empty.
        parm::StoreParmValue(view->BoundContext(), kDrv, 19, 0, false);
        transfer::CDlgReadParm dialog;
        dialog.SetViewKind(transfer::ViewJobApplication);
        QVERIFY(dialog.StartJob());
        QVERIFY(eventually([&] { return dialog.JobsEnded() == 1; }));
        QCoreApplication::processEvents();
        QCOMPARE(parameterValueText(view->BoundContext(), kDrv, 19), QString());
        // Code 20 is read although code 19 before it failed: an exception on one register does not
        // end the job.
        QCOMPARE(parameterValueText(view->BoundContext(), kDrv, 20), QStringLiteral("70.00 Hz"));

        drives->tcp->clearFaults();
        // Slows the drive's answers so that the cancel below arrives while there are still objects
        // to read.
        drives->tcp->addFault("delay 20");
        drives->tcp->clearRequests();
        transfer::CDlgReadParm second;
        second.SetViewKind(transfer::ViewJobApplication);
        // What the table held before: a new value for the first object, an
        // old one for the last, which the cancelled read never reaches.
        const auto &objects = view->Document().Page().objects;
        const drw::DrwObject &first = objects.front();
        const drw::DrwObject *last = nullptr;
        for (const drw::DrwObject &o : objects)
            if (o.type != drw::typePageLink)
                last = &o;
        QVERIFY(last && last != &first);
        drives->tcp->set(address(first.group, first.code), 4400);
        // The drive now holds 1 while the table gets 2 below. If the cancelled job did reach this
        // object, the text would change and the last comparison would fail.
        drives->tcp->set(address(last->group, last->code), 1);
        parm::StoreParmValue(view->BoundContext(), last->group, last->code, 2, true);
        const QString lastBefore = parameterValueText(view->BoundContext(), last->group, last->code);
        QVERIFY(!lastBefore.isEmpty());
        QVERIFY(second.StartJob());
        // The reads go out one after another, so a second request means that the first has been
        // answered and its value can be expected in the table.
        QVERIFY(eventually([&] { return drives->parameterReads(0).size() >= 2; }));
        second.OnCancelJob();
        QVERIFY(eventually([&] { return second.JobsEnded() == 1; }));
        QCoreApplication::processEvents();
        // The page has seven readable objects; fewer requests than that prove that the cancel cut
        // the job short and did not just come after its end.
        QVERIFY(drives->parameterReads(0).size() < 7);
        QCOMPARE(parameterValueText(view->BoundContext(), first.group, first.code), QStringLiteral("44.00 Hz"));
        QCOMPARE(parameterValueText(view->BoundContext(), last->group, last->code), lastBefore);
    }

    // A shown page read again repaints only the objects whose value
    // changed: a button alone (its face covers the page under it), a panel
    // as its rectangle of the page; a read that brings every value back
    // paints nothing.
    void pageReadRepaintsWhatChanged()
    {
        auto view = openView();
        QCOMPARE(view->OpenDiagram(QStringLiteral("Speed.drw")), 0);
        view->show();
        // The paint events that come with showing the window must be over before logging starts,
        // or they would be counted as the work of the first read.
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        const CDrawObj *button = nullptr, *panel = nullptr;
        for (const auto &o : view->Objects()) {
            if (!button && o->Type() == drw::typeParameterButton)
                button = o.get();
            if (!panel && o->Type() == drw::typeSwitchPanel)
                panel = o.get();
        }
        QVERIFY(button && panel);
        // If both showed the same parameter, the second value set below would overwrite the first
        // and the two changes could not be told apart.
        QVERIFY(button->Group() != panel->Group() || button->Code() != panel->Code());
        drives->tcp->set(address(button->Group(), button->Code()), 1000);
        drives->tcp->set(address(panel->Group(), panel->Code()), 1);
        // Counts paint events per widget. For the page it also collects the painted region,
        // because a panel has no widget of its own and shows up only as a part of the page.
        struct PaintLog : QObject {
            std::map<QObject *, int> paints;
            QRegion pageRegion;
            QWidget *page = nullptr;
            bool eventFilter(QObject *o, QEvent *e) override
            {
                if (e->type() == QEvent::Paint) {
                    ++paints[o];
                    if (o == page)
                        pageRegion += static_cast<QPaintEvent *>(e)->region();
                }
                // Lets the event through; returning true would swallow it and the widgets would
                // not be painted at all.
                return false;
            }
        } log;
        log.page = view->PageWidget();
        log.page->installEventFilter(&log);
        for (const auto &o : view->Objects())
            if (o->Button())
                o->Button()->installEventFilter(&log);
        // Empties the log first, so that it describes one read only. The short wait at its end
        // runs the event loop, which delivers the repaints that the read has asked for.
        auto read = [&] {
            log.paints.clear();
            log.pageRegion = QRegion();
            transfer::CDlgReadParm dialog;
            dialog.SetViewKind(transfer::ViewJobApplication);
            QVERIFY(dialog.StartJob());
            QVERIFY(eventually([&] { return dialog.JobsEnded() == 1; }));
            QTest::qWait(20);
        };
        read();
        QVERIFY(!log.paints.empty()); // the first values shown
        QCOMPARE(static_cast<const CDrawSwitchPanel *>(panel)->Value(), 1);

        drives->tcp->set(address(button->Group(), button->Code()), 2000);
        drives->tcp->set(address(panel->Group(), panel->Code()), 0);
        read();
        QCOMPARE(buttonOf(*view, button->Group(), button->Code())->ValueText(), QStringLiteral("20.00 Hz"));
        QCOMPARE(static_cast<const CDrawSwitchPanel *>(panel)->Value(), 0);
        QWidget *changed = button->Button();
        for (const auto &[object, count] : log.paints)
            QVERIFY2(object == changed || object == log.page, qPrintable(object->objectName()));
        // Exactly one: the button is repainted for its new value, but not once more at the end of
        // the job. A button that was not painted at all would give 0 here and fail as well.
        QCOMPARE(log.paints[changed], 1);
        const PageRect r = panel->Rect();
        // The stored right and bottom are the far edges, so the outline takes one pixel more than
        // width() and height() say: from 300 to 450 the width is 150, but 151 columns are drawn.
        QVERIFY(QRegion(r.left, r.top, r.width() + 1, r.height() + 1).contains(log.pageRegion.boundingRect()));

        // Nothing was set on the drive since the last read, so every value comes back as it was.
        read();
        QVERIFY(log.paints.empty());
    }

    // Clicks: paused; a parameter the model lacks; a failing read; success
    // runs the editor on the bound station.
    void clicks()
    {
        // A page of its own with a button on DRV.77, which RK4 lacks.
        drw::DrwPage page;
        drw::DrwObject b;
        b.type = drw::typeParameterButton;
        b.right = 161;
        b.bottom = 41;
        b.group = kDrv;
        b.code = 77;
        page.objects.push_back(b);
        // The same record is changed and stored a second time. It keeps its type, group and width,
        // and moves to the rows from 50 to 91, clear of the first button.
        b.code = 1;
        b.top = 50;
        b.bottom = 91;
        page.objects.push_back(b);
        // Two panels on the parameter of the second button, one below the other. A single write
        // has to move both, which an update of just the first match would not do.
        for (int top : {100, 300}) {
            drw::DrwObject panel;
            panel.type = drw::typeSwitchPanel;
            panel.left = 300;
            panel.top = top;
            panel.right = 450;
            panel.bottom = top + 150;
            panel.group = kDrv;
            panel.code = 1;
            panel.inputs = 1;
            panel.outputs = 5;
            page.objects.push_back(panel);
        }
        writeFile(app / "Pump/Clicks.drw", drw::writePage(page));
        auto view = openView();
        QCOMPARE(view->OpenDiagram(QStringLiteral("Clicks.drw")), 0);
        // The objects follow the order of the records, and all four types are known, so index 0 is
        // the button on code 77 and index 1 the one on code 1. The references hold while this page
        // stays open.
        CDrawObj &missing = *view->Objects().at(0);
        CDrawObj &freq = *view->Objects().at(1);

        host.paused = true;
        // A paused host refuses the click without a request to the drive, as the empty read log
        // confirms.
        QCOMPARE(view->OnParameterClick(freq), 1);
        host.paused = false;
        QVERIFY(drives->parameterReads(0).empty());
        {
            testkit::ScriptedPrompt prompts;
            // The model is asked before the drive: the click ends with this message and no request
            // has gone out.
            prompts.expectMessage("It's not a supporting Parameter", PromptAnswer::Ok);
            QCOMPARE(view->OnParameterClick(missing), 1);
            QVERIFY(drives->parameterReads(0).empty());
            // This time the request does go out and the drive refuses it, so the message is a
            // different one although the result is 1 again.
            drives->tcp->addFault("exception 2 at " + std::to_string(address(kDrv, 1)));
            prompts.expectMessage("Communication Fail", PromptAnswer::Ok);
            QCOMPARE(view->OnParameterClick(freq), 1);
            QCOMPARE(prompts.pending(), std::size_t(0));
            QVERIFY(prompts.failures().empty());
        }
        // A silent drive: the registry reports the error, and nothing is asked of it.
        drives->tcp->clearFaults();
        drives->tcp->addFault("silence");
        // The registry needs a while to notice the silence. A click before that would still try to
        // read and would not end with the message expected below.
        QVERIFY(eventually([&] { return drives->registry.GetCommError(drives->tcpKey(), nullptr) != 0; }));
        drives->tcp->clearRequests();
        {
            testkit::ScriptedPrompt prompts;
            prompts.expectMessage("Drive : TCP_127.0.0.81\nStatus is Communication Error", PromptAnswer::Ok);
            QCOMPARE(view->OnParameterClick(freq), 1);
            QVERIFY(prompts.failures().empty());
            QCOMPARE(prompts.pending(), std::size_t(0));
        }
        QVERIFY(drives->parameterReads(0).empty());
        drives->tcp->clearFaults();
        // The recovery takes time too; without this wait the next click could still be refused
        // because of the old error.
        QVERIFY(eventually([&] { return drives->registry.GetCommError(drives->tcpKey(), nullptr) == 0; }));
        drives->tcp->set(address(kDrv, 1), 1234);
        QCOMPARE(view->OnParameterClick(freq), 0);
        QCOMPARE(g_editorRuns, 1);
        QCOMPARE(g_editorKey, drives->tcpKey());
        // The click reads the parameter before it runs the editor, so the new raw value 1234 is
        // already in the table as 12.34 Hz.
        QCOMPARE(parameterValueText(view->BoundContext(), kDrv, 1), QStringLiteral("12.34 Hz"));

        // A write through the editor lands in the drive, and both panels
        // bound to the parameter move to its new value.
        CApplicationView::SetEditorRunner(&writeThroughEditor);
        // The click reads first and then calls the runner, which writes 0.03; with two decimals
        // the drive receives the raw value 3.
        QCOMPARE(view->OnParameterClick(freq), 0);
        CApplicationView::SetEditorRunner(&recordEditor);
        QCOMPARE(int(drives->tcp->get(address(kDrv, 1))), 3);
        view->PageWidget()->grab();
        // Each panel that shows 3 adds one, so the sum 2 means that both have followed the write.
        int moved = 0;
        for (const auto &o : view->Objects())
            if (o->Type() == drw::typeSwitchPanel)
                moved += static_cast<CDrawSwitchPanel &>(*o).Value() == 3;
        QCOMPARE(moved, 2);
        fs::remove(app / "Pump/Clicks.drw");
    }

    // Missing and damaged pages: an empty white page, the message for a
    // damaged one, and a successful reopen once it is restored.
    void missingAndDamagedPages()
    {
        auto view = openView();
        QCOMPARE(view->OpenDiagram(QStringLiteral("Main.drw")), 0);
        // Main.drw was opened first so that there is something to clear: a page that cannot be
        // found must not leave the previous one on the screen.
        QCOMPARE(view->OpenDiagram(QStringLiteral("Nothing.drw")), 1);
        QVERIFY(view->Objects().empty());
        QCOMPARE(view->Document().BackgroundFlag(), 0);
        QCOMPARE(view->PageWidget()->grab().toImage().pixelColor(5, 5), QColor(Qt::white));

        const fs::path speed = app / "Pump/Speed.drw";
        const fs::path kept = app / "Pump/Speed.kept";
        fs::copy_file(speed, kept, fs::copy_options::overwrite_existing);
        // Gives the file a length of 3,000,000 bytes, which the reader refuses as a page size.
        fs::resize_file(speed, 3000000);
        {
            testkit::ScriptedPrompt prompts;
            prompts.expectMessage("bad format: page size", PromptAnswer::Ok);
            QCOMPARE(view->OpenDiagram(QStringLiteral("Speed.drw")), 1);
            QVERIFY(prompts.failures().empty());
            QCOMPARE(prompts.pending(), std::size_t(0));
            // The message has to name the file, since the user may have reached it through a link
            // or the explorer.
            QVERIFY(prompts.prompts().at(0).text.find("Speed.drw") != std::string::npos);
        }
        QVERIFY(view->Objects().empty());
        // The rename replaces the damaged file with the good copy in a single step.
        fs::rename(kept, speed);
        // The result 0 also shows that the failed attempt was not remembered as the open page;
        // otherwise this call would return 1 and load nothing.
        QCOMPARE(view->OpenDiagram(QStringLiteral("Speed.drw")), 0);
        QCOMPARE(view->Objects().size(), std::size_t(8));

        // Names are found without case; unsafe names never leave App/.
        fs::rename(speed, app / "Pump/speed.DRW");
        // Opening another page in between is necessary: Speed.drw is the page shown, and asking
        // for it again would return 1 without looking for the file.
        QCOMPARE(view->OpenDiagram(QStringLiteral("Main.drw")), 0);
        QCOMPARE(view->OpenDiagram(QStringLiteral("Speed.drw")), 0);
        fs::rename(app / "Pump/speed.DRW", speed);
        // These names would lead to a folder or out of the application's own folder. They are
        // refused even where a file exists at the end of the path, as for "../Pump/Main.drw", and
        // the page is left empty.
        for (const char *page : {"..", "../Pump/Main.drw", "."}) {
            QCOMPARE(view->OpenDiagram(QString::fromLatin1(page)), 1);
            QVERIFY(view->Objects().empty());
        }
        // An application without a start page: the empty white page, no message.
        fs::create_directories(app / "Empty");
        setApplication(drives->config, "127.0.0.81", "Empty");
        {
            // Nothing is scripted, so a message shown during the call would appear in the list
            // checked below. A missing start page is thus told apart from a damaged one, which
            // does bring a message.
            testkit::ScriptedPrompt prompts;
            QCOMPARE(view->OpenDiagram(QStringLiteral("Main.drw")), 1);
            QVERIFY(prompts.prompts().empty());
        }
        QVERIFY(view->Objects().empty());
        QCOMPARE(view->Document().BackgroundFlag(), 0);
        // The application name from the configuration becomes a part of the path as well, so it
        // has to pass the same test as the page name.
        setApplication(drives->config, "127.0.0.81", "..");
        QCOMPARE(view->OpenDiagram(QStringLiteral("Main.drw")), 1);
        QVERIFY(view->Objects().empty());
        // A station without an application leaves the page as it is.
        QCOMPARE(view->OpenDiagram(QStringLiteral("Main.drw")), 1);
        setApplication(drives->config, "127.0.0.81", "");
        QCOMPARE(view->OpenDiagram(QStringLiteral("Speed.drw")), 1);
        QVERIFY(view->Objects().empty());
    }

    // A changed application opens that application's page.
    void changedApplicationReloads()
    {
        fs::create_directories(app / "Pump2");
        drw::DrwPage page;
        // One object is enough to tell this page from the other application's Main.drw, which has
        // eight.
        page.objects.resize(1);
        page.objects[0].type = drw::typeSwitchPanel;
        writeFile(app / "Pump2/Main.drw", drw::writePage(page));
        auto view = openView();
        QCOMPARE(view->OpenDiagram(QStringLiteral("Main.drw")), 0);
        QCOMPARE(view->Objects().size(), std::size_t(8));
        setApplication(drives->config, "127.0.0.81", "Pump2");
        // The page name is the same as before; only the application has changed. The result 0
        // shows that the view compares more than the name when it decides whether a page is
        // already open.
        QCOMPARE(view->OpenDiagram(QStringLiteral("Main.drw")), 0);
        QCOMPARE(view->Objects().size(), std::size_t(1));
        QCOMPARE(view->LastPagePath(), QStringLiteral("RK4/1.03/Pump2/Main.drw"));
        fs::remove_all(app / "Pump2");
    }

    // An object of an unknown type stays in the page data; the view makes
    // nothing for it and names it in one trace line.
    void unknownObjectTypeIsKeptNotShown()
    {
        drw::DrwPage page;
        drw::DrwObject o;
        o.type = drw::typeParameterButton;
        o.right = 161;
        o.bottom = 41;
        o.group = kDrv;
        o.code = 1;
        page.objects.push_back(o);
        // The same record under a type the page does not know, placed between two known ones, so
        // that the test also sees whether the objects after it are still made.
        o.type = 150;
        o.top = 60;
        o.bottom = 101;
        page.objects.push_back(o);
        o.type = drw::typePageLink;
        o.top = 120;
        o.bottom = 150;
        o.text3 = "Speed.drw";
        page.objects.push_back(o);
        writeFile(app / "Pump/Odd.drw", drw::writePage(page));
        // The line is written at info level, which has to be switched on for this category.
        QLoggingCategory::setFilterRules(QStringLiteral("corvane.apppage.info=true"));
        // Qt Test fails the test when an announced message does not arrive, so this is a check and
        // not just a filter. The index counts from 0: object 1 is the second record.
        QTest::ignoreMessage(QtInfoMsg, "Odd.drw: object 1 has the unknown type 150; not shown");
        auto view = openView();
        QCOMPARE(view->OpenDiagram(QStringLiteral("Odd.drw")), 0);
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(view->Document().Page().objects.size(), std::size_t(3));
        QCOMPARE(view->Document().Page().objects[1].type, 150);
        // Three records are kept but just two objects made, so from here on the positions in the
        // two lists no longer match.
        QCOMPARE(view->Objects().size(), std::size_t(2));
        for (const auto &made : view->Objects())
            QVERIFY(made->Type() != 150);
        QCOMPARE(view->PageWidget()->findChildren<QAbstractButton *>().size(), 2);
        fs::remove(app / "Pump/Odd.drw");
    }

    // A drive of code version 1.00 opens the 1.00 pages; its Inputs.drw has
    // a button on PRT.79, which RK4 1.00 lacks: the click says so and asks
    // the drive nothing.
    void missingParameterOnTheOlderPage()
    {
        const drivesim::StationImage older =
            drivesim::loadStationImage(parmviews::testing::sourceDir() / "tools/models/RK4.json", "1.00");
        // Turns the simulated drive into one of another version. The two version registers are
        // changed while the drive is disconnected, so that connecting again finds the new values.
        const auto useVersion = [&](const drivesim::StationImage &image) {
            QVERIFY(drives->disconnect(0));
            for (const std::uint16_t a : {drivesim::dataFileVersionAddress, drivesim::codeVersionAddress})
                drives->tcp->set(a, image.registers.at(a));
            QVERIFY(drives->connect(0));
        };
        useVersion(older);
        QCOMPARE(QString::fromStdString(drives->record(0)->GetCodeVersion()), QStringLiteral("1.00"));
        // The pages are looked up by the version in the configuration, which has to be changed
        // along with the drive itself.
        setApplication(drives->config, "127.0.0.81", "Pump", "1.00");
        {
            // The block destroys the view before the drive is disconnected and given its old
            // version back.
            auto view = openView();
            QCOMPARE(view->OpenDiagram(QStringLiteral("Inputs.drw")), 0);
            QCOMPARE(view->LastPagePath(), QStringLiteral("RK4/1.00/Pump/Inputs.drw"));
            CDrawObj *fan = nullptr;
            CDrawObj *source = nullptr;
            for (const auto &o : view->Objects()) {
                if (o->Type() == drw::typeParameterButton && o->Group() == 11 && o->Code() == 79)
                    fan = o.get();
                if (o->Type() == drw::typeParameterButton && o->Group() == kDrv && o->Code() == 6)
                    source = o.get();
            }
            // Both buttons have to be there: one on the parameter this version lacks, the other to
            // show that the page works normally otherwise.
            QVERIFY(fan && source);
            drives->tcp->clearRequests();
            testkit::ScriptedPrompt prompts;
            prompts.expectMessage("It's not a supporting Parameter", PromptAnswer::Ok);
            QCOMPARE(view->OnParameterClick(*fan), 1);
            QVERIFY(prompts.failures().empty());
            QCOMPARE(prompts.pending(), std::size_t(0));
            QVERIFY(drives->parameterReads(0).empty());
            QCOMPARE(view->OnParameterClick(*source), 0);
            // Exactly one request for the clicked parameter; the refused click before it has added
            // none.
            QCOMPARE(drives->parameterReads(0), std::vector<int>{address(kDrv, 6)});
        }
        // init() does not restore the version registers, so without this line the tests that
        // follow would meet a 1.00 drive.
        useVersion(drivesim::loadStationImage(parmviews::testing::sourceDir() / "tools/models/RK4.json"));
    }

    // Links: queued to the explorer's hooks; Main.drw selects the pages folder.
    void links()
    {
        QStringList calls;
        // The hooks are shared by the whole program and record here instead of moving the
        // explorer. Both lambdas refer to the local list, so they have to be removed before the
        // test ends.
        shell::shellHooks().selectPageNode = [&](const QString &p) { calls << p; };
        shell::shellHooks().selectPagesFolder = [&] { calls << QStringLiteral("<folder>"); };
        auto view = openView();
        QCOMPARE(view->OpenDiagram(QStringLiteral("Main.drw")), 0);
        view->show();
        QList<CButtonLink *> links;
        for (const auto &o : view->Objects())
            if (o->Type() == drw::typePageLink)
                links << static_cast<CDrawPageChangeBtn &>(*o).LinkButton();
        QCOMPARE(links.size(), 2);
        QTest::mouseClick(links[0], Qt::LeftButton);
        // Following a link can replace the page and with it delete the very button that is
        // handling the click. The call is therefore put off until that handler is done.
        QVERIFY(calls.isEmpty()); // not before the handler has returned
        QVERIFY(eventually([&] { return !calls.isEmpty(); }));
        QCOMPARE(calls, QStringList{QStringLiteral("Speed.drw")});
        calls.clear();
        // The recording hook does not open anything, so the test opens the target itself in order
        // to reach the link back.
        QCOMPARE(view->OpenDiagram(QStringLiteral("Speed.drw")), 0);
        CButtonLink *back = nullptr;
        for (const auto &o : view->Objects())
            if (o->Type() == drw::typePageLink)
                back = static_cast<CDrawPageChangeBtn &>(*o).LinkButton();
        QVERIFY(back);
        QCOMPARE(back->Target(), QStringLiteral("Main.drw"));
        QTest::mouseClick(back, Qt::LeftButton);
        QVERIFY(eventually([&] { return !calls.isEmpty(); }));
        // The start page is no node of its own in the explorer, so a link to Main.drw chooses the
        // folder instead of a page.
        QCOMPARE(calls, QStringList{QStringLiteral("<folder>")});
        shell::shellHooks().selectPageNode = {};
        shell::shellHooks().selectPagesFolder = {};
    }

    // Template 7's Show call opens the named page in the one page view.
    void templateShowOpensThePage()
    {
        // Declared before the registry that uses it, so the area is destroyed after the registry.
        QMdiArea area;
        shell::CTemplateRegistry templates;
        templates.SetMdiArea(&area);
        registerAppPageView(templates, host);
        QCOMPARE(templates.Show(shell::ViewKind::Application, {0, QStringLiteral("Main.drw")}), 0);
        auto *view = qobject_cast<CApplicationView *>(templates.View(shell::ViewKind::Application));
        QVERIFY(view);
        QCOMPARE(view->Objects().size(), std::size_t(8));
        QCOMPARE(templates.Show(shell::ViewKind::Application, {0, QStringLiteral("Speed.drw")}), 0);
        // The same pointer as before: the second call changes the page inside the existing view
        // and makes no second window.
        QCOMPARE(templates.View(shell::ViewKind::Application), view);
        QCOMPARE(view->windowTitle(), QStringLiteral("Speed.drw"));
    }

    // The bound station: deleted while the page is open, and another drive
    // made current.
    void boundStation()
    {
        // Follows one view, opened once, through three states of its station: connected but not
        // current, deleted, and connected again. The object found here stays valid throughout,
        // because the page is never replaced.
        auto view = openView();
        QCOMPARE(view->OpenDiagram(QStringLiteral("Main.drw")), 0);
        CDrawObj *freq = nullptr;
        for (const auto &o : view->Objects())
            if (o->Type() == drw::typeParameterButton && o->Code() == 1)
                freq = o.get();
        QVERIFY(freq);
        // Another drive current: the click still reads the bound drive, and
        // nothing lands in the other drive's table.
        QVERIFY(drives->connect(1));
        host.key = QString::fromStdString(drives->key(1));
        host.bus = 1;
        // The drives get different values, so the text shows which one was read: 43.21 Hz from the
        // bound drive, 11.11 Hz from the other.
        drives->tcp->set(address(kDrv, 1), 4321);
        drives->rtu->set(address(kDrv, 1), 1111);
        drives->rtu->clearRequests();
        const parm::StationContext other = parm::MakeStationContext(drives->record(1));
        // Empty before the click, so a value found there afterwards could only come from a read
        // that went to the wrong table.
        QCOMPARE(parameterValueText(other, kDrv, 1), QString());
        QCOMPARE(view->OnParameterClick(*freq), 0);
        QCOMPARE(g_editorKey, drives->tcpKey());
        QCOMPARE(drives->parameterReads(0).size(), std::size_t(1));
        QVERIFY(drives->parameterReads(1).empty());
        QCOMPARE(parameterValueText(view->BoundContext(), kDrv, 1), QStringLiteral("43.21 Hz"));
        QCOMPARE(parameterValueText(other, kDrv, 1), QString());
        QVERIFY(drives->disconnect(1));
        host.key = QString::fromStdString(drives->tcpKey());
        host.bus = 0;

        QVERIFY(drives->disconnect(0));
        // The view does not keep the deleted station alive; it notices that the station is gone.
        QVERIFY(!view->BoundStation());
        // A new paint has to clear the old text. A value left on the button would look as if it
        // still came from a drive.
        view->PageWidget()->grab();
        QCOMPARE(buttonOf(*view, kDrv, 1)->ValueText(), QString());
        drives->tcp->clearRequests();
        {
            testkit::ScriptedPrompt prompts;
            prompts.expectMessage("Drive : TCP_127.0.0.81", PromptAnswer::Ok);
            // Refused with a message that names the lost drive. The click must not fall back to
            // whatever station the host calls current.
            QCOMPARE(view->OnParameterClick(*freq), 1);
            QVERIFY(prompts.failures().empty());
        }
        QVERIFY(drives->parameterReads(0).empty());
        QVERIFY(drives->connect(0));
        setApplication(drives->config, "127.0.0.81", "Pump");
        // The page was not opened again: the view finds the returned station by the key it is
        // bound to.
        QCOMPARE(view->OnParameterClick(*freq), 0);
    }
};

// Supplies main() with the application object that widgets need. The generated file included after
// it holds the meta-object code of the test class, which is necessary because the class is
// declared in a source file.
QTEST_MAIN(AppPageViewTest)
#include "AppPageViewTest.moc"
