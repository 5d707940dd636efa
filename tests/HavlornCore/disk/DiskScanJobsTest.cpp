// The scan's shared plumbing: progress throttling and its "~" display, job
// outputs adding and merging context, and the walker pool's slots and cancel.
#include "HavlornCore/disk/DiskScanJobs.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace havlorn::diskscan {
namespace {

TEST(DiskScanProgress, ReportsAtMostOnceInAQuarterSecond) {
    double now = 0;
    std::vector<DiskScanProgress> reports;
    // The clock is a lambda reading now, so the loop below sets the time and no real waiting is
    // needed.
    Progress progress(
        "/home/a", [&](const DiskScanProgress& p) { reports.push_back(p); }, [&] { return now; });
    // These times are exact in binary, so a gap of precisely 0.25 is compared without rounding
    // error.
    for (double at : {0.0, 0.125, 0.25, 0.375, 0.625, 0.75}) {
        now = at;
        progress.add(10, 1, "/home/a/.cache");
    }
    // 0 reports; 0.25 after it does not, 0.375 does; 0.625 is exactly 0.25 after that.
    ASSERT_EQ(reports.size(), 3u);
    // Each report carries running totals, so adds held back by the throttle show up in the next
    // one. The figures also tell which add reported: 40 bytes is the fourth, at 0.375, and 60 the
    // sixth, at 0.75. A gap of exactly 0.25 is therefore still too short.
    EXPECT_EQ(reports[0], (DiskScanProgress{"~/.cache", 10, 1}));
    EXPECT_EQ(reports[1], (DiskScanProgress{"~/.cache", 40, 4}));
    EXPECT_EQ(reports[2], (DiskScanProgress{"~/.cache", 60, 6}));
}

TEST(DiskScanProgress, ShowsRootsRelativeToHome) {
    // "/home/ab/x" starts with the letters of "/home/a" but is another home, so the tilde must
    // replace whole path components only.
    const std::vector<std::pair<std::string, std::string>> cases = {{"/home/a", "~"},
                                                                    {"/home/a/.cache/pip", "~/.cache/pip"},
                                                                    {"/home/ab/x", "/home/ab/x"},
                                                                    {"/opt/x", "/opt/x"}};
    for (const auto& [root, shown] : cases) {
        std::optional<DiskScanProgress> got;
        // A new Progress for each row keeps the throttle out of the way, as a first add reports at
        // once.
        Progress progress("/home/a", [&](const DiskScanProgress& p) { got = p; });
        progress.add(1, 0, root);
        ASSERT_TRUE(got) << root;
        EXPECT_EQ(got->root, shown) << root;
    }
}

TEST(DiskScanProgress, WithoutAReportNothingIsCalled) {
    int clockCalls = 0;
    // An empty callback means nobody listens, and then even the clock is not read. The count
    // proves this, since each reading would raise it.
    Progress progress("/h", {}, [&] { return static_cast<double>(++clockCalls); });
    progress.add(5, 1, "/h");
    EXPECT_EQ(clockCalls, 0);
}

TEST(DiskScanJobOutput, AddContextKeepsTheFirstCategoryAndIgnoresZero) {
    JobOutput out;
    // A zero add must leave no entry behind, or empty folders would show up as context lines.
    out.addContext(".cache", DiskCategory::systemAndApps, 0);
    EXPECT_TRUE(out.context.empty());
    out.addContext(".cache", DiskCategory::systemAndApps, 100);
    // The first category given for a key stays, whatever later adds say; only the bytes grow, here
    // 100 + 50 = 150.
    out.addContext(".cache", DiskCategory::yourFiles, 50);
    EXPECT_EQ(out.context.at(".cache"), (ContextFigure{DiskCategory::systemAndApps, 150}));

    JobOutput other;
    other.addContext(".cache", DiskCategory::docker, 7);
    other.addContext("src", DiskCategory::yourFiles, 3);
    other.notScanned.push_back({"/x", NotScanned::Reason::noAccess});
    other.items.emplace_back();
    other.items.back().path = "/p";
    // Merging follows the same rule as adding: .cache goes from 150 to 157 and keeps its category
    // although the other output says docker. The key src is new and is taken over, and items and
    // skipped places are appended.
    out.merge(other);
    EXPECT_EQ(out.context.at(".cache"), (ContextFigure{DiskCategory::systemAndApps, 157}));
    EXPECT_EQ(out.context.at("src").bytes, 3u);
    ASSERT_EQ(out.items.size(), 1u);
    EXPECT_EQ(out.notScanned, other.notScanned);
}

TEST(DiskScanWalkerPool, ABodyAfterCancelDoesNotRun) {
    CancelFlag cancel;
    // The flag is set before the pool exists, so the body is already cancelled when it is handed
    // over.
    cancel.cancel();
    WalkerPool pool(2, cancel);
    bool ran = false;
    auto out = pool.blocking([&] {
        ran = true;
        JobOutput o;
        o.addContext("x", DiskCategory::yourFiles, 1);
        return o;
    });
    // The future is still fulfilled, with an empty output, so a caller waiting on a cancelled job
    // neither hangs nor has to catch anything.
    EXPECT_TRUE(out.get().context.empty());
    EXPECT_FALSE(ran);
}

TEST(DiskScanWalkerPool, RunsNoMoreBodiesAtOnceThanItsSlots) {
    for (std::int64_t slots : {1, 3}) {
        CancelFlag cancel;
        std::atomic<int> running{0}, peak{0};
        std::vector<std::future<JobOutput>> jobs;
        {
            // The pool lives in an inner block and each job is waited for inside it, so the peak
            // is read after the pool is gone and no body can still change it.
            WalkerPool pool(slots, cancel);
            for (int i = 0; i < 8; ++i)
                jobs.push_back(pool.blocking([&] {
                    const int now = ++running;
                    int seen = peak.load();
                    // Raises peak to now without a lock. A failed exchange reloads seen, so if
                    // another body has stored a higher value meanwhile the loop ends and that
                    // value stays.
                    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
                    }
                    // Holding the slot for a while makes the bodies overlap. Without the pause,
                    // eight short ones could finish one after another and a missing limit would go
                    // unnoticed.
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    --running;
                    return JobOutput{};
                }));
            for (auto& job : jobs)
                job.get();
        }
        // The lower bound only shows that bodies ran. Reaching the full slot count depends on the
        // scheduler, so it is not demanded.
        EXPECT_GE(peak.load(), 1);
        EXPECT_LE(peak.load(), slots);
    }
}

