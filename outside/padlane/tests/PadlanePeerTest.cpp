// Second opinions on the keypad's wire: the same reads and writes against
// the drive simulator, a plain libmodbus RTU server and a pymodbus server in
// another process give the same results, each landing where that server
// expects it.
#include "PadlaneFixture.h"

#include "corvane/testkit/ChildProcess.h"
#include "corvane/testkit/ModbusServer.h"
#include "corvane/testkit/PtyPair.h"
#include "corvane/testkit/SocatLink.h"

#include <algorithm>
#include <fstream>
#include <future>
#include <sstream>
#include <tuple>

namespace corvane::padlane::test {
namespace {

using namespace std::chrono_literals;

// The keypad's registers that every server is given.
const std::pair<int, int> keypadRegisters[] = {
    {0xE0B, 0x0102}, {keypadAddress(1, 3), 200}, {keypadAddress(1, 4), 300}};

using Outcome = std::tuple<int, int, int, int>; // return, error, status, value

// Reads the three registers, writes one, reads it back.
std::vector<Outcome> runScript()
{
    std::vector<Outcome> out;
    const auto record = [&](std::int32_t rc, const S_POINT_VAL& v) {
        out.emplace_back(rc, v.error, v.status, v.value);
    };
    for (const auto& [address, value] : keypadRegisters) {
        S_POINT_VAL r = request(address);
        record(MRK_GetValue(1, &r), r);
    }
    S_POINT_VAL w = request(keypadAddress(1, 4), 4660);
    record(MRK_SetValue(1, &w), w);
    S_POINT_VAL back = request(keypadAddress(1, 4));
    record(MRK_GetValue(1, &back), back);
    return out;
}

const std::vector<Outcome> expected = {
    {0, 0, 0, 0x0102}, {0, 0, 0, 200}, {0, 0, 0, 300}, {0, 0, 0, 4660}, {0, 0, 0, 4660}};

TEST_F(KeypadOnSimulator, TheSimulatorAnswersTheScript)
{
    ASSERT_EQ(openLink(keypadChannel("COM2")), 0);
    EXPECT_EQ(runScript(), expected);
    EXPECT_EQ(keypad->get(static_cast<std::uint16_t>(keypadAddress(1, 4))), 4660);
}

TEST(KeypadOnModbusServer, AnswersTheScript)
{
    testkit::PtyPair pty;
    pty.exportAs("COM4");
    auto server = testkit::ModbusServer::rtu(pty.masterFd(), PADLANE_KEYPAD_SLAVE);
    for (const auto& [address, value] : keypadRegisters)
        server->set(static_cast<std::uint16_t>(address), static_cast<std::uint16_t>(value));
    ASSERT_EQ(openLink(keypadChannel("COM4")), 0);
    EXPECT_EQ(runScript(), expected);
    closeLink();
    EXPECT_EQ(server->get(static_cast<std::uint16_t>(keypadAddress(1, 4))), 4660);
    const auto log = server->requests();
    ASSERT_EQ(log.size(), 5u);
    for (const auto& r : log) {
        EXPECT_EQ(r.unit, PADLANE_KEYPAD_SLAVE);
        EXPECT_EQ(r.wireAddress, r.address - 1);
    }
    EXPECT_EQ(log[3].function, 6);
    EXPECT_EQ(log[3].countOrValue, 4660);
}

TEST(KeypadOnPymodbus, AnswersTheScript)
{
    testkit::SocatLink link;
    ::setenv("CORVANE_COM5", link.pathA().c_str(), 1);
    const char* python = std::getenv("CORVANE_PYTHON");
    const char* source = std::getenv("CORVANE_SOURCE_DIR");
    ASSERT_TRUE(python && source);
    const fs::path ready = fs::path(tempDir()) / "padlane-pymodbus.ready";
    const fs::path stop = fs::path(tempDir()) / "padlane-pymodbus.stop";
    fs::remove(ready);
    fs::remove(stop);
    // pymodbus numbers registers one above the wire field: the program's address.
    std::vector<std::string> argv = {
        python, (fs::path(source) / "outside/zp485/tests/pymodbus_server.py").string(),
        link.pathB(), std::to_string(PADLANE_KEYPAD_SLAVE), ready.string(), stop.string()};
    for (const auto& [address, value] : keypadRegisters)
        argv.push_back(std::to_string(address) + "=" + std::to_string(value));
    auto server = std::async(std::launch::async, [argv] { return testkit::runChild(argv, 150s); });
    ASSERT_TRUE(waitFor([&] { return fs::exists(ready); }, 30s)) << "pymodbus did not start";

    ASSERT_EQ(openLink(keypadChannel("COM5", 1000, 2)), 0);
    const std::vector<Outcome> got = runScript();
    closeLink();
    std::ofstream{stop};
    const testkit::ChildResult r = server.get();
    ::unsetenv("CORVANE_COM5");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(got, expected);

    std::vector<std::string> lines;
    std::istringstream log(r.output);
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    const auto count = [&](const std::string& line) {
        return std::count(lines.begin(), lines.end(), line);
    };
    EXPECT_EQ(count("read 3595"), 1) << r.output;
    EXPECT_EQ(count("read " + std::to_string(keypadAddress(1, 3))), 1);
    // pymodbus also reads a register back to build a write's echo.
    EXPECT_GE(count("read " + std::to_string(keypadAddress(1, 4))), 2);
    EXPECT_EQ(count("write " + std::to_string(keypadAddress(1, 4)) + " 4660"), 1);
}

} // namespace
} // namespace corvane::padlane::test
