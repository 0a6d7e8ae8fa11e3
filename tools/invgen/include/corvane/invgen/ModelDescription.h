// Model descriptions: one JSON file per drive model, read into a typed,
// resolved model of one code version.
//
// The reader applies the version's edits, reads "0x…" numbers, resolves
// parameter references to bus addresses and checks every field; anything it
// cannot accept throws DescriptionError naming the JSON path and the reason.
// Texts are held as the bytes that go into their fixed fields (UTF-8 of the
// JSON strings). docs/model-description.md describes the format.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace corvane::invgen {

// A description the reader refuses. `path` is the JSON path of the offending
// value (e.g. "groups[3].params[2].code"; empty for the file as a whole),
// `reason` says what is wrong with it. what() gives "path: reason".
struct DescriptionError : std::runtime_error {
    DescriptionError(std::string path, std::string reason);

    std::string path;
    std::string reason;
};

// Field sizes in bytes; a text longer than its field is refused, a text of
// exactly the field's size is stored without terminator.
inline constexpr std::size_t versionTextSize = 12;
inline constexpr std::size_t nameSize = 30;        // names and titles
inline constexpr std::size_t groupCodeSize = 12;
inline constexpr std::size_t paramUnitSize = 12;   // parameters and trip data
inline constexpr std::size_t commonUnitSize = 10;

struct Param {
    int code = 0;              // 0–99
    std::string name;          // first name
    std::string name2;         // second name; the first name when not given
    std::int32_t defaultValue = 0;
    std::int32_t max = 0;
    std::int32_t min = 0;
    std::int32_t display = 0;  // display type
    // The companion number of the display type as stored: decimals, binary
    // digits, or (when `message` is given) the index of that message.
    std::int32_t decimals = 0;
    std::string message;       // the message name, empty when given as decimals
    std::string unit;
    std::int32_t attribute = 0;
    std::int32_t address = 0;  // bus address: group number × 256 + code + base
    std::string rk4;           // older models: the "GRP.code" of the newer model's target
};

struct Group {
    std::string code;          // group code text
    std::int32_t attribute = 0;
    std::int32_t number = 0;   // the position when not given
    std::vector<Param> params;
};

struct CommonItem {
    std::int32_t address = 0;
    std::string name;
    std::int32_t carried = 0;  // stored at +36 and carried along unchanged
    std::int32_t gaugeMax = 0;
    std::int32_t gaugeMin = 0;
    std::int32_t display = 0;
    std::int32_t decimals = 0; // as Param::decimals
    std::string message;
    std::string unit;
    std::int32_t flags = 0;
};

struct Terminal {
    std::string name;
    std::int32_t function = 0; // bus address of the function-selecting parameter
};

struct Io {
    std::vector<Terminal> inputs;
    std::vector<Terminal> outputs;
    std::int32_t inputBits = 0;  // input bits offered as monitor items
    std::int32_t outputBits = 0;
    std::vector<std::string> inputTitles;  // function titles (copied from a message when named)
    std::vector<std::string> outputTitles;
    std::int32_t inputStatus = 0;   // bus address of the input status word
    std::int32_t outputStatus = 0;
};

struct TripData {
    std::int32_t address = 0;
    std::string name;
    std::int32_t display = 0;
    std::int32_t decimals = 0; // as Param::decimals
    std::string message;
    std::string unit;
};

// The trip table or the warning table.
struct TripTable {
    std::vector<std::string> names;
    std::int32_t codeAddress = 0;
    std::vector<std::int32_t> words; // addresses read when a row is recorded
    std::vector<TripData> data;
};

struct Message {
    std::string name;
    std::vector<std::string> titles;
};

// One code version of a model, fully resolved.
struct Model {
    std::string model;          // a safe name: [A-Za-z0-9_-]+
    std::int32_t modelCode = 0;
    std::int32_t addressBase = 0;
    std::string version;        // data-file version text "M.mm" (device record +0)
    std::string codeVersion;    // "M.mm", selects the file <model>_<M>_<mm>.inv
    std::int32_t poleWordAddress = 0;
    std::int32_t eepromAddress = 0;
    std::vector<std::int32_t> diag;
    // The device record's bytes that no reader interprets, kept as given:
    // +16..67, +76..83 and +88..95.
    std::array<std::uint8_t, 52> opaque16{};
    std::array<std::uint8_t, 8> opaque76{};
    std::array<std::uint8_t, 8> opaque88{};

    std::vector<Message> messages;
    std::vector<Group> groups;
    std::vector<CommonItem> common;
    Io io;
    TripTable trips;
    TripTable warnings;
    std::vector<std::int32_t> initOrder; // bus addresses

    // The top level's "sim" object with this version's "sim" merged in (JSON
    // merge patch); an empty object when there is none. Its content is the
    // drive simulator's business: the reader only checks it is an object.
    nlohmann::json sim = nlohmann::json::object();

    // The file name of this version: <model>_<M>_<mm>.inv.
    std::string fileName() const;
};

struct VersionInfo {
    std::string codeVersion;
    std::string dataFileVersion;

    bool operator==(const VersionInfo&) const = default;
};

// A value put at a JSON path of the version's content before it is read
// (the same as a version edit "set").
struct PathValue {
    std::string path;
    nlohmann::json value;
};

// Reads the description at `desc` for `codeVersion`; an empty codeVersion
// gives the newest version (the top level). Throws DescriptionError, also
// when the file cannot be read or is not JSON, or the version is not there.
Model readModel(const std::filesystem::path& desc, const std::string& codeVersion);

// As above, with values set at paths of the version's content after its own
// edits, and the model renamed when `rename` is not empty.
Model readModel(const std::filesystem::path& desc, const std::string& codeVersion,
                const std::vector<PathValue>& sets, const std::string& rename = {});

// The same from a parsed document.
Model readModelJson(const nlohmann::json& doc, const std::string& codeVersion,
                    const std::vector<PathValue>& sets = {}, const std::string& rename = {});

// The versions a description holds, the newest (the top level) first.
std::vector<VersionInfo> listVersions(const std::filesystem::path& desc);
std::vector<VersionInfo> listVersionsJson(const nlohmann::json& doc);

} // namespace corvane::invgen
