// The time-event editor against a TEV drive served by drivesim: reading the
// schedule, Apply's refusals, the writes of Apply, the untouched clock and
// the bound station.
#include "corvane/timeevent/TimeEventFView.h"

#include "FakeServices.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ThreadUpdateMonitoring.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/text.h"

#include <QComboBox>
#include <QDateEdit>
#include <QMap>
#include <QRadioButton>
#include <QTimeEdit>
#include <QtTest>

#include <chrono>
#include <clocale>
#include <map>
#include <thread>

using namespace corvane;
using namespace corvane::timeevent;

namespace {

constexpr int kTevCode = 15;
constexpr int kBase = 0x1000;
constexpr int kGroupBase = kBase + 11 * 256;

template <std::size_t N>
void setText(char (&field)[N], std::string_view value)
{
    text::setField(field, value, text::FieldPolicy::Terminated);
}

template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(15))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class TestHost final : public ITimeEventHost
{
public:
    QString LanguageText(const QString &section, const QString &key) const override
    {
        return texts.value(section + "/" + key, key);
    }
    QString CurrentStationKey() const override { return currentKey; }
    connections::CParmOnlineMap *Registry() const override { return registry; }
    int HzRpmMode() const override { return 0; }
    void SetCommandHandler(int id, std::function<void()> handler) override
    {
        if (handler)
            commands[id] = std::move(handler);
        else
            commands.erase(id);
    }
    void ProgressRange(int, int) override {}
    void ProgressPos(int) override {}
    void ProgressShow(bool) override {}

    QMap<QString, QString> texts{{"TimeEvent/TEXT_PERIOD", "Period %d"},
                                 {"TimeEvent/TEXT_EXCEPTION", "Exception %d"},
                                 {"TimeEvent/GroupLoad", "GroupLoad"}};
    QString currentKey;
    connections::CParmOnlineMap *registry = nullptr;
    std::map<int, std::function<void()>> commands;
};

// Two TEV drives on 127.0.0.81 and .82, connected and polled.
struct Drives {
    testkit::TempProgramFolder home;
    connections::testing::FakeServices services;
    connections::CParmOnlineMap registry;
    connections::CCommConfig config;
    drivesim::StationImage image;
    drivesim::Simulator sim;
    drivesim::Station *a = nullptr;
    drivesim::Station *b = nullptr;
    connections::CThreadUpdateMonitoring monitor{registry};
    TestHost host;

    Drives()
    {
        home.link("DataFile");
        services.SetModelName(kTevCode, "TEV");
        services.SetRegistry(&registry);
        registry.SetQuiet(true);
        config.Modify([](connections::CCommConfig::Data &d) {
            d.commMode = connections::CommModeTcp;
            d.tcpPollPeriodMs = 50;
            d.tcpResponseTimeoutMs = 200;
            d.tcpRetryCount = 1;
            setText(d.tcpServerIp, "127.0.0.1");
        });
        const char *src = std::getenv("CORVANE_SOURCE_DIR");
        image = drivesim::loadStationImage(std::filesystem::path(src ? src : ".") / "tools/models/TEV.json");
        a = &sim.addTcp("127.0.0.81", 0, image);
        b = &sim.addTcp("127.0.0.82", 0, image);
        config.InitDrivers();
        host.registry = &registry;
    }
    ~Drives()
    {
        monitor.Stop();
        config.ExitDrivers();
        services.SetRegistry(nullptr);
    }

    bool connect(drivesim::Station &s)
    {
        auto rec = std::make_unique<connections::_S_TCP_STN>();
        setText(rec->stationName, "Drive");
        setText(rec->stationIp, s.host());
        rec->sockPort = s.port();
        if (config.AddStation(0, rec) != 0)
            return false;
        if (!monitor.IsRunning())
            monitor.Start();
        const std::string key = "TCP_" + s.host();
        // Connected once polled, with the status word among the monitored values.
        return eventually([&] {
            int w = 0;
            return registry.GetCommError(key, nullptr) == 0 && registry.GetMonitorValue(key, 0x305, &w) == 0;
        });
    }

