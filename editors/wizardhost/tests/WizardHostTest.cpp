// The wizard host on the stub plug-in and the recording fake driver: the
// listing of changes, the two install passes, the loader's rules and the
// wizard command.
#include "WizardHostTestSupport.h"

#include "corvane/wizardhost/WizardHostRegistration.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <fstream>

namespace corvane::wizardhost::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Attributes may be numbers or strings. Base 0 makes stol follow the prefix, so "0x4001" gives
// 16385, and a leading 0 alone would mean octal. Any other JSON type counts as 0.
int number(const nlohmann::json& v)
{
    if (v.is_string())
        return static_cast<int>(std::stol(v.get<std::string>(), nullptr, 0));
    return v.is_number() ? v.get<int>() : 0;
}

// The writes an install of `values` into TM6 makes, read from the model
// description: pass 1 the defaults of the writable parameters of the
// writable groups (0 for the first shown input terminals' functions),
// pass 2 the values that differ from the default and every terminal.
std::vector<Write> expectedWrites(const std::map<int, int>& values, bool terminalRule = true)
{
    const char* source = std::getenv("CORVANE_SOURCE_DIR");
    std::ifstream in(std::string(source ? source : ".") + "/tools/models/TM6.json");
    const nlohmann::json model = nlohmann::json::parse(in);
    // A group's position in this list is its number in the bus address and in the table.
    std::vector<std::string> groupCodes;
    for (const auto& g : model["groups"])
        groupCodes.push_back(g["code"].get<std::string>());
    std::vector<int> terminals;
    // Terminals past inputBits are not shown by the wizard and are treated as ordinary parameters.
    const int shown = model["io"]["inputBits"].get<int>();
    for (int i = 0; i < shown; ++i) {
        // The function is named as group code, dot, parameter code. The part before the dot is
        // looked up for the group number, the part after it is the code within that group.
        const std::string f = model["io"]["inputs"][i]["function"].get<std::string>();
        const auto dot = f.find('.');
        const int g = static_cast<int>(std::find(groupCodes.begin(), groupCodes.end(), f.substr(0, dot)) -
                                       groupCodes.begin());
        terminals.push_back(address(g, std::stoi(f.substr(dot + 1))));
    }
    std::vector<Write> pass1, pass2;
    for (std::size_t g = 0; g < model["groups"].size(); ++g) {
        const auto& group = model["groups"][g];
        // This bit in a group's attribute leaves out the whole group, whatever its parameters say.
        if (number(group.value("attribute", nlohmann::json(0))) & 0x8000)
            continue;
        for (const auto& p : group["params"]) {
            // One of these three bits is enough to leave a parameter out of both passes.
            if (number(p.value("attribute", nlohmann::json(0))) & (0x1 | 0x4000 | 0x8000))
                continue;
            const int a = address(static_cast<int>(g), p["code"].get<int>());
            const bool terminal =
                terminalRule && std::find(terminals.begin(), terminals.end(), a) != terminals.end();
            const int def = p["default"].get<int>();
            // The map names only what a test changed; everything else keeps its default and,
            // unless it is a terminal, appears in pass 1 alone.
            const auto it = values.find(a);
            const int value = it != values.end() ? it->second : def;
            // A terminal is 0 in pass 1 and gets its value in pass 2, even if that is the default.
            // With nothing changed TM6 thus has 84 + 5 = 89 writes.
            pass1.push_back({a, terminal ? 0 : def});
            if (value != def || terminal)
                pass2.push_back({a, value});
        }
    }
    // Pass 2 starts after pass 1 is complete; the tests compare the joined list in order, so an
    // interleaved install would fail.
    pass1.insert(pass1.end(), pass2.begin(), pass2.end());
    return pass1;
}

// Adds the host dialog to the fixture's fakes: the registry, the recording driver, the frame, the
// prompts and the program folder.
class WizardHostTest : public HostFixture
{
protected:
    // A host dialog on the registered drive with its table loaded.
    std::unique_ptr<CWizardInstallDlg> makeHost(const std::string& model = "TM6")
    {
        // SetStation comes before LoadSpecs, because the model and versions decide which table is
        // loaded. The drive itself is added by the test, so a refusal can be tried without one.
        auto dlg = std::make_unique<CWizardInstallDlg>(frame);
        dlg->SetStation(model, "1.00", "1.00");
        dlg->LoadSpecs();
        return dlg;
    }

