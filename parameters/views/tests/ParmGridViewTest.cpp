// The parts the parameter views share: the grid layout, the header texts
// and their refresh after a language change, the changed-value mark and the
// background colour.
#include "OnlineTestHost.h"

#include "corvane/controls/HxGrid.h"
#include "corvane/parmviews/ParmGridView.h"

#include <QTest>

using namespace corvane;
using namespace corvane::parmviews;

namespace {

// Checks CParmGridView on a test host whose texts and language the tests change at will. Each test
// builds its own host and view and calls InitGridLayout before it touches the grid, since that
// sets the columns, the header texts and the remembered language. Column 3 holds the current value
// and column 4 the value it is compared with; a difference turns the whole row blue.
const QColor kBlue(0, 0, 255);
const QColor kBlack(0, 0, 0);

// Gives each of the six columns a text with the column number as key, so the prefix "H" yields
// "H0" to "H5"; a second call replaces the texts.
void setHeaders(testing::OnlineTestHost &host, const QString &prefix)
{
    for (int c = 0; c < 6; ++c)
        host.texts[qMakePair(QStringLiteral("Parameter Grid"), QString::number(c))] =
            prefix + QString::number(c);
}

} // namespace

class ParmGridViewTest : public QObject
{
    Q_OBJECT

private slots:
    void layout();
    void changedMark();
    void headersFollowTheLanguageWithoutChangingItsName();
};

void ParmGridViewTest::layout()
{
    testing::OnlineTestHost host;
    setHeaders(host, QStringLiteral("H"));
    host.texts.remove(qMakePair(QStringLiteral("Parameter Grid"), QStringLiteral("4")));
    CParmGridView view(host);
    view.InitGridLayout();
    controls::CHxGrid &g = *view.Grid();

    QCOMPARE(g.Rows(), 1);
    QCOMPARE(g.Cols(), 6);
    QCOMPARE(g.FixedCols(), 0);
    QVERIFY(g.ListBoxSelection());
    QCOMPARE(g.Editable(), int(controls::CHxGrid::EditNone));
    const int widths[] = {1000, 600, 2500, 1500, 1500, 1000};
    const bool right[] = {false, true, false, true, true, false};
    for (int c = 0; c < 6; ++c) {
        // Twips round to whole pixels and back.
        QVERIFY2(std::abs(g.ColWidth(c) - widths[c]) <= 20, qPrintable(QString::number(g.ColWidth(c))));
        QCOMPARE(bool(g.ColAlignment(c) & Qt::AlignRight), right[c]);
        QVERIFY(g.ColAlignment(c) & Qt::AlignVCenter);
    }
    QCOMPARE(g.TextMatrix(0, 0), QStringLiteral("H0"));
    QCOMPARE(g.TextMatrix(0, 5), QStringLiteral("H5"));
    QCOMPARE(g.TextMatrix(0, 4), QString()); // an absent key leaves the header empty
    QCOMPARE(view.palette().color(QPalette::Window), QColor(0xC9, 0xDC, 0xFC));

    view.resize(400, 300);
    view.ResizeGrid();
    // A margin of 15 pixels on each side leaves 400 - 30 = 370 by 300 - 30 = 270.
    QCOMPARE(g.geometry(), QRect(15, 15, 370, 270));
}

void ParmGridViewTest::changedMark()
{
    testing::OnlineTestHost host;
    CParmGridView view(host);
    view.InitGridLayout();
    controls::CHxGrid &g = *view.Grid();
    g.SetRows(3);
    g.SetTextMatrix(1, 4, QStringLiteral("10.0"));
    // Returns the colour that all six cells of the row share. The invalid QColor for a mixed row
    // equals neither black nor blue, so a partly coloured row fails the comparison.
    auto rowColour = [&g](int row) {
        const QColor c = g.CellForeColor(row, 0);
        for (int col = 1; col < 6; ++col)
            if (g.CellForeColor(row, col) != c)
                return QColor(); // the row is not one colour
        return c;
    };

    view.SetCurrentValueText(1, QStringLiteral("10.0"));
    QCOMPARE(rowColour(1), kBlack);
    view.SetCurrentValueText(1, QStringLiteral("12.5"));
    QCOMPARE(rowColour(1), kBlue);
    view.SetCurrentValueText(1, QStringLiteral("10.0"));
    QCOMPARE(rowColour(1), kBlack);
    // The comparison also has to cope with a text that is no number; it differs from "10.0" and so
    // counts as changed.
    view.SetCurrentValueText(1, QStringLiteral("CommFail"));
    QCOMPARE(rowColour(1), kBlue);

    // Row 0 and rows outside the grid are left alone.
    const QColor header = g.CellForeColor(0, 0);
    // Makes columns 3 and 4 of the header differ, so that only the special treatment of row 0
    // keeps it from being coloured.
    g.SetTextMatrix(0, 3, QStringLiteral("x"));
    view.MarkChangedRow(0);
    view.MarkChangedRow(-1);
    view.MarkChangedRow(7);
    QCOMPARE(g.CellForeColor(0, 0), header);
}

void ParmGridViewTest::headersFollowTheLanguageWithoutChangingItsName()
{
    testing::OnlineTestHost host;
    setHeaders(host, QStringLiteral("Group "));
    CParmGridView view(host);
    view.InitGridLayout();
    QCOMPARE(view.RememberedLanguage(), QStringLiteral("English"));

    // The same language in other case: nothing is read again, no name changes.
    setHeaders(host, QStringLiteral("Gruppe "));
    // The host now holds the "Gruppe" texts, so a header that still reads "Group 0" proves that
    // the language names were compared without regard to case.
    host.language = QStringLiteral("ENGLISH");
    view.RefreshHeadersForLanguage();
    QCOMPARE(view.Grid()->TextMatrix(0, 0), QStringLiteral("Group 0"));
    QCOMPARE(view.RememberedLanguage(), QStringLiteral("English"));
    // Neither side takes over the other's spelling: the view keeps "English" and the host
    // "ENGLISH".
    QCOMPARE(host.CurrentLanguage(), QStringLiteral("ENGLISH"));

    host.language = QStringLiteral("Deutsch");
    view.RefreshHeadersForLanguage();
    QCOMPARE(view.Grid()->TextMatrix(0, 0), QStringLiteral("Gruppe 0"));
    QCOMPARE(view.Grid()->TextMatrix(0, 5), QStringLiteral("Gruppe 5"));
    QCOMPARE(view.RememberedLanguage(), QStringLiteral("Deutsch"));
    QCOMPARE(host.CurrentLanguage(), QStringLiteral("Deutsch"));
}

QTEST_MAIN(ParmGridViewTest)
#include "ParmGridViewTest.moc"
