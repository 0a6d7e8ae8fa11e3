/*
 * Checks what a store makes of a program folder: templates and model names from its data files,
 * lists of applications and pages from its App folder, and the version numbers behind the texts.
 * An environment writes good, damaged and misnamed data files once, before the first test, and the
 * tests only read them. Catalogue pairs a store with the model names it reports. AppTree builds
 * the App folder afresh for its test, and the store is made after the folders it has to list.
 */
#include "corvane/parameters/ParmFileStore.h"

#include "corvane/invgen/DataFileWriter.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "hxdatafile/hxDataFileReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace corvane::parameters {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

constexpr int AxCode = 41;
constexpr int BxCode = 77;
constexpr int GxCode = 88;

// The maximum lies well above the defaults used here, the largest being 1234.
invgen::Param param(int code, std::int32_t def)
{
    invgen::Param p;
    p.code = code;
    p.name = "P" + std::to_string(code);
    p.name2 = p.name;
    p.defaultValue = def;
    p.max = 100000;
    return p;
}

// Two groups: 0 with codes 0 and 99, 1 with code 5.
invgen::Model model(const std::string& name, int code, const std::string& version,
                    const std::string& codeVersion)
{
    invgen::Model m;
    m.model = name;
    m.modelCode = code;
    m.addressBase = 0x1000;
    m.version = version;
    m.codeVersion = codeVersion;
    // Places a parameter in two ways: its table index is group x 100 + code, its bus address
    // 0x1000 + group x 256 + code. Code 5 of group 1 is thus index 105 at address 0x1105, and code
    // 99 is the last that fits a group's hundred.
    m.groups = {{"DRV", 0, 0, {param(0, 50), param(99, 7)}},
                {"BAS", 0, 1, {param(5, 1234)}}};
    return m;
}

std::string readBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    // The temporary stream is closed at the end of the statement, so the file is complete when the
    // function returns.
    std::ofstream(file, std::ios::binary) << bytes;
}

// The program folder of the whole process: the reader and the store take
// the program folder once, so every test shares this one data-file tree.
//   good:      AX 1.20 (data-file version 1.00), AX 2.05 as .INV (1.0a), BX 1.00
//   damaged:   GX 1.00, whose group count claims 65,536 groups
//   truncated: AX 1.70, DX 1.00 (DX's only file)
//   garbage:   BX 1.10, EX 1.00 (EX's only file)
//   misnamed:  ax_1_30.inv and AX_1_40.txt with good content, AX_160.inv,
//              AX_1_50.inv as a folder, a file directly under DataFile
class ProgramFolder : public ::testing::Environment {
public:
    static fs::path path() { return home_->path(); }

    void SetUp() override
    {
        home_ = std::make_unique<testkit::TempProgramFolder>();
        const fs::path data = home_->path() / "DataFile";
        const auto write = [&](const invgen::Model& m, const std::string& folder,
                               const std::string& name) {
            fs::create_directories(data / folder);
            invgen::writeDataFile(m, data / folder / name);
        };
        write(model("AX", AxCode, "1.00", "1.20"), "AX", "AX_1_20.inv");
        // The capital suffix must be accepted, and the letter in the version must survive in the
        // template's key.
        write(model("AX", AxCode, "1.0a", "2.05"), "AX", "AX_2_05.INV");
        write(model("BX", BxCode, "1.00", "1.00"), "BX", "BX_1_00.inv");
        fs::create_directories(data / "GX");
        // Only the stored count is changed; the model still has its two groups, so their
        // parameters can be read.
        invgen::Damage manyGroups;
        manyGroups.counts["G"] = 65536;
        invgen::writeDataFile(model("GX", GxCode, "1.00", "1.00"), data / "GX" / "GX_1_00.inv",
                              manyGroups);

        // These files carry model code 99, which no good file has. If one were accepted, 99 would
        // turn up among the reported model names.
        write(model("AX", 99, "1.00", "1.30"), "AX", "ax_1_30.inv");
        write(model("AX", 99, "1.00", "1.40"), "AX", "AX_1_40.txt");
        write(model("AX", 99, "1.00", "1.60"), "AX", "AX_160.inv");
        // A folder whose name is a correct file name, so the name alone must not be enough.
        fs::create_directories(data / "AX" / "AX_1_50.inv");
        // Name and content are right here; only the place is wrong, as the file lies in no model's
        // folder.
        write(model("AX", 99, "1.00", "1.00"), ".", "AX_1_00.inv");

        // Takes the bytes of a file written above, so it has to come after that write.
        const std::string good = readBytes(data / "AX" / "AX_1_20.inv");
        writeBytes(data / "AX" / "AX_1_70.inv", good.substr(0, good.size() / 2));
        writeBytes(data / "DX" / "DX_1_00.inv", good.substr(0, good.size() - 512));
        std::string garbage(4096, '\0');
        // A fixed pattern, the same on every run. As 131 is odd, the bytes pass through all 256
        // values before they repeat.
        for (std::size_t i = 0; i < garbage.size(); ++i)
            garbage[i] = static_cast<char>(i * 131 + 7);
        writeBytes(data / "BX" / "BX_1_10.inv", garbage);
        writeBytes(data / "EX" / "EX_1_00.inv", garbage);
    }

