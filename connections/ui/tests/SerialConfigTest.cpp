// The serial settings dialog on the recording fake driver and a program
// folder of its own: list mappings, what OK changes (channel calls, the
// ini file), a stored port that is absent, the port exclusion, a port in
// use, the keypad column, range messages, a port turned off through the
// main frame, and Autoscan's result.
#include "UiTestHost.h"

#include "FakeDriver.h"
#include "FakeServices.h"

#include "corvane/connectionsui/AddStationDialogs.h"
#include "corvane/connectionsui/ConnectionsUiRegistration.h"
#include "corvane/connectionsui/DlgSerialConfig.h"
#include "corvane/connectionsui/PortComboBox.h"
#include "corvane/testkit/ScriptedPrompt.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>
#include <sstream>

using corvane::PromptAnswer;
using corvane::connections::CCommConfig;
using corvane::connections::testing::FakeDriver;
using corvane::connectionsui::CDlgSerialConfig;
using corvane::connectionsui::CPortComboBox;
using corvane::connectionsui::testing::UiTestHost;
using corvane::connectionsui::testing::setText;
namespace connections = corvane::connections;
namespace testkit = corvane::testkit;

namespace {

std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The value of a key in a section of the ini text; "?" when missing.
std::string iniValue(const std::string &ini, const std::string &section, const std::string &key)
{
    std::istringstream in(ini);
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inSection = line == "[" + section + "]";
            continue;
        }
        if (inSection && line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return "?";
}

struct SerialFixture {
    testkit::TempProgramFolder home;
    connections::testing::FakeServices services;
    FakeDriver driver;
    UiTestHost host;
    std::unique_ptr<CDlgSerialConfig> dialog;

    // Stored RTU settings that the lists show as they are, on COM1; ports 1
    // and 3 present.
    SerialFixture()
    {
        ::setenv("CORVANE_COM1", (home.path() / "com1").c_str(), 1);
        ::setenv("CORVANE_COM3", (home.path() / "com3").c_str(), 1);
        ::setenv("CORVANE_COM7", (home.path() / "com7").c_str(), 1);
        home.write("com1", "");
        home.write("com3", "");
        CDlgSerialConfig::SetPortEnumerator([] { return std::vector<int>{1, 3}; });
        // An ini file of this folder (the program folder is fixed once per
        // process, and every case has a folder of its own).
        host.config.LoadProjectIni((home.path() / "hxConfig.ini").string());
        host.config.Modify([](CCommConfig::Data &d) {
            auto &r = d.rtuSettings;
            r.pollPeriodMs = 100;
            r.responseTimeoutMs = 1000;
            r.retryCount = 3;
            setText(r.comPort, "COM1");
            r.baudRate = 19200;
            r.parity = 2;
            r.dataBits = 8;
            r.stopBits = 0;
            r.flowControl = 0;
            r.rtsDelayBeforeMs = 0;
            r.rtsDelayAfterMs = 0;
            d.keypadSettings.responseTimeoutMs = 500;
            d.keypadSettings.retryCount = 2;
            d.setChanged(CCommConfig::RtuSettingsChanged);
            d.setChanged(CCommConfig::KeypadSettingsChanged);
        });
        host.config.SaveConfig();
        host.config.RegisterRtuChannel();
        driver.clearCalls();
    }
    ~SerialFixture()
    {
        dialog.reset();
        CDlgSerialConfig::SetPortEnumerator({});
    }

    CDlgSerialConfig &open()
    {
        dialog = std::make_unique<CDlgSerialConfig>(host);
        dialog->OnInitDialog();
        dialog->show();
        return *dialog;
    }
    template <class T = QWidget>
    T *control(int id)
    {
        return dialog->findChild<T *>(QString::number(id));
    }
    QString shown(int id) { return control<QComboBox>(id)->currentText(); }
    std::string ini() { return readFile(home.path() / "hxConfig.ini"); }
    std::vector<connections::testing::DriverCall> channelCalls()
    {
        std::vector<connections::testing::DriverCall> out;
        for (const auto &c : driver.calls())
            if (c.name == "MR_SaveChannel" || c.name == "MR_DelChannel")
                out.push_back(c);
        return out;
    }
    // Chooses a port entry as the user does.
    void choose(int link, const QString &text)
    {
        CPortComboBox *list = dialog->PortList(link);
        list->showPopup();
        const int index = list->findText(text);
        QVERIFY2(index >= 0, qPrintable(text));
        list->setCurrentIndex(index);
        list->hidePopup();
        emit list->activated(list->currentIndex());
    }
    void ok() { control<QPushButton>(3)->click(); }
};

} // namespace

