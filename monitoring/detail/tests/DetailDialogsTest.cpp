// The detail view's dialogs: the control dialog's raw values and range
// check over a recording driver, its writes to drivesim with every outcome,
// and the custom min/max dialog.
#include "DetailDriveFixture.h"

#include "corvane/controls/NumericEdit.h"
#include "corvane/detail/DetailDialogs.h"
#include "corvane/detail/NodeDetailForm.h"
#include "corvane/instruments/AngularGauge.h"
#include "corvane/testkit/ScriptedPrompt.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include <memory>

using namespace corvane;
using namespace corvane::detail;
using namespace corvane::detail::testing;

namespace {

// Records each write; answers with the configured result and flags.
class RecordingDriver : public parmeditor::IParmRequestDriver
{
public:
    int GetValue(int, S_POINT_VAL &) override { return 1; }
    // Logs the request before the reply flags are filled in, so `writes` holds what the dialog
    // sent. The flags are set only when `result` is 0: a refused call gives its return value
    // alone, while a completed one can still carry an error.
    int SetValue(int bus, S_POINT_VAL &request, int timeoutMs) override
    {
        buses.push_back(bus);
        timeouts.push_back(timeoutMs);
        writes.push_back(request);
        if (result == 0) {
            request.error = error;
            request.rawError = rawError;
        }
        return result;
    }

    int result = 0;
    int error = 0;
    int rawError = 0;
    std::vector<int> buses;
    std::vector<int> timeouts;
    std::vector<S_POINT_VAL> writes;
};

// Builds an item at the fixed address 0x380, which the write checks expect back. Minimum and
// maximum are raw values: with 2 decimals, 10000 means 100.00.
connections::_MON_PARM item(int type, int decimals, int minimum, int maximum, int flags = 0)
{
    connections::_MON_PARM m;
    m.address = 0x380;
    m.displayType = type;
    m.decimals = decimals;
    m.gaugeMin = minimum;
    m.gaugeMax = maximum;
    m.flags = flags;
    text::setField(m.name, "Item", text::FieldPolicy::Terminated);
    return m;
}

// Counts dialog runs over the whole program; init() does not reset it. The comparison with 1 in
// writesToTheDrive() therefore needs that no earlier test function runs a dialog through the
// runner.
int g_runs = 0;
// Stands in for the modal loop and returns at once, so a test can go on to call the dialog's own
// methods after the view has prepared it.
int noModal(QDialog &)
{
    ++g_runs;
    return QDialog::Rejected;
}

// The writes the drive received since its log was last cleared, as
// address/value pairs.
std::vector<std::pair<int, int>> writesTo(const drivesim::Station &station)
{
    std::vector<std::pair<int, int>> out;
    // The log can hold other requests besides writes, so these are filtered out; the order of the
    // writes is kept.
    for (const drivesim::Request &r : station.requests())
        if (r.isWrite())
            out.emplace_back(r.address, r.value);
    return out;
}

// What `drivesim client` prints for a read of the address. ThreadSanitizer
// cannot start a process once threads run: there the drive's own register
// stands in.
QString clientRead(const drivesim::Station &station, int address)
{
#if defined(__SANITIZE_THREAD__)
    const int v = station.get(static_cast<std::uint16_t>(address));
    // Matches the client's output format: 1234 is 4d2 in hex, which becomes 4D2 and is padded to
    // "1234 (0x04D2)".
    return QStringLiteral("%1 (0x%2)").arg(v).arg(QString::number(v, 16).toUpper().rightJustified(4, '0'));
#else
    QProcess client;
    client.start(QStringLiteral(DRIVESIM_PROGRAM),
                 {"client", QStringLiteral("tcp:%1:%2").arg(QString::fromStdString(station.host())).arg(station.port()),
                  "read", QStringLiteral("0x%1").arg(address, 0, 16)});
    // A client that hangs gives a text no expected value equals, so the caller's comparison fails
    // and shows the reason. Error output is joined to the result below for the same purpose.
    if (!client.waitForFinished(10000))
        return QStringLiteral("drivesim client did not finish");
    return QString::fromLocal8Bit(client.readAllStandardOutput() + client.readAllStandardError()).trimmed();
#endif
}

using Writes = std::vector<std::pair<int, int>>;

void texts(DetailTestHost &host)
{
    host.setText("Common Status", "FailWrite", "Write Failed");
    host.setText("Common Status", "SuccessWrite", "Write Completed");
    host.setText("Common Status", "SuccessFailWrite", "Written, value flagged");
    host.setText("Node Detail View", "NotUse", "Not Use");
}

} // namespace

