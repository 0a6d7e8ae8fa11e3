// Pictures of the up/down dialog (busy, and the keypad label with its
// built-in Korean word), the compare dialog and the result pane, written
// into CORVANE_SCREENSHOT_DIR for a person to look at.
#include "SmallModel.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/transfer/DlgCompareParm.h"
#include "corvane/transfer/DlgUpDownload.h"
#include "corvane/transfer/ResultListDlg.h"
#include "corvane/transfer/TransferFrame.h"

#include <QDir>
#include <QTest>

#include <cstdio>

using namespace corvane;
using namespace corvane::transfer;

namespace {

// Gives the dialogs fixed answers, so no main window, drive or keypad is needed. The station key
// is a plain member because one picture needs the keypad selected instead of a drive.
class ShotFrame : public ITransferFrame
{
public:
    std::string key = "TCP_127.0.0.2";
    QWidget *Window() override { return nullptr; }
    std::string CurrentStationKey() const override { return key; }
    int CurrentBusType() const override { return 0; }
    bool MakerFlag() const override { return false; }
    bool KeypadConnected() const override { return true; }
    KeypadInfo KeypadSnapshot() const override { return {}; }
    int KeypadGetValue(S_POINT_VAL *) override { return 1; }
    int KeypadSetValue(S_POINT_VAL *) override { return 1; }
    void KeypadStore(int, S_PARM_VALUE) override {}
    void ProgressRange(int, int) override {}
    void ProgressPos(int) override {}
    void ProgressShow(bool) override {}
    std::string ModelName(int) const override { return "RK4"; }
};

// Falls back to the temporary folder when the variable is unset. The folder is created first,
// since saving a picture does not create missing folders.
QString shotPath(const QString &name)
{
    const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

} // namespace

class TransferScreenshots : public QObject
{
    Q_OBJECT

private slots:
    // The frame is installed by pointer before the first dialog is made and taken out again while
    // m_frame still exists.
    void initTestCase() { installTransferFrame(&m_frame); }
    void cleanupTestCase() { installTransferFrame(nullptr); }

    void upDownloadBusy()
    {
        CDlgUpDownload dlg(nullptr, CDlgUpDownload::Download);
        dlg.SetPath(QStringLiteral("/home/user/drives/pump-station.hxp"));
        // The busy look is set by hand: OnStart is not called, so no job runs and the path need
        // not exist.
        dlg.EnableTransferControls(true);
        dlg.PostStatus(QStringLiteral("Download... [BAS][13] No-load Current"));
        dlg.show();
        QCoreApplication::processEvents();
        QVERIFY(dlg.grab().save(shotPath(QStringLiteral("updownload_busy.png"))));
    }

    void keypadLabel()
    {
        // The key is switched before the dialog is constructed and put back at the end, because
        // the slots share one frame.
        m_frame.key = "Keypad";
        CDlgUpDownload dlg(nullptr, CDlgUpDownload::Upload);
        dlg.show();
        QCoreApplication::processEvents();
        // The word is spelled as UTF-8 bytes, so the check does not depend on the encoding the
        // source is compiled with.
        QVERIFY(dlg.DirectionLabel().contains(QString::fromUtf8("\xED\x8C\x8C\xEC\x9D\xBC")));
        QVERIFY(dlg.grab().save(shotPath(QStringLiteral("updownload_keypad_label.png"))));
        m_frame.key = "TCP_127.0.0.2";
    }

    void compareDialog()
    {
        // Two drives to choose between, in a configuration of the test's own. It is declared
        // before the dialog, which gets its address, and so is destroyed after it.
        connections::CCommConfig config;
        config.Modify([](connections::CCommConfig::Data &d) {
            for (const char *ip : {"127.0.0.2", "127.0.0.3"}) {
                auto s = std::make_unique<connections::_S_TCP_STN>();
                // snprintf cuts an address to the field's size and leaves it terminated.
                std::snprintf(s->stationIp, sizeof s->stationIp, "%s", ip);
                d.tcpStations.push_back(std::move(s));
            }
        });
        CDlgCompareParm dlg(nullptr, &config);
        // The first side is a drive and the second a file, so only the second path is filled in.
        dlg.SetTarget1Kind(CDlgCompareParm::Target1Drive);
        dlg.SetPaths(QString(), QStringLiteral("/home/user/drives/pump-station.hxp"));
        dlg.show();
        QCoreApplication::processEvents();
        QVERIFY(dlg.grab().save(shotPath(QStringLiteral("compare_dialog.png"))));
    }

    void resultPane()
    {
        // Both tables start from the same defaults and three entries are changed in b alone, so
        // the pane has differences to show.
        smallmodel::Spec spec = smallmodel::SmallModel();
        std::vector<S_PARM_VALUE> a = spec.Defaults(), b = spec.Defaults();
        b[1].nValue = 77;
        b[111].nValue = 380;
        b[2].nValue = 65;
        parm::CParmValueTable ta(a.data(), int(a.size())), tb(b.data(), int(b.size()));
        CResultListDlg list;
        list.resize(700, 200);
        list.FillResults(ta, &spec.spec, nullptr, tb, &spec.spec, nullptr, false);
        // Columns 3 and 4 hold the two sides' values; the headings name them as a compare of two
        // drives would, with ta's side first.
        list.SetHeader(3, QStringLiteral("Drive(TCP_127.0.0.2)"));
        list.SetHeader(4, QStringLiteral("Drive(TCP_127.0.0.3)"));
        list.show();
        // Lets the pending show and layout events run, so that the grab takes the finished pane.
        QCoreApplication::processEvents();
        QVERIFY(list.grab().save(shotPath(QStringLiteral("compare_result_pane.png"))));
    }

private:
    ShotFrame m_frame;
};

QTEST_MAIN(TransferScreenshots)
#include "TransferScreenshots.moc"
