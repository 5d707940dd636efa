/*
 * Checks the model behind one dev server row, which ServerRowModel::make builds from a server, its
 * ports' health, the selected, hovering and killing flags and the current time. Ownership,
 * protection and identity decide what the row offers, such as the stop slot and the menu, while
 * the folder's repository state decides how the row is named. Shown texts are escaped and the
 * copied command is masked, but the command used for protection stays raw. A fixed clock keeps the
 * uptime repeatable.
 */
#include "Havlorn/Model/Sessions/ServerRowModel.h"

#include "Havlorn/Model/support/PopoverFixtures.h"
#include "HavlornLogic/foundation/SecretMasker.h"

#include <gtest/gtest.h>

using namespace havlorn;
using test::kFixtureNow;
using Slot = ServerRowModel::StopSlot;
using Action = ServerRowModel::MenuAction;

namespace {

// Describes a worktree by default. Clearing worktreeName turns it into the main checkout, and a
// commit id without a branch stands for a detached head.
RepoInfo worktreeInfo(std::optional<std::string> branch, std::optional<std::string> sha = std::nullopt) {
    RepoInfo info;
    info.repoName = "shop";
    info.mainRepoPath = "/home/dev/shop";
    info.worktreeName = "feature-x";
    info.branch = std::move(branch);
    info.detachedSHA = std::move(sha);
    return info;
}

// An entry may have no action: it divides the stop and protect entries from the rest of the menu.
// Keeping it as nullopt lets the tests check its position too.
std::vector<std::optional<Action>> actions(const ServerRowModel& m) {
    std::vector<std::optional<Action>> out;
    for (const auto& e : m.menu)
        out.push_back(e.action);
    return out;
}

} // namespace

TEST(ServerRowModel, stopSlotFollowsOwnershipProtectionIdentityKillingAndPointer) {
    struct Case {
        const char* what;
        bool own, identity, protectedBy, killing, hovering, selected;
        Slot slot;
        std::optional<ProtectionReason::Kind> lock;
    };
    // The order is lock, then spinner, then kill tile, then nothing. A lock wins even while
    // killing or hovering, and hovering or selection alone is enough for the tile. A protection
    // reason comes before ownership, so another user's protected server reports systemProcess.
    // One's own server without an identity is locked as well, with the otherUser reason.
    const Case cases[] = {
        {"another user", false, true, false, false, true, true, Slot::lock,
         ProtectionReason::Kind::otherUser},
        {"another user, protected", false, true, true, false, false, false, Slot::lock,
         ProtectionReason::Kind::systemProcess},
        {"own, protected", true, true, true, true, true, false, Slot::lock,
         ProtectionReason::Kind::systemProcess},
        {"own, no identity", true, false, false, false, true, false, Slot::lock,
         ProtectionReason::Kind::otherUser},
        {"killing beats pointer", true, true, false, true, false, false, Slot::spinner, std::nullopt},
        {"hovered", true, true, false, false, true, false, Slot::killTile, std::nullopt},
        {"selected", true, true, false, false, false, true, Slot::killTile, std::nullopt},
        {"at rest", true, true, false, false, false, false, Slot::none, std::nullopt},
    };
    for (const auto& c : cases) {
        auto s = test::server(4000, {3000}, 0, c.own, c.identity);
        if (c.protectedBy) s.protection = ProtectionReason::systemProcess();
        const auto m = ServerRowModel::make(s, {}, c.selected, c.hovering, c.killing, kFixtureNow);
        EXPECT_EQ(m.stopSlot, c.slot) << c.what;
        EXPECT_EQ(m.lockReason ? std::optional(m.lockReason->kind()) : std::nullopt, c.lock) << c.what;
        // Only ownership dims the row; a protected or unidentified server of one's own stays at
        // full opacity.
        EXPECT_EQ(m.opacity, c.own ? 1.0 : 0.5) << c.what;
    }
}

