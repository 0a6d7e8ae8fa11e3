// A program close while the install worker writes: the worker stops before
// its next write, is joined, and the dialog closes; a close box without the
// program closing is refused.
#include "WizardHostTestSupport.h"

#include <QPushButton>

namespace corvane::wizardhost::testing {
namespace {

class WizardHostThreadsTest : public HostFixture
{};

TEST_F(WizardHostThreadsTest, ProgramCloseStopsTheWorkerBeforeItsNextWrite)
{
    addDrive();
    CWizardInstallDlg dlg(frame);
    dlg.SetStation("TM6", "1.00", "1.00");
    dlg.LoadSpecs();
    dlg.ListChanges(0);
    dlg.setResult(-5); // a result no end of the dialog gives
    std::atomic<int> seen{0};
    driver.onCall([&](const connections::testing::DriverCall& call) {
        if (call.name.find("SetValue") != std::string::npos) {
            ++seen;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    driver.clearCalls();
    dlg.OnInstall();
    ASSERT_TRUE(waitFor([&] { return seen.load() >= 10; }));

    // The close box and Cancel do nothing while the install runs.
    dlg.reject();
    EXPECT_TRUE(dlg.IsInstalling());
    EXPECT_EQ(dlg.result(), -5);
    EXPECT_FALSE(dlg.CancelButton()->isEnabled());

    frame.closing = true;
    dlg.reject();
    EXPECT_FALSE(dlg.IsInstalling());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    const int written = seen.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.load(), written);
    EXPECT_LT(written, 89);
    EXPECT_FALSE(dlg.ListLines().last().startsWith(QStringLiteral("Success")));
}

} // namespace
} // namespace corvane::wizardhost::testing
