// `havlorn notify`: the front end that agent hooks run. It turns the agent's
// hook payload into an agent event and appends it to the inbox in the
// application-support folder, where the application picks it up.
//   havlorn notify --agent claude-code [--pid N]   payload on standard input
//   havlorn notify --agent codex [--pid N] PAYLOAD  payload as last argument
// Inside a hook it must be quick, print nothing on standard output, and
// never exit with 2, which Claude Code reads as "keep working". Its only
// waits are the lock and, in a burst, a full inbox while the application
// runs and will empty it; an event it cannot keep exits 1 with one line on
// standard error (and the application says so too). A payload that is no
// event appends nothing and exits 0; so does one larger than 1 MiB, with
// one line on standard error.
#include "cli/Command.h"

#include "HavlornLogic/agent-events/AgentEventInbox.h"
#include "HavlornLogic/agent-events/AgentEventParser.h"
#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/mcp/MCPHeartbeat.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace havlorn::cli {

namespace {

constexpr std::string_view kUsage = "usage: havlorn notify --agent claude-code [--pid N] < payload | havlorn "
                                    "notify --agent codex [--pid N] PAYLOAD";

// A pid the hook could not fill in ("$PPID" unset, garbage) is simply unknown.
std::optional<std::int32_t> parsePid(std::string_view text) {
    std::int32_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value <= 0)
        return std::nullopt;
    return value;
}

// How long an event waits for the application to empty a full inbox: below
// the 5 s the notify hook is given, above the application's 2 s round.
constexpr std::chrono::milliseconds kFullInboxPatience{3000};

// Hook payloads are a few kilobytes; anything near this is no payload and
// must not cost the hook its memory.
constexpr std::size_t kPayloadLimit = std::size_t{1} << 20;

// Standard input up to kPayloadLimit bytes; nullopt when there is more.
std::optional<std::string> readStandardInput() {
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
            data.append(buffer, static_cast<std::size_t>(n));
            if (data.size() > kPayloadLimit) return std::nullopt;
        } else if (n == 0 || errno != EINTR) {
            return data; // end of input, or a closed/unreadable stdin: whatever came is the payload
        }
    }
}

int usageError(std::string_view problem) {
    std::cerr << "havlorn notify: " << text::terminalSafe(problem) << "\n" << kUsage << "\n";
    return kExitUsage;
}

int runNotify(const std::vector<std::string>& args) {
    std::optional<std::string> agent;
    std::optional<std::int32_t> pid;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--agent") {
            if (i + 1 >= args.size()) return usageError("--agent needs a value");
            agent = args[++i];
        } else if (arg == "--pid") {
            // An empty, unquoted $PPID vanishes in the hook's shell: the next
            // option is then not the pid's value, and the pid is just absent.
            if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) pid = parsePid(args[++i]);
        } else if (arg.rfind("--agent=", 0) == 0) {
            agent = arg.substr(8);
        } else if (arg.rfind("--pid=", 0) == 0) {
            pid = parsePid(std::string_view(arg).substr(6));
        } else if (arg == "--help" || arg == "-h") {
            std::cerr << kUsage << "\n";
            return kExitOK;
        } else if (arg.rfind("--", 0) == 0) {
            return usageError("unknown option " + arg);
        }
    }
    if (!agent) return usageError("--agent is required");

    const Timestamp now = Timestamp::now();
    std::optional<AgentEvent> event;
    if (*agent == "claude-code") {
        const auto payload = readStandardInput();
        if (!payload) {
            std::cerr << "havlorn notify: the hook payload is larger than 1 MiB; no event recorded\n";
            return kExitOK;
        }
        event = AgentEventParser::claudeCode(*payload, pid, now);
    } else if (*agent == "codex") {
        // Codex appends its payload to the configured command line, so the
        // last argument is the payload whatever came before it.
        event = AgentEventParser::codex(args.back(), pid, now);
    } else {
        return usageError("unknown agent \"" + *agent + "\" (expected claude-code or codex)");
    }
    if (!event) return kExitOK;

    try {
        const auto dir = folders::ensureAppSupportDirectory();
        const AgentEventInbox inbox(dir);
        if (inbox.tryAppend(*event)) return kExitOK;
        // Full: the application empties the inbox every 2 s, so while it runs
        // the event waits for that, within the hook's own time limit.
        const bool appRunning = MCPHeartbeat::isFresh(dir, Timestamp::now(), MCPHeartbeat::freshLimit);
        const auto until = std::chrono::steady_clock::now() + kFullInboxPatience;
        while (appRunning && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!inbox.looksFull() && inbox.tryAppend(*event)) return kExitOK;
        }
        try {
            inbox.append(*event);
        } catch (const AgentEventInbox::Full&) {
            std::cerr << "havlorn notify: this event was not kept: the event inbox is full and "
                      << (appRunning
                              ? "Havlorn did not empty it in time; it will tell how many events were lost"
                              : "Havlorn is not running to empty it; it will tell how many events were "
                                "lost when it starts")
                      << "\n";
            return kExitFailure;
        }
    } catch (const std::exception& e) {
        std::cerr << "havlorn notify: could not save the event: " << text::terminalSafe(e.what()) << "\n";
        return kExitFailure;
    }
    return kExitOK;
}

const CommandRegistrar registrar({"notify", "record an agent hook event for the Havlorn app", &runNotify,
                                  kUsage});

} // namespace

} // namespace havlorn::cli