    // OnInstall may return before the writes are done, so the list and the driver's calls are read
    // only once IsInstalling has gone false.
    int runInstall(CWizardInstallDlg& dlg)
    {
        dlg.OnInstall();
        EXPECT_TRUE(waitFor([&] { return !dlg.IsInstalling(); }));
        return 0;
    }

    // The table has 100 entries for each group, unlike the bus address: (1,18) is entry 118. Seven
    // groups make the 700 entries.
    static int tableIndex(int group, int code) { return group * 100 + code; }
};

// Most of the 700 entries are unused; 89 hold a parameter. An unused entry is known by its address
// 0, which the install relies on to skip it.
TEST_F(WizardHostTest, TableStartsFromTheDefaultsAtTheDriveAddresses)
{
    addDrive();
    auto dlg = makeHost();
    ASSERT_EQ(dlg->TableSize(), 700);
    EXPECT_EQ(dlg->ParameterCount(), 89);
    const S_PARM_VALUE& baseFreq = dlg->Table()[tableIndex(1, 18)];
    EXPECT_EQ(baseFreq.nAddr, address(1, 18));
    EXPECT_EQ(baseFreq.nValue, 6000);
    EXPECT_EQ(dlg->Table()[tableIndex(1, 5)].nAddr, 0) << "no parameter 1,5: the entry stays empty";
}

// The stub plug-in is steered by two variables: how many parameters it raises by one, and whether
// it ends as cancelled. A cancelled run still lists its changes but leaves Install disabled.
TEST_F(WizardHostTest, ListingAfterAWizardRun)
{
    addDrive();
    installPlugin("Wizard_tm6.so");
    struct Case {
        const char* autoCount;
        const char* cancel;
        std::vector<QString> lines;
        bool installEnabled;
    };
    const QString tail1 = QStringLiteral("Drive : TCP_127.0.0.3 will change parameters");
    const std::vector<Case> cases = {
        {"0", "0",
         {"", "0 parameters are changed", "", tail1, "Unchanged parameter will set default value",
          "Click Install Button"},
         true},
        {"2", "0",
         {"Maker Password : Default:0, Value:1", "Model Select : Default:2, Value:3", "",
          "2 parameters are changed", "", tail1, "Unchanged parameter will set default value",
          "Click Install Button"},
         true},
        {"2", "1",
         {"Maker Password : Default:0, Value:1", "Model Select : Default:2, Value:3", "",
          "2 parameters are changed", "", "Cancel Wizard process"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.autoCount) + " cancel " + c.cancel);
        ::setenv("CORVANE_WIZARD_TEST_AUTO", c.autoCount, 1);
        ::setenv("CORVANE_WIZARD_TEST_CANCEL", c.cancel, 1);
        // A new dialog for each case, since a wizard run changes the table and the next case would
        // start from those values.
        auto dlg = makeHost();
        const int result = dlg->RunWizardPlugin();
        EXPECT_EQ(result, std::string(c.cancel) == "1" ? 1 : 0);
        dlg->ListChanges(result);
        EXPECT_EQ(dlg->ListLines(), QStringList(c.lines.begin(), c.lines.end()));
        EXPECT_EQ(dlg->InstallButton()->isEnabled(), c.installEnabled);
        // The stub changes exactly as many parameters as it was told, also when the run was
        // cancelled.
        EXPECT_EQ(dlg->ChangeCount(), std::stoi(c.autoCount));
    }
}

