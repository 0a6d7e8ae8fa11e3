#include "corvane/invgen/DataFileWriter.h"

#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

namespace corvane::invgen {

using nlohmann::json;

json syntheticDescription(int groups, int params, unsigned seed, const std::string& model)
{
    if (groups < 1 || params < 1 || params > 100 || groups > 255)
        throw std::invalid_argument("a synthetic model has 1–255 groups of 1–100 parameters");
    // mt19937 yields the same sequence everywhere; the distributions of the
    // standard library do not, so numbers are taken from it directly.
    std::mt19937 random(seed);
    auto pick = [&](std::uint32_t n) { return static_cast<int>(random() % n); };

    json doc;
    doc["model"] = model;
    // A model code a drive can report (1 to 15) that no sample model uses.
    doc["modelCode"] = 14;
    doc["addressBase"] = "0x1000";
    doc["version"] = "1.00";
    doc["codeVersion"] = "1.00";
    doc["poleWordAddress"] = "0x307";
    // The drive's pole word: 4 poles for motor 1 (bits 0-5) and motor 2 (bits 6-11).
    doc["sim"] = {{"poleWord", "0x104"}};
    doc["diag"] = json::array({pick(1000), pick(1000)});

    // About one message per group, of 2 to 12 titles.
    const int messageCount = groups + 2;
    json messages = json::array();
    std::vector<int> titleCounts;
    for (int k = 0; k < messageCount; ++k) {
        json titles = json::array();
        const int n = 2 + pick(11);
        titleCounts.push_back(n);
        for (int r = 0; r < n; ++r)
            titles.push_back("Option " + std::to_string(k) + "-" + std::to_string(r));
        messages.push_back({{"name", "Msg" + std::to_string(k)}, {"titles", titles}});
    }
    doc["messages"] = messages;

    // Every display type; about half of the Hz values are speeds (attribute
    // bits 2-3: 1 motor 1, 2 or 3 motor 2). Nothing is for the maker only,
    // every default lies in its range and every option value has its title.
    static const int displays[] = {0, 1, 2, 3, 255};
    static const int speedBits[] = {0, 0x4, 0x8, 0xC};
    json groupList = json::array();
    std::vector<std::pair<int, int>> writable;  // (group, code), in list order
    for (int g = 0; g < groups; ++g) {
        json ps = json::array();
        for (int c = 0; c < params; ++c) {
            const int display = displays[pick(5)];
            const bool hz = display == 0 || display == 1;
            const int attribute = (pick(4) == 0 ? 1 : 0) | (hz ? speedBits[pick(4)] : 0);
            json p = {{"code", c},
                      {"name", "G" + std::to_string(g) + " Param " + std::to_string(c)},
                      {"default", pick(100)},
                      {"max", 100 + pick(10000)},
                      {"min", display == 0 ? -pick(100) : 0},
                      {"display", display},
                      {"unit", hz ? "Hz" : ""},
                      {"attribute", attribute}};
            if (attribute & 0xC)
                p["name2"] = "G" + std::to_string(g) + " Speed " + std::to_string(c);
            if (display == 255) {
                const int k = pick(static_cast<std::uint32_t>(messageCount));
                const int titleCount = titleCounts[static_cast<std::size_t>(k)];
                p["message"] = "Msg" + std::to_string(k);
                p["max"] = titleCount - 1;
                p["default"] = pick(static_cast<std::uint32_t>(titleCount));
            } else {
                p["decimals"] = display == 2 ? 8 : pick(3);
            }
            if (!(attribute & 1))
                writable.emplace_back(g, c);
            ps.push_back(p);
        }
        groupList.push_back({{"code", "GRP" + std::to_string(g)}, {"params", ps}});
    }
    doc["groups"] = groupList;

    auto ref = [&](int g, int c) { return "GRP" + std::to_string(g) + "." + std::to_string(c); };

    json common = json::array();
    for (int i = 0; i < groups + 3; ++i)
        common.push_back({{"address", 0x310 + i},
                          {"name", "Monitor " + std::to_string(i)},
                          {"gaugeMax", 1000 + pick(10000)},
                          {"display", i % 2},
                          {"decimals", pick(3)},
                          {"unit", "A"},
                          {"flags", 0x08}});
    doc["common"] = common;

    json inputs = json::array(), outputs = json::array();
    for (int i = 0; i < 8; ++i)
        inputs.push_back({{"name", "P" + std::to_string(i + 1)}, {"function", ref(pick(groups), pick(params))}});
    for (int i = 0; i < 3; ++i)
        outputs.push_back({{"name", "Q" + std::to_string(i + 1)}, {"function", ref(pick(groups), pick(params))}});
    doc["io"] = {{"inputs", inputs},      {"outputs", outputs},        {"inputBits", 8},
                 {"outputBits", 3},       {"inputTitles", "Msg0"},     {"outputTitles", "Msg1"},
                 {"inputStatus", "0x320"}, {"outputStatus", "0x321"}};

    auto table = [&](int names, int code, int words, int data) {
        json t;
        t["names"] = json::array();
        for (int i = 0; i < names; ++i)
            t["names"].push_back(i == 0 ? "None" : "Fault " + std::to_string(i));
        t["codeAddress"] = code;
        t["words"] = json::array();
        for (int i = 0; i < words; ++i)
            t["words"].push_back(code + 1 + i);
        t["data"] = json::array();
        for (int i = 0; i < data; ++i)
            t["data"].push_back({{"address", 0x338 + i}, {"name", "Data " + std::to_string(i)},
                                 {"display", 1}, {"decimals", 1}, {"unit", "V"}});
        return t;
    };
    json trips = table(16 + groups, 0x330, 2, 4);
    trips["warnings"] = table(8, 0x334, 1, 2);
    doc["trips"] = trips;
    // The initialisation order names parameters that set the others up, so
    // a drive takes their writes: the first and the last writable parameter.
    if (writable.empty())
        doc["initOrder"] = json::array({ref(0, 0), ref(groups - 1, params - 1)});
    else
        doc["initOrder"] = json::array({ref(writable.front().first, writable.front().second),
                                        ref(writable.back().first, writable.back().second)});
    return doc;
}

} // namespace corvane::invgen
