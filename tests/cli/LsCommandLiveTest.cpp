// `havlorn ls` against real listeners that the test starts inside a git
// repository and one of its linked worktrees (made by real git), plus one of
// another user, in a network namespace of its own so nothing else is listed.
// Checks what the listing shows: ports, names, frameworks from the signature
// file, repositories and branches, protection from protected.json; and that
// a .git planted above servers neither holds the listing nor names a
// repository.
#include "HavlornCore/cli-output/CLIOutputLs.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/support/GitFixture.h"
#include "HavlornCore/support/PlantedGit.h"
#include "HavlornCore/support/PrivateNetwork.h"
#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/TempDir.h"
#include "cli/support/ToolChild.h"
#include "common/PrivateUser.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace havlorn {
namespace {

namespace fs = std::filesystem;
constexpr uid_t kNobody = 65534;

// Listens on a free loopback port, prints it, and waits; "vite" is its last
// argument, so the fixture signatures name its framework.
constexpr const char* kServer = "import socket, time\n"
                                "s = socket.socket()\n"
                                "s.bind(('127.0.0.1', 0))\n"
                                "s.listen()\n"
                                "print(s.getsockname()[1], flush=True)\n"
                                "time.sleep(600)\n";

struct Server {
    pid_t pid = -1;
    int port = 0;
};

Server startServer(const fs::path& dir, bool asNobody) {
    int out[2];
    if (::pipe(out) != 0) return {};
    Server server;
    test::ExecEnvironment environment(test::homelessEnvironment());
    server.pid = ::fork();
    if (server.pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        if (::chdir(dir.c_str()) != 0) ::_exit(124);
        if (asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(125);
        ::execle("/usr/bin/python3", "python3", "-c", kServer, "vite", nullptr, environment.get());
        ::_exit(121);
    }
    ::close(out[1]);
    std::string text;
    pollfd p{out[0], POLLIN, 0};
    while (text.find('\n') == std::string::npos && ::poll(&p, 1, test::scaledMillis(20000)) > 0) {
        char c[64];
        const ssize_t n = ::read(out[0], c, sizeof c);
        if (n <= 0) break;
        text.append(c, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    server.port = std::atoi(text.c_str());
    return server;
}

class LsCommandLive : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            HAVLORN_SKIP_OR_FAIL("needs root for a private network namespace and a second user");
        }
        ASSERT_TRUE(test::enterPrivateNetwork());
        test::makeRepository(tmp / "app");
        test::git(tmp / "app", "worktree add -q -b feature ../app-wt");
        fs::create_directories(tmp / "app/web");
        main = startServer(tmp / "app/web", false);
        worktree = startServer(tmp / "app-wt", false);
        other = startServer("/", true);
        for (const auto* s : {&main, &worktree, &other})
            ASSERT_GT(s->port, 0) << "a listener did not start";
        fs::create_directories(tmp / "data/Havlorn");
        std::ofstream(tmp / "data/Havlorn/protected.json")
            << R"({"disabledDefaults":[],"userRules":[{"kind":"port","pattern":")" << worktree.port
            << R"("}]})";
    }
    void TearDown() override {
        std::vector<Server> all = extra;
        all.insert(all.end(), {main, worktree, other});
        for (const auto& s : all) {
            if (s.pid <= 0) continue;
            ::kill(s.pid, SIGKILL);
            ::waitpid(s.pid, nullptr, 0);
        }
    }

    CLIOutput::Ls runLs() {
        const fs::path outFile = tmp / "ls.json", errFile = tmp / "ls.err";
        // HAVLORN_SERVER_MIN_AGE: the servers just started are listed at once.
        const std::string command = "HOME='" + tmp.path().string() +
                                    "' HAVLORN_SERVER_MIN_AGE=0 XDG_DATA_HOME='" + (tmp / "data").string() +
                                    "' HAVLORN_SIGNATURES='" + HAVLORN_FIXTURES_DIR +
                                    "/ghosts/signatures.json' '" + HAVLORN_CLI_PATH + "' ls >'" +
                                    outFile.string() + "' 2>'" + errFile.string() + "'";
        const int status = std::system(command.c_str());
        EXPECT_EQ(WEXITSTATUS(status), 0) << readWholeFile(errFile).value_or("");
        const std::string text = readWholeFile(outFile).value_or("");
        EXPECT_TRUE(text.ends_with("}\n")) << text;
        return CLIOutput::Ls::fromJson(Json::parse(text));
    }

    test::TempDir tmp;
    Server main, worktree, other;
    std::vector<Server> extra; // a test's own
};

