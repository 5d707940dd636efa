// The Docker monitor against a real engine of the test's own: two
// compose-labelled containers and a plain one get live figures from the
// first poll and rates from the second; views coming and going keep the
// polling while one is left.
#include "Havlorn/State/DockerMonitor.h"
#include "Havlorn/State/support/ShopDockerEngine.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

using test::ShopDockerTest;
using test::StateHarness;

using DockerMonitorDockerTest = ShopDockerTest;

TEST_F(DockerMonitorDockerTest, TwoPollsGiveLiveFiguresAndRates) {
    StateHarness h(Timestamp::now());
    useEngine(h);
    AppState& s = h.start();
    DockerMonitor& monitor = s.dockerMonitor();

    // The first poll of an empty list only refreshes it.
    monitor.start();
    ASSERT_TRUE(h.until([&] { return s.dockerRunning().has_value(); }));
    ASSERT_TRUE(*s.dockerRunning()) << engine()->logTail();
    std::size_t containers = 0;
    for (const auto& g : s.dockerGroups())
        containers += g.containers.size();
    ASSERT_EQ(containers, 3u);
    EXPECT_TRUE(monitor.live().empty());

    // A second view and a poll: figures for all three, no rates yet.
    monitor.start();
    monitor.tick();
    ASSERT_TRUE(h.until([&] { return monitor.live().size() == 3 && !monitor.polling(); }));
    for (const auto& [name, id] : engine()->ids) {
        ASSERT_TRUE(monitor.live().contains(id)) << name;
        EXPECT_GT(monitor.live().at(id).memory, 0u) << name;
        EXPECT_EQ(monitor.live().at(id).netRate, 0) << name;
        EXPECT_EQ(monitor.memoryHistory().at(id).size(), 1u);
    }

    // One view goes; polling goes on for the other.
    monitor.stop();
    EXPECT_TRUE(monitor.running());
    h.fakes.time->advance(10);
    monitor.tick();
    const std::string web = engine()->ids.at("shop-web");
    ASSERT_TRUE(h.until([&] { return monitor.memoryHistory().at(web).size() == 2 && !monitor.polling(); }));
    const auto& previous = monitor.last().at(web);
    EXPECT_EQ(previous.at, s.time().now());
    EXPECT_GE(monitor.live().at(web).netRate, 0);
    EXPECT_EQ(monitor.live().at(web).netRate, monitor.live().at(web).down + monitor.live().at(web).up);

    monitor.stop();
    EXPECT_FALSE(monitor.running());
}

} // namespace
} // namespace havlorn
