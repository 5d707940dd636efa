// The listing document of the command-line tool (`havlorn ls`): one item per
// dev server with its pid, ports, name, masked command, framework,
// repository, branch, worktree, folder, uptime, memory, owner and protection.
// Follows the common rules of CLIOutput.h. A listener whose owner cannot be
// seen has no pid, so its item leaves `pid` out rather than guess one.
// Built from the dev-server list. Thread-safe: plain values and pure functions.
#pragma once

#include "HavlornCore/devservices/DevServerList.h"
#include "HavlornCore/cli-output/CLIOutput.h"
#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace havlorn::CLIOutput {

struct Server {
    std::optional<std::int32_t> pid; // absent only when the owner cannot be seen
    std::vector<std::int64_t> ports;
    std::string name;
    std::optional<std::string> command; // masked
    std::optional<std::string> framework;
    std::optional<std::string> repo;
    std::optional<std::string> branch; // branch, else the detached commit as stored
    std::optional<std::string> worktree;
    std::optional<std::string> cwd;
    std::optional<std::int64_t> uptimeSeconds;
    std::uint64_t memoryBytes = 0;
    bool ownedByCurrentUser = false;
    std::optional<std::string> protectedLabel; // key "protected"

    Json toJson() const;
    // Throws DecodeError.
    static Server fromJson(const Json& value);

    bool operator==(const Server&) const = default;
};

struct Ls {
    std::int64_t schema = schemaVersion;
    std::vector<Server> servers;

    Json toJson() const;
    static Ls fromJson(const Json& value); // throws DecodeError

    bool operator==(const Ls&) const = default;
};

// One item per dev server, in the given order; uptimes are counted to `now`.
Ls ls(const std::vector<DevServer>& servers, Timestamp now);

} // namespace havlorn::CLIOutput
