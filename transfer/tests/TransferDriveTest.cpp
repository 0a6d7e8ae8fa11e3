// Upload and download through the up/download dialog against simulated RK4
// drives (Modbus TCP, then RTU): the file equals the registers, the download
// restores them in the initialisation order first and skips what it must
// not write, and a drive that refuses, stops answering or goes away ends the
// job with the failure status and its box. The download's version gates and
// files naming foreign addresses, on files crafted from an upload.
#include "OnlineDriveFixture.h"
#include "TransferDriveFrame.h"

#include "corvane/parmcore/ParmRules.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/text.h"
#include "hxParmMan.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <modbus/modbus.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

using namespace corvane;
using namespace corvane::transfer;
using corvane::parmviews::testing::OnlineDrives;
using namespace corvane::transfer::testing;

namespace {

// The parameter requests (addresses from the model's base on) a station
// received, oldest first; the monitoring poll's are left out.
std::vector<drivesim::Request> parameterRequests(const drivesim::Station &st)
{
    std::vector<drivesim::Request> out;
    for (const drivesim::Request &q : st.requests())
        if (q.address >= parmviews::testing::kRk4Base)
            out.push_back(q);
    return out;
}

// The registers as a plain Modbus TCP client reads them, one by one; an
// address it could not read is absent. On RTU the program's driver holds
// the link, so there the simulator's own image stands in.
std::map<int, int> clientReads(const drivesim::Station &st, const std::vector<int> &addresses)
{
    std::map<int, int> out;
    if (st.port() == 0) {
        for (int a : addresses)
            out[a] = st.get(a);
        return out;
    }
    modbus_t *ctx = modbus_new_tcp(st.host().c_str(), st.port());
    if (!ctx)
        return out;
    modbus_set_response_timeout(ctx, 2, 0);
    if (modbus_connect(ctx) == 0) {
        for (int a : addresses) {
            std::uint16_t v = 0;
            if (modbus_read_registers(ctx, st.wireAddress(a), 1, &v) == 1)
                out[a] = v;
        }
        modbus_close(ctx);
    }
    modbus_free(ctx);
    return out;
}

// A parameter file as the formats' second implementation decodes it: the
// table's non-empty entries by index, as {address, value}. Empty when it
// could not decode the file.
std::map<int, std::pair<int, int>> decodedEntries(const QString &path, int *count = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("python3"),
            {QString::fromStdString((parmviews::testing::sourceDir() / "tools/parmman/check_formats.py").string()),
             QStringLiteral("dump"), path});
    std::map<int, std::pair<int, int>> out;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("check_formats.py dump: %s", p.readAllStandardError().constData());
        return out;
    }
    const QJsonObject file = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    if (count)
        *count = file.value(QStringLiteral("count")).toInt(-1);
    for (const QJsonValue &e : file.value(QStringLiteral("values")).toArray()) {
        const QJsonArray t = e.toArray();
        out[t.at(0).toInt()] = {t.at(1).toInt(), t.at(2).toInt()};
    }
    return out;
}

