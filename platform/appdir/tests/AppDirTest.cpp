/*
 * Checks how the program folder is found and how file names are joined, checked and looked up. The
 * folder is worked out once per process, so each of those cases starts a fresh probe process
 * through run() and compares its output, with the environment and working directory set for that
 * child alone. The name helpers are called directly, and only the lookup needs real files.
 */
#include "corvane/appdir.h"
#include "corvane/testkit/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace corvane::appdir {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path tempDir()
{
    const char* tmp = std::getenv("TMPDIR");
    // The probe reports its folder from /proc/self/exe, where symbolic links are already resolved.
    // canonical() resolves them here too, or a linked temporary folder would make the comparisons
    // fail.
    return fs::canonical(tmp && *tmp ? tmp : "/tmp");
}

// Runs `argv` in `cwd` with the test's environment, CORVANE_HOME replaced by
// `home` (or removed), and returns its standard output; empty on failure.
std::string run(const std::vector<std::string>& argv, const fs::path& cwd,
                std::optional<std::string> home)
{
    testkit::ChildOptions options;
    options.workingDirectory = cwd;
    options.captureStderr = false;
    if (home)
        options.setEnvironment = {{"CORVANE_HOME", *home}};
    else
        options.unsetEnvironment = {"CORVANE_HOME"};
    const testkit::ChildResult child = testkit::runChild(argv, 30s, options);
    if (child.exitCode != 0) {
        ADD_FAILURE() << argv[0] << " failed with exit code " << child.exitCode
                      << (child.timedOut ? " (timed out)" : "");
        // Every expected output ends with a line break, so the empty string fails the caller's
        // comparison too.
        return {};
    }
    return child.output;
}

class ProgramFolder : public testing::Test {
protected:
    void SetUp() override
    {
        root = tempDir();
        folder = root / "Mixed Case" / "With Space";
        fs::create_directories(folder);
        probe = folder / "Probe";
        // The folders are not removed after a test, so the copy has to replace the one left by the
        // test before.
        fs::copy_file(APPDIR_PROBE, probe, fs::copy_options::overwrite_existing);
    }

    fs::path root, folder, probe;
};

TEST_F(ProgramFolder, IsTheFolderOfTheExecutableAsSpelled)
{
    // CORVANE_HOME unset, and set but empty.
    for (const auto& home : {std::optional<std::string>(), std::optional<std::string>("")})
        EXPECT_EQ(run({probe.string()}, root, home), folder.string() + "\n");
}

TEST_F(ProgramFolder, CorvaneHomeOverridesAndIsMadeAbsolute)
{
    // Only the working directory is created. The other folders need not exist, since the probe
    // treats the path as text and never opens it.
    fs::create_directories(root / "Work Dir");
    const std::string cwd = (root / "Work Dir").string();
    struct Case {
        std::string home;
        std::string expected;
    };
    for (const Case& c : {
             Case{"/Opt/Corvane Home", "/Opt/Corvane Home"},
             Case{"/Opt/Corvane Home//", "/Opt/Corvane Home"},
             Case{"Rel Dir/Sub", cwd + "/Rel Dir/Sub"},
             Case{"Rel Dir/Sub/", cwd + "/Rel Dir/Sub"},
             Case{".", cwd},
             Case{"/", "/"},
         }) {
        EXPECT_EQ(run({probe.string()}, cwd, c.home), c.expected + "\n") << c.home;
    }
}

TEST_F(ProgramFolder, APlugInGetsTheExecutablesFolder)
{
    const fs::path plugins = root / "Plug Ins";
    fs::create_directories(plugins);
    const fs::path plugin = plugins / "probe.so";
    fs::copy_file(APPDIR_PROBE_PLUGIN, plugin, fs::copy_options::overwrite_existing);
    // The plug-in's own folder is also the working directory, so a lookup based on either would
    // print "Plug Ins" on the second line.
    EXPECT_EQ(run({probe.string(), plugin.string()}, plugins, std::nullopt),
              folder.string() + "\n" + folder.string() + "\n");
}

TEST(AppDir, JoinPutsOneSlashBetweenParts)
{
    EXPECT_EQ(join(std::string("/opt/app"), "drives", "ac.inv"), "/opt/app/drives/ac.inv");
    EXPECT_EQ(join("/opt/app/", "drives/", "ac.inv"), "/opt/app/drives/ac.inv");
    EXPECT_EQ(join("/opt/app/", "/drives"), "/opt/app/drives");
    EXPECT_EQ(join("/", "etc"), "/etc");
    EXPECT_EQ(join("/opt/app", "", "ac.inv"), "/opt/app/ac.inv");
    EXPECT_EQ(join("", "ac.inv"), "ac.inv");
    EXPECT_EQ(join(std::string_view("Mixed Case"), "File.INV"), "Mixed Case/File.INV");
}

TEST(AppDir, SafeNamesAreLettersDigitsUnderscoreAndDash)
{
    struct Case {
        const char* name;
        bool safe;
    };
    for (const Case& c : {Case{"TM6", true}, Case{"RK4_x-2", true}, Case{"..", false},
                          Case{"a/b", false}, Case{"RK4\n", false}, Case{"", false},
                          Case{".inv", false}, Case{"a b", false}, Case{"a\\b", false},
                          Case{"\xc3\xa4", false}})
        EXPECT_EQ(isSafeName(c.name), c.safe) << '"' << c.name << '"';
    // The explicit length 5 keeps the zero byte and the "x" in the name; as a C string it would
    // end after "TM6" and pass.
    EXPECT_FALSE(isSafeName(std::string_view("TM6\0x", 5)));
}

TEST(AppDir, FindNoCasePrefersTheExactEntry)
{
    const fs::path dir = tempDir() / "find";
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char* name : {"model.INV", "Model.inv", "MODEL.inv", "Other.inv"})
        std::ofstream(dir / name) << name;

    struct Case {
        const char* name;
        const char* found;
    };
    // Names are compared with single folder entries, so a path with '/' finds nothing, and "." is
    // not listed by the iterator. "MODEL.inv" sorts before "Model.inv" because 'O' is a smaller
    // byte than 'o'.
    for (const Case& c : {Case{"Model.inv", "Model.inv"}, Case{"model.INV", "model.INV"},
                          // No exact entry: the first match in byte order.
                          Case{"model.inv", "MODEL.inv"}, Case{"OTHER.INV", "Other.inv"},
                          Case{"missing.inv", ""}, Case{"", ""}, Case{".", ""},
                          Case{"../find/Other.inv", ""}})
        EXPECT_EQ(findNoCase(dir.string(), c.name), c.found) << c.name;
    EXPECT_EQ(findNoCase((dir / "absent").string(), "Model.inv"), "");
}

} // namespace
} // namespace corvane::appdir
