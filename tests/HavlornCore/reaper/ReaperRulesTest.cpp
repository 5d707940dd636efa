/*
 * Checks the decisions of the ghost reaper's rules: reading and writing them as JSON, switching
 * them, the dry-run week, which ghosts a trigger takes, why the rest are left, and the texts that
 * say so. The age tests build ghosts against one fixed time and pass that same time to the rules,
 * so limits can be tested to the second. Selection and left reasons are two views of one decision:
 * a ghost is selected exactly when whyLeft gives no reason, and the table of cases asks both with
 * the same input.
 */
#include "HavlornCore/reaper/ReaperRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

using namespace havlorn;

namespace {

const Timestamp now = Timestamp::fromSecondsSince1970(1'800'000'000);

// Start times are microseconds since 1970, so an age of 21600 s gives the start 1799978400000000.
// The ghost has two members, the root and a child with the next pid, so that a runaway case can
// name a member that is not the root.
Ghost ghost(Origin origin, double ageSeconds, std::int32_t pid = 500) {
    const auto start = static_cast<std::uint64_t>((now.secondsSince1970() - ageSeconds) * 1'000'000.0);
    ProcessRecord root;
    root.identity = {pid, start};
    return Ghost(root, {root.identity, {pid + 1, start + 5}}, "node", std::nullopt, std::move(origin), {});
}

// A session is named by pid and start time together; {300, 43} below shares the pid and is still
// another session.
const ProcessIdentity session{300, 42};

TEST(ReaperRules, JsonKeysDefaultsAndNoClamping) {
    // The parse result is dereferenced unchecked, so each text given here must be valid JSON.
    auto decode = [](const char* t) { return reaperRulesFromJson(*json::parse(t)); };
    EXPECT_EQ(decode("{}"), ReaperRules{});
    ReaperRules enabled;
    enabled.enabled = true;
    EXPECT_EQ(decode(R"({"enabled":true})"), enabled);
    // A null reads like a missing key and leaves the override unset.
    EXPECT_FALSE(decode(R"({"dryRunOverride":null})").dryRunOverride);
    EXPECT_EQ(decode(R"({"interval":5})").interval, 5);
    // A value of the wrong type throws; it does not fall back to the default as a missing key
    // does.
    EXPECT_THROW(decode(R"({"interval":"5"})"), HavlornError);

    EXPECT_EQ(toJson(ReaperRules{}).size(), 11u);
    EXPECT_FALSE(toJson(ReaperRules{}).contains("dryRunOverride"));
    ReaperRules r;
    // An explicit false must survive the round trip, because it differs from unset: unset still
    // gives a dry first week, false does not.
    r.dryRunOverride = false;
    EXPECT_EQ(toJson(r)["dryRunOverride"], false);
    EXPECT_EQ(reaperRulesFromJson(toJson(r)), r);
}

TEST(ReaperRules, SwitchingRules) {
    ReaperRules r;
    // The flags of the single rules default to true, yet isOn says false for each, because enabled
    // is off.
    for (auto rule : ReaperRules::allRules)
        EXPECT_FALSE(r.isOn(rule));
    // Turning one rule on from the disabled state clears the other two flags; otherwise their
    // default of true would start them as well.
    r.set(ReaperRules::Rule::schedule, true);
    EXPECT_TRUE(r.enabled && r.onSchedule && !r.atLogin && !r.onSessionEnd);
    // Switching off the last rule that was on lowers enabled too.
    r.set(ReaperRules::Rule::schedule, false);
    EXPECT_FALSE(r.enabled || r.onSchedule || r.atLogin || r.onSessionEnd);

    ReaperRules all;
    all.enabled = true;
    // With enabled already true, set touches the one rule: session end stays on.
    all.set(ReaperRules::Rule::atLogin, false);
    EXPECT_TRUE(all.enabled);
    EXPECT_TRUE(all.isOn(ReaperRules::Rule::sessionEnd));
    EXPECT_EQ(ReaperRules::ruleFromString("sessionEnd"), ReaperRules::Rule::sessionEnd);
    EXPECT_FALSE(ReaperRules::ruleFromString("login"));
}

TEST(ReaperRules, AutomaticKillAll) {
    // From disabled rules only the schedule comes on, with a minimum age of one day (86400 s) in
    // place of the default 6 h.
    auto a = ReaperRules{}.withAutomaticKillAll();
    EXPECT_TRUE(a.enabled && a.onSchedule && !a.atLogin && !a.onSessionEnd);
    EXPECT_EQ(a.minimumAge, 86400);
    EXPECT_EQ(a.interval, 1800);
    ReaperRules on;
    on.enabled = true;
    on.minimumAge = 3600;
    // Cover does not depend on the age: 3600 s is enough here, though withAutomaticKillAll then
    // sets a day.
    EXPECT_TRUE(on.coversAutomaticKillAll());
    auto b = on.withAutomaticKillAll();
    EXPECT_TRUE(b.atLogin && b.onSessionEnd);
    EXPECT_EQ(b.minimumAge, 86400);
    EXPECT_TRUE(a.coversAutomaticKillAll() && b.coversAutomaticKillAll());
    EXPECT_FALSE(ReaperRules{}.coversAutomaticKillAll());
}

TEST(ReaperRules, FirstWeekDryRun) {
    ReaperRules r;
    // With no first run recorded, the week has not begun and the run is dry.
    EXPECT_TRUE(r.isDryRun(std::nullopt, now));
    // Seven days are 604800 s: one second less is still dry, and the exact value ends the week.
    EXPECT_TRUE(r.isDryRun(now - 604799, now));
    EXPECT_FALSE(r.isDryRun(now - 604800, now));
    EXPECT_TRUE(r.isDryRun(now + 100, now)); // a future first run is still the first week
    // The override beats the week in both directions: false makes even the first moment real, true
    // keeps a run dry about 115 days later.
    r.dryRunOverride = false;
    EXPECT_FALSE(r.isDryRun(now, now));
    r.dryRunOverride = true;
    EXPECT_TRUE(r.isDryRun(now - 1e7, now));
}

TEST(ReaperRules, Selection) {
    ReaperRules r;
    const auto exact = Origin::exact("Claude Code", session);
    const auto likely = Origin::likely("Codex", Origin::environmentReason);
    const auto schedule = ReapTrigger::schedule();
    // The default minimum of 6 h is inclusive: 21600 s is taken and 21599 s is not.
    EXPECT_TRUE(r.selects(ghost(exact, 21600), schedule, now, std::nullopt));
    EXPECT_FALSE(r.selects(ghost(exact, 21599), schedule, now, std::nullopt));
    // A minimum given with the call replaces the one in the rules, and zero lets the younger ghost
    // through.
    EXPECT_TRUE(r.selects(ghost(exact, 21599), schedule, now, 0.0));
    // NaN as the minimum takes nothing. Comparisons with NaN are false, so an age check turned
    // round to reject what is younger would let this ghost pass.
    EXPECT_FALSE(r.selects(ghost(exact, 21600), schedule, now, std::nan("")));
    // An age of 1e6 s is over eleven days, so only the origin can be the cause of a refusal here.
    EXPECT_FALSE(r.selects(ghost(likely, 1e6), ReapTrigger::cli(), now, std::nullopt));
    EXPECT_FALSE(r.selects(ghost(Origin::unknownAgent(), 1e6), ReapTrigger::login(), now, std::nullopt));
    r.allowLikelyOrigins = true;
    r.includeOrphanedDevServers = true;
    EXPECT_TRUE(r.selects(ghost(likely, 1e6), ReapTrigger::cli(), now, std::nullopt));
    EXPECT_FALSE(r.selects(ghost(Origin::unknownAgent(), 1e6), ReapTrigger::login(), now, std::nullopt));

    // A session end takes only its own exact ghosts, whatever the switches.
    EXPECT_TRUE(r.selects(ghost(exact, 1), ReapTrigger::sessionEnd(session), now, std::nullopt));
    // An age of 1 s is no bar at a session end; what fails is the start time, 43 against 42.
    EXPECT_FALSE(r.selects(ghost(Origin::exact("Claude Code", {300, 43}), 1),
                           ReapTrigger::sessionEnd(session), now, std::nullopt));
    EXPECT_FALSE(r.selects(ghost(likely, 1), ReapTrigger::sessionEnd(session), now, std::nullopt));

    // A runaway reap takes the tree that holds the process.
    const Ghost dev = ghost(Origin::orphanedDevServer(), 1);
    EXPECT_TRUE(r.selects(dev, ReapTrigger::runaway(dev.members[1], false), now, std::nullopt));
    // The same member is refused once the trigger's flag is true, even though the rules include
    // orphaned dev servers.
    EXPECT_FALSE(r.selects(dev, ReapTrigger::runaway(dev.members[1], true), now, std::nullopt));
    EXPECT_FALSE(r.selects(dev, ReapTrigger::runaway({999, 1}, false), now, std::nullopt));
    r.includeOrphanedDevServers = false;
    EXPECT_FALSE(r.selects(dev, ReapTrigger::runaway(dev.root.identity, false), now, std::nullopt));
}

// Every ghost an occasion leaves has one reason, and the reason agrees with
// the selection.
TEST(ReaperRules, WhyAGhostIsLeft) {
    using Left = ReaperRules::LeftReason;
    const auto exact = Origin::exact("Claude Code", session);
    const auto likely = Origin::likely("Codex", Origin::environmentReason);
    const Ghost dev = ghost(Origin::orphanedDevServer(), 1e6);
    // An empty minimumAge means the one in the rules applies; an empty left means the ghost is
    // taken.
    struct Case {
        Ghost ghost;
        ReapTrigger trigger;
        std::optional<double> minimumAge;
        std::optional<Left> left;
    };
    // Where several reasons fit, the rows fix which one is told: a likely origin at a session end
    // is otherSession, and a dev server that does not hold the runaway process is otherProcess.
    const std::vector<Case> cases{
        {ghost(exact, 21600), ReapTrigger::cli(), std::nullopt, std::nullopt},
        {ghost(exact, 600), ReapTrigger::schedule(), std::nullopt, Left::tooYoung},
        {ghost(exact, 600), ReapTrigger::cli(), std::nan(""), Left::tooYoung},
        {ghost(likely, 1e6), ReapTrigger::cli(), std::nullopt, Left::likelyOrigin},
        // The origin is named before the age.
        {ghost(likely, 1), ReapTrigger::login(), std::nullopt, Left::likelyOrigin},
        {dev, ReapTrigger::cli(), std::nullopt, Left::orphanedDevServer},
        {ghost(Origin::unknownAgent(), 1e6), ReapTrigger::cli(), 0.0, Left::unknownAgent},
        {ghost(exact, 1), ReapTrigger::sessionEnd(session), std::nullopt, std::nullopt},
        {ghost(exact, 1), ReapTrigger::sessionEnd({300, 43}), std::nullopt, Left::otherSession},
        {ghost(likely, 1), ReapTrigger::sessionEnd(session), std::nullopt, Left::otherSession},
        {dev, ReapTrigger::runaway({999, 1}, false), std::nullopt, Left::otherProcess},
        {dev, ReapTrigger::runaway(dev.members[1], true), std::nullopt, Left::orphanedDevServer},
    };
    const ReaperRules r;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(r.whyLeft(c.ghost, c.trigger, now, c.minimumAge), c.left) << "case " << i;
        EXPECT_EQ(r.selects(c.ghost, c.trigger, now, c.minimumAge), !c.left) << "case " << i;
    }

    // 720 s are told as 12 min, and with no minimum in the call the text names the 6 h of the
    // rules.
    EXPECT_EQ(r.leftText(Left::tooYoung, ghost(exact, 720), now, std::nullopt),
              "too young (12 min old; the reaper takes ghosts older than 6 h)");
    // The text names the call's own minimum when there is one; 20.5 s is shown as whole seconds.
    EXPECT_EQ(r.leftText(Left::tooYoung, ghost(exact, 20.5), now, 3600.0),
              "too young (20 s old; the reaper takes ghosts older than 1 h)");
    EXPECT_EQ(r.leftText(Left::likelyOrigin, ghost(likely, 1), now, std::nullopt),
              "origin only likely (the reaper takes likely origins only when its settings allow them)");
}

TEST(ReaperRules, Texts) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Whole hours are told in h, anything else in rounded minutes: 90 s is 1.5 min and gives 2, 29
    // s gives 0, and 3601 s is no whole hour and gives 60 min.
    for (auto c :
         {Case{7200, "2 h"}, Case{5400, "90 min"}, Case{1800, "30 min"}, Case{90, "2 min"}, Case{30, "1 min"},
          Case{29, "0 min"}, Case{86400, "24 h"}, Case{3600, "1 h"}, Case{3601, "60 min"}})
        EXPECT_EQ(ReaperRules::intervalText(c.seconds), c.text) << c.seconds;
    EXPECT_EQ(ReaperRules::ageText(0), "of any age");
    EXPECT_EQ(ReaperRules::ageText(-5), "of any age");
    ReaperRules r;
    EXPECT_EQ(r.scheduleCaption(), "Ghosts older than 6 h, exact origins only");
    EXPECT_EQ(r.loginCaption(), "2 minutes after login, ghosts older than 6 h");
    EXPECT_EQ(r.sessionEndCaption(), "Quit what that session started and left behind, after 60 s");
    r.includeOrphanedDevServers = true;
    EXPECT_EQ(r.originsText(), "exact origins and orphaned dev servers");
    r.allowLikelyOrigins = true;
    EXPECT_EQ(r.originsText(), "exact and likely origins, and orphaned dev servers");
    r.includeOrphanedDevServers = false;
    EXPECT_EQ(r.originsText(), "exact and likely origins");
    // Values only a hand edit can produce still give a text.
    EXPECT_FALSE(ReaperRules::intervalText(std::nan("")).empty());
    // In C++ converting NaN, infinity or a value as large as 1e300 to an integer is undefined, so
    // these texts cannot rest on a plain cast.
    EXPECT_FALSE(ReaperRules::intervalText(1e300).empty());
    r.sessionGrace = INFINITY;
    EXPECT_FALSE(r.sessionEndCaption().empty());
}

} // namespace
