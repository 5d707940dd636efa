// The protection rules: whether a process must never be signalled, and why.
// Fixed system rules first (system processes, other users, Havlorn itself,
// the app in front, the user's terminal shell), then four built-in rules the
// user may switch off one by one, then the user's own rules from
// protected.json. Every path that could stop a process asks
// ProtectedList::reason first: the ghost classifier, the tree killer, the
// session quit bridge, the dev-server list and the MCP quit stop.
// System names and path prefixes are the Linux platform profile's.
// Thread-safe: immutable values; the static tables are built once, safely.
#pragma once

#include "HavlornCore/process/ProcessRecord.h"
#include "HavlornCore/protection/HavlornPrograms.h"
#include "HavlornCore/protection/ProtectedUserRule.h"
#include "HavlornCore/protection/ProtectionReason.h"
#include "HavlornLogic/foundation/Json.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

// The facts about one process that the rules look at.
struct ProtectionSubject {
    std::int32_t pid = 0;
    std::uint32_t uid = 0;
    std::string name;
    std::optional<std::string> path;
    std::string commandLine;
    bool hasControllingTTY = false;
    std::vector<std::uint16_t> ports; // listening ports the caller found
    std::optional<std::string> repoPath;

    ProtectionSubject() = default;
    ProtectionSubject(std::int32_t pid, std::uint32_t uid, std::string name, std::optional<std::string> path,
                      std::string commandLine, bool hasControllingTTY, std::vector<std::uint16_t> ports = {},
                      std::optional<std::string> repoPath = std::nullopt);
    // From a record: command line = argv joined with single spaces when argv
    // is known (empty argv: empty text), else the name.
    ProtectionSubject(const ProcessRecord& record, std::vector<std::uint16_t> ports,
                      std::optional<std::string> repoPath);
};

// Facts about the running program.
struct ProtectionContext {
    std::uint32_t currentUID = 0;
    std::int32_t ownPID = 0;
    // Havlorn's program files and folder (stands for the bundle path).
    HavlornPrograms ownPrograms;
    std::optional<std::int32_t> frontmostAppPID;
};

// The options of one question.
struct ProtectionCheck {
    std::set<std::string> ignoredDefaultIDs; // on top of the user's switched-off ones
    bool shellsOnlyForTTY = false;
};

struct ProtectedList {
    using UserRule = ProtectedUserRule;

    struct DefaultRule {
        std::string id;
        std::string label;
        std::function<bool(const ProtectionSubject&)> matches;
    };

    std::set<std::string> disabledDefaults;
    std::vector<UserRule> userRules;

    ProtectedList() = default;
    ProtectedList(std::set<std::string> disabledDefaults, std::vector<UserRule> userRules)
        : disabledDefaults(std::move(disabledDefaults)), userRules(std::move(userRules)) {}

    // "docker" (Docker Desktop), "podman" (Podman), "databases" (Local
    // databases), "agents" (AI agents), in the order they are tried.
    static const std::vector<DefaultRule>& builtInDefaults();
    // The platform profile's tables.
    static std::span<const std::string_view> systemNames();
    static std::span<const std::string_view> systemPathPrefixes();

    // nullopt: the process may be signalled. Pure apart from
    // HavlornPrograms::contains.
    std::optional<ProtectionReason> reason(const ProtectionSubject& subject, const ProtectionContext& context,
                                           const ProtectionCheck& check = {}) const;
    // True when any user rule matches.
    bool userMatches(const ProtectionSubject& subject) const;
    // False when the id is switched off or names no built-in rule.
    bool defaultMatches(std::string_view id, const ProtectionSubject& subject) const;
    // The first user rule that matches.
    std::optional<UserRule> firstUserMatch(const ProtectionSubject& subject) const;

    // One user rule against one subject.
    static bool ruleMatches(const UserRule& rule, const ProtectionSubject& subject);
};

// What protected.json holds.
struct ProtectedRules {
    std::set<std::string> disabledDefaults;
    std::vector<ProtectedList::UserRule> userRules;

    ProtectedList list() const { return ProtectedList(disabledDefaults, userRules); }

    // {"disabledDefaults": [...], "userRules": [{"kind", "pattern"}]}.
    Json toJson() const;
    // Both keys required; all or nothing. Throws DecodeError.
    static ProtectedRules fromJson(const Json& value);

    bool operator==(const ProtectedRules&) const = default;
};

} // namespace havlorn
