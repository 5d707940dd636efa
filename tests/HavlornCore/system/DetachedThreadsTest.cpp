// The end of a program waits for the threads nobody joins only so long, and
// what such a thread held is gone once it counts as ended.
#include "HavlornCore/system/DetachedThreads.h"

#include "common/Gate.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace havlorn {
namespace {

using namespace std::chrono_literals;

TEST(DetachedThreads, TheEndWaitsForThemOnlyAsLongAsItSays) {
    test::Gate gate;
    gate.shut();
    const auto held = std::make_shared<int>(0);
    detached::start([&gate, held] { gate.pass(); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(detached::settle(100ms)) << "a thread in flight";
    EXPECT_LT(std::chrono::steady_clock::now() - start, test::scaled(std::chrono::milliseconds(2000)));
    gate.open();
    EXPECT_TRUE(detached::settle(test::scaled(std::chrono::milliseconds(60'000))));
    EXPECT_EQ(held.use_count(), 1) << "what the thread held outlived it";
}

} // namespace
} // namespace havlorn
