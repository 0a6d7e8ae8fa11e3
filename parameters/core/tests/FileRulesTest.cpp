// The offline commit, the option-list bound, user-group lists and the model
// dialog's lists.
#include "corvane/parmcore/FileRules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::parmcore {
namespace {

using ::testing::ElementsAre;

// Limits are in stored units, so a maximum of 5000 means 50.00 on screen. The attribute is 0,
// which leaves a typed 0 subject to the range check, and rpm stays off by default.
EntryParameter decimal2(int minimum, int maximum)
{
    return {1, 2, minimum, maximum, 0};
}

TEST(FileRulesTest, TypedValuesCommitInStepsOfTheStoredForm)
{
    // `stored` is compared only for Accepted rows; in the others it takes no part in the result.
    struct Row {
        const char* name;
        double typed;
        int oldStored;
        EntryParameter parm;
        CommitKind kind;
        int stored;
    };
    const EntryParameter signed16{0, 0, -100, 100, 0};
    // Scaling follows the display type: 12.34 at two decimals is stored as 1234, while the binary
    // row keeps its 5 although decimals is 4. A stored -5 is 65536 - 5 = 65531, so typing -5 over
    // 65531 is Unchanged. Typing 50 over a stored 50 is a real change, because the old value shows
    // as 0.50 and the new one is 5000.
    const Row rows[] = {
        {"12.34", 12.34, 0, decimal2(0, 5000), CommitKind::Accepted, 1234},
        {"0.29 rounds", 0.29, 0, decimal2(0, 65535), CommitKind::Accepted, 29},
        {"1.13 rounds", 1.13, 0, decimal2(0, 65535), CommitKind::Accepted, 113},
        {"655.35", 655.35, 0, decimal2(0, 65535), CommitKind::Accepted, 65535},
        {"51 out of range", 51, 0, decimal2(0, 5000), CommitKind::Refused, 5100},
        {"50 over 0.50", 50, 50, decimal2(0, 5000), CommitKind::Accepted, 5000},
        {"-5 signed", -5, 0, signed16, CommitKind::Accepted, 65531},
        {"-5 again", -5, 65531, signed16, CommitKind::Unchanged, 0},
        {"0 with the zero bit", 0, 20, {1, 0, 10, 50, ZeroAllowedBit}, CommitKind::Accepted, 0},
        {"hex unscaled", 255, 0, {3, 0, 0, 0xFFFF, 0}, CommitKind::Accepted, 255},
        {"binary unscaled", 5, 0, {2, 4, 0, 15, 0}, CommitKind::Accepted, 5},
        {"minus taken as plus", -12.5, 0, {1, 1, 0, 1000, 0}, CommitKind::Accepted, 125},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The restore value has to come from the same number that is passed as oldStored, since
        // the commit compares the typed value with both.
        const double restore = ShownValue(row.oldStored, row.parm.displayType, row.parm.decimals);
        const OfflineCommit c = CommitTypedValue(row.typed, restore, row.parm, row.oldStored);
        EXPECT_EQ(c.kind, row.kind);
        if (row.kind == CommitKind::Accepted) {
            EXPECT_EQ(c.stored, row.stored);
        }
    }
}

TEST(FileRulesTest, EscRestoresTheShownValueWhichCommitsNothing)
{
    // 1234 at 2 decimals shows 12.34; Esc puts 12.34 back, and the loss of
    // focus that follows changes nothing.
    EXPECT_DOUBLE_EQ(ShownValue(1234, 1, 2), 12.34);
    // 12.34 matches the restore value, and its stored form 1234 equals the old value too; either
    // match is enough for Unchanged.
    EXPECT_EQ(CommitTypedValue(12.34, 12.34, decimal2(0, 5000), 1234).kind, CommitKind::Unchanged);
    EXPECT_DOUBLE_EQ(ShownValue(65531, 0, 0), -5);
    EXPECT_EQ(CommitTypedValue(-5, -5, {0, 0, -100, 100, 0}, 65531).kind, CommitKind::Unchanged);
}

TEST(FileRulesTest, OptionListsStopAtTheMaximumOrTheTitles)
{
    // Zero-initialising leaves message 0 with no titles and a null title pointer; only message 1
    // is filled in below.
    S_MSG_TITLE titles[2] = {};
    char texts[3][30] = {"Off", "On", "Auto"};
    titles[1].nTitles = 3;
    titles[1].pTitle = reinterpret_cast<decltype(titles[1].pTitle)>(texts);
    S_MSG_SPEC spec{2, titles};
    // A maximum of 1 allows the values 0 and 1, so two options are offered although three titles
    // exist.
    EXPECT_EQ(OptionCount(&spec, 1, 1), 2);
    EXPECT_EQ(OptionCount(&spec, 1, 40), 3);    // a maximum beyond the titles
    EXPECT_EQ(OptionCount(&spec, 0, 5), 0);     // a message without titles
    // With two messages the valid numbers are 0 and 1; 2 is the first one past the end.
    EXPECT_EQ(OptionCount(&spec, 2, 5), 0);
    EXPECT_EQ(OptionCount(&spec, -1, 5), 0);
    EXPECT_EQ(OptionCount(nullptr, 0, 5), 0);
}

TEST(FileRulesTest, GroupListsStayAscendingAndRefuseNegatives)
{
    std::vector<int> numbers;
    EXPECT_EQ(InsertNumber(numbers, -1), 1);
    // The second 503 is refused as present, and 202 lands between 101 and 503 rather than at the
    // end.
    for (const int n : {503, 101, 503, 202})
        InsertNumber(numbers, n);
    EXPECT_THAT(numbers, ElementsAre(101, 202, 503));
    EXPECT_EQ(InsertNumber(numbers, -1), 1);
    EXPECT_EQ(RemoveNumber(numbers, 150), 1);
    EXPECT_EQ(RemoveNumber(numbers, 202), 0);
    EXPECT_THAT(numbers, ElementsAre(101, 503));

    const std::vector<std::string> names = {"NewCustom_2", "NewCustom_2_1", "Pump"};
    const auto taken = [&](const std::string& n) {
        return std::find(names.begin(), names.end(), n) != names.end();
    };
    EXPECT_EQ(UniqueName("NewCustom_1", taken), "NewCustom_1");
    // The suffix goes after the whole name and does not count up its last number: NewCustom_2 and
    // NewCustom_2_1 are taken, which gives NewCustom_2_2.
    EXPECT_EQ(UniqueName("NewCustom_2", taken), "NewCustom_2_2");
    EXPECT_EQ(UniqueName("Pump", taken), "Pump_1");
}

TEST(FileRulesTest, ModelsAndVersionLabels)
{
    const std::vector<TemplateVersion> templates = {
        {"RK", "1.00", "1.00"},   {"RK4", "1.00", "1.20"}, {"RK4", "1.00", "2.10"},
        {"RK4", "1.00", "1.30"},  {"rk4", "1.00", "1.00"}, {"RK4", "1.02", "1.03"},
    };
    // Neither a prefix nor a case difference hides a model.
    EXPECT_THAT(ModelList(templates), ElementsAre("RK", "RK4", "rk4"));

    const auto names = [](const std::string& major) {
        return major == "1" ? std::string("Standard") : std::string("Basic");
    };
    const auto entries = VersionList(templates, "RK4", names);
    std::vector<std::string> labels;
    for (const auto& e : entries)
        labels.push_back(e.label);
    // Code version 2.10 has major 2 and so reads Basic. Template 1.00/1.30 would repeat "1.00
    // (Standard)" from 1.00/1.20, so its code version is appended.
    EXPECT_THAT(labels, ElementsAre("1.00 (Standard)", "1.00 (Basic)", "1.00 (Standard) 1.30",
                                    "1.02 (Standard)"));
    EXPECT_EQ(entries[2].codeVersion, "1.30");

    const auto none = VersionList(templates, "rk4", [](const std::string&) { return std::string(); });
    // This must stop the test on failure, as the next line reads element 0.
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].label, "1.00 ()");
    EXPECT_TRUE(VersionList(templates, "TM6", names).empty());
}

} // namespace
} // namespace corvane::parmcore
