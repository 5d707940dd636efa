// `havlorn mcp`: the MCP server over standard input and output, as agent
// clients start it. Standard output carries only protocol messages (nothing
// at start), each reply in the framing its request came in and flushed at
// once; diagnostics go to standard error. The loop ends with exit 0 once
// standard input closes and what it held is answered. The request log is
// rotated at start, so it stays bounded; a quit request dropped from a full
// queue gets a line in it. The switch and the application's heartbeat are
// read again before every message; the machine is looked at afresh for every tool call,
// with caches kept warm for the life of the process (the signature file and
// ancestry.json are read again only when they change).
#include "cli/Command.h"
#include "cli/LiveMachine.h"
#include "cli/McpSettings.h"

#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/foundation/Uuid.h"
#include "HavlornLogic/mcp/MCPFraming.h"
#include "HavlornLogic/mcp/MCPHeartbeat.h"
#include "HavlornLogic/mcp/MCPQuitInbox.h"
#include "HavlornLogic/mcp/MCPRequestLog.h"
#include "HavlornLogic/mcp/MCPServer.h"

#include <cerrno>
#include <iostream>
#include <memory>
#include <unistd.h>

namespace havlorn::cli {

namespace {

bool writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

int runMcp(const std::vector<std::string>& args) {
    if (!args.empty()) {
        std::cerr << "usage: havlorn mcp   (an MCP server on standard input and output)\n";
        return args[0] == "--help" || args[0] == "-h" ? kExitOK : kExitUsage;
    }
    const std::filesystem::path dir = folders::appSupportDirectory();
    const MCPRequestLog log(dir);
    const MCPQuitInbox inbox(dir);
    try {
        log.rotate(Timestamp::now());
    } catch (const std::exception& e) {
        std::cerr << "havlorn mcp: could not rotate the request log: " << text::terminalSafe(e.what())
                  << "\n";
    }

    // Built on the first tool call: the signature file and ancestry are read
    // only when an agent asks for something.
    std::unique_ptr<LiveMachine> machine;
    const auto live = [&]() -> LiveMachine& {
        if (!machine)
            machine = std::make_unique<LiveMachine>(dir, folders::homeDirectory().string(), "mcp", true);
        return *machine;
    };

    MCPServer server(
        false, false,
        [&] {
            auto& m = live();
            return CLIReports::encode(m.status(m.look()));
        },
        [&] {
            auto& m = live();
            return CLIReports::encode(m.ports(m.look()));
        },
        [&] {
            auto& m = live();
            return CLIReports::encode(m.agents(m.look()));
        },
        [&](std::optional<std::int32_t> pid, std::optional<std::int32_t> port,
            std::optional<std::int32_t> session) {
            auto& m = live();
            return m.safety(m.look(), pid, port, session);
        },
        [&](const std::string& kind, std::optional<std::int32_t> pid, std::optional<std::int32_t> port,
            std::optional<std::int32_t> session, const std::string& note) {
            MCPQuitRequest request{uuid::make(),
                                   Timestamp::now().wholeSeconds(),
                                   kind,
                                   pid,
                                   port ? std::optional<std::int64_t>(*port) : std::nullopt,
                                   session,
                                   note.empty() ? std::nullopt : std::optional<std::string>(note),
                                   "pending"};
            const auto queued = inbox.enqueue(request);
            if (inbox.lastBadCopy())
                std::cerr << "havlorn mcp: kept an unreadable quit inbox as "
                          << text::terminalSafe(inbox.lastBadCopy()->string()) << "\n";
            for (const auto& old : queued.dropped) {
                const std::string summary = MCPServer::targetSummary(
                    old.pid,
                    old.port ? std::optional<std::int32_t>(static_cast<std::int32_t>(*old.port))
                             : std::nullopt,
                    old.sessionPID);
                std::cerr << "havlorn mcp: dropped the oldest quit request (" << summary << "): more than "
                          << MCPQuitInbox::maxPending << " were waiting\n";
                try {
                    log.append(MCPLogEntry{Timestamp::now(), "request_quit", summary,
                                           "dropped: more than " + std::to_string(MCPQuitInbox::maxPending) +
                                               " waiting"});
                } catch (const std::exception& e) {
                    std::cerr << "havlorn mcp: could not log the call: " << text::terminalSafe(e.what())
                              << "\n";
                }
            }
            return MCPQuitReceipt{queued.id, "Queued."};
        },
        [&](const MCPLogEntry& entry) {
            try {
                log.append(entry);
            } catch (const std::exception& e) {
                std::cerr << "havlorn mcp: could not log the call: " << text::terminalSafe(e.what()) << "\n";
            }
        });

    MCPFraming reader;
    std::string settingsNotice; // told on standard error once per change
    // False when the client has gone (its end of standard output is closed).
    const auto answer = [&](const std::vector<MCPFraming::Item>& items) {
        for (const auto& item : items) {
            std::optional<std::string> reply;
            switch (item.kind) {
            case MCPFraming::Item::Kind::message: {
                const McpSwitch mcp = readMcpSwitch(dir);
                server.enabled = mcp.enabled;
                server.offMessage = mcp.offMessage();
                if (mcp.settingsNotice != settingsNotice && !mcp.settingsNotice.empty())
                    std::cerr << "havlorn mcp: " << text::terminalSafe(mcp.settingsNotice)
                              << "; MCP stays off until it is fixed.\n";
                settingsNotice = mcp.settingsNotice;
                server.appRunning = MCPHeartbeat::isFresh(dir, Timestamp::now(), MCPHeartbeat::freshLimit);
                reply = server.handle(item.body);
                break;
            }
            case MCPFraming::Item::Kind::oversized:
                std::cerr << "havlorn mcp: skipped a message larger than 16 MiB\n";
                reply = MCPServer::oversizedReply();
                break;
            case MCPFraming::Item::Kind::unreadable:
                std::cerr << "havlorn mcp: skipped a line that is not JSON-RPC\n";
                reply = MCPServer::parseErrorReply();
                break;
            }
            if (machine)
                if (auto notice = machine->takeNotice())
                    std::cerr << "havlorn mcp: " << text::terminalSafe(*notice) << "\n";
            if (reply && !writeAll(MCPFraming::encode(*reply, item.framing))) return false;
        }
        return true;
    };
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0) {
            // A last request without its line feed is still served.
            answer(reader.finish());
            return kExitOK;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            std::cerr << "havlorn mcp: standard input failed\n";
            return kExitFailure;
        }
        reader.append(std::string_view(buffer, static_cast<std::size_t>(n)));
        if (!answer(reader.drain())) return kExitOK;
    }
}

const CommandRegistrar
    registrar({"mcp", "run the MCP server on standard input and output", &runMcp, {}, /*servesLong=*/true});

} // namespace
} // namespace havlorn::cli