TEST(ServerRowModel, nameLineBySourceOfTheFolder) {
    struct Case {
        const char* what;
        std::optional<RepoStatus> repo;
        bool own;
        ServerRowModel::NameLine line;
        std::string name;
        std::optional<std::string> branch;
        std::string help;
        std::string summaryTail;
    };
    // Without a worktree name the row uses the repository's name, and its help text shows the path
    // instead of "Worktree of shop".
    RepoInfo main = worktreeInfo("main");
    main.worktreeName.reset();
    // A commit id takes the branch's place when there is no branch, and with neither the branch is
    // left out of name line and summary. A folder called "/" says nothing useful, so the process
    // name "vite" is used. Without a repository state, another user's server shows its ownership
    // as its name.
    const Case cases[] = {
        {"worktree on a branch", RepoStatus::repo(worktreeInfo("feature-x")), true,
         ServerRowModel::NameLine::repo, "feature-x", "feature-x", "Worktree of shop",
         "feature-x, branch feature-x"},
        {"main checkout", RepoStatus::repo(main), true, ServerRowModel::NameLine::repo, "shop", "main",
         "/home/dev/shop", "shop, branch main"},
        {"detached", RepoStatus::repo(worktreeInfo(std::nullopt, "abc1234")), true,
         ServerRowModel::NameLine::repo, "feature-x", "abc1234", "Worktree of shop",
         "feature-x, branch abc1234"},
        {"no head at all", RepoStatus::repo(worktreeInfo(std::nullopt)), true, ServerRowModel::NameLine::repo,
         "feature-x", std::nullopt, "Worktree of shop", "feature-x"},
        {"plain folder", RepoStatus::noRepo("site"), true, ServerRowModel::NameLine::folder, "site",
         std::nullopt, "", "site"},
        {"the root folder", RepoStatus::noRepo("/"), true, ServerRowModel::NameLine::folder, "vite",
         std::nullopt, "", "vite"},
        {"needs consent", RepoStatus::needsConsent("/"), true, ServerRowModel::NameLine::folder, "vite",
         std::nullopt, "", "vite"},
        {"no folder access", RepoStatus::accessDenied("secret"), true, ServerRowModel::NameLine::accessDenied,
         "secret", std::nullopt, "", "secret, branch hidden"},
        {"no repo, own", std::nullopt, true, ServerRowModel::NameLine::plain, "vite", std::nullopt, "",
         "vite"},
        {"no repo, another user", std::nullopt, false, ServerRowModel::NameLine::plain,
         "Owned by another user", std::nullopt, "", "vite"},
    };
    for (const auto& c : cases) {
        auto s = test::server(4000, {3000}, 0, c.own);
        s.repo = c.repo;
        const auto m = ServerRowModel::make(s, {}, false, false, false, kFixtureNow);
        EXPECT_EQ(m.nameLine, c.line) << c.what;
        EXPECT_EQ(m.name, c.name) << c.what;
        EXPECT_EQ(m.branch, c.branch) << c.what;
        EXPECT_EQ(m.nameHelp, c.help) << c.what;
        // The summary is not always built from the visible name: for another user's server it says
        // "vite" although the row reads "Owned by another user".
        EXPECT_EQ(m.summary, "port 3000, " + c.summaryTail) << c.what;
    }
    auto denied = test::server(1, {3000});
    denied.repo = RepoStatus::accessDenied("secret");
    const auto m = ServerRowModel::make(denied, {}, false, false, false, kFixtureNow);
    EXPECT_EQ(m.accessCaption, "branch hidden (no folder access)");
    EXPECT_EQ(m.accessHelp, "Havlorn can't read this folder's git info");
}

TEST(ServerRowModel, portsKillTargetAndSummary) {
    auto one = test::server(4000, {3000});
    // The first port stands apart and the others go into morePorts, so 3000, 3001, 3002 leaves
    // ":3001 :3002", and a single port leaves an empty string.
    auto three = test::server(4001, {3000, 3001, 3002});
    three.framework = "Vite";
    three.protection = ProtectionReason::loginShell();
    const auto m1 = ServerRowModel::make(one, {}, false, false, false, kFixtureNow);
    const auto m3 = ServerRowModel::make(three, {}, false, false, false, kFixtureNow);
    EXPECT_EQ(m1.morePorts, "");
    EXPECT_EQ(m1.killLabel, "Kill vite on port 3000");
    EXPECT_EQ(m3.morePorts, ":3001 :3002");
    // The kill label prefers the framework, "Vite", and switches to the plural "ports"; the
    // summary below keeps the process name and ends with the protection reason.
    EXPECT_EQ(m3.killLabel, "Kill Vite on ports 3000, 3001, 3002");
    EXPECT_EQ(m3.summary, "port 3000, port 3001, port 3002, vite, " + ProtectionReason::loginShell().label());
    EXPECT_EQ(m1.openTooltip, "Open http://localhost:3000");
    EXPECT_EQ(m1.openLabel, "Open port 3000, vite");
}

