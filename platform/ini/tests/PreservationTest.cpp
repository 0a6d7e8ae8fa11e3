// A hand-written hxConfig.ini goes through a configuration save (one Document,
// 50 keys) and a report write; a line diff against the original shows only
// the lines that were changed or added.
#include "corvane/ini.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace corvane::ini {
namespace {

using test::readBytes;

// Splits the text at each LF and returns the lines without their CRLF. An LF with no CR before it
// fails the test, so the call also checks the line break style. Empty input gives no lines, and a
// byte order mark stays at the front of the first line.
std::vector<std::string> crlfLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t lf = bytes.find('\n', pos);
        EXPECT_NE(lf, std::string::npos) << "last line without a line break";
        EXPECT_TRUE(lf > pos && bytes[lf - 1] == '\r') << "LF line break at " << lf;
        if (lf == std::string::npos || lf == pos)
            break;
        // The length leaves out the CR: in "a\r\nb\r\n" the first LF is at 2, so one byte from 0
        // is taken and the next line starts at 3. A bare "\r\n" gives an empty line.
        lines.push_back(bytes.substr(pos, lf - 1 - pos));
        pos = lf + 1;
    }
    return lines;
}

// The lines only in `before` and the lines only in `after`, each sorted,
// by a longest common subsequence.
std::pair<std::vector<std::string>, std::vector<std::string>>
lineDiff(const std::vector<std::string>& before, const std::vector<std::string>& after)
{
    const std::size_t n = before.size();
    const std::size_t m = after.size();
    // Cell [i][j] is the length of the longest common subsequence of before from i on and after
    // from j on. The extra row and column stay 0 and stand for an empty rest.
    std::vector<std::vector<std::size_t>> lcs(n + 1, std::vector<std::size_t>(m + 1, 0));
    // Filled from the end, because a cell needs the row below it and the column to its right. The
    // decrement inside the condition lets the unsigned index reach 0 without wrapping in the body.
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            lcs[i][j] = before[i] == after[j] ? lcs[i + 1][j + 1] + 1
                                              : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    std::vector<std::string> removed;
    std::vector<std::string> added;
    std::size_t i = 0;
    std::size_t j = 0;
    // Walks both lists from the front; equal lines are common and go into neither result.
    while (i < n || j < m) {
        if (i < n && j < m && before[i] == after[j]) {
            ++i;
            ++j;
        } else if (j < m && (i == n || lcs[i][j + 1] >= lcs[i + 1][j])) {
            // On a tie the added line goes first: {a} against {b} adds b, then removes a. The test
            // for i == n comes before the table lookup, which would otherwise read past the last
            // row.
            added.push_back(after[j++]);
        } else {
            removed.push_back(before[i++]);
        }
    }
    std::sort(removed.begin(), removed.end());
    std::sort(added.begin(), added.end());
    return {removed, added};
}