// Hangs the RTU link up once the station has taken `k` parameter requests
// (or the job has ended first).
class HangUpAfter
{
public:
    HangUpAfter(drivesim::RtuLink &link, const drivesim::Station &st, std::size_t k)
        : m_thread([&link, &st, k](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  if (parameterRequests(st).size() >= k) {
                      link.hangUp();
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {
    }

private:
    std::jthread m_thread;
};

// Whether the parameter at `address` is read-only in the record's model.
bool readOnlyAt(const S_PARA_SPEC *spec, int address)
{
    const int g = (address - parmviews::testing::kRk4Base) / 256;
    const int code = (address - parmviews::testing::kRk4Base) % 256;
    if (g < 0 || g >= spec->nGroup)
        return false;
    for (int p = 0; p < spec->pGroup[g].nParam; ++p)
        if (spec->pGroup[g].pParam[p].nCode == code)
            return (spec->pGroup[g].pParam[p].nAttr & 0x1) != 0;
    return false;
}

// The address of the `skip`+1st visible, writable parameter outside the
// initialisation order; -1 when there is none.
int writableOutsideInit(const connections::CParmOnlineInfo &record, int skip)
{
    const S_PARA_SPEC *spec = record.GetParaSpec();
    std::set<int> init;
    if (const S_INIT_ORDER *io = record.GetInitOrder())
        init.insert(io->pAddr, io->pAddr + io->nInit);
    for (int g = 0; g < spec->nGroup; ++g)
        for (int p = 0; p < spec->pGroup[g].nParam; ++p) {
            const S_PARA_INFO &parm = spec->pGroup[g].pParam[p];
            const int a = OnlineDrives::address(g, parm.nCode);
            if (!(parm.nAttr & 0x4001) && !((parm.nAttr | spec->pGroup[g].nAttr) & 0x8000) && !init.count(a)
                && skip-- == 0)
                return a;
        }
    return -1;
}

} // namespace

class TransferDriveTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { CDlgUpDownload::SetSleeper(&noWait); }

    void uploadThenDownload_data()
    {
        QTest::addColumn<int>("bus");
        QTest::newRow("tcp") << 0;
        QTest::newRow("rtu") << 1;
    }
    void uploadThenDownload()
    {
        QFETCH(int, bus);
        OnlineDrives drives("127.0.0.41");
        QVERIFY(drives.connect(bus));
        DriveFrame frame;
        frame.key = drives.key(bus);
        frame.bus = bus;
        installTransferFrame(&frame);
        auto record = drives.record(bus);
        QVERIFY(record);
        const S_PARA_SPEC *spec = record->GetParaSpec();
        drivesim::Station &st = drives.station(bus);

        // A distinct value in every parameter register, within its range
        // (the drive refuses others), and another one for after the upload.
        std::map<int, int> original, changed;
        for (int g = 0; g < spec->nGroup; ++g)
            for (int p = 0; p < spec->pGroup[g].nParam; ++p) {
                const S_PARA_INFO &parm = spec->pGroup[g].pParam[p];
                const int a = OnlineDrives::address(g, parm.nCode);
                const int low = std::max(parm.nMin, 0);
                const int span = std::clamp(parm.nMax - low + 1, 1, 30000);
                original[a] = low + (g * 100 + parm.nCode) % span;
                changed[a] = low + (g * 100 + parm.nCode + 1) % span;
                st.set(a, original[a]);
            }

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("drive.hxp"));
        testkit::ScriptedPrompt prompts;
        const QStringList up = runTransfer(0, path);
        QVERIFY2(prompts.failures().empty(), "unexpected box");
        // One status line for each listed parameter, in row order; the
        // progress shown, then hidden.
        QStringList rows;
        for (int g = 0; g < spec->nGroup; ++g)
            for (int p = 0; p < spec->pGroup[g].nParam; ++p) {
                const S_PARA_INFO &parm = spec->pGroup[g].pParam[p];
                if (!parmcore::IsHiddenRow(spec->pGroup[g].nAttr, parm.nAttr, false))
                    rows << QStringLiteral("Upload... [%1][%2] %3")
                                .arg(QString::fromStdString(std::string(text::fieldTrimmed(spec->pGroup[g].szName))))
                                .arg(parm.nCode)
                                .arg(QString::fromStdString(std::string(text::fieldTrimmed(parm.szName))));
            }
        QStringList rowLines = up;
        rowLines.removeIf([](const QString &t) { return !t.startsWith(QStringLiteral("Upload... [")); });
        QCOMPARE(rowLines, rows);
        const std::vector<std::string> progress = frame.takeProgress();
        QVERIFY(progress.size() >= 3);
        QCOMPARE(progress.front(), std::string("range"));
        QCOMPARE(progress[1], std::string("show"));
        QCOMPARE(progress.back(), std::string("hide"));

        // The file, decoded by the formats' second implementation, holds
        // what a plain client reads for every listed parameter; maker-only
        // ones were never read. With the maker flag, they are too.
        std::vector<int> addresses;
        for (const auto &[a, v] : original)
            addresses.push_back(a);
        const std::map<int, int> client = clientReads(st, addresses);
        QCOMPARE(client.size(), addresses.size());
        for (const auto &[a, v] : original)
            QCOMPARE(client.at(a), v);
        const QString makerPath = dir.filePath(QStringLiteral("maker.hxp"));
        frame.maker = true;
        runTransfer(0, makerPath);
        QVERIFY2(prompts.failures().empty(), "unexpected box");
        QVERIFY(QFileInfo::exists(makerPath));
        frame.maker = false;
        for (const QString &file : {path, makerPath}) {
            const bool maker = file == makerPath;
            int count = -1;
            const std::map<int, std::pair<int, int>> decoded = decodedEntries(file, &count);
            QCOMPARE(count, record->GetValueTableEntries());
            int listed = 0, makerOnly = 0;
            for (int g = 0; g < spec->nGroup; ++g) {
                const S_GROUP_INFO &group = spec->pGroup[g];
                for (int p = 0; p < group.nParam; ++p) {
                    const S_PARA_INFO &parm = group.pParam[p];
                    const int a = OnlineDrives::address(g, parm.nCode);
                    const auto at = decoded.find(g * 100 + parm.nCode);
                    if (parmcore::IsHiddenRow(group.nAttr, parm.nAttr, false)) {
                        ++makerOnly;
                        if (!maker) {
                            QVERIFY2(at == decoded.end(), qPrintable(QString::number(a, 16)));
                            continue;
                        }
                    }
                    ++listed;
                    QVERIFY2(at != decoded.end(), qPrintable(QString::number(a, 16)));
                    QCOMPARE(at->second, std::make_pair(a, client.at(a)));
                }
            }
            QVERIFY(listed > 0 && makerOnly > 0);
        }

        // Change every register, then download the file back.
        for (auto &[a, v] : changed)
            st.set(a, v);
        st.clearRequests();
        const QStringList down = runTransfer(1, path);
        QVERIFY2(prompts.failures().empty(), "unexpected box");
        QVERIFY(down.contains(QStringLiteral("Download Success")));

        std::vector<int> writes;
        for (const drivesim::Request &q : st.requests())
            if (q.isWrite())
                writes.push_back(q.address);
        // The initialisation order first.
        const S_INIT_ORDER *init = record->GetInitOrder();
        std::set<int> initAddresses;
        if (init)
            for (int i = 0; i < init->nInit; ++i)
                initAddresses.insert(init->pAddr[i]);
        int prefix = 0;
        while (prefix < int(writes.size()) && initAddresses.count(writes[prefix]))
            ++prefix;
        QVERIFY(init != nullptr && init->nInit > 0);
        // Each init-order parameter the file holds (an entry never read,
        // such as a maker-only one, holds address 0 and is not written).
        std::vector<int> initWritten;
        {
            S_PARM_FILE_INFO file{};
            QCOMPARE(GetParmFileInfo(path.toUtf8().constData(), &file), 0);
            for (int i = 0; i < init->nInit; ++i) {
                const int a = init->pAddr[i] - parmviews::testing::kRk4Base;
                if (file.pValue[a / 256 * 100 + a % 256].nAddr != 0)
                    initWritten.push_back(init->pAddr[i]);
            }
            hx_free_parm(file.pValue);
        }
        QVERIFY(!initWritten.empty());
        QCOMPARE(std::vector<int>(writes.begin(), writes.begin() + prefix), initWritten);
        // Then only writable visible parameters in group, code order, never
        // twice an init one.
        // A plain client then reads the file's values where written, the
        // changed ones elsewhere.
        const std::map<int, int> after = clientReads(st, addresses);
        QCOMPARE(after.size(), addresses.size());
        std::vector<int> specOrder;
        for (int g = 0; g < spec->nGroup; ++g)
            for (int p = 0; p < spec->pGroup[g].nParam; ++p) {
                const int a = OnlineDrives::address(g, spec->pGroup[g].pParam[p].nCode);
                if (std::find(writes.begin() + prefix, writes.end(), a) != writes.end())
                    specOrder.push_back(a);
            }
        QCOMPARE(std::vector<int>(writes.begin() + prefix, writes.end()), specOrder);
        for (std::size_t i = prefix; i < writes.size(); ++i)
            QVERIFY(!initAddresses.count(writes[i]));
        for (int g = 0; g < spec->nGroup; ++g) {
            const S_GROUP_INFO &group = spec->pGroup[g];
            for (int p = 0; p < group.nParam; ++p) {
                const S_PARA_INFO &parm = group.pParam[p];
                const int a = OnlineDrives::address(g, parm.nCode);
                const bool written = std::find(writes.begin(), writes.end(), a) != writes.end();
                const bool writable = !(parm.nAttr & 0x1) && !(parm.nAttr & 0x4000)
                                      && !parmcore::IsHiddenRow(group.nAttr, parm.nAttr, false);
                if (initAddresses.count(a))
                    continue;
                QCOMPARE(written, writable);
                QCOMPARE(after.at(a), writable ? original[a] : changed[a]);
            }
        }

        // The maker flag adds nothing to the download.
        frame.maker = true;
        st.clearRequests();
        QVERIFY(runTransfer(1, path).contains(QStringLiteral("Download Success")));
        std::vector<int> makerWrites;
        for (const drivesim::Request &q : st.requests())
            if (q.isWrite())
                makerWrites.push_back(q.address);
        QCOMPARE(makerWrites, writes);
        installTransferFrame(nullptr);
    }

