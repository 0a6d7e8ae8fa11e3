/*
 * Tests the guard mostly across real processes: each Probe runs a helper program that claims a
 * name and prints what happened, and the test reads those lines in order. Waiting for a probe's
 * "first" before going on is what orders the processes, since that line is printed after the claim
 * succeeded. Two tests play one side themselves, as a raw socket client or as the owner of the
 * lock, and one calls claim() in the test process. The tests share a runtime folder under the temp
 * folder, which the probes receive through their environment.
 */
#include "corvane/singleinstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QThread>

#include <unistd.h>

#include <memory>

namespace corvane::singleinstance {
namespace {

QString uidSuffix()
{
    return QLatin1Char('-') + QString::number(::getuid());
}

// A probe process; its lines are read as they come.
class Probe {
public:
    Probe(const QString& name, const QProcessEnvironment& env)
    {
        process_.setProcessEnvironment(env);
        // Passes the probe's stderr through to the test's own, so that line() reads only what was
        // printed to stdout.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(SINGLEINSTANCE_PROBE), {name});
        if (!process_.waitForStarted(5000))
            throw std::runtime_error("probe did not start");
    }
    ~Probe()
    {
        // A probe that became the first stays in its event loop and does not end by itself.
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // The next line, without its newline; empty when none comes in time.
    QString line(int timeoutMs = 5000)
    {
        // A read may bring part of a line or several lines, so the loop waits for a complete one
        // and later calls take what is buffered. The timeout applies to each wait, not to the
        // whole call.
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(timeoutMs))
                return {};
        }
        return QString::fromUtf8(process_.readLine()).trimmed();
    }
    int exitCode()
    {
        process_.waitForFinished(10000);
        // -1 marks a probe that crashed or was killed, apart from its own codes 1 and 2.
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    void kill9()
    {
        // On Unix this sends SIGKILL, so no destructor runs in the probe and its lock file stays.
        // The wait then reaps it; as a zombie its pid would still look alive to the lock check.
        process_.kill();
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
};

class SingleInstanceTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Local sockets want an application object on the thread that uses them.
        static int argc = 1;
        static char name[] = "singleinstance_test";
        static char* argv[] = {name, nullptr};
        // QCoreApplication keeps references to argc and argv, so they are static like the
        // application itself.
        static QCoreApplication app(argc, argv);
    }

    void SetUp() override
    {
        runtime_ = QDir::temp().filePath(QStringLiteral("run"));
        QDir().mkpath(runtime_);
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
    }

    QString runtime_;
    QProcessEnvironment env_;
};

TEST_F(SingleInstanceTest, SecondStartRaisesTheFirstAndEnds)
{
    struct Case {
        const char* name;
        bool runtimeSet;
    };
    // Alpha puts its lock in the runtime folder, Beta in the temp folder because the variable is
    // removed.
    for (const Case& c : {Case{"Alpha", true}, Case{"Beta", false}}) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env = env_;
        if (!c.runtimeSet)
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        const QString name = QString::fromLatin1(c.name);
        const QString folder = c.runtimeSet ? runtime_ : QDir::tempPath();

        Probe first(name, env);
        ASSERT_EQ(first.line(), "first");
        EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(name + uidSuffix() + ".lock")));

        Probe second(name, env);
        EXPECT_EQ(second.line(), "another");
        EXPECT_EQ(second.line(), "sent");
        EXPECT_EQ(second.exitCode(), 1);
        // Printed by the raise handler, so the request went through the first probe's event loop.
        EXPECT_EQ(first.line(), "raised");
    }
}

