/*
 * Builds ghosts with fixed figures and compares the texts that the ghost row, the two kill sheets
 * and the row detail derive from them. The models are made by static functions from plain values,
 * so no process is started or stopped here. Ages are measured against the fixed kFixtureNow, which
 * keeps expected strings such as "1h 5m" stable. The last test passes one ghost with control
 * characters through the row and both sheets, to hold apart the texts for showing and the raw
 * command.
 */
#include "Havlorn/Model/GhostRowModel.h"
#include "Havlorn/Model/KeyboardGhostSheetModel.h"
#include "Havlorn/Model/KillAllSheetModel.h"
#include "Havlorn/Model/RowDetailModel.h"

#include "Havlorn/Model/support/PopoverFixtures.h"
#include "HavlornCore/ghosts/GhostClassifier.h"
#include "HavlornLogic/foundation/SecretMasker.h"

#include <gtest/gtest.h>

using namespace havlorn;
using test::kFixtureNow;

namespace {
// Expected strings are built from the masker's own text, so a change of the mask does not break
// them. Being a std::string, it can be joined to a literal with +.
const std::string M(SecretMasker::maskText);

// A ghost whose root is its only member. The age of 3'900 s shows as "1h 5m" and the parent is PID
// 1. Memory, ports and repository stay unset, so a test adds just the parts it wants to see.
Ghost ghostWith(std::vector<std::string> argv) {
    auto root = test::record(4242, std::move(argv), 3'900, 1);
    root.cwd = "/home/dev/shop";
    return Ghost(root, {root.identity}, "x", std::nullopt, Origin::unknownAgent(), {});
}
} // namespace

// Protecting needs the command as the process really has it, since a masked line would no longer
// equal it. The row therefore carries both forms, and only the masked one may reach the tooltip.
TEST(GhostRowModel, commandIsMaskedForShowingButProtectGetsTheRawLine) {
    const auto g = ghostWith({"node", "server.js", "--token", "s3cret"});
    const auto m = GhostRowModel::make(g, false, false, false, kFixtureNow);
    EXPECT_EQ(m.maskedCommand, "node server.js --token " + M);
    EXPECT_EQ(m.protectCommand, "node server.js --token s3cret");
    EXPECT_NE(m.tooltip.find(m.maskedCommand), std::string::npos);
    EXPECT_EQ(m.tooltip.find("s3cret"), std::string::npos) << "no secret in the tooltip";

    // With an empty argv there is no command line to show or protect, so the process name takes
    // the place of both.
    auto bare = test::record(7, {}, 60, 1);
    bare.name = "python3";
    const Ghost noArgs(bare, {bare.identity}, "x", std::nullopt, Origin::unknownAgent(), {});
    const auto n = GhostRowModel::make(noArgs, false, false, false, kFixtureNow);
    EXPECT_EQ(n.maskedCommand, "python3");
    EXPECT_EQ(n.protectCommand, "python3");
}

// Parts without a value must vanish together with their separator or line, which is why whole
// strings are compared here.
TEST(GhostRowModel, metaAndTooltipPartsOnlyWhenPresent) {
    auto full = ghostWith({"vite"});
    full.footprint = 512 * 1024 * 1024;
    // Deliberately not ascending: the row keeps the order it is given, whereas the banner sorts
    // its ports.
    full.ports = {5173, 3000};
    // The root is already a member, so this second one makes the tooltip say "2 processes in this
    // tree". With a single member that line is left out.
    full.members.push_back({4243, 9});
    full.chainAtBirth = {"node", "claude", "zsh"};
    full.origin = Origin::exact("Claude Code", {900, 5});
    RepoInfo info;
    info.repoName = "shop";
    info.worktreeName = "feature-x";
    full.repo = RepoStatus::repo(info);

    const auto m = GhostRowModel::make(full, false, false, false, kFixtureNow);
    EXPECT_EQ(m.meta, "1h 5m \u00B7 512 MB \u00B7 :5173 :3000 \u00B7 feature-x");
    EXPECT_EQ(m.tooltip, "PID 4242, PPID 1\nvite\nStarted by: node < claude < zsh\nSession PID 900\n"
                         "2 processes in this tree\nPorts: :5173, :3000");

    auto bare = ghostWith({"vite"});
    bare.repo = RepoStatus::noRepo("/tmp");
    const auto b = GhostRowModel::make(bare, false, false, false, kFixtureNow);
    EXPECT_EQ(b.meta, "1h 5m") << "no memory, ports or repository part";
    EXPECT_EQ(b.tooltip, "PID 4242, PPID 1\nvite") << "unknown agent: no origin line";

    bare.origin = Origin::likely("Codex", "command line");
    // The worktree name wins over the repository name when both are set, so it has to go before
    // "shop" can appear.
    info.worktreeName.reset();
    bare.repo = RepoStatus::repo(info);
    const auto l = GhostRowModel::make(bare, false, false, false, kFixtureNow);
    EXPECT_EQ(l.tooltip, "PID 4242, PPID 1\nvite\nLikely, from the command line");
    EXPECT_EQ(l.meta, "1h 5m \u00B7 shop") << "the repository name without a worktree";
}

// The killing state outranks hovering, so the spinner replaces the kill tile while a kill runs.
// Otherwise either selecting or hovering is enough to bring up the tile.
TEST(GhostRowModel, trailingLabelsAndMenu) {
    const auto g = ghostWith({"vite"});
    const struct {
        bool selected, hovering, killing;
        GhostRowModel::Trailing trailing;
    } cases[] = {
        {false, false, false, GhostRowModel::Trailing::none},
        {false, true, false, GhostRowModel::Trailing::killTile},
        {true, false, false, GhostRowModel::Trailing::killTile},
        {false, true, true, GhostRowModel::Trailing::spinner},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GhostRowModel::make(g, c.selected, c.hovering, c.killing, kFixtureNow).trailing,
                  c.trailing);

    const auto m = GhostRowModel::make(g, false, false, false, kFixtureNow);
    const auto summary = GhostClassifier::summary(g.root);
    EXPECT_EQ(m.accessibleLabel, summary + ", Unknown agent, PID 4242");
    EXPECT_EQ(m.killTileLabel, "Kill " + m.accessibleLabel);
    EXPECT_EQ(m.killTileId, "killGhost-4242");
    // Menu entries without an action are separators. They are written as "---" so that one
    // comparison covers both the titles and the grouping.
    std::vector<std::string> titles;
    for (const auto& e : m.menu)
        titles.push_back(e.action ? e.title : "---");
    EXPECT_EQ(titles, (std::vector<std::string>{"Kill", "Kill now with SIGKILL", "Protect", "---",
                                                "Copy command", "Copy PID", "Show in File Manager"}));
    EXPECT_EQ(m.revealPath, "/home/dev/shop");

    // Without a working directory there is nothing to open, so the file manager entry goes away
    // and "Copy PID" becomes the last one.
    auto noCwd = g;
    noCwd.root.cwd.reset();
    const auto n = GhostRowModel::make(noCwd, false, false, false, kFixtureNow);
    EXPECT_EQ(n.menu.back().title, "Copy PID");
    EXPECT_EQ(n.revealPath, std::nullopt);
}

TEST(KillAllSheetModel, titleMarksSkippedAndFigure) {
    auto a = test::ghost(1, Origin::exact("Codex", {9, 9}), 1024 * 1024);
    auto b = test::ghost(2, Origin::unknownAgent(), 1024 * 1024);
    ProtectedGhost skipped{test::record(3, {"postgres"}), ProtectionReason::systemProcess()};
    skipped.record.footprint = 900 * 1024 * 1024;
    // Progress is looked up by ghost id, not by position. A ghost missing from the map gets the
    // mark none, as the sheet with the empty map shows further down.
    const std::map<std::string, KillAllSheetModel::Progress> progress{
        {a.id(), {KillAllSheetModel::Mark::done, {}}},
        {b.id(), {KillAllSheetModel::Mark::failed, "Permission denied"}}};
    ReaperRules reaper;
    // The last argument tells that killing is under way, which disables the buttons. The 900 MB of
    // the skipped process must stay out of the sum: 1 MB + 1 MB gives "2 MB".
    const auto m = KillAllSheetModel::make({a, b}, {skipped}, progress, reaper, true);
    EXPECT_EQ(m.title, "Catch 2 ghosts?");
    ASSERT_EQ(m.rows.size(), 2u);
    EXPECT_EQ(m.rows[0].mark, KillAllSheetModel::Mark::done);
    EXPECT_EQ(m.rows[1].mark, KillAllSheetModel::Mark::failed);
    EXPECT_EQ(m.rows[1].markTooltip, "Permission denied");
    EXPECT_EQ(m.rows[0].origin, "Codex");
    EXPECT_EQ(m.skipped.size(), 1u);
    EXPECT_EQ(m.skipped[0].reason, ProtectionReason::systemProcess().label());
    EXPECT_EQ(m.frees, "Frees about 2 MB") << "the ghosts only, not the skipped";
    EXPECT_FALSE(m.buttonsEnabled);

    const auto one = KillAllSheetModel::make({a}, {}, {}, reaper, false);
    EXPECT_EQ(one.title, "Catch 1 ghost?");
    EXPECT_TRUE(one.skipped.empty());
    EXPECT_EQ(one.rows[0].mark, KillAllSheetModel::Mark::none);
    EXPECT_TRUE(one.buttonsEnabled);
}

// The offer disappears only if the reaper is enabled, runs on schedule and has a minimum age of
// 86'400 or less. With 172'800 it would leave alone ghosts that the offered rule covers, so the
// offer stays.
TEST(KillAllSheetModel, automationOfferedUnlessTheReaperAlreadyDoesIt) {
    const struct {
        bool enabled, onSchedule;
        double minimumAge;
        bool offered;
    } cases[] = {
        {true, true, 86'400, false}, {true, true, 3'600, false},  {true, true, 172'800, true},
        {true, false, 86'400, true}, {false, true, 86'400, true},
    };
    for (const auto& c : cases) {
        ReaperRules r;
        r.enabled = c.enabled;
        r.onSchedule = c.onSchedule;
        r.minimumAge = c.minimumAge;
        EXPECT_EQ(KillAllSheetModel::offersAutomation(r), c.offered)
            << c.enabled << c.onSchedule << c.minimumAge;
    }
}

// 2'097'152 is 2 × 1024 × 1024, hence "2 MB". A ghost that holds neither memory nor ports gets the
// fallback sentence instead of an empty one.
TEST(KeyboardGhostSheetModel, effectOrFallback) {
    const auto g = test::ghost(1, Origin::unknownAgent(), 2'097'152, {3000});
    const auto m = KeyboardGhostSheetModel::make(g);
    EXPECT_EQ(m.heading, "Kill this ghost?");
    EXPECT_EQ(m.effect, "Stopping these frees 2 MB and port 3000.");
    EXPECT_EQ(KeyboardGhostSheetModel::make(test::ghost(1)).effect, "This frees the process.");
}

TEST(RowDetailModel, figuresAndIdentityLine) {
    RowDetailModel::Facts facts;
    facts.pid = 812;
    // No usage has been measured yet: the figures have no value, and the spoken label says
    // "Measuring" in their place.
    const auto bare = RowDetailModel::make(facts, std::nullopt, false, kFixtureNow);
    EXPECT_EQ(bare.identity, "PID 812");
    EXPECT_EQ(bare.cpu.value, std::nullopt);
    EXPECT_EQ(bare.energy.label, "Energy");
    EXPECT_EQ(bare.accessibleLabel, "Measuring, PID 812");

    // This replaces all the facts at once, in the order PID, PPID, ports, start, origin, process
    // count. A start 7'500 s back is 2 h and 300 s, shown as "2h 5m".
    facts = {4242, 1, {3000, 5173}, kFixtureNow - 7'500, "likely Claude Code", 3};
    TreeUsage usage;
    usage.cpuPercent = 12.5;
    usage.footprint = 1288490189; // 1.2 GB
    usage.impact = BatteryImpact::high;
    const auto full = RowDetailModel::make(facts, usage, true, kFixtureNow);
    EXPECT_EQ(
        full.identity,
        "PID 4242 \u00B7 PPID 1 \u00B7 Ports :3000 :5173 \u00B7 Age 2h 5m \u00B7 3 processes \u00B7 Origin: "
        "likely Claude Code");
    // 12.5 rounds half up to 13, where printf's "%.0f" would round to the even 12.
    EXPECT_EQ(full.cpu.value, "13%");
    EXPECT_EQ(full.memory.value, "1.2 GB");
    EXPECT_EQ(full.energy, (RowDetailModel::Figure{"Battery impact", "High"}));
    EXPECT_EQ(full.accessibleLabel, "CPU 13 percent, memory 1.2 GB, battery impact High, " + full.identity);

    // The process count is worth a part only above one, so both 1 and 0 leave it out.
    facts.processCount = 1;
    EXPECT_EQ(RowDetailModel::make(facts, usage, true, kFixtureNow).identity.find("processes"),
              std::string::npos);
    facts.processCount = 0;
    EXPECT_EQ(RowDetailModel::make(facts, usage, true, kFixtureNow).identity.find("processes"),
              std::string::npos);

    // The last list adds PID 10 to the tree, which makes two processes with the root. The start
    // date must carry the root's start time unchanged in microseconds.
    const auto g = test::ghost(9, Origin::likely("Codex", "environment"), 0, {8080}, {10});
    const auto gf = RowDetailModel::ghostFacts(g);
    EXPECT_EQ(gf.pid, 9);
    EXPECT_EQ(gf.ppid, 1);
    EXPECT_EQ(gf.processCount, 2);
    EXPECT_EQ(gf.origin, "likely Codex");
    EXPECT_EQ(gf.startDate->microsSince1970(), static_cast<std::int64_t>(g.root.identity.startTime));
}

// What a ghost's own argv, its ancestors and its repository call themselves
// is shown escaped in the row, its tooltip and both sheets; the command it
// copies and protects is the process's own.
TEST(GhostRowModel, processTextsAreShownEscaped) {
    // Holds an escape sequence, a bell, a line break and a right-to-left override, each of which
    // could disturb the display or fake another line.
    const std::string hostile = "ev\x1b[2Jil\x07\n\u202Ex";
    const std::string shown = "ev\\e[2Jil\\x07\\n\\u202ex";
    auto g = ghostWith({hostile});
    g.chainAtBirth = {hostile};
    RepoInfo info;
    info.repoName = hostile;
    g.repo = RepoStatus::repo(info);
    const auto m = GhostRowModel::make(g, false, false, false, kFixtureNow);
    EXPECT_EQ(m.name, shown);
    EXPECT_NE(m.meta.find(shown), std::string::npos) << m.meta;
    // The line breaks around the text show that the name fills exactly one tooltip line and its
    // own break did not add another.
    EXPECT_NE(m.tooltip.find("\n" + shown + "\n"), std::string::npos) << m.tooltip;
    EXPECT_NE(m.tooltip.find("Started by: " + shown), std::string::npos) << m.tooltip;
    // The tooltip is not in this list because it uses real line breaks between its lines.
    for (const auto& text : {m.name, m.meta, m.accessibleLabel, m.killTileLabel})
        EXPECT_EQ(text.find_first_of("\x1b\x07\n"), std::string::npos) << text;
    // Copying and protecting need the exact bytes. Masking replaces secrets only and does not
    // escape, so this text is unchanged too.
    EXPECT_EQ(m.maskedCommand, hostile);
    EXPECT_EQ(m.protectCommand, hostile);
    EXPECT_EQ(KeyboardGhostSheetModel::make(g).process, shown);
    const auto sheet = KillAllSheetModel::make({g}, {}, {}, {}, false);
    ASSERT_EQ(sheet.rows.size(), 1u);
    EXPECT_EQ(sheet.rows[0].summary, shown);
}
