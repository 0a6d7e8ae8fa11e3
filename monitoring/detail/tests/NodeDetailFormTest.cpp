// The detail view against drives served by drivesim: binding and what it
// shows, the refresh timer, the error states (the error count's boundary on
// the fake driver table), captions without language texts, pause,
// rebinding on activation with balanced gauge points, rename and
// application, the gauge combos, selections and readings, and a bound
// station that is deleted or leaves the registry.
#include "DetailDriveFixture.h"

#include "FakeDriver.h"

#include "corvane/detail/DetailDialogs.h"
#include "corvane/detail/NodeDetailForm.h"
#include "corvane/instruments/AngularGauge.h"
#include "corvane/instruments/LedWidget.h"
#include "corvane/testkit/ScriptedPrompt.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace corvane;
using namespace corvane::detail;
using namespace corvane::detail::testing;

namespace {

// Register addresses: the run status word, and the output current that gauge 0 reads by default.
constexpr int kStatus = 0x305;
constexpr int kCurrent = 0x311;

int g_dialogRuns = 0;
// Stands in for running a dialog: counts the call and returns at once, so a case can tell whether
// a dialog would have opened.
int countDialog(QDialog &)
{
    ++g_dialogRuns;
    return QDialog::Rejected;
}

QString textOf(const CNodeDetailForm &view, int id) { return view.TextOf(id); }

// The status keys serve as their own texts. Keys not set here stay without a text in the host.
void englishTexts(DetailTestHost &host)
{
    for (const char *k : {"Stop", "FRun", "RRun", "DCRun", "ACC", "Warn", "Trip", "Comm.Fail"})
        host.setText("Run Status", k, QString::fromLatin1(k));
    host.setText("Node Detail View", "NotUse", "Not Use");
    host.setText("Common Status", "CommError", "Comm. Error");
}

} // namespace

class NodeDetailFormTest : public QObject
{
    Q_OBJECT

private:
    // The views refer to drives->host. They are locals of the cases, so they are gone before
    // cleanup() resets drives.
    std::unique_ptr<DetailDrives> drives;
    std::unique_ptr<testkit::ScriptedPrompt> prompts;

    // Makes the bus's station current, shows a view and binds it. Returns null when the binding
    // fails, so a case checks the pointer before using it.
    std::unique_ptr<CNodeDetailForm> boundView(int bus)
    {
        drives->makeCurrent(bus);
        auto view = std::make_unique<CNodeDetailForm>(drives->host);
        view->resize(840, 620);
        view->show();
        if (view->RefreshStation() != 0)
            return nullptr;
        return view;
    }

    // The acceleration time ends in "sec" once a polled value has been shown; neither "Comm.
    // Error" nor "Error" does. The wait thus covers binding, first poll and refresh.
    bool waitValues(CNodeDetailForm &view)
    {
        return eventually([&] { return textOf(view, CNodeDetailForm::IdAccelTime).endsWith("sec"); });
    }

private slots:
    void init()
    {
        // Static, so each case and data row gets its own address, 171, 172 and so on, and no
        // station key or drive is shared between them.
        static int host = 171;
        drives = std::make_unique<DetailDrives>("127.0.0." + std::to_string(host++));
        englishTexts(drives->host);
        prompts = std::make_unique<testkit::ScriptedPrompt>();
        CNodeDetailForm::SetDialogRunner(&countDialog);
        g_dialogRuns = 0;
    }

    void cleanup()
    {
        // An unscripted message is a failure and a scripted one that never came stays pending;
        // either fails the case. The condition around front() is needed because the macro may
        // evaluate its text even when the check passes, and the list is then empty.
        QVERIFY2(prompts->failures().empty(),
                 prompts->failures().empty() ? "" : prompts->failures().front().c_str());
        QCOMPARE(prompts->pending(), std::size_t(0));
        prompts.reset();
        drives.reset();
    }

