// The language dialog and the language switch, in a throw-away program folder.
#include "corvane/shell/DlgConfigLanguage.h"
#include "corvane/shell/LanguageSwitch.h"

#include <corvane/connections/CommConfig.h>
#include <corvane/lang/LangIni.h>
#include <corvane/testkit/ScriptedPrompt.h>
#include <corvane/testkit/TempProgramFolder.h>

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QtTest>

#include <filesystem>
#include <memory>

using corvane::connections::CCommConfig;
using corvane::lang::CLangIni;
using corvane::shell::CDlgConfigLanguage;
using corvane::testkit::PromptKind;
namespace fs = std::filesystem;

// Runs the language dialog and switchLanguage against real ini files in a temporary program
// folder. That folder is shared by all the tests, so each one first rebuilds Lang/ through
// makeLang. A dialog is then built from a text table and a callback naming the current language,
// and it is shown before its widgets are read. The tests of switchLanguage go without a dialog and
// follow the effects on the current name, the configuration, the loaded texts and the apply
// callback. The system language hook outlives a single test, which is why cleanup resets it.
class DlgConfigLanguageTest : public QObject
{
    Q_OBJECT

private:
    // Held by pointer so that the folder comes into being in initTestCase and then stays the same
    // for the whole run.
    std::unique_ptr<corvane::testkit::TempProgramFolder> m_home;

    // Makes Lang/ hold exactly these files (and folders, for names ending in '/').
    void makeLang(const QStringList &entries)
    {
        // Clearing first keeps files of an earlier test, such as Deutsch.ini, out of the next
        // list. A missing folder is no error for remove_all.
        fs::remove_all(m_home->path() / "Lang");
        fs::create_directories(m_home->path() / "Lang");
        for (const QString &entry : entries) {
            const std::string name = "Lang/" + entry.toStdString();
            if (entry.endsWith('/'))
                fs::create_directories(m_home->path() / name);
            else
                m_home->write(name, "[Dialog Language]\nTitle=" + entry.toStdString() + "\n");
        }
    }

    static QStringList listed(const CDlgConfigLanguage &dialog)
    {
        // The items are kept in list order, so comparisons with this result check the order as
        // well as the names.
        QStringList items;
        for (int i = 0; i < dialog.languageList()->count(); ++i)
            items << dialog.languageList()->itemText(i);
        return items;
    }

    static QPushButton *button(const CDlgConfigLanguage &dialog, int index)
    {
        // Buttons are told apart only by their order among the dialog's children: 0 is OK and 1 is
        // Close. Another button placed before them would shift the index in every test that
        // clicks.
        return dialog.findChildren<QPushButton *>().at(index);
    }

private slots:
    void initTestCase()
    {
        // The program folder is fixed at its first use in the process.
        m_home = std::make_unique<corvane::testkit::TempProgramFolder>();
    }

    // Qt Test calls this after each test function and each data row, so a system language set by
    // one row cannot reach the next.
    void cleanup() { corvane::shell::setSystemLanguageHook({}); }

    void listsFilesEndingInLowerCaseIni()
    {
        // Each rejected entry fails for its own reason: X.INI by the case of its ending, y.ini
        // because it is a folder, notes.txt by another ending. Accepted names are listed without
        // ".ini".
        makeLang({"English.ini", "KOREAN.ini", "X.INI", "y.ini/", "notes.txt"});
        CLangIni texts;
        CDlgConfigLanguage dialog(texts, [] { return std::string("English"); });
        dialog.show();
        QCOMPARE(listed(dialog), QStringList({"English", "KOREAN"}));
        QVERIFY(dialog.languageList()->isEnabled());
    }

    void preselection_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("systemLanguage");
        QTest::addColumn<QString>("selected");

