// A picture shows its scenario, never the machine it is made on: while the
// surroundings stand the home folders are a fresh one of their own and the
// vitals pages read the scenario's processor, volumes and uptime; a state
// prepared from the scenario reads its disk at the scenario's size, its
// monitor at the scenario's time, and no Docker engine. Afterwards the
// process is as it was.
#include "Havlorn/Fakes/FakeAppServices.h"
#include "Havlorn/Model/Vitals/MachineFacts.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/DiskState.h"
#include "Havlorn/State/SystemMonitor.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/TestTime.h"
#include "tools/shot/ShotScenario.h"
#include "tools/shot/ShotSupport.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace havlorn;

namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

} // namespace

TEST(ShotSurroundings, aPictureReadsItsScenarioNotTheMachine) {
    test::TempDir dir;
    std::ofstream(dir / "machine.json") << R"({
        "disk": {"label": "Scenario disk", "total": 2000000000000, "free": 1500000000000},
        "processor": {"brand": "Scenario CPU", "performanceCores": 4, "efficiencyCores": 2},
        "uptime": 90})";
    const auto scenario = ShotScenario::load(dir / "machine.json", ShotScenario::clock());
    const auto home = variable("HOME");
    const auto dataHome = variable("XDG_DATA_HOME");
    {
        const shot::Surroundings surroundings(scenario);
        const auto pictures = variable("HOME");
        ASSERT_TRUE(pictures);
        EXPECT_NE(pictures, home);
        EXPECT_EQ(variable("XDG_DATA_HOME"), *pictures + "/.local/share");
        EXPECT_FALSE(std::filesystem::exists(*pictures + "/.local/share/Trash"));
        const Processor processor = MachineFacts::processor();
        EXPECT_EQ(processor.brand, "Scenario CPU");
        EXPECT_EQ(processor.performanceCores, 4);
        EXPECT_EQ(processor.efficiencyCores, 2);
        EXPECT_EQ(MachineFacts::volumes(), (std::vector<Volume>{{"Scenario disk", 2'000'000'000'000,
                                                                 1'500'000'000'000, 500'000'000'000}}));
        EXPECT_EQ(MachineFacts::uptime(), 90);

        test::TempDir root;
        FakeAppServices services(root.path(), ShotScenario::clock());
        scenario.prepare(services);
        const auto docker = services.services().dockerEnvironment.at("DOCKER_HOST");
        EXPECT_TRUE(docker.starts_with("unix://" + root.path().string())) << docker;
        AppState state(services.take());
        ASSERT_TRUE(QTest::qWaitFor([&] { return state.disk().cacheLoaded(); }, test::scaledMillis(30'000)));
        EXPECT_EQ(state.disk().volume(), (DiskVolumeInfo{"Scenario disk", scenario.disk}));
        shot::tickMonitor(state.monitor(), 2);
        EXPECT_EQ(state.monitor().disk(), scenario.disk);
        EXPECT_EQ(state.monitor().options().clock.now().secondsSince1970(),
                  ShotScenario::clock().secondsSince1970());
        state.shutdown();
    }
    EXPECT_EQ(variable("HOME"), home);
    EXPECT_EQ(variable("XDG_DATA_HOME"), dataHome);
    EXPECT_NE(MachineFacts::processor().brand, "Scenario CPU");
}
