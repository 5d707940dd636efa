// Docker stops from the state against a real engine of the test's own (the
// shared shop engine): a compose project of two containers, one removed
// behind the state's back before the stop.
#include "Havlorn/State/support/ShopDockerEngine.h"

#include "HavlornCore/control/KillLog.h"
#include "HavlornCore/control/KillLogSummary.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace havlorn {
namespace {

using test::ShopDockerTest;
using test::StateHarness;

using AppStateDockerTest = ShopDockerTest;

TEST_F(AppStateDockerTest, AContainerRemovedFirstIsLoggedFailedAndCountsForNothing) {
    StateHarness h(Timestamp::now());
    useEngine(h);
    AppState& s = h.start();

    s.refreshDocker();
    ASSERT_TRUE(h.until([&] { return s.dockerRunning().has_value(); }));
    ASSERT_TRUE(*s.dockerRunning()) << engine()->logTail();
    const DockerGroup* group = shopGroup(s);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->containers.size(), 2u);
    const std::vector<DockerContainer> containers = group->containers;

    const auto [code, out] = engine()->cli({"rm", "-f", "shop-db"});
    ASSERT_EQ(code, 0) << out;
    s.stopDockerGroup(containers, "shop");
    ASSERT_TRUE(h.until([&] { return s.dockerBusy().empty(); }));
    EXPECT_EQ(s.toast(), (Toast{"Couldn't stop 1 container.", true}));

    const auto entries = KillLog(h.appSupport()).entries();
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& e : entries) {
        const bool removed = e.command == "docker stop shop-db";
        EXPECT_EQ(e.result, removed ? "failed" : "stopped") << e.command;
        EXPECT_EQ(e.origin, "shop");
        EXPECT_EQ(e.signal, "docker stop");
    }
    EXPECT_EQ(KillLogTotals::compute(entries).kills, 1);
    const std::string running = runningWith("com.docker.compose.project=shop");
    EXPECT_EQ(running.find_first_not_of(" \n"), std::string::npos) << running;
    // The list is read again after the stop.
    EXPECT_TRUE(h.until([&] {
        return std::none_of(s.dockerGroups().begin(), s.dockerGroups().end(),
                            [](const DockerGroup& g) { return g.project == "shop"; });
    }));
}

} // namespace
} // namespace havlorn
