// `havlorn status` and `havlorn ports` against real listeners the test
// starts in a network namespace of its own: they count and name the same dev
// servers that `havlorn ls` lists, with the project a listener works in.
#include "HavlornCore/cli-output/CLIOutputLs.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/support/GitFixture.h"
#include "HavlornCore/support/PrivateNetwork.h"
#include "HavlornLogic/reports/ReportDocuments.h"
#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/PrivateUser.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace havlorn {
namespace {

namespace fs = std::filesystem;

// Binding to port 0 lets the kernel pick a free port, so the script has to print the number it
// got. The flush matters because standard output is a pipe here, and Python would otherwise hold
// the line back while it sleeps. The sleep keeps the socket listening until the test kills the
// process.
constexpr const char* kServer = "import socket, time\n"
                                "s = socket.socket()\n"
                                "s.bind(('127.0.0.1', 0))\n"
                                "s.listen()\n"
                                "print(s.getsockname()[1], flush=True)\n"
                                "time.sleep(600)\n";

// The defaults mean "not started": SetUp fails on port 0, and TearDown passes over pid -1.
struct Server {
    pid_t pid = -1;
    int port = 0;
};

// The last argument names the framework for the fixture signatures, or none.
Server startServer(const fs::path& dir, const char* lastArgument) {
    int out[2];
    if (::pipe(out) != 0) return {};
    Server server;
    test::ExecEnvironment environment(test::homelessEnvironment());
    // The child execs python directly, with no shell between, so this pid is the listener's own
    // and can be compared with the one the tool reports.
    server.pid = ::fork();
    if (server.pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        if (::chdir(dir.c_str()) != 0) ::_exit(124);
        ::execle("/usr/bin/python3", "python3", "-c", kServer, lastArgument, nullptr, environment.get());
        ::_exit(121);
    }
    ::close(out[1]);
    std::string text;
    pollfd p{out[0], POLLIN, 0};
    // A pipe may deliver the line in pieces, so reading goes on until the newline. The timeout
    // applies to each wait, not to the whole loop.
    while (text.find('\n') == std::string::npos && ::poll(&p, 1, test::scaledMillis(20000)) > 0) {
        char c[64];
        const ssize_t n = ::read(out[0], c, sizeof c);
        if (n <= 0) break;
        text.append(c, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    // With no output this gives 0, which SetUp reports as a failed start; "40123\n" gives 40123.
    server.port = std::atoi(text.c_str());
    return server;
}

class StatusCommandLive : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            HAVLORN_SKIP_OR_FAIL("needs root for a private network namespace");
        }
        // This must come before the servers start: they and the tool inherit the namespace from
        // this process, which is why exactly two listeners are expected later.
        ASSERT_TRUE(test::enterPrivateNetwork());
        test::makeRepository(tmp / "app");
        fs::create_directories(tmp / "app/web");
        // Started one level below the repository root, so the expected project "app" can't be just
        // the name of the working folder.
        inProject = startServer(tmp / "app/web", "vite");
        // A listener no signature names is still one of the user's dev servers.
        outside = startServer("/", "plain");
        for (const auto* s : {&inProject, &outside})
            ASSERT_GT(s->port, 0) << "a listener did not start";
    }
    void TearDown() override {
        for (const auto* s : {&inProject, &outside}) {
            // Passing -1 to kill would signal every process root may signal, so a server that
            // never started must be skipped.
            if (s->pid <= 0) continue;
            ::kill(s->pid, SIGKILL);
            ::waitpid(s->pid, nullptr, 0);
        }
    }

    // Goes through the shell, so the paths inside the single quotes must not contain one
    // themselves. Output files are named after the command, which keeps the three runs apart.
    Json run(const std::string& command) {
        const fs::path outFile = tmp / (command + ".json"), errFile = tmp / (command + ".err");
        // HAVLORN_SERVER_MIN_AGE: the servers just started are listed at once.
        const std::string line = "HOME='" + tmp.path().string() +
                                 "' HAVLORN_SERVER_MIN_AGE=0 XDG_DATA_HOME='" + (tmp / "data").string() +
                                 "' HAVLORN_SIGNATURES='" + HAVLORN_FIXTURES_DIR +
                                 "/ghosts/signatures.json' '" + HAVLORN_CLI_PATH + "' " + command + " >'" +
                                 outFile.string() + "' 2>'" + errFile.string() + "'";
        const int status = std::system(line.c_str());
        EXPECT_EQ(WEXITSTATUS(status), 0) << readWholeFile(errFile).value_or("");
        return Json::parse(readWholeFile(outFile).value_or("{}"));
    }

    test::TempDir tmp;
    Server inProject, outside;
};

TEST_F(StatusCommandLive, CountsAndNamesTheServersLsLists) {
    const auto ls = CLIOutput::Ls::fromJson(run("ls"));
    const auto status = StatusDocument::fromJson(run("status"));
    const auto ports = PortsDocument::fromJson(run("ports"));

    std::int64_t own = 0;
    for (const auto& s : ls.servers)
        if (s.ownedByCurrentUser) ++own;
    // Pins the count itself, as the comparison below would also hold if both commands found
    // nothing.
    EXPECT_EQ(own, 2);
    EXPECT_EQ(status.devServers, own);

    ASSERT_EQ(ports.listeners.size(), 2u);
    // Rows are matched by pid, so the test doesn't depend on their order.
    for (const auto& l : ports.listeners) {
        if (l.pid == inProject.pid) {
            EXPECT_EQ(l.port, inProject.port);
            EXPECT_EQ(l.project, "app");
        } else {
            EXPECT_EQ(l.pid, outside.pid);
            EXPECT_EQ(l.project, std::nullopt) << "a listener outside the home folder has no project";
        }
    }
}

} // namespace
} // namespace havlorn
