// Records, ghosts, servers and sessions for the popover's model tables.
#pragma once

#include "HavlornCore/devservices/DevServerList.h"
#include "HavlornCore/ghosts/Ghost.h"
#include "HavlornLogic/sessions/AgentSession.h"

#include <string>
#include <vector>

namespace havlorn::test {

// Ages count back from this fixed instant instead of the real clock, so start times are the same
// on every run.
inline const Timestamp kFixtureNow = Timestamp::fromSecondsSince1970(1'900'000'000);

inline ProcessRecord record(std::int32_t pid, std::vector<std::string> argv, double startedSecondsAgo = 3'900,
                            std::int32_t ppid = 1) {
    ProcessRecord r;
    // With the default age of 3,900 seconds the start is 1,899,996,100 seconds, stored as
    // microseconds.
    r.identity = {pid, static_cast<std::uint64_t>((kFixtureNow - startedSecondsAgo).microsSince1970())};
    r.ppid = ppid;
    // The name is copied before argv is moved away; in the other order the emptied vector would
    // name every record "proc".
    r.name = argv.empty() ? "proc" : argv.front();
    if (!argv.empty()) r.argv = std::move(argv);
    return r;
}

inline Ghost ghost(std::int32_t pid, Origin origin = Origin::orphanedDevServer(), std::uint64_t footprint = 0,
                   std::vector<std::uint16_t> ports = {}, std::vector<std::int32_t> moreMembers = {}) {
    const auto root = record(pid, {"node", "server.js"});
    std::vector<ProcessIdentity> members{root.identity};
    // The root stays first in the list; further members get the placeholder start time 1, not one
    // derived from kFixtureNow.
    for (auto m : moreMembers)
        members.push_back({m, 1});
    Ghost g(root, members, "node", std::nullopt, std::move(origin), {});
    g.footprint = footprint;
    g.ports = std::move(ports);
    return g;
}

inline DevServer server(std::int32_t pid, std::vector<std::uint16_t> ports = {}, std::uint64_t footprint = 0,
                        bool own = true, bool withIdentity = true) {
    DevServer s;
    s.id = std::to_string(pid) + "@1";
    // The start value 1 matches the "@1" in the id, so pid 42 gives "42@1". Without an identity,
    // the id and pid are still set.
    if (withIdentity) s.identity = ProcessIdentity{pid, 1};
    s.pid = pid;
    s.ports = std::move(ports);
    s.footprint = footprint;
    s.ownedByCurrentUser = own;
    s.name = "vite";
    return s;
}

} // namespace havlorn::test
