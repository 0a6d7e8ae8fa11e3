// The file operations of the parameter-file store on the staged sample data
// files: new files from templates, opening, saving with its questions,
// closing, and undo and redo of edits.
#include "corvane/parameters/ParmFileStore.h"

#include "FakeServices.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/testkit/TempProgramFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace corvane::parameters {
namespace {

bool sameTable(const std::vector<S_PARM_VALUE>& a, const std::vector<S_PARM_VALUE>& b)
{
    // The sizes are compared first because this form of std::equal reads as many entries from b as
    // a holds, and would run past the end of a shorter b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const S_PARM_VALUE& x, const S_PARM_VALUE& y) {
               return x.nAddr == y.nAddr && x.nValue == y.nValue;
           });
}

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testkit::PromptKind;

// The staged data files (RK4 1.00 to 1.03, TM6 ...) in the process's one
// program folder: the reader takes the program folder once.
class ProgramFolder : public ::testing::Environment {
public:
    // gtest calls this before the first test, so the folder and its data files are in place before
    // a fixture builds its store.
    void SetUp() override
    {
        home_ = std::make_unique<testkit::TempProgramFolder>();
        home_->link("DataFile");
    }
    void TearDown() override { home_.reset(); }
    static fs::path path() { return home_->path(); }

private:
    // Null before SetUp and after TearDown, so path() may be called only between the two.
    static inline std::unique_ptr<testkit::TempProgramFolder> home_;
};

// gtest takes ownership of the environment, so nothing here deletes it. The variable exists only
// to have its initialiser run before the tests start.
[[maybe_unused]] auto* const environment =
    ::testing::AddGlobalTestEnvironment(new ProgramFolder);

// The library's reads and writes, with a write that can be made to fail and
// the frees counted.
struct LibrarySeam {
    // Static, as are the counter and both functions, because the table holds plain function
    // pointers that cannot carry an object. Any value but 0 is handed back as the result of the
    // write.
    static inline int writeResult = 0;
    static inline int frees = 0;
    // With a forced result the library is not called at all, so a failed write leaves nothing on
    // disk.
    static int set(const char* path, S_PARM_FILE_INFO info)
    {
        return writeResult != 0 ? writeResult : ::SetParmFileInfo(path, info);
    }
    // Counts and then really frees, so a test that checks the count leaks nothing.
    static void freeParm(void* p)
    {
        ++frees;
        ::hx_free_parm(p);
    }
    // The installed table is used by reference and stays owned here, so it has to live as long as
    // it is installed. Only the write and the free are replaced; the other calls go straight to
    // the library.
    ParmLibrary table{::GetParmFileInfo, set, ::GetUserGrpInfo, ::SetUserGrpInfo, freeParm};

    // The statics outlive a test, so they are reset here; otherwise a write failure set by one
    // test would carry over into the next.
    LibrarySeam()
    {
        writeResult = 0;
        frees = 0;
        installParmLibrary(&table);
    }
    // The body runs before the members are destroyed, so the real table is back in use before this
    // one is gone.
    ~LibrarySeam() { installParmLibrary(nullptr); }
};

// The order of the members matters. `services` and `library` come before `store`, so the
// model-name callback has its target and the replaced table is installed by the time the store is
// constructed, and both outlast the store.
class ParmFileOpsTest : public ::testing::Test {
protected:
    ParmFileOpsTest()
        : store([this](int code, const std::string& name) { services.SetModelName(code, name); })
    {
        dir = fs::temp_directory_path() / "files";
        fs::create_directories(dir);
        // Each call of the sink becomes one line of text in `nodes`, so a test can check which
        // tree changes were made, in which order and whether a new node was selected.
        store.SetNodeSink({[this](CParmFileInfo& f, bool select) {
                               nodes.push_back("add " + f.path + (select ? " selected" : ""));
                           },
                           [this](CParmFileInfo& f, const std::string&) { nodes.push_back("rename " + f.path); },
                           [this](CParmFileInfo& f) { nodes.push_back("remove " + f.path); }});
    }
    ~ParmFileOpsTest() override { fs::remove_all(dir); }

