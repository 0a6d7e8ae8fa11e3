// The sample models as their consumers see them: every version read through
// the description reader, checked for what views, transfers, editors, wizards
// and the drive simulator take for granted. The data-file writer's own checks
// (references, field widths, codes) are not repeated here.
#include <corvane/invgen/ModelDescription.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace corvane::invgen {
namespace {

namespace fs = std::filesystem;

// Without CORVANE_SOURCE_DIR the path starts at the current directory, so the tests then work when
// run from the source root.
fs::path modelPath(const std::string& model)
{
    const char* source = std::getenv("CORVANE_SOURCE_DIR");
    return fs::path(source ? source : ".") / "tools" / "models" / (model + ".json");
}

// Returns a pointer into m, valid while m lives and its groups are not changed. Null means no
// group has this code; with duplicates the first one wins.
const Group* findGroup(const Model& m, const std::string& code)
{
    for (const Group& g : m.groups)
        if (g.code == code)
            return &g;
    return nullptr;
}

// Here group is an index into m.groups, not a search key. That equals the group number because
// groups are numbered by position, which the first test checks for every sample model.
const Param* findParam(const Model& m, int group, int code)
{
    if (group < 0 || group >= int(m.groups.size()))
        return nullptr;
    for (const Param& p : m.groups[group].params)
        if (p.code == code)
            return &p;
    return nullptr;
}

// The same lookup by group code, for callers that compare versions or name groups and should not
// depend on a group's position.
const Param* findParam(const Model& m, const std::string& group, int code)
{
    const Group* g = findGroup(m, group);
    if (!g)
        return nullptr;
    for (const Param& p : g->params)
        if (p.code == code)
            return &p;
    return nullptr;
}

// Searches every group for the address. Null tells the tests that an address refers to something
// other than a parameter.
const Param* paramAt(const Model& m, std::int32_t address)
{
    for (const Group& g : m.groups)
        for (const Param& p : g.params)
            if (p.address == address)
                return &p;
    return nullptr;
}

// Gives -1 for a missing parameter, so an expectation built from it fails as a mismatch instead of
// dereferencing null.
std::int32_t addressOf(const Model& m, const std::string& group, int code)
{
    const Param* p = findParam(m, group, code);
    return p ? p->address : -1;
}

// Display 255 marks an option parameter, and its decimals field then holds an index into the
// messages: decimals 3 selects m.messages[3]. Any other parameter, or an index out of range, gets
// the static empty list, which exists so that a reference can be returned in every case.
const std::vector<std::string>& titlesOf(const Model& m, const Param& p)
{
    static const std::vector<std::string> none;
    if (p.display != 255 || p.decimals < 0 || p.decimals >= int(m.messages.size()))
        return none;
    return m.messages[p.decimals].titles;
}

// A sim number: a JSON integer or a "0x…" text; -1 when absent.
long simNumber(const nlohmann::json& value)
{
    if (value.is_number_integer())
        return value.get<long>();
    // Base 0 lets the prefix choose the radix: "0x305" gives 773 and "773" gives the same. Text
    // that does not start with a number gives 0, not -1.
    if (value.is_string())
        return std::strtol(value.get<std::string>().c_str(), nullptr, 0);
    return -1;
}

long simRegister(const Model& m, int address)
{
    if (!m.sim.contains("registers"))
        return -1;
    // Register keys are JSON text, so they are compared by value and not by spelling: "0x305" and
    // "773" both match address 773. No registers object and no matching key both give -1.
    for (const auto& [key, value] : m.sim["registers"].items())
        if (std::strtol(key.c_str(), nullptr, 0) == address)
            return simNumber(value);
    return -1;
}

// Lists the versions first and then reads the model once for each, so the models come in the order
// of listVersions.
std::vector<Model> allVersions(const std::string& model)
{
    std::vector<Model> models;
    for (const VersionInfo& v : listVersions(modelPath(model)))
        models.push_back(readModel(modelPath(model), v.codeVersion));
    return models;
}

// A model missing from this list is not covered by the test of what every consumer relies on.
const std::vector<std::string> sampleModels = {"RK4", "TM6", "TZ8", "SEQ", "TEV", "RK2"};

TEST(SampleModels, EveryVersionHasWhatEveryConsumerRelies)
{
    for (const std::string& name : sampleModels) {
        for (const Model& m : allVersions(name)) {
            SCOPED_TRACE(m.model + " " + m.codeVersion);
            // Groups are numbered by position: wizards, transfers and editors
            // index the group array by group number.
            for (std::size_t i = 0; i < m.groups.size(); ++i)
                EXPECT_EQ(m.groups[i].number, int(i)) << m.groups[i].code;
            // The data-file version minor stays a single digit, so decimal and
            // hexadecimal readings of the drive's version word agree.
            ASSERT_EQ(m.version.size(), 4u);
            // In "1.02" index 2 is the first digit of the minor. A minor of 02 is 2 in either
            // base, while 10 would be 16 when read as hexadecimal. The size is asserted first so
            // that the index exists.
            EXPECT_EQ(m.version[2], '0');

            EXPECT_EQ(m.poleWordAddress, 0x307);
            // The same filter, flag 0x08 and an address from 0x300, picks the monitor items
            // offered to the item lists in the RK4 test below. At least three must pass it in each
            // model.
            EXPECT_GE(std::count_if(m.common.begin(), m.common.end(), [](const CommonItem& c) {
                          return (c.flags & 0x08) && c.address >= 0x300;
                      }),
                      3);
            EXPECT_EQ(m.io.inputStatus, 0x320);
            EXPECT_EQ(m.io.outputStatus, 0x321);

            // Addresses that consumers read or write lie where a drive serves
            // them: parameters, or the trip area.
            for (const Terminal& t : m.io.inputs)
                EXPECT_NE(paramAt(m, t.function), nullptr) << t.name;
            for (const Terminal& t : m.io.outputs)
                EXPECT_NE(paramAt(m, t.function), nullptr) << t.name;
            for (std::int32_t a : m.initOrder)
                EXPECT_NE(paramAt(m, a), nullptr) << a;
            // Address 0 stands for a model without such a parameter, as TZ8 has, so the lookup is
            // made for other values only.
            if (m.eepromAddress != 0) {
                EXPECT_NE(paramAt(m, m.eepromAddress), nullptr);
            }
            for (const TripTable* table : {&m.trips, &m.warnings}) {
                EXPECT_FALSE(table->names.empty());
                EXPECT_FALSE(table->words.empty());
                EXPECT_FALSE(table->data.empty());
                // A copy of the words, so that the code address and the data addresses can join
                // them for one range check without altering the model.
                std::vector<std::int32_t> read = table->words;
                read.push_back(table->codeAddress);
                for (const TripData& d : table->data)
                    read.push_back(d.address);
                for (std::int32_t a : read) {
                    EXPECT_GE(a, 0x330);
                    EXPECT_LE(a, 0x33D);
                }
            }

            // Option rows a parameter can take all have a text.
            for (const Group& g : m.groups)
                for (const Param& p : g.params)
                    if (p.display == 255) {
                        // The maximum is the highest row a parameter can select, so it must stay
                        // below the number of titles: with "No" and "Yes" it may be 1 but not 2. A
                        // bad message index yields an empty list and fails here for any maximum
                        // from 0 up.
                        EXPECT_LT(p.max, int(titlesOf(m, p).size())) << g.code << "." << p.code;
                        EXPECT_GE(p.min, 0) << g.code << "." << p.code;
                        EXPECT_LE(p.defaultValue, p.max) << g.code << "." << p.code;
                    }

            // The simulated drive.
            for (const char* key : {"capacity", "voltage", "poleWord", "address0"})
                EXPECT_GE(simNumber(m.sim.value(key, nlohmann::json())), 0) << key;
            // A missing register reads as -1. A check for at least 0 therefore asks that the
            // register exists, whatever it holds, while the equality checks also fix its value.
            EXPECT_EQ(simRegister(m, 0x305), 0);
            EXPECT_GE(simRegister(m, 0x382), 0);
            EXPECT_EQ(simRegister(m, 0x383), 100);
            EXPECT_EQ(simRegister(m, 0x384), 150);
            for (int a : {0x320, 0x321})
                EXPECT_GE(simRegister(m, a), 0) << a;
            // These are the same addresses that the trip and warning tables were limited to above,
            // so whatever those tables point at has a simulated value.
            for (int a = 0x330; a <= 0x33D; ++a)
                EXPECT_GE(simRegister(m, a), 0) << a;
        }
    }
}

// What changed from one version to the next, as "kind GROUP.code" lines.
std::vector<std::string> differences(const Model& from, const Model& to)
{
    std::vector<std::string> out;
    for (const Group& g : to.groups)
        if (!findGroup(from, g.code))
            out.push_back("group+ " + g.code);
    for (const Group& g : from.groups)
        if (!findGroup(to, g.code))
            out.push_back("group- " + g.code);
    for (const Group& g : to.groups) {
        // A new group has already been reported as a whole. Its parameters are skipped, so the
        // group M2 yields the single line "group+ M2".
        if (!findGroup(from, g.code))
            continue;
        for (const Param& p : g.params) {
            const std::string ref = g.code + "." + std::to_string(p.code);
            // Parameters are matched by group code and parameter code. One that merely moved to
            // another code therefore appears as both "added" and "removed".
            const Param* old = findParam(from, g.code, p.code);
            if (!old) {
                out.push_back("added " + ref);
                continue;
            }
            // Defaults have a kind of their own, so a parameter whose default and range both
            // changed yields two lines, "default" and "changed".
            if (old->defaultValue != p.defaultValue)
                out.push_back("default " + ref);
            if (old->name != p.name || old->name2 != p.name2 || old->max != p.max || old->min != p.min
                || old->display != p.display || old->decimals != p.decimals || old->unit != p.unit
                || old->attribute != p.attribute || old->address != p.address)
                out.push_back("changed " + ref);
        }
        // The lookup in from cannot be null here, because groups missing there were skipped at the
        // top of the loop.
        for (const Param& p : findGroup(from, g.code)->params)
            if (!findParam(to, g.code, p.code))
                out.push_back("removed " + g.code + "." + std::to_string(p.code));
    }
    return out;
}

// Keeps the word before the first space of each line. Sorting makes the result independent of
// group order, and duplicates stay, so {"added", "default"} means exactly one line of each kind.
std::vector<std::string> kinds(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const std::string& line : lines)
        out.push_back(line.substr(0, line.find(' ')));
    std::sort(out.begin(), out.end());
    return out;
}