    void bindingShowsTheDrive()
    {
        QVERIFY(drives->connect(0));
        auto view = boundView(0);
        QVERIFY(view);
        QCOMPARE(view->DocumentTitle(), QString("Node Detail"));
        QCOMPARE(textOf(*view, CNodeDetailForm::IdModel), QString("RK4"));
        QCOMPARE(textOf(*view, CNodeDetailForm::IdStationKey), QString::fromStdString(drives->key(0)));
        QCOMPARE(textOf(*view, CNodeDetailForm::IdNodeName), QString("Drive"));
        // Model, key and name are there right after binding. The texts below depend on values
        // polled from the drive, so they have to wait.
        QVERIFY(waitValues(*view));
        QCOMPARE(textOf(*view, CNodeDetailForm::IdCapacity), QString("165.5 kW"));
        QCOMPARE(textOf(*view, CNodeDetailForm::IdVoltage), QString("400V TP FC"));
        QCOMPARE(textOf(*view, CNodeDetailForm::IdRunStatus), QString("Stop"));
        QCOMPARE(textOf(*view, CNodeDetailForm::IdAccelTime), QString("10.0 sec"));
        QCOMPARE(textOf(*view, CNodeDetailForm::IdDecelTime), QString("15.0 sec"));
        QVERIFY(view->NormalLed()->IsOn());
        QVERIFY(!view->ErrorLed()->IsOn());
        QCOMPARE(view->ApplicationCombo()->count(), 2);
        QCOMPARE(view->ApplicationCombo()->itemText(0), QString("Not Use"));
        QCOMPARE(view->ApplicationCombo()->itemText(1), QString("App1"));

        // The texts follow the drive; the timer is single-shot at 100 ms
        // and armed again after each refresh.
        drives->tcp->set(kStatus, 0x0021);
        // The register counts tenths of a second: 5 shows as 0.5 sec.
        drives->tcp->set(0x383, 5);
        QVERIFY(eventually([&] { return textOf(*view, CNodeDetailForm::IdRunStatus) == "FRun ACC"; }));
        QVERIFY(eventually([&] { return textOf(*view, CNodeDetailForm::IdAccelTime) == "0.5 sec"; }));
        QVERIFY(view->RefreshTimer()->isSingleShot());
        QCOMPARE(view->RefreshTimer()->interval(), 100);
        const int before = view->RefreshCount();
        // Three more refreshes, because a single-shot timer that is not armed again would give one
        // at most.
        QVERIFY(eventually([&] { return view->RefreshCount() >= before + 3; }));
        QVERIFY(view->RefreshTimer()->isActive());

        // Closing the view stops the timer.
        view->close();
        QVERIFY(!view->RefreshTimer()->isActive());
    }

    void silenceTurnsTheRedLedOnAndRecovers()
    {
        QVERIFY(drives->connect(0));
        auto view = boundView(0);
        QVERIFY(view && waitValues(*view));
        drives->tcp->addFault("silence");
        // Below ten errors the LEDs stay as they are.
        QVERIFY(eventually([&] {
            // Polling goes on during the checks. Stopping at five errors or fewer leaves room
            // before the tenth, so the LED check that follows is not overtaken.
            int count = 0;
            return drives->registry.GetCommError(drives->key(0), &count) == 1 && count >= 1 && count <= 5;
        }));
        QVERIFY(view->NormalLed()->IsOn());
        QVERIFY(eventually([&] { return view->ErrorLed()->IsOn(); }, std::chrono::seconds(20)));
        QVERIFY(!view->NormalLed()->IsOn());
        for (int id : {CNodeDetailForm::IdRunStatus, CNodeDetailForm::IdAccelTime, CNodeDetailForm::IdDecelTime,
                       CNodeDetailForm::IdCapacity, CNodeDetailForm::IdVoltage})
            QCOMPARE(textOf(*view, id), QString("Comm. Error"));
        // The gauges without an item show the error text too, not just gauge 0.
        for (int n = 0; n < 4; ++n)
            QCOMPARE(view->ValueText(n)->text(), QString("Comm. Error"));
        drives->tcp->clearFaults();
        QVERIFY(eventually([&] { return view->NormalLed()->IsOn(); }, std::chrono::seconds(20)));
        QVERIFY(!view->ErrorLed()->IsOn());
        QVERIFY(waitValues(*view));
    }

