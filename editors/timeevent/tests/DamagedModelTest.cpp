// Data files made by mkinv that the time-event editor must stay inside of:
// an action parameter whose maximum passes its option titles, and a model
// without a group at position 11. Run under the sanitizers.
#include "TimeEventDrives.h"

#include "corvane/testkit/ChildProcess.h"

#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace corvane;
using namespace corvane::timeevent;
using namespace corvane::timeevent::testing;

namespace {

std::filesystem::path tevJson()
{
    const char *src = std::getenv("CORVANE_SOURCE_DIR");
    return std::filesystem::path(src ? src : ".") / "tools/models/TEV.json";
}

// mkinv's file of `desc` as the drives' TEV 1.00 data file.
bool makeDataFile(Drives &d, const std::filesystem::path &desc, std::vector<std::string> damage)
{
    const auto file = d.home.path() / "DataFile/TEV/TEV_1_00.inv";
    std::filesystem::create_directories(file.parent_path());
    std::vector<std::string> args{desc.string(), "-o", file.string()};
    args.insert(args.end(), damage.begin(), damage.end());
    const testkit::ChildResult made = testkit::runBuildTool("mkinv", args, std::chrono::seconds(60));
    if (made.exitCode != 0)
        qWarning("mkinv: %s", made.output.c_str());
    return made.exitCode == 0;
}

} // namespace

class DamagedModelTest : public QObject
{
    Q_OBJECT

private slots:
    void actionMaximumPastItsTitles()
    {
        Drives d("127.0.0.83", "127.0.0.84", 200, false);
        // Code 73 is parameter 49 of group 11; its table has 10 titles.
        QVERIFY(makeDataFile(d, tevJson(), {"--set", "groups[11].params[49].max=40"}));
        QVERIFY(d.connect(*d.a));
        d.a->set(kGroupBase + 73, 30);
        d.host.currentKey = "TCP_127.0.0.83";
        CTimeEventFView view(d.host);
        view.RefreshView();
        d.host.commands[CTimeEventFView::CommandRead]();
        auto *action = view.findChild<QComboBox *>("1288");
        QCOMPARE(action->count(), 10);
        QCOMPARE(action->currentIndex(), -1); // 30 lies outside the table
    }

    void modelWithoutTheGroup()
    {
        Drives d("127.0.0.85", "127.0.0.86", 200, false);
        QFile in(QString::fromStdString(tevJson().string()));
        QVERIFY(in.open(QIODevice::ReadOnly));
        QJsonObject model = QJsonDocument::fromJson(in.readAll()).object();
        QJsonArray groups = model.value("groups").toArray();
        groups.removeAt(11);
        model["groups"] = groups;
        model["initOrder"] = QJsonArray(); // it names parameters of the group
        const auto desc = d.home.path() / "TEV-short.json";
        QFile out(QString::fromStdString(desc.string()));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(model).toJson());
        out.close();
        QVERIFY(makeDataFile(d, desc, {}));
        QVERIFY(d.connect(*d.a));
        d.host.currentKey = "TCP_127.0.0.85";
        CTimeEventFView view(d.host);
        view.RefreshView();
        QCOMPARE(view.PeriodList()->GetItemCount(), 0);
        QCOMPARE(view.findChild<QComboBox *>("1285")->count(), 0);
        d.a->clearRequests();
        d.host.commands[CTimeEventFView::CommandRead]();
        QVERIFY(Drives::reads(*d.a).empty());
        QCOMPARE(view.PeriodList()->GetItemCount(), 0);
    }
};

QTEST_MAIN(DamagedModelTest)
#include "DamagedModelTest.moc"