TEST(SampleModels, Rk4VersionsDifferAsTheirConsumersExpect)
{
    const std::vector<VersionInfo> versions = listVersions(modelPath("RK4"));
    ASSERT_FALSE(versions.empty());
    EXPECT_EQ(versions.front(), (VersionInfo{"1.03", "1.02"})); // the simulator's default
    std::map<std::string, Model> byCode;
    for (const VersionInfo& v : versions)
        byCode[v.codeVersion] = readModel(modelPath("RK4"), v.codeVersion);

    struct Row {
        std::string code, dataFile;
        std::size_t groups;
    };
    const Row rows[] = {{"1.00", "1.00", 12}, {"1.01", "1.00", 12}, {"1.02", "1.02", 13}, {"1.03", "1.02", 13}};
    // Equal sizes, together with the lookup of each row's code below, prove that the model has
    // exactly these four versions. The check also guards the differences further down, where
    // indexing the map with an unknown code would insert an empty model.
    ASSERT_EQ(byCode.size(), std::size(rows));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        ASSERT_TRUE(byCode.count(row.code));
        const Model& m = byCode[row.code];
        EXPECT_EQ(m.version, row.dataFile);
        EXPECT_EQ(m.groups.size(), row.groups);
        EXPECT_EQ(m.modelCode, 11);
        EXPECT_EQ(m.addressBase, 0x2000);
        // The file name follows the code version, not the data-file version: 1.03 gives
        // RK4_1_03.inv although its data file is 1.02, and 1.00 and 1.01 get separate names
        // although they share data file 1.00.
        EXPECT_EQ(m.fileName(), "RK4_" + row.code.substr(0, 1) + "_" + row.code.substr(2) + ".inv");
    }

    EXPECT_EQ(kinds(differences(byCode["1.00"], byCode["1.01"])), std::vector<std::string>{"default"});
    EXPECT_EQ(kinds(differences(byCode["1.02"], byCode["1.03"])),
              (std::vector<std::string>{"added", "default"}));
    // The full lines are compared here, not just the kinds: M2 is the new group, and no parameter
    // of the other twelve groups may differ. This is the step from 12 to 13 groups in the table
    // above.
    EXPECT_EQ(differences(byCode["1.01"], byCode["1.02"]), std::vector<std::string>{"group+ M2"});

    // A keypad reporting version word 0x0102 binds 1.02; only that version
    // plays the keypad.
    for (const auto& [code, m] : byCode)
        EXPECT_EQ(simNumber(m.sim.value("keypadVersionWord", nlohmann::json())), code == "1.02" ? 0x0102 : -1)
            << code;
}

