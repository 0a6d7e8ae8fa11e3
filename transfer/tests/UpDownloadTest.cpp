// The up/download dialog: its labels, Start without a path, a worker that
// cannot start, a drive job's lifecycle on the worker, and the keypad
// transfers through a fake keypad with real parameter files.
#include "SmallModel.h"

#include "corvane/connections/ProgramServices.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/transfer/DlgUpDownload.h"
#include "corvane/transfer/ThreadUpDownload.h"
#include "corvane/transfer/TransferFrame.h"
#include "hxParmMan.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <system_error>

using namespace corvane;
using namespace corvane::transfer;

namespace {

// Runs CDlgUpDownload against two fakes, one for the program services and one for the transfer
// frame, with scripted answers to its prompts. Each test sets the fakes' fields, drives the dialog
// through its public calls, and then checks its widgets, the prompts shown and what the fake
// keypad recorded. Both fakes belong to the test object and are shared by the tests, so init()
// installs them and cleanup() removes them and resets the fields that tests change. Drive jobs go
// through the worker and end with a signal, while the keypad round trip calls the transfer methods
// directly.
class FakeServices : public connections::IProgramServices
{
public:
    std::map<std::pair<std::string, std::string>, std::string> texts;
    connections::ProgramFlags flags;
    std::string GetModelName(int code) const override { return code == 11 ? "RK4" : "TM6"; }
    int FindModelId(std::string_view) const override { return -1; }
    void AddEventLog(std::string_view) override {}
    void Trace(std::string_view) override {}
    std::string GetLanguageText(std::string_view s, std::string_view k) const override
    {
        // A text that was not set comes back empty, and the label rows without texts then expect
        // the built-in wording.
        auto it = texts.find({std::string(s), std::string(k)});
        return it == texts.end() ? std::string() : it->second;
    }
    connections::ProgramFlags &Flags() override { return flags; }
    connections::CParmOnlineMap *Registry() override { return nullptr; }
    void RebuildChannelNodes(int) override {}
    void OnStationListChanged(int) override {}
};

// Plays the main window and the keypad at once. Reads come from regs, while writes and stored
// values are only recorded, so a test can compare them afterwards.
class FakeFrame : public ITransferFrame
{
public:
    std::string key = "TCP_127.0.0.2";
    bool keypadConnected = true;
    bool bound = true;
    smallmodel::Spec spec = smallmodel::SmallModel();
    std::map<int, int> regs;                 // keypad registers by address
    std::vector<std::pair<int, int>> writes; // keypad writes
    std::map<int, S_PARM_VALUE> stored;
    // Sized from spec, so it has to stay declared after spec: members are initialised in
    // declaration order.
    std::vector<S_PARM_VALUE> values = std::vector<S_PARM_VALUE>(spec.Size());

