/*
 * Checks the view models behind four tool sections: disk writes, ports by worktree, process storms
 * and loaded local models. The tests hand plain alerts, rows, sessions and rules to a static make
 * function and read finished texts, row caps and flags from the result. To cover another state
 * they change the input and call make again. Expected texts are partly literals and partly built
 * with AgentToolText, and times are offsets from kFixtureNow, so results don't depend on the
 * clock.
 */
#include "Havlorn/Model/Sessions/ToolSections.h"

#include "Havlorn/Model/support/PopoverFixtures.h"
#include "HavlornCore/control/AgentToolText.h"

#include <gtest/gtest.h>

using namespace havlorn;
using test::kFixtureNow;

namespace {

// Alerts built here differ only by name; the identity stays {900, 5}, so two of them can be told
// apart by text alone.
DiskWriteAlert alert(std::string name) {
    DiskWriteAlert a;
    a.identity = {900, 5};
    a.name = std::move(name);
    a.bytesPerMinute = 600'000'000;
    a.written = 2'400'000'000;
    // 240 seconds before the fixed now, so the detail text describes four minutes of writing until
    // a test passes a later time.
    a.since = kFixtureNow - 240;
    a.minutesToFull = 120;
    return a;
}

// Idle time is given in seconds and turned into a lastActive stamp before kFixtureNow: 3600 reads
// as one hour idle. Leaving out the size stands for a model whose memory use is unknown.
TrackedModel tracked(LocalModelProvider provider, std::string name, double idleSeconds,
                     std::optional<std::uint64_t> size = std::nullopt) {
    TrackedModel t;
    t.model.provider = provider;
    t.model.name = std::move(name);
    t.model.sizeBytes = size;
    t.lastActive = kFixtureNow - idleSeconds;
    return t;
}

// The session's own pid and its child's pid are set apart because a port's owner may be found
// through either one.
AgentSession sessionWithChild(std::int32_t pid, std::string agent, std::int32_t childPID) {
    AgentSession s;
    s.pid = pid;
    s.agent = std::move(agent);
    SessionChild c;
    c.pid = childPID;
    s.children = {c};
    return s;
}

} // namespace

TEST(DiskWriteSectionModel, bannerWritersAndSettings) {
    TopDiskWriter w{{901, 6}, "rsync", "to /backup", 250'000'000};
    const DiskWriteRules rules;
    // Two alerts go in but the banner speaks for the first, cp; dd must not show up in the title.
    // The fourth argument is the dry-run flag, checked in both states below.
    auto m = DiskWriteSectionModel::make({alert("cp"), alert("dd")}, {w}, rules, true, kFixtureNow);
    ASSERT_TRUE(m.banner);
    EXPECT_EQ(m.banner->title, "cp is writing " + AgentToolText::byteText(600'000'000) + " a minute");
    EXPECT_EQ(m.banner->detail, AgentToolText::detailText(alert("cp"), kFixtureNow));
    EXPECT_EQ(m.banner->action, "Quit\u2026");
    ASSERT_EQ(m.writers.size(), 1u);
    // The request must carry the writer's own identity, {901, 6}, and not the alert's {900, 5}, or
    // the button would aim at another process.
    EXPECT_EQ(m.writers[0].quit,
              (TreeQuitRequest{{901, 6},
                               "Quit rsync and what it started?",
                               "It is writing " + AgentToolText::byteText(250'000'000) + " a minute.",
                               "Disk writes"}));
    EXPECT_EQ(m.alertValue, "500 MB/min");
    EXPECT_EQ(m.alertCaption, "Sustained for 3 min");
    EXPECT_TRUE(m.autoQuitEnabled);
    EXPECT_FALSE(m.dryRunNote) << "automatic quitting is off";

    // The click takes its own moment: the detail follows the time passed in.
    const auto later = DiskWriteSectionModel::alertQuit(alert("cp"), kFixtureNow + 600);
    // Measured from the alert's start, this moment is 240 + 600 = 840 seconds in, against 240 for
    // the banner, so the two details have to differ.
    EXPECT_EQ(later.rule, "Disk writes");
    EXPECT_EQ(later.title, "Quit cp and what it started?");
    EXPECT_NE(later.detail, m.banner->detail);

    DiskWriteRules off = rules;
    off.enabled = false;
    // The section is switched off while automatic quitting stays chosen: autoQuitOn keeps the
    // choice, autoQuitEnabled follows the section, and the dry-run note depends on the choice
    // together with the dry-run flag.
    off.autoQuitLeftBehind = true;
    m = DiskWriteSectionModel::make({}, {}, off, true, kFixtureNow);
    EXPECT_FALSE(m.banner);
    EXPECT_FALSE(m.autoQuitEnabled);
    EXPECT_TRUE(m.autoQuitOn);
    EXPECT_TRUE(m.dryRunNote);
    EXPECT_FALSE(DiskWriteSectionModel::make({}, {}, off, false, kFixtureNow).dryRunNote);
}

