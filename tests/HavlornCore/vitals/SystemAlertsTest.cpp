/*
 * Drives SystemAlerts with made-up readings, a settable clock and a poster that stores
 * notifications instead of showing them. evaluate() compares the readings with limits and switches
 * read from the defaults, counts how many readings in a row were over, and on the third one posts,
 * adds a history entry and saves it to a JSON file. The tests pin down the edges of that path:
 * exact limits, the one-hour pause between repeats, frozen streaks, text rounding, and what
 * happens to old or unreadable history.
 */
#include "HavlornCore/vitals/SystemAlerts.h"

#include "HavlornCore/vitals/FakeDefaults.h"
#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace havlorn;
using test::FakeDefaults;
using test::TempDir;
using Kind = SystemAlerts::Kind;

namespace {

AppUsage app(std::string name, double cpu, std::uint64_t memory) {
    AppUsage a;
    a.name = std::move(name);
    a.cpu = cpu;
    a.memory = memory;
    return a;
}

struct Posted {
    std::string title, body, id;
};

// The poster and clock lambdas capture this, so a Rig must stay where it was built. The clock
// moves only when a test changes now, and its half second shows up in the ids that are built from
// the time.
struct Rig {
    TempDir dir;
    FakeDefaults defaults;
    Timestamp now = Timestamp::fromSecondsSince1970(1'767'225'600.5);
    std::vector<Posted> posted;
    SystemAlerts alerts{defaults, dir / "Havlorn" / "alerts.json",
                        [this](const std::string& t, const std::string& b, const std::string& i) {
                            posted.push_back({t, b, i});
                        },
                        [this] { return now; }};
};

// With a total of 1,000,000, one percent is 10,000 bytes, so 91 gives 910,000 used. Browser and
// Other tie at 500 to exercise the choice of the biggest app.
SystemAlerts::Readings memoryAt(double percent) {
    SystemAlerts::Readings r;
    r.memoryTotal = 1'000'000;
    r.memoryUsed = static_cast<std::uint64_t>(percent * 10'000);
    static const std::vector<AppUsage> apps = {app("Editor", 5, 300), app("Browser", 7, 500),
                                               app("Other", 1, 500)};
    r.apps = apps;
    return r;
}

TEST(SystemAlerts, machineWideStreaksFireOnTheThirdReadingInARow) {
    struct Case {
        std::string name;
        std::vector<double> percents;
        // At 30 s a step, the seventh reading of the broken streak comes 120 s after the firing at
        // index 2, so its third reading over in a row stays silent.
        std::vector<int> firesAt; // indexes of evaluations that fire
    };
    const std::vector<Case> cases = {
        {"three over", {91, 91, 91}, {2}},
        {"exactly the limit never fires", {90, 90, 90, 90}, {}},
        {"broken streak starts again", {91, 91, 91, 50, 91, 91, 91}, {2}}, // the hour has not passed
        {"over, under, over", {91, 91, 50, 91, 91}, {}},
        {"under then three over", {50, 91, 91, 91}, {3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.defaults.setBool("alerts.memory", true);
        std::vector<int> fired;
        for (std::size_t i = 0; i < c.percents.size(); ++i) {
            const auto before = rig.posted.size();
            rig.alerts.evaluate(memoryAt(c.percents[i]));
            rig.now += 30;
            if (rig.posted.size() > before) fired.push_back(static_cast<int>(i));
        }
        EXPECT_EQ(fired, c.firesAt);
    }
}

TEST(SystemAlerts, firingPostsRecordsAndSaves) {
    Rig rig;
    rig.defaults.setBool("alerts.memory", true);
    for (int i = 0; i < 3; ++i)
        rig.alerts.evaluate(memoryAt(91.7));
    ASSERT_EQ(rig.posted.size(), 1u);
    // The text cuts 91.7 down to 91 instead of rounding it up to 92.
    EXPECT_EQ(rig.posted[0].title, "Memory pressure");
    // Of two equal largest memories the first listed is named.
    EXPECT_EQ(rig.posted[0].body, "Memory is at 91%. Biggest: Browser.");
    EXPECT_EQ(rig.posted[0].id, "system-memory-1767225600.5");
    ASSERT_EQ(rig.alerts.history.size(), 1u);
    EXPECT_EQ(rig.alerts.history[0].id(), "1767225600.5-memory");

    // A second instance on the same path starts with the saved history, which shows that firing
    // wrote the file without a separate save call.
    SystemAlerts again(rig.defaults, rig.alerts.url(), {});
    EXPECT_EQ(again.history, rig.alerts.history);
}

TEST(SystemAlerts, repeatsOnlyMoreThanAnHourLater) {
    Rig rig;
    rig.defaults.setBool("alerts.cpu", true);
    SystemAlerts::Readings busy;
    busy.cpuTotal = 95;
    for (int i = 0; i < 3; ++i)
        rig.alerts.evaluate(busy);
    ASSERT_EQ(rig.posted.size(), 1u);
    EXPECT_EQ(rig.posted[0].body, "CPU is at 95%. Busiest: n/a.");
    // The streak is not started afresh by a firing: the call after 3600 s is the fourth reading
    // over and the one a millisecond later the fifth, and that single reading past the hour is
    // enough to post again.
    rig.now += 3600;
    rig.alerts.evaluate(busy);
    EXPECT_EQ(rig.posted.size(), 1u) << "exactly an hour is not more than an hour";
    rig.now += 0.001;
    rig.alerts.evaluate(busy);
    EXPECT_EQ(rig.posted.size(), 2u);
}

TEST(SystemAlerts, switchesDefaultOffAndASwitchedOffKindKeepsItsStreak) {
    Rig rig;
    auto r = memoryAt(99);
    r.cpuTotal = 99;
    r.leftBehindCount = 2;
    r.diskTotal = 1;
    for (int i = 0; i < 5; ++i)
        rig.alerts.evaluate(r);
    EXPECT_TRUE(rig.posted.empty());

    rig.defaults.setBool("alerts.memory", true);
    // The five readings taken while the switch was off did not count, so these two only bring the
    // streak to 2.
    rig.alerts.evaluate(r);
    rig.alerts.evaluate(r);
    rig.defaults.setBool("alerts.memory", false);
    rig.alerts.evaluate(memoryAt(10));                         // frozen, not reset
    rig.defaults.values["alerts.memory"] = std::string("yes"); // another type counts as off
    // Had this reading counted, it would have been the third and would have fired. The streak
    // stays at 2 until the switch is on again, and the next reading completes it.
    rig.alerts.evaluate(r);
    EXPECT_TRUE(rig.posted.empty());
    rig.defaults.setBool("alerts.memory", true);
    rig.alerts.evaluate(r);
    ASSERT_EQ(rig.posted.size(), 1u);
    EXPECT_EQ(rig.posted[0].title, "Memory pressure");
}

TEST(SystemAlerts, textsAndLimitsOfTheOtherKinds) {
    struct Case {
        std::string name;
        SystemAlerts::Readings readings;
        Kind kind;
        std::optional<std::string> body; // nullopt: never fires
    };
    SystemAlerts::Readings noTotal;
    noTotal.memoryUsed = 5;
    SystemAlerts::Readings ghosts;
    ghosts.leftBehindCount = 3;
    // 1,572,864 is 1.5 × 1,048,576: memory sizes are written in binary units, while the disk text
    // below uses decimal ones.
    ghosts.leftBehindBytes = 1'572'864;
    SystemAlerts::Readings ghostsNone;
    ghostsNone.leftBehindBytes = 99;
    SystemAlerts::Readings diskLow;
    diskLow.diskTotal = 500'000'000'000;
    // One byte under the floor of 20 × 10^9 fires, although the text rounds the free space up to
    // "20 GB". Exactly 20 × 10^9 does not fire.
    diskLow.diskFree = 19'999'999'999;
    SystemAlerts::Readings diskAtLimit = diskLow;
    diskAtLimit.diskFree = 20'000'000'000;
    SystemAlerts::Readings diskUnknown = diskLow;
    // With a disk total of 0 the free figure is not judged, even though it is below the floor.
    diskUnknown.diskTotal = 0;
    const std::vector<Case> cases = {
        {"memory total 0", noTotal, Kind::memory, std::nullopt},
        {"left behind", ghosts, Kind::leftBehind, "3 left behind, holding 1.5 MB."},
        {"nothing left behind", ghostsNone, Kind::leftBehind, std::nullopt},
        {"disk below the floor, file style", diskLow, Kind::disk, "Only 20 GB free."},
        {"disk at the floor", diskAtLimit, Kind::disk, std::nullopt},
        {"disk total 0", diskUnknown, Kind::disk, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // All four kinds are switched on, so a reading that sets off the wrong one would not be
        // hidden by a switch. The body is then picked by the title of the kind under test.
        for (Kind k : {Kind::memory, Kind::cpu, Kind::leftBehind, Kind::disk})
            rig.defaults.setBool("alerts." + std::string(SystemAlerts::toString(k)), true);
        for (int i = 0; i < 3; ++i)
            rig.alerts.evaluate(c.readings);
        std::optional<std::string> body;
        for (const auto& p : rig.posted)
            if (p.title == SystemAlerts::title(c.kind)) body = p.body;
        EXPECT_EQ(body, c.body);
    }
}

TEST(SystemAlerts, appRulesMutesAndTheirDefaults) {
    Rig rig;
    SystemAlerts::setRule(rig.defaults, "Editor", 80, std::nullopt);
    // A nullopt limit leaves the stored one alone, so this second call adds the memory limit and
    // keeps the 80 for cpu.
    SystemAlerts::setRule(rig.defaults, "Editor", std::nullopt, 4);
    EXPECT_EQ(SystemAlerts::rule(rig.defaults, "Editor"), (SystemAlerts::AppRule{80, 4}));
    EXPECT_EQ(rig.defaults.dataValue("alerts.apps"), R"({"Editor":{"cpu":80,"memoryGB":4}})");
    SystemAlerts::setRule(rig.defaults, "Builder", std::nullopt, 4);

    SystemAlerts::Readings r;
    // 4 GB is 4 × 2^30 = 4,294,967,296 bytes. Editor is one byte over that and also over its cpu
    // limit, and the single alert names the CPU. Builder is at the limit, which is not over it.
    const std::vector<AppUsage> apps = {app("Editor", 81, 4'294'967'297), app("Builder", 0, 4'294'967'296),
                                        app("Free", 500, 1ull << 40)};
    r.apps = apps;
    for (int i = 0; i < 3; ++i)
        rig.alerts.evaluate(r);
    ASSERT_EQ(rig.posted.size(), 1u) << "Builder sits exactly at its limit, Free has no rule";
    EXPECT_EQ(rig.posted[0].title, "App alert");
    EXPECT_EQ(rig.posted[0].body, "Editor is using 81% CPU.");
    EXPECT_EQ(rig.posted[0].id.rfind("system-app-", 0), 0u);

    // Memory text when only memory is over; a muted app is frozen, unmuting continues its streak.
    Rig memory;
    SystemAlerts::setRule(memory.defaults, "Editor", std::nullopt, 4);
    SystemAlerts::setMuted(memory.defaults, "Zed", true);
    SystemAlerts::setMuted(memory.defaults, "Alpha", true);
    SystemAlerts::Readings heavy;
    const std::vector<AppUsage> heavyApps = {app("Editor", 0, 5ull << 30)};
    heavy.apps = heavyApps;
    // Two readings over, one short of firing. The three taken while Editor is muted add nothing,
    // so the first reading after unmuting is the third.
    memory.alerts.evaluate(heavy);
    memory.alerts.evaluate(heavy);
    SystemAlerts::setMuted(memory.defaults, "Editor", true);
    // The list is kept sorted, not in the order of muting (Zed, Alpha, Editor).
    EXPECT_EQ(memory.defaults.stringList("alerts.muted"),
              (std::vector<std::string>{"Alpha", "Editor", "Zed"}));
    for (int i = 0; i < 3; ++i)
        memory.alerts.evaluate(heavy);
    EXPECT_TRUE(memory.posted.empty());
    SystemAlerts::setMuted(memory.defaults, "Editor", false);
    memory.alerts.evaluate(heavy);
    ASSERT_EQ(memory.posted.size(), 1u);
    EXPECT_EQ(memory.posted[0].body, "Editor is using 5 GB of memory.");

    SystemAlerts::removeRule(memory.defaults, "Editor");
    EXPECT_FALSE(SystemAlerts::rule(memory.defaults, "Editor"));
    // A rule whose limit is not a number yields no rule at all.
    memory.defaults.setData("alerts.apps", R"({"Editor":{"cpu":"high"}})");
    EXPECT_TRUE(SystemAlerts::rules(memory.defaults).empty());
}

TEST(SystemAlerts, limitsOfAnotherTypeUseTheirDefaults) {
    Rig rig;
    // The text "50" is not converted to a number: the limit stays at 90. The cpu limit is a real
    // number and is used, and the absent disk limit gives 20.
    rig.defaults.values["alerts.memoryLimit"] = std::string("50");
    rig.defaults.setDouble("alerts.cpuLimit", 10);
    EXPECT_EQ(SystemAlerts::memoryLimit(rig.defaults), 90);
    EXPECT_EQ(SystemAlerts::cpuLimit(rig.defaults), 10);
    EXPECT_EQ(SystemAlerts::diskLimitGB(rig.defaults), 20);
}

TEST(SystemAlerts, aFiringDropsEntriesOlderThanAYear) {
    Rig rig;
    const Timestamp old = rig.now - SystemAlerts::historySeconds - 1;
    // An entry exactly historySeconds old is still kept; one second more and it is dropped.
    const Timestamp edge = rig.now - SystemAlerts::historySeconds;
    rig.alerts.history = {{old, Kind::disk, "old"}, {edge, Kind::cpu, "edge"}};
    EXPECT_EQ(rig.alerts.recentHistory().size(), 1u) << "hidden even before the next firing";
    // Calling fire() directly skips the switches and streaks. It drops the expired entry and
    // appends the new one.
    rig.alerts.fire(Kind::leftBehind, "now");
    ASSERT_EQ(rig.alerts.history.size(), 2u);
    EXPECT_EQ(rig.alerts.history[0].text, "edge");
    // history runs oldest first, recentHistory() newest first.
    const auto recent = rig.alerts.recentHistory();
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0].text, "now");
    EXPECT_EQ(json::parse(*readWholeFile(rig.alerts.url()))->size(), 2u);
}

TEST(SystemAlerts, anUnknownKindLoadsEmptyAndTheFileIsKeptAside) {
    TempDir dir;
    const std::string bad = R"([{"time":1,"kind":"battery","text":"x"}])";
    std::ofstream(dir / "alerts.json") << bad;
    FakeDefaults defaults;
    // One entry of an unknown kind makes the whole file load as empty. Saving stays enabled, so
    // the unreadable content has to survive under another name before a save replaces it.
    SystemAlerts alerts(defaults, dir / "alerts.json", {});
    EXPECT_TRUE(alerts.history.empty());
    EXPECT_FALSE(alerts.savingDisabled());
    alerts.fire(Kind::disk, "Only 1 GB free.");
    int copies = 0;
    // Exactly one copy with the original bytes may exist after both the load and the firing.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().filename().string().starts_with("alerts.json.bad-")) {
            ++copies;
            EXPECT_EQ(*readWholeFile(e.path()), bad);
        }
    EXPECT_EQ(copies, 1);
}

} // namespace
