// A repository rule protects a ghost from the tool's reap: a fake agent
// starts a dev server inside a git repository and hands it to
// `havlorn reap --session $PID --after-exit --quiet`, as Claude Code's
// SessionEnd hook does; protected.json names that repository. The server
// must survive, and the kill log must say the tree was refused, naming the
// repository.
#include "HavlornCore/control/KillLog.h"
#include "HavlornCore/support/GitFixture.h"
#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace havlorn {
namespace {

namespace fs = std::filesystem;

TEST(ReapRepositoryRule, GhostInAProtectedRepositoryIsRefusedAndLogged) {
    test::TempDir t;
    test::makeRepository(t / "app");
    fs::create_directories(t / "app/web");
    const fs::path data = t / "data";
    fs::create_directories(data / "Havlorn");
    std::ofstream(data / "Havlorn/settings.json")
        << R"({"ghostMinimumAge":0,"gracePeriod":1,"reaper":{"sessionGrace":1,"dryRunOverride":false}})";
    std::ofstream(data / "Havlorn/protected.json")
        << R"({"disabledDefaults":[],"userRules":[{"kind":"repoPath","pattern":")" << (t / "app").string()
        << R"("}]})";
    fs::create_directories(t / "bin");
    fs::copy_file("/bin/dash", t / "bin/claude"); // the fixture signatures know "claude" as an agent

    const std::string script =
        "cd '" + (t / "app/web").string() +
        "' && python3 -m http.server 0 --bind 127.0.0.1 >/dev/null 2>&1 & srv=$!; echo $srv > '" +
        (t / "server.pid").string() +
        "'\n"
        "for i in $(seq 300); do grep -q http.server /proc/$srv/cmdline 2>/dev/null && break; sleep 0.1; "
        "done\n'" +
        HAVLORN_CLI_PATH + "' reap --session $$ --after-exit --quiet &\n" + "for i in $(seq 150); do ls '" +
        (data / "Havlorn/reap-waiters").string() +
        "' 2>/dev/null | grep -q lock && break; sleep 0.2; done; exit 0";
    std::ofstream(t / "agent.sh") << script << "\n";
    const std::string command = "XDG_DATA_HOME='" + data.string() + "' HAVLORN_SIGNATURES='" +
                                std::string(HAVLORN_FIXTURES_DIR) + "/ghosts/signatures.json' '" +
                                (t / "bin/claude").string() + "' '" + (t / "agent.sh").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const int server = std::atoi(readWholeFile(t / "server.pid").value_or("0").c_str());
    ASSERT_GT(server, 0);

    std::vector<KillLogEntry> lines;
    test::waitUntil(
        [&] {
            lines = KillLog(data / "Havlorn").entries();
            return !lines.empty();
        },
        std::chrono::seconds(120), std::chrono::milliseconds(100));
    const bool survived = ::kill(server, 0) == 0;
    // The server is an orphan of this test's making: it is ours to stop.
    ::kill(server, SIGKILL);
    EXPECT_TRUE(survived) << "the repository rule did not protect the ghost";
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].pid, server);
    EXPECT_EQ(lines[0].result, "refused");
    EXPECT_EQ(lines[0].repo, "app");
    EXPECT_EQ(lines[0].trigger, KillLogEntry::Trigger::cli);
}

} // namespace
} // namespace havlorn
