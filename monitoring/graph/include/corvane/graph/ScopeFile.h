#pragma once
// Scope files (*.sco): a captured graph with its channel set-up, in a
// little-endian archive (int32, int16, IEEE double; strings with a 1-, 3-
// or 7-byte length prefix, then the bytes). The reader checks the whole
// file before anything is handed out, so a refused file changes nothing.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::graph {

inline constexpr std::int32_t kScopeMagic = 39153;

struct ScopeChannel {
    std::int32_t on = 0;
    std::int32_t id = -1;
    std::int16_t addr = 0;
    std::int32_t addrIndex = -1;
    std::string idName;
    std::string addrName;
    std::int32_t offsetIndex = 8;
    std::int32_t divIndex = 5;
    std::uint32_t colour = 0;
    std::int32_t widthIndex = 0;
    std::int32_t graphIndex = 0;
};

// One sample of a trace: no y is a gap.
struct ScopePoint {
    double x = 0;
    std::optional<double> y;
    bool operator==(const ScopePoint&) const = default;
};

struct ScopeData {
    std::int32_t elapsedSeconds = 0;
    std::int32_t timeSpanIndex = 5;
    double yMax = 100;
    double yMin = 0;
    std::array<ScopeChannel, 4> channels;
    std::int32_t graphCount = 1;
    std::int32_t multiGraph = 0;
    // The traces of the switched-on channels (others are not stored).
    std::array<std::vector<ScopePoint>, 4> points;
};

class CScopeFile {
public:
    // The file's bytes. Every switched-on channel gets as many pairs as the
    // longest such trace; a shorter one is padded with gaps at its last x.
    static std::string Serialize(const ScopeData& data);
    // False with `error` set when the file could not be written whole.
    static bool Save(const std::filesystem::path& path, const ScopeData& data, std::string* error);

    // Parses the bytes; on failure `out` is untouched and `error` holds
    // "Unexpected end of file <name>" or "<name> is not a scope file".
    // List indexes outside their tables take their defaults.
    static bool Parse(std::string_view bytes, const std::string& name, ScopeData* out,
                      std::string* error);
    // Parse of the file; "Cannot open file <path>" when it cannot be read.
    static bool Load(const std::filesystem::path& path, ScopeData* out, std::string* error);

    // The point texts: shortest form that reads back the same double.
    static std::string NumberText(double value);
};

} // namespace corvane::graph