    void TearDown() override { home_.reset(); }

private:
    static inline std::unique_ptr<testkit::TempProgramFolder> home_;
};

[[maybe_unused]] auto* const environment =
    ::testing::AddGlobalTestEnvironment(new ProgramFolder);

// `modelNames` is declared before `store`, so it exists whenever the store calls back, from its
// constructor on. The callback holds `this`, so the object must stay where it was made.
struct Catalogue {
    std::map<int, std::string> modelNames;
    CParmFileStore store{[this](int code, const std::string& name) { modelNames[code] = name; }};
};

TEST(ParmFileStoreTest, DataFilesGiveTemplatesAndModelNamesDamagedOrMisnamedOnesAreSkipped)
{
    Catalogue c;
    std::vector<std::string> keys;
    for (const auto& [key, record] : c.store.Templates())
        keys.push_back(key);
    // The key is model, data-file version and code version, with the texts as the file gives them.
    EXPECT_THAT(keys, ElementsAre("AX_1.00_1.20", "AX_1.0a_2.05", "BX_1.00_1.00", "GX_1.00_1.00"));
    EXPECT_THAT(c.modelNames, UnorderedElementsAre(Pair(AxCode, "AX"), Pair(BxCode, "BX"),
                                                   Pair(GxCode, "GX")));
    EXPECT_THAT(c.store.OpenFiles(), IsEmpty());

    // Every data file catalogued is in the reader's cache: the recent-version
    // lookup answers only from cached files.
    EXPECT_EQ(GetRecentDataFile_Ver("AX", "1.30"), 20);
    // The answer is the minor part of the latest cached version with the same major part that is
    // not above the one asked for: 2.05 gives 5 here, and 1.20 gave 20 for 1.30.
    EXPECT_EQ(GetRecentDataFile_Ver("AX", "2.10"), 5);
    EXPECT_EQ(GetRecentDataFile_Ver("BX", "1.05"), 0);
    // The only DX file is truncated and was never cached, so there is nothing to answer from.
    EXPECT_EQ(GetRecentDataFile_Ver("DX", "1.05"), -1);
}

TEST(ParmFileStoreTest, TemplateHoldsTheDefaultsAtTheirBusAddresses)
{
    Catalogue c;
    ASSERT_EQ(c.store.FindTemplate("ax_1.00_1.20"), nullptr); // keys keep their case
    const CParmFileInfo* t = c.store.FindTemplate("AX_1.00_1.20");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->modelName, "AX");
    EXPECT_EQ(t->modelCode, AxCode);
    EXPECT_EQ(t->dataFileVersionText, "1.00");
    // The data-file version is packed in bytes, major above minor, so 1.00 is 0x100. The code
    // version below is decimal, major x 100 + minor, so 1.20 is 120.
    EXPECT_EQ(t->dataFileVersion, 0x100);
    EXPECT_EQ(t->codeVersionText, "1.20");
    EXPECT_EQ(t->codeVersion, 120);
    // Counts the parameters that exist, not the 200 entries of the table.
    EXPECT_EQ(t->parameterTotal, 3);
    EXPECT_FALSE(t->modified);
    EXPECT_TRUE(t->path.empty());
    // Pointers are compared: the template refers to the reader's own specs and holds no copy.
    EXPECT_EQ(t->paraSpec, GetParaSpec("AX", "", "1.20"));
    EXPECT_EQ(t->msgSpec, GetMessageSpec("AX", "", "1.20"));

    ASSERT_EQ(t->Count(), 200);
    const auto entry = [&](int index) {
        const S_PARM_VALUE& v = t->values[static_cast<std::size_t>(index)];
        return std::pair(v.nAddr, v.nValue);
    };
    EXPECT_EQ(entry(0), std::pair(0x1000, 50));
    EXPECT_EQ(entry(99), std::pair(0x1000 + 99, 7));
    // Group 1 begins 256 addresses after group 0 but only 100 entries after it in the table.
    EXPECT_EQ(entry(105), std::pair(0x1000 + 256 + 5, 1234));
    // Codes the model does not have keep address 0 and value 0, so an index always stands for the
    // same group and code.
    EXPECT_EQ(entry(1), std::pair(0, 0));
    EXPECT_EQ(entry(199), std::pair(0, 0));

    const CParmFileInfo* older = c.store.FindTemplate("AX_1.0a_2.05");
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(older->dataFileVersion, 0x100); // the non-digit counts 0
    EXPECT_EQ(older->codeVersion, 205);
}