    // The error count against the red LED, exactly: polls made by hand on a
    // drive the fake driver table answers, no monitoring thread. Nine
    // consecutive errors change nothing; the tenth shows the error state.
    void errorCountNineAndTenOnAFakeRegistry()
    {
        connections::testing::FakeDriver fake;
        const std::string key = drives->key(0);
        // Raw values and what the view makes of them: 100 and 150 are 10.0 and 15.0 sec, 57 is 5.7
        // A.
        for (auto [address, value] : {std::pair{0x300, 11}, {0xE0B, 103}, {0x303, 0x0102}, {0x301, 0x4A55},
                                      {0x302, 0x0431}, {kStatus, 0}, {0x383, 100}, {0x384, 150}, {kCurrent, 57}})
            fake.setRegister(key, address, value);
        auto rec = std::make_unique<connections::_S_TCP_STN>();
        setText(rec->stationName, "Drive");
        // Drops the four characters "TCP_" from the key, which leaves the address.
        setText(rec->stationIp, key.substr(4));
        rec->sockPort = 502;
        QCOMPARE(drives->config.AddStation(0, rec), 0);
        const auto info = drives->record(0);
        QVERIFY(info);
        // One polling round by hand, under the registry's lock as in the other cases that touch a
        // record's points.
        const auto poll = [&] {
            connections::CParmOnlineMap::LookupLock lock(drives->registry);
            info->PollStatus();
            info->PollMonitorValues();
        };
        // Gives the record its first values before a view binds to it.
        poll();
        {
            // The block destroys the view before the station is disconnected and before the fake
            // driver goes out of scope.
            auto view = boundView(0);
            QVERIFY(view);
            poll(); // the gauge point the view added
            // Refreshed by hand: the event loop does not run between a poll and the checks, so the
            // view's timer cannot add a refresh of its own.
            view->Refresh();
            QCOMPARE(textOf(*view, CNodeDetailForm::IdAccelTime), QString("10.0 sec"));
            QCOMPARE(view->ValueText(0)->text(), QString("5.7 A"));

            fake.setSilent(key, true);
            for (int errors = 1; errors <= 10; ++errors) {
                poll();
                // One round is one error although it makes two poll calls. The loop relies on this
                // to meet the limit exactly.
                QCOMPARE(info->GetErrorCount(), errors);
                view->Refresh();
                const bool red = errors >= 10;
                QCOMPARE(view->ErrorLed()->IsOn(), red);
                QCOMPARE(view->NormalLed()->IsOn(), !red);
                QCOMPARE(textOf(*view, CNodeDetailForm::IdAccelTime), red ? QString("Comm. Error") : "10.0 sec");
                QCOMPARE(textOf(*view, CNodeDetailForm::IdCapacity), red ? QString("Comm. Error") : "165.5 kW");
                QCOMPARE(view->ValueText(0)->text(), red ? QString("Comm. Error") : "5.7 A");
            }

            // A single answered poll is enough to leave the error state.
            fake.setSilent(key, false);
            poll();
            view->Refresh();
            QVERIFY(view->NormalLed()->IsOn());
            QVERIFY(!view->ErrorLed()->IsOn());
            QCOMPARE(textOf(*view, CNodeDetailForm::IdCapacity), QString("165.5 kW"));
            QCOMPARE(view->ValueText(0)->text(), QString("5.7 A"));
        }
        // Takes the station out again while the fake driver, declared first, still exists.
        QVERIFY(drives->disconnect(0));
    }

