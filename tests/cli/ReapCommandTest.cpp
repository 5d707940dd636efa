// `havlorn reap` run as a hook or a user would: a private XDG_DATA_HOME and
// the test signature file.
#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>

namespace havlorn {
namespace {

namespace fs = std::filesystem;

struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
};

Result reap(const fs::path& dataHome, const std::string& args) {
    const fs::path errFile = dataHome / "stderr.txt";
    const std::string command = "XDG_DATA_HOME='" + dataHome.string() + "' HAVLORN_SIGNATURES='" +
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

} // namespace
} // namespace havlorn
