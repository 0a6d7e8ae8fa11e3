// The calendar preview: where the occurrences of a fixture schedule sit and
// in which colours, the week view's date picker, the layout after a resize,
// the legend, and that presses and drags change nothing.
#include "corvane/timeevent/TimeEventRegDlg.h"

#include <QComboBox>
#include <QDateEdit>
#include <QtTest>

using namespace corvane::timeevent;

namespace {

// One period, one exception and one event, so a test can name the bars it expects. The event mask
// 0x0001 has bit 0 set, which is period 1; exception 1 would be bit 4, yet the month test expects
// its bar all the same.
S_TIME_EVENT_SCHEDULE fixture()
{
    S_TIME_EVENT_SCHEDULE s;
    s.summerStart = s.summerStop = "04/01"; // off
    // Mask 0 holds no weekday, so periods 2 to 4 never fall on a day.
    for (auto &p : s.periods)
        p = {"00:00", "00:00", 0};
    // No year has a 02/30, which keeps the unused exceptions off the calendar. "00:00" would not
    // do as a marker, since an exception may start at midnight.
    for (auto &x : s.exceptions)
        x = {"00:00", "00:00", "02/30"};
    // 0x3E sets bits 1 to 5 and leaves the weekend's bits 0 and 6 clear.
    s.periods[0] = {"08:00", "17:00", 0x3E}; // Monday to Friday
    // 00:00 to 24:00 is the span the month test expects to come back as an all-day occurrence.
    s.exceptions[0] = {"00:00", "24:00", "03/13"};
    s.events[0] = {0x0001, 1};
    return s;
}

PreviewTexts texts()
{
    PreviewTexts t;
    t.calendar.summerSubject = "Summer Time";
    // The action number is ignored, so the subject is "Speed-L(Event1)" whatever action the event
    // carries.
    t.calendar.actionText = [](int) { return std::string("Speed-L"); };
    t.weekViewType = QStringLiteral("Week");
    t.monthViewType = QStringLiteral("Month");
    t.periodFormat = QStringLiteral("Period %d");
    t.exceptionFormat = QStringLiteral("Exception %d");
    t.title = QStringLiteral("Preview");
    return t;
}

// Sums the differences of the three channels, so 4+4+3 = 11 still matches and 4+4+4 = 12 does not.
// Alpha is not compared.
bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 12;
}

} // namespace

// Each slot builds its own dialog from the fixture, so the slots can run in any order. Labels 1 to
// 4 are the periods and 5 to 12 the exceptions, which makes exception 1 label 5.
class PreviewTest : public QObject
{
    Q_OBJECT

private slots:
    void monthViewShowsTheOccurrencesInTheirColours()
    {
        const S_TIME_EVENT_SCHEDULE s = fixture();
        CTimeEventRegDlg dlg(s, texts());
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Preview"));
        CTimeEventView *view = dlg.View();
        QCOMPARE(view->TypeCombo()->currentIndex(), 1);
        QVERIFY(!view->DatePicker()->isVisible()); // it opens in the month view
        // The picker is hidden in the month view but still moves the calendar. Without this the
        // loop below would look at the current month.
        view->DatePicker()->setDate(QDate(2024, 3, 5));
        CTimeEventCalendar *cal = view->Calendar();
        QCOMPARE(cal->ViewMode(), CTimeEventCalendar::Mode::Month);

        int mondays = 0;
        bool exception = false;
        for (const Occurrence &o : cal->Occurrences()) {
            const QDate day(o.date.year, o.date.month, o.date.day);
            if (o.label == 1) {
                // Qt counts Monday as 1 and Sunday as 7.
                QVERIFY(day.dayOfWeek() >= 1 && day.dayOfWeek() <= 5);
                QCOMPARE(o.subject, std::string("Speed-L(Event1)"));
                mondays += day.dayOfWeek() == 1 ? 1 : 0;
            }
            exception |= o.label == 5 && day == QDate(2024, 3, 13) && o.allDay;
        }
        // March 2024 has Mondays on the 4th, 11th, 18th and 25th. More are accepted, as the grid
        // may also show days of the neighbouring months.
        QVERIFY(mondays >= 4);
        QVERIFY(exception);

        const QImage image = cal->grab().toImage();
        // Samples the middle of a bar's lane, 4 pixels in from the cell's left edge. Bars count
        // from 1: with a font height of 14 a lane is 16 pixels, so bar 1 is sampled 24 pixels
        // below the cell's top and bar 2 at 40.
        auto barColour = [&](const QDate &day, int bar) {
            const QRect cell = cal->MonthCell(day);
            const int lane = cal->fontMetrics().height() + 2;
            return image.pixelColor(cell.left() + 4, cell.top() + lane * bar + lane / 2);
        };
        QVERIFY(near(barColour(QDate(2024, 3, 13), 1), LabelColor(1))); // a Wednesday: period 1 first
        QVERIFY(near(barColour(QDate(2024, 3, 13), 2), LabelColor(5))); // then the exception
        // Also shows that the match on the 13th was not just the cell's background.
        QVERIFY(!near(barColour(QDate(2024, 3, 16), 1), LabelColor(1))); // Saturday: nothing
    }

