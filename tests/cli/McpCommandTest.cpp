// `havlorn mcp` end to end over pipes: replies in the framing of each
// request, nothing on standard output before a request, exit 0 when standard
// input closes, the off path, log rotation at start, the inbox kept aside,
// oversized messages and a closed standard output.
#include "cli/support/ToolChild.h"

#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/mcp/MCPQuitInbox.h"
#include "HavlornLogic/mcp/MCPRequestLog.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives a test its own home folder and starts the server in it. What a test writes through data()
// lies under the XDG_DATA_HOME that start() hands to the child, so both sides work on the same
// files. Tests declare the run before the child, so the child is destroyed while the folder still
// exists.
struct McpRun {
    test::TempDir home;
    fs::path data() const { return home / "data" / "Havlorn"; }

    // Replaces the whole settings file, also while a server is running, which is how a test flips
    // the switch in the middle of a session. It creates the data folder too, so tests that write
    // other files there call it first.
    void switchOn(bool on) {
        fs::create_directories(data());
        atomicWrite(data() / "settings.json",
                    on ? R"({"mcp":{"enabled":true},"other":1})" : R"({"mcp":{"enabled":false}})");
    }
    // Must be filled before start(), which copies it into the child's environment.
    std::map<std::string, std::string> extraEnvironment;

    std::unique_ptr<test::ToolChild> start() {
        std::map<std::string, std::string> env{{"HOME", home.path().string()},
                                               {"XDG_DATA_HOME", (home / "data").string()},
                                               {"PATH", "/usr/bin:/bin"}};
        // insert() keeps a key that is already present, so extraEnvironment can add variables but
        // can't replace HOME, XDG_DATA_HOME or PATH.
        env.insert(extraEnvironment.begin(), extraEnvironment.end());
        return std::make_unique<test::ToolChild>(std::vector<std::string>{"mcp"}, env, home / "stderr");
    }
};

// A process of this user for a quit request to name: sleep, once it runs
// as sleep and no longer as a copy of the test.
struct Sleeper {
    // The initializer forks before the constructor body runs, so parent and child both enter that
    // body; the child sees 0 there and becomes sleep, or leaves by _exit without running the
    // test's own cleanup.
    pid_t pid = ::fork();
    Sleeper() {
        if (pid == 0) {
            ::execl("/bin/sleep", "sleep", "60", nullptr);
            ::_exit(1);
        }
    }
    ~Sleeper() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    // /proc/PID/cmdline begins with argv[0]. Until exec succeeds it still shows the test's command
    // line, so the prefix "sleep" marks the moment the pid can be named in a request. A failed
    // fork returns false without polling.
    bool started() const {
        return pid > 0 && test::waitUntil(
                              [&] {
                                  return readWholeFile("/proc/" + std::to_string(pid) + "/cmdline")
                                      .value_or("")
                                      .starts_with("sleep");
                              },
                              30s);
    }
};

// True from the first line feed on, whatever follows it; a test that expects two lines has to
// count them itself.
bool hasLine(const std::string& s) { return s.find('\n') != std::string::npos; }

// One header-framed reply complete in `s`.
bool hasFramed(const std::string& s) {
    // "Content-Length: " is 16 characters, so the digits run from there to the blank line. For
    // "Content-Length: 5\r\n\r\nhello", end is 17 and 17 + 4 + 5 = 26 bytes are needed; with
    // "hell" there are 25 and the reply is still incomplete. Bytes after the body don't matter.
    const auto end = s.find("\r\n\r\n");
    if (end == std::string::npos || !s.starts_with("Content-Length: ")) return false;
    return s.size() >= end + 4 + std::stoul(s.substr(16, end - 16));
}

// Takes everything after the blank line as the body, so the caller passes exactly one complete
// reply. Text that does not parse becomes a default Json, which then fails the caller's
// comparison.
Json body(const std::string& framed) {
    const auto end = framed.find("\r\n\r\n");
    return json::parse(framed.substr(end + 4)).value_or(Json());
}

// The length counts bytes, not characters, and no line feed follows the message: the next frame
// starts right after its last byte.
std::string frame(const std::string& message) {
    return "Content-Length: " + std::to_string(message.size()) + "\r\n\r\n" + message;
}

