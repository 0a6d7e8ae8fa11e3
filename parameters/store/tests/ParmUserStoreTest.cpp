// User groups: names, ordered lists, opening and saving .cus files with their
// questions and refusals, closing.
#include "corvane/parameters/ParmUserStore.h"

#include "FakeServices.h"
#include "corvane/testkit/ScriptedPrompt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace corvane::parameters {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Passes every library call to the real functions, but counts the frees and can make writes fail.
// The counter and the forced result are static because the table holds plain function pointers,
// which cannot carry an object. The constructor resets both, so no test inherits the numbers of
// the one before.
struct CountingLibrary {
    static inline int frees = 0;
    static inline int writeResult = 0;
    static void freeParm(void* p)
    {
        ++frees;
        ::hx_free_parm(p);
    }
    static int set(const char* path, S_USER_GROUP_INFO info)
    {
        // A nonzero writeResult is returned without calling the real function, so a forced failure
        // leaves no file on disk.
        return writeResult ? writeResult : ::SetUserGrpInfo(path, info);
    }
    ParmLibrary table{::GetParmFileInfo, ::SetParmFileInfo, ::GetUserGrpInfo, set, freeParm};
    CountingLibrary()
    {
        frees = 0;
        writeResult = 0;
        // The address of the table member is installed, so the destructor must take it out again
        // before the member goes.
        installParmLibrary(&table);
    }
    ~CountingLibrary() { installParmLibrary(nullptr); }
};

class ParmUserStoreTest : public ::testing::Test {
protected:
    // The store learns about a drive only through this lookup, and nullopt stands for a drive that
    // is not connected. It reads the map at each call, so a station added in the middle of a test
    // counts from then on. The members are declared in the order library, stations, store, so the
    // store is destroyed while the other two still exist.
    ParmUserStoreTest()
        : store([this](const std::string& key) -> std::optional<CParmUserStore::StationIdentity> {
              const auto it = stations.find(key);
              if (it == stations.end())
                  return std::nullopt;
              return it->second;
          })
    {
        services.SetModelName(11, "RK4");
        services.SetModelName(9, "TM6");
        stations["TCP_127.0.0.2"] = {11, 0x102, 103, "RK4", "1.02", "1.03"};
        stations["RTU_1"] = {9, 0x100, 100, "TM6", "1.00", "1.00"};
        dir = fs::temp_directory_path() / "groups";
        fs::create_directories(dir);
    }
    ~ParmUserStoreTest() override { fs::remove_all(dir); }

    std::string file(const std::string& name) const { return (dir / name).string(); }
    void writeGroup(const std::string& name, int model, int code, std::vector<int> numbers)
    {
        // Writes through the real function and not through the table, so a forced writeResult does
        // not affect it. A failed ASSERT here ends only this helper, not the test that called it.
        ASSERT_EQ(::SetUserGrpInfo(file(name).c_str(),
                                   {model, 0x100, code, static_cast<int>(numbers.size()), numbers.data()}),
                  0);
    }
    std::vector<std::string> displayNames() const
    {
        // Joins station and shown name in the store's own order, so one comparison checks names,
        // owners and order.
        std::vector<std::string> names;
        for (const auto& g : store.Groups())
            names.push_back(g->stationKey + "/" + g->displayName);
        return names;
    }

    const std::string tcp = "TCP_127.0.0.2";
    connections::testing::FakeServices services;
    CountingLibrary library;
    std::map<std::string, CParmUserStore::StationIdentity> stations;
    CParmUserStore store;
    testkit::ScriptedPrompt prompts;
    fs::path dir;
};

// The number in a new name counts over all stations: the groups get 1, 2 and 3, the third for
// another drive. Number 2 is taken by the opened file on the same station, so that group becomes
// NewCustom_2_1. The expected list runs from the newest group to the oldest.
TEST_F(ParmUserStoreTest, NewGroupsAreNumberedAndMadeUnique)
{
    // A refused group uses up no number, as the next one is still NewCustom_1.
    EXPECT_EQ(store.AddNewGroup("TCP_10.0.0.9"), 1);   // not connected
    ASSERT_EQ(store.AddNewGroup(tcp), 0);
    // A group of the same station already shows NewCustom_2.
    writeGroup("NewCustom_2.cus", 11, 103, {5});
    ASSERT_EQ(store.OpenFile(tcp, file("NewCustom_2.cus"), "NewCustom_2"), 0);
    ASSERT_EQ(store.AddNewGroup(tcp), 0);
    ASSERT_EQ(store.AddNewGroup("RTU_1"), 0);
    EXPECT_THAT(displayNames(), ElementsAre("RTU_1/NewCustom_3", "TCP_127.0.0.2/NewCustom_2_1",
                                            "TCP_127.0.0.2/NewCustom_2", "TCP_127.0.0.2/NewCustom_1"));
    const auto first = store.FindGroup(tcp, "NewCustom_1");
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->modified);
    EXPECT_EQ(first->modelName, "RK4");
    EXPECT_EQ(first->codeVersion, 103);

    // Drops go into the group of the current station only, ascending.
    EXPECT_EQ(store.AddParameters(tcp, "NewCustom_1", {503, 101, 503, 202, -1}), 0);
    EXPECT_THAT(first->numbers, ElementsAre(101, 202, 503));
    EXPECT_TRUE(first->modified);
    EXPECT_EQ(store.AddParameters("RTU_1", "NewCustom_1", {7}), 1);
    // 150 is not in the list and is passed over. The call still succeeds and removes 202.
    EXPECT_EQ(store.RemoveParameters(tcp, "NewCustom_1", {150, 202}), 0);
    EXPECT_THAT(first->numbers, ElementsAre(101, 503));
}

