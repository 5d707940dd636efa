// The live dev-server list for the command-line tool's `ls` and `stop`: one
// look() takes a process snapshot with details, the listening sockets of the
// user and of others, the ghost scan (its members come first in the list,
// the match cache gives frameworks), the protection rules through the shared
// protected.json loader, and each working folder's repository through the
// resolver. Also the project of each of the user's dev servers.
// Thread-safe: no; one owner.
#pragma once

#include "HavlornCore/DevServerList.h"
#include "HavlornCore/JSONStore.h"
#include "HavlornCore/ProcessEnumerator.h"
#include "HavlornCore/RepoResolver.h"
#include "HavlornCore/SocketScanner.h"
#include "HavlornCore/ghosts/GhostScanner.h"
#include "HavlornCore/protection/ProtectedRulesLoader.h"
#include "HavlornCore/settings/HavlornSettings.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace havlorn::cli {

class LiveDevServers {
  public:
    struct Look {
        ProcessSnapshot snapshot;
        GhostReport ghosts; // ports and repositories filled
        std::vector<DevServer> servers;
    };

    // Loads the signature file beside this program, settings.json (defaults
    // when missing or unreadable) and protected.json from appSupport. Throws
    // when no signature file can be read.
    LiveDevServers(std::filesystem::path appSupport, std::string home);

    Look look();

    // pid → the project folder's name, for the user's own servers.
    std::unordered_map<std::int32_t, std::string> projects(const Look& look) const;

    const HavlornSettings& settings() const { return settings_; }
    const ProtectedRulesLoader& protection() const { return protection_; }
    const ProtectionContext& context() const { return context_; }
    const std::filesystem::path& appSupport() const { return appSupport_; }

  private:
    std::filesystem::path appSupport_;
    std::string home_;
    JSONStore store_;
    HavlornSettings settings_;
    ProcessEnumerator enumerator_;
    SocketScanner sockets_;
    GhostScanner ghostScanner_;
    ProtectedRulesLoader protection_;
    RepoResolver repos_;
    ProtectionContext context_;
};

} // namespace havlorn::cli