TEST(SampleModels, Rk4CoversEveryKindAndFieldExtreme)
{
    const std::vector<std::string> standard = {"MAK", "DRV", "BAS", "ADV", "CON", "IN", "OUT",
                                               "COM", "APP", "AUT", "APO", "PRT", "M2"};
    for (const Model& m : allVersions("RK4")) {
        SCOPED_TRACE(m.codeVersion);
        // M2 stands last in the list, so the versions with 12 groups match its first twelve
        // entries. A group beyond the thirteenth makes at() throw.
        for (std::size_t i = 0; i < m.groups.size(); ++i)
            EXPECT_EQ(m.groups[i].code, standard.at(i));
        EXPECT_EQ(m.groups[0].attribute, 0x8000);

        // Takes a generic predicate because it is called both with the function pointers of the
        // table below and with a lambda that captures the motor number.
        auto anyParam = [&](auto pred) {
            for (const Group& g : m.groups)
                for (const Param& p : g.params)
                    if (pred(g, p))
                        return true;
            return false;
        };
        struct Kind {
            const char* what;
            bool (*pred)(const Group&, const Param&);
        };
        // The meaning of decimals depends on display: decimal places for plain numbers, the number
        // of digits for binary (display 2) and a message index for option text (display 255). The
        // lambdas capture nothing, so they convert to the plain function pointers in Kind.
        const Kind wanted[] = {
            {"code 0", [](const Group&, const Param& p) { return p.code == 0; }},
            {"code 99", [](const Group&, const Param& p) { return p.code == 99; }},
            {"16-bit with negative minimum and decimals",
             [](const Group&, const Param& p) {
                 return p.display == 0 && p.min < 0 && p.decimals >= 1 && p.decimals <= 2;
             }},
            {"32-bit above 65535", [](const Group&, const Param& p) { return p.display == 1 && p.max > 65535; }},
            {"binary of 8 digits", [](const Group&, const Param& p) { return p.display == 2 && p.decimals == 8; }},
            {"hexadecimal", [](const Group&, const Param& p) { return p.display == 3; }},
            {"option text", [](const Group&, const Param& p) { return p.display == 255; }},
            {"read-only", [](const Group&, const Param& p) { return (p.attribute & 0x1) != 0; }},
            {"attribute 0x2", [](const Group&, const Param& p) { return (p.attribute & 0x2) != 0; }},
            {"0 allowed with minimum 10",
             [](const Group&, const Param& p) { return (p.attribute & 0x4) && p.min == 10; }},
            {"not downloaded", [](const Group&, const Param& p) { return (p.attribute & 0x4000) != 0; }},
            {"maker-only in a visible group",
             [](const Group& g, const Param& p) { return (p.attribute & 0x8000) && !(g.attribute & 0x8000); }},
            {"first name of 30 bytes", [](const Group&, const Param& p) { return p.name.size() == nameSize; }},
            {"unit of 12 bytes", [](const Group&, const Param& p) { return p.unit.size() == paramUnitSize; }},
        };
        for (const Kind& k : wanted)
            EXPECT_TRUE(anyParam(k.pred)) << k.what;
        // Speed parameters for motor 1, motor 2 and motor 2 with 0 allowed,
        // each shown with two decimals and its own rpm name.
        for (int motor : {1, 2, 3})
            EXPECT_TRUE(anyParam([motor](const Group&, const Param& p) {
                // Bits 2 and 3 of the attribute hold the motor selection: 0x4 gives 1, 0x8 gives 2
                // and 0xC gives 3. Bit 0x4 is therefore the same one that the table above pairs
                // with a permitted 0.
                return ((p.attribute >> 2) & 3) == motor && p.decimals == 2 && p.name2 != p.name;
            })) << "speed bits "
                << motor;

        EXPECT_NE(findParam(m, "DRV", 12), nullptr);
        EXPECT_NE(findParam(m, "IN", 5), nullptr);
        const Param* save = findParam(m, "COM", 90);
        ASSERT_NE(save, nullptr);
        // The save parameter is found by group and code, and the model's EEPROM address must lead
        // to the same one. It must also carry 0x4000, the bit the table above labels as not
        // downloaded.
        EXPECT_EQ(m.eepromAddress, save->address);
        EXPECT_EQ(save->attribute & 0x4000, 0x4000);
        EXPECT_EQ(titlesOf(m, *save), (std::vector<std::string>{"No", "Yes"}));
        // The order matters as well as the members. Looking the addresses up by group and code
        // keeps raw numbers out of the expectation.
        EXPECT_EQ(m.initOrder, (std::vector<std::int32_t>{addressOf(m, "DRV", 9), addressOf(m, "BAS", 11),
                                                          addressOf(m, "BAS", 12), addressOf(m, "MAK", 5)}));
        EXPECT_EQ(findParam(m, "BAS", 12)->attribute & 0x1, 0x1);

        // Messages.
        std::map<std::string, std::vector<std::string>> messages;
        // Indexed by name for the checks below. Asking the map for a name that is missing creates
        // an empty list, so the comparison fails without a crash.
        for (const Message& msg : m.messages)
            messages[msg.name] = msg.titles;
        // The literal is split after \x05 because C and F are hexadecimal digits and would
        // otherwise be taken into the escape.
        EXPECT_EQ(messages["TempUnit"], (std::vector<std::string>{"\x05" "C", "\x05" "F"}));
        EXPECT_EQ(messages["InFunc"].size(), 30u);
        EXPECT_EQ(messages["OutFunc"].size(), 10u);
        EXPECT_EQ(messages["RunState"].size(), 5u);
        EXPECT_EQ(messages["CtrlMode"].size(), 5u);
        // Each flag collects one extreme over the whole set of messages: a table of 40 rows, one
        // with no rows, a title that fills its field and a title ending in a space. Different
        // messages may supply them.
        bool rows40 = false, empty = false, full = false, trailing = false;
        for (const Message& msg : m.messages) {
            rows40 |= msg.titles.size() == 40;
            empty |= msg.titles.empty();
            for (const std::string& t : msg.titles) {
                full |= t.size() == nameSize;
                trailing |= !t.empty() && t.back() == ' ';
            }
        }
        EXPECT_TRUE(rows40 && empty && full && trailing);

        // Monitor items in the order the item lists take them.
        std::vector<std::int32_t> offered;
        bool fullName = false, fullUnit = false;
        for (const CommonItem& c : m.common) {
            if ((c.flags & 0x08) && c.address >= 0x300)
                offered.push_back(c.address);
            fullName |= c.name.size() == nameSize;
            fullUnit |= c.unit.size() == commonUnitSize;
        }
        // Compares as a sequence, so moving an item within common fails even when the same
        // addresses are present.
        EXPECT_EQ(offered, (std::vector<std::int32_t>{0x310, 0x311, 0x312, 0x313, 0x314, 0x315, 0x316, 0x317,
                                                      0x318, 0x319, 0x380, 0x381}));
        EXPECT_EQ(m.common.size(), offered.size() + 2); // one below 0x300, one not flagged
        EXPECT_TRUE(fullName && fullUnit);
        EXPECT_EQ(m.common.front().flags, 0x09);
        EXPECT_EQ(m.common.front().decimals, 2);
        EXPECT_EQ(m.common[10].carried, 3000);

        // Terminals.
        ASSERT_EQ(m.io.inputs.size(), 8u);
        ASSERT_EQ(m.io.outputs.size(), 3u);
        EXPECT_EQ(m.io.inputBits, 8);
        EXPECT_EQ(m.io.outputBits, 3);
        // Terminal names count from 1 and codes from 65: P1 takes its function from IN.65 and P8
        // from IN.72.
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(m.io.inputs[i].name, "P" + std::to_string(i + 1));
            EXPECT_EQ(m.io.inputs[i].function, addressOf(m, "IN", 65 + i));
        }
        const char* outputs[] = {"Relay1", "Relay2", "Q1"};
        // The outputs follow the same pattern from code 31: Relay1 uses OUT.31, Relay2 OUT.32 and
        // Q1 OUT.33.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(m.io.outputs[i].name, outputs[i]);
            EXPECT_EQ(m.io.outputs[i].function, addressOf(m, "OUT", 31 + i));
        }
        EXPECT_EQ(m.io.inputTitles, messages["InFunc"]);
        EXPECT_EQ(m.io.outputTitles.size(), 10u);

        // Trips and warnings.
        ASSERT_EQ(m.trips.names.size(), 32u);
        EXPECT_EQ(m.trips.names[0], "None");
        // Gaps in the trip list are empty names and still take up a position, so the names after
        // them keep their index. At least two must be present.
        EXPECT_GE(std::count(m.trips.names.begin(), m.trips.names.end(), ""), 2);
        EXPECT_EQ(m.trips.codeAddress, 0x330);
        // Two words go with 32 trip names, and below one word goes with 16 warning names: sixteen
        // names to a word.
        EXPECT_EQ(m.trips.words, (std::vector<std::int32_t>{0x331, 0x332}));
        std::vector<std::pair<std::int32_t, std::int32_t>> data;
        for (const TripData& d : m.trips.data)
            data.emplace_back(d.address, d.display);
        EXPECT_EQ(data, (std::vector<std::pair<std::int32_t, std::int32_t>>{
                            {0x338, 0}, {0x339, 1}, {0x33A, 255}, {0x33B, 3}}));
        // The third data item, 0x33A, has display 255 and so needs texts. Unlike a parameter, trip
        // data refers to its message by name.
        EXPECT_EQ(m.trips.data[2].message, "RunState");
        EXPECT_EQ(m.warnings.names.size(), 16u);
        EXPECT_EQ(m.warnings.codeAddress, 0x334);
        EXPECT_EQ(m.warnings.words, std::vector<std::int32_t>{0x335});
        ASSERT_EQ(m.warnings.data.size(), 2u);
        // The warning data follows directly on the trip data, which ends at 0x33B, and 0x33D is
        // the last address of the range that the first test allows.
        EXPECT_EQ(m.warnings.data[0].address, 0x33C);
        EXPECT_EQ(m.warnings.data[1].address, 0x33D);

        EXPECT_EQ(simNumber(m.sim["capacity"]), 0x4A55);
        EXPECT_EQ(simNumber(m.sim["voltage"]), 0x0431);
        EXPECT_EQ(simNumber(m.sim["poleWord"]), 0x0184); // motor 1: 4 poles, motor 2: 6
    }
}

