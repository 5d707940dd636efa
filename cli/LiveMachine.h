// What the command-line tool sees of the live machine, for its `status`,
// `ports`, `agents` and `stop` commands and the MCP server's inputs: one
// look() takes a process snapshot with details, the current user's and
// foreign listening sockets, the ghost report and the live agent sessions,
// and the report documents are built from it. The enumerator, socket owner
// cache, signature engine, ancestry and match cache live as long as the
// object, so an `mcp` process answers later calls from warm caches: the
// signature file and ancestry.json are read again only when their stamps
// change, and the match cache is pruned to the processes of each look.
// Dev servers: until the dev-server list exists, a dev server is a listening
// process of the current user whose command line matches a dev-server
// signature; projects are unknown (no repository resolver yet) and left out.
// Thread-safe: no; one owner.
#pragma once

#include "HavlornCore/ProcessEnumerator.h"
#include "HavlornCore/SocketScanner.h"
#include "HavlornCore/ghosts/GhostScanner.h"
#include "HavlornCore/protection/ProtectedRulesLoader.h"
#include "HavlornLogic/mcp/SafetyGate.h"
#include "HavlornLogic/reports/CLIReports.h"
#include "HavlornLogic/sessions/IdleStop.h"
#include "HavlornLogic/shared-files/FileStamp.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace havlorn::cli {

class LiveMachine {
  public:
    struct Look {
        ProcessSnapshot snapshot;
        std::vector<ListeningProcess> listening; // the current user's
        std::vector<ForeignListener> foreign;    // others' and unknown owners
        std::unordered_map<std::int32_t, std::vector<std::uint16_t>> portsByPid;
        GhostReport ghosts;
        std::vector<AgentSession> sessions;
        std::vector<std::int32_t> devServerPids; // ascending
    };

    // Loads the signature file (GhostScanner::loadEngine beside this program)
    // and ancestry.json from appSupport. Throws when no signature file can be read.
    explicit LiveMachine(std::filesystem::path appSupport);

    Look look();

    // Why the signature file that changed since the last look could not be
    // used (ghost detection goes on with the signatures read before), once
    // per change; nullopt otherwise.
    std::optional<std::string> takeNotice();

    StatusDocument status(const Look& look) const;
    PortsDocument ports(const Look& look) const;
    AgentsDocument agents(const Look& look) const;
    // The current user's dev servers as idle candidates.
    std::vector<IdleCandidate> idleCandidates(const Look& look) const;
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
    void reloadSignaturesIfChanged();

    std::filesystem::path appSupport_;
    std::filesystem::path executable_;
    // The signature file in use and its stamp when it was read.
    std::optional<std::filesystem::path> signaturePath_;
    std::optional<FileStamp> signatureStamp_;
    std::optional<std::string> notice_;
    ProcessEnumerator enumerator_;
    SocketScanner sockets_;
    JSONStore store_;
    GhostScanner ghostScanner_;
    ProtectedRulesLoader protection_;
    ProtectionContext context_;
};

} // namespace havlorn::cli