    // The drive refuses one write: the download goes on and ends failed,
    // naming it. The drive falls silent: it stops at the first write.
    void failedWrites()
    {
        OnlineDrives drives("127.0.0.42");
        QVERIFY(drives.connect(0));
        DriveFrame frame;
        frame.key = drives.key(0);
        installTransferFrame(&frame);
        drivesim::Station &st = drives.station(0);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("drive.hxp"));
        {
            testkit::ScriptedPrompt prompts;
            runTransfer(0, path);
            QVERIFY(prompts.failures().empty());
        }
        const std::string before = fileBytes(path.toStdString());

        // Exception 3 on one writable parameter outside the init order.
        auto record = drives.record(0);
        const int refused = writableOutsideInit(*record, 0);
        QVERIFY(refused > 0);
        st.addFault("exception 3 at " + std::to_string(refused) + " on write");
        {
            testkit::ScriptedPrompt prompts;
            prompts.expectMessage(" parameters not written", PromptAnswer::Ok);
            const QStringList down = runTransfer(1, path);
            QVERIFY(down.contains(QStringLiteral("Download Fail")));
            QVERIFY(!down.contains(QStringLiteral("Download Success")));
            QCOMPARE(prompts.pending(), std::size_t(0));
            const std::string box = prompts.prompts().at(0).text;
            QVERIFY2(box.rfind("Download Fail\n1 of ", 0) == 0, box.c_str());
        }
        st.clearFaults();

