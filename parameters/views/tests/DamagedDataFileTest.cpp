// A data file whose records index outside the program's tables (a code of
// 120, a group numbered beyond the group count, an option list whose
// maximum passes its titles, an INT_MIN default), made by mkinv's damage
// options, shown and read by the online view under AddressSanitizer and
// UndefinedBehaviorSanitizer, with the drive answering 40000 for the option
// parameter.
#include "OnlineDriveFixture.h"

#include "corvane/parmviews/ParmOnlineView.h"
#include "corvane/testkit/ChildProcess.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/ViewJobs.h"

#include <QTest>

using namespace corvane;
using namespace corvane::parmviews;
using namespace corvane::parmviews::testing;

class DamagedDataFileTest : public QObject
{
    Q_OBJECT

private slots:
    void shownAndReadWithinTheTables();
};

void DamagedDataFileTest::shownAndReadWithinTheTables()
{
    OnlineDrives drives("127.0.0.51", false);
    const auto file = drives.m_home.path() / "DataFile/RK4/RK4_1_03.inv";
    std::filesystem::create_directories(file.parent_path());
    const testkit::ChildResult made = testkit::runBuildTool("mkinv",
        {(sourceDir() / "tools/models/RK4.json").string(),
         "-o", file.string(),
         "--param-field", "2.1.code=120",              // BAS "Aux Ref Source" as code 120
         "--param-field", "1.2.default=-2147483648",   // DRV 3 "Acc Time"
         "--param-field", "1.4.max=40",                // DRV 6 "Cmd Source": 40 beyond its titles
         "--set", "groups[9].number=20"},              // the tenth group numbered 20 of 13
        std::chrono::seconds(60));
    QVERIFY2(made.exitCode == 0, made.output.c_str());

    QVERIFY(drives.connect(0));
    drives.host.currentKey = QString::fromStdString(drives.tcpKey());
    drives.host.maker = true;
    CParmOnlineView view(drives.host);
    QCOMPARE(view.ShowCurrentStation(-1), 0);
    controls::CHxGrid &g = *view.Grid();
    const S_PARA_SPEC &spec = *drives.record(0)->GetParaSpec();
    const QString tenth = QString::fromLatin1(spec.pGroup[9].szName);

    for (int r = 1; r < g.Rows(); ++r) {
        QVERIFY(g.TextMatrix(r, 1).toInt() <= 99);
        QVERIFY2(g.TextMatrix(r, 0) != tenth, qPrintable(tenth));
    }
    const int acc = OnlineDrives::rowOf(g, QStringLiteral("DRV"), 3);
    QCOMPARE(g.TextMatrix(acc, 4), QStringLiteral("-214748364.8"));
    const auto told = drives.m_services.Events();
    QCOMPARE(std::count_if(told.begin(), told.end(),
                           [](const std::string &e) { return e.rfind("Data file RK4", 0) == 0; }),
             1);

    // The option parameter's value beyond its titles shows as a number.
    drives.tcp->set(OnlineDrives::address(1, 6), 40000);
    transfer::RunReadJob(transfer::ViewJobOnline);
    const int src = OnlineDrives::rowOf(g, QStringLiteral("DRV"), 6);
    QCOMPARE(g.TextMatrix(src, 3), QStringLiteral("40000"));
    QCOMPARE(drives.record(0)->GetValueTable()[1 * 100 + 6].nValue, 40000);

    // Shown again, one group at a time, nothing new is told.
    for (int group = 0; group < spec.nGroup; ++group)
        QCOMPARE(view.ShowCurrentStation(group), 0);
    QCOMPARE(drives.m_services.Events().size(), told.size());
}

QTEST_MAIN(DamagedDataFileTest)
#include "DamagedDataFileTest.moc"