// A second run is given the table as the first one left it, not the defaults: 0 becomes 1, then 2.
// The listing still compares with the default.
TEST_F(WizardHostTest, RerunContinuesFromTheTable)
{
    addDrive();
    installPlugin("Wizard_tm6.so");
    ::setenv("CORVANE_WIZARD_TEST_AUTO", "1", 1);
    auto dlg = makeHost();
    ASSERT_EQ(dlg->RunWizardPlugin(), 0);
    EXPECT_EQ(dlg->Table()[tableIndex(0, 1)].nValue, 1);
    dlg->OnRunWizard(); // the stub adds one to the first parameter again
    EXPECT_EQ(dlg->Table()[tableIndex(0, 1)].nValue, 2);
    EXPECT_EQ(dlg->ListLines().first(), QStringLiteral("Maker Password : Default:0, Value:2"));
}

// A 16-bit value may come back from the wizard with other upper bits or as its unsigned form. The
// comparison and the display must look at the low 16 bits, read as signed.
TEST_F(WizardHostTest, TypeZeroDefaultTypedBackIsNoChange)
{
    addDrive();
    auto dlg = makeHost();
    // OUT.2 "AO1 Gain" is a 16-bit parameter: the wizard stores -5 as 65531.
    S_PARM_VALUE& gain = dlg->Table()[tableIndex(6, 2)];
    // 1000 + 65536 = 66536 has the low word 1000, the default, so no change may be listed.
    gain.nValue = 1000 + 0x10000; // the default's low 16 bits
    dlg->ListChanges(0);
    EXPECT_EQ(dlg->ListLines().at(1), QStringLiteral("0 parameters are changed"));
    // 0xFFFB is 65531, as a signed word -5, shown with one decimal as -0.5.
    gain.nValue = 0xFFFB;
    dlg->ListChanges(0);
    EXPECT_EQ(dlg->ListLines().at(0), QStringLiteral("AO1 Gain : Default:100.0, Value:-0.5"));
}

// Changes one ordinary value, sets a terminal to its default and touches three entries that must
// not be written, then compares the driver's calls with the list worked out from the model.
TEST_F(WizardHostTest, InstallWritesBothPassesInOrder)
{
    addDrive();
    auto dlg = makeHost();
    dlg->Table()[tableIndex(2, 10)].nValue = 6;  // a changed value
    dlg->Table()[tableIndex(5, 66)].nValue = 2;  // a terminal at its default: written twice
    dlg->Table()[tableIndex(0, 1)].nValue = 77;  // maker-only group: never
    dlg->Table()[tableIndex(2, 17)].nValue = 5;  // read-only: never
    dlg->Table()[tableIndex(1, 91)].nValue = 1;  // 0x4000: never
    dlg->ListChanges(0);
    driver.clearCalls();
    runInstall(*dlg);

    // Names (2,10) alone: the terminal appears twice without it, and the other three changes must
    // leave no trace in the writes.
    const std::vector<Write> expected = expectedWrites({{address(2, 10), 6}});
    EXPECT_EQ(writes(), expected);
    const QStringList lines = dlg->ListLines();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.at(lines.size() - 3), QStringLiteral("TCP_127.0.0.3 : Download parameters"));
    EXPECT_EQ(lines.at(lines.size() - 2), QStringLiteral("Drive : TCP_127.0.0.3 Download Parameter completed "));
    EXPECT_EQ(lines.last(), QStringLiteral("Success : %1  Fail : 0").arg(expected.size()));
    // The range is not the number of writes, which is 84 + 5 + 1 = 90. It agrees with the 89
    // parameters of the table plus the four values changed above, those that are not written
    // included.
    EXPECT_THAT(frame.progress, ElementsAre("range 0 93", "show", "hide"));
    EXPECT_TRUE(dlg->InstallButton()->isEnabled());
    EXPECT_TRUE(dlg->CancelButton()->isEnabled());

    // Install again afterwards.
    driver.clearCalls();
    // The first install leaves the table as it was, so the second makes the same writes again.
    runInstall(*dlg);
    EXPECT_EQ(writes(), expected);
}

// The terminal rule depends on the model name. SetStation is called again without LoadSpecs, so
// the TM6 table stays and the name alone makes the difference.
TEST_F(WizardHostTest, NoTerminalRuleForAModelNameWithAFive)
{
    addDrive();
    auto dlg = makeHost();
    EXPECT_EQ(dlg->IsTerminalAddress(address(5, 65)), 1);
    EXPECT_EQ(dlg->IsTerminalAddress(address(5, 70)), 0) << "P6 is not a shown input";
    dlg->SetStation("TM5", "1.00", "1.00");
    EXPECT_EQ(dlg->IsTerminalAddress(address(5, 65)), 0);
}

