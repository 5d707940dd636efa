// The session-end path end to end: a fake agent starts a dev server and runs
// `havlorn reap --session $PID --after-exit --quiet` in the background, as
// Claude Code's SessionEnd hook does, then exits. The server must be quit
// after the session grace, with one kill-log line.
#include "HavlornCore/control/KillLog.h"
#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace havlorn {
namespace {

namespace fs = std::filesystem;

TEST(ReapSessionEnd, ServerLeftByAnEndedSessionIsQuitAndLoggedOnce) {
    test::TempDir t;
    const fs::path data = t / "data";
    fs::create_directories(data / "Havlorn");
    // Real kills (no first-week dry run), a short grace and no minimum age.
    std::ofstream(data / "Havlorn/settings.json")
        << R"({"ghostMinimumAge":0,"gracePeriod":1,"reaper":{"sessionGrace":1,"dryRunOverride":false}})";
    fs::create_directories(t / "bin");
    fs::copy_file("/bin/dash", t / "bin/claude"); // the fixture signatures know "claude" as an agent

    const std::string script = "python3 -m http.server 0 --bind 127.0.0.1 >/dev/null 2>&1 & srv=$!; echo $srv > '" +
                               (t / "server.pid").string() + "'\n"
                               // The server must be python by the time the session ends, even on a loaded machine.
                               "for i in $(seq 300); do grep -q http.server /proc/$srv/cmdline 2>/dev/null && break; "
                               "sleep 0.1; done\n'" + HAVLORN_CLI_PATH +
                               "' reap --session $$ --after-exit --quiet &\n"
                               // Like the real hook, the agent lives until the waiter is set up.
                               "for i in $(seq 150); do ls '" +
                               (data / "Havlorn/reap-waiters").string() +
                               "' 2>/dev/null | grep -q lock && break; sleep 0.2; done; exit 0";
    std::ofstream(t / "agent.sh") << script << "\n";
    const std::string command = "XDG_DATA_HOME='" + data.string() + "' HAVLORN_SIGNATURES='" +
                                std::string(HAVLORN_FIXTURES_DIR) + "/ghosts/signatures.json' '" +
                                (t / "bin/claude").string() + "' '" + (t / "agent.sh").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const int server = std::atoi(readWholeFile(t / "server.pid").value_or("0").c_str());
    ASSERT_GT(server, 0);

    bool gone = false;
    for (int i = 0; i < 300 && !gone; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gone = ::kill(server, 0) != 0;
    }
    if (!gone) ::kill(server, SIGKILL);
    EXPECT_TRUE(gone) << "the dev server outlived the reap";
    std::vector<KillLogEntry> lines;
    for (int i = 0; i < 50 && lines.empty(); ++i) {
        lines = KillLog(data / "Havlorn").entries();
        if (lines.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].pid, server);
    EXPECT_EQ(lines[0].result, "stopped");
    EXPECT_EQ(lines[0].trigger, KillLogEntry::Trigger::cli);
    EXPECT_EQ(lines[0].origin, "Claude Code");
}

} // namespace
} // namespace havlorn
