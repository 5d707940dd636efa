// The havlorn-widgets program itself: a bad --kind is refused with the list of
// widgets, --help says what each widget shows, and a second start while one
// runs for the same user says so and ends at once, leaving the first one
// running.
#include "HavlornCore/support/ChildProcess.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/PrivateUser.h"

#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace havlorn;

namespace {

std::map<std::string, std::string> privateUser(const test::TempDir& root) {
    auto environment = test::privateUserEnvironment(root.path(), root / "run");
    environment["XDG_DATA_HOME"] = (root / "data").string();
    environment["XDG_CONFIG_HOME"] = (root / "config").string();
    environment["QT_QPA_PLATFORM"] = "offscreen";
    environment["ASAN_OPTIONS"] = "detect_leaks=0";
    return environment;
}

} // namespace

TEST(WidgetsProgramLive, refusesAnUnknownKind) {
    test::TempDir root;
    const auto [code, output] =
        test::ChildProcess::run({HAVLORN_WIDGETS_PATH, "--kind", "plans"}, 60, privateUser(root));
    EXPECT_EQ(code, 2);
    EXPECT_NE(output.find(
                  "no widget named plans; the widgets are leftBehind, agents, memory, plan, freed, overview"),
              std::string::npos)
        << output;
}

// --help names each widget beside what it shows, and starts nothing.
TEST(WidgetsProgramLive, helpSaysWhatEachWidgetShows) {
    test::TempDir root;
    const auto [code, output] =
        test::ChildProcess::run({HAVLORN_WIDGETS_PATH, "--help"}, 60, privateUser(root));
    EXPECT_EQ(code, 0);
    const std::pair<const char*, const char*> widgets[] = {
        {"leftBehind", "Processes every AI agent left behind, and the memory they hold."},
        {"agents", "AI agent sessions running now."},
        {"memory", "How much of your computer's memory is in use."},
        {"plan", "How much of your Claude plan's 5 hour window is used."},
        {"freed", "Memory Havlorn freed in the last 7 days."},
        {"overview", "Left behind, agents, memory and your AI plan at a glance."},
    };
    for (const auto& [name, description] : widgets) {
        std::istringstream lines(output);
        bool found = false;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string first;
            words >> first;
            found = found || (first == name && line.ends_with(description));
        }
        EXPECT_TRUE(found) << name << "\n" << output;
    }
    EXPECT_FALSE(std::filesystem::exists(root / "config/Havlorn/havlorn-widgets.conf"));
}

TEST(WidgetsProgramLive, aSecondStartLeavesTheFirstRunning) {
    test::TempDir root;
    std::filesystem::create_directories(root / "run");
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    const auto env = privateUser(root);
    test::ChildProcess first({HAVLORN_WIDGETS_PATH, "--kind", "memory"}, (root / "first.log").string(), env);
    // Up once it has written the widgets it shows.
    const auto settings = root / "config/Havlorn/havlorn-widgets.conf";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return test::readFileOrEmpty(settings.string()).find("widgets=memory") != std::string::npos; },
        60'000))
        << test::readFileOrEmpty((root / "first.log").string());

    const auto [code, output] = test::ChildProcess::run({HAVLORN_WIDGETS_PATH, "--kind", "plan"}, 60, env);
    EXPECT_EQ(code, 0);
    EXPECT_NE(output.find("Havlorn Widgets is already running."), std::string::npos) << output;
    EXPECT_TRUE(first.running());
    // The second start changed nothing the first keeps.
    EXPECT_NE(test::readFileOrEmpty(settings.string()).find("widgets=memory"), std::string::npos);
    first.stop();
}