        const QStringList both{"English.ini", "KOREAN.ini"};
        // The system language is Korean here too, which shows that a match with the current
        // language wins over it.
        QTest::newRow("current without case") << both << "english" << 1042 << "English";
        // Without a match the system decides: 1042 selects KOREAN, another value selects English.
        QTest::newRow("no match, Korean system") << both << "german" << 1042 << "KOREAN";
        QTest::newRow("no match, other system") << both << "german" << 1031 << "English";
        // The fallback does not move on to whatever is listed. With English absent nothing is
        // selected, although KOREAN is there.
        QTest::newRow("no match, English not listed")
            << QStringList{"KOREAN.ini"} << "german" << 1033 << "";
    }

    void preselection()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, current);
        QFETCH(int, systemLanguage);
        QFETCH(QString, selected);

        makeLang(files);
        // Set before the dialog exists, so that the preselection already sees it.
        corvane::shell::setSystemLanguageHook([systemLanguage] { return systemLanguage; });
        CLangIni texts;
        CDlgConfigLanguage dialog(texts, [current] { return current.toStdString(); });
        dialog.show();
        QCOMPARE(dialog.languageList()->currentText(), selected);
        // An empty currentText could also come from an item without text, so the index is checked
        // to prove that nothing is selected.
        QCOMPARE(dialog.languageList()->currentIndex() >= 0, !selected.isEmpty());
    }

    void emptyFolderDisablesTheList()
    {
        // Neither entry counts as a language, so the folder has contents but the list stays empty.
        makeLang({"English.INI", "sub.ini/"});
        CLangIni texts;
        CDlgConfigLanguage dialog(texts, [] { return std::string("English"); });
        dialog.show();
        QCOMPARE(dialog.languageList()->count(), 0);
        QVERIFY(!dialog.languageList()->isEnabled());
        // OK still works without a selection: the dialog is accepted and language() gives the
        // current language.
        button(dialog, 0)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(QString::fromStdString(dialog.language()), QString("English"));
    }

    void okAndCloseReturnTheChoice()
    {
        makeLang({"English.ini", "KOREAN.ini"});
        CLangIni texts;
        std::string current = "english";
        // The test never changes current, and the dialog leaves it alone too. After KOREAN was
        // accepted the callback therefore still answers "english", and the second show starts from
        // that.
        CDlgConfigLanguage dialog(texts, [&current] { return current; });

        // Another language: its name as listed.
        dialog.show();
        dialog.languageList()->setCurrentIndex(dialog.languageList()->findText("KOREAN"));
        button(dialog, 0)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(QString::fromStdString(dialog.language()), QString("KOREAN"));

        // The same language in another case: the name stays as it was. The
        // dialog is reused and reads the current language again.
        dialog.show();
        // Read before any button is pressed: showing the dialog again has already replaced the
        // earlier answer KOREAN.
        QCOMPARE(QString::fromStdString(dialog.language()), QString("english"));
        QCOMPARE(dialog.languageList()->currentText(), QString("English"));
        // The selected item reads "English", yet the result keeps the caller's spelling "english".
        // Returning the item text would look like a change of language.
        button(dialog, 0)->click();
        QCOMPARE(QString::fromStdString(dialog.language()), QString("english"));

        // Close keeps the current language.
        dialog.show();
        // Another entry is selected first, so the unchanged result shows that Close discards the
        // selection.
        dialog.languageList()->setCurrentIndex(dialog.languageList()->findText("KOREAN"));
        button(dialog, 1)->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(QString::fromStdString(dialog.language()), QString("english"));
    }

    void captions_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("expected"); // title, group, OK, Close

        // A row's expected texts are read by position in captions(), so their order has to match
        // the checks there.
        QTest::newRow("all keys") << "[Dialog Language]\nTitle=Sprache\nGroup01=Wahl\nOK=Gut\nClose=Zu\n"
                                  << QStringList{"Sprache", "Wahl", "Gut", "Zu"};
        // A key that is present but empty counts as a text, so Group01= gives an empty group
        // title. Title, OK and Close are absent and fall back to the built-in words.
        QTest::newRow("keys missing") << "[Dialog Language]\nGroup01=\n"
                                      << QStringList{"Language", "", "OK", "Close"};
    }

    void captions()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, expected);

        makeLang({"English.ini"});
        // The file lies beside Lang/ and not in it, so it does not show up as a language. Each
        // data row overwrites it.
        const std::string path = m_home->write("texts.ini", file.toStdString()).string();
        CLangIni texts;
        texts.SetFileName(path);
        QVERIFY(texts.Load());
        CDlgConfigLanguage dialog(texts, [] { return std::string("English"); });
        dialog.show();
        QCOMPARE(dialog.windowTitle(), expected[0]);
        QCOMPARE(dialog.findChild<QGroupBox *>()->title(), expected[1]);
        QCOMPARE(button(dialog, 0)->text(), expected[2]);
        QCOMPARE(button(dialog, 1)->text(), expected[3]);
    }

    void switchLoadsAndApplies()
    {
        // Starts from an empty folder because makeLang would write only a dialog title, while this
        // test needs menu texts of its own.
        makeLang({});
        m_home->write("Lang/English.ini", "[Popup Menu]\nAdd=Add Drive\nDel=Delete Drive\n");
        m_home->write("Lang/Deutsch.ini", "[Popup Menu]\nAdd=Antrieb dazu\n");
        CLangIni texts;
        texts.SetFileName((m_home->path() / "Lang/English.ini").string());
        QVERIFY(texts.Load());
        CCommConfig config;
        std::string current = "English";
        int applied = 0;
        const auto apply = [&applied] { ++applied; };
        // Evaluated anew at each call, so the same check serves before and after the switch.
        const auto commonChanged = [&config] {
            return config.Read([](const CCommConfig::Data &d) {
                return d.isChanged(CCommConfig::CommonChanged);
            });
        };

        // The same language in another case changes nothing.
        QVERIFY(!corvane::shell::switchLanguage("ENGLISH", current, config, texts, apply));
        // Even the spelling stays: "ENGLISH" does not replace "English".
        QCOMPARE(QString::fromStdString(current), QString("English"));
        QVERIFY(!commonChanged());
        QCOMPARE(applied, 0);

        // A successful switch updates the caller's name and the configuration, marks the common
        // settings as changed and calls apply exactly once.
        QVERIFY(corvane::shell::switchLanguage("Deutsch", current, config, texts, apply));
        QCOMPARE(QString::fromStdString(current), QString("Deutsch"));
        QCOMPARE(QString::fromStdString(config.GetLanguage()), QString("Deutsch"));
        QVERIFY(commonChanged());
        QCOMPARE(applied, 1);
        QCOMPARE(QString::fromStdString(texts.GetString("Popup Menu", "Add")), QString("Antrieb dazu"));
        // Deutsch.ini has no Del key. Its texts are laid over the loaded ones, so the English
        // entry remains where a translation is missing.
        QCOMPARE(QString::fromStdString(texts.GetString("Popup Menu", "Del")), QString("Delete Drive"));
    }

    void switchToMissingFileKeepsTexts()
    {
        makeLang({});
        m_home->write("Lang/English.ini", "[Popup Menu]\nAdd=Add Drive\n");
        CLangIni texts;
        texts.SetFileName((m_home->path() / "Lang/English.ini").string());
        QVERIFY(texts.Load());
        CCommConfig config;
        std::string current = "English";
        int applied = 0;

        // The prompt shows the full path, so this has to match character for character what
        // switchLanguage builds from the program folder.
        const std::string path = (m_home->path() / "Lang/Missing.ini").string();
        corvane::testkit::ScriptedPrompt prompts;
        // The answer is scripted before the call, because the message comes up while
        // switchLanguage is running.
        prompts.expectMessage("Unable to locate ini file: " + path, corvane::PromptAnswer::Ok);
        QVERIFY(!corvane::shell::switchLanguage("Missing", current, config, texts,
                                                [&applied] { ++applied; }));
        const auto asked = prompts.prompts();
        QCOMPARE(asked.size(), std::size_t(1));
        QVERIFY(asked[0].expected);
        QCOMPARE(QString::fromStdString(asked[0].text),
                 QString::fromStdString("Unable to locate ini file: " + path));
        // One prompt asked and none pending together mean that the message appeared exactly once.
        QCOMPARE(prompts.pending(), std::size_t(0));
        QCOMPARE(applied, 0);
        // The failed switch must not empty the table: the English text is still there.
        QCOMPARE(QString::fromStdString(texts.GetString("Popup Menu", "Add")), QString("Add Drive"));
    }
};

// QTEST_MAIN supplies a main() with the application object that widgets need. The .moc include
// below it is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(DlgConfigLanguageTest)
#include "DlgConfigLanguageTest.moc"