    std::string file(const std::string& name) const { return (dir / name).string(); }

    // A new RK4 1.00 file saved as `name` (answering the question and the
    // chooser), not modified afterwards.
    std::shared_ptr<CParmFileInfo> savedFile(const std::string& name)
    {
        EXPECT_EQ(store.NewFile("RK4", "1.00", "1.00"), 0);
        auto record = store.OpenFiles().rbegin()->second;
        // Saved files are keyed by their full path, so the prefix tells the file just made from
        // those saved earlier. Without this search the last key in the map could be an older file.
        for (const auto& [key, r] : store.OpenFiles())
            if (key.starts_with("NewFile_"))
                record = r;
        // The answers are queued before the call that asks. A part of the message is enough to
        // match, so the full wording is left to the test of the first save.
        prompts.expectMessage("Save File?", PromptAnswer::Ok).expectSaveFile("", file(name));
        EXPECT_EQ(store.SaveModified(record.get()), 0);
        return record;
    }

    connections::testing::FakeServices services;
    LibrarySeam library;
    CParmFileStore store;
    testkit::ScriptedPrompt prompts;
    std::vector<std::string> nodes;
    fs::path dir;
};

// The number in the name comes from one counter for all models: after two RK4 files the first TM6
// file gets 3, not 1.
TEST_F(ParmFileOpsTest, NewFilesAreCopiesOfTheirTemplateUnderOneCounter)
{
    ASSERT_EQ(store.NewFile("RK4", "1.00", "1.00"), 0);
    ASSERT_EQ(store.NewFile("RK4", "1.00", "1.00"), 0);
    ASSERT_EQ(store.NewFile("TM6", "1.00", "1.00"), 0);
    // No template has this version, so no record and no tree node appear, as the list of nodes
    // below shows.
    EXPECT_EQ(store.NewFile("RK4", "9.99", "1.00"), 1);
    EXPECT_THAT(nodes, ElementsAre("add NewFile_RK4_1", "add NewFile_RK4_2", "add NewFile_TM6_3"));
    for (const auto& [path, model] : {std::pair{"NewFile_RK4_1", "RK4"}, {"NewFile_RK4_2", "RK4"},
                                      {"NewFile_TM6_3", "TM6"}}) {
        SCOPED_TRACE(path);
        const auto record = store.FindOpenFile(path);
        ASSERT_TRUE(record);
        const CParmFileInfo* tpl = store.FindTemplate(std::string(model) + "_1.00_1.00");
        ASSERT_TRUE(tpl);
        // A new file counts as modified from the start, which is what lets it be saved before any
        // edit.
        EXPECT_TRUE(record->modified);
        // The total is not taken over from the template, although the whole value table is.
        EXPECT_EQ(record->parameterTotal, 0);
        EXPECT_EQ(record->modelCode, tpl->modelCode);
        ASSERT_EQ(record->Count(), tpl->Count());
        for (int i = 0; i < tpl->Count(); ++i) {
            ASSERT_EQ(record->values[i].nAddr, tpl->values[i].nAddr) << i;
            ASSERT_EQ(record->values[i].nValue, tpl->values[i].nValue) << i;
        }
    }
    EXPECT_TRUE(prompts.prompts().empty());
}