TEST(IniPreservation, ConfigurationSaveAndReportWriteChangeOnlyTheirLines)
{
    // The fixture is read from the source tree, so the test stops here when the variable is not
    // set.
    const char* source = std::getenv("CORVANE_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string original =
        readBytes(std::filesystem::path(source) / "platform/ini/tests/data/hxConfig.ini");
    ASSERT_TRUE(original.starts_with("\xEF\xBB\xBF"));
    // The test works on a copy; the fixture in the source tree is only read.
    const auto path = test::freshFolder("preservation") / "hxConfig.ini";
    test::writeBytes(path, original);

    // An empty oldLine marks a key that must get a new line. Equal oldLine and newLine mark a
    // rewrite that must not show up in the diff.
    struct Set {
        std::string section;
        std::string key;
        std::string value;
        std::string oldLine; // the fixture's line of an existing key
        // Carries the key as the file spells it, not as the caller does: setting "timeout" to 1500
        // gives "TIMEOUT=1500".
        std::string newLine; // what that line becomes
    };
    std::vector<Set> sets = {
        {"COMMON_CONFIG", "Language", "ENG", "Language = ENG", "Language=ENG"},
        {"COMMON_CONFIG", "Company", "Hanbit Drives", "  Company=Old Company   ",
         "Company=Hanbit Drives"},
        {"COMMON_CONFIG", "AutoConnect", "1"}, // only in a comment
        {"COMMON_CONFIG", "Shadowed", "2"},    // only in the repeated section
        {"COMMON_CONFIG", "LogLevel", "2"},
        {"COMMON_CONFIG", "LastProject", "/home/user/projects/line 3.hxp"},
        {"COMMON_CONFIG", "WindowState", "0"},
        {"COMMON_CONFIG", "Version", "1.0"},
        {"COMM_CONFIG_TCP", "timeout", "1500", "TIMEOUT\t=\t1000", "TIMEOUT=1500"},
        {"COMM_CONFIG_TCP", "RETRY_COUNT", "3", "RETRY_COUNT=", "RETRY_COUNT=3"},
        {"COMM_CONFIG_TCP", "Port", "502", "Port = 502", "Port=502"},
        {"COMM_CONFIG_TCP", "ConnectTimeout", "3000"},
        {"COMM_CONFIG_TCP", "PollInterval", "100"},
        {"COMM_CONFIG_TCP", "KeepAlive", "1"},
        {"COMM_CONFIG_RTU", "ComPort", "COM2", "ComPort=COM1", "ComPort=COM2"},
        {"COMM_CONFIG_RTU", "baudrate", "19200", "BaudRate = 9600", "BaudRate=19200"},
        {"COMM_CONFIG_RTU", "Parity", "Even", "   Parity=None", "Parity=Even"},
        {"COMM_CONFIG_RTU", "DataBits", "8"},
        {"COMM_CONFIG_RTU", "StopBits", "1"},
        {"COMM_CONFIG_RTU", "TIMEOUT", "500"},
        {"COMM_CONFIG_RTU", "RETRY_COUNT", "2"},
        {"TCP_STATIONS", "Count", "4", "Count=1", "Count=4"},
        {"TCP_Station_0", "Name", "Drive A (main)", "Name=\"Drive A\"", "Name=Drive A (main)"},
        {"TCP_Station_0", "IP", "127.0.0.2", "IP=127.0.0.2", "IP=127.0.0.2"},
        {"TCP_Station_0", "Station_No", "1", "Station_No=1", "Station_No=1"},
    };
    // Station 0 has its first three keys in the table above, with their old lines. The loop adds
    // seven keys for each of stations 1 to 3 and four for station 0, so 25 + 21 + 4 makes 50.
    for (int station = 0; station < 4; ++station) {
        const std::string section = "TCP_Station_" + std::to_string(station);
        const std::string n = std::to_string(station + 1);
        if (station > 0) {
            sets.push_back({section, "Name", "Drive " + n});
            sets.push_back({section, "IP", "127.0.0." + std::to_string(station + 2)});
            sets.push_back({section, "Station_No", n});
        }
        sets.push_back({section, "Port", "1502"});
        sets.push_back({section, "Model", "HX-" + n + "00"});
        sets.push_back({section, "Enabled", "1"});
        sets.push_back({section, "Timeout", "1000"});
    }
    ASSERT_EQ(sets.size(), 50u);

    Document doc(path);
    ASSERT_EQ(doc.load(), ReadStatus::Ok);
    for (const Set& s : sets)
        doc.setString(s.section, s.key, s.value);
    ASSERT_TRUE(doc.save());
    // A single write to the file just saved, so it must keep all that the Document wrote.
    ASSERT_TRUE(writeString(path, "REPORT", "PrintDate", "1"));

    std::vector<std::string> expectedRemoved;
    // A new section at the end costs three lines: the blank separator, the header and the entry.
    std::vector<std::string> expectedAdded = {"", "[REPORT]", "PrintDate=1"};
    for (const Set& s : sets) {
        if (s.oldLine.empty()) {
            expectedAdded.push_back(s.key + "=" + s.value);
        } else if (s.oldLine != s.newLine) {
            expectedRemoved.push_back(s.oldLine);
            expectedAdded.push_back(s.newLine);
        }
    }
    // Stations 1 to 3 are new sections, each with a blank line and a header; their entries were
    // added in the loop above.
    for (int station = 1; station < 4; ++station) {
        expectedAdded.push_back("");
        expectedAdded.push_back("[TCP_Station_" + std::to_string(station) + "]");
    }
    std::sort(expectedRemoved.begin(), expectedRemoved.end());
    std::sort(expectedAdded.begin(), expectedAdded.end());

    const std::string saved = readBytes(path);
    EXPECT_TRUE(saved.starts_with("\xEF\xBB\xBF"));
    // The byte order mark is part of the first line on both sides, so it causes no difference.
    // Splitting the saved text also checks that the new lines end in CRLF like the old ones.
    const auto [removed, added] = lineDiff(crlfLines(original), crlfLines(saved));
    EXPECT_EQ(removed, expectedRemoved);
    EXPECT_EQ(added, expectedAdded);

    // The stale station and the repeated section are still there and unread.
    EXPECT_EQ(getString(path, "RTU_Station_7", "Name", "", 128), "Removed drive");
    EXPECT_EQ(getString(path, "COMMON_CONFIG", "Language", "", 128), "ENG");
    EXPECT_EQ(getInt(path, "COMMON_CONFIG", "Shadowed", 0), 2);
    for (const Set& s : sets)
        EXPECT_EQ(getString(path, s.section, s.key, "<none>", 128), s.value) << s.key;
}

} // namespace
} // namespace corvane::ini