TEST(ServerRowModel, factLineItemsEachOnlyWhenKnown) {
    // Zero memory means unknown, so the fact is left out and not shown as 0. The PID is left out
    // as well, although this server has one.
    auto bare = test::server(4000, {3000}, 0);
    const auto m = ServerRowModel::make(bare, {}, false, false, false, kFixtureNow);
    EXPECT_FALSE(m.uptime);
    EXPECT_FALSE(m.memory);
    EXPECT_FALSE(m.pidFact);
    EXPECT_FALSE(m.framework);
    EXPECT_EQ(m.factName, "vite");

    auto full = test::server(4001, {3000}, 64 << 20, false);
    // 3 * 3600 + 12 * 60 = 11,520 seconds before the fixed clock, which has to read "3h 12m".
    full.startDate = kFixtureNow - (3 * 3600 + 12 * 60);
    full.isGhost = true;
    full.framework = "Next.js";
    const auto f = ServerRowModel::make(full, {}, false, false, false, kFixtureNow);
    EXPECT_EQ(f.uptime, "up 3h 12m");
    EXPECT_TRUE(f.memory);
    EXPECT_EQ(f.pidFact, "PID 4001");
    EXPECT_TRUE(f.ghostMark);
    EXPECT_EQ(f.framework, "Next.js");
    // The open tile is withheld here: the server has a port but belongs to another user.
    EXPECT_FALSE(f.openTile);
}

TEST(ServerRowModel, anOwnerThatCannotBeSeenHasNoPidToShowOrCopy) {
    auto s = test::server(0, {3000}, 0, false, false);
    // Both ways to the PID are closed: the fact on the row and the value to copy. The id is
    // replaced too, so the server is still told apart without a PID.
    s.pid.reset();
    s.id = "foreign-uid-65534";
    auto m = ServerRowModel::make(s, {}, false, false, false, kFixtureNow);
    EXPECT_FALSE(m.pidFact);
    EXPECT_FALSE(m.copyPID);
    // Another user's server has no menu at all, so ownership is switched on to put the copy entry
    // itself to the test.
    s.ownedByCurrentUser = true;
    m = ServerRowModel::make(s, {}, false, false, false, kFixtureNow);
    for (const auto& e : m.menu)
        EXPECT_NE(e.action, Action::copyPID);
}

TEST(ServerRowModel, menuEntriesByWhatTheServerAllows) {
    // A command line and a folder unlock the full menu. Protect and copyCommand need the command,
    // while reveal and openTerminal need the folder.
    auto stoppable = test::server(4000, {3000});
    stoppable.commandLine = "node vite.js";
    stoppable.cwd = "/home/dev/shop";
    EXPECT_EQ(actions(ServerRowModel::make(stoppable, {}, false, false, false, kFixtureNow)),
              (std::vector<std::optional<Action>>{Action::kill, Action::forceKill, Action::protect,
                                                  std::nullopt, Action::copyCommand, Action::copyPID,
                                                  Action::reveal, Action::openTerminal}));
    auto noCommand = test::server(4000, {3000});
    EXPECT_EQ(
        actions(ServerRowModel::make(noCommand, {}, false, false, false, kFixtureNow)),
        (std::vector<std::optional<Action>>{Action::kill, Action::forceKill, std::nullopt, Action::copyPID}));
    // Without an identity both kill entries go, and the divider goes with them, so the menu does
    // not open with an empty entry.
    auto noIdentity = test::server(4000, {3000}, 0, true, false);
    EXPECT_EQ(actions(ServerRowModel::make(noIdentity, {}, false, false, false, kFixtureNow)),
              (std::vector<std::optional<Action>>{Action::copyPID}));
    auto other = test::server(4000, {3000}, 0, false);
    other.commandLine = "x";
    EXPECT_TRUE(ServerRowModel::make(other, {}, false, false, false, kFixtureNow).menu.empty());
    const auto titles = ServerRowModel::make(stoppable, {}, false, false, false, kFixtureNow).menu;
    // The divider at index 3 counts as an entry, which puts the two folder entries at 6 and 7.
    EXPECT_EQ(titles[6].title, "Show in File Manager");
    EXPECT_EQ(titles[7].title, "Open a terminal here");
}

