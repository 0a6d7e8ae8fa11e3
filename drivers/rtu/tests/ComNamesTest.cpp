// COM names: the environment override, the fixed numbering and the list of
// present ports, on a fake /dev and /sys tree.
#include "corvane/rtu/ComNames.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace corvane::rtu {
namespace {

namespace fs = std::filesystem;

class ComNamesTest : public testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        root = fs::path(tmp ? tmp : "/tmp") / "com-names";
        fs::remove_all(root);
        fs::create_directories(root / "dev");
        fs::create_directories(root / "sys");
        system.devDir = (root / "dev").string();
        system.sysTtyDir = (root / "sys").string();
        system.getenv = [this](const char* name) -> const char* {
            const auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        };
    }
    void TearDown() override { fs::remove_all(root); }

    void touch(const fs::path& p, const std::string& content = {})
    {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << content;
    }

    fs::path root;
    std::map<std::string, std::string> env;
    ComSystem system;
};

TEST_F(ComNamesTest, Numbering)
{
    struct Case {
        const char* name;
        const char* device; // below devDir; "" when the name is not a COM name
    };
    const Case cases[] = {
        {"COM1", "/ttyS0"},     {"COM32", "/ttyS31"},   {"COM33", "/ttyUSB0"},
        {"com40", "/ttyUSB7"},  {"COM64", "/ttyUSB31"}, {"COM65", "/ttyACM0"},
        {"COM96", "/ttyACM31"}, {"COM97", ""},          {"COM0", ""},
        {"COM", ""},            {"COM1x", ""},          {"COM-1", ""},
        {" COM1", ""},          {"LPT1", ""},           {"", ""},
    };
    for (const Case& c : cases) {
        const std::string expected = *c.device ? system.devDir + c.device : std::string();
        EXPECT_EQ(resolveComName(c.name, system), expected) << c.name;
    }
}

TEST_F(ComNamesTest, EnvironmentWins)
{
    env["CORVANE_COM3"] = "/dev/pts/7";
    env["CORVANE_COM40"] = "/somewhere/else";
    EXPECT_EQ(resolveComName("COM3", system), "/dev/pts/7");
    EXPECT_EQ(resolveComName("com40", system), "/somewhere/else");
    EXPECT_EQ(resolveComName("COM4", system), system.devDir + "/ttyS3");
}

TEST_F(ComNamesTest, PresentNumbers)
{
    // ttyS0 and ttyS2 have UARTs; ttyS1 exists without one (type 0).
    touch(root / "sys/ttyS0/type", "4\n");
    touch(root / "sys/ttyS1/type", "0\n");
    touch(root / "sys/ttyS2/type", "1\n");
    touch(root / "dev/ttyUSB0");
    touch(root / "dev/ttyACM3");
    // COM5 is redirected to an existing path, COM3 (ttyS2) to a missing one.
    touch(root / "link5");
    env["CORVANE_COM5"] = (root / "link5").string();
    env["CORVANE_COM3"] = (root / "missing").string();
    EXPECT_EQ(presentComNumbers(system), (std::vector<int>{1, 5, 33, 68}));
}

// A port locked by someone else, or one the user may not open, is in use;
// a free, missing or unnamed one is not, and the test leaves no lock behind.
TEST_F(ComNamesTest, PortInUse)
{
    touch(root / "free");
    touch(root / "locked");
    touch(root / "closed");
    fs::permissions(root / "closed", fs::perms::none);
    env["CORVANE_COM1"] = (root / "free").string();
    env["CORVANE_COM2"] = (root / "locked").string();
    env["CORVANE_COM3"] = (root / "closed").string();
    env["CORVANE_COM4"] = (root / "missing").string();
    env["CORVANE_COM5"] = (root).string(); // a directory: opening it read-write fails
    const int holder = ::open((root / "locked").c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(isPortInUse("COM1", system));
    EXPECT_TRUE(isPortInUse("COM2", system));
    // Root opens anything: the access case holds for users only.
    if (::geteuid() != 0) {
        EXPECT_TRUE(isPortInUse("COM3", system));
    }
    EXPECT_FALSE(isPortInUse("COM4", system));
    EXPECT_FALSE(isPortInUse("COM5", system));
    EXPECT_FALSE(isPortInUse("LPT1", system));
    ::close(holder);
    EXPECT_FALSE(isPortInUse("COM2", system));
    // The probe leaves the port free for the next user.
    const int again = ::open((root / "free").c_str(), O_RDWR);
    ASSERT_GE(again, 0);
    EXPECT_EQ(::flock(again, LOCK_EX | LOCK_NB), 0);
    ::close(again);
    fs::permissions(root / "closed", fs::perms::owner_all);
}

} // namespace
} // namespace corvane::rtu
