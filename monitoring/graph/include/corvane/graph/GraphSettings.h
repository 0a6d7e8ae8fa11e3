#pragma once
// The graph monitor's settings file (hxGraphMonConfig.ini): read once when
// the monitor window is made, written once when it is destroyed.
#include "corvane/graph/GraphState.h"

#include <filesystem>
#include <string>

namespace corvane::graph {

inline constexpr const char* kGraphSettingsFileName = "hxGraphMonConfig.ini";

class CGraphSettings {
public:
    explicit CGraphSettings(std::filesystem::path file);

    // Reads every key (a missing file or key gives its default), keeps the
    // list indexes inside their tables and puts a record or snapshot
    // folder that is no directory at `programFolder`.
    void LoadSettings(GraphSetup& setup, const std::string& programFolder) const;
    // Writes every key; false when the file could not be written.
    bool SaveSettings(const GraphSetup& setup) const;

    // True when the path is not empty and names a directory.
    static bool DirectoryExists(const std::string& path);

private:
    std::filesystem::path file_;
};

} // namespace corvane::graph
