// Checked access to the JSON of a model description: every refusal throws
// DescriptionError with the JSON path of the value.
#pragma once

#include "corvane/invgen/ModelDescription.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <set>
#include <string>

namespace corvane::invgen::detail {

inline std::string at(const std::string& path, std::size_t index)
{
    return path + "[" + std::to_string(index) + "]";
}

inline std::string member(const std::string& path, const std::string& key)
{
    return path.empty() ? key : path + "." + key;
}

// Whether a text is a hexadecimal number "0x…" rather than a reference.
bool isHexText(const std::string& s);

// A JSON integer or "0x…" text as the 32 bits of a field.
std::int32_t number(const nlohmann::json& v, const std::string& path);

// A JSON string whose UTF-8 bytes fit a field of `field` bytes (0: any length).
std::string text(const nlohmann::json& v, const std::string& path, std::size_t field);

// The array at `path`.
const nlohmann::json& list(const nlohmann::json& v, const std::string& path);

// Refuses a version text that is not M.mm (decimal digits, a dot, two digits).
void checkVersionText(const std::string& v, const std::string& path);

// Puts `value` at the dotted/bracketed `target` path inside `content`; the
// last key of an object may be new. Refusals name `errorPath`.
void setPath(nlohmann::json& content, const std::string& target, const nlohmann::json& value,
             const std::string& errorPath);

// One JSON object of the description: the keys are taken one by one, and
// finish() refuses every key that was not taken (except "comment").
class Obj {
public:
    Obj(const nlohmann::json& v, std::string path);

    const nlohmann::json* get(const std::string& key);
    const nlohmann::json& need(const std::string& key);
    std::string sub(const std::string& key) const { return member(path_, key); }

    std::int32_t number(const std::string& key, bool required = false);
    std::string text(const std::string& key, std::size_t field, bool required = false);

    void finish() const;

private:
    const nlohmann::json& v_;
    std::string path_;
    std::set<std::string> taken_;
};

// Reads the text of hexadecimal byte pairs at `key` (blanks allowed) into
// at most `size` bytes of `out`; the rest stays zero.
void hexBytes(Obj& o, const std::string& key, std::uint8_t* out, std::size_t size);

} // namespace corvane::invgen::detail