TEST(McpCommand, EachReplyComesInTheFramingOfItsRequest) {
    McpRun run;
    auto child = run.start();
    // Nothing on standard output before a request.
    EXPECT_EQ(child->readUntil([](const std::string& s) { return !s.empty(); }, 300ms), "");

    child->send(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
                "\n");
    const std::string line = child->readUntil(hasLine);
    ASSERT_TRUE(hasLine(line)) << line;
    // The first line feed is also the last byte, so the reply is a single line with nothing behind
    // it.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    // The request asked for 2025-06-18; the server answers with the version it speaks, not an echo
    // of the one asked for.
    EXPECT_EQ(json::parse(line).value()["result"]["protocolVersion"], "2024-11-05");
    // Clears the line reply from what was read. hasFramed wants its header at the very start, so
    // leftover text would keep it false.
    child->take();

    // Same connection, other framing: the server has to choose the framing per request, not once
    // per session. The string id must come back as a string.
    child->send(frame(R"({"jsonrpc":"2.0","id":"two","method":"tools/list"})"));
    const std::string framed = child->readUntil(hasFramed);
    ASSERT_TRUE(hasFramed(framed)) << framed;
    EXPECT_EQ(body(framed)["id"], "two");
    EXPECT_EQ(body(framed)["result"]["tools"].size(), 5u);
    child->take();

    // Stray text neither stalls the stream nor goes unanswered.
    child->send("hello\n\n{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"ping\"}\n");
    // Three lines go in and two replies come out: "hello" gets the parse error, the empty line
    // gets nothing and the ping gets its result. The exact comparison would show an extra answer
    // to the empty line.
    const std::string two =
        child->readUntil([](const std::string& s) { return std::count(s.begin(), s.end(), '\n') >= 2; });
    EXPECT_EQ(two,
              "{\"error\":{\"code\":-32700,\"message\":\"Parse error\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n"
              "{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":{}}\n");

    child->closeInput();
    EXPECT_EQ(child->wait(10s), 0);
}

// The whole output once the server has ended on the end of its input.
std::string everything(test::ToolChild& child) {
    // Input is closed first because the predicate below never asks to stop: reading goes on until
    // the output ends or the time bound passes. Output is read before the wait so the child can't
    // block on a full pipe. Nothing can be sent after this call.
    child.closeInput();
    const std::string out = child.readUntil([](const std::string&) { return false; });
    EXPECT_EQ(child.wait(std::chrono::seconds(30)), 0);
    return out;
}

TEST(McpCommand, AHeaderShapedLineIsAnsweredAndTheRequestsAfterItAreServed) {
    McpRun run;
    auto child = run.start();
    // "a: b" has the shape of a header, but no blank line ends a header block here. A server that
    // went on collecting headers would swallow both pings; instead the line gets a parse error of
    // its own.
    child->send("a: b\n"
                R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                "\n"
                R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
                "\n");
    EXPECT_EQ(everything(*child),
              "{\"error\":{\"code\":-32700,\"message\":\"Parse error\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n"
              "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n"
              "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
}

TEST(McpCommand, AFinalRequestWithoutALineFeedIsServed) {
    McpRun run;
    auto child = run.start();
    // The second ping has no line feed, so the end of input, which everything() brings about, is
    // the only sign that it is complete.
    child->send(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                "\n"
                R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
    EXPECT_EQ(everything(*child), "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n"
                                  "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
}

// What a header-framed client reads from the output: every reply's body, or
// nullopt when the output holds anything but framed replies.
std::optional<std::vector<Json>> framedReplies(std::string out) {
    // The text is taken by value because the loop eats it from the front. Empty output gives an
    // empty list, not nullopt; a reply cut short at the end gives nullopt.
    std::vector<Json> replies;
    while (!out.empty()) {
        if (!hasFramed(out)) return std::nullopt;
        // stoul stops at the carriage return after the digits. For "Content-Length: 2\r\n\r\n{}"
        // the sum is 17 + 4 + 2 = 23, the offset at which the next reply starts.
        const auto end = out.find("\r\n\r\n") + 4 + std::stoul(out.substr(16));
        replies.push_back(body(out.substr(0, end)));
        out.erase(0, end);
    }
    return replies;
}

// A client that frames with headers the way editors do (a content type
// first, a signed length) reads nothing but framed replies, and a block
// without a usable length gets no answer at all.
TEST(McpCommand, AHeaderFramedClientReadsOnlyFramedReplies) {
    McpRun run;
    auto child = run.start();
    const auto ping = [](int id) {
        return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})";
    };
    const std::string initialize =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})";
    child->send("Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length: " +
                std::to_string(initialize.size()) + "\r\n\r\n" + initialize);
    child->send("Content-Length: +" + std::to_string(ping(2).size()) + "\r\n\r\n" + ping(2));
    // Neither this block nor the next carries a body, so the following header starts right after
    // the blank line. The last ping shows that the server found its place again.
    child->send("Content-Length: -4\r\nContent-Type: x\r\n\r\n");
    child->send("Content-Length: 12a\r\n\r\n");
    child->send(frame(ping(3)));
    const std::string out = everything(*child);
    const auto replies = framedReplies(out);
    ASSERT_TRUE(replies) << out;
    // Five blocks were sent, and the two without a usable length add nothing, not even an error
    // reply.
    ASSERT_EQ(replies->size(), 3u) << out;
    EXPECT_EQ((*replies)[0]["id"], 1);
    EXPECT_EQ((*replies)[0]["result"]["protocolVersion"], "2024-11-05");
    EXPECT_EQ((*replies)[1], json::parse(R"({"id":2,"jsonrpc":"2.0","result":{}})").value());
    EXPECT_EQ((*replies)[2]["id"], 3);
}

