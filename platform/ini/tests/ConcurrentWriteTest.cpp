// Two modules write one hxConfig.ini at the same time (the configuration
// through a Document, the report through single writes): no key is lost.
#include "corvane/ini.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace corvane::ini {
namespace {

// Each writer owns one section but rewrites the whole file, so an update based on stale bytes
// would drop what the other had just written.
TEST(IniConcurrency, TwoWritersLoseNoKey)
{
    const auto path = test::freshFolder("concurrent") / "hxConfig.ini";
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::seconds(1);
    std::atomic<bool> failed{false};
    // Each map is touched by one thread until the joins, so neither needs a lock; `failed` is set
    // by both and is atomic.
    std::map<std::string, std::string> reportKeys;
    std::map<std::string, std::string> configKeys;

    std::thread report([&] {
        for (int i = 0; Clock::now() < end; ++i) {
            const std::string key = "Field" + std::to_string(i % 16);
            const std::string value = std::to_string(i);
            if (!writeString(path, "REPORT", key, value))
                failed = true;
            reportKeys[key] = value;
        }
    });
    std::thread config([&] {
        Document doc(path);
        // The result is ignored because the report thread may or may not have created the file
        // yet.
        doc.load();
        for (int i = 0; Clock::now() < end; ++i) {
            for (int k = 0; k < 5; ++k) {
                // Batches of five wrap around the 23 names: i = 4 sets Key20, Key21, Key22, Key0
                // and Key1.
                const std::string key = "Key" + std::to_string((i * 5 + k) % 23);
                const std::string value = std::to_string(i);
                doc.setString("COMMON_CONFIG", key, value);
                configKeys[key] = value;
            }
            if (!doc.save())
                failed = true;
        }
    });
    report.join();
    config.join();

    EXPECT_FALSE(failed);
    // Empty maps would let the loops below pass without checking anything.
    ASSERT_FALSE(reportKeys.empty());
    ASSERT_FALSE(configKeys.empty());
    for (const auto& [key, value] : reportKeys)
        EXPECT_EQ(getString(path, "REPORT", key, "<lost>", 64), value) << key;
    for (const auto& [key, value] : configKeys)
        EXPECT_EQ(getString(path, "COMMON_CONFIG", key, "<lost>", 64), value) << key;
}

} // namespace
} // namespace corvane::ini
