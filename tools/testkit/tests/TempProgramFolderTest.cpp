/*
 * Checks TempProgramFolder against a small build tree that the fixture writes under TMPDIR and
 * names in CORVANE_BUILD_DIR. One test takes a folder through its life: entries are linked, copied
 * and written, bad requests must throw, and leaving the inner block must remove the folder,
 * restore the earlier CORVANE_HOME and spare the staged files. The fixture changes environment
 * variables of the whole process, so TearDown puts the build directory back and removes its tree.
 */
#include "corvane/testkit/TempProgramFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace corvane::testkit {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A build tree of its own with a small staged program folder, so that the
// test does not depend on what the real one holds yet.
class TempProgramFolderTest : public testing::Test {
protected:
    void SetUp() override
    {
        // CORVANE_BUILD_DIR and TMPDIR must both be set, since a null from getenv cannot become a
        // string or a path.
        savedBuild_ = std::getenv("CORVANE_BUILD_DIR");
        build_ = fs::path(std::getenv("TMPDIR")) / "build";
        writeFile(build_ / "app/Lang/de.txt", "Sprache");
        writeFile(build_ / "app/hxConfig.ini", "[Main]\nPort=COM1\n");
        ::setenv("CORVANE_BUILD_DIR", build_.c_str(), 1);
        ::setenv("CORVANE_HOME", "/earlier/home", 1);
    }
    void TearDown() override
    {
        ::setenv("CORVANE_BUILD_DIR", savedBuild_.c_str(), 1);
        ::unsetenv("CORVANE_HOME");
        fs::remove_all(build_);
    }
    std::string savedBuild_;
    fs::path build_;
};

TEST_F(TempProgramFolderTest, HoldsLinkedCopiedAndWrittenEntriesAndIsTheHome)
{
    fs::path folder;
    {
        TempProgramFolder home;
        folder = home.path();
        EXPECT_EQ(std::getenv("CORVANE_HOME"), folder.string());
        EXPECT_EQ(folder.parent_path(), fs::path(std::getenv("TMPDIR")));

        const fs::path lang = home.link("Lang");
        EXPECT_TRUE(fs::is_symlink(lang));
        EXPECT_EQ(readFile(folder / "Lang/de.txt"), "Sprache");

        const fs::path ini = home.copy("hxConfig.ini");
        EXPECT_FALSE(fs::is_symlink(ini));
        writeFile(ini, "changed");
        EXPECT_EQ(readFile(build_ / "app/hxConfig.ini"), "[Main]\nPort=COM1\n");

        // The length of 3 is given because a plain literal would end at the leading zero byte.
        home.write("Drives/test.hxp", std::string("\0\x01\xff", 3));
        EXPECT_EQ(readFile(folder / "Drives/test.hxp"), std::string("\0\x01\xff", 3));

        try {
            home.link("Help");
            ADD_FAILURE() << "linking a missing entry did not throw";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr("app/Help"));
        }
        EXPECT_THROW(home.write("/etc/passwd", "x"), std::invalid_argument);
    }
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_STREQ(std::getenv("CORVANE_HOME"), "/earlier/home");
    // The staged folder behind the link is untouched.
    EXPECT_EQ(readFile(build_ / "app/Lang/de.txt"), "Sprache");
}

} // namespace
} // namespace corvane::testkit
