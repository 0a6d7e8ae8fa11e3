// One thread loads 20 files through the exports while two threads query
// every record of every file again and again. Run under ThreadSanitizer.
#include "RecordWalk.h"
#include "TestFiles.h"

#include "hxdatafile/hxDataFileReader.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <thread>

namespace corvane::datafile {
namespace {

using namespace test;

constexpr int fileCount = 20;

std::string versionOf(int i)
{
    return std::string("1.") + char('0' + i / 10) + char('0' + i % 10);
}

// What one querying thread saw of one file the first time it was cached.
struct Seen {
    const void* pointers[6] = {};
    std::uint64_t sum = 0;
    S_DEVICE_INFO device{};
    bool cached = false;
};

TEST(ReaderThreads, LoadWhileQuerying)
{
    const fs::path home = freshDir("threads");
    for (int i = 0; i < fileCount; ++i) {
        invgen::Model m = smallModel("TST", versionOf(i));
        m.groups[0].params[0].defaultValue = i; // every file different
        writeInto(home, m);
    }
    setenv("CORVANE_HOME", home.c_str(), 1);

    std::atomic<bool> loaded{false};
    std::atomic<int> changed{0};
    std::array<std::array<Seen, fileCount>, 2> seen{};

    // Each pass first takes every record of every file through the exports,
    // then reads them all without calling the library, so that one thread's
    // reading overlaps the other thread's calls.
    auto query = [&](std::array<Seen, fileCount>& mine) {
        int after = 0; // passes since the last load
        while (after < 100) {
            if (loaded.load())
                ++after;
            Seen now[fileCount];
            for (int i = 0; i < fileCount; ++i) {
                const std::string v = versionOf(i);
                const char* cv = v.c_str();
                Seen& s = now[i];
                s.cached = GetDeviceInfo("TST", "", cv, &s.device) == 0;
                const void* p[6] = {GetParaSpec("TST", "", cv),  GetMessageSpec("TST", "", cv),
                                    GetCommonSpec("TST", "", cv), GetIOSpec("TST", "", cv),
                                    GetTripSpec("TST", "", cv),   GetInitOrder("TST", "", cv)};
                std::copy(std::begin(p), std::end(p), s.pointers);
                GetRecentDataFile_Ver("TST", "1.99");
            }
            for (int i = 0; i < fileCount; ++i) {
                Seen& s = now[i];
                if (!s.cached)
                    continue;
                const void* const* p = s.pointers;
                s.sum = walk(
                    static_cast<const S_PARA_SPEC*>(p[0]), static_cast<const S_MSG_SPEC*>(p[1]),
                    static_cast<const S_COMMON_SPEC*>(p[2]), static_cast<const S_IO_SPEC*>(p[3]),
                    static_cast<const S_TRIP_SPEC*>(p[4]), static_cast<const S_INIT_ORDER*>(p[5]));
                Seen& first = mine[i];
                if (!first.cached)
                    first = s;
                else if (!std::equal(p, p + 6, first.pointers) || s.sum != first.sum ||
                         std::memcmp(&s.device, &first.device, sizeof s.device) != 0)
                    ++changed;
            }
        }
    };

    std::thread a(query, std::ref(seen[0]));
    std::thread b(query, std::ref(seen[1]));
    int failures = 0;
    for (int i = 0; i < fileCount; ++i)
        failures += SetDataFile_Ver("TST", "", versionOf(i).c_str());
    loaded = true;
    a.join();
    b.join();

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(changed.load(), 0);
    for (int i = 0; i < fileCount; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(seen[0][i].cached && seen[1][i].cached);
        EXPECT_TRUE(std::equal(std::begin(seen[0][i].pointers), std::end(seen[0][i].pointers),
                               seen[1][i].pointers));
        EXPECT_EQ(seen[0][i].sum, seen[1][i].sum);
        EXPECT_EQ(seen[0][i].device.nModelCode, 42);
    }
    EXPECT_EQ(GetRecentDataFile_Ver("TST", "1.99"), 19);
}

} // namespace
} // namespace corvane::datafile
