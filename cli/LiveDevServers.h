// The live machine as the command-line tool sees it, shared by `ls`, `stop`,
// `status`, `ports`, `agents` and the MCP server (through LiveMachine): one
// look() takes a process snapshot, the listening sockets of the user and of
// others, the ghost scan (its members come first in the dev-server list, the
// match cache gives frameworks), the protection rules through the shared
// protected.json loader, and each working folder's repository through the
// resolver. Also the project of each of the user's dev servers and the live
// agent sessions. The enumerator, socket owner cache, signature engine,
// ancestry, match cache and repository cache live as long as the object, so
// an `mcp` process answers later calls from warm caches: the signature file
// and ancestry.json are read again only when their stamps change, and the
// match cache is pruned to the processes of each look. The youngest own
// listener listed is DevServerList's, or $HAVLORN_SERVER_MIN_AGE seconds
// when set (tests that start their own servers list them at once).
// Thread-safe: no; one owner.
#pragma once

#include "HavlornCore/devservices/DevServerList.h"
#include "HavlornCore/devservices/RepoResolver.h"
#include "HavlornCore/ghosts/GhostScanner.h"
#include "HavlornCore/ports/SocketScanner.h"
#include "HavlornCore/process/ProcessEnumerator.h"
#include "HavlornCore/protection/ProtectedRulesLoader.h"
#include "HavlornCore/settings/HavlornSettings.h"
#include "HavlornCore/settings/JSONStore.h"
#include "HavlornLogic/sessions/AgentSession.h"
#include "HavlornLogic/shared-files/FileStamp.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace havlorn::cli {

class LiveDevServers {
  public:
    struct Look {
        // Memory figures for all of the user's records; a working folder only
        // where a result reads it (listeners, possible ghosts, agents).
        ProcessSnapshot snapshot;
        std::vector<ListeningProcess> listening; // the current user's
        std::vector<ForeignListener> foreign;    // others' and unknown owners
        std::unordered_map<std::int32_t, std::vector<std::uint16_t>> portsByPid;
        GhostReport ghosts; // ports and repositories filled
        std::vector<DevServer> servers;
    };

    // Loads the signature file beside this program, settings.json (defaults
    // when missing or unreadable, which the line on standard error of
    // `command` tells), protected.json and ancestry.json from appSupport.
    // Throws when no signature file can be read. A caller that looks again
    // and again (the MCP server) keeps the per-process /proc files open
    // between looks; a command that looks once opens each only for its read,
    // and reads memory only for the processes it may report.
    LiveDevServers(std::filesystem::path appSupport, std::string home, std::string_view command,
                   bool looksRepeatedly = false);

    Look look();
    // The ghosts as look() finds them, ports filled but no repository, at
    // `minimumAge` (the settings' when absent): without other users'
    // listeners and the dev-server list, which a ghost report does not show.
    GhostReport ghosts(std::optional<double> minimumAge);
    // Why protected.json could not be read, once per spell (ProtectedRulesLoader).
    std::optional<std::string> takeRulesNotice() { return protection_.takeNotice(); }

    // Why the signature file that changed since the last look could not be
    // used (ghost detection goes on with the signatures read before), once
    // per change; nullopt otherwise.
    std::optional<std::string> takeNotice();

    // pid → the project folder's name, for the user's own servers.
    std::unordered_map<std::int32_t, std::string> projects(const Look& look) const;
    // The live agent sessions of the look, projects named by repository.
    std::vector<AgentSession> sessions(const Look& look);

    const HavlornSettings& settings() const { return settings_; }
    const ProtectedRulesLoader& protection() const { return protection_; }
    const ProtectionContext& context() const { return context_; }
    const std::filesystem::path& appSupport() const { return appSupport_; }

  private:
    void reloadSignaturesIfChanged();
    void fillDetails(ProcessSnapshot& snapshot, const std::vector<ListeningProcess>& listening) const;
    // The snapshot, listeners (others' too when `foreign`) and ghosts with their ports.
    Look observe(bool foreign, double minimumAge);

    std::filesystem::path appSupport_;
    std::string home_;
    std::filesystem::path executable_;
    // The signature file in use and its stamp when it was read.
    std::optional<std::filesystem::path> signaturePath_;
    std::optional<FileStamp> signatureStamp_;
    std::optional<std::string> notice_;
    JSONStore store_;
    HavlornSettings settings_;
    bool looksRepeatedly_;
    double serverMinimumAge_;
    ProcessEnumerator enumerator_;
    SocketScanner sockets_;
    GhostScanner ghostScanner_;
    ProtectedRulesLoader protection_;
    RepoResolver repos_;
    ProtectionContext context_;
};

} // namespace havlorn::cli