    // Without any language text the captions are empty; the title, the
    // error text and the range dialog's buttons keep their English texts.
    void missingLanguageKeysLeaveCaptionsEmpty()
    {
        // init() has filled the texts; they must be gone before the view is built.
        drives->host.texts.clear();
        QVERIFY(drives->connect(0));
        auto view = boundView(0);
        QVERIFY(view);
        QCOMPARE(view->DocumentTitle(), QString("Node Detail"));
        QCOMPARE(view->CommErrorText(), QString("Comm. Error"));
        const auto groups = view->Form()->findChildren<QGroupBox *>();
        // The lower bounds here and for the buttons keep the loops from passing on an empty list.
        QVERIFY(groups.size() >= 3);
        for (const QGroupBox *g : groups)
            QVERIFY2(g->title().isEmpty(), qPrintable(g->title()));
        const auto buttons = view->Form()->findChildren<QPushButton *>();
        QVERIFY(buttons.size() >= 5);
        for (const QPushButton *b : buttons)
            QVERIFY2(b->text().isEmpty(), qPrintable(b->text()));
        for (int id : {1290, 1292, 1294, 1296, 1298, 1300, 1302, 1304, 1306, 1308, 1305, 1328, 1326})
            QVERIFY2(textOf(*view, id).isEmpty(), qPrintable(QString::number(id)));
        // Starts at 1 because gauge 0 has no "Not Use" entry; its combo holds two real items.
        for (int n = 1; n < 4; ++n)
            QCOMPARE(view->GaugeCombo(n)->itemText(0), QString());
        QCOMPARE(view->ApplicationCombo()->itemText(0), QString());
        QCOMPARE(view->ApplicationCombo()->itemText(1), QString("App1"));
        // The run status has no built-in text; the values still show.
        QVERIFY(waitValues(*view));
        // The drive is stopped, so this would read "Stop" if the host had the text.
        QCOMPARE(textOf(*view, CNodeDetailForm::IdRunStatus), QString());

        // The control dialog's captions, set as it opens, are empty too.
        view->GaugeCombo(1)->setCurrentIndex(view->GaugeCombo(1)->findText("Command Freq"));
        // Set works for an item that can be written, hence the choice of Command Freq just before.
        // The dialog is counted, not run, but it stays with the view and its captions can be read.
        view->OnSetClicked(1);
        QCOMPARE(g_dialogRuns, 1);
        const auto *dlg = view->ControlDialog();
        QCOMPARE(dlg->windowTitle(), QString());
        for (const char *caption : {"1283", "1284", "1256"})
            QCOMPARE(dlg->findChild<QLabel *>(caption)->text(), QString());
        // The limit comes from the item and not from the language file, so it is there without any
        // text.
        QCOMPARE(dlg->MaximumText(), QString("60.00"));
        for (const QPushButton *b : dlg->findChildren<QPushButton *>())
            QVERIFY2(b->text().isEmpty(), qPrintable(b->text()));
        CCustomMinMaxConfig range(*view, 1);
        QStringList rangeButtons;
        for (const QPushButton *b : range.findChildren<QPushButton *>())
            rangeButtons << b->text();
        // Sorted because findChildren() returns the buttons in the order of the object tree, which
        // does not matter here.
        rangeButtons.sort();
        QCOMPARE(rangeButtons, (QStringList{"Close", "Set"}));
    }

    void pauseFreezesAndSetOpensNothing()
    {
        QVERIFY(drives->connect(0));
        auto view = boundView(0);
        QVERIFY(view && waitValues(*view));
        drives->host.paused = true;
        const int count = view->RefreshCount();
        drives->tcp->set(0x383, 7);
        // Four timer intervals of 100 ms, time enough for several refreshes if the pause did not
        // hold them back.
        QTest::qWait(400);
        QCOMPARE(view->RefreshCount(), count);
        QCOMPARE(textOf(*view, CNodeDetailForm::IdAccelTime), QString("10.0 sec"));
        QVERIFY(view->RefreshTimer()->isActive()); // keeps firing
        view->OnSetClicked(1);
        QCOMPARE(g_dialogRuns, 0);
        view->OnGaugeClicked(0); // the range dialog still opens
        QCOMPARE(g_dialogRuns, 1);
        drives->host.paused = false;
        // The 7 set during the pause appears once it ends, with no new binding: the timer had kept
        // running.
        QVERIFY(eventually([&] { return textOf(*view, CNodeDetailForm::IdAccelTime) == "0.7 sec"; }));
    }

