/*
 * Runs the cache against real files written into a temporary program folder. Each test puts files
 * there, loads them with setDataFileVer and then checks what the getters return. Most tests build
 * their own cache object instead of using the process-wide one, so no entries carry over between
 * them.
 */
#include "TestFiles.h"

#include "hxdatafile/DataFileCache.h"

#include "corvane/text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace corvane::datafile {
namespace {

using namespace test;

// A program folder with data files of the small model.
class DataFileCacheTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so this runs again before every one.
    fs::path home = freshDir("home");

    // Writes one file and returns its path; a fileName replaces the usual name, for the tests of
    // upper and lower case.
    fs::path put(const std::string& model, const std::string& codeVersion,
                 const std::string& fileName = {})
    {
        return writeInto(home, smallModel(model, codeVersion), {}, fileName);
    }
};

// Once loaded, a file is no longer needed on disk, and repeated calls give the same pointers.
TEST_F(DataFileCacheTest, ReadsOnceAndKeepsTheRecords)
{
    const fs::path file = put("TST", "1.00");
    CDataFileCache cache(home.string());
    ASSERT_EQ(cache.setDataFileVer("TST", "1.00"), 0);
    S_PARA_SPEC* para = cache.getParaSpec("TST", "1.00");
    S_MSG_SPEC* msg = cache.getMessageSpec("TST", "1.00");
    ASSERT_NE(para, nullptr);
    ASSERT_NE(msg, nullptr);
    // Copies all 30 bytes, terminator and rest included, to compare them after the second call.
    const std::string title(msg->pMsg[1].pTitle[0], 30);

    // With the file gone, a second attempt to read it would return 1, so the 0 below can only come
    // from the cached entry.
    fs::remove(file);
    EXPECT_EQ(cache.setDataFileVer("TST", "1.00"), 0);
    EXPECT_EQ(cache.getParaSpec("TST", "1.00"), para);
    EXPECT_EQ(cache.getMessageSpec("TST", "1.00"), msg);
    EXPECT_EQ(std::string(msg->pMsg[1].pTitle[0], 30), title);
    // The explicit length 4 takes in the terminator: the loader turned 0x05 'C' into C2 B0 'C' and
    // a zero byte.
    EXPECT_EQ(title.substr(0, 4), std::string("\xC2\xB0" "C\0", 4));

    S_DEVICE_INFO device{};
    ASSERT_EQ(cache.getDeviceInfo("TST", "1.00", &device), 0);
    EXPECT_EQ(device.nModelCode, 42);
    EXPECT_EQ(device.nAddrBase, 0x1000);
    EXPECT_NE(cache.getCommonSpec("TST", "1.00"), nullptr);
    EXPECT_NE(cache.getIOSpec("TST", "1.00"), nullptr);
    EXPECT_NE(cache.getTripSpec("TST", "1.00"), nullptr);
    EXPECT_NE(cache.getInitOrder("TST", "1.00"), nullptr);
}

// Keys that find nothing: not cached, empty, null, or names that would
// leave the DataFile folder.
TEST_F(DataFileCacheTest, KeysThatFindNothing)
{
    const std::string good = readBytes(put("TST", "1.00"));
    // Where unchecked names would lead: "../x" to <home>/x_1_00.inv, and the
    // code version "1.0/.." to DataFile/TST/TST_1_0/__.inv.
    writeBytes(home / "x_1_00.inv", good);
    // These decoys hold valid data, so a name that got past the checks would load and return 0
    // instead of failing for lack of a file.
    writeBytes(home / "DataFile" / "TST" / "TST_1_0" / "__.inv", good);
    CDataFileCache cache(home.string());
    ASSERT_EQ(cache.setDataFileVer("TST", "1.00"), 0);

    struct Case {
        const char* model;
        const char* version;
    };
    const Case cases[] = {
        {"TST", "1.01"},         // not cached (and no file)
        {"", "1.00"},            {"TST", ""},
        {nullptr, "1.00"},       {"TST", nullptr},
        {nullptr, nullptr},      {"../x", "1.00"},
        {"a/b", "1.00"},         {"TST", "1.0/.."},
        {"TST\n", "1.00"},       {"TST", "1.00\n"},
        {"TST", "1.00 "},        {"tst", "1.00"}, // keys compare with case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model ? c.model : "(null)") + " " +
                     (c.version ? c.version : "(null)"));
        EXPECT_EQ(cache.setDataFileVer(c.model, c.version), 1);
        S_DEVICE_INFO sentinel;
        // Fills the struct with a known pattern, so that any write by the failing call shows in
        // the byte comparison below.
        std::memset(&sentinel, 0x5A, sizeof sentinel);
        EXPECT_EQ(cache.getDeviceInfo(c.model, c.version, &sentinel), 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sentinel), sizeof sentinel),
                  std::string(sizeof sentinel, '\x5A'));
        EXPECT_EQ(cache.getParaSpec(c.model, c.version), nullptr);
        EXPECT_EQ(cache.getMessageSpec(c.model, c.version), nullptr);
        EXPECT_EQ(cache.getCommonSpec(c.model, c.version), nullptr);
        EXPECT_EQ(cache.getIOSpec(c.model, c.version), nullptr);
        EXPECT_EQ(cache.getTripSpec(c.model, c.version), nullptr);
        EXPECT_EQ(cache.getInitOrder(c.model, c.version), nullptr);
    }
    // Minor version 0 comes from the 1.00 loaded at the start; the failed calls in the loop added
    // no entry.
    EXPECT_EQ(cache.getRecentVersion("TST", "1.01"), 0);
    // This lookup builds no key, so a refused or null model simply equals no cached model and
    // gives -1.
    EXPECT_EQ(cache.getRecentVersion("../x", "1.01"), -1);
    EXPECT_EQ(cache.getRecentVersion(nullptr, "1.01"), -1);
    EXPECT_EQ(cache.getDeviceInfo("TST", "1.00", nullptr), 1);
    // An empty program folder is refused before any path is built.
    EXPECT_EQ(CDataFileCache(std::string()).setDataFileVer("TST", "1.00"), 1);
}

