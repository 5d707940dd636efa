/*
 * Pins the exact sentences, limits and row states that the alert and reaper settings show for
 * stored rules. The tests fill rule structs or pass raw numbers, then compare what the static
 * functions of AlertsTexts and ReaperTexts return. Numbers from a hand-edited configuration get
 * special attention, since they must still turn into readable text or a valid byte count. The
 * review tests pass their own time formatter, so their expected lines do not depend on a time
 * zone.
 */
#include "Havlorn/Model/Settings/AlertsTexts.h"
#include "Havlorn/Model/Settings/ReaperTexts.h"

#include "HavlornCore/integrations/CodexNotifyInstaller.h"
#include "HavlornCore/watchdogs/DiskWriteRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace havlorn;

TEST(SettingsSteppers, stepClampAndShowWholeNumbers) {
    // Memory steps in units of 2^30 bytes: 4 → 5 stores 5 GiB exactly.
    const double four = AlertsTexts::memoryUnits(4294967296ULL);
    EXPECT_EQ(four, 4);
    EXPECT_EQ(AlertsTexts::memoryBytes(AlertsTexts::hogMemoryRange.stepped(four, +1)), 5368709120ULL);
    // Most rows start at an end of a range and step outwards, where the result must be the end
    // itself: 50 and 800 for CPU, 1 and 64 for memory, 50 and 5000 for storms. The steps from 150
    // to 200 and from 200 to 250 show the normal step of 50.
    const struct {
        StepperModel range;
        double from;
        int direction;
        double to;
    } steps[] = {
        {AlertsTexts::hogCPURange, 150, +1, 200},  {AlertsTexts::hogCPURange, 50, -1, 50},
        {AlertsTexts::hogCPURange, 800, +1, 800},  {AlertsTexts::hogMemoryRange, 1, -1, 1},
        {AlertsTexts::hogMemoryRange, 64, +1, 64}, {AlertsTexts::stormRange, 200, +1, 250},
        {AlertsTexts::stormRange, 5000, +1, 5000}, {AlertsTexts::stormRange, 50, -1, 50},
        {ReaperTexts::runawayRange, 800, +1, 800}, {ReaperTexts::runawayRange, 50, -1, 50},
    };
    for (const auto& s : steps)
        EXPECT_EQ(s.range.stepped(s.from, s.direction), s.to) << s.from << " " << s.direction;

    // Fractions are cut off, not rounded: 137.5 reads 137, 4999.9 reads 4999, and 1610612736
    // bytes, which is 1.5 units of 2^30, reads 1 GB.
    EXPECT_EQ(AlertsTexts::cpuLimitText(137.5), "CPU above 137%");
    EXPECT_EQ(AlertsTexts::memoryLimitText(1610612736ULL), "Memory above 1 GB");
    EXPECT_EQ(AlertsTexts::stormLimitText(4999.9), "More than 4999 children, 3 readings in a row");
    EXPECT_EQ(ReaperTexts::runawayCaption(150.9), "Over 150% for 3 readings in a row, then quit the tree");
    EXPECT_EQ(ReaperTexts::runawayLimitText(150.9), "CPU above 150%");
    // Hand-edited values out of every range still give a number, never a fault.
    EXPECT_EQ(AlertsTexts::cpuLimitText(1e300), "CPU above 9223372036854775807%");
    // Huge values stop at the limits of a signed 64-bit integer and NaN becomes 0. In C++
    // converting such a double straight to an integer is undefined, so the check has to come
    // before the cast.
    EXPECT_EQ(AlertsTexts::cpuLimitText(-1e300), "CPU above -9223372036854775808%");
    EXPECT_EQ(AlertsTexts::cpuLimitText(std::nan("")), "CPU above 0%");
    // Byte counts are unsigned, so NaN and negative input become 0 and a value too large for 64
    // bits becomes the maximum instead of wrapping.
    EXPECT_EQ(AlertsTexts::memoryBytes(std::nan("")), 0u);
    EXPECT_EQ(AlertsTexts::memoryBytes(-3), 0u);
    EXPECT_EQ(AlertsTexts::memoryBytes(1e30), std::numeric_limits<std::uint64_t>::max());
}

