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
    // getenv returns null for an unset variable, and a std::string must not be built from null, so
    // an unset name comes back as an empty string.
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string small()
{
    return (fs::path(env("CORVANE_SOURCE_DIR")) / "tools/invgen/tests/small.json").string();
}

// Takes the arguments by value, so putting the program path from MKINV in front changes this copy
// and never the caller's list.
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
    // The iterator lists directories as well as files, hence the bare "SML5" among the expected
    // names. The match is exact, so any further entry under dir fails it. The iterator throws if
    // dir does not exist, which is why the exit code is asserted first.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        files.push_back(fs::relative(e.path(), dir).string());
    EXPECT_THAT(files, UnorderedElementsAre("SML5", "SML5/SML5_1_03.inv", "SML5/SML5_1_00.inv"));

    // With --normalize the model text goes to the program's output, not to a file. The name's
    // value holds a space, so it must stay inside one argument; the output puts quotes round it.
    const auto n = mkinv({small(), "--normalize", "--version", "1.00", "--set", "addressBase=0",
                          "--set", "groups[0].params[0].name=Plain text"});
    ASSERT_EQ(n.exitCode, 0) << n.output;
    EXPECT_THAT(n.output, HasSubstr("device.version = \"1.00\"\n"));
    EXPECT_THAT(n.output, HasSubstr("device.addressBase = 0\n"));
    EXPECT_THAT(n.output, HasSubstr("groups[0].params[0].name = \"Plain text\"\n"));
    EXPECT_THAT(n.output, HasSubstr("initOrder[0] = 1\n"));
}

// The generated model as a description a drive simulator can serve, and the
// damaged form of it that the readers must survive: a code outside 0-99, an
// INT_MIN default, an option parameter whose maximum passes its titles and a
// group numbered beyond the group count, as a reader loads them.
TEST(MkinvCli, SyntheticDescriptionAndDamagedParameters)
{
    const fs::path dir = fs::temp_directory_path();
    // 10x100 means ten groups of 100 parameters. Every run built from this list repeats the same
    // seed, and the comparison below depends on two separate runs generating the same model.
    const std::vector<std::string> synth = {"--synthetic", "10x100", "--seed", "1", "--model", "SYN"};
    auto with = [&](std::initializer_list<std::string> more) {
        std::vector<std::string> v = synth;
        v.insert(v.end(), more);
        return v;
    };
    const fs::path desc = dir / "SYN.json";
    const auto d = mkinv(with({"--describe", "-o", desc.string()}));
    ASSERT_EQ(d.exitCode, 0) << d.output;
    // Round trip: the description, read back from its file, must normalize to the same text as the
    // model generated directly from the seed.
    const auto fromDesc = mkinv({desc.string(), "--normalize"});
    const auto direct = mkinv(with({"--normalize"}));
    ASSERT_EQ(direct.exitCode, 0) << direct.output;
    EXPECT_EQ(fromDesc.output, direct.output);
    EXPECT_THAT(direct.output, HasSubstr("groups.count = 10\n"));
    // Positions and codes both count from 0, so the last of 100 parameters has code 99, the top of
    // the permitted range.
    EXPECT_THAT(direct.output, HasSubstr("groups[9].params[99].code = 99\n"));

    const fs::path damaged = dir / "SYN_1_00.inv";
    // --param-field addresses a parameter by position as G.I.FIELD=N: 0.5.code becomes
    // groups[0].params[5].code. It lets through a code of 120, which --set refuses in the refusal
    // test below.
    const auto w = mkinv(with({"-o", damaged.string(), "--param-field", "0.5.code=120",
                               "--param-field", "1.1.default=-2147483648", "--param-field",
                               "2.3.display=255", "--param-field", "2.3.decimals=0",
                               "--param-field", "2.3.max=40", "--set", "groups[9].number=12"}));
    ASSERT_EQ(w.exitCode, 0) << w.output;
    const auto dump = corvane::testkit::runChild({env("INVDUMP"), damaged.string()}, 60s);
    ASSERT_EQ(dump.exitCode, 0) << dump.output;
    for (const char* line : {"groups[0].params[5].code = 120\n", "groups[1].params[1].default = -2147483648\n",
                             "groups[2].params[3].display = 255\n", "groups[2].params[3].decimals = 0\n",
                             "groups[2].params[3].max = 40\n", "groups[9].number = 12\n"})
        EXPECT_THAT(dump.output, HasSubstr(line));
    EXPECT_THAT(dump.output, HasSubstr("messages[0].titleCount = "));

    struct Row {
        std::vector<std::string> args;
        const char* message;
    };
    // Ten groups of 100 parameters end at positions 9 and 99, so 10 and 100 are the first
    // positions past the end. Here the exit code need only be non-zero; the message tells the
    // cases apart.
    const Row refused[] = {
        {with({"-o", damaged.string(), "--param-field", "10.0.code=1"}), "no group at position 10"},
        {with({"-o", damaged.string(), "--param-field", "0.100.code=1"}), "no parameter at position 100"},
        {with({"-o", damaged.string(), "--param-field", "0.0.colour=1"}), "unknown field \"colour\""},
        {with({"-o", damaged.string(), "--param-field", "0.code=1"}), "expects G.I.FIELD=N"},
        {with({"--describe", "-o", desc.string(), "--count", "G=1"}), "--describe writes"},
        {{small(), "--describe", "-o", desc.string()}, "--describe writes"},
    };
    for (const Row& r : refused) {
        const auto res = mkinv(r.args);
        EXPECT_NE(res.exitCode, 0) << res.output;
        EXPECT_THAT(res.output, HasSubstr(r.message));
    }
}

TEST(MkinvCli, RefusalsNameWhatIsWrong)
{
    struct Row {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    const std::string out = (fs::temp_directory_path() / "x_1_00.inv").string();
    // Exit code 1 goes with a request that the model or its limits reject, such as a version it
    // does not have; 2 goes with a command line that is incomplete, malformed or contradictory.
    // The ranges in the messages are written with an en dash, so they must match the program's
    // output byte for byte.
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
    // Checked once after the loop: no refused command may leave a file behind, whichever row named
    // it with -o.
    EXPECT_FALSE(fs::exists(out));
}

} // namespace
