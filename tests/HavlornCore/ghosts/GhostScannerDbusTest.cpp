// The ghost scanner asking a scripted user manager for its jobs: a dev server
// the manager adopted is an orphan only when the manager's whole job list
// came back.
#include "HavlornCore/ghosts/GhostScanner.h"

#include "HavlornCore/ghosts/GhostFixtures.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/support/ScopedEnvironment.h"
#include "HavlornCore/support/ScriptedUserManager.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

using namespace havlorn::test;

constexpr std::int32_t kManager = 150;

ProcessSnapshot managerWithDevServer() {
    ProcessRecord manager =
        proc(kManager, 1, "systemd", std::vector<std::string>{"/lib/systemd/systemd", "--user"});
    manager.path = "/usr/lib/systemd/systemd";
    return snapshotOf(
        {manager, proc(300, kManager, "node",
                       std::vector<std::string>{"/usr/bin/node", "/src/app/node_modules/.bin/vite"})});
}

GhostReport scanAgainst(const ScriptedUserManager& manager) {
    TempDir dir;
    ScopedEnvironment environment;
    environment.set("XDG_RUNTIME_DIR", manager.runtimeDirectory().string());
    ProtectionContext context;
    context.currentUID = kUser;
    context.ownPID = 4242;
    const GhostScanner scanner(testEngine(), JSONStore(dir.path()));
    return scanner.scan(managerWithDevServer(), {}, context, 60);
}

TEST(GhostScannerWithUserManager, AdoptedDevServerIsAGhostOnlyWhenEveryJobIsKnown) {
    {
        // Three services, none of them the dev server: it is an orphan.
        const ScriptedUserManager manager(3);
        if (!manager.problem.empty()) HAVLORN_SKIP_OR_FAIL(manager.problem);
        const GhostReport report = scanAgainst(manager);
        ASSERT_EQ(report.ghosts.size(), 1u);
        EXPECT_EQ(report.ghosts[0].root.pid(), 300);
        EXPECT_FALSE(report.launchJobsUnknown);
    }
    {
        // One service never says its main pid: it may be the dev server.
        const ScriptedUserManager manager(3, 0, {1});
        if (!manager.problem.empty()) HAVLORN_SKIP_OR_FAIL(manager.problem);
        const GhostReport report = scanAgainst(manager);
        EXPECT_TRUE(report.ghosts.empty());
        EXPECT_TRUE(report.launchJobsUnknown);
    }
}

} // namespace
} // namespace havlorn