class SerialConfigTest : public QObject
{
    Q_OBJECT

private slots:
    // Stored value, the entry shown, the value OK stores.
    void listMappings_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("after");
        QTest::newRow("baud 300") << "baud" << 300 << "1200" << 1200;
        QTest::newRow("baud 57600") << "baud" << 57600 << "56K" << 57600;
        QTest::newRow("baud 76800") << "baud" << 76800 << "76.8K" << 76800;
        QTest::newRow("baud 115200") << "baud" << 115200 << "115K" << 115200;
        QTest::newRow("stop 0") << "stop" << 0 << "1" << 0;
        QTest::newRow("stop 1") << "stop" << 1 << "1" << 0;
        QTest::newRow("stop 2") << "stop" << 2 << "2" << 2;
        QTest::newRow("data 9") << "data" << 9 << "7" << 7;
        QTest::newRow("retries 7") << "retry" << 7 << "2" << 2;
    }

    void listMappings()
    {
        QFETCH(QString, field);
        QFETCH(int, stored);
        QFETCH(QString, shown);
        QFETCH(int, after);
        SerialFixture f;
        auto member = [field](connections::S_SERIAL_SETTINGS &s) -> int & {
            return field == "baud" ? s.baudRate : field == "stop" ? s.stopBits : field == "data" ? s.dataBits : s.retryCount;
        };
        f.host.config.Modify([&](CCommConfig::Data &d) { member(d.rtuSettings) = stored; });
        f.open();
        const int id = field == "baud" ? 1021 : field == "stop" ? 1024 : field == "data" ? 1027 : 1015;
        QCOMPARE(f.shown(id), shown);
        f.ok();
        QVERIFY(!f.dialog->isVisible());
        QCOMPARE(f.host.config.Read([&](const CCommConfig::Data &d) {
            auto copy = d.rtuSettings;
            return member(copy);
        }), after);
        QCOMPARE(f.channelCalls().empty(), stored == after);
    }

    // OK without a change calls no library and leaves the file as it was;
    // a new port is saved with the settings and written.
    void okAndPortChange()
    {
        SerialFixture f;
        const std::string before = f.ini();
        f.open();
        QCOMPARE(f.shown(1018), QString("COM1"));
        QCOMPARE(f.dialog->PortList(1)->count(), 3);
        f.ok();
        QVERIFY(f.channelCalls().empty());
        QCOMPARE(f.ini(), before);

        f.open();
        f.choose(1, "COM3");
        f.ok();
        const auto calls = f.channelCalls();
        QVERIFY(!calls.empty());
        QCOMPARE(calls.back().name, std::string("MR_SaveChannel"));
        QCOMPARE(std::string(calls.back().channelRecord.comPort), std::string("COM3"));
        QCOMPARE(calls.back().channelRecord.baudRate, 19200);
        QCOMPARE(calls.back().channelRecord.responseTimeoutMs, 1000);
        QCOMPARE(iniValue(f.ini(), "COMM_CONFIG_RTU", "COM_PORT"), std::string("COM3"));
        QVERIFY(!f.dialog->m_bRtuPortTurnedOff);
    }

    // A stored port that is not present is listed and kept by an OK that
    // changes something else.
    void absentStoredPortIsKept()
    {
        SerialFixture f;
        f.host.config.Modify([](CCommConfig::Data &d) { setText(d.rtuSettings.comPort, "COM7"); });
        f.open();
        QCOMPARE(f.shown(1018), QString("COM7"));
        f.control<QComboBox>(1021)->setCurrentIndex(3); // 9600
        f.ok();
        QCOMPARE(iniValue(f.ini(), "COMM_CONFIG_RTU", "COM_PORT"), std::string("COM7"));
        QCOMPARE(iniValue(f.ini(), "COMM_CONFIG_RTU", "BAUD_RATE"), std::string("9600"));
        const auto calls = f.channelCalls();
        QVERIFY(!calls.empty());
        QCOMPARE(std::string(calls.back().channelRecord.comPort), std::string("COM7"));
        QCOMPARE(calls.back().channelRecord.baudRate, 9600);
        QVERIFY(!f.dialog->m_bRtuPortTurnedOff);
    }

    // While a list is open the other links' ports are not in it; after the
    // close-up they are back. The keypad column follows the keypad flag.
    void exclusionAndKeypadColumn()
    {
        SerialFixture f;
        f.open();
        for (int id : {1243, 1020, 1014, 1017, 5, 6})
            QVERIFY(f.control(id)->isHidden());
        for (int id : {1248, 1249, 3, 4})
            QVERIFY(!f.control(id)->isHidden());
        const int narrow = f.dialog->width();
        f.host.keypad = true;
        f.host.config.Modify([](CCommConfig::Data &d) { setText(d.keypadSettings.comPort, "COM3"); });
        f.open();
        for (int id : {1243, 1020, 1014, 1017, 5, 6})
            QVERIFY(!f.control(id)->isHidden());
        for (int id : {1248, 1249, 3, 4})
            QVERIFY(f.control(id)->isHidden());
        QVERIFY(f.dialog->width() > narrow);
        for (int id : {1242, 1019, 1022, 1013, 1, 2})
            QVERIFY(f.control(id)->isHidden());
        CPortComboBox *rtu = f.dialog->PortList(1);
        rtu->showPopup();
        QCOMPARE(rtu->findText("COM3"), -1);
        rtu->hidePopup();
        QVERIFY(rtu->findText("COM3") > 0);
        QCOMPARE(rtu->currentText(), QString("COM1"));
        f.control<QPushButton>(5)->click();
        QVERIFY(!f.dialog->isVisible());
    }

    // A port that another process holds is refused, and the previous one
    // comes back.
    void portInUseIsRefused()
    {
        SerialFixture f;
        testkit::ScriptedPrompt prompts;
        // Another open of the device holds its lock, as another program would.
        const int holder = ::open((f.home.path() / "com3").c_str(), O_RDWR);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
        f.open();
        prompts.expectMessage("COM3 is Using...", PromptAnswer::Ok);
        f.choose(1, "COM3");
        QCOMPARE(f.shown(1018), QString("COM1"));
        f.ok();
        QVERIFY(f.channelCalls().empty());
        QVERIFY(prompts.failures().empty());
        QCOMPARE(prompts.pending(), std::size_t(0));
        ::close(holder);
    }

    // Values outside their ranges keep the dialog open, hidden ones too.
    void rangeMessages_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("time-out 50") << 1012 << "50" << "Please enter an integer between 100 and 10000.";
        QTest::newRow("hidden poll 30") << 1009 << "30" << "Please enter an integer between 50 and 60000.";
        QTest::newRow("rts 3001") << 1039 << "3001" << "Please enter an integer between 0 and 3000.";
        QTest::newRow("hidden keypad 2000") << 1014 << "2000" << "Please enter an integer between 100 and 1000.";
    }

    void rangeMessages()
    {
        QFETCH(int, id);
        QFETCH(QString, value);
        QFETCH(QString, message);
        SerialFixture f;
        testkit::ScriptedPrompt prompts;
        f.open();
        f.control<QLineEdit>(id)->setText(value);
        prompts.expectMessage(message.toStdString(), PromptAnswer::Ok);
        f.ok();
        QVERIFY(f.dialog->isVisible());
        QCOMPARE(f.dialog->Apply(), 0 + 1);
        QVERIFY(f.channelCalls().empty());
    }

    // "No port" for Modbus RTU through the main frame's command: the
    // channel goes, and so does every RTU station, with the explorer's node.
    void rtuPortTurnedOffThroughTheFrame()
    {
        SerialFixture f;
        f.driver.setRegister("RTU_4", 0x300, 11);
        f.host.config.Modify([](CCommConfig::Data &d) {
            for (int n : {4, 6}) {
                auto s = std::make_unique<connections::_S_SRL_STN>();
                s->busType = 1;
                s->stationNo = n;
                d.rtuStations.push_back(std::move(s));
            }
        });
        QVERIFY(f.host.MakeFrame());
        corvane::connectionsui::registerConnectionsUi(f.host.views, f.host);
        f.host.frame->RegisterFrameCommands();
        f.host.frame->RegisterStationCommands();
        QVERIFY(f.host.frame->IsCommandEnabled(32933));
        QVERIFY(f.host.frame->IsCommandEnabled(32989));
        QVERIFY(f.host.frame->IsCommandEnabled(720));
        f.services.ClearLog();
        QTimer::singleShot(0, this, [&] {
            auto *dialog = f.host.frame->findChild<CDlgSerialConfig *>();
            QVERIFY(dialog);
            CPortComboBox *list = dialog->PortList(1);
            list->setCurrentIndex(0);
            emit list->activated(0);
            dialog->findChild<QPushButton *>("3")->click();
        });
        QVERIFY(f.host.frame->DispatchCommand(720));
        QCOMPARE(iniValue(f.ini(), "COMM_CONFIG_RTU", "COM_PORT"), std::string(""));
        const auto calls = f.channelCalls();
        QVERIFY(!calls.empty());
        QCOMPARE(calls.back().name, std::string("MR_DelChannel"));
        QCOMPARE(f.host.config.Read([](const CCommConfig::Data &d) { return d.rtuStations.size(); }),
                 std::size_t(0));
        std::vector<std::string> deletes;
        for (const auto &e : f.services.Events())
            if (e.find("Delete") != std::string::npos)
                deletes.push_back(e);
        QCOMPARE(deletes.size(), std::size_t(2));
        f.host.frame.reset();
        corvane::explorer::SetAddStationDialogs(nullptr);
    }

    // Autoscan asks first; Cancel does nothing; OK applies, runs the scan and
    // selects its port for its bus, "no port" elsewhere, in effect at OK.
    void autoscanResult()
    {
        SerialFixture f;
        testkit::ScriptedPrompt prompts;
        f.host.keypad = true;
        f.host.config.Modify([](CCommConfig::Data &d) { setText(d.keypadSettings.comPort, "COM3"); });
        f.open();
        int runs = 0;
        f.dialog->SetAutoScanRunner([&](CDlgSerialConfig &, int *bus, int *port) {
            ++runs;
            *bus = 1;
            *port = 3;
            return true;
        });
        const std::string question = f.host.Text("Message", "ComConfigMsg06").toStdString();
        prompts.expectMessage(question, PromptAnswer::Cancel);
        f.control<QPushButton>(1442)->click();
        QCOMPARE(runs, 0);
        f.control<QComboBox>(1021)->setCurrentIndex(3);
        prompts.expectMessage(question, PromptAnswer::Ok);
        f.control<QPushButton>(1442)->click();
        QCOMPARE(runs, 1);
        // Apply ran before the scan.
        QCOMPARE(iniValue(f.ini(), "COMM_CONFIG_RTU", "BAUD_RATE"), std::string("9600"));
        QCOMPARE(f.shown(1018), QString("COM3"));
        QCOMPARE(f.dialog->PortList(3)->currentIndex(), 0);
        QCOMPARE(iniValue(f.ini(), "COMM_CONFIG_RTU", "COM_PORT"), std::string("COM1"));
        f.control<QPushButton>(5)->click();
        QCOMPARE(iniValue(f.ini(), "COMM_CONFIG_RTU", "COM_PORT"), std::string("COM3"));
        QVERIFY(prompts.failures().empty());
    }
};

QTEST_MAIN(SerialConfigTest)
#include "SerialConfigTest.moc"
