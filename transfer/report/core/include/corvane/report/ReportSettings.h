// The report's settings in the [REPORT] section of hxConfig.ini: the
// company, department and user of the header block, and the Show Diff flag.
//
// Reads and writes go through the profile layer (corvane/ini.h), which keeps
// every other byte of the file. Failures are not shown to the user: a
// missing file, section or key reads as empty texts and Show Diff 0, and a
// failed write leaves the file as it was (one line on stderr).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::report {

inline constexpr const char* kReportSection = "REPORT";
// A text of [REPORT] holds at most this many bytes, cut at a character
// boundary: the size of the reader's 128-byte buffer less its terminator.
inline constexpr std::size_t kReportTextLimit = 127;

struct ReportSettings {
    std::string company;
    std::string department;
    std::string user;
    int showDiff = 0;  // as read: 0 off, any other value on

    bool operator==(const ReportSettings&) const = default;
};

// "<appDir>/hxConfig.ini", or the bare name when appDir is empty.
std::filesystem::path reportSettingsPath(std::string_view appDir);

// The text as it is stored: its first 127 bytes, never ending inside a
// UTF-8 sequence.
std::string capReportText(std::string_view text);

// COMPANY, DEPARTMENT, USER and "Show Diff" (an integer read as atoi does:
// "abc" is 0).
ReportSettings loadReportSettings(const std::filesystem::path& ini);

// Writes COMPANY, DEPARTMENT and USER, each capped. False when any write
// failed.
bool saveReportTexts(const std::filesystem::path& ini, std::string_view company,
                     std::string_view department, std::string_view user);

// Writes "Show Diff" as the decimal text of the flag: a value read and never
// toggled goes back as it was read.
bool saveShowDiff(const std::filesystem::path& ini, int showDiff);

} // namespace corvane::report