TEST(ParmFileStoreTest, LoadSpecsBindsOnlyAFileTheReaderCanLoad)
{
    CParmFileStore store;
    CParmFileInfo found;
    found.modelName = "BX";
    found.codeVersionText = "1.00";
    EXPECT_EQ(store.LoadSpecs(found), 0);
    EXPECT_NE(found.paraSpec, nullptr);
    EXPECT_NE(found.msgSpec, nullptr);
    ASSERT_EQ(found.Count(), 200);
    EXPECT_EQ(found.values[0].nAddr, 0); // zeroed: the caller fills the table
    EXPECT_EQ(found.parameterTotal, 0);

    // Each fails for its own reason: BX 1.10 is garbage, AX 9.99 has no file, and ../AX is not the
    // name of a model folder.
    for (const auto& [modelName, codeVersion] :
         {std::pair("BX", "1.10"), std::pair("AX", "9.99"), std::pair("../AX", "1.20")}) {
        CParmFileInfo missing;
        missing.modelName = modelName;
        missing.codeVersionText = codeVersion;
        EXPECT_NE(store.LoadSpecs(missing), 0) << modelName << " " << codeVersion;
        // A failed call leaves the record as it was, without specs and without a table.
        EXPECT_EQ(missing.paraSpec, nullptr);
        EXPECT_EQ(missing.msgSpec, nullptr);
        EXPECT_EQ(missing.Count(), 0);
    }
}

// Groups from position 256 on have no bus address: a file claiming 65,536
// groups gets a table of 256 groups (not 52 MB), with its defaults in place.
TEST(ParmFileStoreTest, GroupsBeyondTheAddressRangeAreLeftOut)
{
    // The reader passes the claimed count on unchanged, so the limit checked below is the store's
    // own.
    ASSERT_EQ(GetParaSpec("GX", "", "1.00")->nGroup, 65536);
    Catalogue c;
    const CParmFileInfo* t = c.store.FindTemplate("GX_1.00_1.00");
    ASSERT_NE(t, nullptr);
    // 256 groups of 100 make 25,600 entries.
    EXPECT_EQ(t->Count(), CParmFileStore::MaxGroups * 100);
    EXPECT_EQ(t->parameterTotal, 3);
    EXPECT_EQ(t->values[105].nAddr, 0x1000 + 256 + 5);
    EXPECT_EQ(t->values[105].nValue, 1234);

    CParmFileInfo bound;
    bound.modelName = "GX";
    bound.codeVersionText = "1.00";
    // Capturing starts after the catalogue was built, so the note can only come from this
    // LoadSpecs call.
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.store.LoadSpecs(bound), 0);
    const std::string note = testing::internal::GetCapturedStderr();
    EXPECT_EQ(bound.Count(), CParmFileStore::MaxGroups * 100);
    EXPECT_THAT(note, ::testing::HasSubstr("GX 1.00"));
    EXPECT_THAT(note, ::testing::HasSubstr("groups: stored 65536, used 256"));
}

// The App folder lies in the program folder that all tests share, so it is removed both before and
// after a test.
class AppTree : public ::testing::Test {
protected:
    AppTree() { fs::remove_all(app_); }
    ~AppTree() override { fs::remove_all(app_); }