// One row of a wizard page. The option flag is checked both ways: a row marked as an option must
// have display 255, and an unmarked row must not.
struct WizardParam {
    int group, code;
    bool option;
};

// (group, code) pairs the wizard pages show; option marks an option list.
std::vector<WizardParam> pairs(int group, std::initializer_list<int> codes, bool option = false)
{
    // The option flag applies to every code of the call, so a page that mixes plain and option
    // rows needs separate calls, put together with join.
    std::vector<WizardParam> out;
    for (int c : codes)
        out.push_back({group, c, option});
    return out;
}

// Both ends are included: range(1, 6, 8) yields codes 6, 7 and 8 of group 1. A last code below the
// first yields nothing.
std::vector<WizardParam> range(int group, int first, int last, bool option = false)
{
    std::vector<WizardParam> out;
    for (int c = first; c <= last; ++c)
        out.push_back({group, c, option});
    return out;
}

std::vector<WizardParam> join(std::initializer_list<std::vector<WizardParam>> parts)
{
    std::vector<WizardParam> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// ASSERT_NE returns from this helper only, so the first missing parameter ends the list check
// while the calling test goes on. The fatal assertion also requires the helper to return void.
void expectWizardParams(const Model& m, const std::vector<WizardParam>& wanted)
{
    for (const WizardParam& w : wanted) {
        const Param* p = findParam(m, w.group, w.code);
        ASSERT_NE(p, nullptr) << "(" << w.group << "," << w.code << ")";
        EXPECT_EQ(p->display == 255, w.option) << "(" << w.group << "," << w.code << ")";
    }
}

// Every parameter of the group shares one option table of `rows` rows.
void expectSharedTable(const Model& m, int group, int first, int last, std::size_t rows)
{
    // The first parameter serves as the reference. An equal decimals field means the same message
    // table, and the maximum must reach its last row: with 25 rows it must be 24.
    const Param* head = findParam(m, group, first);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(titlesOf(m, *head).size(), rows);
    for (int c = first; c <= last; ++c) {
        const Param* p = findParam(m, group, c);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->decimals, head->decimals) << c;
        EXPECT_EQ(p->max + 1, int(rows)) << c;
    }
}