// Three addresses that cannot be written: negative, zero and one past the 16-bit range. The
// entries must drop out without disturbing the order of the rest.
TEST_F(WizardHostTest, EntriesWithoutAnAddressAreNeverWritten)
{
    addDrive();
    auto dlg = makeHost();
    dlg->Table()[tableIndex(1, 3)].nAddr = -1; // no bus address
    dlg->Table()[tableIndex(1, 4)].nAddr = 0;  // unused entry
    dlg->Table()[tableIndex(1, 6)].nAddr = 0x10000;
    dlg->ListChanges(0);
    driver.clearCalls();
    runInstall(*dlg);
    std::vector<Write> expected = expectedWrites({});
    // Removes by address, which would take out a pass 2 write as well as the default of pass 1.
    std::erase_if(expected, [](const Write& w) {
        return w.address == address(1, 3) || w.address == address(1, 4) || w.address == address(1, 6);
    });
    EXPECT_EQ(writes(), expected);
}

// Both refusals come before the first write, and Install is enabled again afterwards so the user
// can retry.
TEST_F(WizardHostTest, InstallRefusals)
{
    struct Case {
        const char* name;
        bool registered;
        bool polled;
        QString line;
    };
    const std::vector<Case> cases = {
        {"unregistered key", false, false, QStringLiteral("TCP_127.0.0.3 is a wrong Drive Name")},
        {"not yet polled", true, false, QStringLiteral("Drive : TCP_127.0.0.3\nStatus is Communication Error")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty registry, otherwise the first drive would still be there
        // for the next.
        registry.RemoveAll();
        if (c.registered)
            addDrive(kKey, c.polled);
        auto dlg = makeHost();
        dlg->ListChanges(0);
        driver.clearCalls();
        runInstall(*dlg);
        EXPECT_THAT(writes(), IsEmpty());
        EXPECT_EQ(dlg->ListLines().last(), c.line);
        EXPECT_TRUE(dlg->InstallButton()->isEnabled());
    }
}

// A drive that does not answer does not stop the install: all 89 writes are tried and each failure
// gets a line.
TEST_F(WizardHostTest, WriteFailuresAreListedAndCounted)
{
    addDrive();
    auto dlg = makeHost();
    dlg->ListChanges(0);
    driver.setSilent(kKey, true);
    driver.clearCalls();
    runInstall(*dlg);
    const std::size_t total = expectedWrites({}).size();
    const QStringList lines = dlg->ListLines();
    EXPECT_EQ(lines.last(), QStringLiteral("Success : 0  Fail : %1").arg(total));
    EXPECT_TRUE(lines.contains(QStringLiteral("[DRV] Cmd Frequency : Write Fail\n")));
    // A terminal is written in both passes, so its failure is listed twice.
    EXPECT_EQ(lines.count(QStringLiteral("[IN] P1 Define : Write Fail\n")), 2);
}

// Here the call itself is turned down before it becomes a write. Such calls count neither as
// success nor as failure, so both totals stay 0.
TEST_F(WizardHostTest, CallsTheDispatcherRefusesAreNotCounted)
{
    addDrive();
    auto dlg = makeHost();
    dlg->ListChanges(0);
    driver.setResult(0, "SetValue", 1);
    runInstall(*dlg);
    EXPECT_EQ(dlg->ListLines().last(), QStringLiteral("Success : 0  Fail : 0"));
}

// The observer is told a path just before it is opened, so an empty list proves that a name was
// turned down before the file was touched.
TEST_F(WizardHostTest, LoaderRules)
{
    std::vector<std::string> opened;
    CWizardPlugin::SetOpenObserver([&](const std::string& path) { opened.push_back(path); });
    installPlugin("Wizard_tm6.so");
    // Unsafe names never reach dlopen, whatever the folder holds.
    for (const char* name : {"../TM6", "TM6/x", "TM6 ", ""}) {
        CWizardPlugin plugin;
        EXPECT_EQ(plugin.Load(name), CWizardPlugin::LoadResult::NotLoadable) << name;
    }
    EXPECT_THAT(opened, IsEmpty());

    // Without case, by absolute path.
    {
        CWizardPlugin plugin;
        EXPECT_EQ(plugin.Load("TM6"), CWizardPlugin::LoadResult::Loaded);
        ASSERT_EQ(opened.size(), 1u);
        // The path holds the file's real spelling, not the one made from the model name.
        EXPECT_EQ(opened[0], (home.path() / "Wizard_tm6.so").string());
    }

    // A module without the entry point, and a text file so named.
    installPlugin("Wizard_NOEXP.so", WIZARD_NOEXPORT_PLUGIN);
    // The name passes and the file exists, so the failure comes from opening it.
    home.write("Wizard_TEXT.so", "not a module\n");
    {
        CWizardPlugin plugin;
        EXPECT_EQ(plugin.Load("NOEXP"), CWizardPlugin::LoadResult::NoExport);
        // With no entry point Show returns 1 without calling anything, so the null arguments do no
        // harm.
        EXPECT_EQ(plugin.Show(nullptr, nullptr, nullptr, "English"), 1);
    }
    {
        CWizardPlugin plugin;
        EXPECT_EQ(plugin.Load("TEXT"), CWizardPlugin::LoadResult::NotLoadable);
    }

    // Only the program folder counts: not the working folder.
    const std::filesystem::path elsewhere = home.path() / "work";
    std::filesystem::create_directory(elsewhere);
    std::filesystem::copy_file(WIZARD_TEST_PLUGIN, elsewhere / "Wizard_OTHER.so",
                               std::filesystem::copy_options::overwrite_existing);
    const auto old = std::filesystem::current_path();
    // The working folder belongs to the whole process, so it is put back below for the tests that
    // follow.
    std::filesystem::current_path(elsewhere);
    {
        CWizardPlugin plugin;
        EXPECT_EQ(plugin.Load("OTHER"), CWizardPlugin::LoadResult::NotLoadable);
    }
    std::filesystem::current_path(old);
}

// Three ways for the plug-in not to run, all with result 1; they differ in whether the user sees a
// message and whether a file is opened.
TEST_F(WizardHostTest, RunWizardPluginMessages)
{
    addDrive();
    installPlugin("Wizard_NOEXP.so", WIZARD_NOEXPORT_PLUGIN);
    // No plug-in for the model: WizardMsg.
    {
        // The folder holds only the NOEXP plug-in at this point, so the TM6 dialog finds none.
        auto dlg = makeHost();
        prompts.expectMessage("Drive does not  service Wizard", PromptAnswer::Ok);
        EXPECT_EQ(dlg->RunWizardPlugin(), 1);
        EXPECT_EQ(prompts.pending(), 0u);
    }
    // A module without ShowWizardEx: 1, no message.
    {
        auto dlg = makeHost();
        // Changes the model name but keeps the loaded TM6 table, so the run gets as far as the
        // plug-in. No message is expected; an unexpected one would show in the failures at the
        // end.
        dlg->SetStation("NOEXP", "1.00", "1.00");
        EXPECT_EQ(dlg->RunWizardPlugin(), 1);
    }
    // A model without a data file: no table, WizardMsg, nothing loaded.
    {
        std::vector<std::string> opened;
        CWizardPlugin::SetOpenObserver([&](const std::string& path) { opened.push_back(path); });
        // The plug-in file is there, so the empty list of opened paths shows that the missing
        // table alone stops the run.
        installPlugin("Wizard_RK9.so");
        auto dlg = makeHost("RK9");
        EXPECT_EQ(dlg->TableSize(), 0);
        prompts.expectMessage("Drive does not  service Wizard", PromptAnswer::Ok);
        EXPECT_EQ(dlg->RunWizardPlugin(), 1);
        EXPECT_THAT(opened, IsEmpty());
    }
    EXPECT_THAT(prompts.failures(), IsEmpty());
}

// A plain QDialog closes on Escape and clicks its default button on Return or Enter. The host must
// do neither, or a stray key could end it or start writing to the drive.
TEST_F(WizardHostTest, NoDialogKeyEndsTheHost)
{
    addDrive();
    auto dlg = makeHost();
    dlg->ListChanges(0);
    dlg->show();
    for (const int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(dlg.get(), &press);
    }
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_THAT(writes(), IsEmpty());
}

// ---- The command ---------------------------------------------------------

TEST_F(WizardHostTest, CommandNeedsARegisteredDrive)
{
    std::vector<std::string> opened;
    CWizardPlugin::SetOpenObserver([&](const std::string& path) { opened.push_back(path); });
    installPlugin("Wizard_tm6.so");
    ::setenv("CORVANE_WIZARD_TEST_AUTO", "0", 1);
    // Three keys that lead to no drive: an empty one, one that is not a station key, and a
    // well-formed one that is not registered. Each ends with -1 before a plug-in is opened.
    frame.key = "";
    EXPECT_EQ(RunWizardCommand(frame), -1);
    frame.key = "Keypad";
    EXPECT_EQ(RunWizardCommand(frame), -1);
    frame.key = kKey; // not registered
    EXPECT_EQ(RunWizardCommand(frame), -1);
    EXPECT_THAT(opened, IsEmpty());
}

// A name in the language table for the drive's code version means the wizard does not serve it.
// The name goes in front of the message, and the plug-in is not opened.
TEST_F(WizardHostTest, CommandRefusesANamedCodeVersion)
{
    addDrive();
    std::vector<std::string> opened;
    CWizardPlugin::SetOpenObserver([&](const std::string& path) { opened.push_back(path); });
    installPlugin("Wizard_tm6.so");
    frame.overrides[{"Code Version Name", "1"}] = "OldCode";
    prompts.expectMessage("OldCode Drive does not  service Wizard", PromptAnswer::Ok);
    EXPECT_EQ(RunWizardCommand(frame), -1);
    EXPECT_THAT(opened, IsEmpty());
    EXPECT_EQ(prompts.pending(), 0u);
}

// The command returns -1 when the wizard was cancelled. Otherwise it shows the host and returns
// that dialog's result; Rejected is 0, so the two can be told apart.
TEST_F(WizardHostTest, CommandShowsTheHostOnlyAfterInstall)
{
    addDrive();
    installPlugin("Wizard_tm6.so");
    ::setenv("CORVANE_WIZARD_TEST_AUTO", "1", 1);
    ::setenv("CORVANE_WIZARD_TEST_CANCEL", "1", 1);
    EXPECT_EQ(RunWizardCommand(frame), -1) << "a wizard that was not finished shows no host";

    ::setenv("CORVANE_WIZARD_TEST_CANCEL", "0", 1);
    QStringList shown;
    // Queued before the command because the command blocks; it fires in the event loop of the host
    // dialog and closes it from there.
    QTimer::singleShot(0, [&] {
        auto* host = qobject_cast<CWizardInstallDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(host, nullptr);
        shown = host->ListLines();
        host->CancelButton()->click();
    });
    EXPECT_EQ(RunWizardCommand(frame), QDialog::Rejected);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.first(), QStringLiteral("Maker Password : Default:0, Value:1"));
}

// Closing the program while the plug-in's dialog is open has to end the whole command, without the
// host coming up on a window that is going away.
TEST_F(WizardHostTest, CloseDuringThePluginDialogEndsWithoutHost)
{
    addDrive();
    installPlugin("Wizard_tm6.so");
    // The stub's own dialog: the frame's close rejects the active modal
    // dialog with the closing flag set.
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        EXPECT_EQ(modal->objectName(), QStringLiteral("id2003"));
        modal->findChild<QPushButton*>(QStringLiteral("id1001"))->click();
        // The flag is set before reject(), because the command goes on as soon as the dialog ends
        // and must find it set by then.
        frame.closing = true;
        qobject_cast<QDialog*>(modal)->reject();
    });
    EXPECT_EQ(RunWizardCommand(frame), -1);
    // No modal dialog is left behind, the host's included.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
} // namespace corvane::wizardhost::testing
