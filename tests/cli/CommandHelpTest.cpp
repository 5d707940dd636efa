// Every command of the built tool answers --help (anywhere among its
// arguments), -h and `havlorn help NAME` with its usage on standard output and
// exit 0, without running: the data folder stays untouched and nothing waits
// on standard input.
#include "cli/support/ToolChild.h"

#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace havlorn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct ToolRun {
    std::optional<int> exitCode;
    std::string out;
    std::string err;
};

ToolRun runTool(const test::TempDir& home, const std::vector<std::string>& args) {
    test::ToolChild child(args,
                          {{"HOME", home.path().string()},
                           {"XDG_DATA_HOME", (home / "data").string()},
                           {"PATH", "/usr/bin:/bin"}},
                          home / "stderr");
    // Standard input stays open: a command that ran instead of helping would
    // wait on it and miss the bound.
    ToolRun run;
    run.out = child.readUntil([](const std::string&) { return false; }, 60s);
    run.exitCode = child.wait(30s);
    run.err = readWholeFile(home / "stderr").value_or("");
    return run;
}

std::vector<std::string> commandNames(const test::TempDir& home) {
    std::istringstream lines(runTool(home, {"--list-commands"}).out);
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);)
        names.push_back(line);
    return names;
}

TEST(CommandHelp, EveryCommandPrintsItsUsageAndExitsZero) {
    test::TempDir home;
    const auto names = commandNames(home);
    const std::set<std::string> known(names.begin(), names.end());
    for (const char* expected : {"reap", "stop", "notify", "mcp", "disk", "ls"})
        ASSERT_TRUE(known.contains(expected)) << expected;

    // Each command once; the other spellings, which the tool answers the
    // same way for every command, on one.
    std::vector<std::vector<std::string>> calls;
    for (const auto& name : names)
        calls.push_back({name, "--help"});
    calls.push_back({"reap", "-h"});
    calls.push_back({"help", "reap"});
    calls.push_back({"reap", "--quiet", "--session", "1", "--help"});
    for (const auto& args : calls) {
        SCOPED_TRACE(testing::PrintToString(args));
        const ToolRun run = runTool(home, args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::string& name = args[0] == "help" ? args[1] : args[0];
        EXPECT_TRUE(run.out.starts_with("usage: havlorn " + name)) << run.out;
        EXPECT_EQ(run.err, "");
    }
    EXPECT_FALSE(fs::exists(home / "data")) << "a command ran instead of printing its help";
}

} // namespace
} // namespace havlorn
