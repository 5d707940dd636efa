/*
 * Decides whether a process is protected and why, and converts the user's choices to and from
 * JSON. A subject carries what is known of one process; reason puts it through fixed checks, then
 * the built-in rules, then the user's rules, and the first match is the answer. Disabling a
 * built-in rule skips that rule alone, so the fixed checks still hold. userMatches and
 * defaultMatches ask part of the rules without the rest.
 */
#include "HavlornCore/protection/ProtectionRules.h"

#include "HavlornLogic/foundation/PlatformProfile.h"
#include "HavlornLogic/sessions/SessionQuitPlanner.h"

#include <fnmatch.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace havlorn {
namespace {

bool pathContains(const ProtectionSubject& s, std::string_view part) {
    return s.path && s.path->find(part) != std::string::npos;
}

bool pathBeginsWith(const ProtectionSubject& s, std::string_view prefix) {
    return s.path && s.path->starts_with(prefix);
}

bool nameIsOneOf(const ProtectionSubject& s, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), s.name) != names.end();
}

// Without flags '*' also crosses '/', and the whole text must match: "node*" matches "node
// /srv/app.js", "node" does not. An fnmatch error counts as no match.
bool glob(const std::string& pattern, const std::string& text) {
    return ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

// Decimal digits with an optional sign, nothing else, within 0...65535.
std::optional<std::uint16_t> parsePort(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // value is wider than a port, so 70000 is refused here rather than wrapping to 4464 in the
    // cast; "80x" fails because end stops before the x.
    if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
    // "-0" passes as 0, "-80" does not. A second sign, as in "+-5", has already failed in
    // from_chars.
    if (negative && value != 0) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Arguments are joined without quoting, so {"a b"} and {"a", "b"} look the same to a commandGlob
// rule.
std::string joinedArgv(const std::vector<std::string>& argv) {
    std::string out;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i) out += ' ';
        out += argv[i];
    }
    return out;
}

} // namespace

ProtectionSubject::ProtectionSubject(std::int32_t pid, std::uint32_t uid, std::string name,
                                     std::optional<std::string> path, std::string commandLine,
                                     bool hasControllingTTY, std::vector<std::uint16_t> ports,
                                     std::optional<std::string> repoPath)
    : pid(pid), uid(uid), name(std::move(name)), path(std::move(path)), commandLine(std::move(commandLine)),
      hasControllingTTY(hasControllingTTY), ports(std::move(ports)), repoPath(std::move(repoPath)) {}

// Where argv is not known the name stands in as the command line, so a commandGlob rule can still
// match.
ProtectionSubject::ProtectionSubject(const ProcessRecord& record, std::vector<std::uint16_t> ports,
                                     std::optional<std::string> repoPath)
    : ProtectionSubject(record.pid(), record.uid, record.name, record.path,
                        record.argv ? joinedArgv(*record.argv) : record.name, record.hasControllingTTY,
                        std::move(ports), std::move(repoPath)) {}

// Built on the first call and shared from then on. disabledDefaults stores these ids, so renaming
// one switches that rule on again for users who had it off. Order decides the label when two rules
// match.
const std::vector<ProtectedList::DefaultRule>& ProtectedList::builtInDefaults() {
    // Linux homes of the same products: Docker Desktop in /opt/docker-desktop,
    // Podman with its container monitor, Cursor as a package or a mounted
    // AppImage, Debian's PostgreSQL and MariaDB.
    static const std::vector<DefaultRule> rules = {
        {"docker", "Docker Desktop",
         [](const ProtectionSubject& s) {
             return s.name.starts_with("com.docker.") || pathContains(s, "/Docker.app/") ||
                    pathBeginsWith(s, "/opt/docker-desktop/");
         }},
        {"podman", "Podman",
         [](const ProtectionSubject& s) {
             return nameIsOneOf(s, {"podman", "conmon"}) || pathBeginsWith(s, "/usr/libexec/podman/");
         }},
        {"databases", "Local databases",
         [](const ProtectionSubject& s) {
             return nameIsOneOf(s, {"postgres", "mysqld", "mariadbd", "redis-server", "mongod"}) ||
                    pathBeginsWith(s, "/usr/lib/postgresql/");
         }},
        {"agents", "AI agents",
         [](const ProtectionSubject& s) {
             // The mounted AppImage test ends without '/', since the folder's name goes on after
             // it: /tmp/.mount_CursorAb12/cursor matches.
             return nameIsOneOf(s, {"claude", "codex", "gemini"}) || pathContains(s, "/Cursor.app/") ||
                    pathBeginsWith(s, "/opt/Cursor/") || pathBeginsWith(s, "/usr/share/cursor/") ||
                    pathContains(s, "/.mount_Cursor");
         }},
    };
    return rules;
}

std::span<const std::string_view> ProtectedList::systemNames() { return platform::systemProcessNames(); }