    void folder(const fs::path& p) { fs::create_directories(app_ / p); }
    // One byte is enough, as the lists are made from names and not from contents.
    void file(const fs::path& p) { writeBytes(app_ / p, "x"); }

    const fs::path app_ = ProgramFolder::path() / "App";
};

TEST_F(AppTree, ApplicationsAndPagesAreListedPerFolderInNameOrder)
{
    {
        // Without an App folder both lists are empty. This store has to be built before the first
        // folder is made.
        CParmFileStore none;
        EXPECT_THAT(none.Applications(), IsEmpty());
        EXPECT_THAT(none.Diagrams(), IsEmpty());
    }
    // Names of 200 letters are listed with their first 127.
    const std::string longName(200, 'a');
    folder("AX/1.20/Pump");
    folder("AX/1.20/Basic");
    folder("AX/1.20/Fan");
    folder("AX/1.20/" + longName);
    file("AX/1.20/notes.txt");
    file("AX/1.20/Fan/readme.txt");
    // A version folder without applications gives no entry at all, not an empty one.
    folder("AX/2.00");
    // A folder is not a page, even when its name ends in .drw.
    folder("BX/1.00/Lift/sub.drw");
    file("BX/1.00/Lift/Main.drw");
    file("BX/1.00/Lift/Floor.drw");
    // The page suffix must be in small letters, unlike that of the data files.
    file("BX/1.00/Lift/Upper.DRW");
    file("BX/1.00/Lift/plan.drw.bak");
    // The cut at 127 letters takes the suffix off too, yet the page is listed: the suffix is
    // checked on the full name.
    file("BX/1.00/Lift/" + longName + ".drw");
    file("BX/notes.drw");
    file("top.drw");

    CParmFileStore store;
    EXPECT_THAT(store.Applications(),
                ElementsAre(Pair("AX_1.20", ElementsAre("Basic", "Fan", "Pump",
                                                         std::string(127, 'a'))),
                            Pair("BX_1.00", ElementsAre("Lift"))));
    // Fan holds only a text file, so it is an application without an entry here. Capitals sort
    // before small letters, which puts the long name last.
    EXPECT_THAT(store.Diagrams(),
                ElementsAre(Pair("BX_1.00_Lift", ElementsAre("Floor.drw", "Main.drw",
                                                              std::string(127, 'a')))));
}

TEST(ParmFileStoreTest, VersionTexts)
{
    struct Case {
        int dataFile;
        const char* dataFileText;
        int code;
        const char* codeText;
    };
    // Data-file versions are written in hexadecimal and code versions in decimal: 0xA05 becomes
    // a.05, while 1005 becomes 10.05.
    for (const Case& c : {Case{0x123, "1.23", 120, "1.20"}, Case{0x100, "1.00", 1005, "10.05"},
                          Case{0xA05, "a.05", 7, "0.07"}, Case{0x209, "2.09", 100, "1.00"}}) {
        EXPECT_EQ(CParmFileStore::FormatDataFileVersion(c.dataFile), c.dataFileText);
        EXPECT_EQ(CParmFileStore::FormatCodeVersion(c.code), c.codeText);
        EXPECT_EQ(CParmFileStore::ParseCodeVersion(c.codeText), c.code);
    }
    EXPECT_EQ(CParmFileStore::FormatDataFileVersion(0x1FF), "1.ff");

    struct Parse {
        const char* text;
        int dataFile;
        int code;
    };
    // The major part is read as decimal, so 10.05 gives 0xA05. A minor part of one digit counts 1
    // for the data file but 0 for the code version: 2.1 gives 0x201 and 200. Text without a number
    // gives 0.
    for (const Parse& p : {Parse{"1.23", 0x123, 123}, Parse{"1.0a", 0x100, 100},
                           Parse{"10.05", 0xA05, 1005}, Parse{"2.1", 0x201, 200},
                           Parse{"", 0, 0}, Parse{"x", 0, 0}}) {
        EXPECT_EQ(CParmFileStore::ParseDataFileVersion(p.text), p.dataFile) << p.text;
        EXPECT_EQ(CParmFileStore::ParseCodeVersion(p.text), p.code) << p.text;
    }
}

} // namespace
} // namespace corvane::parameters