// A full queue drops its oldest request to take the new one, and says so in
// the request log.
TEST(McpCommand, AFullQuitQueueDropsItsOldestRequestWithALogLine) {
    McpRun run;
    run.switchOn(true);
    const MCPQuitInbox inbox(run.data());
    // Fills the queue to its limit of 100 before the server starts, with ids old-0 to old-99 and
    // ports 20000 to 20099. The distinct ports let the log line be traced to one request.
    for (int i = 0; i < 100; ++i)
        inbox.enqueue(MCPQuitRequest{"old-" + std::to_string(i), Timestamp::now().wholeSeconds(), "port",
                                     std::nullopt, 20000 + i, std::nullopt, std::nullopt, "pending"});
    const Sleeper sleeping;
    ASSERT_TRUE(sleeping.started());
    const pid_t sleeper = sleeping.pid;
    auto child = run.start();
    child->send(
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"request_quit","arguments":{"pid":)" +
        std::to_string(sleeper) + "}}}\n");
    const std::string out = everything(*child);
    const auto reply = json::parse(out).value_or(Json());
    // The tool's answer is itself JSON, carried as text inside the reply, so it takes a second
    // parse.
    const auto answer =
        json::parse(reply["result"]["content"][0]["text"].get<std::string>()).value_or(Json());
    ASSERT_EQ(answer["accepted"], true) << out;

    const auto pending = inbox.pending();
    ASSERT_EQ(pending.size(), 100u);
    // The size stays 100: old-0 has gone from the front and the new request stands at the back
    // under the id the tool returned.
    EXPECT_EQ(pending.front().id, "old-1");
    EXPECT_EQ(pending.back().id, answer["requestId"].get<std::string>());
    bool logged = false;
    // Port 20000 belonged to old-0, so this entry has to be about the request that was dropped,
    // not the one just accepted.
    for (const auto& e : MCPRequestLog(run.data()).entries(Timestamp::now()))
        logged = logged || (e.summary == "port 20000" && e.result.starts_with("dropped"));
    EXPECT_TRUE(logged) << readWholeFile(MCPRequestLog(run.data()).url()).value_or("");
}

// A key of letters alone, or of letters of another script, is masked in the
// note before the inbox or the log sees it.
TEST(McpCommand, ANoteIsMaskedBeforeItIsQueuedOrLogged) {
    McpRun run;
    run.switchOn(true);
    const Sleeper sleeping;
    ASSERT_TRUE(sleeping.started());
    const pid_t sleeper = sleeping.pid;
    const std::string letters = "QWERTYuiopASDFGHjklZXCVBNmqwertYuiop";
    std::string cyrillic;
    // 33 letters of two UTF-8 bytes each, 66 bytes in all.
    for (int i = 0; i < 33; ++i)
        cyrillic += "\u0436";
    auto child = run.start();
    child->send(
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"request_quit","arguments":{"pid":)" +
        std::to_string(sleeper) + R"(,"note":"stuck, key )" + letters + " and " + cyrillic +
        R"( thanks"}}})" + "\n");
    const std::string out = everything(*child);
    const auto reply = json::parse(out).value_or(Json());
    const auto answer =
        json::parse(reply["result"]["content"][0]["text"].get<std::string>()).value_or(Json());
    ASSERT_EQ(answer["accepted"], true) << out;

    const auto pending = MCPQuitInbox(run.data()).pending();
    ASSERT_EQ(pending.size(), 1u);
    // Both runs, 36 and 33 letters long, shrink to the same three bullets, so the mask does not
    // give away the length. The words around them stay.
    EXPECT_EQ(pending.front().note, "stuck, key \u2022\u2022\u2022 and \u2022\u2022\u2022 thanks");
    for (const fs::path& file : {MCPQuitInbox(run.data()).url(), MCPRequestLog(run.data()).url()}) {
        const std::string text = readWholeFile(file).value_or("");
        // A missing file also reads as empty here and would pass the two searches below without
        // proving anything.
        EXPECT_FALSE(text.empty()) << file;
        EXPECT_EQ(text.find(letters), std::string::npos) << file << ": " << text;
        // Looks for the first 20 bytes, which are 10 whole letters, so a key masked only in its
        // later part would be found as well.
        EXPECT_EQ(text.find(cyrillic.substr(0, 20)), std::string::npos) << file << ": " << text;
    }
}

