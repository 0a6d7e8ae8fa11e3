// Worker threads look texts up while the GUI thread switches the language.
#include "corvane/lang/LangIni.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using corvane::lang::CLangIni;

namespace {

// Closes the file before returning, so a load can follow at once.
fs::path writeFile(const std::string &name, const std::string &bytes)
{
    const char *tmp = std::getenv("TMPDIR");
    const fs::path path = fs::path(tmp && *tmp ? tmp : "/tmp") / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Many sections and keys, so that a load grows every array the readers use.
std::string languageFile(const std::string &text, int sections)
{
    std::string bytes;
    for (int s = 0; s < sections; ++s) {
        bytes += "[Section " + std::to_string(s) + "]\n";
        for (int k = 0; k < 20; ++k)
            bytes += std::to_string(k) + "=" + text + "\n";
    }
    return bytes;
}

} // namespace

// One thread loads and stores while four others read. The readers only count mismatches, and the
// main thread judges the count after joining them.
TEST(LangIniThreads, LookupsDuringLoadSeeOldOrNewText)
{
    CLangIni ini;
    ini.SetFileName(writeFile("English.ini", languageFile("english", 4)).string());
    ASSERT_TRUE(ini.Load());
    const std::string second = writeFile("Second.ini", languageFile("second", 200)).string();

    std::atomic<bool> run{true};
    std::atomic<int> bad{0};
    std::atomic<long> lookups{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop variable changes while the
        // thread runs; everything else is shared by reference and must outlive the join.
        readers.emplace_back([&, t] {
            while (run.load()) {
                for (int s = 0; s < 4; ++s) {
                    const std::string section = "Section " + std::to_string(s);
                    // Thread t reads key (s + t) % 20, so thread 2 reaches key 3 of Section 1, the
                    // entry set below. That is why "set" is an accepted text.
                    const std::string text = ini.GetString(section, std::to_string((s + t) % 20));
                    if (text != "english" && text != "second" && text != "set")
                        ++bad;
                    // The two calls may read different tables, with a load between them; the index
                    // must still fit the later one.
                    if (ini.FindValueName(ini.FindSection(section), "0") != 0)
                        ++bad;
                }
                // Sections the second file adds: missing or complete.
                const std::string late = ini.GetString("Section 150", "7");
                if (!late.empty() && late != "second")
                    ++bad;
                ini.GetLastError();
                ++lookups;
            }
        });
    }

    // Writing starts once a reader has finished a pass, so that loads and lookups really overlap.
    while (lookups.load() == 0)
        std::this_thread::yield();
    for (int round = 0; round < 20; ++round) {
        ini.SetFileName(second);
        ASSERT_TRUE(ini.Load());
        ASSERT_TRUE(ini.SetValue("Section 1", "3", "set", false));
        // A new section name per round, 1000 to 1019, makes the table grow even after the second
        // file's sections are all present.
        ASSERT_TRUE(ini.SetValue("Section " + std::to_string(1000 + round), "0", "new", true));
    }
    while (lookups.load() < 1000)
        std::this_thread::yield();
    // Readers leave their loop only through this flag, so it must be cleared before the joins.
    run = false;
    for (auto &r : readers)
        r.join();

    EXPECT_EQ(bad.load(), 0);
    // The last store follows the last load, so "set" has replaced that file's "second".
    EXPECT_EQ(ini.GetString("Section 1", "3"), "set");
    EXPECT_EQ(ini.GetString("Section 150", "7"), "second");
}