        // Silence on every write.
        st.addFault("silence on write");
        st.clearRequests();
        {
            testkit::ScriptedPrompt prompts;
            prompts.expectMessage(" parameters not written", PromptAnswer::Ok);
            const QStringList down = runTransfer(1, path);
            QVERIFY(down.contains(QStringLiteral("Download Fail")));
            QCOMPARE(prompts.pending(), std::size_t(0));
        }
        int writes = 0;
        for (const drivesim::Request &q : st.requests())
            writes += q.isWrite() ? 1 : 0;
        QCOMPARE(writes, 1);
        st.clearFaults();

        // Silent reads: the upload writes no file and leaves the old one.
        st.addFault("silence at " + std::to_string(OnlineDrives::address(0, 0)) + "-"
                    + std::to_string(OnlineDrives::address(40, 255)) + " on read");
        {
            testkit::ScriptedPrompt prompts;
            prompts.expectMessage("Drive : " + drives.key(0) + "\n", PromptAnswer::Ok);
            runTransfer(0, path);
            QCOMPARE(prompts.pending(), std::size_t(0));
            QVERIFY(prompts.failures().empty());
        }
        QCOMPARE(fileBytes(path.toStdString()), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), qsizetype(1));
        installTransferFrame(nullptr);
    }

    // The drive vanishing mid-transfer, at its 41st request or as the RTU
    // device goes away: an upload ends failed with the drive's box, leaves
    // an earlier file byte-identical (or no file at all) and keeps the reads
    // made; a download stops where the drive went, never says success, and
    // its box counts every planned write that was not made.
    void driveVanishes_data()
    {
        QTest::addColumn<int>("bus");
        QTest::addColumn<QString>("fault"); // a drivesim fault, or "hang-up"
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("earlierFile");
        QTest::newRow("tcp silence, upload over a file") << 0 << "silence after 40" << 0 << true;
        QTest::newRow("tcp close, upload") << 0 << "close after 40" << 0 << false;
        QTest::newRow("rtu silence, upload over a file") << 1 << "silence after 40" << 0 << true;
        QTest::newRow("rtu hang-up, upload") << 1 << "hang-up" << 0 << false;
        QTest::newRow("tcp silence, download") << 0 << "silence after 40" << 1 << true;
        QTest::newRow("tcp close, download") << 0 << "close after 40" << 1 << true;
        QTest::newRow("rtu silence, download") << 1 << "silence after 40" << 1 << true;
        QTest::newRow("rtu hang-up, download") << 1 << "hang-up" << 1 << true;
    }
    void driveVanishes()
    {
        QFETCH(int, bus);
        QFETCH(QString, fault);
        QFETCH(int, direction);
        QFETCH(bool, earlierFile);
        OnlineDrives drives("127.0.0.43");
        // The upload's end has no built-in text.
        drives.m_services.SetLanguageText("Dialog Up/Download", "Msg05", "Upload Success");
        drives.m_services.SetLanguageText("Dialog Up/Download", "Msg06", "Upload Fail");
        QVERIFY(drives.connect(bus));
        DriveFrame frame;
        frame.key = drives.key(bus);
        frame.bus = bus;
        installTransferFrame(&frame);
        drivesim::Station &st = drives.station(bus);
        auto record = drives.record(bus);
        const S_PARA_SPEC *spec = record->GetParaSpec();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("drive.hxp"));

        // The full download's writes, for the planned count and its order.
        std::vector<int> fullWrites;
        int planned = 0;
        if (earlierFile) {
            testkit::ScriptedPrompt prompts;
            const QStringList up = runTransfer(0, path);
            QVERIFY2(prompts.failures().empty(), prompts.failures().empty() ? "" : prompts.failures().front().c_str());
            QVERIFY2(up.contains(QStringLiteral("Upload Success")), qPrintable(up.join('|')));
            if (direction == 1) {
                st.clearRequests();
                QVERIFY(runTransfer(1, path).contains(QStringLiteral("Download Success")));
                for (const drivesim::Request &q : parameterRequests(st))
                    if (q.isWrite()) {
                        fullWrites.push_back(q.address);
                        planned += readOnlyAt(spec, q.address) ? 0 : 1;
                    }
                QVERIFY(fullWrites.size() > 50);
            }
            QVERIFY(prompts.failures().empty());
        }
        const std::string before = earlierFile ? fileBytes(path.toStdString()) : std::string();

        st.clearRequests();
        std::unique_ptr<HangUpAfter> hangUp;
        if (fault == QLatin1String("hang-up"))
            hangUp = std::make_unique<HangUpAfter>(*drives.rtuLink, st, 40);
        else
            st.addFault(fault.toStdString());
        testkit::ScriptedPrompt prompts;
        prompts.expectMessage(direction == 0 ? "Drive : " + drives.key(bus) + "\n" : " parameters not written",
                              PromptAnswer::Ok);
        const QStringList status = runTransfer(direction, path);
        const bool hungUp = hangUp != nullptr;
        hangUp.reset();
        QCOMPARE(prompts.pending(), std::size_t(0));
        QVERIFY(prompts.failures().empty());
        const std::vector<drivesim::Request> log = parameterRequests(st);
        QVERIFY2(log.size() >= 10, qPrintable(QString::number(log.size())));
        st.clearFaults();

        if (direction == 0) {
            QVERIFY2(status.contains(QStringLiteral("Upload Fail")), qPrintable(status.join('|')));
            QVERIFY(!status.contains(QStringLiteral("Upload Success")));
            if (earlierFile)
                QCOMPARE(fileBytes(path.toStdString()), before);
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(),
                     qsizetype(earlierFile ? 1 : 0));
            // Every read the drive answered is in the station's table. (The
            // reply to the last read before a hang-up may never arrive.)
            int answered = 0;
            const std::size_t sure = hungUp ? log.size() - 1 : log.size();
            for (std::size_t i = 0; i < sure; ++i) {
                const drivesim::Request &q = log[i];
                if (!q.isRead() || !q.fault.empty())
                    continue;
                const int g = (q.address - parmviews::testing::kRk4Base) / 256;
                const int code = (q.address - parmviews::testing::kRk4Base) % 256;
                const S_PARM_VALUE &e = record->GetValueTable()[g * 100 + code];
                QCOMPARE(e.nAddr, int(q.address));
                QCOMPARE(e.nValue, int(st.get(q.address)));
                ++answered;
            }
            QVERIFY(answered >= 1);
        } else {
            QVERIFY2(status.contains(QStringLiteral("Download Fail")), qPrintable(status.join('|')));
            QVERIFY(!status.contains(QStringLiteral("Download Success")));
            // The writes made are the full download's first ones, and none
            // follows the first that went unanswered.
            std::vector<int> made;
            int accepted = 0;
            bool lost = false;
            for (const drivesim::Request &q : log) {
                if (!q.isWrite())
                    continue;
                QVERIFY2(!lost, "a write after the drive vanished");
                made.push_back(q.address);
                if (!q.fault.empty())
                    lost = true;
                else
                    accepted += readOnlyAt(spec, q.address) ? 0 : 1;
            }
            QVERIFY(!made.empty() && made.size() < fullWrites.size());
            QVERIFY(std::equal(made.begin(), made.end(), fullWrites.begin()));
            const std::string box = prompts.prompts().at(0).text;
            int notWritten = -1, of = -1;
            QVERIFY2(std::sscanf(box.c_str(), "Download Fail\n%d of %d parameters not written\n", &notWritten, &of) == 2,
                     box.c_str());
            QCOMPARE(of, planned);
            // The reply to the last write before a hang-up may have been lost.
            const bool lastUnsure = hungUp && !lost && !readOnlyAt(spec, made.back());
            if (!(lastUnsure && notWritten == planned - accepted + 1))
                QCOMPARE(notWritten, planned - accepted);
        }
        installTransferFrame(nullptr);
    }

    // Cancel while the drive holds one write's reply: the dialog stays open
    // and busy, Cancel and Close disabled, while the job is inside that
    // write; at its next check the job ends, and the dialog is idle and
    // still open. Nothing is written after the held write.
    void cancelKeepsTheDialogUntilTheNextCheck()
    {
        OnlineDrives drives("127.0.0.56", true, 2000);
        QVERIFY(drives.connect(0));
        DriveFrame frame;
        frame.key = drives.key(0);
        installTransferFrame(&frame);
        drivesim::Station &st = drives.station(0);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("drive.hxp"));
        testkit::ScriptedPrompt prompts;
        runTransfer(0, path);
        QVERIFY(QFileInfo::exists(path));
        const int held = writableOutsideInit(*drives.record(0), 9);
        QVERIFY(held > 0);
        st.clearRequests();
        st.addFault("delay 600 at " + std::to_string(held) + " on write");
        auto writes = [&] {
            std::vector<int> out;
            for (const drivesim::Request &q : parameterRequests(st))
                if (q.isWrite())
                    out.push_back(q.address);
            return out;
        };

        CDlgUpDownload dlg(nullptr, CDlgUpDownload::Download);
        dlg.SetPath(path);
        dlg.show();
        QSignalSpy ended(&dlg, &CDlgUpDownload::jobEnded);
        dlg.OnStart();
        QVERIFY(parmviews::testing::eventually([&] {
            const std::vector<int> w = writes();
            return std::find(w.begin(), w.end(), held) != w.end();
        }));
        const auto pressed = std::chrono::steady_clock::now();
        dlg.CancelButton()->click();
        while (std::chrono::steady_clock::now() - pressed < std::chrono::milliseconds(300)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QVERIFY(ended.isEmpty());
            QVERIFY(dlg.IsBusy());
            QVERIFY(dlg.isVisible());
            QVERIFY(!dlg.CancelButton()->isEnabled());
            QVERIFY(!dlg.CloseButton()->isEnabled());
            QVERIFY(!dlg.StartButton()->isEnabled());
        }
        QVERIFY(ended.wait(5000));
        QCOMPARE(ended.count(), 1);
        QVERIFY(!dlg.IsBusy());
        QVERIFY(dlg.isVisible());
        QVERIFY(dlg.StartButton()->isEnabled());
        QVERIFY(dlg.CancelButton()->isHidden());
        st.clearFaults();
        QCOMPARE(writes().back(), held);
        QVERIFY(prompts.failures().empty());
        QVERIFY(prompts.prompts().empty());
        installTransferFrame(nullptr);
    }

    // The download's gates against the drive, on files crafted from an
    // upload: another model, another major code version and a higher minor
    // one are refused; a lower minor one asks (No writes nothing and clears
    // the status, Yes writes it all); a lower one of another size asks and
    // then fails. Refusals write nothing. And a file whose entries carry the
    // run command's and keypad addresses writes the model's addresses only,
    // exactly as the file it came from.
    void downloadGatesAndCraftedAddresses()
    {
        OnlineDrives drives("127.0.0.45");
        QVERIFY(drives.connect(0));
        DriveFrame frame;
        frame.key = drives.key(0);
        installTransferFrame(&frame);
        drivesim::Station &st = drives.station(0);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("drive.hxp"));
        auto writes = [&] {
            std::vector<int> out;
            for (const drivesim::Request &q : st.requests())
                if (q.isWrite())
                    out.push_back(q.address);
            return out;
        };
        std::vector<int> reference;
        {
            testkit::ScriptedPrompt prompts;
            runTransfer(0, path);
            st.clearRequests();
            QVERIFY(runTransfer(1, path).contains(QStringLiteral("Download Success")));
            reference = writes();
            QVERIFY(prompts.failures().empty());
        }
        QVERIFY(reference.size() > 50);
        S_PARM_FILE_INFO info{};
        QCOMPARE(GetParmFileInfo(path.toUtf8().constData(), &info), 0);
        const S_PARM_FILE_INFO original = info;
        const int code = info.nCodeVer;
        QVERIFY(code % 100 >= 3);

        struct Case {
            const char *name;
            int model, codeVersion, count;
            const char *box; // the box or the question
            PromptAnswer answer;
            const char *status; // a status line it shows; "": only empty ones
            bool writesAll;
        };
        const Case cases[] = {
            {"another model", 9, code, original.nCount, "File and Drive has different model", PromptAnswer::Ok, "", false},
            {"another major", original.nModelCode, code + 100, original.nCount,
             "File and Drive has same model\nCode Version is different\nStop process", PromptAnswer::Ok, "", false},
            {"a higher minor", original.nModelCode, code + 1, original.nCount,
             "The download is not available since the downloaded file is higher than the version of inverter",
             PromptAnswer::Ok, "", false},
            {"a lower minor, No", original.nModelCode, code - 1, original.nCount,
             "The downloaded file is lower than the version of inverter\nWill you download?", PromptAnswer::No, "",
             false},
            {"a lower minor, Yes", original.nModelCode, code - 1, original.nCount,
             "The downloaded file is lower than the version of inverter\nWill you download?", PromptAnswer::Yes,
             "Download Success", true},
            {"a lower minor of another size", original.nModelCode, code - 3, original.nCount - 100,
             "The downloaded file is lower than the version of inverter\nWill you download?", PromptAnswer::Yes,
             "Download Fail", false},
        };
        const QString crafted = dir.filePath(QStringLiteral("crafted.hxp"));
        for (const Case &c : cases) {
            S_PARM_FILE_INFO f = original;
            f.nModelCode = c.model;
            f.nCodeVer = c.codeVersion;
            f.nCount = c.count;
            QVERIFY2(SetParmFileInfo(crafted.toUtf8().constData(), f) == 0, c.name);
            st.clearRequests();
            testkit::ScriptedPrompt prompts;
            prompts.expectMessage(c.box, c.answer);
            const QStringList status = runTransfer(1, crafted);
            QVERIFY2(prompts.failures().empty(), c.name);
            QVERIFY2(prompts.pending() == 0, c.name);
            QCOMPARE(prompts.prompts().at(0).text, std::string(c.box));
            const bool statusRight = *c.status ? status.contains(QLatin1String(c.status))
                                               : std::all_of(status.begin(), status.end(),
                                                             [](const QString &t) { return t.isEmpty(); });
            QVERIFY2(statusRight,
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.name), status.join('|'))));
            if (c.writesAll)
                QVERIFY2(writes() == reference, c.name);
            else
                QVERIFY2(writes().empty(), c.name);
        }

        // Entries naming the run command and keypad addresses.
        std::vector<S_PARM_VALUE> values(original.pValue, original.pValue + original.nCount);
        for (std::size_t i = 0; i < values.size(); ++i)
            if (values[i].nAddr != 0)
                values[i].nAddr = i % 2 ? 0x382 : 4096 + int(i / 100) * 256 + int(i % 100);
        S_PARM_FILE_INFO f = original;
        f.pValue = values.data();
        QCOMPARE(SetParmFileInfo(crafted.toUtf8().constData(), f), 0);
        hx_free_parm(info.pValue);
        st.clearRequests();
        {
            testkit::ScriptedPrompt prompts;
            QVERIFY(runTransfer(1, crafted).contains(QStringLiteral("Download Success")));
            QVERIFY(prompts.failures().empty());
        }
        QCOMPARE(writes(), reference);
        installTransferFrame(nullptr);
    }

    // One register answering with each fault the drive can give. An
    // exception or a short (bad) reply is a refusal: the upload keeps that
    // entry's earlier value and writes the file, the download goes on and
    // ends failed naming it. No answer or a closed connection ends the upload
    // without a new file, and stops the download at that write.
    void faultOnOneRegister_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("refusal");
        for (int direction : {0, 1}) {
            const char *d = direction == 0 ? "upload" : "download";
            for (const char *code : {"1", "2", "3", "4", "6", "20"})
                QTest::addRow("%s, exception %s", d, code) << QStringLiteral("exception %1").arg(code) << direction << true;
            QTest::addRow("%s, short", d) << QStringLiteral("short") << direction << true;
            for (const char *fault : {"silence", "close"})
                QTest::addRow("%s, %s", d, fault) << QString::fromLatin1(fault) << direction << false;
        }
    }
    void faultOnOneRegister()
    {
        QFETCH(QString, fault);
        QFETCH(int, direction);
        QFETCH(bool, refusal);
        OnlineDrives drives("127.0.0.44");
        drives.m_services.SetLanguageText("Dialog Up/Download", "Msg05", "Upload Success");
        drives.m_services.SetLanguageText("Dialog Up/Download", "Msg06", "Upload Fail");
        QVERIFY(drives.connect(0));
        DriveFrame frame;
        frame.key = drives.key(0);
        installTransferFrame(&frame);
        drivesim::Station &st = drives.station(0);
        auto record = drives.record(0);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("drive.hxp"));
        {
            testkit::ScriptedPrompt prompts;
            QVERIFY(runTransfer(0, path).contains(QStringLiteral("Upload Success")));
            QVERIFY(prompts.failures().empty());
        }
        const std::string before = fileBytes(path.toStdString());
        // The tenth writable parameter, so that the job has work before it.
        const int a = writableOutsideInit(*record, 9);
        QVERIFY(a > 0);
        const int g = (a - parmviews::testing::kRk4Base) / 256;
        const int code = (a - parmviews::testing::kRk4Base) % 256;
        const int kept = st.get(a);
        if (direction == 0)
            st.set(a, kept ^ 1);
        st.clearRequests();
        st.addFault(fault.toStdString() + " at " + std::to_string(a) + (direction == 0 ? " on read" : " on write"));
        testkit::ScriptedPrompt prompts;
        if (direction == 0 && !refusal)
            prompts.expectMessage("Drive : " + drives.key(0) + "\n", PromptAnswer::Ok);
        if (direction == 1)
            prompts.expectMessage(" parameters not written", PromptAnswer::Ok);
        const QStringList status = runTransfer(direction, path);
        st.clearFaults();
        QVERIFY(prompts.failures().empty());
        QCOMPARE(prompts.pending(), std::size_t(0));
        std::vector<int> writes;
        for (const drivesim::Request &q : parameterRequests(st))
            if (q.isWrite())
                writes.push_back(q.address);

        if (direction == 0) {
            QVERIFY2(status.contains(refusal ? QStringLiteral("Upload Success") : QStringLiteral("Upload Fail")),
                     qPrintable(status.join('|')));
            S_PARM_FILE_INFO info{};
            QCOMPARE(GetParmFileInfo(path.toUtf8().constData(), &info), 0);
            const S_PARM_VALUE entry = info.pValue[g * 100 + code];
            hx_free_parm(info.pValue);
            if (refusal)
                QCOMPARE(entry.nValue, kept); // the earlier entry, not the changed register
            else
                QCOMPARE(fileBytes(path.toStdString()), before);
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), qsizetype(1));
        } else {
            QVERIFY2(status.contains(QStringLiteral("Download Fail")), qPrintable(status.join('|')));
            QVERIFY(!status.contains(QStringLiteral("Download Success")));
            const std::string box = prompts.prompts().at(0).text;
            const auto at = std::find(writes.begin(), writes.end(), a);
            QVERIFY(at != writes.end());
            if (refusal) {
                QVERIFY2(box.rfind("Download Fail\n1 of ", 0) == 0, box.c_str());
                QVERIFY(at + 1 != writes.end()); // it went on
            } else {
                QCOMPARE(writes.back(), a); // it stopped there
            }
            const std::string named = "[" + std::string(text::fieldTrimmed(record->GetParaSpec()->pGroup[g].szName)) + "]["
                                      + std::to_string(code) + "] ";
            QVERIFY2(box.find("\n" + named) != std::string::npos, box.c_str());
        }
        installTransferFrame(nullptr);
    }
};

QTEST_MAIN(TransferDriveTest)
#include "TransferDriveTest.moc"
