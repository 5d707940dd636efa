/*
 * Feeds InsightTracker hand-made readings at chosen times and checks which insights it lists, with
 * their wording, order and start times. Each update takes one set of inputs and a timestamp, while
 * the tracker carries memory trails, busy marks and cleared ids from one call to the next. The
 * updates of a scenario therefore go to one tracker in rising time order, and each scenario starts
 * with a fresh one. Many inputs sit exactly on a limit or just past it, so a changed comparison
 * shows up as a failure.
 */
#include "HavlornCore/vitals/Insight.h"

#include <gtest/gtest.h>

using namespace havlorn;

namespace {

const Timestamp t0 = Timestamp::fromSecondsSince1970(1'767'225'600);
constexpr std::uint64_t GB = 1'000'000'000;

AppUsage app(std::string name, double cpu, std::uint64_t memory) {
    AppUsage a;
    a.name = std::move(name);
    a.cpu = cpu;
    a.memory = memory;
    return a;
}

// Keeps the tracker's list order, so comparing the result checks the sorting as well as the
// membership.
std::vector<std::string> ids(const InsightTracker& t) {
    std::vector<std::string> out;
    for (const auto& i : t.insights)
        out.push_back(i.id);
    return out;
}

TEST(Insights, growthNeedsMoreThanFiveMinutesOfTrailAndCountsFromTheLow) {
    struct Case {
        std::string name;
        std::vector<std::pair<double, std::uint64_t>> samples; // seconds after t0, memory
        std::optional<std::string> detail;
    };
    // The limits are strict: 300 s of trail, 1 GB of growth or 1.5 GB in use is not yet enough. In
    // the fell-then-rose case growth runs from the low, 2.2 − 1 = 1.2 billion bytes or 1.12 GB,
    // but the minutes come from the whole trail: 400 s gives 6, where the 300 s since the low
    // would give 5. In the last case the first sample has expired, so the low is 2.9 billion and
    // the growth too small.
    const std::vector<Case> cases = {
        {"trail exactly 300 s", {{0, 1 * GB}, {300, 2'500'000'001}}, std::nullopt},
        {"trail 301 s",
         {{0, 1 * GB}, {301, 2'500'000'001}},
         "Up 1.4 GB in the last 5 minutes, now at 2.33 GB."},
        {"growth of exactly 1 GB", {{0, 1 * GB}, {400, 2 * GB}}, std::nullopt},
        {"memory exactly 1.5 GB", {{0, 400'000'000}, {400, 1'500'000'000}}, std::nullopt},
        {"fell then rose: from the low",
         {{0, 3 * GB}, {100, 1 * GB}, {400, 2'200'000'000}},
         "Up 1.12 GB in the last 6 minutes, now at 2.05 GB."},
        {"1801 s old sample leaves the trail",
         {{0, 1 * GB}, {1000, 2'900'000'000}, {1801, 3 * GB}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InsightTracker t;
        for (const auto& [at, memory] : c.samples) {
            const std::vector<AppUsage> apps = {app("Editor", 0, memory)};
            t.update({.apps = apps}, t0 + at);
        }
        // Stays empty when no growth insight is listed, so the one comparison below covers both
        // outcomes.
        std::optional<std::string> detail;
        for (const auto& i : t.insights)
            if (i.id == "growth:Editor") {
                detail = i.detail;
                EXPECT_EQ(i.title, "Editor is using more and more memory");
                EXPECT_EQ(i.appName, "Editor");
            }
        EXPECT_EQ(detail, c.detail);
    }
}

// An hour of 2 s samples of a steady app keeps a few of them, not 900, and
// the growth is still counted from the low of the last 30 minutes.
TEST(Insights, aLongTrailKeepsOnlyWhatTheLowNeeds) {
    InsightTracker t;
    for (int i = 0; i <= 1800; ++i) {
        // Swings between 1.5 and 1.6 billion bytes and jumps to 3 billion at the very last sample,
        // so the growth is 1.5 billion bytes, shown as 1.4 GB.
        const std::uint64_t memory = i == 1800 ? 3 * GB : (i % 2 ? 1'600'000'000 : 1'500'000'000);
        const std::vector<AppUsage> apps = {app("Editor", 0, memory)};
        t.update({.apps = apps}, t0 + i * 2.0);
    }
    EXPECT_LE(t.memoryTrail.at("Editor").lows.size(), 3u);
    ASSERT_EQ(ids(t), std::vector<std::string>{"growth:Editor"});
    EXPECT_EQ(t.insights[0].detail, "Up 1.4 GB in the last 30 minutes, now at 2.79 GB.");
}

TEST(Insights, shortageNamesTheTwoBiggestAndRestartsItsSince) {
    InsightTracker t;
    const std::vector<AppUsage> three = {app("A", 0, 100), app("B", 0, 300), app("C", 0, 300)};
    InsightTracker::Inputs in{.apps = three, .memoryUsed = 86, .memoryTotal = 100};
    // 86 of 100 is just over the 0.85 limit. B and C tie at 300 bytes and push out A.
    t.update(in, t0);
    ASSERT_EQ(ids(t), std::vector<std::string>{"pressure"});
    EXPECT_EQ(t.insights[0].title, "This computer is running short of memory");
    EXPECT_EQ(t.insights[0].detail, "The biggest users are B (300 bytes) and C (300 bytes).");
    in.memoryUsed = 85; // exactly 0.85 is not short
    t.update(in, t0 + 10);
    EXPECT_TRUE(t.insights.empty());
    in.memoryUsed = 90;
    const std::vector<AppUsage> solo = {app("Solo", 0, 2048)};
    in.apps = solo;
    t.update(in, t0 + 20);
    // The shortage ended at t0 + 10, so this one counts as new and does not keep t0.
    EXPECT_EQ(t.insights[0].since, t0 + 20);
    EXPECT_EQ(t.insights[0].detail, "The biggest users are Solo (2 KB).");
}

TEST(Insights, busyCPULeftBehindAndOrderOfFirstAppearance) {
    InsightTracker t;
    // Exactly 80 is not busy and 80.9 is, though its text cuts the figure to 80%. System is not
    // reported even at 400.
    std::vector<AppUsage> apps = {app("Exact", 80.0, 0), app("Hot", 80.9, 0), app("System", 400, 0)};
    InsightTracker::Inputs in{
        .apps = apps, .memoryUsed = 90, .memoryTotal = 100, .leftBehindCount = 3, .leftBehindBytes = 1024};
    t.update(in, t0);
    EXPECT_EQ(ids(t), (std::vector<std::string>{"pressure", "cpu:Hot", "ghosts:3"}));
    EXPECT_EQ(t.insights[1].detail, "80% of a core right now.");
    EXPECT_EQ(t.insights[1].now, "Now 80%");
    EXPECT_EQ(t.insights[2].title, "3 processes were left behind");
    EXPECT_EQ(t.insights[2].detail,
              "Their agent session ended but they kept running. Stopping them frees 1 KB.");

    // A later first appearance sorts first; a returning CPU condition keeps its since.
    apps[1].cpu = 10;
    t.update(in, t0 + 30);
    apps[1].cpu = 90;
    in.leftBehindCount = 1;
    t.update(in, t0 + 60);
    // The count is part of the id, so ghosts:1 is a new insight first seen at t0 + 60 and goes to
    // the front. cpu:Hot was gone at t0 + 30 yet keeps its first time.
    EXPECT_EQ(ids(t), (std::vector<std::string>{"ghosts:1", "pressure", "cpu:Hot"}));
    EXPECT_EQ(t.insights[0].title, "1 process was left behind");
    EXPECT_EQ(t.insights[2].since, t0);
}

TEST(Insights, idleServersCountFromTheirLastBusyMark) {
    InsightTracker t;
    InsightTracker::Inputs in{.servers = {{42, "vite", 3000, 2048}, {43, "worker", std::nullopt, 1024}}};
    // The first sight of a server sets its busy mark; 1800 s later it is not yet idle, at 1801 s
    // it is.
    t.update(in, t0);
    t.update(in, t0 + 1800);
    EXPECT_TRUE(t.insights.empty());
    t.update(in, t0 + 1801);
    ASSERT_EQ(ids(t), (std::vector<std::string>{"idle:42", "idle:43"}));
    EXPECT_EQ(t.insights[0].title, "vite has been idle for 30 minutes");
    EXPECT_EQ(t.insights[0].detail, "Still holding port 3000 and 2 KB of memory.");
    EXPECT_EQ(t.insights[1].detail, "Still holding 1 KB of memory.");
    // A reading of 0.6 counts as busy and renews the mark of 42. Server 43 leaves the inputs, and
    // its mark must go too, which leaves one entry.
    in.cpuByPID = PidTable<double>{{42, 0.6}};
    in.servers.pop_back();
    t.update(in, t0 + 1802);
    EXPECT_TRUE(t.insights.empty());
    EXPECT_EQ(t.serverBusyAt.size(), 1u);
}

TEST(Insights, clearedIdsStayHiddenAndAnUnchangedListReportsNoChange) {
    InsightTracker t;
    InsightTracker::Inputs in{.leftBehindCount = 3, .leftBehindBytes = 1};
    // The return value tells whether the list changed; the same insight at a later time is no
    // change.
    EXPECT_TRUE(t.update(in, t0));
    EXPECT_FALSE(t.update(in, t0 + 2));
    t.clear();
    EXPECT_FALSE(t.update(in, t0 + 4));
    EXPECT_TRUE(t.insights.empty());
    // Clearing hid the id ghosts:3; a count of 4 makes a different id, so it shows again.
    in.leftBehindCount = 4;
    t.update(in, t0 + 6);
    EXPECT_EQ(ids(t), std::vector<std::string>{"ghosts:4"});
    EXPECT_EQ(Insight::kindFromString("Dev server"), Insight::Kind::server);
    // The match is case-sensitive, and an unknown string gives no kind.
    EXPECT_FALSE(Insight::kindFromString("dev server"));
}

} // namespace
