// The transfers inside the running program, as a user works with them: the
// program object started on a throw-away program folder with three Modbus
// TCP drives that drivesim serves (two RK4 1.03, one RK4 1.00), the views
// and transfers registered as main() registers them. Upload from the
// toolbar, a register changed on the drive, compare of the drive with the
// file into the result pane, download of the file restoring the register;
// then the other compares, damaged files, cancels, a drive that vanishes or
// refuses a register, and the conversion of RK2 files.
#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/controls/HxGrid.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/explorer/ExplorerPane.h"
#include "corvane/parameters/ParmFileStore.h"
#include "corvane/parmcore/ParmRules.h"
#include "corvane/parmviews/ParmViewsRegistration.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/testkit/ChildProcess.h"
#include "corvane/testkit/Eventually.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/text.h"
#include "corvane/transfer/DlgCompareParm.h"
#include "corvane/transfer/DlgConvertRK2ToRK4.h"
#include "corvane/transfer/DlgUpDownload.h"
#include "corvane/transfer/ResultListDlg.h"
#include "corvane/transfer/TransferRegistration.h"
#include "hxParmMan.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <functional>
#include <memory>
#include <set>
#include <thread>

using namespace corvane;
using shell::CMainFrame;

namespace {

constexpr char kHost[] = "127.0.0.74";
constexpr char kHost2[] = "127.0.0.77"; // a second drive, for the drive-against-drive compare
constexpr char kOldHost[] = "127.0.0.79"; // an RK4 1.00 drive, for the converted file
constexpr char k102Host[] = "127.0.0.89"; // an RK4 1.02 drive, for the download's version gate
constexpr char kNoFileHost[] = "127.0.0.90"; // a drive whose data-file version has no data file
constexpr int kBase = 0x2000;

std::filesystem::path sourceDir()
{
    const char *dir = std::getenv("CORVANE_SOURCE_DIR");
    return dir ? dir : ".";
}

using testkit::eventually;

std::string configuration(int port, int port2, int oldPort, int port102, int noFilePort)
{
    auto station = [](int n, const char *host, int p, const char *versions = "DataFile_Ver=1.02\nCode_Ver=1.03") {
        return "[TCP_Station_" + std::to_string(n) + "]\nStatin_Name=Drive\nStatin_IP=" + host
               + "\nSockPort=" + std::to_string(p) + "\nModel_Name=RK4\n" + versions
               + "\nApplicationUse=0\nApplicationName=\n";
    };
    return "[COMMON_CONFIG]\nCOMM_MODE=1\nHZ_RPM_MODE=0\nLANGUAGE=\n"
           "[COMM_CONFIG_TCP]\nSVR_IP_ADD=127.0.0.1\nCOMM_PERIOD=50\nCOMM_TIME_OUT=300\nRETRY_COUNT=1\n"
           "[COMM_CONFIG_RTU]\nCOM_PORT=\n"
           "[TCP_STATIONS]\nTOT_COUNT=5\n"
           + station(0, kHost, port) + station(1, kHost2, port2) + station(2, kOldHost, oldPort, "DataFile_Ver=1.00\nCode_Ver=1.00")
           + station(3, k102Host, port102, "DataFile_Ver=1.02\nCode_Ver=1.02")
           + station(4, kNoFileHost, noFilePort, "DataFile_Ver=1.05\nCode_Ver=1.03")
           + "[RTU_STATIONS]\nTOT_COUNT=0\n";
}

// Runs `act` on the modal dialog of type T once it shows.
template <class T>
void onModal(std::function<void(T &)> act)
{
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto *d = qobject_cast<T *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(*d);
        }
    });
    timer->start();
}

void noWait(int) {}

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

class TransferInProgramTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<testkit::TempProgramFolder> m_home;
    drivesim::Simulator m_sim;
    drivesim::Station *m_drive = nullptr;
    drivesim::Station *m_drive2 = nullptr;
    drivesim::Station *m_oldDrive = nullptr;
    drivesim::Station *m_drive102 = nullptr;
    drivesim::Station *m_noFileDrive = nullptr;
    std::unique_ptr<testkit::ScriptedPrompt> m_prompts;
    std::unique_ptr<shell::CHalvexApp> m_app;
    CMainFrame *m_frame = nullptr;

    std::string key() const { return std::string("TCP_") + kHost; }
    bool trigger(int id)
    {
        QAction *action = m_frame->CommandAction(id);
        if (!action || !action->isEnabled())
            return false;
        action->trigger();
        return true;
    }
    // The address of (group name, code) on the drive.
    int address(const char *groupName, int code)
    {
        auto record = m_app->Registry()->Lookup(key());
        const S_PARA_SPEC *spec = record->GetParaSpec();
        for (int g = 0; g < spec->nGroup; ++g)
            if (text::fieldTrimmed(spec->pGroup[g].szName) == groupName)
                return kBase + g * 256 + code;
        return -1;
    }

    // A new file of the model and versions from its default values, saved
    // at `name` in the program folder (it stays open).
    std::string makeFile(const char *model, const char *dataFile, const char *code, const char *name)
    {
        parameters::CParmFileStore &store = m_frame->FileStore();
        std::set<std::string> before;
        for (const auto &[k, v] : store.OpenFiles())
            before.insert(k);
        if (store.NewFile(model, dataFile, code) != 0)
            return {};
        for (const auto &[k, v] : store.OpenFiles())
            if (!before.count(k)) {
                // Saving re-keys the record: hold it, not the map's entry.
                const std::shared_ptr<parameters::CParmFileInfo> made = v;
                const std::string path = (m_home->path() / name).string();
                if (store.SaveFile(made.get(), path, true) != 0)
                    return {};
                made->modified = false;
                return path;
            }
        return {};
    }
    // Runs a compare from the toolbar; target 1 a file (path1) or the drive.
    void compare(int kind1, int kind2, const std::string &path1, const std::string &path2)
    {
        onModal<transfer::CDlgCompareParm>([=](transfer::CDlgCompareParm &d) {
            QObject::connect(&d, &transfer::CDlgCompareParm::jobEnded, &d, &QDialog::reject);
            d.SetTarget1Kind(kind1);
            d.SetTarget2Kind(kind2);
            if (kind1 == transfer::CDlgCompareParm::Target1Drive)
                d.StationCombo(1)->setCurrentText(QString::fromLatin1(kHost));
            d.SetPaths(QString::fromStdString(path1), QString::fromStdString(path2));
            d.OnCompare();
        });
        QVERIFY(m_frame->DispatchCommand(32992));
        QVERIFY(eventually([] { return QApplication::activeModalWidget() == nullptr; }));
    }
    // Downloads `path` from the toolbar into the drive `stationKey` and
    // returns the status lines; the drive under test is current again after.
    QStringList downloadInto(const std::string &stationKey, const std::string &path)
    {
        m_frame->m_strCurStationKey = QString::fromStdString(stationKey);
        m_frame->m_nCurBusType = 0;
        m_frame->UpdateCommandStates();
        QStringList status;
        onModal<transfer::CDlgUpDownload>([&status, path](transfer::CDlgUpDownload &d) {
            QObject::connect(&d, &transfer::CDlgUpDownload::statusChanged,
                             [&status](const QString &s) { status << s; });
            QObject::connect(&d, &transfer::CDlgUpDownload::jobEnded, &d, &QDialog::reject);
            d.SetPath(QString::fromStdString(path));
            d.OnStart();
        });
        if (!trigger(32991))
            status << QStringLiteral("(download not enabled)");
        m_frame->m_strCurStationKey = QString::fromStdString(key());
        return status;
    }
    // The result pane's rows below the header, as "GROUP code | col3 | col4".
    QStringList resultRows()
    {
        shell::CPaneSlot *slot = m_frame->PaneSlot(CMainFrame::IdResultPane);
        auto *list = slot ? qobject_cast<transfer::CResultListDlg *>(slot->Content()) : nullptr;
        if (!list)
            return {QStringLiteral("no pane")};
        controls::CHxGrid &g = *list->Grid();
        QStringList rows;
        for (int r = 0; r < g.Rows(); ++r)
            rows << QStringLiteral("%1 %2 | %3 | %4")
                        .arg(g.TextMatrix(r, 0), g.TextMatrix(r, 1), g.TextMatrix(r, 3), g.TextMatrix(r, 4));
        return rows;
    }

    // The converted file holds each RK2 value of `par` at its RK4 1.00
    // target, and its download into the RK4 1.00 drive writes them there
    // (a converted value outside its target's range is refused by the drive,
    // and the download names it).
    void convertedFileIntoAnOldDrive(const std::string &par, const std::string &hxp)
    {
        auto record = m_app->Registry()->Lookup(std::string("TCP_") + kOldHost);
        QVERIFY(record);
        const S_PARA_SPEC *spec = record->GetParaSpec();
        const std::string rk2 = (sourceDir() / "tools/models/RK2.json").string();

        // The RK2 file's entries: {number, value} after the header fields.
        const std::string bytes = slurp(par);
        auto word = [&](std::size_t at) {
            std::int32_t w = 0;
            std::memcpy(&w, bytes.data() + at, 4);
            return w;
        };
        QVERIFY(bytes.size() > 24);
        const std::size_t header = std::uint8_t(bytes[6]) | std::uint8_t(bytes[7]) << 8;
        const int count = word(8 + 8);
        std::map<int, int> rk2Values;
        for (int i = 0; i < count; ++i)
            rk2Values[word(8 + header + 8 * i)] = word(8 + header + 8 * i + 4);

        // The RK2 parameters' targets ("GROUP.code") in RK4 1.00, by RK2
        // number (group position x 100 + code).
        QFile model(QString::fromStdString(rk2));
        QVERIFY(model.open(QIODevice::ReadOnly));
        const QJsonArray groups = QJsonDocument::fromJson(model.readAll()).object().value("groups").toArray();
        struct Target {
            int index, address, value;
            bool writable;
            bool inRange; // within the RK4 parameter's range (the drive refuses others)
        };
        std::vector<Target> targets;
        for (int gi = 0; gi < groups.size(); ++gi)
            for (const QJsonValue &p : groups[gi].toObject().value("params").toArray()) {
                const QStringList target = p.toObject().value("rk4").toString().split('.');
                const int number = gi * 100 + p.toObject().value("code").toInt();
                if (target.size() != 2 || !rk2Values.count(number))
                    continue;
                for (int g = 0; g < spec->nGroup; ++g) {
                    if (QString::fromStdString(std::string(text::fieldTrimmed(spec->pGroup[g].szName))) != target[0])
                        continue;
                    const int code = target[1].toInt();
                    for (int k = 0; k < spec->pGroup[g].nParam; ++k)
                        if (const S_PARA_INFO &info = spec->pGroup[g].pParam[k]; info.nCode == code) {
                            const int value = rk2Values[number];
                            targets.push_back({g * 100 + code, kBase + g * 256 + code, value,
                                               !(info.nAttr & 0x4001)
                                                   && !parmcore::IsHiddenRow(spec->pGroup[g].nAttr, info.nAttr, false),
                                               value >= info.nMin && value <= info.nMax});
                        }
                }
            }
        QVERIFY(targets.size() > 20);
        S_PARM_FILE_INFO info{};
        QCOMPARE(::GetParmFileInfo(hxp.c_str(), &info), 0);
        QCOMPARE(info.nCodeVer, 100);
        for (const Target &t : targets) {
            QCOMPARE(info.pValue[t.index].nAddr, t.address);
            QCOMPARE(info.pValue[t.index].nValue, t.value);
        }
        ::hx_free_parm(info.pValue);

        int writable = 0;
        for (const Target &t : targets)
            if (t.writable) {
                m_oldDrive->set(t.address, t.value ^ 1);
                ++writable;
            }
        QVERIFY(writable > 20);
        // A converted RK2 value outside its RK4 target's range is refused
        // by the drive, and the download names it.
        const int outside = int(std::count_if(targets.begin(), targets.end(),
                                               [](const Target &t) { return t.writable && !t.inRange; }));
        if (outside > 0)
            m_prompts->expectMessage("Download Fail\n" + std::to_string(outside) + " of ", PromptAnswer::Ok);
        m_frame->m_strCurStationKey = QStringLiteral("TCP_%1").arg(kOldHost);
        m_frame->m_nCurBusType = 0;
        m_frame->UpdateCommandStates();
        QStringList status;
        onModal<transfer::CDlgUpDownload>([&status, hxp](transfer::CDlgUpDownload &d) {
            QObject::connect(&d, &transfer::CDlgUpDownload::statusChanged,
                             [&status](const QString &s) { status << s; });
            QObject::connect(&d, &transfer::CDlgUpDownload::jobEnded, &d, &QDialog::reject);
            d.SetPath(QString::fromStdString(hxp));
            d.OnStart();
        });
        QVERIFY(trigger(32991));
        QVERIFY2(status.contains(outside > 0 ? QStringLiteral("Download Fail") : QStringLiteral("Download Success")),
                 qPrintable(status.join('|')));
        QCOMPARE(m_prompts->pending(), std::size_t(0));
        m_frame->m_strCurStationKey = QString::fromStdString(key());
        for (const Target &t : targets)
            if (t.writable)
                QCOMPARE(int(m_oldDrive->get(t.address)), t.inRange ? t.value & 0xFFFF : (t.value ^ 1) & 0xFFFF);
    }

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<testkit::TempProgramFolder>();
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(m_home->path().string()));
        m_home->link("libRespak.so");
        m_home->link("Lang/English.ini");
        m_home->link("DataFile");
        m_drive = &m_sim.addTcp(kHost, 0, drivesim::loadStationImage(sourceDir() / "tools/models/RK4.json"));
        m_drive2 = &m_sim.addTcp(kHost2, 0, drivesim::loadStationImage(sourceDir() / "tools/models/RK4.json"));
        m_oldDrive = &m_sim.addTcp(kOldHost, 0, drivesim::loadStationImage(sourceDir() / "tools/models/RK4.json", "1.00"));
        // The 1.02 image is the keypad's (its version word where a drive has
        // its code version): a drive of that version reports 1.02 there.
        drivesim::StationImage image102 = drivesim::loadStationImage(sourceDir() / "tools/models/RK4.json", "1.02");
        image102.set(0xE0B, 102);
        m_drive102 = &m_sim.addTcp(k102Host, 0, image102);
        drivesim::StationImage noFile = drivesim::loadStationImage(sourceDir() / "tools/models/RK4.json");
        noFile.set(0x303, 0x0105);
        m_noFileDrive = &m_sim.addTcp(kNoFileHost, 0, noFile);
        m_home->write("hxConfig.ini", configuration(m_drive->port(), m_drive2->port(), m_oldDrive->port(),
                                                    m_drive102->port(), m_noFileDrive->port()));
        m_prompts = std::make_unique<testkit::ScriptedPrompt>();
        m_app = std::make_unique<shell::CHalvexApp>();
        shell::registerStationCommands();
        parmviews::registerParmViews(*m_app);
        transfer::registerTransfer(*m_app);
        transfer::CDlgUpDownload::SetSleeper(&noWait);
        QVERIFY(m_app->InitInstance({"Corvane"}));
        m_frame = m_app->MainFrame();
        QVERIFY(m_frame);
        QVERIFY(eventually([&] {
            return m_app->Registry()->GetCommError(key(), nullptr) == 0
                   && m_app->Registry()->GetCommError(std::string("TCP_") + kHost2, nullptr) == 0
                   && m_app->Registry()->GetCommError(std::string("TCP_") + kOldHost, nullptr) == 0
                   && m_app->Registry()->GetCommError(std::string("TCP_") + k102Host, nullptr) == 0;
        }));
    }

    void cleanupTestCase()
    {
        if (m_app) {
            if (m_frame)
                m_frame->close();
            m_app->ExitInstance();
            m_app.reset();
        }
        QVERIFY(m_prompts->failures().empty());
        m_prompts.reset();
        m_home.reset();
    }

    void commandRules()
    {
        m_frame->m_strCurStationKey.clear();
        for (int id : {32953, 32990, 712, 32939, 32991, 713})
            QVERIFY(!m_frame->IsCommandEnabled(id));
        for (int id : {32940, 32992, 714, 32942, 705})
            QVERIFY(m_frame->IsCommandEnabled(id));
        m_frame->m_strCurStationKey = QString::fromStdString(key());
        m_frame->m_nCurBusType = 0;
        for (int id : {32953, 32990, 712, 32939, 32991, 713})
            QVERIFY(m_frame->IsCommandEnabled(id));
    }

    void uploadCompareDownload()
    {
        m_frame->m_strCurStationKey = QString::fromStdString(key());
        m_frame->m_nCurBusType = 0;
        m_frame->UpdateCommandStates();
        const QString path = QString::fromStdString((m_home->path() / "drive.hxp").string());

        // 1. Upload from the toolbar.
        QStringList upStatus;
        onModal<transfer::CDlgUpDownload>([&](transfer::CDlgUpDownload &d) {
            QObject::connect(&d, &transfer::CDlgUpDownload::statusChanged,
                             [&](const QString &s) { upStatus << s; });
            QObject::connect(&d, &transfer::CDlgUpDownload::jobEnded, &d, &QDialog::reject);
            d.SetPath(path);
            d.OnStart();
        });
        QVERIFY(trigger(32990));
        QVERIFY(std::filesystem::exists(path.toStdString()));
        QVERIFY(upStatus.contains(QStringLiteral("Upload Success")));

        // 2. A register changed on the drive (BAS 13, No-load Current, 12.0 A).
        const int a = address("BAS", 13);
        QVERIFY(a > 0);
        const int before = m_drive->get(a);
        m_drive->set(a, before + 1);

        // 3. Compare the drive with the file (not open before): that
        // parameter only, and the file is now open with its node.
        QVERIFY(!m_frame->FileStore().FindOpenFile(parameters::CParmFileStore::CleanPath(path.toStdString())));
        onModal<transfer::CDlgCompareParm>([&](transfer::CDlgCompareParm &d) {
            QObject::connect(&d, &transfer::CDlgCompareParm::jobEnded, &d, &QDialog::reject);
            d.SetTarget1Kind(transfer::CDlgCompareParm::Target1Drive);
            d.StationCombo(1)->setCurrentText(QString::fromLatin1(kHost));
            d.SetPaths(QString(), path);
            d.OnCompare();
        });
        QVERIFY(trigger(32992));
        shell::CPaneSlot *slot = m_frame->PaneSlot(CMainFrame::IdResultPane);
        QVERIFY(slot);
        auto *list = qobject_cast<transfer::CResultListDlg *>(slot->Content());
        QVERIFY(list);
        controls::CHxGrid &g = *list->Grid();
        QCOMPARE(g.Rows(), 2);
        QCOMPARE(g.TextMatrix(1, 0), QStringLiteral("BAS"));
        QCOMPARE(g.TextMatrix(1, 1), QStringLiteral("13"));
        QCOMPARE(g.TextMatrix(0, 3), QStringLiteral("Drive(%1)").arg(QString::fromStdString(key())));
        QCOMPARE(g.TextMatrix(0, 4), QStringLiteral("File(%1)").arg(path));
        const auto opened = m_frame->FileStore().FindOpenFile(parameters::CParmFileStore::CleanPath(path.toStdString()));
        QVERIFY(opened);
        QVERIFY(m_frame->ExplorerPane() && m_frame->ExplorerPane()->ParmFileNode(opened.get()));

        // 4. Download the file: the register is restored. (The compare
        // opened the file and chose its node, so the drive is made current
        // again first.)
        m_frame->m_strCurStationKey = QString::fromStdString(key());
        m_frame->UpdateCommandStates();
        QStringList downStatus;
        onModal<transfer::CDlgUpDownload>([&](transfer::CDlgUpDownload &d) {
            QObject::connect(&d, &transfer::CDlgUpDownload::statusChanged,
                             [&](const QString &s) { downStatus << s; });
            QObject::connect(&d, &transfer::CDlgUpDownload::jobEnded, &d, &QDialog::reject);
            d.SetPath(path);
            d.OnStart();
        });
        QVERIFY(trigger(32991));
        QVERIFY(downStatus.contains(QStringLiteral("Download Success")));
        QCOMPARE(int(m_drive->get(a)), before);
    }

    // Drive against drive: two registers changed on the second drive give
    // those two rows, headed by both drives.
    void compareDriveWithDrive()
    {
        const int a = address("BAS", 13), b = address("ADV", 60);
        QVERIFY(a > 0 && b > 0);
        const int keptA = m_drive2->get(a), keptB = m_drive2->get(b);
        m_drive2->set(a, keptA + 1);
        m_drive2->set(b, keptB ^ 1);
        onModal<transfer::CDlgCompareParm>([](transfer::CDlgCompareParm &d) {
            QObject::connect(&d, &transfer::CDlgCompareParm::jobEnded, &d, &QDialog::reject);
            d.SetTarget1Kind(transfer::CDlgCompareParm::Target1Drive);
            d.SetTarget2Kind(transfer::CDlgCompareParm::Target2Drive);
            d.StationCombo(1)->setCurrentText(QString::fromLatin1(kHost));
            d.StationCombo(2)->setCurrentText(QString::fromLatin1(kHost2));
            d.OnCompare();
        });
        QVERIFY(m_frame->DispatchCommand(32992));
        QVERIFY(eventually([] { return QApplication::activeModalWidget() == nullptr; }));
        m_drive2->set(a, keptA);
        m_drive2->set(b, keptB);
        const QStringList rows = resultRows();
        QCOMPARE(rows.size(), 3);
        QVERIFY2(rows[0].endsWith(QStringLiteral("| Drive(TCP_%1) | Drive(TCP_%2)").arg(kHost, kHost2)),
                 qPrintable(rows[0]));
        QVERIFY2(rows[1].startsWith(QStringLiteral("BAS 13 |")), qPrintable(rows.join('\n')));
        QVERIFY2(rows[2].startsWith(QStringLiteral("ADV 60 |")), qPrintable(rows.join('\n')));

        // A picture of the pane as this compare left it, for a look.
        shell::CPaneSlot *slot = m_frame->PaneSlot(CMainFrame::IdResultPane);
        QVERIFY(slot && slot->Content());
        QWidget *pane = slot->Content();
        const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR", QDir::tempPath());
        QDir().mkpath(dir);
        QVERIFY(pane->grab().save(QDir(dir).filePath(QStringLiteral("compare_result_pane_drives.png"))));
    }

    // Compares the first test left out: the drive against its model's
    // default values, an RK4 1.00 file against a 1.02 file (one major:
    // accepted, the 1.00 file has no M2), and targets of different models,
    // refused before the drive is read.
    void compareDefaultsVersionsModels()
    {
        using D = transfer::CDlgCompareParm;
        // Drive against default values: the one register moved off its default.
        const int a = address("BAS", 13);
        QVERIFY(a > 0);
        const int before = m_drive->get(a);
        m_drive->set(a, before + 1);
        compare(D::Target1Drive, D::Target2Default, {}, {});
        m_drive->set(a, before);
        QStringList rows = resultRows();
        QCOMPARE(rows.size(), 2);
        QVERIFY2(rows[1].startsWith(QStringLiteral("BAS 13 |")), qPrintable(rows.join('\n')));
        QVERIFY2(rows[0].endsWith(QStringLiteral("| Drive(%1) | Default Value").arg(QString::fromStdString(key()))),
                 qPrintable(rows[0]));

        // A 1.00 file against a 1.02 file.
        const std::string old = makeFile("RK4", "1.00", "1.00", "rk4_100.hxp");
        const std::string cur = makeFile("RK4", "1.02", "1.02", "rk4_102.hxp");
        QVERIFY(!old.empty() && !cur.empty());
        compare(D::Target1File, D::Target2File, old, cur);
        rows = resultRows();
        QVERIFY2(rows.size() > 2, qPrintable(rows.join('\n')));
        int m2 = 0;
        for (const QString &row : rows.mid(1)) {
            if (row.startsWith(QStringLiteral("M2 "))) {
                ++m2;
                QVERIFY2(row.contains(QStringLiteral("| Not Exist |")), qPrintable(row));
            }
        }
        QVERIFY2(m2 > 0, qPrintable(rows.join('\n')));
        // ADV 60 defaults to 1 in 1.00 only.
        QVERIFY2(std::any_of(rows.begin(), rows.end(),
                             [](const QString &r) { return r.startsWith(QStringLiteral("ADV 60 |")); }),
                 qPrintable(rows.join('\n')));

        // Different models: refused with CompareMsg10, the drive not read,
        // the list as it was.
        const std::string tm6 = makeFile("TM6", "1.00", "1.00", "tm6.hxp");
        QVERIFY(!tm6.empty());
        const QStringList shown = resultRows();
        struct Case {
            int kind1, kind2;
            std::string path1, path2;
        };
        for (const Case &c : {Case{D::Target1File, D::Target2File, tm6, cur},
                              Case{D::Target1Drive, D::Target2File, {}, tm6}}) {
            m_prompts->expectMessage("Can not compare with different model", PromptAnswer::Ok);
            m_sim.clearRequests();
            compare(c.kind1, c.kind2, c.path1, c.path2);
            QCOMPARE(m_prompts->pending(), std::size_t(0));
            for (const drivesim::Request &r : m_sim.requests())
                QVERIFY2(r.address < kBase, qPrintable(QString::number(r.address, 16)));
            QCOMPARE(resultRows(), shown);
        }
    }

    // The download's version gates with files the program made: a TM6
    // file into the RK4 drive, the 1.03 drive's upload into a 1.02 drive, a
    // 1.02 file into the 1.03 drive (asked: No writes nothing and leaves no
    // status, Yes writes it) and a 1.00 file of 12 groups (asked, then
    // refused for its size). A refusal writes nothing.
    void downloadGatesWithRealFiles()
    {
        const std::string upload = (m_home->path() / "drive.hxp").string();
        const std::string tm6 = (m_home->path() / "tm6.hxp").string();
        const std::string v100 = (m_home->path() / "rk4_100.hxp").string();
        const std::string v102 = (m_home->path() / "rk4_102.hxp").string();
        for (const std::string &f : {upload, tm6, v100, v102})
            QVERIFY2(std::filesystem::exists(f), f.c_str());
        // The 1.00 file holds 12 groups, the 1.03 drive 13.
        S_PARM_FILE_INFO old{};
        QCOMPARE(::GetParmFileInfo(v100.c_str(), &old), 0);
        ::hx_free_parm(old.pValue);
        QCOMPARE(old.nCount, 1200);
        QCOMPARE(m_app->Registry()->Lookup(key())->GetValueTableEntries(), 1300);
        const std::string drive102 = std::string("TCP_") + k102Host;
        const char *lower = "The downloaded file is lower than the version of inverter\nWill you download?";
        struct Case {
            const char *name;
            std::string file, station;
            const char *box;
            PromptAnswer answer;
            const char *status; // a status line it shows; "": none of success or failure
            bool writes;
        };
        const Case cases[] = {
            {"TM6 file", tm6, key(), "File and Drive has different model", PromptAnswer::Ok, "", false},
            {"1.03 into 1.02", upload, drive102,
             "The download is not available since the downloaded file is higher than the version of inverter",
             PromptAnswer::Ok, "", false},
            {"1.02 into 1.03, No", v102, key(), lower, PromptAnswer::No, "", false},
            {"1.02 into 1.03, Yes", v102, key(), lower, PromptAnswer::Yes, "Download Success", true},
            {"1.00 into 1.03", v100, key(), lower, PromptAnswer::Yes, "Download Fail", false},
        };
        for (const Case &c : cases) {
            QVERIFY2(eventually([&] { return m_app->Registry()->GetCommError(c.station, nullptr) == 0; }), c.name);
            m_sim.clearRequests();
            const std::size_t boxes = m_prompts->prompts().size();
            m_prompts->expectMessage(c.box, c.answer);
            const QStringList status = downloadInto(c.station, c.file);
            QVERIFY2(m_prompts->pending() == 0, c.name);
            QCOMPARE(m_prompts->prompts().size(), boxes + 1);
            QCOMPARE(m_prompts->prompts().back().text, std::string(c.box));
            const bool statusRight =
                *c.status ? status.contains(QLatin1String(c.status))
                          : !status.contains(QStringLiteral("Download Success"))
                                && !status.contains(QStringLiteral("Download Fail"))
                                // No clears the status line.
                                && (c.answer != PromptAnswer::No || (!status.isEmpty() && status.back().isEmpty()));
            QVERIFY2(statusRight, qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.name), status.join('|'))));
            int writes = 0;
            for (const drivesim::Request &r : m_sim.requests())
                writes += r.isWrite();
            QVERIFY2(c.writes ? writes > 50 : writes == 0, qPrintable(QStringLiteral("%1: %2 writes").arg(c.name).arg(writes)));
        }
        // The drive as the later tests expect it: its own upload again.
        QVERIFY(downloadInto(key(), upload).contains(QStringLiteral("Download Success")));
    }

    // A drive reporting data-file version 1.05, for which the program has
    // no data file: it still connects (on the data file of its code
    // version), and comparing it with its default values finds no template
    // of that version: "RK4_1.05_1.03 has no information", the result list
    // as it was, the drive not read.
    void compareDriveWithoutDataFile()
    {
        const std::string noFile = std::string("TCP_") + kNoFileHost;
        QVERIFY(eventually([&] { return m_app->Registry()->GetCommError(noFile, nullptr) == 0; }));
        const QStringList shown = resultRows();
        m_prompts->expectMessage("RK4_1.05_1.03 has no information", PromptAnswer::Ok);
        m_sim.clearRequests();
        onModal<transfer::CDlgCompareParm>([](transfer::CDlgCompareParm &d) {
            QObject::connect(&d, &transfer::CDlgCompareParm::jobEnded, &d, &QDialog::reject);
            d.SetTarget1Kind(transfer::CDlgCompareParm::Target1Drive);
            d.SetTarget2Kind(transfer::CDlgCompareParm::Target2Default);
            d.StationCombo(1)->setCurrentText(QString::fromLatin1(kNoFileHost));
            d.OnCompare();
        });
        QVERIFY(m_frame->DispatchCommand(32992));
        QVERIFY(eventually([] { return QApplication::activeModalWidget() == nullptr; }));
        QCOMPARE(m_prompts->pending(), std::size_t(0));
        QCOMPARE(m_prompts->prompts().back().text, std::string("RK4_1.05_1.03 has no information"));
        QCOMPARE(resultRows(), shown);
        for (const drivesim::Request &r : m_noFileDrive->requests())
            QVERIFY2(r.address < kBase, qPrintable(QString::number(r.address, 16)));
    }

    // Damaged files, made by parmtool from the drive's upload: a download
    // ends with "Download Fail" and writes nothing; a compare of the drive
    // with one says the file cannot be got and leaves the list; the file
    // stays as it was.
    void damagedFiles()
    {
        const std::string good = (m_home->path() / "drive.hxp").string();
        QVERIFY(std::filesystem::exists(good));
        struct Case {
            const char *name;
            std::vector<std::string> damage;
        };
        const Case cases[] = {
            {"truncated", {"--truncate", "100"}},
            {"bad checksum", {"--flip-byte", "40"}},
            {"newer format", {"--set", "major=2"}},
            {"count not groups x 100", {"--set", "count=1299"}},
            {"huge count", {"--set", "count=2000000000"}},
        };
        m_frame->m_strCurStationKey = QString::fromStdString(key());
        m_frame->m_nCurBusType = 0;
        int k = 0;
        for (const Case &c : cases) {
            const std::string bad = (m_home->path() / ("bad_" + std::to_string(k++) + ".hxp")).string();
            std::vector<std::string> args{"damage", good, "-o", bad};
            args.insert(args.end(), c.damage.begin(), c.damage.end());
            QCOMPARE(testkit::runBuildTool("parmtool", args, std::chrono::seconds(60)).exitCode, 0);
            const std::string bytes = slurp(bad);

            m_frame->UpdateCommandStates();
            m_sim.clearRequests();
            QStringList status;
            onModal<transfer::CDlgUpDownload>([&status, bad](transfer::CDlgUpDownload &d) {
                QObject::connect(&d, &transfer::CDlgUpDownload::statusChanged,
                                 [&status](const QString &s) { status << s; });
                QObject::connect(&d, &transfer::CDlgUpDownload::jobEnded, &d, &QDialog::reject);
                d.SetPath(QString::fromStdString(bad));
                d.OnStart();
            });
            QVERIFY2(trigger(32991), c.name);
            QVERIFY2(status.contains(QStringLiteral("Download Fail"))
                         && !status.contains(QStringLiteral("Download Success")),
                     qPrintable(QStringLiteral("%1: %2").arg(QString::fromLatin1(c.name), status.join('|'))));
            for (const drivesim::Request &r : m_sim.requests())
                QVERIFY2(!r.isWrite(), c.name);

            const QStringList shown = resultRows();
            m_prompts->expectMessage("Can not get a selected file", PromptAnswer::Ok);
            compare(transfer::CDlgCompareParm::Target1Drive, transfer::CDlgCompareParm::Target2File, {}, bad);
            QVERIFY2(m_prompts->pending() == 0, c.name);
            QCOMPARE(resultRows(), shown);
            QVERIFY2(!m_frame->FileStore().FindOpenFile(parameters::CParmFileStore::CleanPath(bad)), c.name);
            QVERIFY2(slurp(bad) == bytes, c.name);
        }
    }

    // Cancel while a download runs against a drive answering 20 ms late:
    // the writes made are the first ones of the full download's order, no
    // write follows the end, and the status never says success.
    void cancelDownloadWithSlowReplies()
    {
        const std::string path = (m_home->path() / "drive.hxp").string();
        m_frame->m_strCurStationKey = QString::fromStdString(key());
        m_frame->m_nCurBusType = 0;
        auto writes = [&] {
            std::vector<std::pair<int, int>> w;
            for (const drivesim::Request &r : m_sim.requests())
                if (r.isWrite())
                    w.emplace_back(r.address, r.value);
            return w;
        };
        auto download = [&](bool cancel, QStringList &status) {
            m_frame->UpdateCommandStates();
            m_sim.clearRequests();
            onModal<transfer::CDlgUpDownload>([&, cancel, path](transfer::CDlgUpDownload &d) {
                QObject::connect(&d, &transfer::CDlgUpDownload::statusChanged,
                                 [&status](const QString &s) { status << s; });
                QObject::connect(&d, &transfer::CDlgUpDownload::jobEnded, &d, &QDialog::reject);
                d.SetPath(QString::fromStdString(path));
                d.OnStart();
                if (cancel) {
                    QVERIFY(eventually([&] { return writes().size() >= 5; }));
                    d.OnCancelTransfer();
                }
            });
            QVERIFY(trigger(32991));
        };
        QStringList fullStatus;
        download(false, fullStatus);
        QVERIFY(fullStatus.contains(QStringLiteral("Download Success")));
        const auto full = writes();
        QVERIFY(full.size() > 20);

        m_drive->addFault("delay 20");
        QStringList status;
        download(true, status);
        const auto made = writes();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        m_drive->clearFaults();
        QCOMPARE(writes(), made);
        QVERIFY2(made.size() >= 5 && made.size() < full.size(), qPrintable(QString::number(made.size())));
        QVERIFY(std::equal(made.begin(), made.end(), full.begin()));
        QVERIFY(!status.contains(QStringLiteral("Download Success")));
        QVERIFY(!status.contains(QStringLiteral("Download Fail")));
    }

    // The drive vanishing mid-transfer at a chosen request (drivesim's
    // `after`): an upload ends with "Upload Fail" and its box, the file at
    // the path stays byte-identical; a download ends with "Download Fail"
    // and the box counting the writes not made, and no write follows.
    void driveVanishesMidTransfer()
    {
        const std::string path = (m_home->path() / "drive.hxp").string();
        const std::string kept = slurp(path);
        QVERIFY(!kept.empty());
        m_frame->m_strCurStationKey = QString::fromStdString(key());
        m_frame->m_nCurBusType = 0;
        struct Case {
            const char *fault;
            int command;
            const char *status;
            const char *box;
        };
        const std::string drive = "Drive : " + key();
        const Case cases[] = {
            {"silence after 40", 32990, "Upload Fail", drive.c_str()},
            {"close after 40", 32990, "Upload Fail", drive.c_str()},
            {"silence after 40", 32991, "Download Fail", "parameters not written"},
            {"close after 40", 32991, "Download Fail", "parameters not written"},
        };
        for (const Case &c : cases) {
            const QString name = QStringLiteral("%1 %2").arg(QString::fromLatin1(c.fault)).arg(c.command);
            QVERIFY2(eventually([&] { return m_app->Registry()->GetCommError(key(), nullptr) == 0; }),
                     qPrintable(name));
            m_frame->UpdateCommandStates();
            m_sim.clearRequests();
            const std::size_t openFiles = m_frame->FileStore().OpenFiles().size();
            m_drive->addFault(c.fault);
            m_prompts->expectMessage(c.box, PromptAnswer::Ok);
            QStringList status;
            onModal<transfer::CDlgUpDownload>([&status, path](transfer::CDlgUpDownload &d) {
                QObject::connect(&d, &transfer::CDlgUpDownload::statusChanged,
                                 [&status](const QString &s) { status << s; });
                QObject::connect(&d, &transfer::CDlgUpDownload::jobEnded, &d, &QDialog::reject);
                d.SetPath(QString::fromStdString(path));
                d.OnStart();
            });
            QVERIFY2(trigger(c.command), qPrintable(name));
            std::size_t faulted = 0;
            for (const drivesim::Request &r : m_sim.requests())
                faulted += !r.fault.empty();
            m_drive->clearFaults();
            // Let the registry see the drive vanish and come back before the
            // next case.
            eventually([] { return false; }, std::chrono::milliseconds(1000));
            QVERIFY2(status.contains(QString::fromLatin1(c.status)), qPrintable(name + ": " + status.join('|')));
            QVERIFY2(!status.contains(QStringLiteral("Upload Success"))
                         && !status.contains(QStringLiteral("Download Success")),
                     qPrintable(name));
            QVERIFY2(m_prompts->pending() == 0, qPrintable(name));
            QVERIFY2(faulted >= 1, qPrintable(name));
            QVERIFY2(slurp(path) == kept, qPrintable(name));
            // No file opened, so no new explorer node.
            QCOMPARE(m_frame->FileStore().OpenFiles().size(), openFiles);
            std::error_code ec;
            for (const auto &entry : std::filesystem::directory_iterator(m_home->path(), ec))
                QVERIFY2(entry.path().filename().string().rfind("drive.hxp", 0) != 0
                             || entry.path().filename() == "drive.hxp",
                         qPrintable(QString::fromStdString(entry.path().string())));
        }
        QVERIFY(eventually([&] { return m_app->Registry()->GetCommError(key(), nullptr) == 0; }));
    }

    // Exception 3 on one register: the download goes on past it, ends
    // failed, and the box names that parameter with the drive's answer.
    void downloadWithOneRefusedRegister()
    {
        const std::string path = (m_home->path() / "drive.hxp").string();
        QVERIFY(eventually([&] { return m_app->Registry()->GetCommError(key(), nullptr) == 0; }));
        m_frame->m_strCurStationKey = QString::fromStdString(key());
        m_frame->m_nCurBusType = 0;
        m_frame->UpdateCommandStates();
        const int a = address("BAS", 13);
        QVERIFY(a > 0);
        m_drive->addFault("exception 3 at " + std::to_string(a) + " on write");
        m_sim.clearRequests();
        m_prompts->expectMessage("parameters not written", PromptAnswer::Ok);
        QStringList status;
        onModal<transfer::CDlgUpDownload>([&status, path](transfer::CDlgUpDownload &d) {
            QObject::connect(&d, &transfer::CDlgUpDownload::statusChanged,
                             [&status](const QString &s) { status << s; });
            QObject::connect(&d, &transfer::CDlgUpDownload::jobEnded, &d, &QDialog::reject);
            d.SetPath(QString::fromStdString(path));
            d.OnStart();
        });
        QVERIFY(trigger(32991));
        m_drive->clearFaults();
        QCOMPARE(m_prompts->pending(), std::size_t(0));
        QVERIFY(status.contains(QStringLiteral("Download Fail")));
        QVERIFY(!status.contains(QStringLiteral("Download Success")));
        const std::string box = m_prompts->prompts().back().text;
        QVERIFY2(box.rfind("Download Fail\n1 of ", 0) == 0, box.c_str());
        QVERIFY2(box.size() > 40
                     && box.substr(box.rfind('\n') + 1) == "[BAS][13] No-load Current: Illegal Data Value",
                 box.c_str());
        int after = 0;
        bool seen = false;
        for (const drivesim::Request &r : m_sim.requests()) {
            if (!r.isWrite())
                continue;
            if (seen)
                ++after;
            seen = seen || r.address == a;
        }
        QVERIFY(seen);
        QVERIFY2(after > 10, qPrintable(QString::number(after)));
    }

    // Cancel while a compare reads a drive answering 20 ms late: the
    // compare ends without a box, the drive is read no further and the
    // result list stays as it was.
    void cancelCompare()
    {
        const std::string path = (m_home->path() / "drive.hxp").string();
        QVERIFY(eventually([&] { return m_app->Registry()->GetCommError(key(), nullptr) == 0; }));
        auto parameterReads = [&] {
            int n = 0;
            for (const drivesim::Request &r : m_sim.requests())
                n += r.isRead() && r.address >= kBase;
            return n;
        };
        const QStringList shown = resultRows();
        m_drive->addFault("delay 20");
        m_sim.clearRequests();
        bool idle = false;
        onModal<transfer::CDlgCompareParm>([&, path](transfer::CDlgCompareParm &d) {
            QObject::connect(&d, &transfer::CDlgCompareParm::jobEnded, &d, [&idle, &d] {
                idle = !d.IsBusy();
                d.reject();
            });
            d.SetTarget1Kind(transfer::CDlgCompareParm::Target1Drive);
            d.StationCombo(1)->setCurrentText(QString::fromLatin1(kHost));
            d.SetTarget2Kind(transfer::CDlgCompareParm::Target2File);
            d.SetPaths(QString(), QString::fromStdString(path));
            d.OnCompare();
            QVERIFY(eventually([&] { return parameterReads() >= 5; }));
            d.OnCancelCompare();
        });
        const std::size_t boxes = m_prompts->prompts().size();
        QVERIFY(m_frame->DispatchCommand(32992));
        QVERIFY(eventually([] { return QApplication::activeModalWidget() == nullptr; }));
        const int reads = parameterReads();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        m_drive->clearFaults();
        QVERIFY(idle);
        QCOMPARE(parameterReads(), reads);
        QVERIFY2(reads >= 5 && reads < 100, qPrintable(QString::number(reads)));
        QCOMPARE(m_prompts->prompts().size(), boxes);
        QCOMPARE(resultRows(), shown);
    }

    // The drive faulting while a compare of it with the file reads it: a
    // refused read (an exception, a short reply) is compared as missing and
    // the compare ends normally;
    // no answer or a closed connection ends it with CompareMsg04 and leaves
    // the result list as it was.
    void compareWithAFaultingDrive()
    {
        const std::string path = (m_home->path() / "drive.hxp").string();
        const int a = address("BAS", 13);
        QVERIFY(a > 0);
        struct Case {
            std::string fault;
            bool ends;
        };
        std::vector<Case> cases;
        for (const char *refusal : {"exception 1", "exception 2", "exception 3", "exception 4", "exception 6",
                                    "exception 20", "short"})
            cases.push_back({std::string(refusal) + " at " + std::to_string(a) + " on read", false});
        cases.push_back({"silence after 40", true});
        cases.push_back({"close after 40", true});
        for (const Case &c : cases) {
            QVERIFY2(eventually([&] { return m_app->Registry()->GetCommError(key(), nullptr) == 0; }),
                     c.fault.c_str());
            const QStringList shown = resultRows();
            const std::size_t boxes = m_prompts->prompts().size();
            if (c.ends)
                m_prompts->expectMessage("Selected Drive is communication error", PromptAnswer::Ok);
            m_drive->addFault(c.fault);
            compare(transfer::CDlgCompareParm::Target1Drive, transfer::CDlgCompareParm::Target2File, {}, path);
            m_drive->clearFaults();
            QVERIFY2(m_prompts->pending() == 0, c.fault.c_str());
            QCOMPARE(m_prompts->prompts().size(), boxes + (c.ends ? 1 : 0));
            if (c.ends) {
                QCOMPARE(resultRows(), shown);
            } else {
                // The drive equals the file but for the refused register,
                // which is not listed.
                QCOMPARE(resultRows().size(), 1);
            }
            // Let the registry see the drive come back.
            eventually([] { return false; }, std::chrono::milliseconds(500));
        }
        QVERIFY(eventually([&] { return m_app->Registry()->GetCommError(key(), nullptr) == 0; }));
    }

    // Convert from the frame's command: the new file opens; a damaged RK2
    // file gives the five-line box and no file.
    void convertFromTheFrame()
    {
        const std::string par = (m_home->path() / "old.par").string();
        const std::string hxp = (m_home->path() / "converted.hxp").string();
        const auto made = testkit::runBuildTool(
            "parmtool", {"write-par", (sourceDir() / "tools/models/RK2.json").string(), "-o", par},
            std::chrono::seconds(60));
        QCOMPARE(made.exitCode, 0);
        auto convert = [&](const std::string &source, const std::string &target,
                           const std::string &box) {
            m_prompts->expectOpenFile("RK2 Open Parameter file", source)
                .expectSaveFile("RK4 Save Parameter file", target);
            // The converted file opens with the range box of its RK2 values.
            if (box == "Convert Success")
                m_prompts->expectMessage("out of range", PromptAnswer::Ok);
            m_prompts->expectMessage(box, PromptAnswer::Ok);
            onModal<transfer::CDlgConvertRK2ToRK4>([](transfer::CDlgConvertRK2ToRK4 &d) {
                d.OnBrowseSource();
                d.OnBrowseTarget();
                d.OnConvert();
            });
            QVERIFY(m_frame->DispatchCommand(32942));
        };
        convert(par, hxp, "Convert Success");
        QCOMPARE(m_prompts->prompts().back().text,
                 "RK2 Path : " + par + "\nRK4 Path : " + hxp + "\nConvert Success");
        QVERIFY(m_frame->FileStore().FindOpenFile(parameters::CParmFileStore::CleanPath(hxp)));
        QCOMPARE(m_frame->m_strOldModelPath, QString::fromStdString(par));
        convertedFileIntoAnOldDrive(par, hxp);

        // Damaged or foreign RK2 files: the five-line box, no target file,
        // no node.
        m_home->write("empty.par", "");
        struct Damage {
            const char *name;
            std::vector<std::string> options; // parmtool damage; none: the empty file
        };
        const Damage damages[] = {
            {"0 bytes", {}},
            {"truncated", {"--truncate", "30"}},
            {"a flipped byte", {"--flip-byte", "20"}},
            {"a foreign magic", {"--set", "magic=CVPF"}},
            {"a count beyond the file", {"--set", "count=25600"}},
            {"another model", {"--set", "field.0=4"}},
        };
        int k = 0;
        for (const Damage &d : damages) {
            std::string source = (m_home->path() / "empty.par").string();
            if (!d.options.empty()) {
                source = (m_home->path() / ("damaged_" + std::to_string(k) + ".par")).string();
                std::vector<std::string> args{"damage", par, "-o", source};
                args.insert(args.end(), d.options.begin(), d.options.end());
                QVERIFY2(testkit::runBuildTool("parmtool", args, std::chrono::seconds(60)).exitCode == 0, d.name);
            }
            const std::string none = (m_home->path() / ("none_" + std::to_string(k++) + ".hxp")).string();
            convert(source, none, "Convert Fail\nCheck RK2 File\nCheck RK4 DataFile Ver 1.00 Code Ver 1.00");
            QVERIFY2(m_prompts->prompts().back().text
                         == "RK2 Path : " + source + "\nRK4 Path : " + none
                                + "\nConvert Fail\nCheck RK2 File\nCheck RK4 DataFile Ver 1.00 Code Ver 1.00",
                     d.name);
            QVERIFY2(!std::filesystem::exists(none), d.name);
            QVERIFY2(!m_frame->FileStore().FindOpenFile(parameters::CParmFileStore::CleanPath(none)), d.name);
        }
        QCOMPARE(m_prompts->pending(), std::size_t(0));
    }
};

QTEST_MAIN(TransferInProgramTest)
#include "TransferInProgramTest.moc"