TEST(PortWorktreeSectionModel, bannersRowsOwnersAndCaps) {
    std::vector<WrongServerWarning> warnings;
    // Ports 3000, 3001 and 3007 match rows 0, 1 and 7 below. The third warning exceeds the
    // two-banner cap, and its row is the last one inside the eight-row cap.
    for (std::uint16_t port : {3000, 3001, 3007})
        warnings.push_back({port, "Codex", 10, "wt-a", "wt-b", std::nullopt});
    std::vector<PortWorktreeRow> rows;
    // Nine rows are one more than the section shows, with pids 500 to 508 on ports 3000 to 3008;
    // the leftover row appears as more = 9 - 8 = 1, while the count text still says 9.
    for (int i = 0; i < 9; ++i) {
        PortWorktreeRow r;
        r.port = static_cast<std::uint16_t>(3000 + i);
        r.pid = 500 + i;
        r.name = "vite";
        r.worktreeLabel = "wt-b";
        rows.push_back(r);
    }
    rows[1].branch = "feature-x";
    // Pid 501 is claimed by two sessions, so the order of this list decides the owner. Pid 500 is
    // a session's own process, and 502 belongs to nobody.
    const std::vector<AgentSession> sessions{sessionWithChild(10, "Codex", 501),
                                             sessionWithChild(11, "Cursor", 501),
                                             sessionWithChild(500, "Gemini", 1)};
    const auto m = PortWorktreeSectionModel::make(warnings, rows, sessions);
    ASSERT_EQ(m.banners.size(), 2u);
    EXPECT_EQ(m.banners[0].title, "Wrong server on port 3000");
    EXPECT_EQ(m.banners[0].detail, AgentToolText::wrongServerText(warnings[0]));
    ASSERT_EQ(m.rows.size(), 8u);
    EXPECT_EQ(m.more, 1);
    EXPECT_EQ(m.count, "9 ports");
    EXPECT_EQ(m.rows[0].agent, "Gemini") << "the root's own pid";
    EXPECT_EQ(m.rows[1].agent, "Codex") << "a child's pid, first session wins";
    EXPECT_FALSE(m.rows[2].agent);
    EXPECT_EQ(m.rows[1].branch, "feature-x");
    EXPECT_TRUE(m.rows[7].warning) << "the third warning has no banner but marks its row";
    EXPECT_FALSE(m.rows[2].warning);

    const auto one = PortWorktreeSectionModel::make({}, {rows[0]}, {});
    EXPECT_EQ(one.count, "1 port");
    // Exactly eight rows fill the cap with nothing left over.
    EXPECT_EQ(PortWorktreeSectionModel::make({}, {rows.begin(), rows.begin() + 8}, {}).more, 0);
    // Without rows the card goes away, but warnings still get their banners, so the two must not
    // hide together.
    const auto none = PortWorktreeSectionModel::make(warnings, {}, {});
    EXPECT_FALSE(none.card);
    EXPECT_EQ(none.banners.size(), 2u);
}

