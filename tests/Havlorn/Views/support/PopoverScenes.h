// Scenes of the popover for its pictures and widget tests: a sample of three
// ghosts (a Claude Code vite server with ports and a repository, a Codex
// watcher, an orphaned dev server), two dev servers, and the state's other
// fields set through its public setters.
// Not thread-safe: the test's main thread.
#pragma once

#include "Havlorn/Views/support/PopoverHarness.h"

namespace havlorn::test {

inline ProcessRecord sceneRecord(std::int32_t pid, std::vector<std::string> argv, double ageSeconds,
                                 std::uint64_t footprint, std::string cwd = "/home/dev/shop") {
    auto r = ownRecord(pid, argv.front(), 1, ageSeconds);
    r.argv = std::move(argv);
    r.cwd = std::move(cwd);
    r.footprint = footprint;
    return r;
}

inline std::vector<Ghost> sceneGhosts() {
    RepoInfo repo;
    repo.repoName = "shop";
    repo.worktreeName = "checkout-redesign";
    repo.mainRepoPath = "/home/dev/shop";
    Ghost vite(sceneRecord(4242, {"node", "/home/dev/shop/node_modules/.bin/vite", "--port", "5173"},
                           3 * 3600 + 720, 412 * 1024 * 1024),
               {}, "vite", std::string("Vite"), Origin::exact("Claude Code", {4100, 1}),
               {"node", "claude", "zsh"});
    vite.members = {vite.root.identity, {4243, 2}, {4244, 3}};
    vite.ports = {5173, 24678};
    vite.footprint = 618 * 1024 * 1024;
    vite.repo = RepoStatus::repo(repo);

    Ghost watcher(sceneRecord(5120, {"python3", "-m", "watchdog", "--api-key", "sk-live-1234567890abcdef"},
                              7 * 60, 96 * 1024 * 1024, "/home/dev/ml"),
                  {}, "python3", std::nullopt, Origin::likely("Codex", "environment"), {});
    watcher.members = {watcher.root.identity};
    watcher.footprint = 96 * 1024 * 1024;

    Ghost orphan(sceneRecord(6001, {"next-server", "dev"}, 2 * 86400 + 5 * 3600, 250 * 1024 * 1024), {},
                 "next-server", std::string("Next.js"), Origin::orphanedDevServer(), {});
    orphan.members = {orphan.root.identity, {6002, 4}};
    orphan.ports = {3000};
    orphan.footprint = 250 * 1024 * 1024;
    return {vite, watcher, orphan};
}

// `count` node ghosts of Codex, pids from 20000: more rows than a list shows.
inline std::vector<Ghost> sceneManyGhosts(int count) {
    std::vector<Ghost> ghosts;
    for (int i = 0; i < count; ++i) {
        Ghost g(sceneRecord(20'000 + i, {"node", "server-" + std::to_string(i) + ".js"}, 600 + i, 1 << 20),
                {}, "node", std::nullopt, Origin::exact("Codex", {900, 1}), {});
        g.members = {g.root.identity};
        ghosts.push_back(std::move(g));
    }
    return ghosts;
}

inline std::vector<DevServer> sceneServers() {
    DevServer api;
    api.id = "7001@1";
    api.identity = ProcessIdentity{7001, 1};
    api.pid = 7001;
    api.ports = {8080};
    api.name = "uvicorn";
    api.ownedByCurrentUser = true;
    api.footprint = 80 * 1024 * 1024;
    DevServer docs = api;
    docs.id = "7002@1";
    docs.identity = ProcessIdentity{7002, 1};
    docs.pid = 7002;
    docs.ports = {4000};
    docs.name = "jekyll";
    return {api, docs};
}

// The harness started on a sample of `ghosts` and `servers`, onboarding done.
inline AppState& startScene(StateHarness& h, std::vector<Ghost> ghosts, std::vector<DevServer> servers = {}) {
    Sample s = sampleOf({});
    s.ghosts = std::move(ghosts);
    s.servers = std::move(servers);
    h.fakes.sampler->last = s;
    auto& state = h.start();
    state.updateSettings([](HavlornSettings& settings) { settings.onboardingDone = true; });
    settleViews();
    return state;
}

} // namespace havlorn::test
