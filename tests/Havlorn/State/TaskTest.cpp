// Coroutines on the GUI thread: where they resume, how their await records
// go, what a stopped scope does, and the clocks and lanes they wait on.
#include "Havlorn/State/Task.h"
#include "Havlorn/Fakes/ManualTimekeeper.h"
#include "Havlorn/State/Lane.h"
#include "Havlorn/State/Timekeeper.h"
#include "HavlornCore/system/DetachedThreads.h"

#include "Havlorn/State/support/QtApp.h"
#include "common/Gate.h"

#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace havlorn {
namespace {

using test::qtApp;
using test::waitUntil;

// Notes when the frame that holds it goes.
struct FrameGuard {
    bool* gone;
    ~FrameGuard() { *gone = true; }
};

// The worker waits at `gate`, so the frame is surely suspended while it is shut.
Task awaitOnWorker(TaskScope& scope, QThreadPool& pool, test::Gate& gate, std::vector<std::string>& log,
                   bool& frameGone) {
    FrameGuard guard{&frameGone};
    log.push_back("start");
    const int value = co_await await(scope, QtConcurrent::run(&pool, [&gate] {
                                         gate.pass();
                                         return 41;
                                     }));
    log.push_back(QThread::currentThread() == qtApp().thread() ? "gui" : "worker");
    log.push_back(std::to_string(value + 1));
}

TEST(Task, RunsEagerlyAndResumesOnTheGuiThread) {
    qtApp();
    TaskScope scope;
    test::Gate gate; // outlives the pool's worker
    gate.shut();
    QThreadPool pool;
    std::vector<std::string> log;
    bool gone = false;
    const Task task = awaitOnWorker(scope, pool, gate, log, gone);
    EXPECT_EQ(log, (std::vector<std::string>{"start"})); // ran up to its await at once
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return task.done(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"start", "gui", "42"}));
    EXPECT_TRUE(gone);
    EXPECT_EQ(scope.pendingCount(), 0u);
    pool.waitForDone();
}

