// Many upload and compare jobs back to back, each in its own dialog, and
// dialogs that go away while their job runs: the worker's last act is to
// post its end, the dialog joins it, and a dialog that is destroyed first
// cancels and joins it, so no worker ever touches a dialog that has gone.
// Run under ThreadSanitizer and AddressSanitizer.
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/transfer/DlgCompareParm.h"
#include "corvane/transfer/DlgUpDownload.h"
#include "corvane/transfer/TransferFrame.h"

#include <QSignalSpy>
#include <QTest>

using namespace corvane;
using namespace corvane::transfer;

namespace {

class EmptyFrame : public ITransferFrame
{
public:
    QWidget *Window() override { return nullptr; }
    std::string CurrentStationKey() const override { return "TCP_127.0.0.250"; }
    int CurrentBusType() const override { return 0; }
    bool MakerFlag() const override { return false; }
    bool KeypadConnected() const override { return false; }
    KeypadInfo KeypadSnapshot() const override { return {}; }
    int KeypadGetValue(S_POINT_VAL *) override { return 1; }
    int KeypadSetValue(S_POINT_VAL *) override { return 1; }
    void KeypadStore(int, S_PARM_VALUE) override {}
    void ProgressRange(int, int) override {}
    void ProgressPos(int) override {}
    void ProgressShow(bool) override {}
    std::string ModelName(int) const override { return {}; }
};

void noWait(int) {}

} // namespace

class TransferLifecycleTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        installTransferFrame(&m_frame);
        CDlgUpDownload::SetSleeper(&noWait);
    }
    void cleanupTestCase() { installTransferFrame(nullptr); }

    void jobsBackToBack()
    {
        testkit::ScriptedPrompt prompts;
        for (int i = 0; i < 200; ++i) {
            prompts.expectMessage("wrong drive name", PromptAnswer::Ok);
            CDlgUpDownload dlg(nullptr, i % 2);
            dlg.SetPath(QStringLiteral("/tmp/never.hxp"));
            QSignalSpy ended(&dlg, &CDlgUpDownload::jobEnded);
            dlg.OnStart();
            QVERIFY(ended.wait(5000));
            QVERIFY(!dlg.IsBusy());
        }
        for (int i = 0; i < 200; ++i) {
            prompts.expectMessage("Compare with same files", PromptAnswer::Ok);
            CDlgCompareParm dlg(nullptr);
            dlg.SetPaths(QStringLiteral("/tmp/a.hxp"), QStringLiteral("/tmp/a.hxp"));
            QSignalSpy ended(&dlg, &CDlgCompareParm::jobEnded);
            dlg.OnCompare();
            QVERIFY(ended.wait(5000));
            QVERIFY(!dlg.IsBusy());
        }
        QVERIFY(prompts.failures().empty());
    }

    void dialogGoesAwayWhileItsJobRuns()
    {
        testkit::ScriptedPrompt prompts;
        for (int i = 0; i < 50; ++i) {
            prompts.expectMessage("", PromptAnswer::Ok);
            prompts.expectMessage("", PromptAnswer::Ok);
            {
                CDlgUpDownload dlg(nullptr, 0);
                dlg.SetPath(QStringLiteral("/tmp/never.hxp"));
                dlg.OnStart();
            }
            {
                CDlgCompareParm dlg(nullptr);
                dlg.SetPaths(QStringLiteral("/tmp/a.hxp"), QStringLiteral("/tmp/a.hxp"));
                dlg.OnCompare();
            }
            // The ends they posted find no dialog.
            QCoreApplication::processEvents();
        }
        QVERIFY(prompts.failures().empty());
    }

private:
    EmptyFrame m_frame;
};

QTEST_MAIN(TransferLifecycleTest)
#include "TransferLifecycleTest.moc"