TEST(ServerRowModel, copyCommandIsMaskedWhileProtectKeepsTheRawLine) {
    auto s = test::server(4000, {3000});
    s.commandLine = "python3 -m http.server --token s3cret-value";
    const auto m = ServerRowModel::make(s, {}, false, false, false, kFixtureNow);
    // The clipboard gets the masked line, so the token's value cannot leave the row that way. The
    // protect command must keep the exact text, since a masked line would no longer equal the
    // process's own.
    EXPECT_EQ(m.copyCommand, SecretMasker::maskCommandLine(*s.commandLine));
    EXPECT_EQ(m.copyCommand.find("s3cret-value"), std::string::npos);
    EXPECT_EQ(m.protectCommand, s.commandLine);
}

TEST(ServerRowModel, healthIsUnknownWithoutIdentityElseTheTrackers) {
    PortHealthTracker tracker;
    // The tracker files results under identity and port. The second server has the same PID 4000
    // and port 3000, but without an identity the recorded answer must not be applied to it.
    tracker.record(PortProbe::Outcome::http, ProcessIdentity{4000, 1}, 3000, true);
    auto known = test::server(4000, {3000});
    auto unknown = test::server(4000, {3000}, 0, true, false);
    EXPECT_EQ(ServerRowModel::healthOf(known, tracker), PortHealthTracker::Health::responding);
    EXPECT_EQ(ServerRowModel::healthOf(unknown, tracker), PortHealthTracker::Health::unknown);
}

// A process's name, its folder's name and its branch are its owner's: the
// row shows them escaped as the tool prints them, so none draws a box,
// breaks the row or turns the text around, while what it copies and
// protects stays the process's own.
TEST(ServerRowModel, namesFoldersAndBranchesAreShownEscaped) {
    const std::string hostile = "ev\x1b[2Jil\x07\n\u202Ex";
    const std::string shown = "ev\\e[2Jil\\x07\\n\\u202ex";
    auto s = test::server(4000, {3000});
    s.name = hostile;
    s.framework = hostile;
    s.commandLine = hostile;
    RepoInfo info = worktreeInfo(hostile);
    info.worktreeName = hostile;
    s.repo = RepoStatus::repo(info);
    const auto repo = ServerRowModel::make(s, {}, true, false, false, kFixtureNow);
    EXPECT_EQ(repo.name, shown);
    EXPECT_EQ(repo.branch, shown);
    EXPECT_EQ(repo.factName, shown);
    EXPECT_EQ(repo.framework, shown);
    EXPECT_EQ(repo.summary, "port 3000, " + shown + ", branch " + shown);
    EXPECT_EQ(repo.killLabel, "Kill " + shown + " on port 3000");
    // Masking is applied to the raw command: the copied line goes through the masker but is not
    // escaped, unlike the names above.
    EXPECT_EQ(repo.copyCommand, SecretMasker::maskCommandLine(hostile));
    EXPECT_EQ(repo.protectCommand, hostile);

    // The plain folder and the bare process name reach the name line by other paths than a
    // repository does, so each needs its own check for escaping.
    s.repo = RepoStatus::noRepo(hostile);
    EXPECT_EQ(ServerRowModel::make(s, {}, false, false, false, kFixtureNow).name, shown);
    s.repo.reset();
    EXPECT_EQ(ServerRowModel::make(s, {}, false, false, false, kFixtureNow).name, shown);
}