TEST(AgentNotifyTexts, captionsFollowTheStoredDelayAndQuietTime) {
    // A delay of 0 or less drops the "for ... s" part, and 12.7 is cut to 12. Idle time is stored
    // in seconds and shown in minutes, so 120 reads 2 min, while 20 is less than one minute and
    // gets words instead of "0 min".
    const struct {
        double delay;
        double idle;
        const char* approval;
        const char* finished;
    } cases[] = {
        {0, 120, "Agent waiting on a prompt", "After the root process exits or goes idle 2 min"},
        {12.7, 600, "Agent waiting on a prompt for 12 s", "After the root process exits or goes idle 10 min"},
        {45, 60, "Agent waiting on a prompt for 45 s", "After the root process exits or goes idle 1 min"},
        {-5, 20, "Agent waiting on a prompt", "After the root process exits or goes idle under a minute"},
    };
    for (const auto& c : cases) {
        AgentNotifyRules rules;
        rules.approvalDelay = c.delay;
        rules.idleAfter = c.idle;
        EXPECT_EQ(AlertsTexts::approvalCaption(rules), c.approval) << c.delay;
        EXPECT_EQ(AlertsTexts::finishedCaption(rules), c.finished) << c.idle;
    }
    AgentNotifyRules rules;
    rules.idleAfter = 600;
    EXPECT_EQ(AlertsTexts::guessCaption(rules),
              "A session that was busy and has been quiet for 10 min \"looks "
              "done\". It is a guess and the alert says so.");
    // Joining the labels into one string pins the number of choices, their order and their wording
    // in a single comparison. A delay of 0 reads "No wait".
    std::string choices;
    for (const double v : AgentNotifyRules::approvalDelayChoices)
        choices += AlertsTexts::approvalChoiceText(v) + "|";
    EXPECT_EQ(choices, "No wait|15 s|30 s|60 s|120 s|");

    // Only a Wayland session with nothing known explains itself.
    const std::string skip = "Skip if the terminal is frontmost";
    const std::string wayland = "On Wayland Havlorn can't tell which window is in front, so this "
                                "switch holds nothing back.";
    EXPECT_EQ(AlertsTexts::awayCaption(true, false), skip);
    EXPECT_EQ(AlertsTexts::awayCaption(true, true), skip);
    EXPECT_EQ(AlertsTexts::awayCaption(false, false), skip);
    EXPECT_EQ(AlertsTexts::awayCaption(false, true), wayland);
    // The second flag works the other way round from awayCaption's: here setting it makes the
    // front window knowable, while awayCaption(false, true) gives the Wayland text. Keep the two
    // argument lists apart.
    EXPECT_FALSE(AlertsTexts::frontmostKnowable(false, false));
    EXPECT_TRUE(AlertsTexts::frontmostKnowable(false, true));
}

TEST(HogTexts, energyLineRemovalAndThresholds) {
    EXPECT_EQ(AlertsTexts::energyLine(false),
              "Energy: in the top 3 of your processes with High energy use (estimated from CPU time)");
    EXPECT_EQ(AlertsTexts::energyLine(true),
              "Energy: in the top 3 of your processes with a High battery impact (estimated from CPU time)");
    // The rule is compared as literal text, not as a pattern. Both copies of "node *" go, "Node *"
    // stays because case matters, and the remaining rules keep their order.
    EXPECT_EQ(AlertsTexts::withoutAllowRule({"a*", "node *", "b", "node *", "Node *"}, "node *"),
              (std::vector<std::string>{"a*", "b", "Node *"}));
    // The unit changes between 500 MB and 1 GB, and the joined string also pins the order in which
    // the choices are offered.
    std::string thresholds;
    for (const auto v : DiskWriteRules::thresholdChoices)
        thresholds += AlertsTexts::thresholdText(v) + "|";
    EXPECT_EQ(thresholds, "100 MB/min|250 MB/min|500 MB/min|1 GB/min|2 GB/min|");
}