    QWidget *Window() override { return nullptr; }
    std::string CurrentStationKey() const override { return key; }
    int CurrentBusType() const override { return 0; }
    bool MakerFlag() const override { return false; }
    bool KeypadConnected() const override { return keypadConnected; }
    KeypadInfo KeypadSnapshot() const override
    {
        KeypadInfo k;
        // An unbound keypad gives a default KeypadInfo, without parameter table or values.
        if (!bound)
            return k;
        k.bound = true;
        k.modelCode = 11;
        k.version = 0x0102;
        k.parmTotal = 9;
        // Points into this frame's own spec, so the snapshot may not outlive the frame; the
        // values, by contrast, are copied.
        k.paraSpec = &spec.spec;
        k.values = values;
        return k;
    }
    int KeypadGetValue(S_POINT_VAL *r) override
    {
        // An address that was never filled reads as 0 with success, because operator[] inserts a
        // zero entry. A read therefore cannot fail here.
        r->value = regs[r->registerAddress];
        r->error = 0;
        r->status = 0;
        return 0;
    }
    int KeypadSetValue(S_POINT_VAL *r) override
    {
        // Keeps the order and any repeats, but leaves regs alone: a later read still returns the
        // old value.
        writes.emplace_back(r->registerAddress, r->value);
        return 0;
    }
    void KeypadStore(int index, S_PARM_VALUE e) override { stored[index] = e; }
    void ProgressRange(int, int) override {}
    void ProgressPos(int) override {}
    void ProgressShow(bool) override {}
    std::string ModelName(int code) const override { return code == 11 ? "RK4" : "TM6"; }
};

// Throws the error that std::thread itself raises when the system has no thread left, so the
// failure path runs without exhausting anything.
std::thread refusingThreadMaker(CThreadUpDownload &)
{
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

void noWait(int) {}

} // namespace

class UpDownloadTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and before each data row, so each row of
    // labels() starts with the fakes installed.
    void init()
    {
        connections::installProgramServices(&m_services);
        installTransferFrame(&m_frame);
        CDlgUpDownload::SetSleeper(&noWait);
    }
    // Also runs after a failed check, so values left by one test do not reach the next. The
    // pointers are taken out before the fields are reset.
    void cleanup()
    {
        installTransferFrame(nullptr);
        connections::installProgramServices(nullptr);
        m_services.texts.clear();
        m_frame.key = "TCP_127.0.0.2";
        m_frame.keypadConnected = true;
        m_frame.bound = true;
        m_frame.regs.clear();
        m_frame.writes.clear();
        m_frame.stored.clear();
        CThreadUpDownload::SetThreadMaker(nullptr);
    }