    void weekViewShowsThePicker()
    {
        const S_TIME_EVENT_SCHEDULE s = fixture();
        CTimeEventRegDlg dlg(s, texts());
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        CTimeEventView *view = dlg.View();
        view->TypeCombo()->setCurrentIndex(0);
        QVERIFY(view->DatePicker()->isVisible());
        QCOMPARE(view->Calendar()->ViewMode(), CTimeEventCalendar::Mode::Week);
        view->DatePicker()->setDate(QDate(2024, 3, 13));
        CTimeEventCalendar *cal = view->Calendar();
        QCOMPARE(cal->LastDay(), cal->FirstDay().addDays(6));
        int periods = 0;
        for (const Occurrence &o : cal->Occurrences())
            periods += o.label == 1 ? 1 : 0;
        // Seven consecutive days hold Monday to Friday once, whichever day the week starts on.
        // Wednesday the 13th keeps its period although the exception covers the whole day.
        QCOMPARE(periods, 5);
    }

    void layoutAfterAResizeAndTheLegend()
    {
        const S_TIME_EVENT_SCHEDULE s = fixture();
        CTimeEventRegDlg dlg(s, texts());
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.resize(1000, 560);
        // The new size arrives through the event loop, so W and H are taken after the view has
        // followed the dialog.
        QTRY_COMPARE(dlg.View()->size(), dlg.size());
        CTimeEventView *view = dlg.View();
        const int W = view->width();
        const int H = view->height();
        // At 1000 by 560 this is 880 by 508: 50 pixels stay free above for the controls, 2 below
        // and 120 at the right for the legend.
        QCOMPARE(view->Calendar()->geometry(), QRect(0, 50, W - 120, H - 52));
        QCOMPARE(view->TypeCombo()->geometry().topLeft(), QPoint(10, 10));
        QCOMPARE(view->DatePicker()->geometry().topLeft(), QPoint(150, 10));
        QCOMPARE(view->LegendBox(1).topLeft(), QPoint(W - 110, 80));
        // Legend rows are 20 pixels apart: 80 + 11 * 20 = 300.
        QCOMPARE(view->LegendBox(12).topLeft(), QPoint(W - 110, 300));
        const QImage image = view->grab().toImage();
        for (int r = 1; r <= 12; ++r)
            QVERIFY2(near(image.pixelColor(view->LegendBox(r).center()), LabelColor(r)), qPrintable(QString::number(r)));
    }

    void pressesAndDragsChangeNothing()
    {
        const S_TIME_EVENT_SCHEDULE s = fixture();
        CTimeEventRegDlg dlg(s, texts());
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        CTimeEventCalendar *cal = dlg.View()->Calendar();
        const auto before = cal->Occurrences();
        const QImage image = cal->grab().toImage();
        // The tenth day of the grid, in its second row, which leaves room for a drag down and to
        // the right.
        const QPoint from = cal->MonthCell(cal->FirstDay().addDays(9)).center();
        QTest::mousePress(cal, Qt::LeftButton, {}, from);
        QTest::mouseMove(cal, from + QPoint(80, 60));
        QTest::mouseRelease(cal, Qt::LeftButton, {}, from + QPoint(80, 60));
        QTest::mouseDClick(cal, Qt::LeftButton, {}, from);
        QTest::keyClick(cal, Qt::Key_Delete);
        QCOMPARE(cal->Occurrences(), before);
        // An exact comparison, so a selection mark or a moved bar left behind would fail it too.
        QCOMPARE(cal->grab().toImage(), image);
    }
};

QTEST_MAIN(PreviewTest)
#include "PreviewTest.moc"
