// A second opinion on the kind-6 read: the drive is a pymodbus server, run
// by the system's python3, holding the SEQ registers but one (which it
// answers with exception 2). The read fills every other entry of groups 12
// and 13 with the value served and leaves that one empty.
#include "SeqDrives.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <fstream>

namespace corvane::userseq::testing {

class UserSeqPeerTest : public QObject
{
    Q_OBJECT

private slots:
    void readGroupsAgainstPymodbus()
    {
        SeqDrives drives({"127.0.0.96"});
        const int missing = address(13, 7);
        QTemporaryDir dir;
        const QString registers = dir.filePath(QStringLiteral("registers.txt"));
        {
            std::ofstream out(registers.toStdString());
            for (const auto &[a, value] : drives.m_image.registers)
                if (a != missing)
                    out << a << ' ' << value << '\n';
        }
        const QString python = qEnvironmentVariable("CORVANE_PYTHON", QStringLiteral("/usr/bin/python3"));
        QProcess server;
        server.start(python, {QString::fromStdString((sourceDir() / "parameters/bench/pymodbus_drive.py").string()),
                              QStringLiteral("127.0.0.95"), registers});
        QVERIFY(server.waitForStarted(20000));
        // The server prints its port on one line once it listens; wait for the
        // whole line (output on standard error wakes the wait as well).
        QDeadlineTimer deadline(20000);
        while (!server.canReadLine() && !deadline.hasExpired())
            server.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        QVERIFY2(server.canReadLine(), qPrintable(QString::fromLocal8Bit(server.readAllStandardError())));
        const QString line = QString::fromLatin1(server.readLine()).trimmed();
        QVERIFY2(line.startsWith(QStringLiteral("port ")), qPrintable(line));
        const int port = line.mid(5).toInt();

        const std::string key = drives.connectTo("127.0.0.95", port);
        QVERIFY(!key.empty());
        drives.host.currentKey = QString::fromStdString(key);
        CUserSeqView view(drives.host);
        view.BindCurrentStation();
        SeqDrives::readGroups();

        const auto record = drives.registry.Lookup(key);
        QVERIFY(record);
        const S_PARM_VALUE *table = record->GetValueTable();
        const S_PARA_SPEC *spec = record->GetParaSpec();
        int filled = 0;
        for (int group : {UserOutGroup, BlockGroup}) {
            const S_GROUP_INFO &g = spec->pGroup[group];
            for (int i = 0; i < g.nParam; ++i) {
                const int code = g.pParam[i].nCode;
                const S_PARM_VALUE &e = table[group * 100 + code];
                if (address(group, code) == missing) {
                    QCOMPARE(e.nAddr, 0);
                    continue;
                }
                QCOMPARE(e.nAddr, address(group, code));
                QCOMPARE(e.nValue, int(drives.m_image.registers.at(static_cast<std::uint16_t>(address(group, code)))));
                ++filled;
            }
        }
        QCOMPARE(filled, 108);
        QCOMPARE(view.Model().Blocks().size(), std::size_t(18));

        server.closeWriteChannel();
        if (!server.waitForFinished(5000))
            server.kill();
    }
};

} // namespace corvane::userseq::testing

QTEST_MAIN(corvane::userseq::testing::UserSeqPeerTest)
#include "UserSeqPeerTest.moc"
