// Listeners whose process the tool cannot see, on the live machine: the tool
// runs as uid 65534 in a network namespace of the test's own, beside a socket
// billed to uid 65534 but held by a root process (its descriptors are closed
// to that user) and a root listener. `ls`, `ports`, `status` and the MCP
// server's quit request must tell the same story about both: foreign
// listeners, none of them a dev server of the user's, never stoppable.
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/support/PrivateNetwork.h"
#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/PrivateUser.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace havlorn {
namespace {

namespace fs = std::filesystem;
// Serves as the tool's user and group ID in run(), as the owner of its data files, and as the user
// the first listener's socket is billed to.
constexpr uid_t kNobody = 65534;

// Listens on a free loopback port as `socketUid`, then goes back to root
// while it holds the socket; prints the port.
constexpr const char* kServer = "import os, socket, sys, time\n"
                                "uid = int(sys.argv[1])\n"
                                "os.setresuid(uid, uid, 0)\n"
                                "s = socket.socket()\n"
                                "s.bind(('127.0.0.1', 0))\n"
                                "s.listen()\n"
                                "os.setresuid(0, 0, 0)\n"
                                "print(s.getsockname()[1], flush=True)\n"
                                "time.sleep(600)\n";

// The defaults mean "not started": SetUp rejects port 0, and TearDown skips a pid that is not
// positive.
struct Server {
    pid_t pid = -1;
    int port = 0;
};

// The script sets its real and effective user to `socketUid` but keeps 0 as the saved one, which
// lets it return to root. The kernel keeps the user the socket was created under, so for 65534 the
// socket and its process end up with different owners.
Server startServer(uid_t socketUid) {
    int out[2];
    if (::pipe(out) != 0) return {};
    Server server;
    const std::string uid = std::to_string(socketUid);
    test::ExecEnvironment environment(test::homelessEnvironment());
    server.pid = ::fork();
    if (server.pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::execle("/usr/bin/python3", "python3", "-c", kServer, uid.c_str(), nullptr, environment.get());
        ::_exit(121);
    }
    ::close(out[1]);
    // The port may arrive in pieces, so reading goes on to the newline. Each wait has its own
    // limit. The parent has closed its write end, so a child that dies early ends the read instead
    // of hanging it.
    std::string text;
    pollfd p{out[0], POLLIN, 0};
    while (text.find('\n') == std::string::npos && ::poll(&p, 1, test::scaledMillis(20000)) > 0) {
        char c[64];
        const ssize_t n = ::read(out[0], c, sizeof c);
        if (n <= 0) break;
        text.append(c, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    // "40123\n" gives 40123; no output at all gives 0, which SetUp reports as a listener that did
    // not start.
    server.port = std::atoi(text.c_str());
    return server;
}

class UnseenListenerLive : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0)
            HAVLORN_SKIP_OR_FAIL("needs root for a private network namespace and a second user");
        // Must come before any fork: the servers and the tool inherit the network namespace, and
        // so see the same sockets.
        ASSERT_TRUE(test::enterPrivateNetwork());
        ::chmod(home.path().c_str(), 0755);
        fs::create_directories(home / "data/Havlorn");
        // Lies under the XDG_DATA_HOME that run() passes, so the tool started there finds the MCP
        // server enabled.
        atomicWrite(home / "data/Havlorn/settings.json", R"({"mcp":{"enabled":true}})");
        // chown does not descend into directories, so each level is named; the empty entry stands
        // for the temporary home itself.
        for (const char* dir : {"", "data", "data/Havlorn", "data/Havlorn/settings.json"})
            ASSERT_EQ(::chown((home / dir).c_str(), kNobody, kNobody), 0);
        mine = startServer(kNobody);
        others = startServer(0);
        for (const auto* s : {&mine, &others})
            ASSERT_GT(s->port, 0) << "a listener did not start";
    }
    void TearDown() override {
        for (const auto* s : {&mine, &others}) {
            // TearDown also runs after SetUp has skipped or failed, when pid may still be -1, and
            // kill(-1, SIGKILL) would signal every process it may reach.
            if (s->pid <= 0) continue;
            ::kill(s->pid, SIGKILL);
            ::waitpid(s->pid, nullptr, 0);
        }
    }

