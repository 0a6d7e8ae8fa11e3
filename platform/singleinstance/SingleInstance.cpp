/*
 * Guards a program with a lock file and a local socket that share a per-user base name. claim()
 * takes the lock first and only then replaces and opens the socket, because holding the lock is
 * what entitles it to remove an old socket file. In the first process, incoming connections go
 * through acceptConnections() to readRequest(), which calls the raise handler. In a later process,
 * requestRaise() is the sending end of that exchange.
 */
#include "corvane/singleinstance.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <utility>

namespace corvane::singleinstance {

namespace {

// The whole request; a connection that sends anything else is closed.
constexpr char kRaiseRequest[] = "raise\n";
// Leaves out the terminating zero: sizeof gives 7, the request is 6 bytes.
constexpr qsizetype kRaiseRequestSize = sizeof kRaiseRequest - 1;

QString runtimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

int remainingMs(const QDeadlineTimer& deadline)
{
    // At least 1 ms, so an expired deadline still gives the wait a moment, and no negative value
    // reaches it, which Qt would read as no limit.
    return int(std::max<qint64>(deadline.remainingTime(), 1));
}

} // namespace

SingleInstance::SingleInstance(const QString& name, RaiseHandler onRaise, QObject* parent)
    : QObject(parent), onRaise_(std::move(onRaise))
{
    // The user id keeps users apart in a shared temp folder: "Alpha" for uid 1000 gives
    // "Alpha-1000" and "Alpha-1000.lock".
    const QString base = name + QLatin1Char('-') + QString::number(::getuid());
    lockPath_ = QDir(runtimeFolder()).filePath(base + QStringLiteral(".lock"));
    serverName_ = base;
}

// Defined here because the header only declares QLockFile, and destroying the unique_ptr needs the
// full type.
SingleInstance::~SingleInstance() = default;

Claim SingleInstance::claim()
{
    lock_ = std::make_unique<QLockFile>(lockPath_);
    // No age limit: a lock is stale only when its owner has died.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        // Read before the reset below, which destroys the object that holds it.
        const QLockFile::LockError error = lock_->error();
        lock_.reset();
        if (error == QLockFile::LockFailedError)
            return Claim::AnotherRuns;
        error_ = QStringLiteral("the lock file %1 cannot be made (%2)")
                     .arg(lockPath_,
                          error == QLockFile::PermissionError
                              ? QStringLiteral("no permission or no such folder")
                              : QStringLiteral("unknown error"));
        return Claim::Failed;
    }
    server_ = new QLocalServer(this);
    // We hold the lock, so a socket file left behind belongs to a dead owner.
    QLocalServer::removeServer(serverName_);
    if (!server_->listen(serverName_)) {
        // Lock and socket are one guard: without the socket, nobody could
        // raise this program, so the lock goes too.
        error_ = QStringLiteral("the local socket %1 cannot listen (%2)")
                     .arg(serverName_, server_->errorString());
        delete server_;
        server_ = nullptr;
        lock_.reset();
        return Claim::Failed;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return Claim::First;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        // Bytes that came before readyRead was connected may cause no further signal, so they are
        // read now.
        if (socket->bytesAvailable() > 0)
            readRequest(socket);
    }
}

void SingleInstance::readRequest(QLocalSocket* socket)
{
    const QByteArray expected = QByteArray::fromRawData(kRaiseRequest, kRaiseRequestSize);
    // Peeking leaves a partial request in the buffer, so the next call sees it from its start:
    // "rai", then "raizz\n", which is refused. The one extra byte exposes anything sent after a
    // full request.
    const QByteArray received = socket->peek(kRaiseRequestSize + 1);
    if (received.size() < kRaiseRequestSize && expected.startsWith(received))
        return; // the rest of the request is still on its way
    const bool raise = received == expected;
    // The connection is closed before the handler runs, so a handler that spins its own event loop
    // finds it finished.
    socket->abort();
    socket->deleteLater();
    if (raise && onRaise_)
        onRaise_();
}

bool SingleInstance::requestRaise(std::chrono::milliseconds limit)
{
    // One deadline covers all tries. The loop tests it at the end, so even a limit of zero makes
    // one attempt.
    const QDeadlineTimer deadline(limit);
    do {
        QLocalSocket socket;
        socket.connectToServer(serverName_);
        if (socket.waitForConnected(remainingMs(deadline))) {
            socket.write(kRaiseRequest, kRaiseRequestSize);
            // The wait also returns false when nothing is left to write, hence the second test.
            // True means the bytes left this process, not that the handler has run.
            const bool sent = socket.waitForBytesWritten(remainingMs(deadline))
                              || socket.bytesToWrite() == 0;
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(100);
            return sent;
        }
        // Connecting to a socket that does not exist fails at once; without the pause the loop
        // would spin.
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return false;
}

} // namespace corvane::singleinstance
