// A drive whose data file puts initialisation-order addresses outside the
// model (one below the address base, one with code 120; made by mkinv): the
// download skips them with one trace line and writes the rest. Its own
// process, as the data-file reader keeps the data files it has read.
#include "OnlineDriveFixture.h"
#include "TransferDriveFrame.h"

#include "corvane/testkit/ChildProcess.h"
#include "corvane/testkit/ScriptedPrompt.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace corvane;
using namespace corvane::transfer;
using namespace corvane::transfer::testing;
using corvane::parmviews::testing::OnlineDrives;

// Builds a data file with two altered initialisation-order entries, connects a simulated drive to
// it, uploads to a file and downloads that file again. The checks read the write requests recorded
// by the simulated station and the trace lines kept by the services. The altered file has to exist
// before the drive connects, and the upload has to come first because the download reads its
// output.
class TransferInitOrderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { CDlgUpDownload::SetSleeper(&noWait); }

    void initOrderOutsideTheModel()
    {
        OnlineDrives drives("127.0.0.47", false);
        const auto file = drives.m_home.path() / "DataFile/RK4/RK4_1_03.inv";
        std::filesystem::create_directories(file.parent_path());
        const testkit::ChildResult made = testkit::runBuildTool(
            "mkinv",
            {(parmviews::testing::sourceDir() / "tools/models/RK4.json").string(), "-o", file.string(), "--set",
             "initOrder[0]=100", "--set", "initOrder[2]=" + std::to_string(OnlineDrives::address(0, 120))},
            std::chrono::seconds(60));
        QVERIFY2(made.exitCode == 0, made.output.c_str());
        QVERIFY(drives.connect(0));
        DriveFrame frame;
        frame.key = drives.key(0);
        installTransferFrame(&frame);
        drivesim::Station &st = drives.station(0);
        auto record = drives.record(0);
        const S_INIT_ORDER *init = record->GetInitOrder();
        QVERIFY(init && init->nInit == 4);
        // Entry 0 still holds 100 after loading, which shows that the altered file is in use and
        // that the bad address reaches the download.
        QCOMPARE(init->pAddr[0], 100);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("drive.hxp"));
        testkit::ScriptedPrompt prompts;
        runTransfer(0, path);
        // Dropping the upload's requests leaves only later ones in the list, so front() below is
        // the download's first write.
        st.clearRequests();
        const auto tracesBefore = drives.m_services.Traces().size();
        QVERIFY(runTransfer(1, path).contains(QStringLiteral("Download Success")));
        QVERIFY(prompts.failures().empty());
        std::vector<int> writes;
        for (const drivesim::Request &q : st.requests())
            if (q.isWrite())
                writes.push_back(q.address);
        QVERIFY(writes.size() > 50);
        // Entry 0 is skipped, so entry 1 has to be the first address written.
        QCOMPARE(writes.front(), init->pAddr[1]);
        QVERIFY(std::find(writes.begin(), writes.end(), 100) == writes.end());
        QVERIFY(std::find(writes.begin(), writes.end(), OnlineDrives::address(0, 120)) == writes.end());
        const auto traces = drives.m_services.Traces();
        // Two entries are skipped but just one new line may appear; counting starts at
        // tracesBefore to leave out earlier lines.
        QCOMPARE(std::count_if(traces.begin() + tracesBefore, traces.end(),
                               [](const std::string &t) { return t.find("outside the model") != std::string::npos; }),
                 std::ptrdiff_t(1));
        // The installed pointer refers to the local frame, so it is removed before that goes out
        // of scope.
        installTransferFrame(nullptr);
    }
};

QTEST_MAIN(TransferInitOrderTest)
#include "TransferInitOrderTest.moc"
