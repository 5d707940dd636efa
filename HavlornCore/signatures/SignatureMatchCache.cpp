/*
 * Answers the cache's three questions, each from its own table, asking the engine only when the
 * stored entry no longer fits the record. One template serves the three lookups, and pruning
 * treats the tables alike.
 */
#include "HavlornCore/signatures/SignatureMatchCache.h"

namespace havlorn {
namespace {

template <typename Map, typename Ask>
auto lookup(Map& map, const ProcessRecord& record, Ask&& ask) -> decltype(ask()) {
    // A new entry starts blank, so isNew must force the question: a record with an empty name and
    // unknown arguments would otherwise equal it and get its empty answer.
    auto [it, isNew] = map.try_emplace(record.identity);
    auto& entry = it->second;
    const bool withArguments = static_cast<bool>(record.argv);
    // Any difference counts, so arguments that were known and are now missing also ask again.
    if (isNew || entry.name != record.name || entry.withArguments != withArguments) {
        entry.name = record.name;
        entry.withArguments = withArguments;
        entry.answer = ask();
    }
    return entry.answer;
}

template <typename Map> void keepAlive(Map& map, const std::unordered_set<ProcessIdentity>& alive) {
    std::erase_if(map, [&](const auto& entry) { return alive.count(entry.first) == 0; });
}

} // namespace

std::optional<AgentRootMatch> MatchCache::agentRoot(const ProcessRecord& record) {
    return lookup(roots_, record, [&] { return engine_.agentRoot(record); });
}

std::optional<GhostSignatureMatch> MatchCache::ghostSignature(const ProcessRecord& record) {
    return lookup(ghosts_, record, [&] { return engine_.ghostSignature(record); });
}

std::optional<std::string> MatchCache::framework(const ProcessRecord& record) {
    return lookup(frameworks_, record, [&] { return engine_.framework(record); });
}

void MatchCache::prune(const std::unordered_set<ProcessIdentity>& alive) {
    keepAlive(roots_, alive);
    keepAlive(ghosts_, alive);
    keepAlive(frameworks_, alive);
}

bool MatchCache::holds(const ProcessIdentity& identity) const {
    return roots_.contains(identity) || ghosts_.contains(identity) || frameworks_.contains(identity);
}

} // namespace havlorn
