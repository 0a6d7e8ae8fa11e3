// The event-log pane over the program's event list.
#include "corvane/shell/EventLogDlg.h"
#include "corvane/shell/EvtObject.h"

#include <corvane/controls/HxGrid.h>
#include <corvane/lang/LangIni.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <QHeaderView>

#include <cmath>
#include <fstream>

using corvane::controls::CHxGrid;
using corvane::lang::CLangIni;
using corvane::shell::CEventList;
using corvane::shell::CEventLogDlg;
using corvane::shell::CEvtObject;

// Puts lines into a CEventList and reads back what a pane built over it shows in its grid. The
// list runs from oldest to newest, while the grid shows the newest in row 1, under the titles in
// row 0. Lines given to Add appear at once, whereas posted ones wait for the event loop. Each test
// has its own list, declared before the pane so that it outlives it. The language texts are shared
// by the tests, so a test that loads others puts the first ones back.
class EventLogDlgTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    CLangIni m_texts;

    void loadTexts(const char *content)
    {
        const QString path = m_dir.filePath("texts.ini");
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before Load reads it.
        std::ofstream(path.toStdString(), std::ios::trunc) << content;
        m_texts.SetFileName(path.toStdString());
        // A failing QVERIFY leaves only this helper. The calling test is marked as failed but runs
        // on.
        QVERIFY(m_texts.Load());
    }

    static void addLines(CEventList &events, int first, int last)
    {
        // Both ends are included, so 1 to 501 adds 501 lines. They share one time stamp, which
        // leaves the order of adding as the only order.
        for (int i = first; i <= last; ++i)
            events.Add({"2024/01/02 03:04:05", QStringLiteral("line %1").arg(i)});
    }

    // Column 1 of rows 1.. of the pane's grid.
    static QStringList shownTexts(const CEventLogDlg &pane)
    {
        QStringList texts;
        for (int row = 1; row < pane.grid()->Rows(); ++row)
            texts << pane.grid()->TextMatrix(row, 1);
        return texts;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        loadTexts("[Event View]\n0=Time\n1=Event\n");
    }

    void keepsTheNewest500NewestFirst()
    {
        CEventList events;
        CEventLogDlg pane(events, m_texts);
        addLines(events, 1, 501);
        QCOMPARE(int(events.Lines().size()), 500);
        QCOMPARE(events.Lines().front().text, QString("line 2"));
        // 500 lines and the title row.
        QCOMPARE(pane.grid()->Rows(), 501);
        QCOMPARE(pane.grid()->TextMatrix(1, 1), QString("line 501"));
        QCOMPARE(pane.grid()->TextMatrix(500, 1), QString("line 2"));
        QVERIFY(!shownTexts(pane).contains("line 1"));
        QCOMPARE(pane.grid()->TextMatrix(1, 0), QString("2024/01/02 03:04:05"));
    }

    void linesFromBeforeThePaneAppearNewestFirst()
    {
        CEventList events;
        // Added before the pane exists, so the pane has to take over the list's contents when it
        // is built and cannot rely on change signals alone.
        addLines(events, 1, 3);
        CEventLogDlg pane(events, m_texts);
        QCOMPARE(shownTexts(pane), QStringList({"line 3", "line 2", "line 1"}));
    }

    void linesOfOneSecondKeepTheirOrder()
    {
        CEventList events;
        CEventLogDlg pane(events, m_texts);
        // Same stamp, texts in reverse alphabetical order: nothing sorts them.
        events.Add({"2024/01/02 03:04:05", "b first"});
        // Comes first in the alphabet and last in time, so the top row shows which of the two
        // decides.
        events.Add({"2024/01/02 03:04:05", "a second"});
        QCOMPARE(shownTexts(pane), QStringList({"a second", "b first"}));
    }

    void postStampsTheTimeOfTheCall()
    {
        CEventList events;
        CEventLogDlg pane(events, m_texts);
        QString before, after;
        // Repeats until the clock reads the same second before and after Post, so that the stamp
        // expected of the last line is known exactly.
        do {
            before = CEvtObject::FormatTime(QDateTime::currentDateTime());
            events.Post("posted");
            after = CEvtObject::FormatTime(QDateTime::currentDateTime());
            if (before != after) // the second changed during the call: again
                QCoreApplication::processEvents();
        } while (before != after);
        // The last posted line is still queued, since no events have been processed after it. The
        // count therefore holds only lines of earlier rounds, and is 0 when the first round
        // succeeded.
        const int already = int(events.Lines().size());

        // Deliver only in a later second.
        while (CEvtObject::FormatTime(QDateTime::currentDateTime()) == before)
            QThread::msleep(20);
        // QTRY_COMPARE runs the event loop, which delivers the line. A stamp taken on delivery
        // would now show a later second than before.
        QTRY_COMPARE(int(events.Lines().size()), already + 1);
        QCOMPARE(events.Lines().back().time, before);
        QCOMPARE(pane.grid()->TextMatrix(1, 0), before);
        QCOMPARE(pane.grid()->TextMatrix(1, 1), QString("posted"));
        // The other checks use FormatTime on both sides and would agree on any layout, so the
        // layout is checked separately.
        QVERIFY(QRegularExpression(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d$)").match(before).hasMatch());
    }

    void headersPictureAndLayout()
    {
        CEventList events;
        addLines(events, 1, 2);
        CEventLogDlg pane(events, m_texts);
        CHxGrid &grid = *pane.grid();
        QCOMPARE(grid.TextMatrix(0, 0), QString("Time"));
        QCOMPARE(grid.TextMatrix(0, 1), QString("Event"));

        QPixmap picture(16, 16);
        picture.fill(Qt::magenta);
        // Set between the second and third line, so the loop below covers rows that already exist
        // as well as one added later.
        pane.SetLinePicture(picture);
        addLines(events, 3, 3);
        for (int row = 1; row <= 3; ++row) {
            // Compared as images, because QPixmap has no equality operator.
            QCOMPARE(grid.CellPicture(row, 0).toImage(), picture.toImage());
            QVERIFY(grid.CellPicture(row, 1).isNull());
        }

        // A language without the keys leaves the titles empty.
        CLangIni other;
        // A second pane over the same list, differing only in its text table.
        const CEventLogDlg bare(events, other);
        QCOMPARE(bare.grid()->TextMatrix(0, 0), QString());
        QCOMPARE(bare.grid()->TextMatrix(0, 1), QString());
        // A later language file replaces the titles when applied.
        loadTexts("[Event View]\n0=Zeit\n1=Ereignis\n");
        // The pane picks up the reloaded titles through the m_texts it was built with.
        pane.ApplyLanguage();
        QCOMPARE(grid.TextMatrix(0, 1), QString("Ereignis"));
        loadTexts("[Event View]\n0=Time\n1=Event\n");

        pane.resize(400, 280);
        // Qt holds back the resize event of a hidden widget, so the pane is shown before the
        // grid's geometry is read.
        pane.show();
        // A margin of 15 pixels on each side: 400 - 30 = 370 and 280 - 30 = 250.
        QCOMPARE(grid.geometry(), QRect(15, 15, 370, 250));
        pane.resize(200, 100);
        QCOMPARE(grid.geometry(), QRect(15, 15, 170, 70));
        QCOMPARE(pane.palette().color(QPalette::Window), QColor(201, 220, 252));
        // Without this flag Qt would not be asked to fill the pane with the palette colour checked
        // above.
        QVERIFY(pane.autoFillBackground());
        // 3000 and 5000 twips wide, a header of 300 twips.
        const auto pixels = [](int twips, int dpi) { return int(std::lround(twips * dpi / 1440.0)); };
        // At 96 dpi, 3000 twips are 200 pixels, 5000 are 333 after rounding, and the 300 of the
        // header are 20. The widths use the horizontal resolution and the height the vertical one.
        QCOMPARE(grid.columnWidth(0), pixels(3000, grid.logicalDpiX()));
        QCOMPARE(grid.columnWidth(1), pixels(5000, grid.logicalDpiX()));
        QCOMPARE(grid.horizontalHeader()->height(), pixels(300, grid.logicalDpiY()));
        QCOMPARE(grid.selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
    }
};

QTEST_MAIN(EventLogDlgTest)
#include "EventLogDlgTest.moc"