TEST(HookRowTexts, outcomesAndErrors) {
    // The path is inserted exactly as passed, so a caller that wants the short "~" form has to
    // shorten it first.
    EXPECT_EQ(AlertsTexts::hookInstalledMessage("~/.codex/config.toml"),
              "Hooks installed. A backup of ~/.codex/config.toml is next to it.");
    // The two results need different words: in the first case only Havlorn's entry was taken out
    // and the backup remains, in the second the file is back as it was.
    EXPECT_EQ(AlertsTexts::removalMessage(HookInstaller::RemovalResult::removedEntryOnly),
              "Removed Havlorn's lines. Your backup is kept.");
    EXPECT_EQ(AlertsTexts::removalMessage(HookInstaller::RemovalResult::notInstalled),
              "Uninstalled. Your file is back as it was.");
    EXPECT_EQ(
        AlertsTexts::hookErrorText(HookInstaller::HookError(HookInstaller::HookError::Kind::notAnObject)),
        "Your Claude Code settings file isn't a JSON object, so Havlorn won't change it.");
    // The expected text comes from the installer's own message for this kind, so this checks that
    // the error is passed on, not how it is worded.
    EXPECT_EQ(
        AlertsTexts::hookErrorText(CodexNotifyInstaller::InstallError::otherNotify("notify = [\"x\"]")),
        CodexNotifyInstaller::InstallError::message(CodexNotifyInstaller::InstallError::Kind::otherNotify));
    // An exception of no known hook type falls back to a general prefix followed by its what()
    // text. The reaper page has the same fallback with a prefix of its own.
    EXPECT_EQ(AlertsTexts::hookErrorText(std::runtime_error("Not a directory")),
              "Couldn't change the file: Not a directory");
    EXPECT_EQ(
        ReaperTexts::hookErrorMessage(HookInstaller::HookError(HookInstaller::HookError::Kind::invalidJSON)),
        "Your Claude Code settings file isn't valid JSON, so Havlorn won't change it.");
    EXPECT_EQ(ReaperTexts::hookErrorMessage(std::runtime_error("Permission denied")),
              "Couldn't change the Claude Code settings: Permission denied");
    EXPECT_EQ(ReaperTexts::hookMessage(true), "Hook installed. Backup saved next to the settings file.");
    EXPECT_EQ(ReaperTexts::hookMessage(false), "Hook removed.");
}

TEST(ReaperTexts, ruleSwitchesShowOnOnlyWhileTheReaperRuns) {
    using Rule = ReaperRules::Rule;
    // The stored flags are listed as login, schedule, session end, but the expected row states run
    // the other way, as the rows do. In the first case all three flags are stored as on and still
    // show off, because the reaper itself is disabled.
    const struct {
        bool enabled;
        bool login, schedule, sessionEnd;
        std::vector<bool> shown; // session end, schedule, login
    } cases[] = {
        {false, true, true, true, {false, false, false}},
        {true, true, false, true, {true, false, true}},
        {true, false, true, false, {false, true, false}},
    };
    for (const auto& c : cases) {
        ReaperRules rules;
        rules.enabled = c.enabled;
        rules.atLogin = c.login;
        rules.onSchedule = c.schedule;
        rules.onSessionEnd = c.sessionEnd;
        const auto rows = ReaperTexts::ruleRows(rules);
        // Stops the test if a row is missing, since the lines below index all three.
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].rule, Rule::sessionEnd);
        EXPECT_EQ(rows[2].rule, Rule::atLogin);
        EXPECT_EQ((std::vector<bool>{rows[0].on, rows[1].on, rows[2].on}), c.shown);
    }
    // The set rule: switching one on while off starts the reaper with that rule alone.
    ReaperRules rules;
    rules.set(Rule::atLogin, true);
    EXPECT_TRUE(rules.enabled);
    EXPECT_FALSE(rules.onSchedule);
    // Switching off the last active rule also turns the reaper off, so it never stays enabled with
    // nothing to do.
    rules.set(Rule::atLogin, false);
    EXPECT_FALSE(rules.enabled);

    // Intervals are in seconds: 5400 is not a whole number of hours and stays at 90 min, while
    // 7200 divides evenly and reads 2 h.
    for (const auto& [interval, title] :
         {std::pair{5400.0, "Every 90 min"}, std::pair{7200.0, "Every 2 h"}}) {
        ReaperRules r;
        r.interval = interval;
        EXPECT_EQ(ReaperTexts::ruleRows(r)[1].title, title);
    }
    ReaperRules anyAge;
    // A minimum age of 0 means no age limit, and both captions that mention age must say so
    // instead of showing a zero duration.
    anyAge.minimumAge = 0;
    EXPECT_EQ(ReaperTexts::ruleRows(anyAge)[1].caption, "Ghosts of any age, exact origins only");
    EXPECT_EQ(ReaperTexts::ruleRows(anyAge)[2].caption, "2 minutes after login, ghosts of any age");
    // An unset dry run and an explicit false are different states: only the unset one promises the
    // first 7 days.
    EXPECT_EQ(ReaperTexts::dryRunCaption(std::nullopt), "On for the first 7 days. Logs what it would quit.");
    EXPECT_EQ(ReaperTexts::dryRunCaption(false), "Logs what it would quit, quits nothing.");
}

