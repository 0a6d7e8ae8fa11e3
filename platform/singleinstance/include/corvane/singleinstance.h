// One running program per user.
//
// The first start holds a lock file "<name>-<uid>.lock" in XDG_RUNTIME_DIR
// (the temp folder when that is unset) and listens on the local socket
// "<name>-<uid>". A later start finds the lock held; it tells its user, asks
// the running program to raise its window, and ends:
//
//     singleinstance::SingleInstance guard("Corvane", [&] { raiseMainWindow(); });
//     switch (guard.claim()) {
//     case singleinstance::Claim::First:       break;             // go on
//     case singleinstance::Claim::AnotherRuns: showMessage();
//                                              guard.requestRaise();
//                                              return 1;
//     case singleinstance::Claim::Failed:      warn(guard.errorString());
//                                              break;             // go on, unguarded
//     }
//
// A lock left by a program that died (kill -9) is stale and taken over. The
// raise request is answered by the first program's event loop, on the
// thread that called claim(). Any other bytes on the socket close that
// connection and change nothing.
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace corvane::singleinstance {

enum class Claim {
    First,       // this process holds the lock and listens
    AnotherRuns, // another live process holds it
    Failed,      // neither: the lock or the socket could not be made
};

class SingleInstance : public QObject {
    Q_OBJECT
public:
    using RaiseHandler = std::function<void()>;

    SingleInstance(const QString& name, RaiseHandler onRaise, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock; the first also starts listening. Call once.
    Claim claim();

    // Sends one raise request to the running program, retrying while it is
    // still starting (no one listening yet) for up to `limit`. True when the
    // request was handed over.
    bool requestRaise(std::chrono::milliseconds limit = std::chrono::seconds(2));

    QString lockFilePath() const { return lockPath_; }
    QString serverName() const { return serverName_; }
    // After Claim::Failed: what could not be made, for the user.
    QString errorString() const { return error_; }

private:
    void acceptConnections();
    void readRequest(QLocalSocket* socket);

    RaiseHandler onRaise_;
    QString lockPath_;
    QString serverName_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    QString error_;
};

} // namespace corvane::singleinstance
