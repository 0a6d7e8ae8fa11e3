// The command line of mkinv: what it writes where, and how it refuses.

#include "corvane/testkit/ChildProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string small()
{
    return (fs::path(env("CORVANE_SOURCE_DIR")) / "tools/invgen/tests/small.json").string();
}

corvane::testkit::ChildResult mkinv(std::vector<std::string> args)
{
    args.insert(args.begin(), env("MKINV"));
    return corvane::testkit::runChild(args, 60s);
}

TEST(MkinvCli, AllVersionsNormalizeSetAndRename)
{
    const fs::path dir = fs::temp_directory_path() / "all";
    const auto r = mkinv({small(), "--all", "-o", dir.string(), "--rename", "SML5"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        files.push_back(fs::relative(e.path(), dir).string());
    EXPECT_THAT(files, UnorderedElementsAre("SML5", "SML5/SML5_1_03.inv", "SML5/SML5_1_00.inv"));

    const auto n = mkinv({small(), "--normalize", "--version", "1.00", "--set", "addressBase=0",
                          "--set", "groups[0].params[0].name=Plain text"});
    ASSERT_EQ(n.exitCode, 0) << n.output;
    EXPECT_THAT(n.output, HasSubstr("device.version = \"1.00\"\n"));
    EXPECT_THAT(n.output, HasSubstr("device.addressBase = 0\n"));
    EXPECT_THAT(n.output, HasSubstr("groups[0].params[0].name = \"Plain text\"\n"));
    EXPECT_THAT(n.output, HasSubstr("initOrder[0] = 1\n"));
}

TEST(MkinvCli, RefusalsNameWhatIsWrong)
{
    struct Row {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    const std::string out = (fs::temp_directory_path() / "x_1_00.inv").string();
    const Row rows[] = {
        {{small(), "--normalize", "--set", "groups[1].params[0].code=120"}, 1,
         "groups[1].params[0].code: code 120 is outside 0–99"},
        {{small(), "--normalize", "--rename", "../x"}, 1, "model: model name \"../x\" is not safe"},
        {{small(), "--normalize", "--version", "2.00"}, 1, "no code version 2.00"},
        {{small(), "-o", out, "--omit-stream", "Trip Spec/Nothing"}, 1, "no stream \"Trip Spec/Nothing\""},
        {{small(), "-o", out, "--count", "NT=x"}, 2, "--count: \"x\" is not a number"},
        {{small(), "-o", out, "--name-case", "title"}, 2, "lower or upper"},
        {{small(), "--normalize", "--count", "NT=0"}, 2, "takes no -o, --all or damage options"},
        {{small()}, 2, "-o is missing"},
        {{"--synthetic", "3x4", "--model", "S", "-o", out}, 2, "needs --seed and --model"},
        {{"--synthetic", "3x101", "--seed", "1", "--model", "S", "-o", out}, 1, "1–100 parameters"},
    };
    for (const Row& r : rows) {
        const auto res = mkinv(r.args);
        EXPECT_EQ(res.exitCode, r.exitCode) << res.output;
        EXPECT_THAT(res.output, HasSubstr(r.message));
    }
    EXPECT_FALSE(fs::exists(out));
}

} // namespace
