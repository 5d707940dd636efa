// The Docker monitor's arithmetic and its start and stop counting, on the
// state's manual clock: rates over the applied-time difference, the
// one-second floor, counters that went back, the history cap, and views that
// come and go.
#include "Havlorn/State/DockerMonitor.h"
#include "Havlorn/State/support/StateHarness.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

using test::StateHarness;

DockerStats stats(std::uint64_t netIn, std::uint64_t netOut, std::uint64_t diskRead, std::uint64_t diskWrite,
                  std::uint64_t memory = 1'000, double cpu = 12.5) {
    DockerStats s;
    s.cpuPercent = cpu;
    s.memory = memory;
    s.netIn = netIn;
    s.netOut = netOut;
    s.diskRead = diskRead;
    s.diskWrite = diskWrite;
    return s;
}

class DockerMonitorTest : public ::testing::Test {
  protected:
    StateHarness h;
    AppState& state = h.start();
    DockerMonitor& monitor = state.dockerMonitor();
};

TEST_F(DockerMonitorTest, RatesAreDeltasOverTheTimeBetweenAppliedReadings) {
    struct Case {
        const char* label;
        DockerStats first, second;
        double seconds;
        DockerMonitor::Live want;
    };
    const std::vector<Case> cases = {
        {"ten seconds apart",
         stats(1'000, 2'000, 300, 400),
         stats(5'001'000, 1'002'000, 1'000'300, 1'000'400),
         10,
         {12.5, 1'000, 600'000, 200'000, 500'000, 100'000}},
        {"0.4 s apart divides by one second",
         stats(0, 0, 0, 0),
         stats(400, 40, 4, 0),
         0.4,
         {12.5, 1'000, 440, 4, 400, 40}},
        {"received counter went back",
         stats(9'000, 0, 0, 0),
         stats(10, 50, 50, 0),
         10,
         {12.5, 1'000, 0, 0, 0, 0}},
        {"disk sum went back", stats(0, 0, 100, 100), stats(10, 10, 150, 0), 10, {12.5, 1'000, 0, 0, 0, 0}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string id = "c" + std::to_string(n++);
        monitor.apply({{id, c.first}});
        // The first reading: figures, no rates, one history value.
        EXPECT_EQ(monitor.live().at(id), (DockerMonitor::Live{12.5, 1'000, 0, 0, 0, 0}));
        EXPECT_EQ(monitor.memoryHistory().at(id).size(), 1u);
        h.fakes.time->advance(c.seconds);
        monitor.apply({{id, c.second}});
        EXPECT_EQ(monitor.live().at(id), c.want);
    }
    // After a counter went back, the next reading is measured against the lower one.
    h.fakes.time->advance(10);
    monitor.apply({{"c3", stats(110, 110, 150, 0)}});
    EXPECT_EQ(monitor.live().at("c3").netRate, 20);
}

TEST_F(DockerMonitorTest, HistoryKeepsTheNewest180AndAbsentContainersKeepTheirFigures) {
    for (int i = 1; i <= 181; ++i) {
        h.fakes.time->advance(10);
        monitor.apply({{"a", stats(0, 0, 0, 0, static_cast<std::uint64_t>(i))}});
    }
    const auto& history = monitor.memoryHistory().at("a");
    ASSERT_EQ(history.size(), 180u);
    EXPECT_EQ(history.front(), 2);
    EXPECT_EQ(history.back(), 181);

    const auto before = monitor.live().at("a");
    monitor.apply({{"b", stats(0, 0, 0, 0)}});
    EXPECT_EQ(monitor.live().at("a"), before);
    EXPECT_EQ(monitor.memoryHistory().at("a").size(), 180u);
}

TEST_F(DockerMonitorTest, OneViewGoingAwayLeavesTheOtherPolling) {
    monitor.start(); // the main window's tab
    monitor.start(); // the popover's tab
    EXPECT_TRUE(monitor.running());
    monitor.stop(); // the popover closes
    EXPECT_TRUE(monitor.running()) << "the tab still shown would freeze";
    monitor.stop();
    EXPECT_FALSE(monitor.running());
    monitor.stop(); // unbalanced: ignored, and a later start still runs
    monitor.start();
    EXPECT_TRUE(monitor.running());
    EXPECT_EQ(monitor.watchers(), 1);
}

TEST_F(DockerMonitorTest, AStartPollsAtOnceOnlyWhenThePeriodHasRunOut) {
    struct Step {
        double wait; // seconds since the previous stop
        bool pollsAtOnce;
    };
    // The first start always polls; reopening within 10 s lets the timer run
    // out the rest of the period; after 10 s or more it polls again.
    const std::vector<Step> steps = {{0, true}, {4, false}, {5.9, false}, {10, true}, {12, true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.wait);
        h.fakes.time->advance(step.wait);
        const Timestamp checkedBefore = state.dockerChecked();
        monitor.start();
        EXPECT_EQ(state.dockerChecked() != checkedBefore, step.pollsAtOnce);
        EXPECT_TRUE(monitor.running());
        monitor.stop();
        ManualTimekeeper::settle();
    }
}

} // namespace
} // namespace havlorn
