// Writing a resolved model as a drive data file (a compound file), with
// optional damage for tests of the readers.
#pragma once

#include "corvane/invgen/ModelDescription.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::invgen {

enum class NameCase { Keep, Lower, Upper };

// Deliberate faults in the written file. Storage and stream paths are the
// regular names joined with '/', e.g. "Trip Spec", "Trip Spec/Trip Name",
// "Parameter Spec/Group-1/Parameter"; a group's sub-storage is named by its
// position also when groupsByNumber is set. An option that names nothing of
// the file is refused (std::invalid_argument), so a mistyped path cannot pass
// as damage that was written.
struct Damage {
    std::vector<std::string> omitStorages;   // storages left out with everything in them
    std::vector<std::string> omitStreams;    // streams left out
    std::vector<std::string> extraStorages;  // unknown storages added at the root (each
                                             // holding one 4-byte stream "Data")
    std::map<std::string, std::uint64_t> truncate;          // stream path → bytes kept
    // A stored count (or header number) replaced, the records written as they
    // are. Fields: D, TI, inputBits, FI, TO, outputBits, FO, NT, AT, DT, NW,
    // AW, DW, M, T<k> (title count of message k), C, G, P<i> (parameter count
    // of the group at position i), I.
    std::map<std::string, std::int64_t> counts;
    std::map<std::string, std::vector<std::uint8_t>> raw;   // stream path → its whole content
    // A field of one stored parameter replaced after the model was checked,
    // e.g. a code outside 0-99: the parameter at position `index` of the
    // group at position `group`; `field` is code, default, max, min,
    // display, decimals or attribute.
    struct ParamField {
        std::size_t group = 0;
        std::size_t index = 0;
        std::string field;
        std::int64_t value = 0;
    };
    std::vector<ParamField> paramFields;
    bool groupsByNumber = false;             // "Group-%d" with the group number, not the position
    NameCase nameCase = NameCase::Keep;      // every storage and stream name in that case
};

// Writes `model` to `file` (the folder must exist). Throws
// std::invalid_argument for damage options that name nothing, and
// std::runtime_error when the file cannot be written.
void writeDataFile(const Model& model, const std::filesystem::path& file, const Damage& damage = {});

// A model of `groups` groups of `params` parameters each, with messages,
// common items, terminals and trips in proportion, the same for the same
// seed: every display type, speed parameters of both motors, nothing for the
// maker only, defaults and option values inside their ranges and tables, and
// a simulated pole word of 4 and 4 poles. The description is returned as
// JSON; readModelJson() resolves it.
nlohmann::json syntheticDescription(int groups, int params, unsigned seed, const std::string& model);

} // namespace corvane::invgen