    void activationRebindsWithBalancedPoints()
    {
        QVERIFY(drives->connect(0));
        QVERIFY(drives->connect(1));
        auto view = boundView(0);
        QVERIFY(view);
        const auto tcp = drives->record(0);
        const auto rtu = drives->record(1);
        // extraOwners counts the owners beyond the first. A point that exists thus has extraOwners
        // + 1 owners, and an absent one has 0.
        auto owners = [](const std::shared_ptr<connections::CParmOnlineInfo> &info, int address) {
            const auto p = info->GetPoint(address);
            return p ? p->extraOwners + 1 : 0;
        };
        {
            // The lock covers the checks alone and is released before the view rebinds, since the
            // view then has points to release on one record and add on the other.
            connections::CParmOnlineMap::LookupLock lock(drives->registry);
            QCOMPARE(owners(tcp, kCurrent), 1);
            // The view registers its gauge points with the kind OwnerTrip.
            QCOMPARE(tcp->GetPoint(kCurrent)->ownerKind, int(connections::OwnerTrip));
            QCOMPARE(owners(rtu, kCurrent), 0);
        }
        drives->makeCurrent(1);
        view->OnActivateView();
        QCOMPARE(view->BoundKey(), QString::fromStdString(drives->key(1)));
        {
            connections::CParmOnlineMap::LookupLock lock(drives->registry);
            // Released on the old record and added once on the new one. A point left behind would
            // go on being polled, and a double one would outlive its release.
            QCOMPARE(owners(tcp, kCurrent), 0);
            QCOMPARE(owners(rtu, kCurrent), 1);
        }
        QCOMPARE(view->HeldPoints(), std::vector<int>{kCurrent});

        // An unbound view does not rebind.
        CNodeDetailForm unbound(drives->host);
        unbound.OnActivateView();
        QVERIFY(unbound.BoundKey().isEmpty());
        QVERIFY(unbound.HeldPoints().empty());
    }

    void renameAndApplication()
    {
        QVERIFY(drives->connect(0));
        auto view = boundView(0);
        QVERIFY(view);
        // Adding the station may already have set the flag. It is cleared so that a set flag below
        // can come from OnRename() alone.
        drives->withRecord(0, [](auto &, auto &d) {
            d.changed[connections::CCommConfig::TcpListChanged] = 0;
            return 0;
        });
        // The blanks around the name are trimmed before it is stored.
        view->NodeNameEdit()->setText("  Pump 3  ");
        view->OnRename();
        QCOMPARE(drives->withRecord(0, [](auto &r, auto &d) {
            return QString::fromStdString(std::string(text::field(r.stationName)))
                + (d.isChanged(connections::CCommConfig::TcpListChanged) ? " changed" : "");
        }), QString("Pump 3 changed"));
        // One notification of kind 2 for one rename; the list would be longer if the host were
        // told twice.
        QCOMPARE(drives->host.stationTextKinds, std::vector<int>{2});

        // The same name again: told, nothing changes.
        prompts->expectMessage("It is a same name", PromptAnswer::Ok);
        view->NodeNameEdit()->setText("Pump 3");
        view->OnRename();
        QCOMPARE(drives->host.stationTextKinds.size(), std::size_t(1));

        // A long Korean name keeps its longest whole-character prefix of at
        // most 127 bytes.
        QString korean;
        // Grows by 3 bytes a step and stops at 201, well over the limit.
        while (korean.toUtf8().size() < 200)
            korean += QString::fromUtf8("가");
        view->NodeNameEdit()->setText(korean);
        view->OnRename();
        const std::string stored = drives->withRecord(
            0, [](auto &r, auto &) { return std::string(text::field(r.stationName)); });
        // 127 / 3 is 42 with one byte left over. Cutting at 127 would split the 43rd character and
        // leave invalid UTF-8.
        QCOMPARE(stored.size(), std::size_t(126)); // 42 characters of 3 bytes
        QCOMPARE(QString::fromStdString(stored), korean.left(42));

        // Application: App1, then entry 0.
        view->ApplicationCombo()->setCurrentIndex(1);
        view->OnChangeApplication();
        // Reads the stored choice as "use:name", so that the flag and the name are checked
        // together.
        auto app = [&] {
            return drives->withRecord(0, [](auto &r, auto &) {
                return QString("%1:%2").arg(r.applicationUse).arg(QString::fromStdString(
                                                                      std::string(text::field(r.applicationName))));
            });
        };
        QCOMPARE(app(), QString("1:App1"));
        // Changing the application makes the host fill its pages once, for the model, version and
        // application given.
        QCOMPARE(drives->host.pageFills, QStringList{"RK4|1.03|App1"});
        view->ApplicationCombo()->setCurrentIndex(0);
        view->OnChangeApplication();
        // Entry 0 clears both the flag and the name, not just the flag.
        QCOMPARE(app(), QString("0:"));
        QCOMPARE(drives->host.pageFills.size(), 2);
        view->OnChangeApplication(); // entry 0 with none in use: nothing
        QCOMPARE(drives->host.pageFills.size(), 2);
    }

