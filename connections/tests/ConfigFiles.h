// Helpers of the configuration tests: file bytes, the text of one section,
// and the second reading of a file by Python's configparser.
#pragma once

#include "corvane/testkit/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace corvane::connections::test {

namespace fs = std::filesystem;

inline std::string readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void writeBytes(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The bytes of section `name` from its header line up to the next header
// (or the end); empty when there is no such header.
inline std::string sectionBytes(const std::string& content, const std::string& name)
{
    const std::string header = "[" + name + "]";
    std::size_t begin = 0;
    while ((begin = content.find(header, begin)) != std::string::npos) {
        if (begin == 0 || content[begin - 1] == '\n')
            break;
        ++begin;
    }
    if (begin == std::string::npos)
        return {};
    std::size_t end = content.find("\n[", begin);
    return content.substr(begin, end == std::string::npos ? std::string::npos : end + 1 - begin);
}

// A file as configparser sees it: sections with their entries, in order.
using Entries = std::vector<std::pair<std::string, std::string>>;
using Sections = std::vector<std::pair<std::string, Entries>>;

inline Sections parseDump(const std::string& dump)
{
    Sections sections;
    std::istringstream in(dump);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            sections.emplace_back(line.substr(1, line.size() - 2), Entries{});
        } else if (const std::size_t eq = line.find('='); eq != std::string::npos
                                                           && !sections.empty()) {
            sections.back().second.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        }
    }
    return sections;
}

// Reads the file with configparser (strict, no interpolation, '=' only,
// names as written). Fails the test when Python refuses the file.
inline Sections configParserRead(const fs::path& file)
{
    const char* python = std::getenv("CORVANE_PYTHON");
    const char* source = std::getenv("CORVANE_SOURCE_DIR");
    if (!python || !source) {
        ADD_FAILURE() << "CORVANE_PYTHON or CORVANE_SOURCE_DIR is not set";
        return {};
    }
    const std::string script = std::string(source) + "/connections/tests/commconfig_dump.py";
    const testkit::ChildResult r =
        testkit::runChild({python, script, file.string()}, std::chrono::seconds(60));
    EXPECT_EQ(r.exitCode, 0) << "configparser refused " << file << ":\n" << r.output;
    return parseDump(r.output);
}

inline const Entries* findSection(const Sections& sections, const std::string& name)
{
    for (const auto& [section, entries] : sections)
        if (section == name)
            return &entries;
    return nullptr;
}

inline std::string entry(const Sections& sections, const std::string& section,
                         const std::string& key)
{
    if (const Entries* entries = findSection(sections, section))
        for (const auto& [k, v] : *entries)
            if (k == key)
                return v;
    return "<missing>";
}

} // namespace corvane::connections::test
