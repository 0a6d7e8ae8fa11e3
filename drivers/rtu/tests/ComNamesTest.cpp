// COM names: the environment override, the fixed numbering and the list of
// present ports, on a fake /dev and /sys tree.
#include "corvane/rtu/ComNames.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace corvane::rtu