TEST_F(ParmUserStoreTest, OpeningChecksModelAndCodeVersionAndFreesEveryGoodRead)
{
    // This file differs from the drive in both model (9 against 11) and code version (100 against
    // 103). Only the model message is expected, so the model is tested first.
    writeGroup("tm6.cus", 9, 100, {1, 2});
    writeGroup("old.cus", 11, 101, {1, 2});
    writeGroup("ok.cus", 11, 103, {503, 101, 202});   // a file's order is kept

    prompts.expectMessage("Node Model : RK4\nUser File Model : TM6", PromptAnswer::Ok);
    EXPECT_EQ(store.OpenFile(tcp, file("tm6.cus"), "tm6"), 1);
    prompts.expectMessage("Different Code Version : Can not Open User File", PromptAnswer::Ok);
    EXPECT_EQ(store.OpenFile(tcp, file("old.cus"), "old"), 1);
    EXPECT_EQ(store.OpenFile(tcp, file("missing.cus"), "missing"), 1);   // no box
    EXPECT_EQ(store.OpenFile("TCP_10.0.0.9", file("ok.cus"), "ok"), 1);  // no such drive
    ASSERT_EQ(store.OpenFile(tcp, file("ok.cus"), "ok"), 0);
    EXPECT_EQ(store.OpenFile(tcp, file("ok.cus"), "ok"), 1);             // open already
    // Six opens were tried and only the missing file gave nothing to free. The five others are
    // tm6, old and three reads of ok.cus, so the unknown drive and the group already open are
    // refused after the read, and those paths must free too.
    EXPECT_EQ(CountingLibrary::frees, 5);
    ASSERT_EQ(store.Groups().size(), 1u);
    const auto group = store.Groups().front();
    EXPECT_EQ(group->name, file("ok.cus"));
    EXPECT_THAT(group->numbers, ElementsAre(503, 101, 202));
    EXPECT_FALSE(group->modified);
}

TEST_F(ParmUserStoreTest, SavingAsksChoosesAndRefusesAnotherOpenGroupsFile)
{
    ASSERT_EQ(store.AddNewGroup(tcp), 0);
    const auto group = store.FindGroup(tcp, "NewCustom_1");
    store.AddParameters(tcp, "NewCustom_1", {303, 101});

    // Cancel at the question and an abandoned file dialog both return 1 and leave the group
    // modified.
    prompts.expectMessage("New User File : NewCustom_1\nSave File?", PromptAnswer::Cancel);
    EXPECT_EQ(store.SaveCurrentGroup(tcp, "NewCustom_1"), 1);
    prompts.expectMessage("Save File?", PromptAnswer::Ok).expectSaveFile("Save User Group File", std::nullopt);
    EXPECT_EQ(store.SaveCurrentGroup(tcp, "NewCustom_1"), 1);
    EXPECT_TRUE(group->modified);
    // The save dialog of a group that has no file yet opens with no suggested name.
    EXPECT_EQ(prompts.prompts().back().request.startName, "");

    prompts.expectMessage("Save File?", PromptAnswer::Ok).expectSaveFile("", file("pump.cus"));
    ASSERT_EQ(store.SaveCurrentGroup(tcp, "NewCustom_1"), 0);
    EXPECT_EQ(group->name, file("pump.cus"));
    EXPECT_EQ(group->displayName, "pump");
    EXPECT_FALSE(group->modified);
    // Reopened under another drive of the same model: the same numbers in order.
    stations["TCP_127.0.0.3"] = stations[tcp];
    // The test for a file already open goes by station, so a second drive may open the same path.
    // The copied identity makes the model and code version match.
    ASSERT_EQ(store.OpenFile("TCP_127.0.0.3", file("pump.cus"), "pump"), 0);
    EXPECT_THAT(store.FindGroup("TCP_127.0.0.3", "pump")->numbers, ElementsAre(101, 303));

    // Another open group of the drive has that path: refused, unchanged.
    ASSERT_EQ(store.AddNewGroup(tcp), 0);
    const auto second = store.FindGroup(tcp, "NewCustom_2");
    store.AddParameters(tcp, "NewCustom_2", {7});
    prompts.expectMessage("Save File?", PromptAnswer::Ok)
        .expectSaveFile("", file("pump.cus"))
        .expectMessage("Save User Group File : Fail\nSame named file is loaded already", PromptAnswer::Ok);
    EXPECT_EQ(store.SaveModified(second.get()), 1);
    EXPECT_EQ(second->name, "NewCustom_2");
    EXPECT_TRUE(second->modified);

    // A failed write: its box; renamed, still modified, and kept open on close.
    CountingLibrary::writeResult = HXPM_WRITE_FAILED;
    prompts.expectMessage("Save File?", PromptAnswer::Ok)
        .expectSaveFile("", file("full.cus"))
        .expectMessage("Save User Group File : Fail\n" + file("full.cus"), PromptAnswer::Ok);
    EXPECT_EQ(store.CloseGroup(second), 1);
    EXPECT_EQ(second->name, file("full.cus"));
    EXPECT_EQ(second->displayName, "full");
    EXPECT_TRUE(second->modified);
    EXPECT_EQ(store.FindGroup(tcp, "full"), second);
    // Cancel at the question closes it unsaved.
    prompts.expectMessage("Save File?", PromptAnswer::Cancel);
    // Cancel gives 0 here but 1 in SaveCurrentGroup: on closing it means going on without saving.
    // The forced write failure is still set and plays no part, as nothing is written.
    EXPECT_EQ(store.CloseGroup(second), 0);
    EXPECT_EQ(store.FindGroup(tcp, "full"), nullptr);
}

} // namespace
} // namespace corvane::parameters
