// A second opinion on the page read: the same page read against a pymodbus
// server (parameters/bench/pymodbus_drive.py, run by the system's python3)
// holding the model's registers gives the same button texts as against
// drivesim.
#include "parameters/views/tests/OnlineDriveFixture.h"

#include "corvane/apppage/ApplicationView.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/ViewJobs.h"

#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of environ to the program; posix_spawn gets it below so that the
// server starts with this process's environment.
extern char **environ;

using namespace corvane;
using namespace corvane::apppage;
using parmviews::testing::OnlineDrives;
using parmviews::testing::eventually;
using parmviews::testing::setText;
namespace fs = std::filesystem;

namespace {

class PeerHost final : public IAppPageHost
{
public:
    QString CurrentStationKey() const override { return QStringLiteral("TCP_") + ip; }
    int CurrentBusType() const override { return 0; }
    QString CurrentIp() const override { return ip; }
    int CurrentStationNo() const override { return 0; }
    connections::CParmOnlineMap *Registry() const override { return registry; }
    connections::CCommConfig *CommConfig() const override { return config; }
    bool CommunicationPaused() const override { return false; }
    QString LanguageText(const QString &, const QString &) const override { return {}; }
    QImage Bitmap(int) const override { return {}; }
    void ProgressRange(int, int) override {}
    void ProgressPos(int) override {}
    void ProgressShow(bool) override {}

    QString ip;
    connections::CParmOnlineMap *registry = nullptr;
    connections::CCommConfig *config = nullptr;
};

// The pymodbus server: its standard input a pipe we hold (closing it ends
// the server), its output a file in which it names its port.
class PymodbusServer
{
public:
    // Starts the server and waits until it has named its port. Every early return, and a wait that
    // runs out, leaves port() at 0, which is what the caller has to check.
    PymodbusServer(const drivesim::StationImage &image, const std::string &host, const fs::path &dir)
    {
        // The inner block closes the stream, so the register list is completely on disk before the
        // server is started on it.
        const fs::path registers = dir / "registers.txt";
        {
            std::ofstream out(registers);
            for (const auto &[address, value] : image.registers)
                out << address << ' ' << value << '\n';
        }
        const std::string out = (dir / "pymodbus.out").string();
        const std::string py = qEnvironmentVariable("CORVANE_PYTHON", "/usr/bin/python3").toStdString();
        const std::string script = (parmviews::testing::sourceDir() / "parameters/bench/pymodbus_drive.py").string();
        int in[2];
        // O_CLOEXEC keeps both pipe ends out of the child, while the dup2 below gives it a copy of
        // the read end as descriptor 0 without that flag. A child that inherited the write end
        // would never see its input end.
        if (::pipe2(in, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string reg = registers.string();
        char *argv[] = {const_cast<char *>(py.c_str()), const_cast<char *>(script.c_str()),
                        const_cast<char *>(host.c_str()), const_cast<char *>(reg.c_str()), nullptr};
        const int rc = posix_spawn(&pid_, py.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        toChild_ = in[1];
        // After a failed spawn pid_ has no dependable value; -1 keeps the destructor from waiting
        // for or killing some process. The write end is kept in toChild_ even then, so it still
        // gets closed.
        if (rc != 0) {
            pid_ = -1;
            return;
        }
        // The file is opened anew on each try because it may not hold the line yet. A line such as
        // "port 15020" sets port_ to 15020; anything else leaves it 0 and the polling goes on, for
        // at most 20 seconds.
        eventually([&] {
            std::ifstream f(out);
            std::string word;
            unsigned p = 0;
            if (f >> word >> p && word == "port")
                port_ = static_cast<std::uint16_t>(p);
            return port_ != 0;
        }, std::chrono::seconds(20));
    }
    ~PymodbusServer()
    {
        // The pipe has to be closed before the wait, since the end of its input is what tells the
        // server to stop.
        if (toChild_ >= 0)
            ::close(toChild_);
        if (pid_ > 0) {
            int status = 0;
            // Gives the server up to 100 times 50 ms, about 5 seconds, and leaves the loop as soon
            // as waitpid has collected it.
            for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
                ::usleep(50000);
            // Returns 0 only for a child still running. One collected by the loop gives -1 here,
            // so no signal goes to a process id that is no longer ours.
            if (::waitpid(pid_, &status, WNOHANG) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
        }
    }
    std::uint16_t port() const { return port_; }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    std::uint16_t port_ = 0;
};

// The page read of Speed.drw on the station at `ip`; the texts of its buttons.
QStringList readPage(PeerHost &host)
{
    // A new view for each call binds to the station the host names at that moment, so nothing of
    // the first read can show up in the second.
    CApplicationView view(host);
    if (view.OpenDiagram(QStringLiteral("Speed.drw")) != 0)
        return {QStringLiteral("not opened")};
    {
        transfer::CDlgReadParm dialog;
        dialog.SetViewKind(transfer::ViewJobApplication);
        dialog.exec();
    }
    QCoreApplication::processEvents();
    QStringList texts;
    for (const auto &o : view.Objects())
        if (o->Type() == drw::typeParameterButton)
            texts << parameterValueText(view.BoundContext(), o->Group(), o->Code());
    return texts;
}

} // namespace

// Runs one page through two servers that hold the same registers. Both stations are set to the
// same application, model and version, so both open the same page file and only the server
// differs.
class AppPagePeerTest : public QObject
{
    Q_OBJECT

private slots:
    void sameTextsFromASecondServer()
    {
        OnlineDrives drives("127.0.0.84");
        drives.m_home.copy("App");
        QVERIFY(drives.connect(0));
        // Declared after the drives, so the server is stopped before the folder holding its
        // register list and output goes away.
        PymodbusServer peer(drives.m_image, "127.0.0.85", drives.m_home.path());
        QVERIFY2(peer.port() != 0, "the pymodbus server did not start");
        auto rec = std::make_unique<connections::_S_TCP_STN>();
        setText(rec->stationName, "Peer");
        setText(rec->stationIp, "127.0.0.85");
        rec->sockPort = peer.port();
        QCOMPARE(drives.config.AddStation(0, rec), 0);
        QVERIFY(eventually([&] { return drives.registry.GetCommError("TCP_127.0.0.85", nullptr) == 0; }));
        drives.config.Modify([](connections::CCommConfig::Data &d) {
            for (auto &s : d.tcpStations) {
                setText(s->applicationName, "Pump");
                setText(s->modelName, "RK4");
                setText(s->codeVer, "1.03");
            }
        });
        PeerHost host;
        host.registry = &drives.registry;
        host.config = &drives.config;
        host.ip = QStringLiteral("127.0.0.84");
        const QStringList fromDrivesim = readPage(host);
        host.ip = QStringLiteral("127.0.0.85");
        const QStringList fromPeer = readPage(host);
        QCOMPARE(fromDrivesim.size(), 6);
        // An empty text means a value that was not read. Without this check two reads that failed
        // alike would compare equal and pass.
        QVERIFY(!fromDrivesim.contains(QString()));
        QCOMPARE(fromPeer, fromDrivesim);
    }
};

QTEST_MAIN(AppPagePeerTest)
#include "AppPagePeerTest.moc"
