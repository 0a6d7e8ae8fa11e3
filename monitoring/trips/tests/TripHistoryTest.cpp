// The trip history pane and the trip detail dialog over records built
// directly: rows newest first, names, the row each double-click opens, the
// refill after more records, the detail's grids for trips, warnings and
// other kinds, and specs with missing tables.
#include "corvane/trips/TripHistory.h"
#include "corvane/trips/TripsRegistration.h"

#include "corvane/controls/HxGrid.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/text.h"

#include "hxdatafile/records.h"

#include <QMap>
#include <QPair>
#include <QTest>

#include <cstring>
#include <memory>

using namespace corvane;
using namespace corvane::trips;
using controls::CHxGrid;

namespace {

// Drives the pane and the detail dialog without the program, using a host whose texts and records
// the tests edit directly and a spec whose tables are built in memory. Records point into a Spec
// and panes refer to a host, so each test declares the Spec first, then the host, then the
// widgets, and destruction runs the other way. The dialog runner is replaced by one that notes the
// record and returns at once, so a double-click does not wait for a user.
class TripTestHost : public ITripHost
{
public:
    QString LanguageText(const QString &section, const QString &key) const override
    {
        // A key that was not inserted gives an empty string, which is how the tests reach the
        // built-in "No Information".
        return texts.value(qMakePair(section, key));
    }
    const shell::TripList &Trips() const override { return trips; }
    QPixmap Bitmap(int id) const override
    {
        QPixmap p(8, 8);
        // The colour tells which id was asked for: red for 381, blue for anything else. The
        // picture checks compare a pixel with it.
        p.fill(id == 381 ? Qt::red : Qt::blue);
        return p;
    }

    QMap<QPair<QString, QString>, QString> texts;
    shell::TripList trips;
};

// A trip spec of 32 trip names, 2 warning names, four trip data items and
// one warning data item, and a message spec with the run-state texts.
struct Spec {
    // Zero-filled, so a name left unset is an empty, terminated field.
    char tripNames[32][30] = {};
    char warnNames[2][30] = {};
    S_TRIP_DATA tripData[4] = {};
    S_TRIP_DATA warnData[1] = {};
    char runState[3][30] = {};
    S_MSG_TITLE title{};
    S_MSG_SPEC msg{};
    // Its pointers lead into this object's own arrays. A copied Spec would still point at the
    // tables of the first one, so tests pass it by reference.
    S_TRIP_SPEC spec{};

    Spec()
    {
        for (int i = 0; i < 32; ++i)
            std::snprintf(tripNames[i], 30, "Trip %d", i);
        std::snprintf(warnNames[0], 30, "Warn A");
        // A name of blanks only, there to show that trimming turns it into a missing name.
        std::snprintf(warnNames[1], 30, "   ");
        auto data = [](S_TRIP_DATA &d, const char *name, int display, int decimals, const char *unit) {
            text::setField(d.szName, name, text::FieldPolicy::Terminated);
            d.nDisplay = display;
            d.nDecimal = decimals;
            text::setField(d.szUnit, unit, text::FieldPolicy::Terminated);
        };
        // The four trip items each take a different display code, so one record covers a scaled
        // number, a plain number, a message text and a hex word.
        data(tripData[0], "Current", 0, 1, "A");
        data(tripData[1], "Voltage", 1, 0, "V");
        data(tripData[2], "State", 255, 0, "");
        data(tripData[3], "Bits", 3, 0, "");
        data(warnData[0], "Temp", 1, 0, "C");
        std::snprintf(runState[0], 30, "Stop");
        // The trailing blanks must be gone from the detail, where value 1 of the "State" item has
        // to read "Run".
        std::snprintf(runState[1], 30, "Run   ");
        title.nTitles = 2;
        title.pTitle = runState;
        msg.nMsg = 1;
        msg.pMsg = &title;
        spec.nTrip = 32;
        spec.nWarn = 2;
        spec.nTripData = 4;
        spec.nWarnData = 1;
        spec.pTripData = tripData;
        spec.pWarnData = warnData;
        spec.pTripName = tripNames;
        spec.pWarnName = warnNames;
    }
};

// Builds a record that borrows the Spec's tables, so the Spec must outlive it. Words and values
// stay empty unless the test sets them.
std::unique_ptr<shell::CTripObject> record(const Spec &s, int kind, int code, const char *time,
                                           const char *key = "TCP_127.0.0.9")
{
    auto r = std::make_unique<shell::CTripObject>();
    r->kind = kind;
    r->time = time;
    r->stationKey = key;
    r->modelName = "RK4";
    r->capacity = "165.5 kW";
    r->nodeName = "Pump";
    r->code = code;
    r->tripSpec = &s.spec;
    r->msgSpec = &s.msg;
    return r;
}

// The record of the latest double-click that got through; null after a reset means that nothing
// was opened.
const shell::CTripObject *g_opened = nullptr;
int recordOpen(QDialog &dialog)
{
    // The cast holds because the pane hands its runner nothing but its own CTripDetailDlg.
    g_opened = static_cast<CTripDetailDlg &>(dialog).Record();
    return QDialog::Rejected;
}

QStringList rowTexts(const CHxGrid &g, int row)
{
    QStringList out;
    for (int c = 0; c < g.Cols(); ++c)
        out << g.TextMatrix(row, c);
    return out;
}

} // namespace

class TripHistoryTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function, so no test depends on another having replaced
    // the runner.
    void init() { CTripHistoryDlg::SetDialogRunner(&recordOpen); }

    void historyNewestFirstAndTheRowsOwnRecord()
    {
        Spec s;
        TripTestHost host;
        for (int c = 0; c < 7; ++c)
            host.texts.insert({"Trip View", QString::number(c)}, QString("Col%1").arg(c));
        // Code 5 picks "Trip 5". This record and the next share time and station key, so only
        // their position in the list can tell them apart.
        host.trips.push_back(record(s, 0, 5, "2026/12/27 06:00:00"));
        host.trips.push_back(record(s, 3, 0, "2026/12/27 06:00:00")); // same second and key
        host.trips.push_back(record(s, 0, 32, "2026/12/27 06:00:05")); // code = names count
        host.trips.push_back(record(s, 1, 0, "2026/12/27 06:00:06"));  // another kind
        CTripHistoryDlg pane(host);
        pane.resize(800, 300);
        pane.show();
        CHxGrid &g = *pane.Grid();
        // Four records and the title row.
        QCOMPARE(g.Rows(), 5);
        QCOMPARE(g.TextMatrix(0, 0), QString("Col0"));
        QCOMPARE(g.TextMatrix(0, 6), QString("Col6"));
        QVERIFY(g.ColHidden(6));
        QCOMPARE(g.geometry(), QRect(15, 15, 770, 270));
        // The oldest record sits in the last row, 4 - 0 = 4. The final text belongs to the hidden
        // column and is empty.
        QCOMPARE(rowTexts(g, 4), (QStringList{"2026/12/27 06:00:00", "Pump", "TCP_127.0.0.9", "RK4",
                                              "165.5 kW", "Trip 5", ""}));
        QCOMPARE(g.TextMatrix(3, 5), QString("Warn A"));
        // Code 32 is one past the last of the 32 names.
        QCOMPARE(g.TextMatrix(2, 5), QString("No Information"));
        // Kind 1 is neither trip nor warning, so its name is empty and not "No Information".
        QCOMPARE(g.TextMatrix(1, 5), QString());
        QCOMPARE(g.CellPicture(1, 0).toImage().pixelColor(2, 2), QColor(Qt::red));

        // Row r opens record count - r: the two of one second each their own.
        pane.OnGridDblClick(3);
        // Row 3 of 4 records is index 4 - 3 = 1.
        QCOMPARE(g_opened, host.trips[1].get());
        pane.OnGridDblClick(4);
        QCOMPARE(g_opened, host.trips[0].get());
        // Reset first, so that a record left from the clicks above can't hide a wrongly opened
        // row.
        g_opened = nullptr;
        pane.OnGridDblClick(0);
        // Row 5 is one past the last data row, as row 0 is the title.
        pane.OnGridDblClick(5);
        QVERIFY(!g_opened);

        // More records go in at the top; the grid equals a full refill.
        host.trips.push_back(record(s, 0, 1, "2026/12/27 06:01:00"));
        host.trips.push_back(record(s, 3, 1, "2026/12/27 06:01:01"));
        pane.Refill();
        // Its constructor fills the whole grid from the same list, which makes it the yardstick
        // for the rows Refill added one by one.
        CTripHistoryDlg fresh(host);
        QCOMPARE(g.Rows(), fresh.Grid()->Rows());
        for (int r = 0; r < g.Rows(); ++r)
            QCOMPARE(rowTexts(g, r), rowTexts(*fresh.Grid(), r));
        QCOMPARE(g.TextMatrix(1, 5), QString("No Information")); // a blank warning name
        // Row 6 is the oldest record, moved down from row 4 by the two insertions; its picture
        // must have moved with it.
        QVERIFY(!g.CellPicture(6, 0).isNull());

        // A language change sets the titles and refills.
        host.texts.insert({"Trip View", "0"}, "When");
        pane.ApplyLanguage();
        QCOMPARE(g.TextMatrix(0, 0), QString("When"));
        // Six records and the title: the refill replaces the rows and does not add to them.
        QCOMPARE(g.Rows(), 7);
    }

    void detailOfTripsWarningsAndOtherKinds()
    {
        Spec s;
        TripTestHost host;
        host.texts.insert({"Trip Detail", "Title_Trip"}, "Trip Detail");
        host.texts.insert({"Trip Detail", "Title_Warn"}, "Warning Detail");
        host.texts.insert({"Trip Detail", "Grid1_Trip"}, "Trip Names");
        host.texts.insert({"Trip Detail", "Val"}, "Value");
        CTripDetailDlg dlg(host);
        // The dialog starts with a null record and has to refuse it.
        QVERIFY(!dlg.OnInitDialog()); // no record

        auto trip = record(s, 0, 5, "2026/12/27 06:00:00");
        // Bits 0 and 2 of the first word and bit 15 of the second. The second word counts on from
        // 16, so its bit is trip 31.
        trip->words = {0x0005, 0x8000};
        // One value per trip item, in the order of tripData.
        trip->dataValues = {0xFF83, 400, 1, 0xFF};
        dlg.SetRecord(trip.get());
        QVERIFY(dlg.OnInitDialog());
        QCOMPARE(dlg.windowTitle(), QString("Trip Detail"));
        QCOMPARE(dlg.HeaderText(1314), QString("  2026/12/27 06:00:00"));
        QCOMPARE(dlg.HeaderText(1129), QString("  Pump"));
        CHxGrid &names = *dlg.NameGrid();
        // Three set bits and the title row.
        QCOMPARE(names.Rows(), 4);
        QCOMPARE(rowTexts(names, 1), (QStringList{"1", "Trip 0"}));
        QCOMPARE(rowTexts(names, 2), (QStringList{"2", "Trip 2"}));
        QCOMPARE(rowTexts(names, 3), (QStringList{"3", "Trip 31"}));
        QVERIFY(!names.CellPicture(1, 0).isNull());
        CHxGrid &parms = *dlg.ParmGrid();
        QCOMPARE(parms.Rows(), 5);
        QCOMPARE(parms.TextMatrix(0, 1), QString("Value"));
        // 0xFF83 read as a signed 16-bit number is -125, and one decimal makes it -12.5.
        QCOMPARE(rowTexts(parms, 1), (QStringList{"Current", "-12.5", "A"}));
        QCOMPARE(rowTexts(parms, 2), (QStringList{"Voltage", "400", "V"}));
        QCOMPARE(rowTexts(parms, 3), (QStringList{"State", "Run", ""}));
        QCOMPARE(rowTexts(parms, 4), (QStringList{"Bits", "0x00FF", ""}));
        QCOMPARE(parms.CellPicture(1, 0).toImage().pixelColor(2, 2), QColor(Qt::blue));

        // Changed words show at ShowTripNames.
        trip->words = {0x0002};
        dlg.ShowTripNames();
        QCOMPARE(names.Rows(), 2);
        QCOMPARE(names.TextMatrix(1, 1), QString("Trip 1"));

        // A warning: its names and data, no row pictures in the data; more
        // words than names give "No Information".
        auto warn = record(s, 3, 0, "2026/12/27 06:00:01");
        // Bits 0, 1 and 2 against two names: the first has a name, the second is blank, the third
        // lies past the table. The last two rows therefore both read "No Information".
        warn->words = {0x0007};
        warn->dataValues = {55, 66}; // more values than items: the extra row stays empty
        dlg.SetRecord(warn.get());
        QVERIFY(dlg.OnInitDialog());
        QCOMPARE(dlg.windowTitle(), QString("Warning Detail"));
        QCOMPARE(names.Rows(), 4);
        QCOMPARE(names.TextMatrix(1, 1), QString("Warn A"));
        QCOMPARE(names.TextMatrix(2, 1), QString("No Information"));
        QCOMPARE(names.TextMatrix(3, 1), QString("No Information"));
        QCOMPARE(rowTexts(parms, 1), (QStringList{"Temp", "55", "C"}));
        // The earlier trip filled this row with "Voltage", so this also shows that a reused dialog
        // drops old cells.
        QCOMPARE(rowTexts(parms, 2), (QStringList{"", "", ""}));
        QVERIFY(parms.CellPicture(1, 0).isNull());

        // No data items: the title row only. Another kind: the Korean title,
        // numbers without names, empty data rows.
        auto bare = record(s, 0, 0, "t");
        dlg.SetRecord(bare.get());
        QVERIFY(dlg.OnInitDialog());
        QCOMPARE(parms.Rows(), 1);
        QCOMPARE(names.Rows(), 1);
        // Kind 7 has a valid spec, so the empty cells below come from the kind and not from
        // missing tables.
        auto odd = record(s, 7, 0, "t");
        odd->words = {1};
        odd->dataValues = {1};
        dlg.SetRecord(odd.get());
        QVERIFY(dlg.OnInitDialog());
        QCOMPARE(dlg.windowTitle(), QString::fromUtf8("잘못된 상세정보..."));
        QCOMPARE(rowTexts(names, 1), (QStringList{"1", ""}));
        QCOMPARE(rowTexts(parms, 1), (QStringList{"", "", ""}));
    }

    void specsWithMissingTables()
    {
        Spec s;
        // nTrip and nTripData keep their counts, so a reader that trusts the count alone would
        // index a null table.
        s.spec.pTripName = nullptr;   // a count without its table
        s.spec.pTripData = nullptr;
        s.spec.nWarn = 0;             // no names at all
        TripTestHost host;
        host.trips.push_back(record(s, 0, 3, "a"));
        host.trips.push_back(record(s, 3, 0, "b"));
        // This one lacks the spec itself, though it has a set word and two values. Being added
        // last, it appears in row 1.
        auto none = record(s, 0, 0, "c");
        none->tripSpec = nullptr;
        none->words = {1};
        none->dataValues = {1, 2};
        host.trips.push_back(std::move(none));
        CTripHistoryDlg pane(host);
        // A null name table, a name count of 0 and a null spec must end in the same text.
        for (int r = 1; r <= 3; ++r)
            QCOMPARE(pane.Grid()->TextMatrix(r, 5), QString("No Information"));
        for (int r = 1; r <= 3; ++r) {
            pane.OnGridDblClick(r);
            CTripDetailDlg &dlg = *pane.DetailDialog();
            // With three records, row r belongs to index 3 - r; row 1 is the record without a
            // spec.
            QCOMPARE(dlg.Record(), host.trips[3 - r].get());
        }
        // The replaced runner returns without closing or clearing anything, so the dialog's grids
        // can be read afterwards.
        pane.OnGridDblClick(1); // no spec at all
        CTripDetailDlg &dlg = *pane.DetailDialog();
        QCOMPARE(dlg.NameGrid()->TextMatrix(1, 1), QString("No Information"));
        // Two values and the title row: the values still get rows, though no item names them.
        QCOMPARE(dlg.ParmGrid()->Rows(), 3);
    }

    void paneSlotHooks()
    {
        Spec s;
        TripTestHost host;
        // The hooks keep a reference to this local host, so they must not be used once the test
        // has ended.
        registerTripHistory(host);
        shell::CPaneSlot slot;
        slot.SetHooks(shell::shellHooks().tripHistory);
        slot.resize(600, 200);
        // Asking for the content yields the pane that the create hook built on the host.
        auto *pane = qobject_cast<CTripHistoryDlg *>(slot.Content());
        QVERIFY(pane);
        QCOMPARE(pane->Grid()->Rows(), 1);
        host.trips.push_back(record(s, 0, 2, "x"));
        // The pane was filled from an empty list, so this first record arrives through the full
        // refill and not by insertion.
        slot.Refill();
        QCOMPARE(pane->Grid()->TextMatrix(1, 5), QString("Trip 2"));
        host.texts.insert({"Trip View", "5"}, "Name");
        slot.ApplyLanguage();
        QCOMPARE(pane->Grid()->TextMatrix(0, 5), QString("Name"));
        slot.ShowTripNames(); // no detail open: nothing
        // The hooks are shared by the process; emptying them keeps later code from making a pane
        // on a host that is gone.
        shell::shellHooks().tripHistory = {};
    }
};

QTEST_MAIN(TripHistoryTest)
#include "TripHistoryTest.moc"