TEST(McpCommand, OffPathAnswersTheOffMessageAndLogsOneLine) {
    McpRun run;
    run.switchOn(false);
    // An old entry and garbage go at start: the log is rotated.
    const MCPRequestLog log(run.data());
    // An entry 40 days old. It and the garbage line are written before start(), since the rotation
    // happens when the server starts.
    log.append(MCPLogEntry{Timestamp::now() - 40 * 86400.0, "status", "status", "ok"});
    appendLine(run.data(), MCPRequestLog::fileName, "garbage");

    auto child = run.start();
    child->send(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"status","arguments":{}}})"
                "\n");
    const auto reply = json::parse(child->readUntil(hasLine)).value_or(Json());
    // Being off is reported as a tool result with isError set, not as a JSON-RPC error.
    EXPECT_TRUE(reply["result"]["isError"].get<bool>());
    EXPECT_EQ(reply["result"]["content"][0]["text"],
              "MCP is off in Havlorn. Turn it on in Settings, then try again.");
    child->closeInput();
    EXPECT_EQ(child->wait(10s), 0);

    const std::string bytes = readWholeFile(log.url()).value_or("");
    const auto lines = splitLines(bytes);
    // Without the rotation there would be three lines; the one left is the entry for the refused
    // call. The server has exited by now, so the file no longer changes.
    ASSERT_EQ(lines.size(), 1u);
    const auto entry = MCPLogEntry::fromJson(json::parse(lines[0]).value());
    EXPECT_EQ(entry.tool, "status");
    EXPECT_EQ(entry.summary, "off");
    EXPECT_EQ(entry.result, "MCP is off");
}

TEST(McpCommand, SwitchIsReadAgainBeforeEveryCall) {
    McpRun run;
    auto child = run.start();
    // Linux pids stay below 4,194,304, so this number can't name a running process and the verdict
    // doesn't depend on the machine.
    const std::string call =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"safety","arguments":{"pid":2147483000}}})"
        "\n";
    child->send(call);
    EXPECT_TRUE(
        json::parse(child->readUntil(hasLine)).value()["result"]["isError"].get<bool>()); // no settings: off
    child->take();
    // A file that cannot be read keeps MCP off, but says so rather than
    // telling the agent the user switched it off; standard error says it once.
    fs::create_directories(run.data());
    // The text says enabled, but the trailing comma makes it invalid JSON; a lenient reader would
    // switch MCP on here.
    atomicWrite(run.data() / "settings.json", R"({"mcp":{"enabled":true},})");
    // Two calls get the same full explanation, while the comparison of standard error at the end
    // allows a single line for both.
    for (int i = 0; i < 2; ++i) {
        child->send(call);
        const auto off = json::parse(child->readUntil(hasLine)).value();
        EXPECT_TRUE(off["result"]["isError"].get<bool>());
        EXPECT_EQ(
            off["result"]["content"][0]["text"],
            "Havlorn can't tell whether MCP is on: settings.json cannot be read (it is not valid JSON). "
            "Fix the file, or switch MCP on again in Havlorn's Settings, then try again.");
        child->take();
    }
    run.switchOn(true);
    child->send(call);
    const auto on = json::parse(child->readUntil(hasLine)).value();
    EXPECT_FALSE(on["result"]["isError"].get<bool>());
    EXPECT_EQ(json::parse(on["result"]["content"][0]["text"].get<std::string>()).value()["verdict"],
              "leaveAlone");
    child->closeInput();
    EXPECT_EQ(child->wait(10s), 0);
    // Compares the whole file, so the first call, made with no settings file at all, must have
    // written nothing there either.
    EXPECT_EQ(readWholeFile(run.home / "stderr").value_or(""),
              "havlorn mcp: settings.json cannot be read (it is not valid JSON); MCP stays off until it is "
              "fixed.\n");
}