    void labels_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("withTexts");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("cancel");
        // Given as UTF-8 bytes, so the expected label does not depend on the encoding of this
        // source file.
        const QString file = QString::fromUtf8("\xED\x8C\x8C\xEC\x9D\xBC");
        QTest::newRow("drive up") << "TCP_127.0.0.2" << 0 << false << "Upload : Drive -> " + file
                                  << "TCP_127.0.0.2 - Upload" << "Cancel Upload";
        QTest::newRow("drive down") << "RTU_1" << 1 << false << "Download : " + file + " -> Drive"
                                    << "RTU_1 - Download" << "Cancel Download";
        QTest::newRow("keypad up") << "Keypad" << 0 << false << "Upload : Keypad -> " + file
                                   << "Keypad - Upload" << "Cancel Upload";
        QTest::newRow("keypad down") << "Keypad" << 1 << false << "Download : " + file + " -> Keypad"
                                     << "Keypad - Download" << "Cancel Download";
        // The two rows with texts use different message keys: Msg03 for keypad upload and Msg02
        // for drive download. A mix-up of direction or device would show the wrong label.
        QTest::newRow("keypad up, texts") << "Keypad" << 0 << true << "Keypad to file"
                                          << "Keypad - Up" << "Stop up";
        QTest::newRow("drive down, texts") << "TCP_1" << 1 << true << "File to drive"
                                           << "TCP_1 - Down" << "Stop down";
    }
    void labels()
    {
        QFETCH(QString, key);
        QFETCH(int, direction);
        QFETCH(bool, withTexts);
        QFETCH(QString, label);
        QFETCH(QString, caption);
        QFETCH(QString, cancel);
        if (withTexts) {
            const std::string s = "Dialog Up/Download";
            m_services.texts = {{{s, "Msg03"}, "Keypad to file"}, {{s, "Msg02"}, "File to drive"},
                                {{s, "Title01"}, "Up"},           {{s, "Title02"}, "Down"},
                                {{s, "UpCancel"}, "Stop up"},     {{s, "DownCancel"}, "Stop down"}};
        }
        // Set before the dialog is built, since label, caption and button text are compared
        // straight after construction.
        m_frame.key = key.toStdString();
        CDlgUpDownload dlg(nullptr, direction);
        QCOMPARE(dlg.DirectionLabel(), label);
        QCOMPARE(dlg.windowTitle(), caption);
        QCOMPARE(dlg.CancelButton()->text(), cancel);

        // Browse: the English built-in title, save for an upload, no
        // overwrite question.
        testkit::ScriptedPrompt prompts;
        if (direction == 0)
            prompts.expectSaveFile("", "/tmp/chosen.hxp");
        else
            prompts.expectOpenFile("", "/tmp/chosen.hxp");
        dlg.OnBrowse();
        const auto records = prompts.prompts();
        QCOMPARE(records.size(), std::size_t(1));
        // The title is checked only for the built-in wording. Key "RTU_1" with direction 1 gives
        // "RTU_1 - Download : File -> Drive"; the Keypad rows expect "Drive" in the title as well.
        if (!withTexts)
            QCOMPARE(QString::fromStdString(records[0].title),
                     key + (direction == 0 ? " - Upload : Drive -> File"
                                           : " - Download : File -> Drive"));
        QCOMPARE(records[0].request.filter, std::string("Parameter File (*.hxp)|*.hxp||"));
        QCOMPARE(records[0].request.defaultExtension, std::string("hxp"));
        QVERIFY(!records[0].request.overwritePrompt);
        QCOMPARE(dlg.Path(), QStringLiteral("/tmp/chosen.hxp"));
    }

    void emptyPathStartsNothing()
    {
        testkit::ScriptedPrompt prompts;
        prompts.expectMessage("Insert File name", PromptAnswer::Ok);
        CDlgUpDownload dlg(nullptr, 0);
        dlg.OnStart();
        QVERIFY(!dlg.IsBusy());
        QVERIFY(dlg.CancelButton()->isHidden());
        QVERIFY(dlg.StartButton()->isEnabled());
        QVERIFY(prompts.failures().empty());
    }

    // The exception from the thread maker has to be caught inside OnStart(), which must show the
    // message and return the dialog to idle. The check on pending() proves that the prompt really
    // appeared.
    void workerThatCannotStart()
    {
        testkit::ScriptedPrompt prompts;
        prompts.expectMessage("did not start", PromptAnswer::Ok);
        CThreadUpDownload::SetThreadMaker(&refusingThreadMaker);
        CDlgUpDownload dlg(nullptr, 0);
        dlg.SetPath(QStringLiteral("/tmp/never.hxp"));
        dlg.OnStart();
        QVERIFY(!dlg.IsBusy());
        QVERIFY(dlg.StartButton()->isEnabled());
        QVERIFY(dlg.CancelButton()->isHidden());
        QVERIFY(prompts.failures().empty());
        QCOMPARE(prompts.pending(), std::size_t(0));
    }

    // A drive job on the worker: busy with only Cancel, then idle again;
    // Escape and Enter do nothing; a close while busy waits for the job.
    void driveJobLifecycle()
    {
        testkit::ScriptedPrompt prompts;
        prompts.expectMessage("TCP_127.0.0.2 is a wrong drive name", PromptAnswer::Ok);
        CDlgUpDownload dlg(nullptr, 1);
        dlg.SetPath(QStringLiteral("/tmp/never.hxp"));
        dlg.show();
        // Created before OnStart(), so that the signal cannot be missed however soon the job ends.
        QSignalSpy ended(&dlg, &CDlgUpDownload::jobEnded);
        dlg.OnStart();
        QVERIFY(dlg.IsBusy());
        QVERIFY(!dlg.StartButton()->isEnabled());
        QVERIFY(!dlg.CloseButton()->isEnabled());
        QVERIFY(!dlg.BrowseButton()->isEnabled());
        QVERIFY(dlg.CancelButton()->isVisible());
        dlg.OnStart(); // a second start makes no second worker
        // By default QDialog closes on Escape and Enter presses its default button; the visibility
        // check after the job shows that neither closed the dialog.
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QTest::keyClick(&dlg, Qt::Key_Return);
        QVERIFY(ended.wait(5000));
        // One signal for two OnStart() calls: the second call was ignored, not queued as another
        // job.
        QCOMPARE(ended.count(), 1);
        QVERIFY(!dlg.IsBusy());
        QVERIFY(dlg.isVisible());
        QVERIFY(dlg.StartButton()->isEnabled());
        QVERIFY(dlg.CancelButton()->isHidden());
        QVERIFY(prompts.failures().empty());

        // Close while busy: the dialog ends once the job has ended.
        prompts.expectMessage("wrong drive name", PromptAnswer::Ok);
        dlg.OnStart();
        // The request to close is remembered, not refused: the dialog stays visible until the job
        // ends, then closes with Rejected and no second call.
        dlg.reject();
        QVERIFY(dlg.isVisible());
        QVERIFY(ended.wait(5000));
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
    }

    void keypadRoundTrip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pad.hxp"));
        m_frame.key = "Keypad";
        // Gives each parameter its own value, so a swapped address would show. Group 1, code 1 has
        // address 1 * 256 + 1 + 4096 = 4353 and value 3000 + 100 + 1 = 3101.
        for (int g = 0; g < m_frame.spec.spec.nGroup; ++g)
            for (const S_PARA_INFO &p : m_frame.spec.parms[g])
                m_frame.regs[g * 256 + p.nCode + 4096] = 3000 + g * 100 + p.nCode;
        {
            CDlgUpDownload up(nullptr, 0);
            up.SetPath(path);
            QCOMPARE(up.UploadFromKeypad(), 0);
        }
        S_PARM_FILE_INFO info{};
        QCOMPARE(GetParmFileInfo(path.toUtf8().constData(), &info), 0);
        // Both versions in the file come from the one version in the keypad snapshot.
        QCOMPARE(info.nDataFileVer, 0x0102);
        QCOMPARE(info.nCodeVer, 0x0102);
        QCOMPARE(info.nModelCode, 11);
        // Index 101 holds group 1, code 1, so the value and the address have to match the register
        // filled above.
        QCOMPARE(info.pValue[101].nValue, 3101);
        QCOMPARE(info.pValue[101].nAddr, 4096 + 257);
        // GetParmFileInfo() hands over the value array, and the caller has to release it with this
        // function.
        hx_free_parm(info.pValue);
        // Six different indices were stored during the upload; a repeated index would count once,
        // since stored is a map.
        QCOMPARE(m_frame.stored.size(), std::size_t(6));

        CDlgUpDownload down(nullptr, 1);
        down.SetPath(path);
        QCOMPARE(down.DownloadToKeypad(), 0);
        // The download writes four parameters, fewer than the six stored, in ascending address
        // order. The comparison covers the whole list, so an extra, repeated or reordered write
        // fails, and so would any write made during the upload.
        const std::vector<std::pair<int, int>> expected = {
            {4096 + 1, 3001}, {4096 + 2, 3002}, {4096 + 257, 3101}, {4096 + 267, 3111}};
        QCOMPARE(m_frame.writes, expected);
    }

    void keypadMissingOrUnbound()
    {
        m_frame.key = "Keypad";
        // Each pass breaks one condition alone: 0 is a bound keypad that is not connected, 1 is a
        // connected keypad that is not bound. Both have to give the same message.
        for (int unbound : {0, 1}) {
            testkit::ScriptedPrompt prompts;
            prompts.expectMessage("Keypad Communication Status is Error", PromptAnswer::Ok);
            m_frame.keypadConnected = unbound != 0;
            m_frame.bound = unbound == 0;
            CDlgUpDownload dlg(nullptr, 0);
            dlg.SetPath(QStringLiteral("/tmp/never-written.hxp"));
            dlg.OnStart();
            // Checked without waiting for a signal, so the message has to come from within
            // OnStart() itself.
            QVERIFY(prompts.failures().empty());
            QCOMPARE(prompts.pending(), std::size_t(0));
        }
    }

private:
    FakeServices m_services;
    FakeFrame m_frame;
};

QTEST_MAIN(UpDownloadTest)
#include "UpDownloadTest.moc"