std::span<const std::string_view> ProtectedList::systemPathPrefixes() {
    return platform::systemPathPrefixes();
}

std::optional<ProtectionReason> ProtectedList::reason(const ProtectionSubject& subject,
                                                      const ProtectionContext& context,
                                                      const ProtectionCheck& check) const {
    // The order of the checks picks the label when several hold. This one also catches zero and
    // negative ids, which kill would take as process groups.
    if (subject.pid < 100) return ProtectionReason::systemProcess();
    if (subject.uid != context.currentUID) return ProtectionReason::otherUser();
    if (subject.pid == context.ownPID) return ProtectionReason::havlorn();
    // Asked before the system paths, so a Havlorn program under one of them is still named as
    // Havlorn.
    if (context.ownPrograms.contains(subject.path)) return ProtectionReason::havlorn();
    if (subject.path && platform::hasSystemPathPrefix(*subject.path))
        return ProtectionReason::systemProcess();
    if (platform::isSystemProcessName(subject.name)) return ProtectionReason::systemProcess();
    if (context.frontmostAppPID && *context.frontmostAppPID == subject.pid)
        return ProtectionReason::frontmostApp();
    // With shellsOnlyForTTY a node server started in a terminal goes on to the rules below;
    // without it, any process with a controlling terminal stops here.
    if (subject.hasControllingTTY &&
        (!check.shellsOnlyForTTY || SessionQuitPlanner::isShellName(subject.name)))
        return ProtectionReason::loginShell();
    for (const auto& rule : builtInDefaults()) {
        // disabledDefaults belongs to the list, ignoredDefaultIDs to this call alone. The user's
        // rules are asked either way.
        if (disabledDefaults.count(rule.id) || check.ignoredDefaultIDs.count(rule.id)) continue;
        if (rule.matches(subject)) return ProtectionReason::builtInDefault(rule.label);
    }
    if (auto rule = firstUserMatch(subject)) return ProtectionReason::userRule(*rule);
    return std::nullopt;
}

bool ProtectedList::ruleMatches(const UserRule& rule, const ProtectionSubject& subject) {
    switch (rule.kind) {
    case UserRule::Kind::commandGlob:
        return glob(rule.pattern, subject.commandLine);
    case UserRule::Kind::executablePath:
        return subject.path && glob(rule.pattern, *subject.path);
    // The pattern is plain text here, and the '/' test keeps to whole folder names: /srv/app
    // covers /srv/app/web but not /srv/app2.
    case UserRule::Kind::repoPath:
        return subject.repoPath &&
               (*subject.repoPath == rule.pattern || (subject.repoPath->size() > rule.pattern.size() &&
                                                      subject.repoPath->starts_with(rule.pattern) &&
                                                      (*subject.repoPath)[rule.pattern.size()] == '/'));
    case UserRule::Kind::port: {
        auto port = parsePort(rule.pattern);
        return port && std::find(subject.ports.begin(), subject.ports.end(), *port) != subject.ports.end();
    }
    }
    return false;
}

std::optional<ProtectedList::UserRule> ProtectedList::firstUserMatch(const ProtectionSubject& subject) const {
    for (const auto& rule : userRules)
        if (ruleMatches(rule, subject)) return rule;
    return std::nullopt;
}

bool ProtectedList::userMatches(const ProtectionSubject& subject) const {
    return firstUserMatch(subject).has_value();
}

// Honours the disabled rules but asks no fixed check such as pid or uid. An unknown id gives
// false.
bool ProtectedList::defaultMatches(std::string_view id, const ProtectionSubject& subject) const {
    if (disabledDefaults.count(std::string(id))) return false;
    for (const auto& rule : builtInDefaults())
        if (rule.id == id) return rule.matches(subject);
    return false;
}

// Both keys are written even when empty, because fromJson refuses a document that lacks one.
Json ProtectedRules::toJson() const {
    Json j = Json::object();
    Json disabled = Json::array();
    for (const auto& id : disabledDefaults)
        disabled.push_back(id);
    j["disabledDefaults"] = disabled;
    Json rules = Json::array();
    for (const auto& rule : userRules)
        rules.push_back(rule.toJson());
    j["userRules"] = rules;
    return j;
}

// One bad rule fails the whole document, so a caller never gets half the rules. Ids are not
// compared with the built-in ones; an unknown one is kept.
ProtectedRules ProtectedRules::fromJson(const Json& value) {
    json::ObjectReader r(value);
    ProtectedRules rules;
    for (auto& id : r.required<std::vector<std::string>>("disabledDefaults"))
        rules.disabledDefaults.insert(std::move(id));
    const Json* userRules = r.raw("userRules");
    if (!userRules) json::detail::fail("userRules", "required key is missing or null");
    if (!userRules->is_array()) json::detail::fail("userRules", "expected an array");
    for (const auto& rule : *userRules)
        rules.userRules.push_back(ProtectedUserRule::fromJson(rule));
    return rules;
}

} // namespace havlorn
