// Pictures of the time-event editor after a read of a drive and of its
// calendar preview (month and week), written into CORVANE_SCREENSHOT_DIR
// for a person to look at.
#include "TimeEventDrives.h"

#include "corvane/timeevent/TimeEventRegDlg.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QtTest>

using namespace corvane;
using namespace corvane::timeevent;
using namespace corvane::timeevent::testing;

// Checks that the pictures could be saved, not what they show. The preview is built from the
// view's controls after the read, so the drive's registers must be set before the read command
// runs.
class Screenshots : public QObject
{
    Q_OBJECT

    static QString dir()
    {
        const QString d = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR", QDir::tempPath());
        // The result is not looked at: if the folder cannot be made, the first save fails the
        // test.
        QDir().mkpath(d);
        return d;
    }

private slots:
    void viewAndPreview()
    {
        Drives d;
        QVERIFY(d.connect(*d.a));
        // Dates pack as (month - 1) * 31 + (day - 1), with 372 more for each year since 2000: 24 *
        // 372 + 11 * 31 + 30 = 9299 is 2024-12-31. Times are minutes of the day, so 615 is 10:15.
        d.a->set(kGroupBase + 1, 9299);
        d.a->set(kGroupBase + 2, 615);
        d.a->set(kGroupBase + 4, 89);
        d.a->set(kGroupBase + 5, 288);
        d.a->set(kGroupBase + 11, 480);
        d.a->set(kGroupBase + 12, 1020);
        d.a->set(kGroupBase + 13, 0x3E);
        // Period 2 starts at 22:00 and ends at 02:00, so the preview gets a period that passes
        // midnight.
        d.a->set(kGroupBase + 14, 1320);
        d.a->set(kGroupBase + 15, 120);
        d.a->set(kGroupBase + 16, 0x41);
        d.a->set(kGroupBase + 30, 0);
        d.a->set(kGroupBase + 31, 1440);
        d.a->set(kGroupBase + 32, 365);
        // Bits 0, 1 and 4: periods 1 and 2 and exception 1.
        d.a->set(kGroupBase + 72, 0x13);
        d.a->set(kGroupBase + 73, 2);
        d.host.currentKey = "TCP_127.0.0.81";
        CTimeEventFView view(d.host);
        view.resize(760, 760);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.RefreshView();
        d.host.commands[CTimeEventFView::CommandRead]();
        QCoreApplication::processEvents();
        QVERIFY(view.grab().save(dir() + "/timeevent_view.png"));

        S_TIME_EVENT_SCHEDULE preview;
        CollectPreviewSchedule(view.CurrentForm(), view.Schedule(), preview);
        CTimeEventRegDlg dlg(preview, view.MakePreviewTexts());
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // The month picture takes in the exception on 12/25; the week picture, a week earlier,
        // does not.
        dlg.View()->DatePicker()->setDate(QDate(2024, 12, 18));
        QCoreApplication::processEvents();
        QVERIFY(dlg.grab().save(dir() + "/timeevent_preview_month.png"));
        dlg.View()->TypeCombo()->setCurrentIndex(0);
        QCoreApplication::processEvents();
        QVERIFY(dlg.grab().save(dir() + "/timeevent_preview_week.png"));
    }
};

QTEST_MAIN(Screenshots)
#include "Screenshots.moc"
