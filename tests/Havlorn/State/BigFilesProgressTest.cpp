// The big-file finder's progress reports are coalesced: however many arrive
// (ten thousand for a million files), the model applies at most one per
// event-loop turn, and always the latest.
#include "Havlorn/Fakes/ManualTimekeeper.h"
#include "Havlorn/State/BigFilesState.h"

#include "Havlorn/State/support/QtApp.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace havlorn {
namespace {

constexpr int reports = 10'000;

BigFileScanProgress nth(int n) {
    return {"~/Downloads/" + std::to_string(n), std::int64_t(n) * 100, n / 2, n / 1000, double(n) / reports};
}

class BigFilesProgressTest : public ::testing::Test {
  protected:
    void SetUp() override { test::qtApp(); }
    ManualTimekeeper clock;
    // No scan runs here: the scanner is never asked for.
    BigFilesState state{[]() -> BigFileScanner { throw std::runtime_error("no scan in this test"); }, clock};
};

TEST_F(BigFilesProgressTest, ReportsOfOneTurnApplyOnceAndTheLatestWins) {
    QSignalSpy applied(&state, &BigFilesState::progressChanged);
    for (int n = 1; n <= reports; ++n)
        state.report(nth(n));
    EXPECT_EQ(applied.count(), 0) << "nothing applies inside the turn that reported";
    QCoreApplication::processEvents();
    EXPECT_EQ(applied.count(), 1);
    ASSERT_TRUE(state.progress());
    EXPECT_EQ(*state.progress(), nth(reports));

    // A report equal to the one shown changes nothing.
    state.report(nth(reports));
    QCoreApplication::processEvents();
    EXPECT_EQ(applied.count(), 1);
}

TEST_F(BigFilesProgressTest, ReportsFromAnotherThreadApplyAtMostOncePerTurn) {
    QSignalSpy applied(&state, &BigFilesState::progressChanged);
    std::atomic<bool> finished = false;
    std::thread scanner([&] {
        for (int n = 1; n <= reports; ++n)
            state.report(nth(n));
        finished = true;
    });
    int turns = 0;
    const auto turn = [&] {
        QCoreApplication::processEvents();
        ++turns;
    };
    while (!finished)
        turn();
    scanner.join();
    turn(); // the last report's turn
    EXPECT_GE(applied.count(), 1);
    EXPECT_LE(applied.count(), turns);
    ASSERT_TRUE(state.progress());
    EXPECT_EQ(*state.progress(), nth(reports));
}

} // namespace
} // namespace havlorn
