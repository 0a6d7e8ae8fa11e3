// The detail view on models with fewer detail items than gauge 1's two:
// RK4's data files with a shorter common list (made by the build, models RKB
// and RKC), served by drivesim under model codes of their own. Combo 1 holds
// whichever of items 1 and 2 exist; gauge 1 takes item 2 only when chosen
// and present, else item 1, else nothing (disabled, 0..100); a stored
// selection past a combo shows entry 0 and stays in the record.
#include "DetailDriveFixture.h"

#include "corvane/detail/NodeDetailForm.h"
#include "corvane/instruments/AngularGauge.h"
#include "corvane/testkit/ScriptedPrompt.h"

#include <QComboBox>
#include <QTest>

#include <memory>

using namespace corvane;
using namespace corvane::detail;
using namespace corvane::detail::testing;

class NodeDetailItemsTest : public QObject
{
    Q_OBJECT

private slots:
    void fewDetailItems()
    {
        DetailDrives drives("127.0.0.198");
        drives.host.setText("Node Detail View", "NotUse", "Not Use");
        testkit::ScriptedPrompt prompts;

        // The two short models in place of the staged data files.
        const std::filesystem::path dataFiles = drives.home() / "DataFile";
        std::filesystem::remove(dataFiles); // the link to the staged folder
        std::filesystem::create_directory_symlink(qgetenv("DETAIL_FEW_ITEMS_DATA").toStdString(), dataFiles);
        drives.m_services.SetModelName(12, "RKB");
        drives.m_services.SetModelName(13, "RKC");
        drives.tcp->set(0x300, 12);
        drives.rtu->set(0x300, 13);

        struct Model {
            int bus;
            QStringList gauge1Items;
        } models[] = {{0, {"Output Current"}}, {1, {}}};
        for (const Model &m : models) {
            const QByteArray what = m.bus == 0 ? "two items" : "one item";
            // Gauge 1 stored on item 2, gauge 2 on an entry past its combo.
            QVERIFY2(drives.connect(m.bus, [](auto &r) {
                r.monParm[0] = 1;
                r.monParm[1] = 3;
            }), what);
            const int items = int(drives.record(m.bus)->GetDetailItems().size());
            QCOMPARE(items, m.gauge1Items.size() + 1);
            drives.makeCurrent(m.bus);
            CNodeDetailForm view(drives.host);
            view.resize(840, 620);
            view.show();
            QCOMPARE(view.RefreshStation(), 0);

            QStringList shown;
            for (int i = 0; i < view.GaugeCombo(0)->count(); ++i)
                shown << view.GaugeCombo(0)->itemText(i);
            QCOMPARE(shown, m.gauge1Items);
            for (int n = 1; n < 4; ++n)
                QCOMPARE(view.GaugeCombo(n)->count(), items + 1);
            QCOMPARE(view.GaugeCombo(1)->currentIndex(), 0);
            QVERIFY(!view.Gauge(1)->isEnabled());
            QCOMPARE(view.Slot(1).address, 0);
            QCOMPARE(drives.withRecord(m.bus, [](auto &r, auto &) { return int(r.monParm[1]); }), 3);

            if (m.gauge1Items.isEmpty()) {
                QCOMPARE(view.GaugeCombo(0)->currentIndex(), -1);
                QCOMPARE(view.Slot(0).address, 0);
                QVERIFY(!view.Gauge(0)->isEnabled());
                QCOMPARE(view.Gauge(0)->Minimum(), 0.0);
                QCOMPARE(view.Gauge(0)->Maximum(), 100.0);
                QVERIFY(eventually([&] { return view.TextOf(CNodeDetailForm::IdAccelTime).endsWith("sec"); }));
                QCOMPARE(view.ValueText(0)->text(), QString());
            } else {
                QCOMPARE(view.GaugeCombo(0)->currentIndex(), 0);
                QCOMPARE(view.Slot(0).address, 0x311);
                QVERIFY(view.Gauge(0)->isEnabled());
                QCOMPARE(view.Gauge(0)->Label(), QString("A"));
                QVERIFY(eventually([&] { return view.ValueText(0)->text().endsWith(" A"); }));
            }

            // The last item on gauge 4, then entry 0 again.
            view.GaugeCombo(3)->setCurrentIndex(items);
            QCOMPARE(view.Slot(3).address, items == 2 ? 0x311 : 0x310);
            QVERIFY(view.Gauge(3)->isEnabled());
            view.GaugeCombo(3)->setCurrentIndex(0);
            QVERIFY(!view.Gauge(3)->isEnabled());
            QCOMPARE(view.Slot(3).address, 0);
            QCOMPARE(view.HeldPoints().size(), std::size_t(items == 2 ? 1 : 0));
        }
        QVERIFY(prompts.failures().empty());
    }
};

QTEST_MAIN(NodeDetailItemsTest)
#include "NodeDetailItemsTest.moc"