// The number of terminals and the number of input bits are separate arguments because they can
// differ: TM6 has six terminals but five bits. The group must hold every code from firstCode to
// firstCode + count - 1, since each lookup is dereferenced.
void expectInputs(const Model& m, int group, int firstCode, std::size_t count, int offered)
{
    ASSERT_EQ(m.io.inputs.size(), count);
    EXPECT_EQ(m.io.inputBits, offered);
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ(m.io.inputs[i].function, findParam(m, group, firstCode + int(i))->address) << i;
}

TEST(SampleModels, WizardModelsHoldEveryParameterTheirPagesShow)
{
    {
        const Model m = readModel(modelPath("TM6"), "");
        SCOPED_TRACE("TM6");
        EXPECT_EQ(m.model, "TM6");
        EXPECT_EQ(m.modelCode, 9);
        EXPECT_EQ(m.groups.size(), 7u);
        // Kept in a variable, unlike the TZ8 list, because the range-check material below is
        // searched for among these same rows.
        const std::vector<WizardParam> rows = join({
            range(1, 1, 4), range(1, 6, 8), pairs(1, {9, 10, 15}, true), pairs(1, {14}), range(1, 16, 20),
            pairs(2, {8}, true), range(2, 10, 17), pairs(2, {19}), range(2, 50, 56),
            pairs(3, {1, 2, 7, 8}, true), range(3, 3, 6), pairs(3, {9, 10}), range(3, 12, 17),
            pairs(4, {53}), range(4, 62, 65),
            pairs(5, {6, 16}, true), range(5, 7, 15), pairs(5, {17}), range(5, 65, 70, true),
            pairs(6, {1, 7, 31, 33}, true), range(6, 2, 5), range(6, 8, 11), pairs(6, {57, 58}),
        });
        expectWizardParams(m, rows);
        EXPECT_EQ(titlesOf(m, *findParam(m, 1, 9)).size(), 5u);
        EXPECT_EQ(titlesOf(m, *findParam(m, 1, 10)), (std::vector<std::string>{"No", "Yes"}));
        EXPECT_EQ(titlesOf(m, *findParam(m, 5, 6)), (std::vector<std::string>{"No", "Yes"}));
        expectSharedTable(m, 5, 65, 70, 25);
        EXPECT_GE(titlesOf(m, *findParam(m, 6, 31)).size(), 6u);
        EXPECT_GE(titlesOf(m, *findParam(m, 6, 33)).size(), 6u);
        expectInputs(m, 5, 65, 6, 5);

        // Material for the range check among the rows the pages show.
        auto anyRow = [&](auto pred) {
            // Looks at the rows the pages show rather than the whole model, so a suitable
            // parameter elsewhere in TM6 does not count.
            return std::any_of(rows.begin(), rows.end(), [&](const WizardParam& w) {
                return pred(*findParam(m, w.group, w.code));
            });
        };
        EXPECT_TRUE(anyRow([](const Param& p) { return p.attribute & 0x1; }));
        // With a minimum above 0, the value 0 lies outside the normal range and is permitted by
        // the 0x4 bit alone, so a plain minimum-to-maximum check would get this row wrong.
        EXPECT_TRUE(anyRow([](const Param& p) { return (p.attribute & 0x4) && p.min > 0; }));
        EXPECT_TRUE(anyRow([](const Param& p) { return p.display != 255 && p.decimals == 2; }));
        EXPECT_TRUE(anyRow([](const Param& p) { return p.display == 0 && p.min < 0; }));
        EXPECT_TRUE(anyRow([](const Param& p) { return p.display == 2; }));
        EXPECT_TRUE(anyRow([](const Param& p) { return p.display == 3; }));
    }
    {
        const Model m = readModel(modelPath("TZ8"), "");
        SCOPED_TRACE("TZ8");
        EXPECT_EQ(m.modelCode, 8);
        EXPECT_EQ(m.eepromAddress, 0);
        EXPECT_EQ(m.groups.size(), 5u);
        expectWizardParams(m, join({
            range(1, 0, 7),
            pairs(2, {1, 22, 23, 62}), pairs(2, {2, 3, 4, 21, 27}, true), range(2, 8, 13), range(2, 28, 30),
            pairs(3, {17, 18, 20, 36, 37}), range(3, 31, 34), pairs(3, {40, 70}, true),
            range(4, 2, 10), pairs(4, {11}, true), range(4, 12, 15), range(4, 17, 24, true), range(4, 30, 33),
            pairs(4, {50, 54, 55}, true), range(4, 51, 53), pairs(4, {56}),
        }));
        // Codes 17 to 24 belong to the eight input terminals checked below. With 26 rows in the
        // shared table, each maximum must be 25.
        expectSharedTable(m, 4, 17, 24, 26);
        EXPECT_GE(titlesOf(m, *findParam(m, 4, 54)).size(), 5u);
        EXPECT_GE(titlesOf(m, *findParam(m, 4, 55)).size(), 5u);
        expectInputs(m, 4, 17, 8, 8);
    }
}

