// `havlorn mcp` against the official MCP TypeScript SDK client (installed by
// scripts/setup into tests/peers/mcp-client): started the way real clients
// start it, with only the SDK's default environment and HOME a temporary
// folder, so the shared files land in ~/.local/share/Havlorn.
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/mcp/MCPQuitInbox.h"
#include "HavlornLogic/mcp/MCPRequestLog.h"
#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace havlorn {
namespace {

namespace fs = std::filesystem;

const fs::path peerDir = fs::path(HAVLORN_SOURCE_DIR) / "tests" / "peers" / "mcp-client";

std::optional<std::string> nodePath() {
    for (const char* candidate : {"/usr/bin/node", "/usr/local/bin/node", "/usr/bin/nodejs"})
        if (::access(candidate, X_OK) == 0) return std::string(candidate);
    return std::nullopt;
}

// Runs the peer script; its standard output is one JSON object.
Json runPeer(const fs::path& home, const std::vector<std::string>& extra) {
    const auto node = nodePath();
    const fs::path out = home / "peer.out";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        if (::chdir(peerDir.c_str()) != 0) ::_exit(122);
        std::vector<std::string> args{*node, "client.mjs", HAVLORN_CLI_PATH};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string homeVar = "HOME=" + home.string();
        std::string pathVar = "PATH=/usr/local/bin:/usr/bin:/bin";
        char* envp[] = {homeVar.data(), pathVar.data(), nullptr};
        ::execve(node->c_str(), argv.data(), envp);
        ::_exit(121);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::string text = readWholeFile(out).value_or("");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    return json::parse(text).value_or(Json::object());
}

class McpSdkLive : public ::testing::Test {
  protected:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN);
        const bool ready =
            nodePath() && fs::exists(peerDir / "node_modules" / "@modelcontextprotocol" / "sdk");
        if (!ready) {
            HAVLORN_SKIP_OR_FAIL("the MCP SDK peer is missing: run scripts/setup");
        }
    }
    fs::path data() const { return home.path() / ".local" / "share" / "Havlorn"; }
    void switchOn(bool on) {
        fs::create_directories(data());
        atomicWrite(data() / "settings.json", on ? R"({"mcp":{"enabled":true}})" : "{}");
    }
    test::TempDir home;
};

TEST_F(McpSdkLive, ConversationWithTheOfficialClient) {
    switchOn(true);
    const pid_t target = ::fork();
    if (target == 0) {
        ::execl("/bin/sleep", "sleep", "120", nullptr);
        ::_exit(1);
    }
    // Asked about once it is sleep, not a copy of the test.
    test::waitUntil(
        [&] {
            return readWholeFile("/proc/" + std::to_string(target) + "/cmdline")
                .value_or("")
                .starts_with("sleep");
        },
        std::chrono::seconds(30));
    const Json out = runPeer(home.path(), {"on", std::to_string(target)});
    ::kill(target, SIGKILL);
    ::waitpid(target, nullptr, 0);

    ASSERT_EQ(out.value("ok", false), true) << out.dump();
    EXPECT_EQ(out["server"]["name"], "havlorn");
    EXPECT_EQ(out["tools"], json::parse(R"(["status","ports","agents","safety","request_quit"])").value());
    EXPECT_EQ(out["status"]["json"]["command"], "status");
    EXPECT_EQ(out["ports"]["json"]["command"], "ports");
    EXPECT_EQ(out["agents"]["json"]["command"], "agents");
    for (const char* tool : {"status", "ports", "agents", "safety", "requestQuit"})
        EXPECT_EQ(out[tool]["isError"], false) << tool;
    EXPECT_EQ(out["safety"]["json"]["verdict"], "askFirst");
    EXPECT_EQ(out["safety"]["json"]["name"], "sleep");
    const Json& quit = out["requestQuit"]["json"];
    EXPECT_EQ(quit["accepted"], true);
    EXPECT_EQ(quit["appRunning"], false);

    const auto pending = MCPQuitInbox(data()).pending();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].id, quit["requestId"].get<std::string>());
    EXPECT_EQ(pending[0].kind, "pid");
    EXPECT_EQ(pending[0].pid, target);
    EXPECT_EQ(pending[0].note,
              "test cleanup --token \u2022\u2022\u2022 db postgres://app:\u2022\u2022\u2022@localhost/app");
    EXPECT_EQ(out["fraction"]["isError"], true) << out["fraction"].dump();

    const auto entries = MCPRequestLog(data()).entries(Timestamp::now());
    std::vector<std::string> tools;
    for (const auto& e : entries)
        tools.push_back(e.tool);
    EXPECT_EQ(tools,
              (std::vector<std::string>{"status", "ports", "agents", "safety", "request_quit", "safety"}));
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[4].result, "needs confirmation " + pending[0].id);
    EXPECT_EQ(entries[5].result, "error");
}

TEST_F(McpSdkLive, OffPathWithTheOfficialClient) {
    switchOn(false);
    const Json out = runPeer(home.path(), {"off"});
    ASSERT_EQ(out.value("ok", false), true) << out.dump();
    EXPECT_EQ(out["off"]["isError"], true);
    EXPECT_EQ(out["off"]["text"], "MCP is off in Havlorn. Turn it on in Settings, then try again.");
    const auto entries = MCPRequestLog(data()).entries(Timestamp::now());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].summary, "off");
}

} // namespace
} // namespace havlorn
