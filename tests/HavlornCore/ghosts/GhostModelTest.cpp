/*
 * Pins down the value types a ghost report is made of: where a ghost came from, the ghost itself
 * and the state of its repository. The tests build these values directly, without a scan, and
 * check the derived texts and the equality that other tests lean on when they compare whole
 * values. A ghost is constructed with its identity, members and origin, while ports, footprint and
 * repo are plain fields set afterwards.
 */
#include "HavlornCore/devservices/RepoStatus.h"
#include "HavlornCore/ghosts/Ghost.h"

#include "HavlornCore/ghosts/GhostFixtures.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

using namespace havlorn::test;

TEST(Origin, LabelsAgentNamesAndExactness) {
    struct Row {
        Origin origin;
        std::string label;
        std::optional<std::string> agent;
        bool exact;
    };
    const std::vector<Row> rows = {
        {Origin::exact("Claude Code", {500, 7}), "Claude Code", "Claude Code", true},
        {Origin::likely("Codex", "environment"), "likely Codex", "Codex", false},
        {Origin::unknownAgent(), "Unknown agent", std::nullopt, false},
        {Origin::orphanedDevServer(), "Orphaned dev server (terminal closed)", std::nullopt, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.origin.label(), row.label);
        EXPECT_EQ(row.origin.agentName(), row.agent);
        EXPECT_EQ(row.origin.isExact(), row.exact);
    }
}

TEST(Origin, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(Origin::exact("A", {1, 2}), Origin::exact("A", {1, 2}));
    EXPECT_NE(Origin::exact("A", {1, 2}), Origin::exact("A", {1, 3})); // another session start
    EXPECT_NE(Origin::exact("A", {1, 2}), Origin::exact("B", {1, 2}));
    // The evidence text takes part in equality although label() leaves it out, so two origins can
    // read the same and still differ.
    EXPECT_NE(Origin::likely("A", "environment"), Origin::likely("A", "command line"));
    EXPECT_NE(Origin::unknownAgent(), Origin::orphanedDevServer());
}

// The members are the root itself, 42 started at 7, and a second process, 43 started at 9. The
// small start time replaces the one from proc so that the id is short enough to spell out.
Ghost ghostWith(Origin origin, std::optional<std::string> framework = std::nullopt) {
    ProcessRecord root = proc(42, 1, "node");
    root.identity.startTime = 7;
    return Ghost(root, {root.identity, {43, 9}}, "node", std::move(framework), std::move(origin), {});
}

TEST(Ghost, IdentityDevServerAndInitialFields) {
    const Ghost ghost = ghostWith(Origin::orphanedDevServer(), "Vite");
    EXPECT_EQ(ghost.id(), "42@7");
    EXPECT_TRUE(ghost.isDevServer());
    EXPECT_TRUE(ghost.ports.empty());
    EXPECT_EQ(ghost.footprint, 0u);
    EXPECT_FALSE(ghost.repo.has_value());
    // A framework alone does not make a dev server.
    EXPECT_FALSE(ghostWith(Origin::unknownAgent(), "Vite").isDevServer());
}

// Each b = a brings the two level again, so the next inequality can come only from the one field
// changed after it. Ports compare in order: the same two numbers swapped make the ghosts unequal.
TEST(Ghost, EqualityCoversTheFilledFields) {
    Ghost a = ghostWith(Origin::unknownAgent());
    Ghost b = a;
    EXPECT_EQ(a, b);
    b.footprint = 1;
    EXPECT_NE(a, b);
    a.ports = {3000, 5173};
    b = a;
    b.ports = {5173, 3000};
    EXPECT_NE(a, b);
    b = a;
    b.repo = RepoStatus::noRepo("app");
    EXPECT_NE(a, b);
}

TEST(Ghost, MemberPortsAreEachPortOnceAscending) {
    const Ghost ghost = ghostWith(Origin::unknownAgent());
    const std::unordered_map<std::int32_t, std::vector<std::uint16_t>> ports = {
        {42, {5173, 3000}}, {43, {5173, 80}}, {99, {1}}};
    // Pid 42 brings 5173 and 3000, pid 43 brings 5173 and 80. The shared 5173 appears once, and
    // port 1 is left out because 99 is not a member.
    EXPECT_EQ(ghost.memberPorts(ports), (std::vector<std::uint16_t>{80, 3000, 5173}));
    EXPECT_TRUE(ghost.memberPorts({}).empty());
}

TEST(RepoStatus, NamesAndPaths) {
    // The worktree has its own name and a branch, which win for the display name and the head
    // label. The detached one has neither, so it falls back to the repository name and the commit.
    const RepoInfo worktree{"app", "/src/app", "app-fix", "fix", std::nullopt, "/src/app-fix"};
    const RepoInfo detached{"app", "/src/app", std::nullopt, std::nullopt, "abc1234", "/src/app"};
    EXPECT_EQ(worktree.displayName(), "app-fix");
    EXPECT_EQ(worktree.headLabel(), "fix");
    EXPECT_EQ(detached.displayName(), "app");
    EXPECT_EQ(detached.headLabel(), "abc1234");

    const auto repo = RepoStatus::repo(worktree);
    EXPECT_EQ(repo.kind(), RepoStatus::Kind::repo);
    EXPECT_EQ(repo.folderName(), "app-fix");
    // For a worktree this is the main repository's path, not the worktree's own /src/app-fix.
    EXPECT_EQ(repo.repoPath(), "/src/app");
    ASSERT_NE(repo.info(), nullptr);
    EXPECT_EQ(repo.folder(), nullptr);

    for (const auto& status :
         {RepoStatus::noRepo("web"), RepoStatus::accessDenied("web"), RepoStatus::needsConsent("web")}) {
        EXPECT_EQ(status.folderName(), "web");
        EXPECT_FALSE(status.repoPath());
        EXPECT_EQ(status.info(), nullptr);
    }
    EXPECT_NE(RepoStatus::noRepo("web"), RepoStatus::accessDenied("web"));
    EXPECT_EQ(RepoStatus::repo(worktree), RepoStatus::repo(worktree));
    EXPECT_NE(RepoStatus::repo(worktree), RepoStatus::repo(detached));
}

} // namespace
} // namespace havlorn
