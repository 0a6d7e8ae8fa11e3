// The time-event editor against a TEV drive served by drivesim: reading the
// schedule, Apply's refusals, the writes of Apply, the untouched clock and
// the bound station.
#include "corvane/timeevent/TimeEventFView.h"

#include "TimeEventDrives.h"

#include "corvane/testkit/ChildProcess.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/ViewJobs.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMap>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTimer>
#include <QApplication>
#include <QtTest>

#include <chrono>
#include <clocale>
#include <map>
#include <thread>

using namespace corvane;
using namespace corvane::timeevent;

using namespace corvane::timeevent::testing;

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

    void tabFollowsTheFormsOrder()
    {
        TestHost host; // no registry: nothing drive-dependent
        CTimeEventFView view(host);
        view.resize(760, 760);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *event = view.findChild<QComboBox *>("1285");
        auto *action = view.findChild<QComboBox *>("1288");
        event->setFocus();
        QTRY_VERIFY(event->hasFocus());
        QTest::keyClick(event, Qt::Key_Tab);
        QTRY_VERIFY(action->hasFocus());
        QTest::keyClick(action, Qt::Key_Backtab);
        QTRY_VERIFY(event->hasFocus());
        // Apply without a station is refused.
        testkit::ScriptedPrompt prompts;
        prompts.expectMessage("TimeEventMsg07", PromptAnswer::Ok);
        view.OnApply();
        QVERIFY(prompts.failures().empty());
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
        // Every parameter of the group once, in the data file's order.
        const S_PARA_SPEC *spec = d.registry.Lookup("TCP_127.0.0.81")->GetParaSpec();
        QVERIFY(spec && spec->nGroup > kGroupPosition);
        std::vector<int> inOrder;
        for (int i = 0; i < spec->pGroup[kGroupPosition].nParam; ++i)
            inOrder.push_back(spec->pGroup[kGroupPosition].pParam[i].nCode);
        QCOMPARE(static_cast<int>(inOrder.size()), 64);
        QCOMPARE(Drives::reads(*d.a), inOrder);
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

        // The wait dialog's status names each read that answered, "i / n";
        // the silent register's step shows none.
        transfer::CDlgReadParm dialog;
        dialog.SetViewKind(transfer::ViewJobTimeEventLoad);
        QStringList statuses;
        connect(&dialog, &transfer::CDlgReadParm::statusChanged, this, [&](const QString &t) { statuses << t; });
        QVERIFY(dialog.StartJob());
        QVERIFY(eventually([&] { return dialog.JobsEnded() == 1; }));
        QCoreApplication::processEvents();
        QStringList expected;
        for (int i = 1; i <= 64; ++i)
            if (inOrder[std::size_t(i - 1)] != 11)
                expected << QStringLiteral("GroupLoad\n%1 / 64").arg(i);
        QCOMPARE(statuses, expected);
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
        // The log is the plan of the collected schedule, step by step, the
        // steps without a value left out.
        const S_PARA_SPEC *spec = d.registry.Lookup("TCP_127.0.0.81")->GetParaSpec();
        std::vector<std::pair<int, int>> planned;
        for (const WriteStep &step : BuildWritePlan(
                 view.Schedule(),
                 [spec](int code) -> std::optional<int> {
                     const S_PARA_INFO *p = FindParm(spec, kGroupPosition, code);
                     return p ? std::optional<int>(p->nDefault) : std::nullopt;
                 },
                 ClockChange{}))
            if (step.value)
                planned.push_back({step.code, *step.value & 0xFFFF});
        QCOMPARE(writes, planned);
        // No clock writes; summer off as 93/93; period 2's end takes the
        // start's default first, then start, end and mask.
        std::vector<std::pair<int, int>> head(writes.begin(), writes.begin() + 10);
        const std::vector<std::pair<int, int>> want{{4, 93}, {5, 93}, {12, 0}, {11, 0}, {12, 0}, {13, 0},
                                                    {15, 0}, {14, 450}, {15, 0}, {16, 0x04}};
        QCOMPARE(head, want);
        QCOMPARE(static_cast<int>(writes.size()), 2 + 4 * 4 + 8 * 4 + 1 + 16);
        QCOMPARE(writes[writes.size() - 16], (std::pair<int, int>(72, 0x02)));
        QCOMPARE(d.a->get(kGroupBase + 14), 450);

        // A later read shows what was written: the controls are filled again
        // from the drive, with a changed end that came back from it.
        view.PeriodList()->SetItemText(1, 1, QStringLiteral("09:00"));
        view.PeriodList()->SetCheck(1, false);
        d.a->set(kGroupBase + 15, 1000);
        d.host.commands[CTimeEventFView::CommandRead]();
        QCOMPARE(view.PeriodList()->GetItemText(1, 1), QStringLiteral("07:30"));
        QCOMPARE(view.PeriodList()->GetItemText(1, 2), QStringLiteral("16:40"));
        QCOMPARE(view.PeriodList()->GetItemText(1, 7), QStringLiteral("V"));
        QVERIFY(view.PeriodList()->GetCheck(1));

        // A drive started over the bus (3 written to 0x382) is refused.
        const auto started = testkit::runBuildTool(
            "drivesim", {"client", "tcp:127.0.0.81:" + std::to_string(d.a->port()), "write", "0x382", "3"},
            std::chrono::seconds(30));
        QCOMPARE(started.exitCode, 0);
        QVERIFY(eventually([&] {
            int w = 0;
            return d.registry.GetMonitorValue("TCP_127.0.0.81", 0x305, &w) == 0 && (w & 0xF) == 1;
        }));
        d.a->clearRequests();
        view.PeriodList()->SetItemText(2, 1, QStringLiteral("06:00"));
        {
            testkit::ScriptedPrompt prompts;
            prompts.expectMessage("TimeEventMsg07", PromptAnswer::Ok);
            view.OnApply();
            QVERIFY(prompts.failures().empty());
            QCOMPARE(prompts.pending(), std::size_t(0));
        }
        QVERIFY(Drives::writes(*d.a).empty());

        // Stopped again but silent: its status word cannot be read.
        d.a->set(0x305, 0);
        QVERIFY(eventually([&] {
            int w = -1;
            return d.registry.GetMonitorValue("TCP_127.0.0.81", 0x305, &w) == 0 && w == 0;
        }));
        d.a->addFault("silence");
        QVERIFY(eventually([&] { return d.registry.GetCommError("TCP_127.0.0.81", nullptr) != 0; }));
        d.a->clearRequests();
        {
            testkit::ScriptedPrompt prompts;
            prompts.expectMessage("TimeEventMsg07", PromptAnswer::Ok);
            view.OnApply();
            QVERIFY(prompts.failures().empty());
            QCOMPARE(prompts.pending(), std::size_t(0));
        }
        QVERIFY(Drives::writes(*d.a).empty());
        d.a->clearFaults();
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

        // A drive that answers the date with another value: five tries,
        // then the time gets its own.
        d.a->clearRequests();
        d.a->addFault("answer 1 at " + std::to_string(kGroupBase + 1));
        view.findChild<QDateEdit *>("1294")->setDate(QDate(2025, 2, 1));
        view.findChild<QTimeEdit *>("1295")->setTime(QTime(7, 5));
        prompts.expectMessage("TimeEventMsg02", PromptAnswer::Ok);
        view.OnApply();
        QVERIFY(prompts.failures().empty());
        int dates = 0;
        int times = 0;
        for (const auto &[code, value] : Drives::writes(*d.a)) {
            dates += code == 1 ? 1 : 0;
            times += code == 2 ? 1 : 0;
            if (code == 2)
                QCOMPARE(value, 425);
        }
        QCOMPARE(dates, 5);
        QCOMPARE(times, 1);
    }

    void cancelStopsAtTheNextStep()
    {
        Drives d;
        QVERIFY(d.connect(*d.a));
        d.host.currentKey = "TCP_127.0.0.81";
        CTimeEventFView view(d.host);
        view.RefreshView();
        d.a->clearRequests();
        d.a->addFault("delay 20 at " + std::to_string(kGroupBase) + "-" + std::to_string(kGroupBase + 99) +
                      " on write");
        view.PeriodList()->SetCheck(0, true);
        // Cancel once the third exception's first write reached the drive.
        QTimer poll;
        poll.setInterval(2);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (const auto &[code, value] : Drives::writes(*d.a))
                if (code == 37)
                    if (auto *dlg = qobject_cast<transfer::CDlgReadParm *>(QApplication::activeModalWidget())) {
                        dlg->OnCancelJob();
                        poll.stop();
                        return;
                    }
        });
        poll.start();
        testkit::ScriptedPrompt prompts;
        prompts.expectMessage("TimeEventMsg02", PromptAnswer::Ok);
        view.OnApply();
        QVERIFY(prompts.failures().empty());
        const auto writes = Drives::writes(*d.a);
        QVERIFY(!writes.empty());
        // The clock, summer time, the periods and the first exceptions went;
        // the step under way finished its three time writes, nothing after.
        QCOMPARE(writes.back().first, 37);
        for (const auto &[code, value] : writes)
            QVERIFY2(code < 38, qPrintable(QString::number(code)));
    }

    void actionConflicts()
    {
        Drives d;
        QVERIFY(d.connect(*d.a));
        d.a->set(kGroupBase + 77, 4); // event 3: Speed-M
        d.host.currentKey = "TCP_127.0.0.81";
        CTimeEventFView view(d.host);
        view.RefreshView();
        d.host.commands[CTimeEventFView::CommandRead]();
        auto *action = view.findChild<QComboBox *>("1288");
        QCOMPARE(action->count(), 10);
        QCOMPARE(view.findChild<QComboBox *>("1285")->currentIndex(), 0);

        testkit::ScriptedPrompt prompts;
        prompts.expectMessage("TimeEventMsg06", PromptAnswer::Ok);
        action->setCurrentIndex(4);
        view.OnActionSelChange(); // event 3's action
        QCOMPARE(action->currentIndex(), 0);

        // P3's function is Speed-L: one read of the five terminals.
        d.a->clearRequests();
        prompts.expectMessage("TimeEventMsg06", PromptAnswer::Ok);
        action->setCurrentIndex(3);
        view.OnActionSelChange();
        QCOMPARE(action->currentIndex(), 0);
        int terminalReads = 0;
        for (const drivesim::Request &q : d.a->requests())
            if (q.isRead() && q.address >= kBase && q.address < kGroupBase)
                terminalReads += q.value;
        QCOMPARE(terminalReads, 5);

        // "None" reads no terminal.
        d.a->clearRequests();
        action->setCurrentIndex(0);
        view.OnActionSelChange();
        QVERIFY(prompts.failures().empty());
        QCOMPARE(prompts.pending(), std::size_t(0));
        for (const drivesim::Request &q : d.a->requests())
            QVERIFY(!(q.isRead() && q.address < kGroupBase && q.address >= kBase));
    }

    // The summer-time controls through the keyboard: a day or month that
    // makes an invalid date or a start after the stop falls back to the last
    // accepted value, silently.
    void summerTimeFallsBackOnRealInput()
    {
        Drives d("127.0.0.184", "127.0.0.185");
        QVERIFY(d.connect(*d.a));
        d.a->set(kGroupBase + 4, 89);  // 03/28
        d.a->set(kGroupBase + 5, 288); // 10/10
        d.host.currentKey = "TCP_127.0.0.184";
        CTimeEventFView view(d.host);
        view.resize(800, 760);
        view.RefreshView();
        d.host.commands[CTimeEventFView::CommandRead]();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        auto *startDay = view.findChild<QLineEdit *>("1312");
        auto *stopDay = view.findChild<QLineEdit *>("1314");
        auto *stopMonth = view.findChild<QComboBox *>("1313");
        QVERIFY(startDay && stopDay && stopMonth);
        QCOMPARE(startDay->text(), QStringLiteral("28"));
        QCOMPARE(stopMonth->currentData().toInt(), 10);

        struct Typed {
            QLineEdit *edit;
            const char *text;
            const char *after;
        };
        const Typed days[] = {
            {stopDay, "45", "10"},  // 10/45 is no date
            {startDay, "27", "27"}, // 03/27 before 10/10
            {stopDay, "5", "5"},
            {startDay, "0", "27"},  // 03/00
            {stopDay, "10", "10"},
        };
        for (const Typed &t : days) {
            QTest::mouseClick(t.edit, Qt::LeftButton);
            QTRY_VERIFY(t.edit->hasFocus());
            t.edit->selectAll();
            QTest::keyClicks(t.edit, QString::fromLatin1(t.text));
            QTest::keyClick(t.edit, Qt::Key_Tab); // leaves the field
            QTRY_VERIFY(!t.edit->hasFocus());
            QVERIFY2(t.edit->text() == QLatin1String(t.after), t.text);
        }

        // The stop month: January comes before the start and falls back to
        // October; September is accepted.
        stopMonth->setFocus();
        QTRY_VERIFY(stopMonth->hasFocus());
        QTest::keyClick(stopMonth, Qt::Key_Home);
        QCOMPARE(stopMonth->currentData().toInt(), 10);
        QTest::keyClick(stopMonth, Qt::Key_Up);
        QCOMPARE(stopMonth->currentData().toInt(), 9);
        // The start day against the new stop: 09/27 is fine, and the start
        // month cannot pass it.
        auto *startMonth = view.findChild<QComboBox *>("1311");
        startMonth->setFocus();
        QTRY_VERIFY(startMonth->hasFocus());
        QTest::keyClick(startMonth, Qt::Key_End); // December
        QCOMPARE(startMonth->currentData().toInt(), 3);
        QTest::keyClick(startMonth, Qt::Key_Down);
        QCOMPARE(startMonth->currentData().toInt(), 4);
    }

    // Cells edited as a user does: a double-click opens the cell's editor,
    // typed text and Enter commit through the cell rule, Esc keeps the cell.
    void cellsEditedWithMouseAndKeyboard()
    {
        Drives d("127.0.0.186", "127.0.0.187");
        QVERIFY(d.connect(*d.a));
        d.a->set(kGroupBase + 14, 480);  // period 2 08:00
        d.a->set(kGroupBase + 15, 1020); // ... 17:00
        d.a->set(kGroupBase + 32, 56);   // exception 1 on 02/26
        d.host.currentKey = "TCP_127.0.0.186";
        CTimeEventFView view(d.host);
        view.resize(900, 760);
        view.RefreshView();
        d.host.commands[CTimeEventFView::CommandRead]();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        controls::CListCtrlEx *periods = view.PeriodList();
        controls::CListCtrlEx *exceptions = view.ExceptionList();
        QCOMPARE(exceptions->GetItemText(0, 3), QStringLiteral("2"));
        QCOMPARE(exceptions->GetItemText(0, 4), QStringLiteral("26"));

        struct Edit {
            controls::CListCtrlEx *list;
            int row, column;
            const char *typed;
            Qt::Key key;
            const char *cell;   // the cell afterwards
            const char *column2; // the end column afterwards (nullptr: not looked at)
        };
        const Edit edits[] = {
            {periods, 1, 2, "07:00", Qt::Key_Return, "17:00", "17:00"}, // end before start: refused
            {periods, 1, 1, "18:00", Qt::Key_Return, "18:00", "18:00"}, // start past end: both
            {periods, 1, 2, "24:00", Qt::Key_Return, "24:00", "24:00"},
            {periods, 1, 1, "12:61", Qt::Key_Return, "18:00", "24:00"},
            {periods, 1, 1, "09:00", Qt::Key_Escape, "18:00", "24:00"},
            {exceptions, 0, 4, "29", Qt::Key_Return, "29", nullptr},    // Feb 29 in any year
            {exceptions, 0, 4, "30", Qt::Key_Return, "29", nullptr},    // Feb 30: refused
            {exceptions, 0, 4, "x7", Qt::Key_Return, "7", nullptr},     // the day editor takes digits only
            {exceptions, 0, 3, "13", Qt::Key_Return, "2", nullptr},
            {exceptions, 0, 3, "4", Qt::Key_Return, "4", nullptr},
        };
        for (const Edit &e : edits) {
            const QString what = QStringLiteral("%1,%2 %3").arg(e.row).arg(e.column).arg(e.typed);
            QRect cell;
            QVERIFY(e.list->EnsureCellVisible(e.row, e.column, &cell));
            QTest::mouseDClick(e.list->viewport(), Qt::LeftButton, {}, cell.center());
            QTRY_VERIFY2(e.list->IsEditing(), qPrintable(what));
            QWidget *editor = QApplication::focusWidget();
            QVERIFY2(editor, qPrintable(what));
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(editor, QString::fromLatin1(e.typed));
            QTest::keyClick(editor, e.key);
            QTRY_VERIFY2(!e.list->IsEditing(), qPrintable(what));
            QCOMPARE(e.list->GetItemText(e.row, e.column), QString::fromLatin1(e.cell));
            if (e.column2)
                QCOMPARE(e.list->GetItemText(e.row, 2), QString::fromLatin1(e.column2));
        }

        // Apply writes what the cells hold: period 2 from 18:00 to 24:00,
        // exception 1 on 04/07.
        d.a->clearRequests();
        testkit::ScriptedPrompt prompts;
        prompts.expectMessage("TimeEventMsg02", PromptAnswer::Ok);
        view.OnApply();
        QVERIFY(prompts.failures().empty());
        QCOMPARE(d.a->get(kGroupBase + 14), 1080);
        QCOMPARE(d.a->get(kGroupBase + 15), 1440);
        QCOMPARE(d.a->get(kGroupBase + 32), 3 * 31 + 6);
    }

    // A drive date past its month's end is shown clamped, and the schedule
    // keeps the clamped date; an untouched Apply writes no clock.
    void aDriveDatePastTheMonthsEndIsClamped()
    {
        Drives d("127.0.0.188", "127.0.0.189");
        QVERIFY(d.connect(*d.a));
        d.a->set(kGroupBase + 1, 24 * 372 + 31 + 29); // 2024-02-30
        d.a->set(kGroupBase + 16, 0x3E);
        d.host.currentKey = "TCP_127.0.0.188";
        CTimeEventFView view(d.host);
        view.RefreshView();
        d.host.commands[CTimeEventFView::CommandRead]();
        QCOMPARE(view.findChild<QDateEdit *>("1294")->date(), QDate(2024, 2, 29));
        QCOMPARE(view.Schedule().driveDate, (DriveDate{2024, 2, 29}));

        d.a->clearRequests();
        view.PeriodList()->SetCheck(1, true);
        testkit::ScriptedPrompt prompts;
        prompts.expectMessage("TimeEventMsg02", PromptAnswer::Ok);
        view.OnApply();
        QVERIFY(prompts.failures().empty());
        const auto writes = Drives::writes(*d.a);
        QVERIFY(!writes.empty());
        for (const auto &[code, value] : writes)
            QVERIFY(code != 1 && code != 2);
    }

    // Fault 5: the view works on the drive it was refreshed for. Another
    // drive made current and the tab clicked (the show hook's RefreshView)
    // binds that one; from then on every request of the read job, the
    // terminal read of the conflict check, Apply's writes and read-backs
    // carries its key, also when yet another drive is made current while a
    // job runs or before Apply.
    void everyRequestCarriesTheBoundKey()
    {
        Drives d("127.0.0.190", "127.0.0.191");
        QVERIFY(d.connect(*d.a));
        QVERIFY(d.connect(*d.b));
        d.a->set(kGroupBase + 14, 480); // 08:00
        d.b->set(kGroupBase + 14, 600); // 10:00
        d.b->set(kGroupBase + 15, 900);
        d.host.currentKey = "TCP_127.0.0.190";
        CTimeEventFView view(d.host);
        view.RefreshView();
        d.host.commands[CTimeEventFView::CommandRead]();
        QCOMPARE(view.PeriodList()->GetItemText(1, 1), QStringLiteral("08:00"));

        // Requests at drive addresses (parameters and terminals); the
        // monitoring thread's polls stay below.
        auto driveRequests = [](drivesim::Station &s) {
            int n = 0;
            for (const drivesim::Request &q : s.requests())
                n += q.address >= kBase ? 1 : 0;
            return n;
        };
        // Makes drive A current again once a job's wait dialog is up.
        auto switchBackDuringTheJob = [&] {
            QTimer::singleShot(0, [&] { d.host.currentKey = "TCP_127.0.0.190"; });
        };

        d.host.currentKey = "TCP_127.0.0.191";
        view.RefreshView(); // the tab clicked
        d.a->clearRequests();
        d.b->clearRequests();
        switchBackDuringTheJob();
        d.host.commands[CTimeEventFView::CommandRead]();
        QCOMPARE(view.PeriodList()->GetItemText(1, 1), QStringLiteral("10:00"));
        QCOMPARE(static_cast<int>(Drives::reads(*d.b).size()), 64);

        d.host.currentKey = "TCP_127.0.0.191";
        auto *action = view.findChild<QComboBox *>("1288");
        action->setCurrentIndex(3); // Speed-L, P3's function: reads the terminals
        d.host.currentKey = "TCP_127.0.0.190";
        testkit::ScriptedPrompt prompts;
        prompts.expectMessage("TimeEventMsg06", PromptAnswer::Ok);
        view.OnActionSelChange();
        QVERIFY(prompts.failures().empty());
        int terminalReads = 0;
        for (const drivesim::Request &q : d.b->requests())
            if (q.isRead() && q.address >= kBase && q.address < kGroupBase)
                ++terminalReads;
        QVERIFY(terminalReads > 0);

        view.PeriodList()->SetCheck(1, true);
        view.PeriodList()->SetItemText(1, 1, QStringLiteral("07:30"));
        view.findChild<QDateEdit *>("1294")->setDate(QDate(2025, 3, 1));
        d.host.currentKey = "TCP_127.0.0.191";
        switchBackDuringTheJob();
        prompts.expectMessage("TimeEventMsg02", PromptAnswer::Ok);
        view.OnApply();
        QVERIFY(prompts.failures().empty());
        QCOMPARE(d.b->get(kGroupBase + 14), 450);
        QCOMPARE(d.b->get(kGroupBase + 1), 25 * 372 + 2 * 31);
        QCOMPARE(Drives::writes(*d.b).front(), (std::pair<int, int>(1, 25 * 372 + 2 * 31)));

        // Drive A saw none of it.
        QCOMPARE(driveRequests(*d.a), 0);
        QCOMPARE(d.a->get(kGroupBase + 14), 480);
    }

    void badDriveValuesShowClean()
    {
        Drives d;
        QVERIFY(d.connect(*d.a));
        d.a->set(kGroupBase + 1, 65535);  // a date far out
        d.a->set(kGroupBase + 2, 2000);   // past the end of a day
        d.a->set(kGroupBase + 13, 0xFFFF);
        d.a->set(kGroupBase + 73, 40);    // past the action table
        d.a->set(kGroupBase + 32, 400);   // "13/29"
        d.host.currentKey = "TCP_127.0.0.81";
        d.host.texts["TimeEvent/TEXT_PERIOD"] = "%s %d";
        CTimeEventFView view(d.host);
        view.RefreshView();
        d.host.commands[CTimeEventFView::CommandRead]();
        QCOMPARE(view.PeriodList()->GetItemText(0, 0), QStringLiteral("%s 1"));
        QCOMPARE(view.findChild<QTimeEdit *>("1295")->time(), QTime(23, 59));
        QCOMPARE(view.findChild<QComboBox *>("1288")->currentIndex(), -1);
        QCOMPARE(view.ExceptionList()->GetItemText(0, 3), QStringLiteral("-1"));

        d.a->clearRequests();
        testkit::ScriptedPrompt prompts;
        prompts.expectMessage("TimeEventMsg02", PromptAnswer::Ok);
        view.OnApply(); // the mask's bit 7 makes it a change
        QVERIFY(prompts.failures().empty());
        bool exceptionDate = false;
        for (const auto &[code, value] : Drives::writes(*d.a)) {
            QVERIFY(code != 1 && code != 2); // the clock was not touched
            if (code == 32) {
                QCOMPARE(value, 400);
                exceptionDate = true;
            }
        }
        QVERIFY(exceptionDate);
        QCOMPARE(d.a->get(kGroupBase + 32), 400);
    }
};

QTEST_MAIN(TimeEventViewTest)
#include "TimeEventViewTest.moc"
