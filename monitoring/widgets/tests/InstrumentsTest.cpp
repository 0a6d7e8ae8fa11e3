// Grabs of the instruments: where the needle points, what a LED and the
// seven-segment digits show.
#include "corvane/instruments/AngularGauge.h"
#include "corvane/instruments/LedWidget.h"
#include "corvane/instruments/SevenSegment.h"

#include <QImage>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <numbers>

using namespace corvane::instruments;

// Renders each instrument off its widget with grab() and checks single pixels against the geometry
// the widget itself reports, so the tests depend on accessors such as DialCentre, NeedleLength and
// SegmentCentre agreeing with what is painted. The slots share no state: each builds its own
// widget, sets its size or digit count, and samples after the last setter. One test also compares
// the real screen with a grab, because grab() paints the whole widget and cannot reveal stale
// pixels from a partial repaint.
class InstrumentsTest : public QObject
{
    Q_OBJECT

private:
    // The pixel half-way along the needle at `degrees` is the needle's colour.
    static bool needleAt(const CAngularGauge &g, const QImage &img, double degrees)
    {
        // Degrees run counter-clockwise from three o'clock. Image y grows downwards, so the sine
        // is subtracted: 90 lands straight above the centre.
        const double rad = degrees * std::numbers::pi / 180.0;
        const QPointF c = g.DialCentre();
        const double len = g.NeedleLength() * 0.5;
        const QPoint at(qRound(c.x() + len * std::cos(rad)), qRound(c.y() - len * std::sin(rad)));
        const QColor px = img.pixelColor(at);
        return px.red() > 150 && px.green() < 100 && px.blue() < 100;
    }

private slots:
    void needleFollowsPositionAndStopsAtTheEnds()
    {
        CAngularGauge g;
        g.resize(160, 160);
        g.SetMinimum(10);
        g.SetMaximum(110);
        // The 100 units from 10 to 110 sweep 240 degrees clockwise, 2.4 per unit: 60 gives 210 -
        // 50 * 2.4 = 90. The last two positions lie outside the range and expect the end angles.
        struct Case {
            double pos;
            double angle;
        } cases[] = {{10, 210}, {60, 90}, {110, -30}, {500, -30}, {-40, 210}};
        for (const Case &c : cases) {
            g.SetPosition(c.pos);
            QCOMPARE(g.Position(), c.pos); // kept as given
            QCOMPARE(g.NeedleAngle(), c.angle);
            const QImage img = g.grab().toImage();
            QVERIFY2(needleAt(g, img, c.angle), qPrintable(QString::number(c.pos)));
            // Guards against a face that would pass the colour test everywhere.
            QVERIFY(!needleAt(g, img, c.angle + 120));
        }
    }

    // A move repaints only around the old and the new needle: what the
    // screen shows afterwards equals a full paint at the last position.
    void aMovedNeedleLeavesNothingBehindOnScreen()
    {
        CAngularGauge g;
        g.resize(160, 160);
        g.SetMinimum(0);
        g.SetMaximum(100);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        // 250 is beyond the maximum, so the step to 99 must erase a needle drawn at the end stop,
        // not at the raw position.
        for (double pos : {37.0, 100.0, 55.5, 3.0, 250.0, 99.0}) {
            g.SetPosition(pos);
            const QImage full = g.grab().toImage();
            QImage screen;
            // The repaint runs from the event loop, which qWaitFor keeps turning until the images
            // match. The format is converted first because image equality also depends on it.
            QVERIFY2(QTest::qWaitFor([&] {
                screen = g.screen()->grabWindow(g.winId()).toImage().convertToFormat(full.format());
                return screen == full;
            }, 2000), qPrintable(QString::number(pos)));
        }
    }

    void disabledIsGreyWithoutNeedleAndClicksOnlyWhenEnabled()
    {
        CAngularGauge g;
        g.resize(160, 160);
        g.SetPosition(50);
        QSignalSpy clicks(&g, &CAngularGauge::clicked);
        QTest::mouseClick(&g, Qt::LeftButton, {}, QPoint(80, 80));
        QCOMPARE(clicks.count(), 1);
        g.setEnabled(false);
        const QImage img = g.grab().toImage();
        QVERIFY(!needleAt(g, img, 90));
        const QColor face = img.pixelColor(80, 40);
        QCOMPARE(face.red(), face.green()); // grey
        QVERIFY(face != QColor(Qt::white));
        // The count must stay at 1 from the click made while enabled.
        QTest::mouseClick(&g, Qt::LeftButton, {}, QPoint(80, 80));
        QCOMPARE(clicks.count(), 1);
    }

    void ledOnAndOff()
    {
        CLedWidget led;
        led.resize(20, 20);
        led.SetColor(QColor(255, 0, 0));
        QColor px = led.grab().toImage().pixelColor(10, 10);
        QVERIFY(px.red() > 0 && px.red() < 120 && px.green() == 0); // a dark red
        led.SetOn(true);
        px = led.grab().toImage().pixelColor(10, 10);
        QCOMPARE(px, QColor(255, 0, 0));
        led.SetRound(false);
        // Pixel (2, 2) tells the shapes apart: its centre is about 10.6 from the middle of the 20
        // by 20 widget, outside a circle of radius 10 but inside the square.
        QCOMPARE(led.grab().toImage().pixelColor(2, 2), QColor(255, 0, 0));
        led.SetRound(true);
        QVERIFY(led.grab().toImage().pixelColor(2, 2) != QColor(255, 0, 0));
    }

    void sevenSegmentDigits()
    {
        CSevenSegment seg;
        seg.SetMinimumDigits(10);
        seg.SetValue(1234567890);
        const QImage img = seg.grab().toImage();
        const char *digits = "1234567890";
        for (int pos = 0; pos < 10; ++pos) {
            // SegmentsOf supplies the expected pattern, so unlit segments are checked as well as
            // lit ones. The default colours have red 255 and 60, either side of the 200 threshold.
            const int lit = CSevenSegment::SegmentsOf(digits[pos] - '0');
            for (int s = 0; s < 7; ++s) {
                const QColor px = img.pixelColor(seg.SegmentCentre(pos, s).toPoint());
                QCOMPARE(px.red() > 200, bool((lit >> s) & 1));
            }
        }
        // A wider value widens the counter; negatives show 0.
        seg.SetMinimumDigits(3);
        seg.SetValue(7);
        const int narrow = seg.sizeHint().width();
        seg.SetValue(12345);
        QCOMPARE(seg.DigitCount(), 5);
        QVERIFY(seg.sizeHint().width() > narrow);
        // The widget resizes itself on SetValue, with no layout involved.
        QCOMPARE(seg.width(), seg.sizeHint().width());
        seg.SetValue(-4);
        QCOMPARE(seg.Value(), 0LL);
        QCOMPARE(seg.DigitCount(), 3);
    }
};

// Supplies main() with an application object, which widgets need, and runs the private slots.
QTEST_MAIN(InstrumentsTest)
#include "InstrumentsTest.moc"