// Measurements for later and shared ones give one walk's figures, with one
// walker (which then runs them itself while it waits) or several.
TEST(DiskScanWalkerPool, MeasurementsLaterOrSharedGiveOneWalksFigures) {
    test::TempDir tmp;
    // Four trees of 300 files, spread over 30 folders of ten each, with sizes from 100 to 399
    // bytes. The uneven sizes make a lost or doubled file more likely to show in the sums.
    for (int a = 0; a < 4; ++a)
        for (int f = 0; f < 300; ++f) {
            const auto path =
                tmp / ("t" + std::to_string(a)) / ("d" + std::to_string(f % 30)) / std::to_string(f);
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path) << std::string(100 + f, 'x');
        }
    // The reference figures come from the plain walker, without any pool.
    std::vector<Measurement> alone;
    for (int a = 0; a < 4; ++a)
        alone.push_back(DiskWalker::measure(tmp / ("t" + std::to_string(a))));
    const Measurement whole = DiskWalker::measure(tmp.path());

    for (std::int64_t slots : {1, 4}) {
        SCOPED_TRACE(slots);
        CancelFlag cancel;
        WalkerPool pool(slots, cancel);
        std::vector<Measurement> later;
        // Atomic because the callbacks may run on several walkers at once.
        std::atomic<int> told = 0;
        pool.blocking([&] {
                std::vector<std::future<Measurement>> pending;
                for (int a = 0; a < 4; ++a)
                    pending.push_back(pool.measureLater(tmp / ("t" + std::to_string(a)),
                                                        [&](const Measurement&) { ++told; }));
                // Futures cannot be copied, so finish gets pointers and the results are still
                // collected from pending afterwards. The vector must not grow once these pointers
                // are taken.
                std::vector<std::future<Measurement>*> waiting;
                for (auto& p : pending)
                    waiting.push_back(&p);
                // This body holds a slot while it waits. With one slot no other walker is left, so
                // finish has to come before the blocking get calls below.
                pool.finish(waiting);
                for (auto& p : pending)
                    later.push_back(p.get());
                return JobOutput{};
            })
            .get();
        EXPECT_EQ(told.load(), 4);
        EXPECT_EQ(later, alone);
        Measurement shared;
        pool.blocking([&] {
                // One large tree measured from inside a body must equal the single walk, however
                // its folders are divided among the walkers.
                shared = pool.measure(tmp.path());
                return JobOutput{};
            })
            .get();
        EXPECT_EQ(shared, whole);
    }
}

} // namespace
} // namespace havlorn::diskscan