    // Runs the tool as uid 65534 with `input` on standard input; its
    // standard output.
    std::string run(const std::vector<std::string>& arguments, const std::string& input = "") {
        // Files instead of pipes let the parent simply wait for the exit, with no risk of both
        // sides blocking on a full pipe. `arguments` must not be empty, since its first entry
        // labels a failure.
        const fs::path in = home / "in", out = home / "out", err = home / "err";
        atomicWrite(in, input);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Opened while still root; the descriptors stay usable after the switch of user.
            const int inFd = ::open(in.c_str(), O_RDONLY);
            // Truncated because each test calls run() several times with the same paths, and a
            // shorter output would keep the tail of a longer one.
            const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            ::dup2(inFd, 0);
            ::dup2(outFd, 1);
            ::dup2(errFd, 2);
            // Groups go first: once setuid has given up root, the process may no longer change
            // them. Exit code 125 tells a failure here from a failed exec, 121.
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(125);
            std::vector<std::string> words{HAVLORN_CLI_PATH};
            words.insert(words.end(), arguments.begin(), arguments.end());
            std::vector<char*> argv;
            // The pointers refer to the strings inside `words`, which must not change from here
            // until execve.
            for (auto& w : words)
                argv.push_back(w.data());
            argv.push_back(nullptr);
            std::string homeVar = "HOME=" + home.path().string();
            std::string dataVar = "XDG_DATA_HOME=" + (home / "data").string();
            std::string pathVar = "PATH=/usr/bin:/bin";
            // The servers just started are listed at once.
            std::string ageVar = "HAVLORN_SERVER_MIN_AGE=0";
            char* envp[] = {homeVar.data(), dataVar.data(), pathVar.data(), ageVar.data(), nullptr};
            ::execve(argv[0], argv.data(), envp);
            ::_exit(121);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value; the output is still returned after a failure.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << arguments.front() << ": " << readWholeFile(err).value_or("");
        return readWholeFile(out).value_or("");
    }

    // The MCP server's answer to a quit request for `port`.
    Json requestQuit(int port) {
        // One request on one line; the three closing braces end the arguments, the params and the
        // request. End of file follows it on standard input.
        const std::string call =
            R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"request_quit",)"
            R"("arguments":{"port":)" +
            std::to_string(port) + "}}}\n";
        const auto reply = json::parse(run({"mcp"}, call)).value_or(Json::object());
        // The tool's answer is JSON carried as a string inside the reply, so it is parsed a second
        // time.
        const Json* text = reply.contains("result") ? &reply["result"]["content"][0]["text"] : nullptr;
        if (!text || !text->is_string()) return Json::object();
        return json::parse(text->get<std::string>()).value_or(Json::object());
    }

    test::TempDir home;
    Server mine, others;
};

// Accepts both row shapes: a "ports" array, which must hold exactly this port ([40123] matches
// 40123, [40123, 40124] does not), or a single "port". The result points into `document`, which
// must outlive it.
const Json* withPort(const Json& document, const char* key, int port) {
    if (!document.contains(key)) return nullptr;
    for (const auto& row : document[key])
        if (row.contains("ports") ? row["ports"] == Json::array({port}) : row["port"] == port) return &row;
    return nullptr;
}

TEST_F(UnseenListenerLive, EveryCommandTellsTheSameOwnerAndReason) {
    const auto ls = json::parse(run({"ls"})).value_or(Json::object());
    const auto ports = json::parse(run({"ports"})).value_or(Json::object());
    const auto status = json::parse(run({"status"})).value_or(Json::object());

    struct Case {
        const char* what;
        int port;
        std::string reason;
    };
    // The first socket carries the tool's own uid, so only the hidden process makes it foreign;
    // the second differs by uid already.
    for (const Case& c : {Case{"the user's socket", mine.port, "Its process can't be seen"},
                          Case{"root's socket", others.port, "Owned by another user"}}) {
        SCOPED_TRACE(c.what);
        for (const auto& [document, key] : {std::pair{&ls, "servers"}, std::pair{&ports, "listeners"}}) {
            SCOPED_TRACE(key);
            const Json* row = withPort(*document, key, c.port);
            if (!row) {
                // Records the failure and moves on, so the other listing and the quit request are
                // still checked.
                ADD_FAILURE() << "not listed: " << document->dump();
                continue;
            }
            EXPECT_FALSE(row->contains("pid")) << row->dump();
            // The fallbacks here and below are the opposite of what is expected, so a missing key
            // fails the check.
            EXPECT_EQ(row->value("ownedByCurrentUser", true), false);
            EXPECT_EQ(row->value("protected", ""), c.reason);
        }
        const Json answer = requestQuit(c.port);
        EXPECT_EQ(answer.value("accepted", true), false) << answer.dump();
        // Only the start is compared, as the quit answer may say more after the reason the
        // listings give.
        EXPECT_TRUE(answer.value("reason", "").starts_with(c.reason)) << answer.dump();
    }
    EXPECT_EQ(status.value("devServers", -1), 0) << status.dump();
}

} // namespace
} // namespace havlorn
