// The result list, the conversion dialog and the compare dialog's own
// rules (bus and station combos, the keypad radio, the refusals that come
// before anything is read), on the offscreen platform without a main frame.
#include "SmallModel.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/connections/ProgramServices.h"
#include "corvane/controls/HxGrid.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/transfer/DlgCompareParm.h"
#include "corvane/transfer/DlgConvertRK2ToRK4.h"
#include "corvane/transfer/ResultListDlg.h"
#include "corvane/transfer/TransferFrame.h"
#include "corvane/transfer/TransferRegistration.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <map>

using namespace corvane;
using namespace corvane::transfer;

namespace {

// Text lookups answer from `texts`; the other services do nothing or return fixed values, so these
// tests need no running program.
class FakeServices : public connections::IProgramServices
{
public:
    // Keyed by (section, key) as in the language file, for example ("Result View", "0").
    std::map<std::pair<std::string, std::string>, std::string> texts;
    connections::ProgramFlags flags;
    std::string GetModelName(int) const override { return "RK4"; }
    int FindModelId(std::string_view) const override { return -1; }
    void AddEventLog(std::string_view) override {}
    void Trace(std::string_view) override {}
    std::string GetLanguageText(std::string_view s, std::string_view k) const override
    {
        // The map's key holds strings, so the two views are copied into strings for the lookup.
        auto it = texts.find({std::string(s), std::string(k)});
        // A text that was not set comes back empty, which resultList relies on for the header of
        // column 1.
        return it == texts.end() ? std::string() : it->second;
    }
    connections::ProgramFlags &Flags() override { return flags; }
    connections::CParmOnlineMap *Registry() override { return nullptr; }
    void RebuildChannelNodes(int) override {}
    void OnStationListChanged(int) override {}
};

// The main frame as the dialogs see it: no window, no current station and no maker rights. Only
// `keypad` varies between tests.
class FakeFrame : public ITransferFrame
{
public:
    bool keypad = false;
    QWidget *Window() override { return nullptr; }
    std::string CurrentStationKey() const override { return {}; }
    int CurrentBusType() const override { return 0; }
    bool MakerFlag() const override { return false; }
    bool KeypadConnected() const override { return keypad; }
    KeypadInfo KeypadSnapshot() const override { return {}; }
    int KeypadGetValue(S_POINT_VAL *) override { return 1; }
    int KeypadSetValue(S_POINT_VAL *) override { return 1; }
    void KeypadStore(int, S_PARM_VALUE) override {}
    void ProgressRange(int, int) override {}
    void ProgressPos(int) override {}
    void ProgressShow(bool) override {}
    std::string ModelName(int) const override { return "RK4"; }
};

// The entries in combo order, so a comparison checks sorting and duplicates as well as content.
std::vector<QString> items(const QComboBox *c)
{
    std::vector<QString> v;
    for (int i = 0; i < c->count(); ++i)
        v.push_back(c->itemText(i));
    return v;
}

} // namespace

class TransferDialogsTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again for each data row. The fakes have to
    // be installed before a test builds its dialog.
    void init()
    {
        connections::installProgramServices(&m_services);
        installTransferFrame(&m_frame);
    }
    // Runs after a failed check too, so one test's texts or keypad state cannot reach the next.
    // Whatever else a test changes in the fakes has to be reset here as well.
    void cleanup()
    {
        installTransferFrame(nullptr);
        connections::installProgramServices(nullptr);
        m_services.texts.clear();
        m_frame.keypad = false;
    }

    void resultList()
    {
        // Set before the list is made, because its constructor already fills the header cells.
        // Only keys "0" and "5" get a text.
        m_services.texts = {{{"Result View", "0"}, "Group"}, {{"Result View", "5"}, "Unit"}};
        CResultListDlg list;
        controls::CHxGrid *grid = list.Grid();
        QCOMPARE(grid->Cols(), 6);
        QCOMPARE(grid->Rows(), 1);
        QCOMPARE(grid->TextMatrix(0, 0), QStringLiteral("Group"));
        QCOMPARE(grid->TextMatrix(0, 1), QString());
        QCOMPARE(grid->TextMatrix(0, 5), QStringLiteral("Unit"));
        QCOMPARE(grid->ColWidth(2), 1500);
        // Tested as a bit, since an alignment value can carry a vertical flag beside the
        // horizontal one.
        QVERIFY(grid->ColAlignment(1) & Qt::AlignRight);

        smallmodel::Spec spec = smallmodel::SmallModel();
        std::vector<S_PARM_VALUE> a = spec.Defaults(), b = spec.Defaults();
        // The tables are indexed by group position x 100 + code: entry 1 is code 1 of the first
        // group (DRV), entry 111 is code 11 of the second. The raw 77 is displayed with one
        // decimal, as 7.7.
        b[1].nValue = 77;
        b[111].nValue = 99;
        parm::CParmValueTable ta(a.data(), int(a.size())), tb(b.data(), int(b.size()));
        QCOMPARE(list.FillResults(ta, &spec.spec, nullptr, tb, &spec.spec, nullptr, false), 0);
        // The header plus the two changed parameters, listed in table order.
        QCOMPARE(grid->Rows(), 3);
        const QStringList row1{"DRV", "1", "Acc Time", "5.0", "7.7", "sec"};
        for (int c = 0; c < 6; ++c)
            QCOMPARE(grid->TextMatrix(1, c), row1[c]);
        QCOMPARE(grid->TextMatrix(2, 2), QStringLiteral("Volt"));
        // Identical tables: the header only.
        QCOMPARE(list.FillResults(ta, &spec.spec, nullptr, ta, &spec.spec, nullptr, true), 0);
        // Each fill replaces the rows of the one before: the three rows shrink to the header.
        QCOMPARE(grid->Rows(), 1);
        list.ApplyLanguage();
        QCOMPARE(grid->TextMatrix(0, 0), QStringLiteral("Group"));
    }

    void convertDialog_data()
    {
        // An empty `source` or `target` means that its browse button is not used; an empty `box`
        // marks the row in which Convert succeeds. The "both empty" row shows that the source is
        // checked first.
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("box");
        QTest::newRow("both empty") << "" << "" << "Insert RK2 parameter file path";
        QTest::newRow("target empty") << "/tmp/a.par" << "" << "Insert RK4 parameter file path";
        QTest::newRow("source empty") << "" << "/tmp/b.hxp" << "Insert RK2 parameter file path";
        QTest::newRow("both set") << "/tmp/a.par" << "/tmp/b.hxp" << "";
    }
    void convertDialog()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QString, box);
        // The dialog holds references to these two strings, so they are declared before it and
        // outlive it. The text "old" makes an unwanted write visible when the dialog is refused.
        QString frameSource = QStringLiteral("old"), frameTarget = QStringLiteral("old");
        CDlgConvertRK2ToRK4 dlg(frameSource, frameTarget);
        QVERIFY(dlg.SourceEdit()->isReadOnly());
        QVERIFY(dlg.TargetEdit()->isReadOnly());
        testkit::ScriptedPrompt prompts;
        // An answer is scripted only for a button that will be pressed, because a leftover one
        // would fail the pending() check below.
        if (!source.isEmpty())
            prompts.expectOpenFile("RK2 Open Parameter file", source.toStdString());
        if (!target.isEmpty())
            prompts.expectSaveFile("RK4 Save Parameter file", target.toStdString());
        if (!source.isEmpty())
            dlg.OnBrowseSource();
        if (!target.isEmpty())
            dlg.OnBrowseTarget();
        if (!box.isEmpty())
            prompts.expectMessage(box.toStdString(), PromptAnswer::Ok);
        // Shown without exec(), so OnConvert() can be called directly and isVisible() can tell
        // whether a refusal left the dialog open.
        dlg.show();
        // Made before OnConvert(), which emits finished() before it returns.
        QSignalSpy finished(&dlg, &QDialog::finished);
        dlg.OnConvert();
        // Nothing pending means that each scripted prompt was asked for. This also guarantees a
        // last prompt for the back() call in the refusal branch.
        QCOMPARE(prompts.pending(), std::size_t(0));
        QVERIFY(prompts.failures().empty());
        if (box.isEmpty()) {
            QCOMPARE(finished.count(), 1);
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            QCOMPARE(frameSource, source);
            QCOMPARE(frameTarget, target);
            for (const auto &p : prompts.prompts())
                if (p.kind == testkit::PromptKind::SaveFile)
                    QVERIFY(!p.request.overwritePrompt);
        } else {
            QCOMPARE(prompts.prompts().back().text, box.toStdString()); // the one box alone
            QVERIFY(dlg.isVisible());
            QTest::keyClick(&dlg, Qt::Key_Escape);
            QCOMPARE(dlg.result(), int(QDialog::Rejected));
            QCOMPARE(frameSource, QStringLiteral("old"));
            QCOMPARE(frameTarget, QStringLiteral("old"));
        }
    }

    void convertOutcome()
    {
        // Both outcomes begin with the same two path lines; a result of 4 replaces the success
        // line with three lines about the failure.
        QCOMPARE(ConvertOutcomeText(0, "a.par", "b.hxp"),
                 QStringLiteral("RK2 Path : a.par\nRK4 Path : b.hxp\nConvert Success"));
        QCOMPARE(ConvertOutcomeText(4, "a.par", "b.hxp"),
                 QStringLiteral("RK2 Path : a.par\nRK4 Path : b.hxp\nConvert Fail\nCheck RK2 File\n"
                                "Check RK4 DataFile Ver 1.00 Code Ver 1.00"));
    }

    void compareCombos()
    {
        connections::CCommConfig config;
        config.Modify([](connections::CCommConfig::Data &d) {
            // Unsorted and with a duplicate: 10, 2, 1, 2 must be listed as 1, 2, 2, 10. Sorting as
            // text would put 10 before 2, and removing duplicates would lose a station.
            for (int n : {10, 2, 1, 2}) {
                auto s = std::make_unique<connections::_S_SRL_STN>();
                s->stationNo = n;
                d.rtuStations.push_back(std::move(s));
            }
            // Given in descending order and expected back that way, as TCP stations keep the order
            // of the configuration.
            for (const char *ip : {"127.0.0.3", "127.0.0.2"}) {
                auto s = std::make_unique<connections::_S_TCP_STN>();
                std::snprintf(s->stationIp, sizeof s->stationIp, "%s", ip);
                d.tcpStations.push_back(std::move(s));
            }
        });
        CDlgCompareParm dlg(nullptr, &config);
        QCOMPARE(items(dlg.BusCombo(1)), (std::vector<QString>{"RTU", "TCP"}));
        QCOMPARE(items(dlg.StationCombo(1)), (std::vector<QString>{"1", "2", "2", "10"}));
        // Changing the bus refills that side's station combo at once, with no event loop running.
        dlg.BusCombo(2)->setCurrentIndex(1);
        QCOMPARE(items(dlg.StationCombo(2)), (std::vector<QString>{"127.0.0.3", "127.0.0.2"}));
        // isHidden() is used because the dialog is never shown, so isVisible() would be false with
        // or without a keypad.
        QVERIFY(dlg.KeypadRadio()->isHidden());
        m_frame.keypad = true;
        // A second dialog is built because the keypad state is tested as it stands at
        // construction.
        CDlgCompareParm withKeypad(nullptr, &config);
        QVERIFY(!withKeypad.KeypadRadio()->isHidden());
    }

    void compareRefusals_data()
    {
        QTest::addColumn<int>("kind1");
        QTest::addColumn<int>("kind2");
        QTest::addColumn<QString>("box");
        // The "same file" and "same drive" rows pick the same kind on both sides. In the last row
        // the kinds differ, so the compare gets as far as looking for the drive, and the fake's
        // Registry() returns null.
        QTest::newRow("same file") << 0 << 0 << "Compare with same files";
        QTest::newRow("same drive") << 1 << 1 << "Compare with same Drives";
        QTest::newRow("keypad not connected") << 2 << 2 << "Keypad is not connected";
        QTest::newRow("drive not registered") << 1 << 2 << "Can not get a selected Drive";
    }
    void compareRefusals()
    {
        QFETCH(int, kind1);
        QFETCH(int, kind2);
        QFETCH(QString, box);
        connections::CCommConfig config;
        config.Modify([](connections::CCommConfig::Data &d) {
            // With a single station in the configuration, two drive targets can only be the same
            // drive.
            auto s = std::make_unique<connections::_S_TCP_STN>();
            std::snprintf(s->stationIp, sizeof s->stationIp, "%s", "127.0.0.2");
            d.tcpStations.push_back(std::move(s));
        });
        CDlgCompareParm dlg(nullptr, &config);
        dlg.SetTarget1Kind(kind1);
        dlg.SetTarget2Kind(kind2);
        // Set for each row, though the equal paths matter only when both targets are files.
        dlg.SetPaths("/tmp/same.hxp", "/tmp/same.hxp");
        testkit::ScriptedPrompt prompts;
        prompts.expectMessage(box.toStdString(), PromptAnswer::Ok);
        QSignalSpy ended(&dlg, &CDlgCompareParm::jobEnded);
        dlg.OnCompare();
        // OnCompare() returns while the job is still running; its end arrives through the event
        // loop, which wait() runs for up to five seconds.
        QVERIFY(dlg.IsBusy());
        QVERIFY(ended.wait(5000));
        QVERIFY(!dlg.IsBusy());
        QCOMPARE(prompts.pending(), std::size_t(0));
        QVERIFY(prompts.failures().empty());
        // A refusal shows its one box and no second message about the failed compare.
        QCOMPARE(prompts.prompts().size(), std::size_t(1));
    }

private:
    // The fakes are installed by plain pointer, so they are members of the test object and stay
    // valid until cleanup() has removed them.
    FakeServices m_services;
    FakeFrame m_frame;
};

// Creates the QApplication that the widgets need and runs the slots. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TransferDialogsTest)
#include "TransferDialogsTest.moc"