    void gaugeCombosAndSelections()
    {
        QVERIFY(drives->connect(0));
        auto view = boundView(0);
        QVERIFY(view);
        QCOMPARE(view->GaugeCombo(0)->count(), 2);
        QCOMPARE(view->GaugeCombo(0)->itemText(0), QString("Output Current"));
        QCOMPARE(view->GaugeCombo(0)->itemText(1), QString("Output Voltage"));
        const auto items = drives->record(0)->GetDetailItems();
        for (int n = 1; n < 4; ++n) {
            // One entry more than there are items, for "Not Use" at index 0. Item i of the combo
            // is therefore element i - 1 of the list.
            QCOMPARE(view->GaugeCombo(n)->count(), int(items.size()) + 1);
            QCOMPARE(view->GaugeCombo(n)->itemText(0), QString("Not Use"));
            QVERIFY(!view->Gauge(n)->isEnabled());
            QVERIFY(!view->SetButton(n)->isEnabled());
            for (int i = 1; i < view->GaugeCombo(n)->count(); ++i)
                QVERIFY(view->GaugeCombo(n)->itemText(i) != "Heat Sink Raw");
        }
        QCOMPARE(view->GaugeCombo(1)->itemText(1), QString("Output Freq"));

        // Output Freq (flags 0x09) shows but cannot be set.
        view->GaugeCombo(1)->setCurrentIndex(1);
        // Changing the combo's index is enough here: the view takes the choice over by itself.
        QVERIFY(view->Gauge(1)->isEnabled());
        QVERIFY(!view->SetButton(1)->isEnabled());
        // Command Freq can; its point is added, the old one released.
        const int commandFreq = view->GaugeCombo(1)->findText("Command Freq");
        QVERIFY(commandFreq > 0);
        view->GaugeCombo(1)->setCurrentIndex(commandFreq);
        QVERIFY(view->SetButton(1)->isEnabled());
        // The record stores the combo index itself: 0 for "Not Use", 1 for Output Freq.
        QCOMPARE(drives->withRecord(0, [](auto &r, auto &) { return int(r.monParm[1]); }), commandFreq);
        std::vector<int> held = view->HeldPoints();
        // Sorted, so the comparison does not depend on the order in which the points were taken.
        std::sort(held.begin(), held.end());
        QCOMPARE(held, (std::vector<int>{kCurrent, 0x380}));
        {
            connections::CParmOnlineMap::LookupLock lock(drives->registry);
            QVERIFY(drives->record(0)->GetPoint(0x380));
            // 0x310 belonged to Output Freq. It must be gone from the record, or the drive would
            // be polled for a value nobody shows.
            QVERIFY(!drives->record(0)->GetPoint(0x310));
        }
        // Forgets the reads made while Output Freq was chosen, which would spoil the count of
        // 0x310 below.
        drives->tcp->clearRequests();
        QVERIFY(eventually([&] { return drives->readsOf(0, 0x380) >= 2; }));
        // Checked after two reads of 0x380, so polling has gone on since the change and has had
        // its chance to read 0x310.
        QCOMPARE(drives->readsOf(0, 0x310), 0);

        // Entry 0 on gauge 3 after an item: disabled, point released.
        view->GaugeCombo(2)->setCurrentIndex(2);
        QVERIFY(view->Gauge(2)->isEnabled());
        view->GaugeCombo(2)->setCurrentIndex(0);
        QVERIFY(!view->Gauge(2)->isEnabled());
        QVERIFY(!view->SetButton(2)->isEnabled());
        // Unchanged at two: the points of gauge 0 and of Command Freq.
        QCOMPARE(int(view->HeldPoints().size()), 2);

        // Gauge 1 on Output Voltage: the unit follows.
        view->GaugeCombo(0)->setCurrentIndex(1);
        QCOMPARE(view->Gauge(0)->Label(), QString("V"));
        // The new item brings its own register along with its unit, 0x312 instead of 0x311.
        QCOMPARE(view->Slot(0).address, 0x312);
    }