TEST(McpCommand, AnUnreadableInboxIsKeptAsideBeforeANewQueue) {
    McpRun run;
    run.switchOn(true);
    atomicWrite(run.data() / "mcp-inbox.json", "[{\"id\": broken");
    const Sleeper sleeping;
    ASSERT_TRUE(sleeping.started());
    const pid_t sleeper = sleeping.pid;
    auto child = run.start();
    child->send(
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"request_quit","arguments":{"pid":)" +
        std::to_string(sleeper) + "}}}\n");
    const auto reply = json::parse(child->readUntil(hasLine)).value_or(Json());
    const auto answer =
        json::parse(reply["result"]["content"][0]["text"].get<std::string>()).value_or(Json());
    EXPECT_EQ(answer["accepted"], true) << reply.dump();
    child->closeInput();
    EXPECT_EQ(child->wait(10s), 0);

    int badCopies = 0;
    for (const auto& e : fs::directory_iterator(run.data())) {
        // The rest of the name varies, so the copy is found by its prefix. Its bytes must equal
        // the broken file, and there must be exactly one.
        if (e.path().filename().string().starts_with("mcp-inbox.json.bad-")) {
            ++badCopies;
            EXPECT_EQ(readWholeFile(e.path()), "[{\"id\": broken");
        }
    }
    EXPECT_EQ(badCopies, 1);
    const auto pending = MCPQuitInbox(run.data()).pending();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].pid, sleeper);
    EXPECT_EQ(pending[0].kind, "pid");
}

// One session sees a changed signature file from its next call on; a file
// that does not decode leaves the signatures read before in force, with a
// note on standard error.
TEST(McpCommand, AChangedSignatureFileIsUsedFromTheNextCall) {
    McpRun run;
    run.switchOn(true);
    // The pid in the name keeps processes of another test run from matching the signature.
    const std::string probe = "havlorn-probe-" + std::to_string(::getpid());
    const auto rootNamed = [](const std::string& name) {
        return R"({"version": 1, "agentRoots": [{"id": "probe", "agent": "Probe", "kind": "agent", )"
               R"("exeBasenames": [")" +
               name +
               R"("], "exePathContains": [], "argvPatterns": [], "verified": true}], "ghosts": [], )"
               R"("devServers": [], "envHints": [], "pathHints": []})";
    };
    const auto signatures = run.home / "signatures.json";
    atomicWrite(signatures, rootNamed("nothing-runs-under-this-name"));
    // Has to precede start(); later changes go through the file's contents, never its path.
    run.extraEnvironment["HAVLORN_SIGNATURES"] = signatures.string();

    // An agent of our own: sleep with the probe's name as argv[0].
    const pid_t agent = ::fork();
    if (agent == 0) {
        ::execl("/bin/sleep", probe.c_str(), "60", nullptr);
        ::_exit(1);
    }
    // The command line begins with the probe name only after exec, so waiting for it keeps the
    // first listing from meeting a copy of the test instead of the agent.
    const auto cmdline = "/proc/" + std::to_string(agent) + "/cmdline";
    ASSERT_TRUE(test::waitUntil([&] { return readWholeFile(cmdline).value_or("").starts_with(probe); }, 30s));

    auto child = run.start();
    int id = 0;
    // Asks for the sessions once and returns their pids. It drops the previous reply first;
    // otherwise hasLine would be true at once and the old answer would be read again.
    const auto sessionPIDs = [&] {
        child->take();
        child->send(R"({"jsonrpc":"2.0","id":)" + std::to_string(++id) +
                    R"(,"method":"tools/call","params":{"name":"agents","arguments":{}}})"
                    "\n");
        const auto reply = json::parse(child->readUntil(hasLine)).value_or(Json());
        const auto document =
            json::parse(reply["result"]["content"][0]["text"].get<std::string>()).value_or(Json());
        std::vector<std::int64_t> pids;
        for (const auto& session : document["sessions"])
            pids.push_back(session["pid"].get<std::int64_t>());
        return pids;
    };
    const std::vector<std::int64_t> none;
    const std::vector<std::int64_t> theAgent{agent};

    // The agent runs throughout, so a changed answer comes from the file alone: no match gives
    // none, the probe name gives the agent, the undecodable file must still give the agent, and a
    // valid file without a match gives none again. That last step shows the bad file did not stop
    // later reloads.
    EXPECT_EQ(sessionPIDs(), none);
    atomicWrite(signatures, rootNamed(probe));
    EXPECT_EQ(sessionPIDs(), theAgent);
    atomicWrite(signatures, "{ not json");
    EXPECT_EQ(sessionPIDs(), theAgent);
    atomicWrite(signatures, rootNamed("nothing-runs-under-this-name"));
    EXPECT_EQ(sessionPIDs(), none);

    child->closeInput();
    EXPECT_EQ(child->wait(10s), 0);
    ::kill(agent, SIGKILL);
    ::waitpid(agent, nullptr, 0);
    const std::string diagnostics = readWholeFile(run.home / "stderr").value_or("");
    EXPECT_NE(diagnostics.find("signatures read before"), std::string::npos) << diagnostics;
    EXPECT_NE(diagnostics.find(signatures.string()), std::string::npos) << diagnostics;
}

