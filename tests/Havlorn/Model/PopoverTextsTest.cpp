/*
 * Checks the sentences and figures built from ghosts, dev servers and settings: the stop line, the
 * auto-reaper status, the headline above a tab and the tray label. The headline reuses the stop
 * line, so a change to its wording shows up in both tests. Ghosts and servers come from the shared
 * fixtures, and expected texts are compared whole, including trailing spaces. The cases
 * concentrate on the places where a text changes form: nothing listed, one against several, and
 * figures at a limit.
 */
#include "Havlorn/Model/PopoverTexts.h"
#include "Havlorn/Model/LeftBehindHeadline.h"
#include "Havlorn/Model/TrayLabel.h"

#include "Havlorn/Model/support/PopoverFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace havlorn;
using test::ghost;
using test::server;

// The stop line counts the listed ghosts, the set kill-all stops: a
// stoppable dev server outside them (a working agent's) adds nothing. Its
// figure is memory in units of 1,024, as on the rows and buttons.
TEST(PopoverTexts, stopLineCountsTheListedGhostsOnly) {
    // The ports are given out of order so that the expected "3000, 5173" proves sorting. With the
    // second ghost the memory adds up, 1,024 + 1,024 = 2 KB, but port 3000 is listed once.
    const auto g = ghost(100, Origin::orphanedDevServer(), 1'024, {5173, 3000}, {101});
    const auto other = ghost(300, Origin::orphanedDevServer(), 1'024, {3000});
    const struct {
        const char* what;
        std::vector<Ghost> ghosts;
        std::optional<std::string> line;
    } cases[] = {
        {"one ghost", {g}, "Stopping these frees 1 KB and ports 3000, 5173."},
        {"a port two ghosts hold counts once", {g, other}, "Stopping these frees 2 KB and ports 3000, 5173."},
        {"nothing", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(leftBehindStopLine(c.ghosts), c.line) << c.what;
        const auto totals = GhostTotals::of(c.ghosts);
        EXPECT_EQ(totals.count, c.ghosts.size()) << c.what;
    }
    // The server's port 8080 and its 1,000 bytes must not reach the caption; only the ghost's 1 KB
    // and two ports do.
    EXPECT_EQ(LeftBehindHeadline::make(LeftBehindHeadline::Tab::overview, {g}, {server(200, {8080}, 1'000)})
                  .caption,
              "Stopping these frees 1 KB and ports 3000, 5173.");
    // Two maximum values would wrap round in unsigned arithmetic, so the sum has to stop at the
    // largest value instead.
    const auto huge = ghost(1, Origin::orphanedDevServer(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(GhostTotals::of({huge, huge}).bytes, std::numeric_limits<std::uint64_t>::max()) << "saturates";
}

TEST(PopoverTexts, reaperStatusLine) {
    // Hours start at exactly 3600 seconds, and both units are cut, not rounded: 5400 / 3600 = 1.5
    // gives "1 h", and 3599 / 60 = 59.98 gives "59 min". NaN and infinity need handling before the
    // conversion to an integer, which C++ leaves undefined for them; they end as 0 and as the
    // largest 64-bit value.
    const struct {
        double seconds;
        const char* text;
    } intervals[] = {{3600, "1 h"},    {5400, "1 h"},  {86400, "24 h"},
                     {3599, "59 min"}, {60, "1 min"},  {90, "1 min"},
                     {59, "0 min"},    {NAN, "0 min"}, {INFINITY, "9223372036854775807 h"}};
    for (const auto& i : intervals)
        EXPECT_EQ(reaperIntervalText(i.seconds), i.text) << i.seconds;

    // The dry-run flag is set here but leaves no trace, since "(dry run)" is added only while the
    // reaper is on.
    EXPECT_EQ(reaperStatusText(false, 300, true), (ReaperStatusLine{false, "Auto-reaper: off"}));
    EXPECT_EQ(reaperStatusText(true, 300, false), (ReaperStatusLine{true, "Auto-reaper \u00B7 every 5 min"}));
    EXPECT_EQ(reaperStatusText(true, 3600, true),
              (ReaperStatusLine{true, "Auto-reaper \u00B7 every 1 h (dry run)"}));
    EXPECT_EQ(freedThisWeekText(0), std::nullopt);
    // 1536 * 1024 = 1,572,864 bytes, which is 1.5 units of 1,048,576. With zero bytes there is no
    // text at all, not "0".
    EXPECT_EQ(freedThisWeekText(1536 * 1024), "Freed 1.5 MB this week");
    // Halves round away from zero in both directions, so -12.5 gives -13 and not -12.
    EXPECT_EQ(roundedWhole(12.5), 13);
    EXPECT_EQ(roundedWhole(-12.5), -13);
    EXPECT_EQ(roundedWhole(NAN), 0);
}

TEST(LeftBehindHeadline, captionsByTab) {
    using Tab = LeftBehindHeadline::Tab;
    // Both Codex ghosts share a name but differ in identity, which shows that names are merged by
    // text and not by process.
    const auto codex = ghost(1, Origin::exact("Codex", {9, 9}));
    const auto claude = ghost(2, Origin::likely("Claude Code", "environment"));
    const auto codex2 = ghost(3, Origin::exact("Codex", {8, 8}));
    const auto orphan = ghost(4, Origin::orphanedDevServer());
    const auto unknown = ghost(5, Origin::unknownAgent());
    // Names alone are enough while every ghost has a named agent. As soon as one has none, each
    // source gets a count, so codex, codex2, claude and two orphans read 1, 2 and 2. The space
    // after the full stop joins the stop line and remains when no stop line follows. Servers are
    // mentioned only on the overview tab and only without ghosts, with the verb agreeing: 1 "is",
    // 3 "are".
    const struct {
        const char* what;
        Tab tab;
        std::vector<Ghost> ghosts;
        std::vector<DevServer> servers;
        std::string caption;
    } cases[] = {
        {"names sorted, each once",
         Tab::leftBehind,
         {codex, claude, codex2},
         {},
         "From Claude Code and Codex. "},
        {"with the stop line",
         Tab::overview,
         {ghost(1, Origin::exact("Codex", {9, 9}), 2'097'152)},
         {},
         "From Codex. Stopping these frees 2 MB."},
        {"no names, no stop line: left behind",
         Tab::leftBehind,
         {orphan, unknown},
         {},
         "Orphaned, their parent is gone."},
        {"no names, no stop line: overview", Tab::overview, {orphan, unknown}, {}, ""},
        {"agents beside ghosts of no agent: each source counted",
         Tab::overview,
         {codex, orphan, claude, codex2, ghost(6, Origin::orphanedDevServer())},
         {},
         "1 from Claude Code, 2 from Codex and 2 orphaned dev servers. "},
        {"an unknown agent is not passed off as a named one",
         Tab::leftBehind,
         {claude, unknown},
         {},
         "1 from Claude Code and 1 from an unknown agent. "},
        {"no ghosts: left behind ignores servers",
         Tab::leftBehind,
         {},
         {server(1)},
         "Nothing left behind by any AI agent you run."},
        {"no ghosts, one server",
         Tab::overview,
         {},
         {server(1)},
         "Nothing left behind by any AI agent you run. 1 dev server is running."},
        {"no ghosts, three servers",
         Tab::overview,
         {},
         {server(1), server(2), server(3)},
         "Nothing left behind by any AI agent you run. 3 dev servers are running."},
        {"nothing at all", Tab::overview, {}, {}, "Nothing left behind by any AI agent you run."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LeftBehindHeadline::make(c.tab, c.ghosts, c.servers).caption, c.caption) << c.what;

    // An empty list still gives a full headline with value "0"; symbol and tint switch together
    // once there is a ghost.
    const auto none = LeftBehindHeadline::make(Tab::overview, {}, {});
    EXPECT_EQ(none.value, "0");
    EXPECT_EQ(none.unit, "left behind");
    EXPECT_EQ(none.symbol, "checkmark.seal.fill");
    EXPECT_EQ(none.tint, ColorRef(Rgba{47, 168, 58}));
    const auto some = LeftBehindHeadline::make(Tab::leftBehind, {orphan, unknown}, {});
    EXPECT_EQ(some.value, "2");
    EXPECT_EQ(some.symbol, "exclamationmark.triangle.fill");
    EXPECT_EQ(some.tint, ColorRef(ColorRole::lavender));
}

TEST(TrayLabel, badgeTitleAndValue) {
    // Ghosts take the badge before disk space: 3 ghosts with "12G" show "3", and "12G" appears
    // only at zero ghosts. The badge is capped above 99, so 120 becomes "99+" while the title
    // keeps the exact number. Being awake changes its own flag and text but never the badge.
    const struct {
        long long ghosts;
        std::optional<std::string> disk;
        bool awake;
        TrayLabel label;
    } cases[] = {
        {0, std::nullopt, false, {std::nullopt, false, "Havlorn", ""}},
        {1, std::nullopt, false, {"1", false, "Havlorn, 1 ghost", ""}},
        {3, "12G", false, {"3", false, "Havlorn, 3 ghosts", ""}},
        {99, std::nullopt, false, {"99", false, "Havlorn, 99 ghosts", ""}},
        {120, std::nullopt, true, {"99+", true, "Havlorn, 120 ghosts", "Keeping your computer awake"}},
        {0, "12G", false, {"12G", false, "Havlorn, 12G of disk leftovers safe to clear", ""}},
        {0, std::nullopt, true, {std::nullopt, true, "Havlorn", "Keeping your computer awake"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrayLabel::make(c.ghosts, c.disk, c.awake), c.label) << c.ghosts;
}
