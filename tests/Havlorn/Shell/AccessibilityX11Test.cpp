// The real Havlorn program on Xvfb with the AT-SPI bus, read as a screen
// reader reads it: on the Projects page every dev server's row is there with
// its "Kill", the rows scrolled out of view too (they have no widget), and a
// Kill run on such a row ends that server.
#include "Havlorn/Shell/support/TrayHarness.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <signal.h>
#include <sstream>

using namespace havlorn;
using namespace std::chrono_literals;
using test::ChildProcess;
using test::TrayHarness;

namespace {

namespace fs = std::filesystem;

const std::string python = "/usr/bin/python3";

std::string support(const std::string& script) {
    return std::string(HAVLORN_SOURCE_DIR) + "/tests/Havlorn/Shell/support/" + script;
}

struct Node {
    std::string role, actions;
    bool showing = false;
};

// The accessible tree's named nodes, by name; empty while the program is not on the bus.
std::map<std::string, Node> readTree(const TrayHarness& h) {
    const auto [status, out] =
        ChildProcess::run({python, support("atspi_probe.py"), "tree", "Havlorn"}, 120, h.environment());
    std::map<std::string, Node> nodes;
    if (status != 0) return nodes;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            fields.push_back(cell);
        if (fields.size() == 4) nodes.emplace(fields[1], Node{fields[0], fields[2], fields[3] == "showing"});
    }
    return nodes;
}

} // namespace

TEST(AccessibilityX11Test, everyServerRowOfTheProjectsPageReachesAScreenReaderAndItsKillWorks) {
    HAVLORN_TRAY_HARNESS(h);
    if (ChildProcess::run({python, "-c", "import pyatspi"}, 60).first != 0)
        HAVLORN_SKIP_OR_FAIL("python3-pyatspi is missing");
    if (!fs::exists("/usr/libexec/at-spi-bus-launcher")) HAVLORN_SKIP_OR_FAIL("at-spi2-core is missing");
    fs::create_directories(h.root() / "data/Havlorn");
    std::ofstream(h.root() / "data/Havlorn/settings.json")
        << R"({"onboardingDone": true, "folderAccessExplained": true, "samplingInterval": 5})";

    auto bus = h.start({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, "atspi.log");
    // More servers than the window shows, all in one project.
    const fs::path project = h.root() / "home/many";
    fs::create_directories(project);
    const fs::path portsFile = h.root() / "ports";
    auto servers = h.start({python, support("listeners.py"), project.string(), "40", portsFile.string()},
                           "listeners.log");
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(portsFile); }, 60s)) << h.output("listeners.log");
    std::map<std::string, pid_t> pidByName;
    {
        std::ifstream in(portsFile);
        for (pid_t pid = 0, port = 0; in >> pid >> port;)
            pidByName["port " + std::to_string(port) + ", many"] = pid;
    }
    ASSERT_EQ(pidByName.size(), 40u);

    // No tray here: the program opens its window, on the page the link names.
    auto app = h.start({HAVLORN_APP_PATH, "havlorn://open?tab=projects"}, "app.log",
                       {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}});
    std::map<std::string, Node> tree;
    const auto allRows = [&] {
        tree = readTree(h);
        for (const auto& [name, pid] : pidByName)
            if (!tree.contains(name)) return false;
        return true;
    };
    ASSERT_TRUE(test::waitUntil(allRows, 240s, 1000ms)) << h.output("app.log");

    std::string outOfView;
    for (const auto& [name, pid] : pidByName) {
        const auto& node = tree.at(name);
        // The row the keyboard is on can take the focus as well.
        EXPECT_TRUE(node.actions == "Kill" || node.actions == "Kill,SetFocus")
            << name << ": " << node.actions;
        if (!node.showing) outOfView = name;
    }
    ASSERT_FALSE(outOfView.empty()) << "forty rows are more than the window shows";

    const pid_t victim = pidByName.at(outOfView);
    const auto [status, out] = ChildProcess::run(
        {python, support("atspi_probe.py"), "do", "Havlorn", outOfView, "Kill"}, 120, h.environment());
    ASSERT_EQ(status, 0) << out;
    // The listeners' parent reaps it.
    EXPECT_TRUE(test::waitUntil([&] { return ::kill(victim, 0) != 0; }, 60s));
    for (const auto& [name, pid] : pidByName) {
        if (pid != victim) {
            EXPECT_EQ(::kill(pid, 0), 0) << name << " still runs";
        }
    }

    ASSERT_EQ(::kill(app->pid(), SIGTERM), 0);
    EXPECT_EQ(app->wait(120), 0) << h.output("app.log");
    servers->stop();
    bus->stop();
}