// Only loaded files count: 1.3 and 1.03 are on disk from the start but are not seen until
// setDataFileVer is called for them.
TEST_F(DataFileCacheTest, RecentVersionAmongCachedFiles)
{
    for (const char* v : {"1.00", "1.02", "1.3", "1.03"})
        put("RK4", v);
    // Another model whose name extends this one's key prefix "RK4_1_".
    put("RK4_1", "2.05");
    // Its key is "RK4_1_1_01", which also begins with "RK4_1_". Models are compared whole, so it
    // must not turn up in answers for "RK4".
    put("RK4_1", "1.01");
    CDataFileCache cache(home.string());
    ASSERT_EQ(cache.setDataFileVer("RK4", "1.00"), 0);
    ASSERT_EQ(cache.setDataFileVer("RK4", "1.02"), 0);
    ASSERT_EQ(cache.setDataFileVer("RK4_1", "2.05"), 0);
    ASSERT_EQ(cache.setDataFileVer("RK4_1", "1.01"), 0);

    struct Case {
        const char* model;
        const char* version;
        int recent;
    };
    // For RK4 the cached minors are 0 and 2. "1.03" therefore gives 2, while "1.02" and "1.2" both
    // mean minor 2 and give 0, as the answer must be strictly lower. An empty version reads as
    // major 0, minor 0, which matches nothing.
    const Case before[] = {
        {"RK4", "1.03", 2},   {"RK4", "1.02", 0},   {"RK4", "1.00", -1},
        {"RK4", "2.05", -1},  {"RK4", "1.2", 0},    {"RK4_1", "2.06", 5},
        {"RK4_1", "1.05", 1}, {"RK", "1.03", -1},   {"RK4", "", -1},
    };
    for (const Case& c : before)
        EXPECT_EQ(cache.getRecentVersion(c.model, c.version), c.recent)
            << c.model << " " << c.version;

    // "1.3" and "1.03" are two files, both of minor version 3.
    ASSERT_EQ(cache.setDataFileVer("RK4", "1.3"), 0);
    EXPECT_EQ(cache.getRecentVersion("RK4", "1.04"), 3);
    // Equal numbers do not make equal keys: "RK4_1_3" is cached, "RK4_1_03" is not yet.
    EXPECT_EQ(cache.getParaSpec("RK4", "1.03"), nullptr);
    ASSERT_EQ(cache.setDataFileVer("RK4", "1.03"), 0);
    EXPECT_NE(cache.getParaSpec("RK4", "1.03"), cache.getParaSpec("RK4", "1.3"));
    EXPECT_EQ(cache.getRecentVersion("RK4", "1.05"), 3);
}

// The extension may differ in case, the rest of the name may not. The folder also has a space in
// its name and is passed with a trailing slash.
TEST_F(DataFileCacheTest, UpperCaseExtensionAndMixedCaseFolder)
{
    home = freshDir("Mixed Case");
    put("RK4", "1.03", "RK4_1_03.INV");
    put("RK4", "1.02", "rk4_1_02.inv"); // the name, not only the extension, differs
    CDataFileCache cache(home.string() + "/");
    EXPECT_EQ(cache.setDataFileVer("RK4", "1.03"), 0);
    EXPECT_EQ(cache.setDataFileVer("RK4", "1.02"), 1);
    ASSERT_NE(cache.getParaSpec("RK4", "1.03"), nullptr);
    EXPECT_EQ(cache.getParaSpec("RK4", "1.03")->nGroup, 3);
}

// A failure is not remembered: once the file is whole again, the same cache object loads it.
TEST_F(DataFileCacheTest, UnreadableFileIsRetried)
{
    const fs::path file = put("TST", "1.00");
    const std::string good = readBytes(file);
    // Half of the file is not enough to open it, so this is a failed load and not a damaged one
    // with notes.
    writeBytes(file, good.substr(0, good.size() / 2));
    CDataFileCache cache(home.string());
    EXPECT_EQ(cache.setDataFileVer("TST", "1.00"), 1);
    EXPECT_EQ(cache.getParaSpec("TST", "1.00"), nullptr);
    writeBytes(file, good);
    EXPECT_EQ(cache.setDataFileVer("TST", "1.00"), 0);
    EXPECT_NE(cache.getParaSpec("TST", "1.00"), nullptr);
}

// A damaged count still loads with 0, and the note appears once although the file is requested
// twice.
TEST_F(DataFileCacheTest, DamageNotedOnceOnStderr)
{
    invgen::Damage damage;
    damage.counts = {{"NW", -3}};
    const fs::path file = writeInto(home, smallModel(), damage);
    CDataFileCache cache(home.string());

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(cache.setDataFileVer("TST", "1.00"), 0);
    // Answered from the cache, so it writes nothing more to stderr.
    EXPECT_EQ(cache.setDataFileVer("TST", "1.00"), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // A negative count is taken as 0, and the note names the storage, the stream, the count and
    // both values.
    EXPECT_EQ(err, "hxDataFileReader: " + file.string() +
                       ": Trip Spec/Trip Info: warning names: stored -3, used 0\n");
}

} // namespace
} // namespace corvane::datafile
