/*
 * Checks the static functions of NotificationController that turn plain values into notification
 * behaviour, with no bus and no controller object. Going out, they pick a category's buttons,
 * escape body text and word the reaper's summary; coming back, route() turns a category, an action
 * key and JSON user info into a Response. Each Response is compared whole, so a target that
 * appears where none belongs fails too.
 */
#include "Havlorn/State/NotificationController.h"

#include "HavlornCore/reaper/Reaper.h"

#include <gtest/gtest.h>

using namespace havlorn;
using NC = NotificationController;
using Action = NC::Action;

namespace {

TEST(NotificationRouting, responsesByCategoryButtonAndUserInfo) {
    // The start time travels as a string: "99" parses to 99, while the numeric 99 in a later case
    // gives no target. The action survives a missing target.
    const Json hogInfo = {{"pid", 7}, {"start", "99"}, {"command", "node x"}};
    const NC::HogTarget hogTarget{{7, 99}, "node x"};
    struct Case {
        std::string name;
        std::string category, action;
        Json info;
        NC::Response expected;
    };
    // Leftovers are read as pid:start. "12:345" gives {12, 345} and ":13:4:" gives {13, 4}, since
    // empty pieces are ignored, while "x:1", "12", "1:2:3" and "7:-1" are dropped without losing
    // the rest. In the agent click cases, parsed leftovers lead to showAgents and an empty list to
    // openTerminal.
    const std::vector<Case> cases = {
        {"hog button", "HOG_ALERT", "KILL_TREE", hogInfo, {false, Action::killTree, hogTarget, {}}},
        {"hog click", "HOG_ALERT", "default", hogInfo, {false, std::nullopt, hogTarget, {}}},
        {"hog without command",
         "HOG_ALERT",
         "SNOOZE_1H",
         Json{{"pid", 7}, {"start", "99"}},
         {false, Action::snooze, std::nullopt, {}}},
        {"hog with numeric start",
         "HOG_ALERT",
         "SNOOZE_1H",
         Json{{"pid", 7}, {"start", 99}, {"command", "x"}},
         {false, Action::snooze, std::nullopt, {}}},
        {"reap button", "REAP_DONE", "OPEN_LOG", Json(), {false, Action::openLog, std::nullopt, {}}},
        {"tool alert click", "AGENT_TOOL_ALERT", "default", Json(), {false, std::nullopt, std::nullopt, {}}},
        {"agent click, no leftovers",
         "AGENT_FINISHED",
         "default",
         Json{{"agentLeftovers", Json::array()}},
         {true, Action::openTerminal, std::nullopt, {}}},
        {"agent click, leftovers",
         "AGENT_APPROVAL",
         "default",
         Json{{"agentPID", 5}, {"agentLeftovers", {"12:345", "x:1", "12", "1:2:3", ":13:4:", "7:-1"}}},
         {true, Action::showAgents, std::nullopt, {5, {{12, 345}, {13, 4}}}}},
        {"agent dismissed",
         "AGENT_LEFTOVERS",
         "dismissed",
         Json{{"agentPID", "5"}},
         {true, std::nullopt, std::nullopt, {}}},
        {"agent button",
         "AGENT_LEFTOVERS",
         "CLEAN_UP",
         Json{{"agentLeftovers", "12:345"}},
         {true, Action::cleanUp, std::nullopt, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NC::route(c.category, c.action, c.info), c.expected);
    }
}

TEST(NotificationRouting, actionsPerCategory) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(NC::actions("REAP_DRYRUN"),
              (Pairs{{"TURN_ON_REAPER", "Turn on auto-reaper"}, {"OPEN_SETTINGS", "Open settings"}}));
    // The "default" key stands for a click on the notification itself, so its label is empty.
    EXPECT_EQ(NC::actions("AGENT_LEFTOVERS"),
              (Pairs{{"CLEAN_UP", "Clean up"}, {"SHOW_AGENTS", "Show"}, {"default", ""}}));
    for (const auto* category : {"AGENT_APPROVAL", "AGENT_FINISHED"})
        EXPECT_EQ(NC::actions(category), (Pairs{{"OPEN_TERMINAL", "Open terminal"}, {"default", ""}}))
            << category;
    EXPECT_EQ(NC::actions("AGENT_TOOL_ALERT"), Pairs{});
    EXPECT_EQ(NC::actions("PLAN_USAGE"), Pairs{});
    // Nothing is escaped twice: "<" ends as "&lt;", not "&amp;lt;". Quotes pass through unchanged.
    EXPECT_EQ(NC::escapeMarkup("a<b>&c\"'"), "a&lt;b&gt;&amp;c\"'");
}

TEST(NotificationRouting, reapTexts) {
    ProcessRecord root;
    root.name = "node";
    const Ghost ghost(root, {}, "node", std::nullopt, Origin::unknownAgent(), {});
    ReapResult dry{ReapTrigger{}, true, {}, {}};
    EXPECT_EQ(NC::reapTexts(dry), (std::pair<std::string, std::string>{
                                      "Havlorn would have caught 0 ghosts",
                                      "Dry run, nothing was killed. It would free about 0 KB: "}));
    dry.ghosts = {ghost};
    EXPECT_EQ(NC::reapTexts(dry).first, "Havlorn would have caught 1 ghost");
    // A real run's title does not count the ghosts list: two ghosts with an empty last list still
    // read as 0, while the body names both, repeats included.
    ReapResult done{ReapTrigger{}, false, {ghost, ghost}, {}};
    EXPECT_EQ(NC::reapTexts(done).first, "Havlorn caught 0 ghosts and freed 0 KB");
    EXPECT_EQ(NC::reapTexts(done).second, "node, node");
}

} // namespace
