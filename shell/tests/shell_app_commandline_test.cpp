// The meaning of the command line.
#include "corvane/shell/CommandLine.h"

#include <gtest/gtest.h>

using corvane::shell::CommandLine;
using corvane::shell::ParseCommandLine;

namespace {

// Checks how a list of program arguments is turned into a proxy flag, a process id and a folder.
// Each row holds the arguments, program name first, and the three results they must give. The one
// test walks the rows and parses each by itself, so rows share no state and can be added in any
// order.
struct Case {
    std::vector<std::string> args;
    bool proxy;
    pid_t pid;
    const char *folder;
};

TEST(CommandLine, Table)
{
    // The name must contain "Travex" in that case; otherwise the id and folder are dropped too.
    // The id is hexadecimal, with or without 0x, and must parse to its last character: "1A2B"
    // gives 6699, "1A2Bzz" gives 0. "FFFFFFFFFF" needs 40 bits and also gives 0. A bad id does not
    // cost the folder.
    const Case cases[] = {
        {{"Travex", "1A2B", "/p", "Korean"}, true, 0x1A2B, "/p"},
        {{"/opt/xTravexy"}, true, 0, ""},
        {{"travex", "1A2B", "/p"}, false, 0, ""},
        {{"Travex", "0x1A2B", "/p"}, true, 0x1A2B, "/p"},
        {{"Travex", "0X1a2b"}, true, 0x1A2B, ""},
        {{"Travex"}, true, 0, ""},
        {{"Travex", "zz", "/p"}, true, 0, "/p"},
        {{"Travex", "1A2Bzz"}, true, 0, ""},
        {{"Travex", "0x"}, true, 0, ""},
        {{"Travex", "-5"}, true, 0, ""},
        {{"Travex", "FFFFFFFFFF"}, true, 0, ""},
        {{"Travex", "", "/p"}, true, 0, "/p"},
        {{}, false, 0, ""},
    };
    for (const Case &c : cases) {
        const CommandLine r = ParseCommandLine(c.args);
        // The row without arguments has no args[0] to read, so it gets a fixed label.
        const std::string label = c.args.empty() ? "(none)" : c.args[0] + " " +
                                      (c.args.size() > 1 ? c.args[1] : "");
        EXPECT_EQ(r.proxy, c.proxy) << label;
        EXPECT_EQ(r.launcherPid, c.pid) << label;
        EXPECT_EQ(r.projectFolder, c.folder) << label;
    }
}

} // namespace
