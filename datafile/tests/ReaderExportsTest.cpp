// The exports of the shared reader library, in a process whose program
// folder is given as CORVANE_HOME=<tmp>/Mixed Case/ and holds the staged
// sample files of RK4.
#include "RecordWalk.h"
#include "TestFiles.h"

#include "hxdatafile/hxDataFileReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace corvane::datafile {
namespace {

using namespace test;

// Runs once before the first test and prepares the program folder, since the library reads its
// location only at the first call. A fatal failure here keeps the tests from running against a
// missing folder.
class MixedCaseHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char* build = std::getenv("CORVANE_BUILD_DIR");
        ASSERT_TRUE(build && *build);
        const fs::path staged = fs::path(build) / "app" / "DataFile" / "RK4";
        ASSERT_TRUE(fs::exists(staged / "RK4_1_03.inv")) << "not staged: " << staged;
        const fs::path home = freshDir("Mixed Case");
        // The recursive copy creates the RK4 folder itself but not the parents above it.
        fs::create_directories(home / "DataFile");
        fs::copy(staged, home / "DataFile" / "RK4", fs::copy_options::recursive);
        // The program folder is taken once, at the first call.
        setenv("CORVANE_HOME", (home.string() + "/").c_str(), 1);
    }
};

// Registers the environment during static initialization, before main runs the tests. GoogleTest
// takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] const auto* const home = ::testing::AddGlobalTestEnvironment(new MixedCaseHome);

TEST(ReaderExports, StagedFilesAndTheRecentVersion)
{
    // Fills the cache for the queries below, which find only versions already loaded. The third
    // argument selects the file; the second has no influence.
    for (const char* v : {"1.00", "1.01", "1.02", "1.03"})
        ASSERT_EQ(SetDataFile_Ver("RK4", "ignored", v), 0) << v;
    // A drive reporting 1.05 falls back to the newest cached minor.
    EXPECT_EQ(GetRecentDataFile_Ver("RK4", "1.05"), 3);
    // The result is strictly below the version asked for: 1.03 is cached, yet the answer is minor
    // 2. Another major version has no candidate and gives -1.
    EXPECT_EQ(GetRecentDataFile_Ver("RK4", "1.03"), 2);
    EXPECT_EQ(GetRecentDataFile_Ver("RK4", "2.05"), -1);

    S_DEVICE_INFO device{};
    ASSERT_EQ(GetDeviceInfo("RK4", nullptr, "1.03", &device), 0);
    EXPECT_EQ(device.nModelCode, 11);
    EXPECT_EQ(device.nAddrBase, 0x2000);
    // Two versions of one model stay cached side by side, each with its own group count.
    EXPECT_EQ(GetParaSpec("RK4", "", "1.00")->nGroup, 12);
    EXPECT_EQ(GetParaSpec("RK4", "", "1.02")->nGroup, 13);
}

// Callers keep raw pointers into the cache, so loading a version again must neither move nor
// change its records. The checksum covers the contents, the pointer comparison the location.
TEST(ReaderExports, RecordsStayWhereTheyAre)
{
    ASSERT_EQ(SetDataFile_Ver("RK4", "1.02", "1.02"), 0);
    S_MSG_SPEC* msg = GetMessageSpec("RK4", "1.02", "1.02");
    ASSERT_NE(msg, nullptr);
    const std::uint64_t before =
        walk(GetParaSpec("RK4", "", "1.02"), msg, GetCommonSpec("RK4", "", "1.02"),
             GetIOSpec("RK4", "", "1.02"), GetTripSpec("RK4", "", "1.02"),
             GetInitOrder("RK4", "", "1.02"));
    EXPECT_EQ(SetDataFile_Ver("RK4", "1.02", "1.02"), 0);
    EXPECT_EQ(GetMessageSpec("RK4", "other", "1.02"), msg);
    EXPECT_EQ(walk(GetParaSpec("RK4", "", "1.02"), msg, GetCommonSpec("RK4", "", "1.02"),
                   GetIOSpec("RK4", "", "1.02"), GetTripSpec("RK4", "", "1.02"),
                   GetInitOrder("RK4", "", "1.02")),
              before);
}

TEST(ReaderExports, NullAndEmptyArguments)
{
    EXPECT_EQ(SetDataFile_Ver(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(SetDataFile_Ver("RK4", nullptr, nullptr), 1);
    EXPECT_EQ(SetDataFile_Ver("", "", "1.03"), 1);
    EXPECT_EQ(GetRecentDataFile_Ver(nullptr, nullptr), -1);
    // Loads 1.03 first, so that the failures below come from their arguments and not from an empty
    // cache.
    ASSERT_EQ(SetDataFile_Ver("RK4", nullptr, "1.03"), 0);
    EXPECT_EQ(GetDeviceInfo("RK4", nullptr, "1.03", nullptr), 1);

    S_DEVICE_INFO sentinel;
    // Fills the record with a pattern to show that a failing call leaves the caller's buffer
    // untouched, down to the last byte.
    std::memset(&sentinel, 0x5A, sizeof sentinel);
    EXPECT_EQ(GetDeviceInfo(nullptr, "1.03", "1.03", &sentinel), 1);
    EXPECT_EQ(GetDeviceInfo("RK4", "1.03", "1.04", &sentinel), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sentinel), sizeof sentinel),
              std::string(sizeof sentinel, '\x5A'));
    EXPECT_EQ(GetParaSpec(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetMessageSpec("RK4", nullptr, nullptr), nullptr);
    EXPECT_EQ(GetCommonSpec(nullptr, nullptr, "1.03"), nullptr);
    EXPECT_EQ(GetIOSpec("", "", ""), nullptr);
    // The second argument names a cached version, but the third decides, and 1.04 was not loaded.
    EXPECT_EQ(GetTripSpec("RK4", "1.03", "1.04"), nullptr);
    EXPECT_EQ(GetInitOrder("../RK4/RK4", nullptr, "1.03"), nullptr);
    // Has no result to check: the test passes if the call accepts null and returns.
    hx_free(nullptr);
}

} // namespace
} // namespace corvane::datafile