TEST(SampleModels, UserSequenceModelDescribesASmallDiagram)
{
    const Model m = readModel(modelPath("SEQ"), "");
    ASSERT_EQ(m.groups.size(), 14u);
    const Group& links = m.groups[12];
    const Group& blocks = m.groups[13];
    EXPECT_EQ(links.code, "USS");
    EXPECT_EQ(blocks.code, "USF");
    // An address is the group number times 256 plus the code, above the model's base: at(1, 3) is
    // 259 past addressBase.
    auto at = [&](int group, int code) { return group * 256 + code + m.addressBase; };

    ASSERT_EQ(links.params.size(), 19u);
    EXPECT_EQ(links.params[0].code, 0);
    // Code 0 comes before the 18 links, and its name must not contain "UserOut", so a search of
    // this group for that word finds the links alone.
    EXPECT_EQ(links.params[0].name.find("UserOut"), std::string::npos);
    for (int n = 1; n <= 18; ++n) {
        const Param& p = links.params[n];
        EXPECT_EQ(p.code, n);
        EXPECT_EQ(p.name, "UserOut" + std::to_string(n));
        EXPECT_EQ(p.name2, "Link UserOut" + std::to_string(n));
        EXPECT_EQ(p.display, 3);
        // Only UserOut1 is linked by default, to code 3 of group 1; the other seventeen hold 0.
        EXPECT_EQ(p.defaultValue, n == 1 ? at(1, 3) : 0) << n;
    }

    const std::vector<std::string> functions = {
        "NOP", "ADD", "SUB", "ADDSUB", "MIN", "MAX", "ABS", "NEGATE", "REMAINDER", "MPYDIV",
        "COMPARE-GT", "COMPARE-GEQ", "COMPARE-GTEQ", "COMPARE-EQUAL", "COMPARE-NEQUAL", "TIMER", "LIMIT",
        "AND", "OR", "XOR", "ANDOR", "SWITCH", "BITTEST", "BITSET", "BITCLEAR", "LOWPASSFILTER",
        "PI_CONTROL", "PI_PROCESS", "UPCOUNT", "DOWNCOUNT"};
    ASSERT_EQ(blocks.params.size(), 90u);
    const std::vector<std::string>& table = titlesOf(m, blocks.params[0]);
    // The table must hold the 30 functions plus at least two further rows. Asserting the size
    // first also keeps std::equal within the table.
    ASSERT_GE(table.size(), functions.size() + 2);
    EXPECT_TRUE(std::equal(functions.begin(), functions.end(), table.begin()));
    EXPECT_NE(std::find(table.begin(), table.end(), "RESERVED"), table.end());
    EXPECT_TRUE(std::any_of(table.begin(), table.end(),
                            [](const std::string& t) { return !t.empty() && t.back() == ' '; }));

    // Block k: function, inputs A, B, C (links), output.
    struct Block {
        std::string function;
        std::int32_t a, b, c;
    };
    // Block 2 takes input A from at(13, 5), the output of block 1, so the two form a chain. A
    // value of -1 marks an input whose default is not checked.
    const std::map<int, Block> wired = {{1, {"ADD", at(1, 1), at(1, 2), 0}},
                                        {2, {"SUB", at(13, 5), -1, 0}},
                                        {3, {"MAX", 0xFFFF, -1, -1}}};
    for (int k = 1; k <= 18; ++k) {
        SCOPED_TRACE(k);
        const std::string uf = "UF" + std::to_string(k);
        // Each block takes five consecutive parameters, with positions counted from 0 and codes
        // from 1. Block 2 has its function at position 5 (code 6), its inputs at 6 to 8 (codes 7
        // to 9) and its output at 9 (code 10). Eighteen blocks make up the 90 parameters.
        const Param& func = blocks.params[5 * k - 5];
        EXPECT_EQ(func.code, 5 * k - 4);
        EXPECT_EQ(func.name, uf + " Func");
        EXPECT_EQ(func.display, 255);
        const char* inputs = "ABC";
        for (int i = 0; i < 3; ++i) {
            const Param& in = blocks.params[5 * k - 4 + i];
            EXPECT_EQ(in.code, 5 * k - 3 + i);
            EXPECT_EQ(in.name, uf + "-" + inputs[i]);
            EXPECT_EQ(in.name2, uf + " User Input " + inputs[i]);
        }
        const Param& out = blocks.params[5 * k - 1];
        EXPECT_EQ(out.code, 5 * k);
        EXPECT_EQ(out.name, uf + " User Output");

        const auto it = wired.find(k);
        // A block not listed in wired must be idle: function NOP and all three inputs 0.
        const Block b = it == wired.end() ? Block{"NOP", 0, 0, 0} : it->second;
        // The default is an index into the function table and is compared by name, so ADD stands
        // for row 1. An index beyond the table makes at() throw.
        EXPECT_EQ(table.at(func.defaultValue), b.function);
        const std::int32_t want[] = {b.a, b.b, b.c};
        for (int i = 0; i < 3; ++i)
            if (want[i] >= 0) {
                EXPECT_EQ(blocks.params[5 * k - 4 + i].defaultValue, want[i]) << inputs[i];
            }
    }
    EXPECT_EQ(findParam(m, 1, 99)->name, "Void Para");
}