TEST(McpCommand, OversizedMessageIsAnsweredAndTheServerGoesOn) {
    McpRun run;
    auto child = run.start();
    // One byte over 16 MiB, 16,777,217 in all.
    const std::size_t n = 16u * 1024 * 1024 + 1;
    child->send("Content-Length: " + std::to_string(n) + "\r\n\r\n");
    const std::string chunk(1 << 20, ' ');
    // Sends sixteen full chunks of 1 MiB and then a single byte. The full announced length has to
    // go out, or the ping's header would be counted as part of the oversized body.
    for (std::size_t sent = 0; sent < n;) {
        const std::size_t part = std::min(chunk.size(), n - sent);
        ASSERT_TRUE(child->send(std::string_view(chunk).substr(0, part)));
        sent += part;
    }
    child->send(frame(R"({"jsonrpc":"2.0","id":9,"method":"ping"})"));
    // Unlike framedReplies, this accepts an unfinished tail, because it also runs as the stop
    // condition while output is still arriving.
    const auto replies = [](std::string s) {
        std::vector<Json> out;
        while (hasFramed(s)) {
            const auto end = s.find("\r\n\r\n") + 4 + std::stoul(s.substr(16));
            out.push_back(body(s.substr(0, end)));
            s.erase(0, end);
        }
        return out;
    };
    const auto both = replies(child->readUntil([&](const std::string& s) { return replies(s).size() >= 2; }));
    ASSERT_EQ(both.size(), 2u) << child->received();
    // JSON-RPC's "Invalid Request" code. The id is null, as the spaces sent as the body hold none.
    EXPECT_EQ(both[0]["error"]["code"], -32600);
    EXPECT_TRUE(both[0]["id"].is_null()) << both[0].dump();
    EXPECT_EQ(both[1]["id"], 9);
    child->closeInput();
    EXPECT_EQ(child->wait(10s), 0);
}

// Arguments nested 105,000 levels deep (a 630 KB line) once ended the
// server with a segfault; now each such call is refused with its id and the
// requests after it on the same connection are served.
TEST(McpCommand, ArgumentsNestedTooDeepAreRefusedAndTheNextRequestIsServed) {
    McpRun run;
    run.switchOn(true);
    auto child = run.start();
    const std::size_t depth = 105'000;
    // The brackets balance, so this is valid JSON and its depth is the sole ground for refusal.
    const std::string deep = std::string(depth, '[') + std::string(depth, ']');
    child->send(
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"status","arguments":{"a":)" +
        deep + "}}}\n");
    child->send(
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"safety","arguments":{"port":)" +
        deep + "}}}\n");
    child->send(R"({"jsonrpc":"2.0","id":3,"method":"ping"})"
                "\n");
    const auto refused = [](int id) {
        return R"({"error":{"code":-32602,"message":"Invalid params: nested deeper than 512 levels"},"id":)" +
               std::to_string(id) + R"(,"jsonrpc":"2.0"})" + "\n";
    };
    EXPECT_EQ(everything(*child), refused(1) + refused(2) + R"({"id":3,"jsonrpc":"2.0","result":{}})" + "\n");
}

TEST(McpCommand, AClosedStandardOutputEndsTheServerWithoutASignal) {
    McpRun run;
    auto child = run.start();
    // Closed before the ping is sent, so the reply meets a pipe without a reader. That raises
    // SIGPIPE, which by default kills the writer; an exit code of 0 shows that the server ended by
    // itself.
    child->closeOutput();
    child->send(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                "\n");
    child->closeInput();
    EXPECT_EQ(child->wait(10s), 0);
}

} // namespace
} // namespace havlorn
