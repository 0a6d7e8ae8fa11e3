// Pictures of the detail view on drivesim's RK4 (picture, four gauges, one
// with a custom range, green LED), of its error state, of the control
// dialog after a write, of the min/max dialog, and of the trip pane and a
// trip's detail, written as PNG files into CORVANE_SCREENSHOT_DIR for a
// person to look at. The texts are the English language file's.
#include "DetailDriveFixture.h"

#include "corvane/controls/NumericEdit.h"
#include "corvane/detail/DetailDialogs.h"
#include "corvane/detail/NodeDetailForm.h"
#include "corvane/lang/LangIni.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/trips/TripHistory.h"

#include "hxdatafile/records.h"

#include <QComboBox>
#include <QDir>
#include <QTest>

using namespace corvane;
using namespace corvane::detail;
using namespace corvane::detail::testing;

namespace {

// With the variable unset the pictures go to the temp folder. mkpath() creates missing parents and
// accepts a folder that is already there.
QString shotPath(const QString &name)
{
    const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

// Returns at once instead of running the dialog, so OnSetClicked() does not wait for a user. The
// test then shows the dialog itself to grab it.
int noModal(QDialog &) { return QDialog::Rejected; }

// Serves the trip dialogs with texts straight from the language file. It keeps a reference to the
// CLangIni, which must outlive it, and owns the trip records.
class LangTripHost : public trips::ITripHost
{
public:
    explicit LangTripHost(const lang::CLangIni &lang) : m_lang(lang) {}
    QString LanguageText(const QString &section, const QString &key) const override
    {
        return QString::fromStdString(m_lang.GetString(section.toStdString(), key.toStdString()));
    }
    const shell::TripList &Trips() const override { return trips; }
    QPixmap Bitmap(int id) const override
    {
        QPixmap p(12, 12);
        // Plain squares in place of real bitmaps: red for id 381, blue for any other id.
        p.fill(id == 381 ? QColor(220, 40, 40) : QColor(40, 90, 200));
        return p;
    }
    shell::TripList trips;

private:
    const lang::CLangIni &m_lang;
};

} // namespace

class DetailScreenshots : public QObject
{
    Q_OBJECT

private slots:
    void shots()
    {
        // Has to be set before OnSetClicked(1) below, or the control dialog would run modally and
        // the test would stand still.
        CNodeDetailForm::SetDialogRunner(&noModal);
        lang::CLangIni lang;
        lang.SetFileName((testkit::TempProgramFolder::stagedApp() / "Lang/English.ini").string());
        QVERIFY(lang.Load());

        DetailDrives drives("127.0.0.195");
        testkit::ScriptedPrompt prompts;
        // A reference to the host's own map, so the loop below fills the host directly. This is
        // done before the view is built and sets its captions.
        QMap<QPair<QString, QString>, QString> &texts = drives.host.texts;
        // The host's texts from the language file.
        auto lookup = [&lang](const QString &section, const QString &key) {
            return QString::fromStdString(lang.GetString(section.toStdString(), key.toStdString()));
        };
        for (const auto &[section, keys] :
             std::vector<std::pair<const char *, std::vector<const char *>>>{
                 {"Node Detail View", {"Title", "Group01", "Group02", "Group03", "Title01", "Title02", "Title03",
                                       "Title04", "Title05", "Title06", "Title07", "Title08", "Title09", "Title10",
                                       "Title11", "Nor", "Err", "But01", "But02", "But03", "But04", "But05",
                                       "NotUse"}},
                 {"Run Status", {"Stop", "FRun", "RRun", "DCRun", "ACC", "FIX", "RED", "REDSTOP", "Warn", "Trip",
                                 "Comm.Fail"}},
                 {"Common Status", {"CommError", "FailWrite", "SuccessWrite", "SuccessFailWrite"}},
                 {"Select Model", {"ProductNotImage"}},
                 {"Dialog Node Detail Parm Editor", {"Title", "Max", "Min", "Default", "Button01", "Button02"}},
                 {"Dialog Min_Max", {"ButtonOK", "ButtonCancel"}},
                 {"Dialog Common", {"Close"}}}) {
            for (const char *key : keys)
                texts.insert({section, key}, lookup(section, key));
        }

        // The callback fills the record before the view binds to it. A monParm value is the index
        // in the gauge's combo, where 0 means not in use.
        QVERIFY(drives.connect(0, [](auto &r) {
            r.monParm[1] = 11; // Command Freq
            r.monParm[2] = 5;  // Motor Speed
            r.monParm[3] = 6;  // Torque
            // Array index 1 is the second gauge, the one the min/max dialog below numbers 2.
            r.monMinMaxConfig[1] = 1;
            r.monMin[1] = 10;
            r.monMax[1] = 50;
        }));
        // Shown as "FRun ACC" with the English texts, so the picture has a running drive and not a
        // stopped one.
        drives.tcp->set(0x305, 0x0021);
        drives.makeCurrent(0);
        CNodeDetailForm view(drives.host);
        view.resize(840, 620);
        view.show();
        QCOMPARE(view.RefreshStation(), 0);
        // A reading appears after a poll and then a refresh of the view. The 300 ms that follow
        // give the other gauges time to get theirs.
        QVERIFY(eventually([&] { return view.ValueText(1)->text().endsWith("Hz"); }));
        QTest::qWait(300);
        QVERIFY(view.grab().save(shotPath("detail_view.png")));

        // The control dialog after a write.
        CNodeDetailControlDlg &dlg = *view.ControlDialog();
        // Sets up the dialog for gauge index 1 and returns through noModal. The dialog belongs to
        // the view and stays alive, so the value can be written and the result grabbed afterwards.
        view.OnSetClicked(1);
        dlg.ValueEdit()->SetValue(42.5);
        dlg.OnWrite();
        dlg.show();
        QVERIFY(dlg.grab().save(shotPath("detail_control_dialog.png")));
        dlg.hide();

        // The min/max dialog of gauge 2.
        CCustomMinMaxConfig range(view, 2);
        // The item's own limits as texts, then the custom maximum before the minimum: the 50 and
        // 10 stored in the record above.
        range.SetItem("Command Freq", "60.00 Hz", "0.00 Hz", 50, 10);
        range.show();
        QVERIFY(range.grab().save(shotPath("detail_minmax_dialog.png")));
        range.hide();

        // The error state.
        drives.tcp->addFault("silence");
        // Twenty seconds, because the error text comes with the tenth error in a row and each
        // unanswered poll has to fail first.
        QVERIFY(eventually([&] { return view.ValueText(0)->text() == "Comm. Error"; }, std::chrono::seconds(20)));
        QVERIFY(view.grab().save(shotPath("detail_view_error.png")));
        drives.tcp->clearFaults();

        // The trip pane with a trip and a warning, and the trip's detail.
        const auto info = drives.record(0);
        LangTripHost tripHost(lang);
        // The trip is built by hand from the drive's real record, so its key, capacity and specs
        // match a station that exists, without waiting for the drive to trip.
        auto trip = std::make_unique<shell::CTripObject>();
        trip->kind = 0;
        trip->time = "2026/12/27 06:20:15";
        trip->stationKey = QString::fromStdString(drives.key(0));
        trip->modelName = "RK4";
        trip->capacity = QString::fromStdString(info->GetCapacityText());
        trip->nodeName = "Drive";
        trip->code = 5;
        trip->words = {0x0005, 0x8000};
        // As many values as the spec lists for a trip. A record without a trip spec gives an empty
        // list.
        trip->dataValues.assign(info->GetTripSpec() ? info->GetTripSpec()->nTripData : 0, 123);
        trip->tripSpec = info->GetTripSpec();
        trip->msgSpec = info->GetMessageSpec();
        // Copies the whole trip, so the warning keeps station, model and specs; kind, time, code,
        // words and data are then replaced. The copy must be made before trip is moved into the
        // list below.
        auto warn = std::make_unique<shell::CTripObject>(*trip);
        warn->kind = 3;
        warn->time = "2026/12/27 06:20:16";
        warn->code = 1;
        warn->words = {0x0002};
        warn->dataValues.assign(info->GetTripSpec() ? info->GetTripSpec()->nWarnData : 0, 7);
        tripHost.trips.push_back(std::move(trip));
        tripHost.trips.push_back(std::move(warn));
        trips::CTripHistoryDlg pane(tripHost);
        pane.resize(900, 200);
        pane.show();
        QVERIFY(pane.grab().save(shotPath("trip_history.png")));
        trips::CTripDetailDlg detail(tripHost);
        // The front record is the trip, since it was pushed first. The dialog gets a plain pointer
        // and tripHost remains the owner, so the list must not change while the dialog is in use.
        detail.SetRecord(tripHost.trips.front().get());
        QVERIFY(detail.OnInitDialog());
        detail.show();
        QVERIFY(detail.grab().save(shotPath("trip_detail.png")));
        // A message box that came up without being scripted would be found here.
        QVERIFY(prompts.failures().empty());
    }
};

QTEST_MAIN(DetailScreenshots)
#include "DetailScreenshots.moc"
