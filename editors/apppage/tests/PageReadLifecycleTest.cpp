// Page reads (view kind 2) back to back, each in its own wait dialog, and a
// page view closed while a delayed reply is in flight: every job ends, its
// worker is joined before the dialog goes away, and nothing touches a view
// that has gone. Run under ThreadSanitizer and AddressSanitizer.
#include "parameters/views/tests/OnlineDriveFixture.h"

#include "corvane/apppage/ApplicationView.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/ViewJobs.h"

#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace corvane;
using namespace corvane::apppage;
using parmviews::testing::OnlineDrives;
using parmviews::testing::eventually;
using parmviews::testing::setText;

namespace {

// Runs page reads against a simulated drive and checks that each job ends and that no view stays
// registered after it is destroyed. The host answers the view from four fields, which the first
// test fills before it builds the view; its other answers are fixed. That test writes a page file,
// connects, names the drive's application so that the page can be found, then reads through a new
// dialog each round. The second test starts a job after its view has gone.
class LifecycleHost final : public IAppPageHost
{
public:
    QString CurrentStationKey() const override { return key; }
    int CurrentBusType() const override { return 0; }
    QString CurrentIp() const override { return ip; }
    int CurrentStationNo() const override { return 0; }
    connections::CParmOnlineMap *Registry() const override { return registry; }
    connections::CCommConfig *CommConfig() const override { return config; }
    bool CommunicationPaused() const override { return false; }
    QString LanguageText(const QString &, const QString &) const override { return {}; }
    QImage Bitmap(int) const override { return {}; }
    void ProgressRange(int, int) override {}
    void ProgressPos(int) override {}
    void ProgressShow(bool) override {}

    QString key, ip;
    connections::CParmOnlineMap *registry = nullptr;
    connections::CCommConfig *config = nullptr;
};

} // namespace

class PageReadLifecycleTest : public QObject
{
    Q_OBJECT

private slots:
    void twoHundredReadsBackToBack()
    {
        OnlineDrives drives("127.0.0.82");
        // A page of seven buttons on DRV 1, 3, 4, 9, 14, 18 and 19.
        drw::DrwPage page;
        for (int code : {1, 3, 4, 9, 14, 18, 19}) {
            drw::DrwObject o;
            o.type = drw::typeParameterButton;
            // The list size is taken before push_back, so it is the new button's index: code 4
            // comes third and gets top 100 and bottom 141.
            o.top = int(page.objects.size()) * 50;
            o.right = 161;
            o.bottom = o.top + 41;
            o.group = 1;
            o.code = code;
            page.objects.push_back(o);
        }
        const auto bytes = drw::writePage(page);
        const auto file = drives.m_home.path() / "App/RK4/1.03/Pump/Speed.drw";
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before OpenDiagram reads it.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        QVERIFY(drives.connect(0));
        // These three names must match the folders of the file written above, since OpenDiagram is
        // given the bare file name.
        drives.config.Modify([](connections::CCommConfig::Data &d) {
            for (auto &s : d.tcpStations) {
                setText(s->applicationName, "Pump");
                setText(s->modelName, "RK4");
                setText(s->codeVer, "1.03");
            }
        });
        LifecycleHost host;
        host.key = QString::fromStdString(drives.tcpKey());
        host.ip = QStringLiteral("127.0.0.82");
        host.registry = &drives.registry;
        host.config = &drives.config;
        auto view = std::make_unique<CApplicationView>(host);
        QCOMPARE(view->OpenDiagram(QStringLiteral("Speed.drw")), 0);
        for (int i = 0; i < 200; ++i) {
            transfer::CDlgReadParm dialog;
            dialog.SetViewKind(transfer::ViewJobApplication);
            QCOMPARE(dialog.exec(), int(QDialog::Rejected));
            // Checked while the dialog still exists, so the worker must have gone by the time
            // exec() returns and not merely when the destructor runs.
            QVERIFY(!dialog.HasWorker());
            QCOMPARE(dialog.JobsEnded(), 1);
        }
        QCOMPARE(int(drives.parameterReads(0).size()), 200 * 7);

        // The view closes while a reply is 300 ms late.
        drives.tcp->addFault("delay 300");
        // Without this the requests of the 200 rounds would satisfy the wait below at once, and
        // the view could close before the new job had sent anything. The count of 1400 reads above
        // needs those requests, so it has to come first.
        drives.tcp->clearRequests();
        {
            transfer::CDlgReadParm dialog;
            dialog.SetViewKind(transfer::ViewJobApplication);
            QVERIFY(dialog.StartJob());
            QVERIFY(eventually([&] { return drives.tcp->requestCount() > 0; }));
            // The view goes before the cancel, so the job has to end with its view already
            // destroyed.
            view.reset();
            dialog.OnCancelJob();
            QVERIFY(eventually([&] { return dialog.JobsEnded() == 1; }));
        }
        // Runs after the dialog's scope has closed, so that results still queued are delivered
        // with both view and dialog gone.
        QCoreApplication::processEvents();
        drives.tcp->clearFaults();
        QCOMPARE(CApplicationView::Current(), nullptr);
    }

    void viewGoneBeforeTheJob()
    {
        LifecycleHost host;
        {
            CApplicationView view(host);
        }
        QCOMPARE(CApplicationView::Current(), nullptr);
        // No view is current here, so the job has to return by itself. Rejected is also what a
        // completed read returns above.
        QCOMPARE(transfer::RunReadJob(transfer::ViewJobApplication), int(QDialog::Rejected));
    }
};

QTEST_MAIN(PageReadLifecycleTest)
#include "PageReadLifecycleTest.moc"