TEST_F(ParmFileOpsTest, SavingANewFileAsksChoosesRenamesAndClearsModified)
{
    ASSERT_EQ(store.NewFile("RK4", "1.00", "1.00"), 0);
    auto record = store.FindOpenFile("NewFile_RK4_1");
    // The index is group x 100 + code, so 101 is code 1 of group 1. The last argument is the value
    // before the edit, which an undo puts back.
    record->CommitValue(101, 777, record->values[101].nValue);
    prompts.expectMessage("New Parameter File : NewFile_RK4_1\nSave File?", PromptAnswer::Ok)
        .expectSaveFile("Save Parameter File", file("pump"));
    ASSERT_EQ(store.SaveModified(record.get()), 0);
    const auto asked = prompts.prompts();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].request.startName, "");
    EXPECT_EQ(asked[1].request.filter, "Parameter File (*.hxp)|*.hxp||");
    // The dialog is asked not to put its own question about overwriting.
    EXPECT_FALSE(asked[1].request.overwritePrompt);
    // The chooser adds the extension; the path it gives is the key.
    EXPECT_FALSE(record->modified);
    // The scripted chooser returns a path without an extension, and the store keeps it exactly so.
    EXPECT_EQ(record->path, file("pump"));
    EXPECT_EQ(store.FindOpenFile(file("pump")), record);
    // The same record moves to the new key; the old key must not find it any more.
    EXPECT_EQ(store.FindOpenFile("NewFile_RK4_1"), nullptr);
    EXPECT_EQ(nodes.back(), "rename " + file("pump"));

    // Its own path again saves in place, offering the path.
    record->CommitValue(101, 778, 777);
    prompts.expectMessage("New Parameter File : \n" + file("pump") + "\nSave File?", PromptAnswer::Ok)
        .expectSaveFile("", file("pump"));
    ASSERT_EQ(store.SaveCurrentFile(file("pump")), 0);
    // Only the file's name is offered as the start name, without its folder, whereas the question
    // shows the full path.
    EXPECT_EQ(prompts.prompts().back().request.startName, "pump");
    EXPECT_FALSE(record->modified);
    // Not modified: nothing is asked.
    EXPECT_EQ(store.SaveCurrentFile(file("pump")), 1);
    EXPECT_EQ(store.SaveCurrentFile(""), 1);

    // Reopened after a close, the file holds the saved values.
    ASSERT_EQ(store.CloseFile(file("pump")), 0);
    ASSERT_EQ(store.OpenFile(file("pump")), 0);
    const auto again = store.FindOpenFile(file("pump"));
    ASSERT_TRUE(again);
    // A new record must have been read from disk. The closed one is still held by `record`, so the
    // comparison of the tables sets the file against the memory and not a table against itself.
    EXPECT_NE(again, record);
    EXPECT_TRUE(sameTable(again->values, record->values));
    EXPECT_EQ(again->modelName, "RK4");
    EXPECT_FALSE(again->modified);
    EXPECT_EQ(nodes.back(), "add " + file("pump") + " selected");
}