// Tests the dialogs by calling their methods directly, without a modal loop. Qt Test runs init()
// before each test function, so the replaced runner is in place before a view can open a dialog.
class DetailDialogsTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { CNodeDetailForm::SetDialogRunner(&noModal); }

    // Needs no drive: the view is never bound, and PrepareItem() gives the dialog its items
    // directly. Host, configuration and driver are declared before the view, so they are destroyed
    // after it.
    void rawValuesAndRangeCheck()
    {
        DetailTestHost host;
        texts(host);
        connections::CCommConfig config;
        host.config = &config;
        RecordingDriver driver;
        host.driver = &driver;
        testkit::ScriptedPrompt prompts;
        CNodeDetailForm view(host);
        CNodeDetailControlDlg &dlg = *view.ControlDialog();

        // `typed` is in shown units and `sent` is the raw register word. For refused rows `sent`
        // and `shown` are not compared.
        struct Write {
            connections::_MON_PARM item;
            double typed;
            bool accepted;
            int sent;
            const char *shown; // the edit's text afterwards
        } writes[] = {
            {item(0, 1, -1000, 1000), -5, true, 0xFFCE, "-5.0"},
            {item(1, 2, 0, 10000), 12.34, true, 1234, "12.34"},
            {item(1, 2, 0, 10000), 0.57, true, 57, "0.57"},
            {item(1, 1, 0, 100), -3, true, 30, "3.0"},
            {item(1, 0, 10, 100, 0x0C), 0, true, 0, "0"},
            {item(1, 0, 10, 100, 0x08), 0, false, 0, ""},
            {item(0, 0, -10, 10), 11, false, 0, ""},
        };
        // With one decimal, -5 becomes -50, whose low 16 bits are 0xFFCE. In floating point 0.57 *
        // 100 falls just below 57, so cutting off instead of rounding would send 56. Type 1 loses
        // the sign of -3 and sends 30. Zero below the minimum of 10 passes with flags 0x0C but not
        // with 0x08 alone.
        for (const Write &w : writes) {
            driver.writes.clear();
            // Must come before SetValue(), because preparing an item sets the edit's mode and puts
            // the current raw value in it.
            dlg.PrepareItem(w.item, 0);
            dlg.ValueEdit()->SetValue(w.typed);
            if (!w.accepted)
                prompts.expectMessage("Put a value between range", PromptAnswer::Ok);
            dlg.OnWrite();
            // The log was cleared for this row, so this proves both that a refused value never
            // reaches the driver and that an accepted one is sent exactly once.
            QCOMPARE(driver.writes.size(), std::size_t(w.accepted ? 1 : 0));
            if (w.accepted) {
                QCOMPARE(driver.writes[0].value, w.sent);
                QCOMPARE(driver.writes[0].registerAddress, 0x380);
                QCOMPARE(driver.writes[0].dataType, 1);
                QCOMPARE(driver.timeouts.back(), 0);
                QCOMPARE(dlg.ResultText(), QString("Write Completed"));
                QCOMPARE(dlg.ValueEdit()->text(), QString(w.shown));
            }
        }
        QVERIFY(prompts.failures().empty());
        // Comes from the last row, whose limits have no decimals; the maximum is told before the
        // minimum.
        QCOMPARE(prompts.prompts().back().text, std::string("Max:10\nMin:-10\nPut a value between range"));

        // Texts of the range and of the current value.
        struct Text {
            int type, raw, decimals;
            const char *text;
        } textsTable[] = {
            {3, 255, 0, "0x00FF"}, {2, 0x81, 8, "b10000001"}, {0, -5, 2, "-0.05"}, {1, 0, 2, "0.00"},
            {0, 0xFFCE, 1, "-5.0"}, {1, 5, 1, "0.5"},         {1, 0, 0, "0"},
        };
        // Passing false for setEdit asks for the text alone. Type 0 gives the same kind of result
        // for a negative int and for a 16-bit word: 0xFFCE is -50, shown as "-5.0" with one
        // decimal.
        for (const Text &t : textsTable)
            QCOMPARE(dlg.FormatRawValue(t.type, t.raw, t.decimals, false), QString(t.text));
        dlg.PrepareItem(item(3, 0, 0, 255), 0x1F);
        QCOMPARE(dlg.MaximumText(), QString("0x00FF"));
        QVERIFY(dlg.ValueEdit()->m_bHexMode);
        dlg.PrepareItem(item(2, 8, 0, 255), 5);
        QVERIFY(dlg.ValueEdit()->m_bBinaryMode);
        // The edit shows 5 without leading zeros, although the item has 8 binary digits.
        QCOMPARE(dlg.ValueEdit()->text(), QString("b101"));

        // A refused call, and a driver error, are failures: the old value
        // comes back.
        for (int mode = 0; mode < 3; ++mode) {
            // Mode 0 refuses the call, mode 1 completes it with `error`, mode 2 with `rawError`.
            // Only mode 2 counts as written: the new raw value 125 (12.5) stays, whereas the
            // others return to 250 (25.0).
            driver.result = mode == 0 ? 1 : 0;
            driver.error = mode == 1 ? 1 : 0;
            driver.rawError = mode == 2 ? 1 : 0;
            dlg.PrepareItem(item(1, 1, 0, 1000), 250);
            dlg.ValueEdit()->SetValue(12.5);
            dlg.OnWrite();
            QCOMPARE(dlg.ResultText(), QString(mode == 2 ? "Written, value flagged" : "Write Failed"));
            QCOMPARE(dlg.ValueEdit()->text(), QString(mode == 2 ? "12.5" : "25.0"));
            QCOMPARE(dlg.CurrentRaw(), mode == 2 ? 125 : 250);
        }
    }

    void writesToTheDrive()
    {
        DetailDrives drives("127.0.0.190");
        texts(drives.host);
        testkit::ScriptedPrompt prompts;
        QVERIFY(drives.connect(0));
        // RefreshStation() binds the host's current station, so the choice has to be made first.
        drives.makeCurrent(0);
        CNodeDetailForm view(drives.host);
        QCOMPARE(view.RefreshStation(), 0);
        QComboBox *combo = view.GaugeCombo(1);
        combo->setCurrentIndex(combo->findText("Command Freq"));
        CNodeDetailControlDlg &dlg = *view.ControlDialog();

        // Prepares the dialog from slot 1, the item just chosen in the combo. The runner returns
        // immediately and the dialog stays prepared for the steps below.
        view.OnSetClicked(1);
        QCOMPARE(g_runs, 1);
        QCOMPARE(dlg.MaximumText(), QString("60.00"));
        drives.tcp->clearRequests();
        dlg.ValueEdit()->SetValue(12.34);
        dlg.OnWrite();
        QCOMPARE(dlg.ResultText(), QString("Write Completed"));
        // One write of the scaled value, as the drive's log and a plain
        // Modbus client see it.
        QCOMPARE(writesTo(*drives.tcp), (Writes{{0x380, 1234}}));
        QCOMPARE(clientRead(*drives.tcp, 0x380), QString("1234 (0x04D2)"));

        // Read shows the registry's value.
        QVERIFY(eventually([&] {
            dlg.OnRead();
            return dlg.CurrentRaw() == 1234;
        }));

        // Torque typed -5 goes out as its low 16 bits.
        combo->setCurrentIndex(combo->findText("Torque"));
        view.OnSetClicked(1);
        drives.tcp->clearRequests();
        dlg.ValueEdit()->SetValue(-5);
        dlg.OnWrite();
        // One implied decimal turns -5 into -50, and 65536 - 50 = 65486 = 0xFFCE. The client
        // prints the register as unsigned.
        QCOMPARE(writesTo(*drives.tcp), (Writes{{0x315, 0xFFCE}}));
        QCOMPARE(clientRead(*drives.tcp, 0x315), QString("65486 (0xFFCE)"));

        // PID Ref (minimum 10) takes 0 through its flags; a copy of it
        // without flag bit 2 refuses 0 and writes nothing.
        combo->setCurrentIndex(combo->findText("PID Ref"));
        view.OnSetClicked(1);
        drives.tcp->clearRequests();
        dlg.ValueEdit()->SetValue(0);
        dlg.OnWrite();
        QCOMPARE(dlg.ResultText(), QString("Write Completed"));
        QCOMPARE(writesTo(*drives.tcp), (Writes{{0x381, 0}}));
        // The accepted write left 0 in the register. Setting 500 makes a wrongly sent 0 visible in
        // the check after the refusal.
        drives.tcp->set(0x381, 500);
        connections::_MON_PARM strict = view.Slot(1);
        QCOMPARE(strict.flags, 0x0C);
        // Leaves 0x08 of 0x0C. Only this copy changes; the view's slot keeps its flags.
        strict.flags &= ~0x04;
        dlg.PrepareItem(strict, 500);
        drives.tcp->clearRequests();
        dlg.ValueEdit()->SetValue(0);
        prompts.expectMessage("Put a value between range", PromptAnswer::Ok);
        dlg.OnWrite();
        QCOMPARE(prompts.prompts().back().text, std::string("Max:1000.0\nMin:1.0\nPut a value between range"));
        QVERIFY(writesTo(*drives.tcp).empty());
        QCOMPARE(int(drives.tcp->get(0x381)), 500);

        // Exceptions and silence: failed, the old value back.
        combo->setCurrentIndex(combo->findText("Command Freq"));
        for (const char *fault : {"exception 2 at 0x380 on write", "exception 3 at 0x380 on write",
                                  "silence at 0x380 on write"}) {
            // Faults are removed first so that each round meets just its own.
            drives.tcp->clearFaults();
            drives.tcp->addFault(fault);
            view.OnSetClicked(1);
            // Replaces the raw value taken by OnSetClicked() with a known 1000, so the restored
            // text must be "10.00". The register itself still holds 1234 from the first write.
            dlg.PrepareItem(view.Slot(1), 1000);
            dlg.ValueEdit()->SetValue(20);
            dlg.OnWrite();
            QCOMPARE(dlg.ResultText(), QString("Write Failed"));
            QCOMPARE(dlg.ValueEdit()->text(), QString("10.00"));
            QCOMPARE(int(drives.tcp->get(0x380)), 1234);
            QCOMPARE(clientRead(*drives.tcp, 0x380), QString("1234 (0x04D2)"));
        }
        drives.tcp->clearFaults();
        QVERIFY(prompts.failures().empty());
    }

    void customRange()
    {
        DetailDrives drives("127.0.0.191");
        texts(drives.host);
        testkit::ScriptedPrompt prompts;
        QVERIFY(drives.connect(0));
        drives.makeCurrent(0);
        CNodeDetailForm view(drives.host);
        QCOMPARE(view.RefreshStation(), 0);
        view.GaugeCombo(1)->setCurrentIndex(view.GaugeCombo(1)->findText("Command Freq"));

        // The dialog counts gauges from 1, the view's accessors and the record's arrays from 0:
        // gauge 2 here is index 1 in the checks below.
        CCustomMinMaxConfig dlg(view, 2);
        // The item's limits are 60 and 0, while 100 and 0 are the gauge's current range. Typing 61
        // is refused although it is below the current maximum, and a refusal brings back 100 and
        // 0.
        dlg.SetItem("Command Freq", "60.00 Hz", "0.00 Hz", 100, 0);
        struct Case {
            const char *max;
            const char *min;
            const char *told;
        } refused[] = {
            {"50", "50", "Max value must be greater than Min Value"},
            {"61", "1", "Put a value between range"},
            {"10", "-1", "Put a value between range"},
            {"abc", "1", "Please enter a number."},
        };
        for (const Case &c : refused) {
            prompts.expectMessage(c.told, PromptAnswer::Ok);
            dlg.MaximumEdit()->setText(c.max);
            dlg.MinimumEdit()->setText(c.min);
            dlg.OnOK();
            QCOMPARE(dlg.result(), int(QDialog::Rejected));
            // Whether the old values return is compared only for numeric input; the "abc" row
            // checks the message and the result.
            if (QByteArray(c.max) != "abc") {
                QCOMPARE(dlg.MaximumEdit()->text(), QString("100"));
                QCOMPARE(dlg.MinimumEdit()->text(), QString("0"));
            }
        }
        dlg.MaximumEdit()->setText("47.25");
        dlg.MinimumEdit()->setText("12.5");
        dlg.OnOK();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(view.Gauge(1)->Maximum(), 47.25);
        QCOMPARE(view.Gauge(1)->Minimum(), 12.5);
        // The accepted range must reach the configuration record as well as the gauge: the
        // custom-range mark is 1, followed by minimum and maximum.
        QCOMPARE(drives.withRecord(0, [](auto &r, auto &) {
            return QString("%1 %2 %3").arg(r.monMinMaxConfig[1]).arg(r.monMin[1]).arg(r.monMax[1]);
        }), QString("1 12.5 47.25"));
        QVERIFY(prompts.failures().empty());
        // Shows that all four expected messages were used up, so no refusal passed silently.
        QCOMPARE(prompts.pending(), std::size_t(0));
    }
};

// Runs the test functions in the order they are declared, which the dialog count relies on. The
// moc output is included after it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(DetailDialogsTest)
#include "DetailDialogsTest.moc"
