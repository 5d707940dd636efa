#include "HavlornCore/process/ParallelIndex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace havlorn;

// Every index exactly once, whether the count stays on the caller's thread
// or is shared with helpers, and for a warm pass's larger share per helper.
TEST(ParallelIndex, visitsEveryIndexOnce) {
    struct Case {
        std::size_t n;
        std::size_t perHelper;
    };
    const Case cases[] = {{0, kIndicesPerHelper},
                          {1, kIndicesPerHelper},
                          {3 * kIndicesPerHelper + 7, kIndicesPerHelper},
                          {5000, kWarmIndicesPerHelper},
                          {9000, kWarmIndicesPerHelper},
                          {100, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << ", per helper " << c.perHelper);
        auto visits = std::make_unique<std::atomic<int>[]>(c.n + 1);
        forEachIndex(
            c.n, [&](std::size_t i) { visits[i].fetch_add(1); }, c.perHelper);
        for (std::size_t i = 0; i < c.n; ++i)
            ASSERT_EQ(visits[i].load(), 1) << "index " << i;
    }
}

TEST(ParallelIndex, aPiecesFailureReachesTheCaller) {
    EXPECT_THROW(forEachIndex(
                     4 * kIndicesPerHelper,
                     [](std::size_t i) {
                         if (i == 700) throw std::runtime_error("unreadable");
                     },
                     kIndicesPerHelper),
                 std::runtime_error);
}

// A cap of one reader keeps every index on the caller's thread, however
// large the count; lifting it shares a large count with helpers again.
TEST(ParallelIndex, oneReaderKeepsTheWorkOnTheCallersThread) {
    const std::size_t large = 16 * kIndicesPerHelper;
    const auto caller = std::this_thread::get_id();
    limitReaders(1);
    std::atomic<bool> helped{false};
    forEachIndex(large, [&](std::size_t) {
        if (std::this_thread::get_id() != caller) helped = true;
    });
    EXPECT_FALSE(helped.load());

    limitReaders(kMostHelpers);
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: no helper to share with";
    // The caller's first piece waits for a helper's, so the caller cannot
    // finish every batch before the helpers start.
    forEachIndex(large, [&](std::size_t i) {
        if (std::this_thread::get_id() != caller) {
            helped = true;
        } else if (i == 0) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!helped && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        }
    });
    EXPECT_TRUE(helped.load());
}