// The three ways a save can end without a file all return 1, so `how` is needed to tell them
// apart. CloseFile depends on the difference: a declined question lets the close go on, the other
// two stop it.
TEST_F(ParmFileOpsTest, CancelledOrFailedSavesKeepTheFileModifiedAndOpen)
{
    ASSERT_EQ(store.NewFile("RK4", "1.00", "1.00"), 0);
    auto record = store.FindOpenFile("NewFile_RK4_1");
    CParmFileStore::SaveOutcome how{};

    prompts.expectMessage("Save File?", PromptAnswer::Cancel);
    EXPECT_EQ(store.SaveModified(record.get(), &how), 1);
    EXPECT_EQ(how, CParmFileStore::SaveOutcome::Declined);

    prompts.expectMessage("Save File?", PromptAnswer::Ok).expectSaveFile("", std::nullopt);
    EXPECT_EQ(store.SaveModified(record.get(), &how), 1);
    EXPECT_EQ(how, CParmFileStore::SaveOutcome::ChooserCancelled);

    // A failed write: its box, still modified, still the new name.
    LibrarySeam::writeResult = HXPM_WRITE_FAILED;
    prompts.expectMessage("Save File?", PromptAnswer::Ok)
        .expectSaveFile("", file("full.hxp"))
        .expectMessage("Save Parameter File : " + file("full.hxp") + "\nSaving the file has failed",
                       PromptAnswer::Ok);
    EXPECT_EQ(store.SaveModified(record.get(), &how), 1);
    EXPECT_EQ(how, CParmFileStore::SaveOutcome::Failed);
    // The rename and the clearing of the flag belong to a successful write only. Done earlier,
    // they would leave the record under a path that holds no file.
    EXPECT_TRUE(record->modified);
    EXPECT_EQ(record->path, "NewFile_RK4_1");

    // Closing: a cancelled chooser and a failed write keep it open ...
    prompts.expectMessage("Save File?", PromptAnswer::Ok).expectSaveFile("", std::nullopt);
    EXPECT_EQ(store.CloseFile("NewFile_RK4_1"), 1);
    // The forced write result is still set, so this second attempt, made through CloseFile, fails
    // as well.
    prompts.expectMessage("Save File?", PromptAnswer::Ok)
        .expectSaveFile("", file("full.hxp"))
        .expectMessage("Saving the file has failed", PromptAnswer::Ok);
    EXPECT_EQ(store.CloseFile("NewFile_RK4_1"), 1);
    EXPECT_EQ(store.FindOpenFile("NewFile_RK4_1"), record);
    // The replaced write returned before reaching the library, so a file here could only have come
    // from the store itself.
    EXPECT_FALSE(fs::exists(file("full.hxp")));
    // ... Cancel at the question closes it unsaved.
    prompts.expectMessage("Save File?", PromptAnswer::Cancel);
    EXPECT_EQ(store.CloseFile("NewFile_RK4_1"), 0);
    EXPECT_EQ(store.FindOpenFile("NewFile_RK4_1"), nullptr);
    EXPECT_EQ(nodes.back(), "remove NewFile_RK4_1");
    // The record a job took is still alive.
    EXPECT_EQ(record->path, "NewFile_RK4_1");
}

