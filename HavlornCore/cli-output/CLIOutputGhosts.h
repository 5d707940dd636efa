// The ghosts document of the command-line tool (`havlorn ghosts`): one item
// per left-behind process tree with its root pid, label, masked command,
// origin, age, memory, ports, member pids and repository. Follows the
// common rules of CLIOutput.h. Built from the ghost classifier's ghosts.
// Thread-safe: plain values and pure functions.
#pragma once

#include "HavlornCore/cli-output/CLIOutput.h"
#include "HavlornCore/ghosts/Ghost.h"
#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn::CLIOutput {

struct GhostItem {
    enum class OriginKind { exact, likely, unknown, orphanedDevServer };

    std::int32_t pid = 0;
    std::string label;
    std::string command; // masked arguments, or the name when they are unknown
    std::string origin;  // the origin's label
    OriginKind originKind = OriginKind::unknown;
    std::optional<std::string> agent;       // exact and likely
    std::optional<std::int32_t> sessionPid; // exact
    std::int64_t ageSeconds = 0;
    std::uint64_t memoryBytes = 0;
    std::vector<std::int64_t> ports; // widened from 16 bits
    std::vector<std::int32_t> members;
    std::optional<std::string> repo; // worktree name, else repository name

    Json toJson() const;
    // Throws DecodeError (missing required key, wrong type, out of range,
    // unknown originKind).
    static GhostItem fromJson(const Json& value);

    bool operator==(const GhostItem&) const = default;
};

// "exact", "likely", "unknown", "orphanedDevServer".
std::string_view toString(GhostItem::OriginKind kind);
std::optional<GhostItem::OriginKind> originKindFromString(std::string_view text);

struct Ghosts {
    std::int64_t schema = schemaVersion;
    std::vector<GhostItem> ghosts;

    Json toJson() const;
    static Ghosts fromJson(const Json& value); // throws DecodeError

    bool operator==(const Ghosts&) const = default;
};

// One item per ghost, in the given order; ages are counted to `now`.
Ghosts ghosts(const std::vector<Ghost>& ghosts, Timestamp now);

} // namespace havlorn::CLIOutput