    void gaugeReadingsAndRanges()
    {
        QVERIFY(drives->connect(0, [](auto &r) {
            r.monParm[1] = 1; // Output Freq
            r.monMinMaxConfig[1] = 1;
            r.monMin[1] = 12.5;
            r.monMax[1] = 47.25;
            r.monMinMaxConfig[2] = 1; // both 0: none
        }));
        // Keeps the simulated drive from moving the current away from the 1234 set next.
        drives->sim.setFrozen(true);
        drives->tcp->set(kCurrent, 1234);
        auto view = boundView(0);
        QVERIFY(view);
        QCOMPARE(view->Gauge(1)->Minimum(), 12.5);
        QCOMPARE(view->Gauge(1)->Maximum(), 47.25);
        QCOMPARE(view->Gauge(0)->Minimum(), 0.0);
        // Without a custom range the gauge runs from 0 to 100.
        QCOMPARE(view->Gauge(0)->Maximum(), 100.0);
        QCOMPARE(view->Gauge(2)->Maximum(), 100.0);
        QCOMPARE(view->Gauge(0)->Label(), QString("A"));
        QVERIFY(eventually([&] { return view->ValueText(0)->text() == "123.4 A"; }));
        // Above the gauge's maximum of 100: the position keeps the real value and is not cut to
        // the range.
        QCOMPARE(view->Gauge(0)->Position(), 123.4);

        // A stored range through the view sets the record and its flag.
        view->StoreGaugeRange(3, 80, -5);
        // StoreGaugeRange() counts gauges from 1 and takes the maximum first, so gauge 3 with 80
        // and -5 lands at index 2 as minimum -5 and maximum 80.
        QCOMPARE(drives->withRecord(0, [](auto &r, auto &d) {
            return QString("%1 %2 %3 %4")
                .arg(r.monMinMaxConfig[2])
                .arg(r.monMin[2])
                .arg(r.monMax[2])
                .arg(d.isChanged(connections::CCommConfig::TcpListChanged));
        }), QString("1 -5 80 1"));
        // The gauges are numbered 1 to 4 here, so 5 has no place in the record.
        view->StoreGaugeRange(5, 1, 0); // ignored
    }

    void storedSelectionsOutsideTheItems_data()
    {
        QTest::addColumn<int>("stored");
        QTest::newRow("99") << 99;
        QTest::newRow("-1") << -1;
        // Does not fit a 16-bit short: 40000 - 65536 gives -25536, so the record holds a large
        // negative choice.
        QTest::newRow("40000") << 40000;
    }

    void storedSelectionsOutsideTheItems()
    {
        QFETCH(int, stored);
        QVERIFY(drives->connect(0, [stored](auto &r) {
            r.monParm[1] = static_cast<short>(stored);
            r.monParm[0] = static_cast<short>(stored);
        }));
        auto view = boundView(0);
        QVERIFY(view);
        // A choice outside the list shows as "Not Use", with no address to poll and the gauge
        // disabled.
        QCOMPARE(view->GaugeCombo(1)->currentIndex(), 0);
        QVERIFY(!view->Gauge(1)->isEnabled());
        QCOMPARE(view->Slot(1).address, 0);
        QCOMPARE(view->Slot(0).address, 0x312); // a non-zero choice: item 2
        QVERIFY(waitValues(*view));
        // The record keeps the stored value until the user chooses.
        QCOMPARE(drives->withRecord(0, [](auto &r, auto &) { return int(r.monParm[1]); }),
                 int(static_cast<short>(stored)));
    }