// A worker that ended before the await: what it posted to the GUI thread is
// handled before the coroutine goes on, as it would be for a slower worker.
TEST(Task, AFinishedFutureResumesBehindWhatItsWorkerPosted) {
    qtApp();
    TaskScope scope;
    QObject receiver;
    std::vector<std::string> log;
    QFuture<int> ended = QtConcurrent::run([&receiver, &log] {
        QMetaObject::invokeMethod(
            &receiver, [&log] { log.push_back("posted"); }, Qt::QueuedConnection);
        return 1;
    });
    ended.waitForFinished(); // runs no events: the posted call still waits
    const Task task = [](TaskScope& s, QFuture<int> f, std::vector<std::string>& out) -> Task {
        out.push_back("start");
        out.push_back(std::to_string(co_await await(s, f)));
    }(scope, ended, log);
    EXPECT_EQ(log, (std::vector<std::string>{"start"}));
    ASSERT_TRUE(waitUntil([&] { return task.done(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"start", "posted", "1"}));
}

Task inner(TaskScope& scope, QFuture<void> gate, std::vector<std::string>& log) {
    co_await await(scope, gate);
    log.push_back("inner");
}

Task outer(TaskScope& scope, QFuture<void> gate, std::vector<std::string>& log) {
    co_await inner(scope, gate, log);
    log.push_back("outer");
}

// The inner frame ends inside its watcher's finished signal and takes the
// watcher with it; the outer frame, resumed from there, ends too.
TEST(Task, FramesEndingInsideTheWatchersSignalAreClean) {
    qtApp();
    TaskScope scope;
    QPromise<void> promise;
    promise.start();
    std::vector<std::string> log;
    const Task task = outer(scope, promise.future(), log);
    EXPECT_TRUE(log.empty());
    promise.finish();
    ASSERT_TRUE(waitUntil([&] { return task.done(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"inner", "outer"}));
}

Task waitForever(TaskScope& scope, QFuture<int> never, std::vector<std::string>& log, bool& frameGone) {
    FrameGuard guard{&frameGone};
    try {
        co_await await(scope, never);
        log.push_back("resumed normally");
    } catch (const TaskStopped&) {
        log.push_back("stopped");
        throw;
    }
}

Task startsAfterStop(TaskScope&, bool& ran) {
    ran = true;
    co_return;
}

TEST(Task, StopResumesEveryAwaitWithTaskStopped) {
    qtApp();
    std::vector<std::string> log;
    bool first = false, second = false;
    QPromise<int> never;
    never.start();
    TaskScope scope;
    const Task a = waitForever(scope, never.future(), log, first);
    const Task b = waitForever(scope, never.future(), log, second);
    EXPECT_EQ(scope.pendingCount(), 2u);
    scope.stop();
    EXPECT_TRUE(a.done());
    EXPECT_TRUE(b.done());
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(log, (std::vector<std::string>{"stopped", "stopped"}));
    EXPECT_EQ(scope.pendingCount(), 0u);

    // After the stop: no Task of the scope starts, and an await throws at once.
    bool ran = false;
    EXPECT_TRUE(startsAfterStop(scope, ran).done());
    EXPECT_FALSE(ran);
    TaskScope other;
    other.stop();
    log.clear();
    // A Task of a stopped scope never runs, so the await is tried in a
    // lambda's Task, which belongs to no scope.
    const Task c = [](TaskScope& s, std::vector<std::string>& out) -> Task {
        try {
            co_await await(s, QtFuture::makeReadyFuture(1));
            out.push_back("passed");
        } catch (const TaskStopped&) {
            out.push_back("threw at once");
        }
    }(other, log);
    EXPECT_TRUE(c.done());
    EXPECT_EQ(log, (std::vector<std::string>{"threw at once"}));
    never.finish();
}

Task collect(TaskScope& scope, std::vector<QFuture<int>> futures, std::vector<std::string>& log) {
    const auto all = co_await whenAll(scope, std::move(futures), [&log](std::size_t i, QFuture<int>& f) {
        log.push_back(std::to_string(i) + "=" + std::to_string(f.result()));
    });
    log.push_back("all " + std::to_string(all.size()));
}

TEST(Task, WhenAllReportsEachAsItEndsThenResumesOnce) {
    qtApp();
    TaskScope scope;
    QPromise<int> slow, fast;
    slow.start();
    fast.start();
    std::vector<std::string> log;
    const Task task = collect(scope, {slow.future(), fast.future(), QtFuture::makeReadyFuture(7)}, log);
    EXPECT_TRUE(log.empty()) << "even a finished future is reported in a later turn";
    ASSERT_TRUE(waitUntil([&] { return log.size() == 1; }));
    EXPECT_EQ(log, (std::vector<std::string>{"2=7"}));
    fast.addResult(2);
    fast.finish();
    ASSERT_TRUE(waitUntil([&] { return log.size() == 2; }));
    EXPECT_FALSE(task.done());
    slow.addResult(1);
    slow.finish();
    ASSERT_TRUE(waitUntil([&] { return task.done(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"2=7", "1=2", "0=1", "all 3"}));
}

Task sleeper(TaskScope& scope, Timekeeper& time, double seconds, std::string name,
             std::vector<std::string>& log) {
    co_await await(scope, time.sleep(seconds));
    log.push_back(name + "@" +
                  std::to_string(static_cast<int>(time.now().secondsSince1970() - 1'800'000'000)));
}

Task twice(TaskScope& scope, Timekeeper& time, std::vector<std::string>& log) {
    co_await sleeper(scope, time, 2, "first", log);
    co_await sleeper(scope, time, 2, "again", log);
}

// Counts the copies made of it; moves are free.
struct Counted {
    int* copies = nullptr;
    Counted() = default;
    explicit Counted(int* c) : copies(c) {}
    Counted(const Counted& o) : copies(o.copies) {
        if (copies) ++*copies;
    }
    Counted(Counted&&) noexcept = default;
    Counted& operator=(const Counted& o) {
        copies = o.copies;
        if (copies) ++*copies;
        return *this;
    }
    Counted& operator=(Counted&&) noexcept = default;
};

Task awaitCounted(TaskScope& scope, QFuture<Counted> future, bool taking, bool& got) {
    const Counted result =
        taking ? co_await awaitTaking(scope, std::move(future)) : co_await await(scope, std::move(future));
    got = result.copies != nullptr;
}

TEST(Task, AwaitTakingMovesTheResultOutAndAwaitCopiesIt) {
    qtApp();
    for (const bool taking : {false, true}) {
        TaskScope scope;
        int copies = 0;
        QPromise<Counted> promise;
        QFuture<Counted> future = promise.future();
        promise.start();
        bool got = false;
        const Task task = awaitCounted(scope, std::move(future), taking, got);
        promise.addResult(Counted(&copies));
        promise.finish();
        ASSERT_TRUE(waitUntil([&] { return task.done(); }));
        EXPECT_TRUE(got);
        // await leaves the result for other copies of the future to read.
        EXPECT_EQ(copies, taking ? 0 : 1) << (taking ? "awaitTaking" : "await");
    }
}

TEST(Timekeeper, ManualSleepsFinishInDueOrderInsideOneAdvance) {
    qtApp();
    TaskScope scope;
    ManualTimekeeper time;
    std::vector<std::string> log;
    sleeper(scope, time, 5, "five", log);
    twice(scope, time, log);
    time.advance(1.5);
    EXPECT_TRUE(log.empty());
    time.advance(10);
    EXPECT_EQ(log, (std::vector<std::string>{"first@2", "again@4", "five@5"}));
    EXPECT_EQ(time.pendingSleeps(), 0u);
}

TEST(Timekeeper, QtSleepsEndOnTheWallClock) {
    qtApp();
    TaskScope scope;
    QtTimekeeper time;
    std::vector<std::string> log;
    const auto started = std::chrono::steady_clock::now();
    const Task task = [](TaskScope& s, Timekeeper& t, std::vector<std::string>& out) -> Task {
        co_await await(s, t.sleep(0.05));
        out.push_back("slept");
        co_await await(s, t.sleep(std::numeric_limits<double>::quiet_NaN()));
        out.push_back("nan is no sleep");
    }(scope, time, log);
    ASSERT_TRUE(waitUntil([&] { return task.done(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(45));
    EXPECT_EQ(log, (std::vector<std::string>{"slept", "nan is no sleep"}));
}

TEST(Timekeeper, LongSleepsEndOnTheNearestWholeSecond) {
    constexpr std::int64_t s = 1'000'000'000, ms = 1'000'000;
    const struct {
        double seconds;
        std::int64_t at;
        int timer;
    } cases[] = {
        {2, 100 * s + 300 * ms, 1700},   // ends at 102 s
        {2, 100 * s + 600 * ms, 2400},   // ends at 103 s
        {10, 100 * s + 2 * ms, 9998},    // a loop resumed just after its second keeps its cadence
        {30, 100 * s + 499 * ms, 29501}, // ends at 130 s
        {2, 100 * s, 2000},
        {2, 100 * s + 1, 2000},          // rounded up to the millisecond: never before the second
        {1.5, 100 * s + 300 * ms, 1500}, // short sleeps keep their length
        {0.05, 7, 50},
        {0, 100 * s, 0},
        {-3, 100 * s, 0},
        {std::numeric_limits<double>::quiet_NaN(), 100 * s, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QtTimekeeper::timerMilliseconds(c.seconds, c.at), c.timer) << c.seconds << " at " << c.at;
}

TEST(Lane, RunsJobsInOrderOffTheGuiThreadAndIsNeverJoined) {
    qtApp();
    std::vector<std::string> order;
    std::mutex mutex;
    std::atomic<bool> release{false}, started{false};
    QFuture<int> blocked;
    {
        Lane lane("test", 5);
        EXPECT_EQ(lane.limit(), 5);
        auto a = lane.run([&] {
            std::lock_guard lock(mutex);
            order.push_back(QThread::currentThread() == qtApp().thread() ? "gui" : "lane");
            return 1;
        });
        auto b = lane.run([&] {
            std::lock_guard lock(mutex);
            order.push_back("second");
        });
        ASSERT_TRUE(waitUntil([&] { return a.isFinished() && b.isFinished(); }));
        EXPECT_EQ(a.result(), 1);
        blocked = lane.run([&] {
            started = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return 2;
        });
        // A job still queued when the lane goes is dropped; this one runs.
        ASSERT_TRUE(waitUntil([&] { return started.load(); }));
        // Going out of scope here must not wait for the blocked job.
    }
    EXPECT_FALSE(blocked.isFinished());
    // The program's end sees the job in flight and waits only as long as it says.
    EXPECT_FALSE(detached::settle(std::chrono::milliseconds(50)));
    release = true;
    ASSERT_TRUE(waitUntil([&] { return blocked.isFinished(); }));
    EXPECT_EQ(blocked.result(), 2);
    EXPECT_TRUE(detached::settle(test::scaled(std::chrono::milliseconds(60'000))))
        << "the lane's thread ended";
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<std::string>{"lane", "second"}));
}

} // namespace
} // namespace havlorn
