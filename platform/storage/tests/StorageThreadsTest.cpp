/*
 * Checks that one storage file can be read by eight threads at once. A writer thread creates a
 * nested large stream and a small one at the root, and is joined before any reader starts.
 * Even-numbered readers open the path, odd ones share one copy in memory.
 */
#include "corvane/storage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace corvane::storage {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Values wrap at 256: with seed 1, index 20 gives 261, stored as 5.
Bytes pattern(std::size_t size, unsigned seed)
{
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>(i * 13 + seed);
    return b;
}

// Separate Readers in parallel, the first of them racing the one-time
// library set-up, each reading the whole file.
TEST(StorageThreads, SeparateReadersRunInParallel)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string file = std::string(tmp && *tmp ? tmp : "/tmp") + "/threads.inv";
    const Bytes big = pattern(20000, 1), small = pattern(300, 2);

    std::vector<std::thread> threads;
    // One int per thread, since vector<bool> packs flags together and unlocked writes to
    // neighbours would race.
    std::vector<int> good(8, 0);
    {
        // Written first in a thread of its own, so that no thread before the
        // readers has touched libgsf.
        std::thread([&] {
            Writer w;
            ASSERT_TRUE(w.create(file)) << w.error();
            ASSERT_TRUE(w.beginStorage("Group-0"));
            ASSERT_TRUE(w.writeStream("Big", big));
            ASSERT_TRUE(w.end());
            ASSERT_TRUE(w.writeStream("Small", small));
            ASSERT_TRUE(w.commit()) << w.error();
        }).join();
    }
    std::ifstream in(file, std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    for (std::size_t t = 0; t < good.size(); ++t) {
        // The loop changes t, so it is copied; the rest is shared by reference and outlives the
        // threads through the joins.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                Reader r;
                const bool opened = t % 2 ? r.openMemory(bytes) : r.open(file);
                // Names differ in case from those written, so lookup must ignore case. An early
                // return leaves the slot 0, failing the final comparison.
                if (!opened || !r.enter("group-0"))
                    return;
                std::optional<Stream> b = r.stream("big");
                if (!b || b->readFilled(big.size()).bytes != big || !r.leave())
                    return;
                std::optional<Stream> s = r.stream("SMALL");
                if (!s || s->readFilled(small.size()).bytes != small)
                    return;
            }
            good[t] = 1;
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(good, std::vector<int>(good.size(), 1));
}

} // namespace
} // namespace corvane::storage