// A guard that cannot be made is told apart from another running program,
// and says what could not be made. /sys refuses new files even to root.
TEST_F(SingleInstanceTest, AGuardThatCannotBeMadeFailsWithItsReason)
{
    const QString missing = QDir(runtime_).filePath(QStringLiteral("no-such-folder"));
    const QString readOnly = QDir(runtime_).filePath(QStringLiteral("read-only"));
    QDir().mkpath(readOnly);
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner);
    // Root is not held back by the permission bits of the read-only folder, so it gets another
    // place.
    const QString unwritable = ::geteuid() == 0 ? QStringLiteral("/sys") : readOnly;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    for (const QString& folder : {missing, unwritable}) {
        SCOPED_TRACE(folder.toStdString());
        // The guard runs in this process and reads the variable in its constructor, so the
        // variable is set before the guard is built.
        qputenv("XDG_RUNTIME_DIR", folder.toUtf8());
        SingleInstance guard(QStringLiteral("Epsilon"), [] {});
        EXPECT_EQ(guard.claim(), Claim::Failed);
        // The lock path in the text shows that the claim failed at the lock, before any socket was
        // tried.
        EXPECT_TRUE(guard.errorString().contains(guard.lockFilePath())) << guard.errorString().toStdString();
        EXPECT_TRUE(guard.lockFilePath().startsWith(folder));
    }
    // If the variable was unset, this leaves it empty, which runtimeFolder() treats the same way.
    qputenv("XDG_RUNTIME_DIR", saved);
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(SingleInstanceTest, LockOfAKilledOwnerIsTakenOver)
{
    {
        Probe first(QStringLiteral("Gamma"), env_);
        ASSERT_EQ(first.line(), "first");
        first.kill9();
    }
    // The file has outlived its owner; otherwise the next claim would not have to take anything
    // over.
    ASSERT_TRUE(QFileInfo::exists(QDir(runtime_).filePath("Gamma" + uidSuffix() + ".lock")));
    Probe next(QStringLiteral("Gamma"), env_);
    ASSERT_EQ(next.line(), "first");
    // Shows that the lock taken over excludes others again and that the new owner's socket
    // answers.
    Probe second(QStringLiteral("Gamma"), env_);
    EXPECT_EQ(second.line(), "another");
    EXPECT_EQ(second.line(), "sent");
    EXPECT_EQ(next.line(), "raised");
}

TEST_F(SingleInstanceTest, ForeignBytesCloseTheConnectionAndChangeNothing)
{
    Probe first(QStringLiteral("Delta"), env_);
    ASSERT_EQ(first.line(), "first");
    // Garbage, a request with more after it, a broken request, and a
    // request split in two writes that goes wrong in the second.
    for (const QList<QByteArray>& writes : QList<QList<QByteArray>>{
             {QByteArray("\x00\xff garbage\n", 11)}, {"raise\nraise\n"}, {"raisE\n"}, {"rai", "zz\n"}}) {
        SCOPED_TRACE(writes.join('|').toHex().toStdString());
        QLocalSocket client;
        client.connectToServer(QStringLiteral("Delta") + uidSuffix());
        ASSERT_TRUE(client.waitForConnected(2000));
        // The first case needs its explicit length of 11, as it begins with a zero byte. "raisE\n"
        // has the right size but differs. "rai" alone is a valid beginning and keeps the
        // connection open until "zz\n" spoils it.
        for (const QByteArray& bytes : writes) {
            client.write(bytes);
            client.waitForBytesWritten(2000);
            // Gives the probe time to read the first piece on its own before the second arrives.
            QThread::msleep(50);
        }
        // The probe may have closed already, and waiting for a disconnect on an unconnected socket
        // returns false.
        if (client.state() != QLocalSocket::UnconnectedState) {
            EXPECT_TRUE(client.waitForDisconnected(2000)) << "the connection was left open";
        }
    }
    // No line is expected, so this waits only 300 ms instead of the usual five seconds.
    EXPECT_EQ(first.line(300), "") << "foreign bytes raised the window";

    Probe second(QStringLiteral("Delta"), env_);
    EXPECT_EQ(second.line(), "another");
    EXPECT_EQ(second.line(), "sent");
    EXPECT_EQ(first.line(), "raised");
}

TEST_F(SingleInstanceTest, RequestWaitsForAFirstThatIsStillStarting)
{
    // The test holds the lock itself and only listens half a second later,
    // as a first start does that has not reached that point yet.
    const QString base = QStringLiteral("Epsilon") + uidSuffix();
    // The same path the probe derives from its environment. The owner is this live process, so the
    // lock is not stale.
    QLockFile lock(QDir(runtime_).filePath(base + ".lock"));
    ASSERT_TRUE(lock.tryLock(0));

    Probe second(QStringLiteral("Epsilon"), env_);
    ASSERT_EQ(second.line(), "another");
    // The probe retries every 50 ms meanwhile; 500 ms stays well inside its default limit of two
    // seconds.
    QThread::msleep(500);
    QLocalServer server;
    QLocalServer::removeServer(base);
    ASSERT_TRUE(server.listen(base));
    // The test runs no event loop, so it uses the blocking waits to accept and read.
    ASSERT_TRUE(server.waitForNewConnection(3000));
    // The socket is also a child of the server. Declared later, peer is destroyed first and leaves
    // its parent, so it is not deleted twice.
    std::unique_ptr<QLocalSocket> peer(server.nextPendingConnection());
    QByteArray received;
    // The 6 bytes of the request may come in pieces; a timeout or a closed connection ends the
    // loop early and the comparison then fails.
    while (received.size() < 6 && peer->waitForReadyRead(2000))
        received += peer->readAll();
    EXPECT_EQ(received, "raise\n");
    EXPECT_EQ(second.line(), "sent");
    EXPECT_EQ(second.exitCode(), 1);
}

} // namespace
} // namespace corvane::singleinstance