const CLIOutput::Server* find(const CLIOutput::Ls& ls, pid_t pid) {
    for (const auto& s : ls.servers)
        if (s.pid == pid) return &s;
    return nullptr;
}

TEST_F(LsCommandLive, ListsServersWithRepositoriesBranchesAndProtection) {
    // Old enough for the whole seconds of uptime checked below.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    const auto ls = runLs();
    ASSERT_EQ(ls.servers.size(), 3u);
    // Sorted by port (no ghosts here).
    for (std::size_t i = 1; i < ls.servers.size(); ++i)
        EXPECT_LT(ls.servers[i - 1].ports.at(0), ls.servers[i].ports.at(0));

    const auto* m = find(ls, main.pid);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->ports, std::vector<std::int64_t>{main.port});
    EXPECT_EQ(m->name, "python3");
    EXPECT_EQ(m->framework, "Vite");
    EXPECT_EQ(m->repo, "app");
    EXPECT_EQ(m->branch, "main");
    EXPECT_EQ(m->worktree, std::nullopt);
    EXPECT_EQ(m->cwd, (tmp / "app/web").string());
    ASSERT_TRUE(m->command.has_value());
    EXPECT_TRUE(m->command->ends_with(" vite")) << *m->command;
    EXPECT_GE(m->uptimeSeconds.value_or(-1), 2);
    EXPECT_GT(m->memoryBytes, 0u);
    EXPECT_TRUE(m->ownedByCurrentUser);
    EXPECT_EQ(m->protectedLabel, std::nullopt);

    const auto* w = find(ls, worktree.pid);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->repo, "app");
    EXPECT_EQ(w->branch, "feature");
    EXPECT_EQ(w->worktree, "app-wt");
    EXPECT_EQ(w->protectedLabel, "Protected by your rule");

    // Another user's listener: its pid and name (root reads its descriptors), no details.
    const auto* o = find(ls, other.pid);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->name, "python3");
    EXPECT_FALSE(o->ownedByCurrentUser);
    EXPECT_EQ(o->protectedLabel, "Owned by another user");
    EXPECT_EQ(o->cwd, std::nullopt);
    EXPECT_EQ(o->command, std::nullopt);
    EXPECT_EQ(o->repo, std::nullopt);
}

// A .git someone put above a server's folder (another user in /tmp, an
// unpacked archive): the listing comes at once, every server in it, none
// with a repository from what was planted.
TEST_F(LsCommandLive, APlantedGitAboveServersNeitherHoldsTheListingNorNamesARepository) {
    std::vector<Server>& planted = extra;
    for (const auto kind : test::plantableGits()) {
        const fs::path folder = tmp / test::folderName(kind);
        ASSERT_NO_FATAL_FAILURE(test::plantGit(folder, kind));
        fs::create_directories(folder / "web");
        planted.push_back(startServer(folder / "web", false));
        ASSERT_GT(planted.back().port, 0) << test::describe(kind);
    }
    test::ToolChild tool({"ls"},
                         {{"HOME", tmp.path().string()},
                          {"HAVLORN_SERVER_MIN_AGE", "0"},
                          {"XDG_DATA_HOME", (tmp / "data").string()},
                          {"PATH", "/usr/bin:/bin"},
                          {"HAVLORN_SIGNATURES", HAVLORN_FIXTURES_DIR "/ghosts/signatures.json"}},
                         tmp / "ls.err");
    const std::string text =
        tool.readUntil([](const std::string&) { return false; }, std::chrono::seconds(30));
    const auto code = tool.wait(std::chrono::seconds(10));
    ASSERT_EQ(code, 0) << "the listing did not end: " << readWholeFile(tmp / "ls.err").value_or("");
    const auto ls = CLIOutput::Ls::fromJson(Json::parse(text));
    for (std::size_t i = 0; i < planted.size(); ++i) {
        const auto kind = test::plantableGits()[i];
        const auto* s = find(ls, planted[i].pid);
        ASSERT_NE(s, nullptr) << test::describe(kind);
        EXPECT_EQ(s->cwd, (tmp / test::folderName(kind) / "web").string());
        EXPECT_EQ(s->repo, std::nullopt) << test::describe(kind);
        EXPECT_EQ(s->branch, std::nullopt) << test::describe(kind);
    }
    EXPECT_EQ(find(ls, main.pid)->repo, "app") << "a real repository is still named";
}

} // namespace
} // namespace havlorn