namespace {

DryRunReview::Item item(std::string command, std::optional<std::string> origin, std::int64_t count,
                        std::uint64_t bytes, double at) {
    return {std::move(command),
            "Auto-reaper",
            std::move(origin),
            count,
            Timestamp::fromSecondsSince1970(at),
            bytes};
}

// Passed to the review in place of a real formatter, so a timestamp of 100 seconds reads "T100" on
// any machine.
std::string fixedTime(Timestamp t) {
    return "T" + std::to_string(static_cast<long long>(t.secondsSince1970()));
}

} // namespace

TEST(ReaperTexts, reviewListsSixGroupsAndCountsEveryEntry) {
    DryRunReview review;
    // Three items each differ in one way: item 0 has an origin, item 1 a count of 1, and item 2
    // zero bytes. Times fall from 100 to 94, so the first row is the newest.
    for (int i = 0; i < 7; ++i)
        review.items.push_back(item("node dev " + std::to_string(i),
                                    i == 0 ? std::optional<std::string>("Claude Code") : std::nullopt,
                                    i == 1 ? 1 : 3, i == 2 ? 0 : 1048576, 100 - i));
    // Six groups of 3 and one of 1 make 19. The totals are set by hand, and the items' own bytes
    // add up to only 6 MiB, so a summary of 7 MB shows that it uses the stored totals and does not
    // add up rows.
    review.total = 19;
    review.wouldFreeBytes = 7 * 1048576;
    auto shown = ReaperTexts::review(review, true, fixedTime);
    ASSERT_EQ(shown.rows.size(), 6u);
    EXPECT_EQ(shown.summary, "19 in 7 days \u00B7 would free 7 MB");
    EXPECT_FALSE(shown.emptyText);
    EXPECT_TRUE(shown.confirm);
    EXPECT_EQ(shown.rows[0].detail, "Auto-reaper \u00B7 Claude Code \u00B7 would quit 3 times \u00B7 T100");
    // A missing origin leaves no empty slot between separators, and a single occurrence drops the
    // "3 times" wording.
    EXPECT_EQ(shown.rows[1].detail, "Auto-reaper \u00B7 would quit \u00B7 T99");
    EXPECT_EQ(shown.rows[0].bytes, "1 MB");
    // Zero bytes leave the size column unset rather than showing "0".
    EXPECT_FALSE(shown.rows[2].bytes);
    EXPECT_EQ(shown.rows[5].command, "node dev 5");

    // Off: the rows stay, the question goes.
    EXPECT_FALSE(ReaperTexts::review(review, false, fixedTime).confirm);

    // With nothing to free, the summary loses that half and keeps the count.
    review.wouldFreeBytes = 0;
    EXPECT_EQ(ReaperTexts::review(review, true, fixedTime).summary, "19 in 7 days");

    const DryRunReview empty;
    const auto on = ReaperTexts::review(empty, true, fixedTime);
    EXPECT_FALSE(on.summary);
    EXPECT_EQ(on.emptyText, "Nothing yet. When a rule matches, what it would quit shows here.");
    // Even with dry run on there is nothing to confirm when the review is empty. The empty text
    // depends on the same switch: on, it says to wait for a match; off, it says how to start.
    EXPECT_FALSE(on.confirm);
    EXPECT_EQ(ReaperTexts::review(empty, false, fixedTime).emptyText,
              "Dry run is off. Turn it on to review rules before they quit anything.");
}
