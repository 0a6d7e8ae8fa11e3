// A second opinion on the ZP485 wire: a pymodbus RTU server (another
// process) behind a socat pseudo-terminal pair answers the reads of a
// connect, the drive search and a write. pymodbus numbers registers one
// above the wire address, so each lands on the program's address.
#include "Zp485Fixture.h"

#include "corvane/testkit/ChildProcess.h"
#include "corvane/testkit/SocatLink.h"

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

namespace corvane::zp485::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class Zp485OnPymodbus : public Zp485Test {
protected:
    void SetUp() override
    {
        exportCom("COM5", link.pathA());
        Zp485Test::SetUp();
    }
    void TearDown() override
    {
        if (server.valid()) // a check ended the test early
            stopServer();
        Zp485Test::TearDown();
    }

    // Starts the server for slave 7 with `registers` ("0x300=11", ...) and
    // waits until it listens.
    void startServer(const std::vector<std::string>& registers)
    {
        const char* python = std::getenv("CORVANE_PYTHON");
        const char* source = std::getenv("CORVANE_SOURCE_DIR");
        ASSERT_TRUE(python && source);
        std::vector<std::string> argv = {
            python, (fs::path(source) / "outside/zp485/tests/pymodbus_server.py").string(),
            link.pathB(), "7", ready.string(), stop.string()};
        argv.insert(argv.end(), registers.begin(), registers.end());
        server = std::async(std::launch::async,
                            [argv] { return testkit::runChild(argv, 150s); });
        ASSERT_TRUE(waitFor([&] { return fs::exists(ready); }, 30s)) << "pymodbus did not start";
    }

    // Ends the server; its log of register reads and writes.
    std::string stopServer()
    {
        std::ofstream{stop};
        const testkit::ChildResult r = server.get();
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r.output;
    }

    testkit::SocatLink link;
    const fs::path ready = fs::path(tempDir()) / "pymodbus.ready";
    const fs::path stop = fs::path(tempDir()) / "pymodbus.stop";
    std::future<testkit::ChildResult> server;
};

TEST_F(Zp485OnPymodbus, IdentitySearchAndWrite)
{
    startServer({"0x300=11", "0xE0B=120", "0x303=0x0123"});
    ASSERT_EQ(ZP_SaveChannel(channelName, makeChannel("COM5", 1000, 2)), 0);
    ASSERT_EQ(ZP_SaveStation("", makeStation(7)), 0);

    S_SEARCH probe = makeProbe(0x300);
    std::int32_t anyError = 1;
    ASSERT_EQ(ZP_SearchINV(7, 1, &probe, &anyError), 0);
    EXPECT_EQ(anyError, 0);
    EXPECT_EQ(probe.value, 11);
    S_SEARCH absent = makeProbe(0x300);
    anyError = 1;
    ASSERT_EQ(ZP_SearchINV(8, 1, &absent, &anyError), 0);
    EXPECT_EQ(anyError, 1);
    EXPECT_EQ(absent.status, DRIVER_STATUS_TIMEOUT);

    S_POINT_VAL identity[] = {makeItem(7, 0x300), makeItem(7, 0xE0B), makeItem(7, 0x303)};
    ASSERT_EQ(ZP_GetValue(3, identity), 0);
    const int expected[] = {11, 120, 0x0123};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(identity[i].error, 0) << i;
        EXPECT_EQ(identity[i].value, expected[i]) << i;
    }

    S_POINT_VAL write = makeItem(7, 0x382, 4660);
    ASSERT_EQ(ZP_SetValueEX(1, &write, 2000), 0);
    EXPECT_EQ(write.error, 0);
    S_POINT_VAL back = makeItem(7, 0x382);
    ASSERT_EQ(ZP_GetValue(1, &back), 0);
    EXPECT_EQ(back.value, 4660);

    // What pymodbus served, in its own numbering (0x300 = 768, 0x382 = 898).
    std::vector<std::string> lines;
    std::istringstream log(stopServer());
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    const auto count = [&](const std::string& line) {
        return std::count(lines.begin(), lines.end(), line);
    };
    EXPECT_EQ(count("read 768"), 2) << log.str(); // the search and the connect read
    EXPECT_EQ(count("read 3595"), 1);
    EXPECT_EQ(count("read 771"), 1);
    EXPECT_EQ(count("write 898 4660"), 1);
}

} // namespace
} // namespace corvane::zp485::test
