// The tool's commands against state files that are not what they seem: a
// FIFO where settings.json, protected.json, ancestry.json, first-run.json or
// the boot-time pin belong must not make any command wait for a writer that
// never comes.
#include "cli/support/ToolChild.h"

#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace havlorn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(StateFilesCommand, FifosInPlaceOfStateFilesHangNoCommand) {
    test::TempDir home;
    const fs::path data = home / "data" / "Havlorn";
    fs::create_directories(data);
    for (const char* name :
         {"settings.json", "protected.json", "ancestry.json", "first-run.json", "boot-time.json"})
        ASSERT_EQ(::mkfifo((data / name).c_str(), 0600), 0) << name;
    const std::map<std::string, std::string> env{
        {"HOME", home.path().string()},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"PATH", "/usr/bin:/bin"},
        {"HAVLORN_SIGNATURES", std::string(HAVLORN_FIXTURES_DIR) + "/ghosts/signatures.json"}};

    const std::vector<std::string> commands[] = {{"ghosts"}, {"reap", "--dry-run"}, {"mcp"}};
    for (const auto& args : commands) {
        SCOPED_TRACE(args.front());
        const fs::path errors = home / (args.front() + ".stderr");
        test::ToolChild child(args, env, errors);
        child.closeInput(); // the MCP server ends with its input
        // A bound against a hang, far above the second these take.
        EXPECT_EQ(child.wait(120s), 0) << readWholeFile(errors).value_or("");
    }
    // The report still comes, with one line about the rules it could not read.
    const std::string said = readWholeFile(home / "ghosts.stderr").value_or("");
    EXPECT_NE(said.find("protected.json"), std::string::npos) << said;
}

} // namespace
} // namespace havlorn
