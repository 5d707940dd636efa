// Which widgets a start shows, and the arguments that choose them.
#include "HavlornWidgets/WidgetChoice.h"

#include <gtest/gtest.h>

using namespace havlorn;

using W = DesktopWidget;

// Arguments win outright, saved names count only when no arguments came, and the overview stands
// in when neither leaves a known widget.
TEST(WidgetChoice, argumentsThenLastRunThenOverview) {
    struct Case {
        const char* name;
        std::vector<W> fromArguments;
        std::vector<std::string> lastRun;
        std::vector<W> expected;
    };
    // Saved names are filtered before the fallback: "weather", "agents", "agents" loses the
    // unknown name and the repeat, leaving agents, while "weather" and "" leave nothing, so the
    // overview is shown.
    const Case cases[] = {
        {"first start", {}, {}, {W::overview}},
        {"last run", {}, {"memory", "plan"}, {W::memory, W::plan}},
        {"arguments win over the last run", {W::freed}, {"memory"}, {W::freed}},
        {"each once, first place kept", {W::plan, W::memory, W::plan}, {}, {W::plan, W::memory}},
        {"unknown saved names dropped", {}, {"weather", "agents", "agents"}, {W::agents}},
        {"nothing known saved", {}, {"weather", ""}, {W::overview}},
        {"full kinds saved", {}, {"app.havlorn.widget.leftBehind"}, {W::leftBehind}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseWidgets(c.fromArguments, c.lastRun), c.expected) << c.name;
}

TEST(WidgetChoice, parsesRepeatedKinds) {
    // Both spellings and both name forms are mixed here; the third argument repeats memory and is
    // folded into the first.
    const auto ok =
        parseWidgetArguments({"--kind", "memory", "--kind=app.havlorn.widget.plan", "--kind", "memory"});
    EXPECT_FALSE(ok.error);
    EXPECT_EQ(ok.kinds, (std::vector<W>{W::memory, W::plan}));
    EXPECT_TRUE(parseWidgetArguments({"--help"}).help);
    // No arguments is an empty list, not an error, which lets chooseWidgets go on to the last run.
    EXPECT_TRUE(parseWidgetArguments({}).kinds.empty());

    struct Bad {
        std::vector<std::string> arguments;
        const char* mentions;
    };
    const Bad bad[] = {
        {{"--kind"}, "--kind needs"},
        {{"--kind", "plans"}, "no widget named plans"},
        {{"--kind", "weather"}, "leftBehind, agents, memory, plan, freed, overview"},
        {{"memory"}, "unknown argument memory"},
    };
    for (const auto& b : bad) {
        const auto parsed = parseWidgetArguments(b.arguments);
        // Stops before the message is dereferenced if parsing gave no error.
        ASSERT_TRUE(parsed.error) << b.mentions;
        EXPECT_NE(parsed.error->find(b.mentions), std::string::npos) << *parsed.error;
    }
}
