// What each widget shows for a snapshot: the five figure tiles and the
// overview's cells (texts, tint), the plan's floored value, the not-running
// card, and each widget's kind, size and link.
#include "HavlornWidgets/WidgetTiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>

using namespace havlorn;

namespace havlorn {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to sit in the namespace of the
// type it prints; otherwise a failed comparison could not show these texts.
void PrintTo(const FigureTile& t, std::ostream* os) {
    *os << "{" << t.symbol << " | " << t.title << " | " << t.value << " | " << t.detail << " | "
        << (t.tint == Tint::warning ? "warning" : "primary") << "}";
}
void PrintTo(const OverviewCell& c, std::ostream* os) {
    *os << "{" << c.title << " | " << c.value << " | " << c.detail << "}";
}
} // namespace havlorn

namespace {

// Falls at 20:26:40 UTC, so a plan resetting 3600 seconds later reads 9:26 pm on the utc clock.
const Timestamp noon = Timestamp::fromSecondsSince1970(1'780'000'000); // a fixed moment
const ClockSetting utc{"UTC", "en_US"};

// Starting point for the cases: 8 of 16 GB in use gives the 50% they expect, and each case sets
// only the fields it is about.
WidgetSnapshot base() {
    WidgetSnapshot s;
    s.takenAt = noon;
    // The ull suffix keeps the shift in 64 bits, as 16 << 30 does not fit a 32-bit int. The shown
    // GB are units of 2^30 bytes.
    s.memoryTotal = 16ull << 30;
    s.memoryUsed = 8ull << 30;
    return s;
}

// Leaves the pace and reset time unset, which is why the plain plan cases expect an empty detail.
WidgetSnapshot::Plan plan(std::string account, double used) {
    WidgetSnapshot::Plan p;
    p.account = std::move(account);
    p.used = used;
    return p;
}

} // namespace

TEST(WidgetTile, showsEachFigureWithItsTextsAndTint) {
    struct Case {
        const char* name;
        WidgetKind kind;
        std::function<void(WidgetSnapshot&)> set;
        FigureTile expected;
        // Rows that give no clock get utc; only the row for the system's zone and locale passes
        // its own.
        ClockSetting clock = utc;
    };
    const Case cases[] = {
        {"no ghosts",
         WidgetKind::leftBehind,
         [](WidgetSnapshot&) {},
         {"exclamationmark.triangle", "Left behind", "0", "All clear", Tint::primary}},
        {"ghosts with ports",
         WidgetKind::leftBehind,
         [](WidgetSnapshot& s) {
             s.ghosts = 3;
             // 1,200,000,000 / 2^30 is about 1.118, shown as 1.12 GB.
             s.ghostBytes = 1'200'000'000;
             s.ghostPorts = {3000, 5173};
         },
         {"exclamationmark.triangle", "Left behind", "3", "1.12 GB, ports 3000, 5173", Tint::warning}},
        {"no agents",
         WidgetKind::agents,
         [](WidgetSnapshot&) {},
         {"sparkles", "Agents", "0", "None running", Tint::primary}},
        {"agents",
         WidgetKind::agents,
         [](WidgetSnapshot& s) {
             s.agents = 2;
             s.agentNames = {"Claude Code", "Codex"};
             // One working agent out of two is enough for "working" after both names. The overview
             // test leaves this field alone and gets "Codex idle".
             s.working = 1;
         },
         {"sparkles", "Agents", "2", "Claude Code, Codex working", Tint::primary}},
        {"half the memory",
         WidgetKind::memory,
         [](WidgetSnapshot&) {},
         {"memorychip", "Memory", "50%", "8 GB of 16 GB", Tint::primary}},
        {"no memory total",
         WidgetKind::memory,
         [](WidgetSnapshot& s) { s.memoryTotal = 0; },
         {"memorychip", "Memory", "0%", "", Tint::primary}},
        {"no plan block",
         WidgetKind::plan,
         [](WidgetSnapshot&) {},
         {"gauge.with.needle", "AI plan", "Off", "Turn on in Havlorn Settings", Tint::primary}},
        {"plan just under the mark",
         WidgetKind::plan,
         [](WidgetSnapshot& s) { s.plan = plan("Work", 89.99); },
         {"gauge.with.needle", "Work", "89%", "", Tint::primary}},
        {"plan at the mark",
         WidgetKind::plan,
         [](WidgetSnapshot& s) { s.plan = plan("Work", 90); },
         {"gauge.with.needle", "Work", "90%", "", Tint::warning}},
        {"plan over",
         WidgetKind::plan,
         [](WidgetSnapshot& s) { s.plan = plan("Work", 100.7); },
         {"gauge.with.needle", "Work", "100%", "", Tint::warning}},
        {"plan account empty",
         WidgetKind::plan,
         [](WidgetSnapshot& s) {
             // An empty account name stays an empty title; "AI plan" is the title only when there
             // is no plan block at all.
             s.plan = plan("", 12);
             s.plan->onPace = true;
         },
         {"gauge.with.needle", "", "12%", "on pace", Tint::primary}},
        {"plan resets, on the entry's clock",
         WidgetKind::plan,
         [](WidgetSnapshot& s) {
             s.plan = plan("Work", 40);
             s.plan->resets = noon + 3600;
         },
         {"gauge.with.needle", "Work", "40%", "resets 9:26 pm", Tint::primary}},
        {"plan resets, in the system's zone and locale",
         WidgetKind::plan,
         [](WidgetSnapshot& s) {
             s.plan = plan("Work", 40);
             // The same moment as in the row above, 21:26:40 UTC, is 23:26 in Berlin on summer
             // time, and de_DE writes it on the 24-hour clock.
             s.plan->resets = noon + 3600;
         },
         {"gauge.with.needle", "Work", "40%", "resets 23:26", Tint::primary},
         {"Europe/Berlin", "de_DE"}},
        {"freed",
         WidgetKind::freed,
         [](WidgetSnapshot& s) {
             // 14,200,000,000 / 2^30 is about 13.225, shown as 13.22 GB; the count of 1 takes the
             // singular "process".
             s.freedThisWeek = 14'200'000'000;
             s.freedProcesses = 1;
         },
         {"leaf", "Freed this week", "13.22 GB", "1 process", Tint::primary}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new snapshot for each row, so nothing one case sets reaches the next.
        auto s = base();
        c.set(s);
        EXPECT_EQ(widgetTile(c.kind, s, c.clock, noon), c.expected);
    }
}

TEST(OverviewTiles, fourCellsInTwoColumnsWithoutTintOrFreedFigure) {
    auto s = base();
    s.ghosts = 3;
    s.ghostBytes = 1'200'000'000;
    s.agents = 1;
    s.agentNames = {"Codex"};
    // Set to a nonzero figure so that the comparison below proves the overview leaves it out.
    s.freedThisWeek = 9'000'000'000;
    const auto without = overviewTiles(s, utc, noon);
    const OverviewTiles expected{{{
        {"Left behind", "3", "1.12 GB"},
        {"Memory", "50%", "8 GB of 16 GB"},
        {"Agents", "1", "Codex idle"},
        {"AI plan", "Off", "Turn on in Havlorn Settings"},
    }}};
    EXPECT_EQ(without, expected);

    // 95.5 is past the 90 mark that turns the plan tile to warning, yet the cell carries only
    // texts. The value is floored to 95%.
    s.plan = plan("", 95.5);
    const auto cell = overviewTiles(s, utc, noon).cells[3];
    EXPECT_EQ(cell, (OverviewCell{"", "95%", ""}));
}

// Flooring goes towards minus infinity, so -0.5 gives -1%, not 0%. NaN counts as 0, and values
// beyond the signed 64-bit range stop at its ends, since converting such a double to an integer
// directly is undefined in C++.
TEST(PlanValue, floorsThePercentage) {
    const std::pair<double, const char*> cases[] = {
        {0, "0%"},
        {89.99, "89%"},
        {90, "90%"},
        {100.7, "100%"},
        {-0.5, "-1%"},
        {std::numeric_limits<double>::quiet_NaN(), "0%"},
        {1e300, "9223372036854775807%"},
        {-1e300, "-9223372036854775808%"},
    };
    for (const auto& [used, text] : cases)
        EXPECT_EQ(planValue(plan("x", used)), text) << used;
}

TEST(WidgetContent, judgesStalenessAgainstTheEntryDate) {
    auto fresh = base();
    fresh.ghosts = 2;
    struct Case {
        const char* name;
        std::optional<double> takenBeforeEntry; // none: no snapshot
        bool figures;
        bool stale;
    };
    // The limit itself still counts as fresh: 1800 seconds shows figures, and anything above it is
    // stale. A negative age, from a snapshot dated after its entry, is fresh too.
    const Case cases[] = {
        {"no snapshot", std::nullopt, false, false},
        {"just taken", 0, true, false},
        {"exactly 1800 s old", 1800, true, false},
        {"a moment older", 1800.000001, false, true},
        {"a day old", 86400, false, true},
        {"taken after the entry (clock set back)", -3600, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every widget has to reach the same verdict, because staleness depends on the entry and
        // not on which figure is drawn.
        for (const auto widget : allDesktopWidgets) {
            SnapshotEntry entry{noon, std::nullopt};
            if (c.takenBeforeEntry) {
                entry.snapshot = fresh;
                // Subtracting a negative age moves the date forward: -3600 puts the snapshot one
                // hour after the entry.
                entry.snapshot->takenAt = noon - *c.takenBeforeEntry;
            }
            const auto content = widgetContent(widget, entry, utc);
            if (c.figures) {
                EXPECT_FALSE(std::holds_alternative<NotRunning>(content));
                EXPECT_EQ(std::holds_alternative<OverviewTiles>(content), widget == DesktopWidget::overview);
            } else {
                // Has to hold before std::get below, which throws when the variant holds another
                // alternative.
                ASSERT_TRUE(std::holds_alternative<NotRunning>(content));
                EXPECT_EQ(std::get<NotRunning>(content).stale, c.stale);
            }
        }
    }
    // The small widgets show their own figure.
    const auto memory = widgetContent(DesktopWidget::memory, {noon, fresh}, utc);
    EXPECT_EQ(std::get<FigureTile>(memory).title, "Memory");
}

TEST(NotRunning, namesWhyThereAreNoFigures) {
    const NotRunning missing{false}, stale{true};
    EXPECT_EQ(missing.title(), "Open Havlorn");
    EXPECT_EQ(stale.title(), "Havlorn isn't running");
    // The reason changes only the title; symbol and body are the same for both cards.
    for (const auto& card : {missing, stale}) {
        EXPECT_EQ(card.symbol(), "moon.zzz");
        EXPECT_EQ(card.body(), "Figures appear once Havlorn is open.");
    }
}

// The painted texts, in the order drawn, for a screen reader; an empty detail is left out.
TEST(SpokenText, readsEachContentsTextsInOrder) {
    WidgetSnapshot s = base();
    s.ghosts = 2;
    s.ghostBytes = 3ull << 30;
    s.ghostPorts = {3000};
    EXPECT_EQ(spokenText(widgetTile(WidgetKind::leftBehind, s, utc, noon)),
              "Left behind, 2, 3 GB, port 3000");
    // Without a total there is no detail text, so the spoken line must end at "0%" with no
    // trailing comma.
    s.memoryTotal = 0;
    EXPECT_EQ(spokenText(widgetTile(WidgetKind::memory, s, utc, noon)), "Memory, 0%");
    // Commas join the texts within a cell, and a full stop separates one cell from the next.
    EXPECT_EQ(
        spokenText(overviewTiles(s, utc, noon)),
        "Left behind, 2, 3 GB, port 3000. Memory, 0%. Agents, 0, None running. AI plan, Off, Turn on in "
        "Havlorn Settings");
    EXPECT_EQ(spokenText(NotRunning{true}), "Havlorn isn't running. Figures appear once Havlorn is open.");
}

TEST(DesktopWidgets, kindsSizesAndLinks) {
    struct Case {
        DesktopWidget widget;
        const char* kind;
        const char* link;
        int width;
        std::optional<WidgetKind> tile;
    };
    const Case cases[] = {
        {DesktopWidget::leftBehind, "app.havlorn.widget.leftBehind", "havlorn://open?tab=leftBehind", 170,
         WidgetKind::leftBehind},
        {DesktopWidget::agents, "app.havlorn.widget.agents", "havlorn://open?tab=agents", 170,
         WidgetKind::agents},
        {DesktopWidget::memory, "app.havlorn.widget.memory", "havlorn://open?tab=memory", 170,
         WidgetKind::memory},
        {DesktopWidget::plan, "app.havlorn.widget.plan", "havlorn://open?tab=plans", 170, WidgetKind::plan},
        {DesktopWidget::freed, "app.havlorn.widget.freed", "havlorn://open?tab=history", 170,
         WidgetKind::freed},
        {DesktopWidget::overview, "app.havlorn.widget.overview", "havlorn://open?tab=overview", 364,
         std::nullopt},
    };
    // The loop pairs row i with allDesktopWidgets[i], so a new widget needs a row here at the same
    // position. The size check comes first to keep the index in range.
    ASSERT_EQ(std::size(cases), allDesktopWidgets.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const auto& widget = info(c.widget);
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(allDesktopWidgets[i], c.widget);
        EXPECT_EQ(widget.kind(), c.kind);
        // The link uses the tab, which can differ from the widget's name: plan opens plans, and
        // freed opens history.
        EXPECT_EQ(deepLink(widget.tab), c.link);
        EXPECT_EQ(widget.width, c.width);
        EXPECT_EQ(widget.height, 170);
        EXPECT_EQ(widget.tile, c.tile);
        // Lookup takes the short name as well as the full kind, and both must lead back to the
        // same widget.
        EXPECT_EQ(desktopWidgetNamed(widget.name), c.widget);
        EXPECT_EQ(desktopWidgetNamed(c.kind), c.widget);
    }
    // A tab name, the bare prefix and a different letter case all find nothing, so matching is
    // exact.
    EXPECT_EQ(desktopWidgetNamed("plans"), std::nullopt);
    EXPECT_EQ(desktopWidgetNamed("app.havlorn.widget."), std::nullopt);
    EXPECT_EQ(desktopWidgetNamed("Memory"), std::nullopt);
}

TEST(WidgetKind, rawValuesAreTheKindsNotTheTabs) {
    std::vector<std::string> raws;
    for (const auto kind : allWidgetKinds) {
        raws.emplace_back(rawValue(kind));
        // Each raw value must convert back to the kind it came from.
        EXPECT_EQ(widgetKindFromRaw(rawValue(kind)), kind);
    }
    EXPECT_EQ(raws, (std::vector<std::string>{"leftBehind", "agents", "memory", "plan", "freed"}));
    // These two are the tabs of plan and freed, and must not be accepted as kinds.
    EXPECT_EQ(widgetKindFromRaw("plans"), std::nullopt);
    EXPECT_EQ(widgetKindFromRaw("history"), std::nullopt);
}
