/*
 * Builds the ghosts document from classified process trees and converts it to JSON and back. The
 * function ghosts makes one item per tree, taking pid, command and age from the root process, and
 * memory, ports and members from the tree as a whole. Unlike plain-text members, the origin kind
 * is an enumeration, so decoding checks its text and refuses an unknown one. Encoding and that
 * check share the spellings in toString.
 */
#include "HavlornCore/cli-output/CLIOutputGhosts.h"

#include "HavlornLogic/foundation/SecretMasker.h"

namespace havlorn::CLIOutput {

// The switch has no default, so compilers that check enumerations can point out a kind without a
// case. The return after it covers values outside the enumeration.
std::string_view toString(GhostItem::OriginKind kind) {
    switch (kind) {
    case GhostItem::OriginKind::exact:
        return "exact";
    case GhostItem::OriginKind::likely:
        return "likely";
    case GhostItem::OriginKind::unknown:
        return "unknown";
    case GhostItem::OriginKind::orphanedDevServer:
        return "orphanedDevServer";
    }
    return "unknown";
}

// Compares against toString, so each spelling exists once and the match is case-sensitive. A new
// kind must also join this list, or items carrying it would encode but not decode.
std::optional<GhostItem::OriginKind> originKindFromString(std::string_view text) {
    for (auto kind : {GhostItem::OriginKind::exact, GhostItem::OriginKind::likely,
                      GhostItem::OriginKind::unknown, GhostItem::OriginKind::orphanedDevServer})
        if (toString(kind) == text) return kind;
    return std::nullopt;
}

// Agent, sessionPid and repo are left out when unset. Empty ports and members are still written as
// arrays, because decoding requires both keys.
Json GhostItem::toJson() const {
    Json out = Json::object();
    out["pid"] = pid;
    out["label"] = label;
    out["command"] = command;
    out["origin"] = origin;
    out["originKind"] = std::string(toString(originKind));
    if (agent) out["agent"] = *agent;
    if (sessionPid) out["sessionPid"] = *sessionPid;
    out["ageSeconds"] = ageSeconds;
    out["memoryBytes"] = memoryBytes;
    out["ports"] = ports;
    out["members"] = members;
    if (repo) out["repo"] = *repo;
    return out;
}

GhostItem GhostItem::fromJson(const Json& value) {
    const json::ObjectReader r(value);
    GhostItem item;
    item.pid = r.required<std::int32_t>("pid");
    item.label = r.required<std::string>("label");
    item.command = r.required<std::string>("command");
    item.origin = r.required<std::string>("origin");
    const auto kind = r.required<std::string>("originKind");
    const auto parsed = originKindFromString(kind);
    // Thrown rather than mapped to unknown, which is a valid kind of its own; the message quotes
    // the text that was read.
    if (!parsed) throw DecodeError("originKind: unknown value \"" + kind + "\"");
    item.originKind = *parsed;
    item.agent = r.optional<std::string>("agent");
    item.sessionPid = r.optional<std::int32_t>("sessionPid");
    item.ageSeconds = r.required<std::int64_t>("ageSeconds");
    item.memoryBytes = r.required<std::uint64_t>("memoryBytes");
    item.ports = r.required<std::vector<std::int64_t>>("ports");
    item.members = r.required<std::vector<std::int32_t>>("members");
    item.repo = r.optional<std::string>("repo");
    return item;
}

Json Ghosts::toJson() const {
    Json out = Json::object();
    out["schema"] = schema;
    Json items = Json::array();
    for (const auto& item : ghosts)
        items.push_back(item.toJson());
    out["ghosts"] = std::move(items);
    return out;
}

Ghosts Ghosts::fromJson(const Json& value) {
    const json::ObjectReader r(value);
    // Only checks the schema: out.schema keeps its default, schemaVersion.
    requireSchema(r);
    Ghosts out;
    // Fetched raw so that an absent key and a value of the wrong type give different messages. An
    // empty array is valid and gives no items, while one bad item makes the whole decode throw.
    const Json* items = r.raw("ghosts");
    if (!items) throw DecodeError("ghosts: missing");
    if (!items->is_array()) throw DecodeError("ghosts: not an array");
    for (const auto& item : *items)
        out.ghosts.push_back(GhostItem::fromJson(item));
    return out;
}

Ghosts ghosts(const std::vector<Ghost>& list, Timestamp now) {
    Ghosts out;
    out.ghosts.reserve(list.size());
    for (const auto& ghost : list) {
        GhostItem item;
        const ProcessRecord& root = ghost.root;
        item.pid = root.identity.pid;
        item.label = ghost.label;
        item.memoryBytes = ghost.footprint;
        // Copied element by element through assign, since the document holds ports in a wider
        // integer type than the ghost does.
        item.ports.assign(ghost.ports.begin(), ghost.ports.end());
        for (const auto& member : ghost.members)
            item.members.push_back(member.pid);

        // An empty argument list stays empty; only unknown arguments fall back to the name.
        const std::vector<std::string> words = root.argv ? *root.argv : std::vector<std::string>{root.name};
        // The whole word list is masked before joining, while the boundaries between arguments are
        // still known.
        const auto masked = SecretMasker::mask(words);
        for (std::size_t i = 0; i < masked.size(); ++i) {
            if (i) item.command += ' ';
            item.command += masked[i];
        }

        const Origin& origin = ghost.origin;
        item.origin = origin.label();
        item.agent = origin.agentName();
        // Translates the classifier's kinds into the document's own; unknownAgent becomes unknown.
        // The session is read only for an exact origin, so sessionPid stays unset for the others.
        switch (origin.kind()) {
        case Origin::Kind::exact:
            item.originKind = GhostItem::OriginKind::exact;
            item.sessionPid = origin.session().pid;
            break;
        case Origin::Kind::likely:
            item.originKind = GhostItem::OriginKind::likely;
            break;
        case Origin::Kind::unknownAgent:
            item.originKind = GhostItem::OriginKind::unknown;
            break;
        case Origin::Kind::orphanedDevServer:
            item.originKind = GhostItem::OriginKind::orphanedDevServer;
            break;
        }

        // Whole seconds toward zero, unclamped: a start after `now` is 0 or negative.
        const std::int64_t start = static_cast<std::int64_t>(root.identity.startTime);
        // Both times are in microseconds. A start at 8,000,000 and a now of 10,900,000 differ by
        // 2,900,000, which gives 2 seconds.
        item.ageSeconds = (now.microsSince1970() - start) / 1'000'000;

        // A repository whose info is not available counts as none, so the key is left out.
        if (ghost.repo && ghost.repo->info()) item.repo = ghost.repo->info()->displayName();
        out.ghosts.push_back(std::move(item));
    }
    return out;
}

} // namespace havlorn::CLIOutput
