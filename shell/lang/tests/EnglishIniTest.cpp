// The shipped English file as the program reads it, against the values an
// independent reader (python's configparser) finds in it.
#include "corvane/lang/LangIni.h"

#include <corvane/testkit/ChildProcess.h>
#include <corvane/testkit/TempProgramFolder.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

using corvane::lang::CLangIni;
using namespace std::chrono_literals;

namespace {

// An unset variable comes back as an empty string, because building a std::string from the null
// pointer that getenv() returns is undefined.
std::string env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

} // namespace

TEST(EnglishIni, ProgramReadsWhatConfigparserReads)
{
    corvane::testkit::TempProgramFolder home;
    home.link("Lang");
    const std::string path = corvane::lang::GetModuleDirectory(1) + "/Lang/English.ini";
    CLangIni ini;
    ini.SetFileName(path);
    ASSERT_TRUE(ini.Load()) << path;

    const std::string script = env("CORVANE_SOURCE_DIR") + "/shell/lang/tests/check_english.py";
    // Standard error stays out of the captured output, which is parsed below as one JSON document.
    const auto dump = corvane::testkit::runChild({env("CORVANE_PYTHON"), script, "--dump", path},
                                                 60s, {.captureStderr = false});
    ASSERT_EQ(dump.exitCode, 0) << dump.output;
    const auto sections = nlohmann::json::parse(dump.output);
    // An empty object would let the loop below pass without comparing anything.
    ASSERT_FALSE(sections.empty());
    // The comparison runs one way: each dumped entry must be found with the same value, while an
    // entry that CLangIni alone holds goes unnoticed.
    for (const auto &[section, keys] : sections.items()) {
        for (const auto &[key, value] : keys.items())
            EXPECT_EQ(ini.GetString(section, key), value.get<std::string>())
                << "[" << section << "] " << key;
    }

    // Every key of the inventory, looked up as the windows look it up.
    std::ifstream inventory(env("CORVANE_SOURCE_DIR") + "/shell/lang/keys.txt");
    ASSERT_TRUE(inventory);
    std::string line;
    int keys = 0;
    while (std::getline(inventory, line)) {
        std::istringstream fields(line);
        std::string section, key;
        std::getline(fields, section, '\t');
        std::getline(fields, key, '\t');
        // GetString() returns an empty text for a missing key and for a stored empty value alike,
        // so an inventory key with an empty text fails here too.
        EXPECT_NE(ini.GetString(section, key), "") << "[" << section << "] " << key;
        ++keys;
    }
    EXPECT_GT(keys, 0);
}
