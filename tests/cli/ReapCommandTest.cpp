// `havlorn reap` run as a hook or a user would: a private XDG_DATA_HOME and
// the test signature file.
#include "HavlornCore/reaper/ReapLog.h"
#include "HavlornCore/settings/SettingsFile.h"
#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

namespace havlorn {
namespace {

namespace fs = std::filesystem;

struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// `shell` runs first in the same shell (limits for the tool).
Result reap(const fs::path& dataHome, const std::string& args, const std::string& shell = {}) {
    const fs::path errFile = dataHome / "stderr.txt";
    const std::string command = shell + "XDG_DATA_HOME='" + dataHome.string() + "' HAVLORN_SIGNATURES='" +
                                std::string(HAVLORN_FIXTURES_DIR) + "/ghosts/signatures.json' '" +
                                HAVLORN_CLI_PATH + "' reap " + args + " 2>'" + errFile.string() + "'";
    Result result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, n);
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = readWholeFile(errFile).value_or("");
    return result;
}

TEST(ReapCommand, QuietNeverFailsAndPrintsNothing) {
    test::TempDir home;
    for (const char* args : {"--quiet --bogus", "--quiet --session x --after-exit", "--quiet --session 5",
                             "--quiet --session 999999999 --after-exit", "--quiet"}) {
        const auto r = reap(home.path(), args);
        EXPECT_EQ(r.exitCode, 0) << args;
        EXPECT_EQ(r.out, "") << args;
        EXPECT_EQ(r.err, "") << args;
    }
    const auto usage = reap(home.path(), "--bogus");
    EXPECT_EQ(usage.exitCode, 64);
    EXPECT_NE(usage.err.find("dry run"), std::string::npos) << usage.err;
}

// An agent the signature file does not know is a usage error that names the
// known ones; under --quiet it fails nothing, but the log says why.
TEST(ReapCommand, AnUnknownAgentIsAUsageError) {
    test::TempDir home;
    const auto r = reap(home.path(), "--agent bogus --dry-run");
    EXPECT_EQ(r.exitCode, 64);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("no agent is called 'bogus' (known: Claude Code, VS Code, Codex, Aider)"),
              std::string::npos)
        << r.err;

    const auto quiet = reap(home.path(), "--agent bogus --quiet");
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out + quiet.err, "");
    const fs::path log = home / "Havlorn" / "reap.log";
    std::optional<std::string> text;
    // The quiet reap goes on in the background.
    test::waitUntil(
        [&] {
            text = readWholeFile(log);
            return text && text->find("no agent is called") != std::string::npos;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(50));
    ASSERT_TRUE(text) << "no reap.log";
    EXPECT_NE(text->find("reap --agent bogus: no agent is called 'bogus' (known: "), std::string::npos)
        << *text;
}

TEST(ReapCommand, WithoutAFirstRunFileEveryReapIsADryRun) {
    test::TempDir home;
    const auto r = reap(home.path(), "");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("Nothing would be reaped.") || r.out.starts_with("Would reap (dry run"))
        << r.out;
    // The tool only reads the application's files.
    EXPECT_FALSE(fs::exists(home / "Havlorn" / "settings.json"));
    EXPECT_FALSE(fs::exists(home / "Havlorn" / "first-run.json"));
    const auto agent = reap(home.path(), "--agent Codex --dry-run");
    EXPECT_EQ(agent.exitCode, 0) << agent.err;
}

// A month after the first run, settings that cannot be read make a dry run,
// and both the terminal and reap.log say why in one line.
TEST(ReapCommand, SettingsThatCannotBeReadMakeADryRunThatSaysWhy) {
    test::TempDir home;
    const fs::path app = home / "Havlorn";
    SettingsFile(JSONStore(app), [] { return Timestamp::now() - 30 * 86400.0; }).noteFirstRun();
    atomicWrite(app / "settings.json", R"({"reaper":{"dryRunOverride":false},})");
    const std::string why =
        "settings.json cannot be read (it is not valid JSON), so nothing is stopped (dry run)";
    const auto r = reap(home.path(), "");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "havlorn reap: " + why + ".\n");
    EXPECT_TRUE(r.out.starts_with("Nothing would be reaped.") || r.out.starts_with("Would reap (dry run"))
        << r.out;
    const auto lines = ReapLog(app).lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("reap: " + why + "; "), std::string::npos) << lines[0];
}

// reap.log on a full disk: the file already past the tool's file-size limit,
// so the append fails as it would there, for root too. The reap still prints
// what it did, says in one line that the log lost it, and fails.
TEST(ReapCommand, ALogLineThatCannotBeWrittenFailsTheReap) {
    test::TempDir home;
    const fs::path app = home / "Havlorn";
    ASSERT_EQ(ReapLog(app).note(std::string(3000, 'x')), std::nullopt);
    // dash counts 512-byte blocks, bash 1024: either limit lies below the log's size.
    const auto r = reap(home.path(), "--dry-run", "trap '' XFSZ; ulimit -f 2; ");
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(r.out.starts_with("Nothing would be reaped.") || r.out.starts_with("Would reap (dry run"))
        << r.out;
    const std::string said = "havlorn reap: " + (app / "reap.log").string() + " could not be written: ";
    const auto at = r.err.find(said);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(said, at + 1), std::string::npos) << "said twice: " << r.err;
    EXPECT_NE(r.err.find("File too large\n", at), std::string::npos) << r.err;
    EXPECT_EQ(ReapLog(app).lines().size(), 1u);
}

} // namespace
} // namespace havlorn
