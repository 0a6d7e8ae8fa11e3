// The page tools: for every test description mkdrw and drwgen.py write the
// same bytes, and drwdump of the file is mkdrw --normalize. mkdrw resolves
// parameter references against a model and refuses what it cannot write.

#include "corvane/drw/Drw.h"
#include "corvane/testkit/ChildProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;
using corvane::testkit::ChildResult;
using corvane::testkit::runChild;

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

Bytes readAll(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// `var` is the name of the environment variable that holds the tool's path, not the path itself.
// Pass false for withStderr where the output is compared exactly, so that a diagnostic line cannot
// get into the comparison.
ChildResult tool(const char* var, std::vector<std::string> args, bool withStderr = true)
{
    args.insert(args.begin(), env(var));
    corvane::testkit::ChildOptions o;
    o.captureStderr = withStderr;
    return runChild(args, 60s, o);
}

ChildResult drwgen(std::vector<std::string> args)
{
    // Each insert goes to the front, so the later one comes first: the command line is the
    // interpreter, then the script, then the arguments.
    args.insert(args.begin(), env("DRWGEN"));
    args.insert(args.begin(), env("CORVANE_PYTHON"));
    return runChild(args, 60s);
}

fs::path source(const std::string& rel)
{
    return fs::path(env("CORVANE_SOURCE_DIR")) / rel;
}

// The file is closed when the temporary stream dies, before the path is handed to a tool. A
// repeated name overwrites the earlier description, so two that are needed at once must have
// different names.
fs::path writeDesc(const std::string& name, const std::string& json)
{
    const fs::path p = fs::temp_directory_path() / (name + ".json");
    std::ofstream(p) << json;
    return p;
}

// Bytes are read as unsigned, since a negative char shifted right would index before the table.
// 0xA5 gives "a5". With size 0 the pointer is not read, so empty pixels and texts are fine.
std::string hex(const void* data, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// Hex carries any byte through JSON unchanged, including quotes, control characters and bytes that
// are not valid UTF-8.
std::string hexText(const std::string& text)
{
    return "{\"hex\": \"" + hex(text.data(), text.size()) + "\"}";
}

// A drwgen description of a page as read: every field explicit, the
// background as its pixels and the texts as their bytes, so that drwgen.py
// writes the page again on its own.
std::string describe(const corvane::drw::DrwPage& page)
{
    // Only three markers can be asked for here, so any version above 0 is described as v1. A page
    // read with version 5 would not give its own marker bytes back.
    const char* marker = page.versionRead < 0 ? "none" : page.versionRead == 0 ? "v0" : "v1";
    std::string d = std::string("{\"marker\": \"") + marker + "\", \"texts\": [" + hexText(page.text1) + ", "
                    + hexText(page.text2) + ", " + hexText(page.text3) + "], \"background\": {\"flag\": "
                    + std::to_string(page.backgroundFlag) + ", \"width\": " + std::to_string(page.width)
                    + ", \"height\": " + std::to_string(page.height) + ", \"pixels\": \""
                    + hex(page.pixels.data(), page.pixels.size()) + "\"}, \"objects\": [";
    for (std::size_t i = 0; i < page.objects.size(); ++i) {
        const corvane::drw::DrwObject& o = page.objects[i];
        // The std::string in the middle is needed: two string literals cannot be added, and the
        // conditional alone yields only a char pointer. The first object gets no comma.
        d += (i ? ", " : "") + std::string("{\"type\": ") + std::to_string(o.type) + ", \"rect\": ["
             + std::to_string(o.left) + ", " + std::to_string(o.top) + ", " + std::to_string(o.right) + ", "
             + std::to_string(o.bottom) + "], \"text1\": " + hexText(o.text1) + ", \"text2\": "
             + hexText(o.text2) + ", \"text3\": " + hexText(o.text3) + ", \"group\": "
             + std::to_string(o.group) + ", \"code\": " + std::to_string(o.code) + ", \"inputs\": "
             + std::to_string(o.inputs) + ", \"outputs\": " + std::to_string(o.outputs) + ", \"spare\": "
             + std::to_string(o.spare) + "}";
    }
    return d + "]}";
}

TEST(DrwTools, TwoWritersAgreeAndDumpIsTheNormalisedForm)
{
    std::vector<fs::path> descs;
    // Directory order is unspecified, so the pages may run in a different order on another
    // machine; the trace below names the one that failed.
    for (const auto& e : fs::directory_iterator(env("DRW_PAGES")))
        if (e.path().extension() == ".json")
            descs.push_back(e.path());
    // An empty or wrong directory would make the loop pass without testing anything.
    ASSERT_GE(descs.size(), 8u);
    const fs::path dir = fs::temp_directory_path();
    for (const fs::path& desc : descs) {
        SCOPED_TRACE(desc.filename().string());
        // The two writers get different output names, so neither can overwrite the file the other
        // one is compared with.
        const fs::path a = dir / (desc.stem().string() + ".mkdrw.drw");
        const fs::path b = dir / (desc.stem().string() + ".drwgen.drw");
        const auto ra = tool("MKDRW", {desc.string(), "-o", a.string()});
        ASSERT_EQ(ra.exitCode, 0) << ra.output;
        const auto rb = drwgen({desc.string(), "-o", b.string()});
        ASSERT_EQ(rb.exitCode, 0) << rb.output;
        EXPECT_EQ(readAll(a), readAll(b));

        // The normal form is made straight from the description, without going through a file.
        // Both files are dumped against it below, which checks the reader as well as the writers.
        const auto normal = tool("MKDRW", {desc.string(), "--normalize"}, false);
        ASSERT_EQ(normal.exitCode, 0) << normal.output;
        for (const fs::path& file : {a, b}) {
            const auto dump = tool("DRWDUMP", {file.string()}, false);
            ASSERT_EQ(dump.exitCode, 0) << dump.output;
            EXPECT_EQ(dump.output, normal.output);
        }
    }
}

TEST(DrwTools, ParameterReferencesAndDrawnBackgrounds)
{
    const std::string model = source("tools/models/RK4.json").string();
    // The first button refers to a parameter that version 1.00 has. The second refers to one it
    // lacks and passes only because of allowMissing; the strict description below leaves that out.
    const fs::path desc = writeDesc("refs", R"({
      "background": {"flag": 1, "width": 64, "height": 32, "fill": "#ffffff",
                     "draw": [{"rect": [2, 2, 20, 10], "pen": "#ff0000", "brush": "#00ff00"},
                              {"line": [0, 31, 63, 31], "pen": "#0000ff", "width": 2},
                              {"ellipse": [30, 4, 10, 10]},
                              {"text": "Pump", "at": [40, 28], "size": 10}]},
      "objects": [{"type": "button", "rect": [0, 0, 161, 41], "param": "DRV.18"},
                  {"type": "button", "rect": [0, 50, 161, 91], "param": "PRT.79", "allowMissing": true}]})");
    const fs::path out = fs::temp_directory_path() / "refs.drw";
    const auto r = tool("MKDRW", {desc.string(), "--model", model, "--version", "1.00", "-o", out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto page = corvane::drw::readPageFile(out);
    ASSERT_TRUE(page) << page.error.text();
    ASSERT_EQ(page.page->objects.size(), 2u);
    EXPECT_EQ(page.page->objects[0].group, 1); // DRV is the second group
    EXPECT_EQ(page.page->objects[0].code, 18);
    // With allowMissing the code is still taken from the reference, so 79 is stored although
    // version 1.00 has no such parameter.
    EXPECT_EQ(page.page->objects[1].code, 79);
    // 64 x 32 x 4 = 8192 bytes. This is asserted because px indexes the vector without a check of
    // its own.
    ASSERT_EQ(page.page->pixels.size(), 64u * 32 * 4);
    // The filled rectangle's inside is green, the corner white, the line blue.
    auto px = [&](int x, int y) {
        // Rows run from top to bottom, four bytes a pixel: (10, 6) starts at (6 x 64 + 10) x 4 =
        // 1576. The bytes are blue, green, red, alpha, which is why the blue line reads FF 00 00
        // FF.
        const auto* p = &page.page->pixels[(std::size_t(y) * 64 + x) * 4];
        return Bytes(p, p + 4);
    };
    EXPECT_EQ(px(10, 6), (Bytes{0x00, 0xFF, 0x00, 0xFF}));
    EXPECT_EQ(px(0, 0), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(px(10, 31), (Bytes{0xFF, 0x00, 0x00, 0xFF}));

    const fs::path strict = writeDesc("strict", R"({"objects": [{"type": 100, "param": "PRT.79"}]})");
    const auto refused = tool("MKDRW", {strict.string(), "--model", model, "--version", "1.00", "--normalize"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.output, HasSubstr("objects[0].param: PRT.79 is not a parameter of RK4 1.00"));
    // The same description passes for 1.03, so the refusal above depends on the version asked for
    // and not on how the reference is written.
    const auto newer = tool("MKDRW", {strict.string(), "--model", model, "--version", "1.03", "--normalize"});
    EXPECT_EQ(newer.exitCode, 0) << newer.output;
    EXPECT_THAT(newer.output, HasSubstr("objects[0].group = 11\nobjects[0].code = 79\n"));
}

TEST(DrwTools, RefusalsAndDamage)
{
    // Each message is only part of the output, chosen to show which check refused the description.
    // --normalize is used, so no page file is needed to reach the checks.
    struct Row {
        const char* json;
        const char* message;
    } rows[] = {
        {R"({"objects": [{"type": 100, "param": "DRV.1"}]})", "needs --model"},
        {R"({"texts": [{"utf16": "x"}]})", "8-bit text only"},
        {R"({"background": {"width": 2, "height": 1, "pixels": "00"}})", "width x height x 4"},
        {R"({"background": {"width": 9000, "height": 1}})", "width and height"},
        {R"({"marker": "v2"})", "marker: one of"},
        {R"({"raw": {"objects[3].type": 1}})", "no such object"},
        {R"([1, 2])", "JSON object"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        const auto r = tool("MKDRW", {writeDesc("bad", row.json).string(), "--normalize"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_THAT(r.output, HasSubstr(row.message));
    }
    // drwgen's cut file is refused by drwdump with the reader's reason.
    const fs::path desc = writeDesc("cut", R"({"texts": ["abcdef"]})");
    // The cut leaves 20 bytes: 16 of header, the length byte 6 and three of the six characters.
    // The reader therefore fails inside text 1, which is the reason the dump must give.
    const fs::path out = fs::temp_directory_path() / "cut.drw";
    ASSERT_EQ(drwgen({desc.string(), "-o", out.string(), "--truncate", "20"}).exitCode, 0);
    EXPECT_EQ(fs::file_size(out), 20u);
    const auto dump = tool("DRWDUMP", {out.string()});
    EXPECT_EQ(dump.exitCode, 1);
    EXPECT_THAT(dump.output, HasSubstr("end of file: string"));
}

// Every staged sample page reads as its description says, for both versions,
// and drwgen.py writes the same bytes from its fields.
TEST(DrwTools, StagedSamplePagesMatchTheirDescriptions)
{
    // These pages are taken from the build tree, so the sample application has to be staged before
    // this test can find them.
    const fs::path app = fs::path(env("CORVANE_BUILD_DIR")) / "app/App/RK4";
    const std::string model = source("tools/models/RK4.json").string();
    for (const char* version : {"1.00", "1.03"}) {
        for (const char* page : {"Main", "Speed", "Inputs"}) {
            SCOPED_TRACE(std::string(version) + " " + page);
            const fs::path file = app / version / "Pump" / (std::string(page) + ".drw");
            ASSERT_TRUE(fs::is_regular_file(file)) << file;
            const auto dump = tool("DRWDUMP", {file.string()}, false);
            ASSERT_EQ(dump.exitCode, 0) << dump.output;
            const auto normal =
                tool("MKDRW", {source("tools/pages/RK4/Pump/" + std::string(page) + ".json").string(), "--model",
                               model, "--version", version, "--normalize"},
                     false);
            ASSERT_EQ(normal.exitCode, 0) << normal.output;
            EXPECT_EQ(dump.output, normal.output);
            EXPECT_THAT(dump.output, HasSubstr("background = 1\nwidth = 1024\nheight = 768\n"));

            // The second writer, given every field of the page, writes the
            // staged bytes.
            const auto read = corvane::drw::readPageFile(file);
            ASSERT_TRUE(read) << read.error.text();
            // Version and page are both part of the name, so the six pages write six different
            // descriptions and outputs.
            const std::string name = std::string("staged-") + version + "-" + page;
            const fs::path again = fs::temp_directory_path() / (name + ".drw");
            const auto written = drwgen({writeDesc(name, describe(*read.page)).string(), "-o", again.string()});
            ASSERT_EQ(written.exitCode, 0) << written.output;
            EXPECT_TRUE(readAll(again) == readAll(file));
        }
    }
}

} // namespace
