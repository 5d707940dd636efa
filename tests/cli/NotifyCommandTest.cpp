// End-to-end tests of `havlorn notify`: the built tool, run the way agent
// hooks run it, writing into a private XDG_DATA_HOME.
#include "HavlornLogic/agent-events/AgentEventInbox.h"
#include "HavlornLogic/mcp/MCPHeartbeat.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace havlorn {
namespace {

namespace fs = std::filesystem;

// Owns a directory with a unique name from construction to destruction. Each test takes one as its
// data home, so the inbox of one run cannot be seen by another.
class TempDir {
  public:
    TempDir() {
        // mkdtemp writes the name it picks over the six X's, so the pattern has to be a writable
        // string and not a literal.
        std::string pattern = (fs::temp_directory_path() / "havlorn-notify-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code form reports a failed removal through ec, where the plain form would
        // throw out of a destructor.
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

struct Result {
    // Stays -1 until wait() has given a code, and -1 matches none of the exit codes the tests
    // expect (0, 1 and 64).
    int exitCode = -1;
    std::string out;
    std::string err;
};

// When readWholeFile has nothing to give, the result is the empty string, so an absent file and an
// empty one look alike here. Tests that need the difference ask fs::exists.
std::string slurp(const fs::path& path) { return readWholeFile(path).value_or(""); }

std::string fixture(const std::string& name) {
    return slurp(fs::path(HAVLORN_FIXTURES_DIR) / "hooks" / name);
}

// Starts the tool with `args`, `input` piped into its standard input and
// XDG_DATA_HOME set to dataHome; returns its pid. Output goes to files under
// `scratch`.
pid_t start(const std::vector<std::string>& args, const std::string& input, const fs::path& dataHome,
            const fs::path& scratch) {
    // A tool that exits without reading (a usage error) must not kill the test.
    std::signal(SIGPIPE, SIG_IGN);
    // The parent writes to pipeFds[1] and the child reads from pipeFds[0]. Both sides close the
    // end they do not use: a child that kept its copy of the write end would never see the end of
    // its own standard input.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid != 0) {
        ::close(pipeFds[0]);
        // Payloads are far below the pipe's buffer, so this never waits on the child.
        std::size_t written = 0;
        // One write may take less than was asked, hence the loop. If the tool has already gone,
        // write returns -1 because SIGPIPE is ignored, and the rest of the input is dropped. A
        // failed fork (-1) skips the loop and is returned as it is.
        while (pid > 0 && written < input.size()) {
            const ssize_t n = ::write(pipeFds[1], input.data() + written, input.size() - written);
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        ::close(pipeFds[1]);
        return pid;
    }
    ::close(pipeFds[1]);
    const int outFd = ::open((scratch / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFd = ::open((scratch / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // 120 and 121 (execv failed) are codes no test expects, so a broken setup shows up as a wrong
    // exit code. _exit leaves out the exit handlers and buffered output that the child copied from
    // the test process.
    if (outFd < 0 || errFd < 0) ::_exit(120);
    ::dup2(pipeFds[0], 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    // execv wants pointers to writable characters, which the const args cannot give. argv only
    // points into tool and copy, so both must stay alive and unchanged until execv; argv[0] is the
    // tool's path and a null pointer ends the list.
    std::string tool = HAVLORN_CLI_PATH;
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    argv.push_back(tool.data());
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(tool.c_str(), argv.data());
    ::_exit(121);
}

// Blocks until the tool ends. A tool ended by a signal has no exit status and gives -1.
int wait(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The output files live in a directory of their own, so they do not mix with what the tool writes
// under dataHome. They are read after wait(), when the tool has finished writing, and before
// scratch deletes them on return.
Result run(const std::vector<std::string>& args, const std::string& input, const fs::path& dataHome) {
    TempDir scratch;
    Result r;
    r.exitCode = wait(start(args, input, dataHome, scratch.path()));
    r.out = slurp(scratch.path() / "stdout");
    r.err = slurp(scratch.path() / "stderr");
    return r;
}

fs::path inboxFile(const fs::path& dataHome) { return dataHome / "Havlorn" / "agent-events.jsonl"; }

// Reads the inbox without draining it, so the file stays as the tool left it. A line that is no
// JSON object fails the test and is left out of the result; a missing inbox gives no events.
std::vector<AgentEvent> lines(const fs::path& dataHome) {
    std::vector<AgentEvent> events;
    const std::string bytes = slurp(inboxFile(dataHome));
    for (const auto line : splitLines(bytes)) {
        const auto value = json::parseObject(line);
        EXPECT_TRUE(value) << line;
        if (value) events.push_back(agentEventFromJson(*value));
    }
    // Without a final newline the next event appended would run into this one on the same line.
    EXPECT_TRUE(bytes.empty() || bytes.back() == '\n');
    return events;
}

unsigned mode(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100600
    // becomes 0600.
    return st.st_mode & 07777;
}

TEST(NotifyCommand, ClaudeCodeStopPayloadBecomesOneLine) {
    TempDir home;
    // Cut to whole seconds so that an event time stored without its fraction still passes: an
    // event at 10.7 s kept as 10 would compare as earlier than a start of 10.2.
    const Timestamp before = Timestamp::now().wholeSeconds();
    const Result r = run({"notify", "--agent", "claude-code", "--pid", "123"},
                         fixture("claude-code-stop.json"), home.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");

    const std::string bytes = slurp(inboxFile(home.path()));
    // Counted on the raw bytes, so a blank or broken extra line would show even if parsing passed
    // over it.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 1);
    const auto events = lines(home.path());
    ASSERT_EQ(events.size(), 1u);
    const AgentEvent& e = events[0];
    EXPECT_EQ(e.agent, "Claude Code");
    EXPECT_EQ(e.kind, AgentEventKind::finished);
    EXPECT_EQ(e.pid, 123);
    EXPECT_EQ(e.cwd, "/home/dev/api");
    EXPECT_EQ(e.sessionID, "0b6e3d4a-51c2-4a8e-9a53-5f0c6c2b7e11");
    EXPECT_GE(e.time, before);
    EXPECT_LE(e.time, Timestamp::now());
    EXPECT_EQ(mode(inboxFile(home.path())), 0600u);
    EXPECT_EQ(mode(home.path() / "Havlorn"), 0700u);
}

TEST(NotifyCommand, CodexPayloadIsTheLastArgument) {
    TempDir home;
    const Result r =
        run({"notify", "--agent", "codex", fixture("codex-agent-turn-complete.json")}, "", home.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const auto events = lines(home.path());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].agent, "Codex");
    EXPECT_EQ(events[0].sessionID, "019a2c4e-7f3b-7d21-9c1e-2b8f0d3a4e55");
    EXPECT_FALSE(events[0].pid);

    // Still the last argument after a --pid that lost its value.
    TempDir other;
    const Result late =
        run({"notify", "--agent", "codex", "--pid", R"({"type":"approval-requested"})"}, "", other.path());
    EXPECT_EQ(late.exitCode, 0) << late.err;
    const auto lateEvents = lines(other.path());
    ASSERT_EQ(lateEvents.size(), 1u);
    EXPECT_EQ(lateEvents[0].kind, AgentEventKind::needsApproval);
}

TEST(NotifyCommand, PayloadsThatAreNoEventAppendNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
    };
    // The first payload is well-formed but of a kind that is not recorded. The others are text
    // that is not JSON, no input, no payload argument (the last argument is then the agent's own
    // name), an unrecorded type, and JSON that is an array. All of them must still exit 0, so that
    // a hook does not fail over them.
    const Case cases[] = {
        {{"notify", "--agent", "claude-code", "--pid", "5"}, fixture("claude-code-pre-tool-use.json")},
        {{"notify", "--agent", "claude-code"}, "not json at all"},
        {{"notify", "--agent", "claude-code"}, ""},
        {{"notify", "--agent", "codex"}, ""},
        {{"notify", "--agent", "codex", R"({"type":"session-start"})"}, ""},
        {{"notify", "--agent", "codex", "[1,2]"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back() + " / " + c.input.substr(0, 40));
        TempDir home;
        const Result r = run(c.args, c.input, home.path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "");
        // Stronger than finding no lines: the inbox must not even have been created.
        EXPECT_FALSE(fs::exists(inboxFile(home.path())));
    }
}

TEST(NotifyCommand, BadOrMissingPidLeavesThePidAbsent) {
    // A pid counts when the whole text is a positive number that fits 32 bits. So 2147483647 is
    // kept, while 99999999999 is too large, 12x has a trailing letter, and 0 and -5 are not
    // positive. A bad pid costs the event its pid, not its place in the inbox.
    const std::pair<std::vector<std::string>, std::optional<std::int32_t>> cases[] = {
        {{"--pid", "abc"}, std::nullopt},
        {{"--pid", ""}, std::nullopt},
        {{"--pid", "-5"}, std::nullopt},
        {{"--pid", "0"}, std::nullopt},
        {{"--pid", "12x"}, std::nullopt},
        {{"--pid", "99999999999"}, std::nullopt},
        {{"--pid"}, std::nullopt},
        {{}, std::nullopt},
        {{"--pid=77"}, 77},
        {{"--pid", "2147483647"}, 2147483647},
    };
    for (const auto& [pidArgs, expected] : cases) {
        TempDir home;
        std::vector<std::string> args = {"notify", "--agent", "claude-code"};
        // The pid arguments go last so that a lone --pid ends the command line with no value after
        // it.
        args.insert(args.end(), pidArgs.begin(), pidArgs.end());
        const Result r = run(args, fixture("claude-code-stop.json"), home.path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const auto events = lines(home.path());
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].pid, expected) << (pidArgs.empty() ? "(none)" : pidArgs.back());
    }

    // `--pid $PPID` with an empty variable, before the other options.
    TempDir home;
    // If --pid took --agent as its value, no agent would be left and the run would end as a usage
    // error instead of recording the event.
    const Result r =
        run({"notify", "--pid", "--agent", "claude-code"}, fixture("claude-code-stop.json"), home.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto events = lines(home.path());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].pid);
}

TEST(NotifyCommand, WriteFailureIsOneLineOnStandardErrorAndExit1) {
    TempDir home;
    // A regular file where the Havlorn folder should be fails even as root.
    std::ofstream(home.path() / "Havlorn") << "in the way";
    Result r = run({"notify", "--agent", "claude-code", "--pid", "1"}, fixture("claude-code-stop.json"),
                   home.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // rfind with position 0 can match at the very start alone, so this is a test for the prefix.
    EXPECT_EQ(r.err.rfind("havlorn notify: ", 0), 0u) << r.err;

    // The lock file cannot be opened: the permission error, same shape.
    TempDir other;
    // This makes agent-events.lock itself a folder, which cannot be opened for writing. The tool
    // must then give up and not append without the lock.
    fs::create_directories(other.path() / "Havlorn" / "agent-events.lock");
    r = run({"notify", "--agent", "codex", R"({"type":"approval-requested"})"}, "", other.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(inboxFile(other.path())));
}

TEST(NotifyCommand, PayloadAboveOneMebibyteIsRefusedWithOneLineAndExit0) {
    // A valid Stop event padded past the bound: nothing of it is recorded.
    std::string stop = fixture("claude-code-stop.json");
    // Drops whatever follows the closing brace, so that the brace is the last byte and padded()
    // can cut it off by length.
    stop.erase(stop.find_last_of('}') + 1);
    const auto padded = [&](std::size_t total) {
        std::string padding = ",\"padding\":\"";
        // The bytes that are not filler: the payload without its brace, the key, and the two
        // closing characters. For a 100-byte payload that is 99 + 12 + 2 = 113, so a total of
        // 1048577 takes 1048464 x's. It must be worked out before padding grows.
        const std::size_t fixed = stop.size() - 1 + padding.size() + 2;
        padding.append(total - fixed, 'x');
        return stop.substr(0, stop.size() - 1) + padding + "\"}";
    };
    const std::size_t oneMebibyte = 1 << 20;

    TempDir big;
    const Result refused = run({"notify", "--agent", "claude-code"}, padded(oneMebibyte + 1), big.path());
    EXPECT_EQ(refused.exitCode, 0);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_EQ(refused.err.rfind("havlorn notify: ", 0), 0u) << refused.err;
    EXPECT_FALSE(fs::exists(inboxFile(big.path())));

    TempDir fits;
    // Exactly 1048576 bytes is still accepted; the run above had one byte more. Together they pin
    // the bound.
    const Result kept = run({"notify", "--agent", "claude-code"}, padded(oneMebibyte), fits.path());
    EXPECT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_EQ(lines(fits.path()).size(), 1u);
}

TEST(NotifyCommand, ALinkInTheApplicationFolderIsRefusedAndItsTargetLeftAlone) {
    for (const char* linked : {"agent-events.jsonl", "agent-events.lock"}) {
        SCOPED_TRACE(linked);
        TempDir home;
        fs::create_directories(home.path() / "Havlorn");
        const fs::path outside = home.path() / "system-file";
        std::ofstream(outside) << "root:x:0:0\n";
        fs::create_symlink(outside, home.path() / "Havlorn" / linked);
        const Result r = run({"notify", "--agent", "claude-code", "--pid", "1"},
                             fixture("claude-code-stop.json"), home.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(linked), std::string::npos) << r.err;
        EXPECT_EQ(slurp(outside), "root:x:0:0\n");
        // The link must still be there too: replacing it with a fresh file would also have left
        // the target unchanged.
        EXPECT_TRUE(fs::is_symlink(home.path() / "Havlorn" / linked));
    }
}

TEST(NotifyCommand, UsageErrorsNeverExitWith2) {
    const std::vector<std::string> cases[] = {
        {"notify"},
        {"notify", "--agent"},
        {"notify", "--agent", "cursor"},
        {"notify", "--agent", "claude-code", "--bogus"},
    };
    for (const auto& args : cases) {
        TempDir home;
        // The payload is one that would be recorded, so a missing inbox is due to the arguments.
        const Result r = run(args, fixture("claude-code-stop.json"), home.path());
        EXPECT_EQ(r.exitCode, 64) << args.back();
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(inboxFile(home.path())));
    }
}

TEST(NotifyCommand, ConcurrentHooksEachLeaveOneWholeLine) {
    TempDir home;
    constexpr int kHooks = 16;
    // Tools running together need separate directories because start() uses fixed output names.
    // They are held by pointer because a growing vector would copy a TempDir and destroy the old
    // one, deleting a directory still in use.
    std::vector<std::unique_ptr<TempDir>> scratch;
    std::vector<pid_t> pids;
    for (int i = 0; i < kHooks; ++i) {
        scratch.push_back(std::make_unique<TempDir>());
        pids.push_back(start({"notify", "--agent", "claude-code", "--pid", std::to_string(1000 + i)},
                             fixture("claude-code-permission.json"), home.path(), scratch.back()->path()));
    }
    // Waiting begins once all the tools are started, so that their appends can overlap.
    for (const pid_t pid : pids)
        EXPECT_EQ(wait(pid), 0);

    const auto events = AgentEventInbox(home.path() / "Havlorn").drain(Timestamp::now());
    std::set<std::int32_t> pidsSeen;
    std::set<std::string> ids;
    for (const auto& e : events) {
        EXPECT_EQ(e.kind, AgentEventKind::needsApproval);
        // A missing pid counts as 0, so two events that lost theirs would shrink the set and fail
        // the size check below.
        pidsSeen.insert(e.pid.value_or(0));
        ids.insert(e.id);
    }
    EXPECT_EQ(events.size(), static_cast<std::size_t>(kHooks));
    EXPECT_EQ(pidsSeen.size(), static_cast<std::size_t>(kHooks));
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kHooks));
}

// Fills the inbox just past its cut with events a drain would still deliver,
// as a burst the application has not drained yet leaves it; their ids.
std::set<std::string> fillPastTheCut(const AgentEventInbox& inbox) {
    std::set<std::string> ids;
    while (!inbox.looksFull()) {
        // The set grows by one a round, giving waiting-0, waiting-1 and so on. Pid 7 marks these
        // events as filler, apart from those the tool writes.
        AgentEvent e("waiting-" + std::to_string(ids.size()), Timestamp::now(), "Claude Code",
                     AgentEventKind::finished, std::nullopt, "/home/dev/api", 7, std::nullopt);
        ids.insert(e.id);
        inbox.append(e);
    }
    return ids;
}

// Many hooks at once against an inbox past its cut, with the application
// draining: every event a call accepted (exit 0) comes out of a drain
// exactly once, and one it could not keep is said on standard error and
// counted by the drain. Nothing goes without a word.
TEST(NotifyCommand, ABurstWhileTheAppDrainsLosesNoEventSilently) {
    TempDir home;
    const fs::path dir = home.path() / "Havlorn";
    const AgentEventInbox inbox(dir);
    MCPHeartbeat::write(dir, Timestamp::now()); // the application runs
    const std::set<std::string> waiting = fillPastTheCut(inbox);

    constexpr int kCalls = 120;
    constexpr int kAtOnce = 20;
    // The scratch directory is kept until the final checks, which read the standard error of
    // refused calls.
    struct Call {
        std::unique_ptr<TempDir> scratch;
        int exitCode = -1;
    };
    std::map<pid_t, int> running; // tool pid -> the --pid it was given
    std::map<int, Call> calls;
    std::map<std::string, int> drainedIds;
    std::map<std::int32_t, int> drainedPids;
    std::uint64_t lost = 0;
    // Counts deliveries per id and per pid, so a second delivery shows as 2. Each drain reports
    // its own losses in n, which are added up here.
    const auto drain = [&] {
        std::uint64_t n = 0;
        for (const auto& e : inbox.drain(Timestamp::now(), &n)) {
            ++drainedIds[e.id];
            if (e.pid != 7) ++drainedPids[e.pid.value_or(0)];
        }
        lost += n;
    };
    int started = 0;
    while (started < kCalls || !running.empty()) {
        while (started < kCalls && static_cast<int>(running.size()) < kAtOnce) {
            const int hookPid = 10000 + started++;
            Call& call = calls[hookPid];
            call.scratch = std::make_unique<TempDir>();
            const pid_t pid = start({"notify", "--agent", "claude-code", "--pid", std::to_string(hookPid)},
                                    fixture("claude-code-stop.json"), home.path(), call.scratch->path());
            ASSERT_GT(pid, 0);
            running[pid] = hookPid;
        }
        // The application drains a full inbox on its next round.
        if (inbox.looksFull()) drain();
        int status = 0;
        // Does not block, because the tools may be waiting for room that this same loop has to
        // make by draining.
        const pid_t done = ::waitpid(-1, &status, WNOHANG);
        if (done > 0 && running.count(done)) {
            calls[running[done]].exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            running.erase(done);
        } else if (done <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    drain();

    for (const auto& id : waiting)
        EXPECT_EQ(drainedIds[id], 1) << id;
    int refused = 0;
    for (const auto& [hookPid, call] : calls) {
        // Looked up with find because [] would add an entry for a missing pid and inflate
        // drainedPids.size() in the last check.
        const auto it = drainedPids.find(hookPid);
        const int drainedTimes = it == drainedPids.end() ? 0 : it->second;
        if (call.exitCode == 0) {
            EXPECT_EQ(drainedTimes, 1) << "hook " << hookPid;
            continue;
        }
        ++refused;
        EXPECT_EQ(call.exitCode, 1) << "hook " << hookPid;
        EXPECT_EQ(drainedTimes, 0) << "hook " << hookPid;
        EXPECT_NE(slurp(call.scratch->path() / "stderr").find("was not kept"), std::string::npos);
    }
    EXPECT_EQ(lost, static_cast<std::uint64_t>(refused));
    // With 3 calls refused, 117 different pids must have been drained to make 120.
    EXPECT_EQ(drainedPids.size() + static_cast<std::size_t>(refused), static_cast<std::size_t>(kCalls));
}

// With the application not running a full inbox is not waited on: the event
// is refused at once, said, and counted for when the application starts.
TEST(NotifyCommand, AFullInboxWithoutTheAppRefusesTheEventAndSaysSo) {
    TempDir home;
    const AgentEventInbox inbox(home.path() / "Havlorn");
    const std::set<std::string> waiting = fillPastTheCut(inbox);
    const std::string before = slurp(inbox.url());

    const Result r = run({"notify", "--agent", "claude-code", "--pid", "5"}, fixture("claude-code-stop.json"),
                         home.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "havlorn notify: this event was not kept: the event inbox is full and Havlorn is not "
                     "running to empty it; it will tell how many events were lost when it starts\n");
    // The refused event must not push out or alter what was already waiting.
    EXPECT_EQ(slurp(inbox.url()), before);

    std::uint64_t lost = 0;
    std::set<std::string> drained;
    for (const auto& e : inbox.drain(Timestamp::now(), &lost))
        drained.insert(e.id);
    EXPECT_EQ(drained, waiting);
    EXPECT_EQ(lost, 1u);
}

} // namespace
} // namespace havlorn
