// mkinv → data file → invdump gives back mkinv's normalized form, for every
// sample model and version, through the loader and through the exports.

#include "corvane/invgen/ModelDescription.h"

#include "corvane/testkit/ChildProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace corvane::invgen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// An unset variable gives an empty string, as a std::string must not be built from a null pointer.
std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Runs a tool and returns its standard output; the test fails on a non-zero exit.
std::string run(const std::vector<std::string>& argv)
{
    // Standard error stays out of the returned text. invdump writes its damage notes there, and
    // they would upset the exact comparison.
    testkit::ChildOptions options;
    options.captureStderr = false;
    const testkit::ChildResult r = testkit::runChild(argv, 60s, options);
    // A fatal assertion cannot be used in a function that returns a value, so the output is
    // returned even after a failure. The message reads argv[1], so callers must pass at least one
    // argument after the tool.
    EXPECT_EQ(r.exitCode, 0) << argv[0] << " " << argv[1];
    return r.output;
}

// The first line where the two texts differ, for a readable failure.
std::string firstDifference(const std::string& got, const std::string& want)
{
    // Works by lines, so texts that differ only in a final newline give "no difference" although
    // the caller's exact comparison fails.
    std::istringstream a(got), b(want);
    std::string la, lb;
    for (int line = 1;; ++line) {
        const bool ha = static_cast<bool>(std::getline(a, la));
        const bool hb = static_cast<bool>(std::getline(b, lb));
        if (!ha && !hb)
            return "no difference";
        // Comparing the lines alone is not enough, since a read at the end can leave the old line
        // in place. With got "x\nx" and want "x", the second round has "x" on both sides and only
        // ha != hb shows the difference.
        if (la != lb || ha != hb)
            return "line " + std::to_string(line) + ": got \"" + (ha ? la : "<end>") +
                   "\", want \"" + (hb ? lb : "<end>") + "\"";
    }
}

// Compares with == inside EXPECT_TRUE so that a failure prints the first differing line and not
// two complete dumps. The file must be named <model>_<M>_<mm>.inv, or the exports run refuses it.
void expectRoundTrip(const fs::path& file, const std::string& normalized)
{
    const std::string loaded = run({env("INVDUMP"), file.string()});
    EXPECT_TRUE(loaded == normalized) << file << " (loader): " << firstDifference(loaded, normalized);
    const std::string exported = run({env("INVDUMP"), "--via-exports", file.string()});
    EXPECT_TRUE(exported == normalized)
        << file << " (exports): " << firstDifference(exported, normalized);
}

TEST(InvdumpRoundTrip, EverySampleModelAndVersion)
{
    const fs::path models = fs::path(env("CORVANE_SOURCE_DIR")) / "tools/models";
    const fs::path out = fs::temp_directory_path() / "roundtrip";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(models)) {
        if (entry.path().extension() != ".json")
            continue;
        const std::string desc = entry.path().string();
        for (const VersionInfo& v : listVersions(desc)) {
            const Model m = readModel(desc, v.codeVersion);
            // The model's own file name is used because the exports path takes model and version
            // back out of it.
            const fs::path file = out / m.model / m.fileName();
            fs::create_directories(file.parent_path());
            run({env("MKINV"), desc, "--version", v.codeVersion, "-o", file.string()});
            expectRoundTrip(file, run({env("MKINV"), desc, "--normalize", "--version", v.codeVersion}));
            ++files;
        }
    }
    // A folder without descriptions would otherwise pass with no round trip made.
    EXPECT_GT(files, 0) << "no sample models in " << models;
}

TEST(InvdumpRoundTrip, SyntheticModelAndRawBytes)
{
    const fs::path dir = fs::temp_directory_path();
    const fs::path file = dir / "SYN_1_00.inv";
    // Both runs below extend this one list, so the file and the expected text come from the same
    // size, seed and model name.
    const std::vector<std::string> synth = {env("MKINV"), "--synthetic", "3x20", "--seed", "7",
                                            "--model", "SYN"};
    // Takes the list by value, so synth itself stays unchanged for the second use.
    auto with = [](std::vector<std::string> v, std::initializer_list<std::string> more) {
        v.insert(v.end(), more);
        return v;
    };
    run(with(synth, {"-o", file.string()}));
    expectRoundTrip(file, run(with(synth, {"--normalize"})));

    // Bytes that are not UTF-8, or follow the terminator, print as hex, so
    // what the reader handed out shows byte for byte.
    const fs::path raw = dir / "raw.bin";
    // Three titles of 30 bytes each, zero filled. Each replacement below writes as many bytes as
    // it removes, which keeps the titles at offsets 0, 30 and 60.
    std::string names(30 * 3, '\0');
    // The literal is split because C is a hex digit and would otherwise become part of the escape.
    names.replace(0, 3, "\xB0" "C!");
    // The length is given explicitly, since the string would otherwise stop at the embedded zero
    // and lose the z.
    names.replace(30, 4, std::string("ab\0z", 4));
    names.replace(60, 4, "Good");
    std::ofstream(raw, std::ios::binary) << names;
    const fs::path damaged = dir / "SML_1_00.inv";
    // NT=3 matches the 90 raw bytes. Trip and warning names share this stream, so NW=0 keeps
    // warning names from being expected after them.
    run({env("MKINV"), (fs::path(env("CORVANE_SOURCE_DIR")) / "tools/invgen/tests/small.json").string(),
         "--version", "1.00", "--raw", "Trip Spec/Trip Name=@" + raw.string(), "--count", "NT=3",
         "--count", "NW=0", "-o", damaged.string()});
    for (const char* via : {"", "--via-exports"}) {
        std::vector<std::string> argv = {env("INVDUMP")};
        if (*via)
            argv.push_back(via);
        argv.push_back(damaged.string());
        const std::string text = run(argv);
        // Three bytes make 6 hex digits, and 54 zeros fill the 60 digits of a 30-byte title. The
        // next title has 8 digits and 52 zeros.
        EXPECT_THAT(text, HasSubstr("trips.names[0] = hex:b04321" + std::string(54, '0') + "\n"));
        EXPECT_THAT(text, HasSubstr("trips.names[1] = hex:6162007a" + std::string(52, '0') + "\n"));
        EXPECT_THAT(text, HasSubstr("trips.names[2] = \"Good\"\n"));
        EXPECT_THAT(text, HasSubstr("warnings.nameCount = 0\n"));
    }
}

} // namespace
} // namespace corvane::invgen