TEST(SampleModels, TimeEventModelHoldsTheWholeScheduleMap)
{
    const Model m = readModel(modelPath("TEV"), "");
    ASSERT_EQ(m.groups.size(), 12u);
    const Group& te = m.groups[11];
    EXPECT_EQ(te.code, "TIMEEVENT-11");
    // The twelve characters fill the group code field completely, so this model also covers the
    // longest code.
    EXPECT_EQ(te.code.size(), groupCodeSize);

    std::set<int> codes;
    for (const Param& p : te.params)
        codes.insert(p.code);
    std::set<int> wanted = {1, 2, 3, 4, 5, 70, 71};
    for (int c = 6; c <= 22; ++c)
        wanted.insert(c);
    for (int c = 30; c <= 53; ++c)
        wanted.insert(c);
    for (int c = 72; c <= 87; ++c)
        wanted.insert(c);
    // Checks that wanted is a subset, so the group may hold further codes. std::includes needs
    // sorted ranges, which std::set provides.
    EXPECT_TRUE(std::includes(codes.begin(), codes.end(), wanted.begin(), wanted.end()));

    EXPECT_EQ(findParam(m, 11, 1)->defaultValue, 9299); // 2024-12-31
    EXPECT_EQ(findParam(m, 11, 4)->defaultValue, 93);   // summer time off
    EXPECT_EQ(findParam(m, 11, 5)->defaultValue, 93);
    EXPECT_EQ(titlesOf(m, *findParam(m, 11, 70)), (std::vector<std::string>{"Off", "On"}));

    const std::vector<std::string>& actions = titlesOf(m, *findParam(m, 11, 73));
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions[0], "None");
    // Each event takes two codes, its period mask and then its action: event 1 has 72 and 73,
    // event 8 has 86 and 87. The equal decimals index makes every action use the table read above.
    for (int ev = 0; ev < 8; ++ev) {
        const Param* mask = findParam(m, 11, 72 + 2 * ev);
        const Param* action = findParam(m, 11, 73 + 2 * ev);
        EXPECT_EQ(mask->name, "T-Event" + std::to_string(ev + 1) + " Period");
        EXPECT_EQ(mask->display, 3);
        EXPECT_EQ(action->display, 255);
        EXPECT_EQ(action->decimals, findParam(m, 11, 73)->decimals);
    }
    // The event list is built from the names holding both words.
    int events = 0;
    // Searches every group, because a parameter anywhere whose name holds both words would add a
    // false entry to the event list.
    for (const Group& g : m.groups)
        for (const Param& p : g.params)
            if (p.name.find("T-Event") != std::string::npos && p.name.find("Period") != std::string::npos)
                ++events;
    EXPECT_EQ(events, 8);

    // P3's default function is also an event action, so the editor sees the
    // action taken by a terminal.
    expectInputs(m, 5, 65, 5, 5);
    const Param* p3 = findParam(m, 5, 67);
    ASSERT_NE(p3, nullptr);
    // Zero is ruled out on both sides: the default must not be 0, and the search below starts
    // after actions[0], "None". The upper bound is asserted so that the title can be read by
    // index.
    ASSERT_NE(p3->defaultValue, 0);
    ASSERT_LT(p3->defaultValue, int(m.io.inputTitles.size()));
    const std::string& function = m.io.inputTitles[p3->defaultValue];
    // Compared by text, because the terminal functions and the event actions are separate lists
    // and an index into one need not fit the other.
    EXPECT_NE(std::find(actions.begin() + 1, actions.end(), function), actions.end()) << function;
}

} // namespace
} // namespace corvane::invgen
