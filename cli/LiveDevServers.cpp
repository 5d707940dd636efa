#include "cli/LiveDevServers.h"

#include "HavlornCore/ProjectDetector.h"
#include "HavlornCore/protection/HavlornPrograms.h"
#include "HavlornCore/settings/SettingsFile.h"

#include <unistd.h>

namespace havlorn::cli {

namespace fs = std::filesystem;

namespace {

fs::path ownExecutable() {
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : path;
}

} // namespace

LiveDevServers::LiveDevServers(fs::path appSupport, std::string home)
    : appSupport_(std::move(appSupport)), home_(std::move(home)), store_(appSupport_),
      settings_(SettingsFile(store_).readOrDefaults()), sockets_(static_cast<std::uint32_t>(::getuid())),
      ghostScanner_(GhostScanner::loadEngine(ownExecutable()), store_), protection_(store_), repos_(home_) {
    context_.currentUID = static_cast<std::uint32_t>(::getuid());
    context_.ownPID = static_cast<std::int32_t>(::getpid());
    context_.ownPrograms = HavlornPrograms::forRunningProgram();
}

LiveDevServers::Look LiveDevServers::look() {
    protection_.reloadIfChanged();
    Look look;
    const Timestamp now = Timestamp::now();
    look.snapshot = enumerator_.snapshot(now, /*details=*/true);
    const auto listening = sockets_.scan(look.snapshot);
    const auto foreign = sockets_.foreignListeners(look.snapshot);
    std::unordered_map<std::int32_t, std::vector<std::uint16_t>> portsByPid;
    for (const auto& l : listening)
        portsByPid[l.identity.pid] = l.ports;

    const auto repo = [&](const std::string& folder) -> std::optional<RepoStatus> {
        return repos_.resolve(folder, now);
    };
    look.ghosts = ghostScanner_.scan(look.snapshot, protection_.list(), context_, settings_.ghostMinimumAge);
    std::unordered_set<std::int32_t> ghostPIDs;
    for (auto& ghost : look.ghosts.ghosts) {
        ghost.ports = ghost.memberPorts(portsByPid);
        if (ghost.root.cwd) ghost.repo = repo(*ghost.root.cwd);
        for (const auto& member : ghost.members)
            ghostPIDs.insert(member.pid);
    }
    MatchCache& cache = ghostScanner_.cache();
    look.servers = DevServerList::build(
        look.snapshot, listening, foreign, repo, protection_.list(), context_,
        [&cache](const ProcessRecord& record) { return cache.framework(record); }, ghostPIDs);
    return look;
}

std::unordered_map<std::int32_t, std::string> LiveDevServers::projects(const Look& look) const {
    std::vector<ProjectDetector::Input> inputs;
    std::unordered_map<std::int32_t, std::vector<std::uint16_t>> ports;
    for (const auto& s : look.servers) {
        if (!s.ownedByCurrentUser || !s.pid) continue;
        inputs.push_back({*s.pid, s.name, s.cwd, s.footprint, true});
        ports[*s.pid] = s.ports;
    }
    std::unordered_map<std::int32_t, std::string> out;
    for (const auto& group : ProjectDetector::groups(inputs, ports, home_, &ProjectDetector::hasMarker))
        for (const auto pid : group.pids)
            out[pid] = group.name;
    return out;
}

} // namespace havlorn::cli
