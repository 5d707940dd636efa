/*
 * Checks the short texts for the reaper, the battery and the kill log, from single values up to
 * totals over a list of entries. Entries are built in memory and the time zone is passed in, so
 * neither a log file nor the machine's own zone decides the result. The kill log tests go from
 * entries to totals, then to header and rows, and last to the start of a range.
 */
#include "Havlorn/Model/History/HistoryTexts.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace havlorn;

// The second argument, dry run, matters only while the reaper is on.
TEST(HistoryTexts, reaperText) {
    EXPECT_EQ(reaperText(true, true), "On, dry run");
    EXPECT_EQ(reaperText(true, false), "On");
    EXPECT_EQ(reaperText(false, true), "Off");
    EXPECT_EQ(reaperText(false, false), "Off");
}

// The title asks charging, then mains power, then battery. The status puts the minutes between the
// first two: 60 minutes on mains reads "1h 0m left", yet 30 minutes while charging still reads
// "charging".
TEST(HistoryTexts, batteryTitleAndStatusTakeTheFirstRuleThatApplies) {
    struct Case {
        bool charging, onAC;
        std::optional<int> minutes;
        const char* title;
        const char* status;
    };
    const Case cases[] = {
        {false, false, 125, "On battery", "2h 5m left"},
        {false, false, 45, "On battery", "0h 45m left"},
        {true, false, 30, "Charging", "charging"},
        {false, true, std::nullopt, "On power", "on power"},
        {false, true, 60, "On power", "1h 0m left"},
        {false, false, std::nullopt, "On battery", "on battery"},
    };
    for (const auto& c : cases) {
        HostVitals::Battery battery{
            .present = true, .level = 50, .charging = c.charging, .onAC = c.onAC, .minutesLeft = c.minutes};
        EXPECT_EQ(batteryTitle(battery), c.title) << c.status;
        EXPECT_EQ(batteryStatusText(battery), c.status);
    }
}

namespace {

// Sets neither rule nor origin, so an entry counts as "By hand" until a test names a rule.
KillLogEntry entry(double seconds, std::string result, std::optional<double> cpu = {},
                   std::uint64_t freed = 0) {
    KillLogEntry e;
    e.time = Timestamp::fromSecondsSince1970(seconds);
    e.pid = 42;
    e.command = "node server.js";
    e.result = std::move(result);
    e.cpuPercent = cpu;
    e.freedBytes = freed;
    return e;
}

} // namespace

TEST(KillLogTotalsTexts, emptyLogDryRunsAndTriggerRows) {
    const KillLogTotals empty;
    EXPECT_EQ(KillLogTexts::header(empty, 30), "0 this month \u00B7 0 KB freed");
    EXPECT_EQ(KillLogTexts::rows(empty),
              (std::vector<KillLogTexts::Row>{
                  {"Kills", "0"}, {"Memory freed", "0 KB"}, {"CPU freed", "None recorded"}}));

    auto rule = entry(100, "stopped", 12.5, 2 * 1024 * 1024);
    rule.rule = "Idle dev servers";
    auto rule2 = rule;
    auto byHand = entry(200, "stopped");
    // Three stopped entries count: 2 MB twice is 4 MB, and 12.5 twice is 25%. The dry run gets a
    // row of its own and adds nothing to the sums, and the refused kill does not show at all.
    const auto totals = KillLogTotals::compute(
        {rule, rule2, byHand, entry(300, "dry run", 50, 1024), entry(400, "refused", 70, 1024)});
    EXPECT_EQ(KillLogTexts::header(totals, 7), "3 this week \u00B7 4 MB freed");
    EXPECT_EQ(KillLogTexts::rows(totals), (std::vector<KillLogTexts::Row>{{"Kills", "3"},
                                                                          {"Memory freed", "4 MB"},
                                                                          {"CPU freed", "25%"},
                                                                          {"Dry runs, nothing quit", "1"},
                                                                          {"Idle dev servers", "2", true},
                                                                          {"By hand", "1", true}}));
    EXPECT_EQ(KillLogTexts::cpuFreedText(12.5), "13%");
    EXPECT_EQ(KillLogTexts::cpuFreedText(0.4), "0%");
    EXPECT_EQ(KillLogTexts::rangeWord(1), "today");
    EXPECT_EQ(KillLogTexts::rangeWord(90), "this month");
}

// The amount prefers CPU, then freed memory, then stays empty, so the test takes the values away
// one by one.
TEST(KillLogTotalsTexts, latestEntryDetailAmountAndIdentity) {
    auto e = entry(1'800'000'000.25, "stopped", 12.5, 1024);
    EXPECT_EQ(KillLogTexts::amountText(e), "13%");
    e.cpuPercent.reset();
    EXPECT_EQ(KillLogTexts::amountText(e), "1 KB");
    e.freedBytes = 0;
    EXPECT_EQ(KillLogTexts::amountText(e), "");
    EXPECT_EQ(KillLogTexts::detailLine(e, "14:05"), "By hand \u00B7 14:05");
    e.origin = "";
    EXPECT_EQ(KillLogTexts::detailLine(e, "14:05"), "By hand \u00B7  \u00B7 14:05");
    e.origin = "Terminal";
    EXPECT_EQ(KillLogTexts::detailLine(e, "14:05"), "By hand \u00B7 Terminal \u00B7 14:05");
    // The id joins the time, with six decimals, and the PID, so two kills of one PID at different
    // times stay distinct.
    EXPECT_EQ(KillLogTexts::entryId(e), "1800000000.250000-42");
    // The entries stand newest first, and the latest three are taken from the front without a new
    // sort being needed.
    const std::vector<KillLogEntry> four = {entry(4, ""), entry(3, ""), entry(2, ""), entry(1, "")};
    const auto latest = KillLogTexts::latest(four);
    ASSERT_EQ(latest.size(), 3u);
    EXPECT_EQ(latest.front().time, four.front().time);
    EXPECT_EQ(KillLogTexts::latest({}).size(), 0u);
}

TEST(KillLogTotalsTexts, todayMeansSinceThisTimeYesterdayInTheLocalCalendar) {
    const QTimeZone berlin("Europe/Berlin");
    // Noon on the day the clock moved forward: noon the day before is 23 h back.
    const auto now = Timestamp::fromSecondsSince1970(1'806'228'000); // 2027-03-28 10:00 UTC
    // The start is found by calendar day, not by subtracting 86'400 s, which would land on 11:00
    // local time here.
    const auto start = KillLogTexts::rangeStart(now, 1, berlin);
    EXPECT_EQ(now - start, 23 * 3600.0);
    const auto ordinary = Timestamp::fromSecondsSince1970(1'800'000'000);
    const auto day = KillLogTexts::rangeStart(ordinary, 1, berlin);
    EXPECT_GT(ordinary - 23 * 3600.0, day); // 23 h ago counts
    EXPECT_LT(ordinary - 25 * 3600.0, day); // 25 h ago does not
    // No clock change falls within these 30 days, so calendar days and fixed days agree exactly.
    EXPECT_EQ(ordinary - KillLogTexts::rangeStart(ordinary, 30, berlin), 30 * 86400.0);
}