    void deletedStationIsNeverTouched()
    {
        QVERIFY(drives->connect(0));
        auto view = boundView(0);
        QVERIFY(view && waitValues(*view));
        // Gives a second gauge an item, so the view holds more than the point of gauge 0 when the
        // station goes.
        view->GaugeCombo(1)->setCurrentIndex(3);
        QVERIFY(drives->disconnect(0));
        QVERIFY(eventually([&] { return textOf(*view, CNodeDetailForm::IdCapacity) == CNodeDetailForm::kNoNodeText; }));
        // This state is not the communication error: the times read "Error", the capacity has its
        // own text, and the run status and gauge values are empty.
        QCOMPARE(textOf(*view, CNodeDetailForm::IdAccelTime), QString("Error"));
        QCOMPARE(textOf(*view, CNodeDetailForm::IdRunStatus), QString());
        QCOMPARE(view->ValueText(0)->text(), QString());
        QVERIFY(view->ErrorLed()->IsOn());
        QVERIFY(!view->NormalLed()->IsOn());

        // Every command on the missing record is told and changes nothing.
        for (int i = 0; i < 4; ++i)
            prompts->expectMessage("Drive is not selected------Error", PromptAnswer::Ok);
        // Four commands follow, with one message each: the rename, the application, the gauge
        // combo and the stored range. cleanup() fails the case if one of the messages is left
        // over.
        view->NodeNameEdit()->setText("Other");
        view->OnRename();
        view->ApplicationCombo()->setCurrentIndex(1);
        view->OnChangeApplication();
        view->GaugeCombo(2)->setCurrentIndex(4);
        // The choice could not be stored, so the combo goes back to "Not Use" instead of showing
        // an item that is not polled.
        QCOMPARE(view->GaugeCombo(2)->currentIndex(), 0);
        view->StoreGaugeRange(2, 10, 1);
        QVERIFY(drives->host.stationTextKinds.empty());
        QVERIFY(drives->host.pageFills.isEmpty());

        // Added again under the same key: the view shows it once more.
        QVERIFY(drives->connect(0));
        // The running refresh finds the station by its key; no RefreshStation() call is needed.
        QVERIFY(eventually([&] { return textOf(*view, CNodeDetailForm::IdCapacity) == "165.5 kW"; }));
        // The new record gets the gauge points once; the gauge reads again.
        {
            connections::CParmOnlineMap::LookupLock lock(drives->registry);
            const auto point = drives->record(0)->GetPoint(kCurrent);
            QVERIFY(point);
            // No extra owner means exactly one registration. Several refreshes may have passed by
            // now, and they must not add the point again.
            QCOMPARE(point->extraOwners, 0);
        }
        QVERIFY(eventually([&] { return view->ValueText(0)->text().endsWith(" A"); }));
        view->NodeNameEdit()->setText("Again");
        view->OnRename();
        // The only entry in the list, since the rename refused above left none.
        QCOMPARE(drives->host.stationTextKinds, std::vector<int>{2});
    }

    void keyLeavingTheRegistryShowsNoNode()
    {
        QVERIFY(drives->connect(0));
        auto view = boundView(0);
        QVERIFY(view && waitValues(*view));
        // Removed from the registry directly, not through disconnect() as in the case above.
        QCOMPARE(drives->registry.RemoveStation(drives->key(0)), 0);
        // Two seconds are enough because the refresh notices the absent key itself; there are no
        // ten failed polls to wait for as with a silent drive.
        QVERIFY(eventually([&] { return view->ErrorLed()->IsOn(); }, std::chrono::seconds(2)));
        QCOMPARE(textOf(*view, CNodeDetailForm::IdVoltage), QString::fromUtf8(CNodeDetailForm::kNoNodeText));
        QCOMPARE(textOf(*view, CNodeDetailForm::IdDecelTime), QString("Error"));
    }

    void closingForgetsPointsWithoutTheRegistry()
    {
        QVERIFY(drives->connect(0));
        auto view = boundView(0);
        QVERIFY(view);
        // Tells the view that the program is closing. Its destructor then drops its list of points
        // without releasing them in the registry.
        drives->host.closing = true;
        view.reset();
        // The registry was not asked: the point is still registered.
        connections::CParmOnlineMap::LookupLock lock(drives->registry);
        QVERIFY(drives->record(0)->GetPoint(kCurrent));
    }

    void missingRecordIsTold()
    {
        QVERIFY(drives->connect(0));
        drives->makeCurrent(0);
        // Changed after makeCurrent(), so only the address is wrong and no record in the config
        // answers to it.
        drives->host.current.ip = "127.0.0.250";
        CNodeDetailForm view(drives->host);
        prompts->expectMessage("Drive is not selected------Error", PromptAnswer::Ok);
        // A failed binding returns 1 and leaves the timer off, so the view does not refresh a
        // station it never had.
        QCOMPARE(view.RefreshStation(), 1);
        QVERIFY(!view.RefreshTimer()->isActive());
        QCOMPARE(textOf(view, CNodeDetailForm::IdRunStatus), QString());
    }
};

QTEST_MAIN(NodeDetailFormTest)
#include "NodeDetailFormTest.moc"