TEST_F(ParmFileOpsTest, SavingOverAnotherOpenFileIsRefused)
{
    const auto first = savedFile("a.hxp");
    // The lambda closes its stream on return, before the store gets to work on the file. The bytes
    // are compared again after the refusal.
    const std::string before = [&] {
        std::ifstream in(file("a.hxp"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // Leaves an unsaved edit in the first file, so the test also shows that the refusal does not
    // clear the flag of the file that is in the way.
    first->CommitValue(101, 5, first->values[101].nValue);

    ASSERT_EQ(store.NewFile("RK4", "1.00", "1.00"), 0);
    // The helper's file already used number 1, though it was renamed since, so this one is number
    // 2.
    const auto second = store.FindOpenFile("NewFile_RK4_2");
    prompts.expectMessage("Save File?", PromptAnswer::Ok)
        .expectSaveFile("", file("a.hxp"))
        .expectMessage("Save Parameter File\nSame named file is loaded already", PromptAnswer::Ok);
    // The clash shows only once the path is chosen, so the box comes after the chooser. Both
    // records keep their keys.
    EXPECT_EQ(store.SaveModified(second.get()), 1);
    EXPECT_EQ(store.FindOpenFile(file("a.hxp")), first);
    EXPECT_EQ(store.FindOpenFile("NewFile_RK4_2"), second);
    EXPECT_TRUE(first->modified);
    EXPECT_TRUE(second->modified);
    std::ifstream in(file("a.hxp"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
}

// The opens run in two stages: the library reads the file, then its model, version and table size
// are held against the data files. Only the second stage shows a box and has a result to free.
TEST_F(ParmFileOpsTest, OpeningRefusesFilesThatDoNotMatchTheirDataFile)
{
    const auto saved = savedFile("good.hxp");
    // The edit is not saved, so reading the file again would lose the 42 checked below.
    saved->CommitValue(101, 42, saved->values[101].nValue);
    // Restarts the count, so that only the opens below are counted.
    LibrarySeam::frees = 0;

    // An open path answers 0 and keeps the open record with its edits.
    nodes.clear();
    EXPECT_EQ(store.OpenFile(file("good.hxp")), 0);
    EXPECT_EQ(store.FindOpenFile(file("good.hxp")), saved);
    EXPECT_EQ(saved->values[101].nValue, 42);
    EXPECT_TRUE(nodes.empty());

    // Writes through the library's own export, past the store, since the store would not produce
    // such files. The values are all zero; only the header numbers and the count matter here.
    const auto write = [&](const std::string& name, int model, int dataFile, int code, int count) {
        std::vector<S_PARM_VALUE> values(static_cast<std::size_t>(count));
        ASSERT_EQ(::SetParmFileInfo(file(name).c_str(), {model, dataFile, code, 0, count, values.data()}), 0);
    };
    write("unknown.hxp", 99, 0x100, 100, 1200);
    // 1200 values are 12 groups of 100, while 13 groups need 1300.
    write("rk4-103.hxp", 11, 0x102, 103, 1200);   // RK4 1.03 has 13 groups
    // 258 is 0x0102 in decimal. Read as a code version it means 2.58, and the staged RK4 files end
    // at 1.03.
    write("keypad.hxp", 11, 0x0102, 258, 1200);   // the keypad's version word twice
    for (const char* name : {"unknown.hxp", "rk4-103.hxp", "keypad.hxp"}) {
        SCOPED_TRACE(name);
        prompts.expectMessage("Parameter does not match with Data File\nFile Open Fail", PromptAnswer::Ok);
        EXPECT_EQ(store.OpenFile(file(name)), 1);
        EXPECT_EQ(store.FindOpenFile(file(name)), nullptr);
    }
    // One free for each refused file: what the library read must be released on the failing path
    // too.
    EXPECT_EQ(LibrarySeam::frees, 3);
    // A file the library refuses: 1, no box, nothing to free.
    EXPECT_EQ(store.OpenFile(file("missing.hxp")), 1);
    EXPECT_EQ(LibrarySeam::frees, 3);
    EXPECT_TRUE(nodes.empty());
}

TEST_F(ParmFileOpsTest, UndoAndRedoKeepTenStepsAndMarkTheFileModified)
{
    const auto record = savedFile("u.hxp");
    const int first = record->values[101].nValue;
    // Eleven edits against a limit of ten push out the oldest step, the one from `first` to `first
    // + 1`. The value is now `first + 11`, and ten undos bring it back to `first + 1`.
    for (int i = 1; i <= 11; ++i)
        record->CommitValue(101, first + i, record->values[101].nValue);
    EXPECT_EQ(record->UndoCount(), 10u);
    for (int i = 0; i < 11; ++i)
        record->Undo();
    // The eleventh undo finds nothing: the first edit stays.
    EXPECT_EQ(record->values[101].nValue, first + 1);
    EXPECT_FALSE(record->CanUndo());
    EXPECT_EQ(record->RedoCount(), 10u);
    // One redo goes from `first + 1` to `first + 2` and leaves nine steps, which the next edit
    // throws away.
    ASSERT_TRUE(record->Redo());
    EXPECT_EQ(record->values[101].nValue, first + 2);
    // An edit after an undo empties the redo list.
    record->CommitValue(102, 1, record->values[102].nValue);
    EXPECT_FALSE(record->CanRedo());
    // Count() is one past the last index, so the edit is turned down and adds no step.
    EXPECT_FALSE(record->CommitValue(record->Count(), 1, 0));

    // Saved, then undone: the file differs from the saved one again, so it
    // can be saved and its close asks.
    prompts.expectMessage("Save File?", PromptAnswer::Ok).expectSaveFile("", file("u.hxp"));
    ASSERT_EQ(store.SaveCurrentFile(file("u.hxp")), 0);
    // The undo list survives a save. This step takes back the edit of 102, which the saved file
    // contains.
    ASSERT_TRUE(record->Undo());
    EXPECT_TRUE(record->modified);
    prompts.expectMessage("Save File?", PromptAnswer::Cancel);
    EXPECT_EQ(store.CloseFile(file("u.hxp")), 0);
}

} // namespace
} // namespace corvane::parameters