    static std::vector<std::pair<int, int>> writes(drivesim::Station &s)
    {
        std::vector<std::pair<int, int>> out;
        for (const drivesim::Request &q : s.requests())
            if (q.isWrite() && q.address >= kGroupBase && q.address < kGroupBase + 100)
                out.push_back({q.address - kGroupBase, q.value});
        return out;
    }
    static std::vector<int> reads(drivesim::Station &s)
    {
        std::vector<int> out;
        for (const drivesim::Request &q : s.requests())
            if (q.isRead() && q.address >= kGroupBase && q.address < kGroupBase + 100)
                out.push_back(q.address - kGroupBase);
        return out;
    }
};

} // namespace

class TimeEventViewTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The comma-locale run: the C library and QLocale in a day-month
        // locale, where "04/01" would read as January 4.
        if (const char *comma = std::getenv("CORVANE_COMMA_LOCALE")) {
            QVERIFY(std::setlocale(LC_ALL, comma));
            QLocale::setDefault(QLocale(QString::fromLatin1(comma).section('.', 0, 0)));
        }
    }

    void readShowsTheDrivesSchedule()
    {
        Drives d;
        QVERIFY(d.connect(*d.a));
        d.a->set(kGroupBase + 1, 9299);  // 2024-12-31
        d.a->set(kGroupBase + 2, 615);   // 10:15
        d.a->set(kGroupBase + 4, 89);    // 03/28
        d.a->set(kGroupBase + 5, 288);   // 10/10
        d.a->set(kGroupBase + 14, 480);  // period 2 08:00
        d.a->set(kGroupBase + 15, 1020); // ... 17:00
        d.a->set(kGroupBase + 16, 0x3E); // Monday to Friday
        d.a->set(kGroupBase + 32, 365);  // exception 1 on 12/25
        d.a->set(kGroupBase + 72, 0x12); // event 1: period 2, exception 1
        d.a->set(kGroupBase + 11, 300);  // period 1 start, which stays silent
        d.a->addFault("silence at " + std::to_string(kGroupBase + 11));
        d.host.currentKey = "TCP_127.0.0.81";

        CTimeEventFView view(d.host);
        view.resize(800, 700);
        view.RefreshView();
        QVERIFY(view.Loaded());
        QCOMPARE(view.PeriodList()->GetItemCount(), 4);
        QCOMPARE(view.PeriodList()->GetItemText(0, 0), QStringLiteral("Period 1"));
        QVERIFY(d.host.commands.count(CTimeEventFView::CommandRead));

        d.a->clearRequests();
        d.host.commands[CTimeEventFView::CommandRead]();
        const std::vector<int> reads = Drives::reads(*d.a);
        QCOMPARE(static_cast<int>(reads.size()), 64); // every parameter of the group, once
        QCOMPARE(reads.front(), 1);
        const S_TIME_EVENT_SCHEDULE &s = view.Schedule();
        QCOMPARE(s.driveDate, (DriveDate{2024, 12, 31}));
        QCOMPARE(s.driveTime, (DriveTime{10, 15}));
        QCOMPARE(view.findChild<QDateEdit *>("1294")->date(), QDate(2024, 12, 31));
        QCOMPARE(view.findChild<QTimeEdit *>("1295")->time(), QTime(10, 15));
        QVERIFY(view.findChild<QRadioButton *>("1329")->isChecked());
        QCOMPARE(view.findChild<QComboBox *>("1311")->currentIndex(), 2);
        QCOMPARE(view.PeriodList()->GetItemText(0, 1), QStringLiteral("00:00")); // the default, not -1
        QCOMPARE(view.PeriodList()->GetItemText(1, 1), QStringLiteral("08:00"));
        QCOMPARE(view.PeriodList()->GetItemText(1, 3), QString());
        QCOMPARE(view.PeriodList()->GetItemText(1, 4), QStringLiteral("V"));
        QCOMPARE(view.ExceptionList()->GetItemText(0, 3), QStringLiteral("12"));
        QCOMPARE(view.ExceptionList()->GetItemText(0, 4), QStringLiteral("25"));
        QVERIFY(view.PeriodList()->GetCheck(1));
        QVERIFY(!view.PeriodList()->GetCheck(0));
        QVERIFY(view.ExceptionList()->GetCheck(0));
    }

    void applyRefusesAndWritesThePlan()
    {
        Drives d;
        QVERIFY(d.connect(*d.a));
        QVERIFY(d.connect(*d.b));
        d.host.currentKey = "TCP_127.0.0.81";
        CTimeEventFView view(d.host);
        view.RefreshView();
        d.a->clearRequests();

        {
            // Untouched controls with summer time off: nothing to write.
            testkit::ScriptedPrompt prompts;
            prompts.expectMessage("TimeEventMsg03", PromptAnswer::Ok);
            view.OnApply();
            QVERIFY(prompts.failures().empty());
        }
        // Another drive made current does not move the view.
        d.host.currentKey = "TCP_127.0.0.82";

        view.PeriodList()->SetCheck(1, true);
        view.PeriodList()->SetItemText(1, 1, QStringLiteral("07:30"));
        view.PeriodList()->SetItemText(1, 7, QStringLiteral("V"));
        {
            testkit::ScriptedPrompt prompts;
            prompts.expectMessage("TimeEventMsg02", PromptAnswer::Cancel);
            view.OnApply();
            QVERIFY(prompts.failures().empty());
        }
        QVERIFY(Drives::writes(*d.a).empty());
        {
            testkit::ScriptedPrompt prompts;
            prompts.expectMessage("TimeEventMsg02", PromptAnswer::Ok);
            view.OnApply();
            QVERIFY(prompts.failures().empty());
        }
        QVERIFY(Drives::writes(*d.b).empty());
        const auto writes = Drives::writes(*d.a);
        // No clock writes; summer off as 93/93; period 2's end takes the
        // start's default first, then start, end and mask.
        std::vector<std::pair<int, int>> head(writes.begin(), writes.begin() + 10);
        const std::vector<std::pair<int, int>> want{{4, 93}, {5, 93}, {12, 0}, {11, 0}, {12, 0}, {13, 0},
                                                    {15, 0}, {14, 450}, {15, 0}, {16, 0x04}};
        QCOMPARE(head, want);
        QCOMPARE(static_cast<int>(writes.size()), 2 + 4 * 4 + 8 * 4 + 1 + 16);
        QCOMPARE(writes[writes.size() - 16], (std::pair<int, int>(72, 0x02)));
        QCOMPARE(d.a->get(kGroupBase + 14), 450);

        // A running drive is refused.
        d.a->set(0x305, 3);
        QVERIFY(eventually([&] {
            int w = 0;
            return d.registry.GetMonitorValue("TCP_127.0.0.81", 0x305, &w) == 0 && w == 3;
        }));
        d.a->clearRequests();
        view.PeriodList()->SetItemText(2, 1, QStringLiteral("06:00"));
        {
            testkit::ScriptedPrompt prompts;
            prompts.expectMessage("TimeEventMsg07", PromptAnswer::Ok);
            view.OnApply();
            QVERIFY(prompts.failures().empty());
        }
        QVERIFY(Drives::writes(*d.a).empty());
    }

    void aChangedDatePickerIsWrittenAndReadBack()
    {
        Drives d;
        QVERIFY(d.connect(*d.a));
        d.host.currentKey = "TCP_127.0.0.81";
        CTimeEventFView view(d.host);
        view.RefreshView();
        d.a->clearRequests();
        view.findChild<QDateEdit *>("1294")->setDate(QDate(2025, 1, 1));
        testkit::ScriptedPrompt prompts;
        prompts.expectMessage("TimeEventMsg02", PromptAnswer::Ok);
        view.OnApply();
        QVERIFY(prompts.failures().empty());
        const auto writes = Drives::writes(*d.a);
        QVERIFY(!writes.empty());
        QCOMPARE(writes.front(), (std::pair<int, int>(1, 9300)));
        QCOMPARE(writes[1].first, 4); // the time picker was not touched
        const auto reads = Drives::reads(*d.a);
        QVERIFY(!reads.empty());
        QCOMPARE(reads.front(), 1);
    }
};

QTEST_MAIN(TimeEventViewTest)
#include "TimeEventViewTest.moc"
