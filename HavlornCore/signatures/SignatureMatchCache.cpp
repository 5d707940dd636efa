#include "HavlornCore/signatures/SignatureMatchCache.h"

namespace havlorn {
namespace {

template <typename Map, typename Ask>
typename Map::mapped_type lookup(Map& map, const ProcessIdentity& identity, Ask&& ask) {
    auto it = map.find(identity);
    if (it != map.end()) return it->second;
    return map.emplace(identity, ask()).first->second;
}

template <typename Map> void keepAlive(Map& map, const std::unordered_set<ProcessIdentity>& alive) {
    std::erase_if(map, [&](const auto& entry) { return alive.count(entry.first) == 0; });
}

} // namespace

std::optional<AgentRootMatch> MatchCache::agentRoot(const ProcessRecord& record) {
    return lookup(roots_, record.identity, [&] { return engine_.agentRoot(record); });
}

std::optional<GhostSignatureMatch> MatchCache::ghostSignature(const ProcessRecord& record) {
    return lookup(ghosts_, record.identity, [&] { return engine_.ghostSignature(record); });
}

std::optional<std::string> MatchCache::framework(const ProcessRecord& record) {
    return lookup(frameworks_, record.identity, [&] { return engine_.framework(record); });
}

void MatchCache::prune(const std::unordered_set<ProcessIdentity>& alive) {
    keepAlive(roots_, alive);
    keepAlive(ghosts_, alive);
    keepAlive(frameworks_, alive);
}

} // namespace havlorn
