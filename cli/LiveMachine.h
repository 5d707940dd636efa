// What the command-line tool sees of the live machine, for its `status`,
// `ports` and `agents` commands and the MCP server's inputs: the dev-server
// look that `ls` and `stop` use (LiveDevServers) plus the live agent
// sessions, and the report documents built from them, so every command
// counts the same dev servers, projects and repositories. Caches stay warm
// for the life of the object (see LiveDevServers).
// Thread-safe: no; one owner.
#pragma once

#include "cli/LiveDevServers.h"

#include "HavlornLogic/mcp/SafetyGate.h"
#include "HavlornLogic/reports/CLIReports.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn::cli {

class LiveMachine {
  public:
    struct Look : LiveDevServers::Look {
        std::vector<AgentSession> sessions;
    };

    // As LiveDevServers: throws when no signature file can be read.
    LiveMachine(std::filesystem::path appSupport, std::string home, std::string_view command,
                bool looksRepeatedly = false);

    Look look();

    // Why the signature file that changed since the last look could not be
    // used (ghost detection goes on with the signatures read before), once
    // per change; nullopt otherwise.
    std::optional<std::string> takeNotice();

    StatusDocument status(const Look& look) const;
    PortsDocument ports(const Look& look) const;
    AgentsDocument agents(const Look& look) const;
    // The facts about the target, resolved session pid first, then pid, then
    // port. A live pid that is no session root, asked as a session, matches
    // nothing; a port held by several processes is judged holder by holder
    // and the first refusal wins.
    MCPSafetyVerdict safety(const Look& look, std::optional<std::int32_t> pid,
                            std::optional<std::int32_t> port, std::optional<std::int32_t> sessionPid) const;

    // The protection label for one of the current user's records, if any.
    std::optional<std::string> protectionLabel(const ProcessRecord& record, const Look& look) const;

  private:
    SafetyGate::Input facts(const ProcessRecord& record, const Look& look) const;

    LiveDevServers live_;
};

} // namespace havlorn::cli
