// A second opinion on the program's Modbus TCP traffic: the drive is a
// pymodbus server, run by the system's python3, holding the registers of the
// generated model (each parameter preset to a value of its own, so that a
// value read from a neighbouring register shows). The program connects it as
// it connects any drive; the online view reads all rows through the wait
// dialog, and one value is written through the editor the view opens.
#include "OnlineBenchProgram.h"

#include "corvane/controls/HxGrid.h"
#include "corvane/controls/NumericEdit.h"
#include "corvane/parm/ParmServices.h"
#include "corvane/parmeditor/ParmEditor.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/ViewJobs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using corvane::parmbench::OnlineBenchProgram;
namespace ds = corvane::drivesim;

// The pymodbus server as a child process: its commands on a pipe to its
// standard input, its answers on a pipe from its standard output. Closing
// its input ends it.
class PymodbusDrive {
public:
    std::uint16_t start(const ds::StationImage& image, const std::string& host,
                        const std::filesystem::path& registers)
    {
        {
            std::ofstream out(registers);
            for (const auto& [address, value] : image.registers)
                out << address << ' ' << value << '\n';
        }
        const char* python = std::getenv("CORVANE_PYTHON");
        const std::string script =
            std::string(std::getenv("CORVANE_SOURCE_DIR")) + "/parameters/bench/pymodbus_drive.py";
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string py = python ? python : "/usr/bin/python3";
        const std::string reg = registers.string();
        char* argv[] = {const_cast<char*>(py.c_str()), const_cast<char*>(script.c_str()),
                        const_cast<char*>(host.c_str()), const_cast<char*>(reg.c_str()), nullptr};
        const int rc = posix_spawn(&pid_, py.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
        if (rc != 0)
            throw std::runtime_error("cannot start " + py);
        const std::string line = readLine(20000);
        unsigned port = 0;
        if (std::sscanf(line.c_str(), "port %u", &port) != 1 || port == 0 || port > 0xFFFF)
            throw std::runtime_error("the pymodbus server did not start: \"" + line + "\"");
        return static_cast<std::uint16_t>(port);
    }

    ~PymodbusDrive()
    {
        if (toChild_ >= 0)
            ::close(toChild_);
        if (pid_ > 0) {
            int status = 0;
            for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
                ::usleep(50000);
            if (::waitpid(pid_, &status, WNOHANG) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
        }
        if (fromChild_ >= 0)
            ::close(fromChild_);
    }

    // The server's own value of a register; -1 when it does not hold one.
    long get(std::uint16_t address)
    {
        const std::string command = "get " + std::to_string(address) + "\n";
        if (::write(toChild_, command.data(), command.size()) != static_cast<ssize_t>(command.size()))
            return -2;
        const std::string line = readLine(5000);
        long a = 0;
        long v = 0;
        if (std::sscanf(line.c_str(), "%ld = %ld", &a, &v) != 2 || a != address)
            return -1;
        return v;
    }

private:
    std::string readLine(int timeoutMs)
    {
        while (pending_.find('\n') == std::string::npos) {
            pollfd p{fromChild_, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0)
                return pending_;
            char buf[256];
            const ssize_t n = ::read(fromChild_, buf, sizeof buf);
            if (n <= 0)
                return pending_;
            pending_.append(buf, static_cast<std::size_t>(n));
        }
        const std::size_t nl = pending_.find('\n');
        std::string line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        return line;
    }

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string pending_;
};

TEST(OnlinePymodbusPeer, ReadAllAndOneWrite)
{
    static int argc = 1;
    static char name[] = "online_pymodbus_peer";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    corvane::testkit::ScriptedPrompt prompts; // no box is expected
    PymodbusDrive peer;
    std::map<std::uint16_t, std::uint16_t> preset; // parameter address -> value
    OnlineBenchProgram::Options options;
    options.groups = 3;
    options.params = 20;
    options.host = "127.0.0.62";
    // Every parameter register gets a value of its own before the server starts.
    options.peer = [&](const ds::StationImage& image, const std::string& host) {
        ds::StationImage served = image;
        std::uint16_t next = 1000;
        for (auto& [address, value] : served.registers) {
            if (address >= 0x1000) {
                value = next++;
                preset[address] = value;
            }
        }
        return peer.start(served, host,
                          std::filesystem::temp_directory_path() / "pymodbus-registers.txt");
    };
    OnlineBenchProgram program(options);
    ASSERT_EQ(preset.size(), 60u);

    corvane::transfer::CDlgReadParm dialog(&program.view());
    dialog.SetViewKind(corvane::transfer::ViewJobOnline);
    dialog.exec();
    QCoreApplication::processEvents();
    EXPECT_TRUE(program.everyRowShown());
    const corvane::parm::StationContext station = program.view().BoundContext();
    ASSERT_TRUE(station.IsRegistered());
    for (const OnlineBenchProgram::Row& r : program.rows()) {
        SCOPED_TRACE(::testing::Message() << "group " << r.group << " code " << r.code);
        const std::uint16_t address =
            static_cast<std::uint16_t>(corvane::parm::GetParmAddress(station, r.group, r.code));
        int value = -1;
        ASSERT_EQ(corvane::parm::GetCachedValue(r.group, r.code, station.values, &value), 0);
        EXPECT_EQ(value, preset.at(address));
        EXPECT_EQ(station.values.Entry(r.group, r.code)->nAddr, address);
    }

    // One write, through the view's editor as a double-click opens it: a
    // writable 32-bit parameter without decimals gets its maximum. The
    // server's own register holds it, its neighbour is untouched, and the
    // row and the table show it.
    std::size_t index = 0;
    while (index < program.rows().size()) {
        const OnlineBenchProgram::Row& r = program.rows()[index];
        if (r.display == 1 && r.decimals == 0 && (r.attribute & 1) == 0)
            break;
        ++index;
    }
    ASSERT_LT(index, program.rows().size()) << "the model has no writable 32-bit parameter";
    const OnlineBenchProgram::Row& target = program.rows()[index];
    const int row = static_cast<int>(index) + 1;
    const auto address =
        static_cast<std::uint16_t>(corvane::parm::GetParmAddress(station, target.group, target.code));
    ASSERT_NE(target.max, preset.at(address));
    auto* editor = qobject_cast<corvane::parmeditor::CParmEditor*>(program.view().Editor());
    ASSERT_NE(editor, nullptr);
    program.view().Grid()->SetRow(row);
    editor->OnInitDialog();
    EXPECT_EQ(editor->CurrentValue(), preset.at(address));
    editor->ValueEdit()->SetValue(target.max);
    editor->OnWrite();
    EXPECT_EQ(peer.get(address), target.max);
    const auto neighbour = static_cast<std::uint16_t>(address + 1);
    if (preset.count(neighbour)) {
        EXPECT_EQ(peer.get(neighbour), preset.at(neighbour));
    }
    int value = -1;
    ASSERT_EQ(corvane::parm::GetCachedValue(target.group, target.code, station.values, &value), 0);
    EXPECT_EQ(value, target.max);
    EXPECT_EQ(program.view().Grid()->TextMatrix(row, corvane::parmviews::ColValue),
              QString::number(target.max));
}

} // namespace