TEST(StormSectionModel, stormTableOrNothing) {
    StormAlert storm{{700, 1}, "fork-bomb", "sh", 1204, 309.6, 2'000'000'000};
    // 800 of 1000 entries is 80% and raises the table banner; 790 is 79% and stays silent.
    const ProcessTableFill nearlyFull{800, 0, 1000, 0};
    const ProcessTableFill justUnder{790, 0, 1000, 0};

    // The table is nearly full here as well, yet the storm decides the kind: it outranks the table
    // warning.
    auto m = StormSectionModel::make({storm}, nearlyFull, 8'000'000'000, "en_US");
    EXPECT_EQ(m.kind, StormSectionModel::Kind::storm);
    EXPECT_EQ(m.banner.title, "fork-bomb is spawning hundreds of processes");
    EXPECT_EQ(m.banner.detail, AgentToolText::stormDetailText(storm, nearlyFull, "en_US"));
    EXPECT_EQ(m.quit,
              (TreeQuitRequest{{700, 1},
                               "Quit fork-bomb and its 1,204 children?",
                               "Havlorn stops the children first, then fork-bomb. Protected processes stay.",
                               "Process storm"}));
    EXPECT_EQ(m.children.value, "1,204");
    // The rate of 309.6 is rounded to a whole number, and a rate of zero further down leaves this
    // text empty instead of writing +0.
    EXPECT_EQ(m.children.side, "+310/min");
    EXPECT_EQ(m.children.fraction, 1204.0) << "a per-user limit of 0 divides by 1";
    EXPECT_EQ(m.memory.side, "in the tree");
    // 2 GB in the tree over 8 GB of memory.
    EXPECT_EQ(m.memory.fraction, 0.25);
    EXPECT_FALSE(m.memory.unit.empty());

    storm.perMinute = 0;
    m = StormSectionModel::make({storm}, std::nullopt, 0, "en_US");
    EXPECT_EQ(m.children.side, "");
    EXPECT_EQ(m.children.fraction, 1.0) << "no reading: the count over itself";
    // No children and no reading would make the count over itself 0 / 0; the fraction has to come
    // out as 0, not NaN.
    storm.children = 0;
    EXPECT_EQ(StormSectionModel::make({storm}, std::nullopt, 0, "en_US").children.fraction, 0.0);

    m = StormSectionModel::make({}, nearlyFull, 0, "en_US");
    EXPECT_EQ(m.kind, StormSectionModel::Kind::table);
    EXPECT_EQ(m.banner.title, "The process table is 80% full");
    // A full table names no single process to stop, so its banner offers no button.
    EXPECT_FALSE(m.banner.action);
    EXPECT_EQ(StormSectionModel::make({}, justUnder, 0, "en_US").kind, StormSectionModel::Kind::none);
    EXPECT_EQ(StormSectionModel::make({}, std::nullopt, 0, "en_US").kind, StormSectionModel::Kind::none);
}

TEST(LocalModelsSectionModel, idleBannerButtonsAndStatusLines) {
    LocalModelRules rules; // idle after 30 min
    // An hour idle is past the 30-minute rule; of the two idle models only this one has a known
    // size, so the banner's 4.7 GB is its size alone.
    const auto ollamaIdle = tracked(LocalModelProvider::ollama, "llama3:8b", 3600, 4'700'000'000);
    const auto lmIdle = tracked(LocalModelProvider::lmStudio, "qwen", 3600);
    const auto busy = tracked(LocalModelProvider::ollama, "phi", 10);
    const auto recent = tracked(LocalModelProvider::ollama, "mistral", 90);

    EXPECT_FALSE(LocalModelsSectionModel::make({}, rules, {}, kFixtureNow).shown);

    // The third argument holds the unloads in progress, keyed as provider, colon, name. The model
    // name has a colon of its own, so such a key can't be split at its last colon.
    auto m = LocalModelsSectionModel::make({ollamaIdle, lmIdle, busy, recent}, rules, {"ollama:llama3:8b"},
                                           kFixtureNow);
    ASSERT_TRUE(m.banner);
    EXPECT_EQ(m.banner->title, "2 models loaded but idle");
    EXPECT_EQ(m.banner->detail,
              "Unloading them frees 4.7 GB of memory. They load again on the next request.");
    EXPECT_EQ(m.banner->action, "Unload") << "only one of them is Ollama's";
    EXPECT_EQ(m.count, "4 loaded");
    EXPECT_EQ(m.rows[0].status, "Ollama \u00B7 idle 1 h");
    EXPECT_EQ(m.rows[0].port, "11434");
    EXPECT_TRUE(m.rows[0].unloadButton);
    EXPECT_FALSE(m.rows[0].unloadEnabled) << "its unload is running";
    EXPECT_EQ(m.rows[1].status, "LM Studio \u00B7 idle 1 h \u00B7 unload it in LM Studio");
    EXPECT_FALSE(m.rows[1].unloadButton);
    EXPECT_FALSE(m.rows[1].size);
    EXPECT_EQ(m.rows[2].status, "Ollama \u00B7 in use");
    EXPECT_TRUE(m.rows[2].unloadEnabled);
    // 90 seconds is 1.5 minutes and rounds up to 2.
    EXPECT_EQ(m.rows[3].status, "Ollama \u00B7 idle 2 min") << "inactive but not yet idle by the rules";
    EXPECT_EQ(m.settingValue, "30 min");

    m = LocalModelsSectionModel::make({lmIdle}, rules, {}, kFixtureNow);
    EXPECT_EQ(m.banner->title, "1 model loaded but idle");
    // With no known size there is no figure to promise, so the sentence about freed memory is
    // dropped.
    EXPECT_EQ(m.banner->detail, "They load again on the next request.");
    EXPECT_FALSE(m.banner->action);

    EXPECT_FALSE(LocalModelsSectionModel::make({busy}, rules, {}, kFixtureNow).banner);
    auto twoOllama = ollamaIdle;
    // A second name gives the copy its own key; two idle Ollama models turn the button into its
    // plural form.
    twoOllama.model.name = "other";
    EXPECT_EQ(LocalModelsSectionModel::make({ollamaIdle, twoOllama}, rules, {}, kFixtureNow).banner->action,
              "Unload all");
}
