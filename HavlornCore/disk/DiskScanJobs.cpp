/*
 * Runs a scan's disk work on a fixed set of threads and collects what it yields. Jobs,
 * measurements and parts of measurements wait in three queues under one mutex, and callers hold
 * futures for the first two. One condition variable signals new work, finished work and closing,
 * so every waiter checks its own condition again after waking. A thread that waits for
 * measurements or parts helps to run them instead of blocking, which keeps a small pool from
 * stalling on itself.
 */
#include "HavlornCore/disk/DiskScanJobs.h"

#include "HavlornCore/disk/HomePath.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace havlorn::diskscan {

void JobOutput::addContext(const std::string& path, DiskCategory category, std::uint64_t bytes) {
    if (bytes == 0) return;
    auto [it, inserted] = context.try_emplace(path, ContextFigure{category, 0});
    it->second.bytes += bytes;
}

void JobOutput::merge(JobOutput other) {
    items.insert(items.end(), std::make_move_iterator(other.items.begin()),
                 std::make_move_iterator(other.items.end()));
    notScanned.insert(notScanned.end(), std::make_move_iterator(other.notScanned.begin()),
                      std::make_move_iterator(other.notScanned.end()));
    // Goes through addContext so that a path both outputs measured is summed: 5 bytes here and 7
    // there give 12, under the category already held here.
    for (const auto& [path, figure] : other.context)
        addContext(path, figure.category, figure.bytes);
}

Progress::Progress(std::string home, Report report, Clock clock)
    : report_(std::move(report)), clock_(std::move(clock)), home_(std::move(home)) {}

double Progress::steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void Progress::add(std::uint64_t bytes, std::int64_t items, const std::string& root) {
    if (!report_) return;
    DiskScanProgress figures;
    bool due = false;
    {
        const std::lock_guard lock(mutex_);
        bytes_ += bytes;
        items_ += items;
        const double now = clock_();
        // The first call is always due because `last_` is empty. After a report at 0.0 s, a call
        // at 0.25 s only adds to the totals and one at 0.26 s reports them.
        if (!last_ || now - *last_ > interval) {
            last_ = now;
            due = true;
            figures = {HomePath::display(root, home_), bytes_, items_};
        }
    }
    if (due) report_(figures);
}

WalkerPool::WalkerPool(std::int64_t threads, const CancelFlag& cancel) : cancel_(cancel) {
    // Zero or a negative count still gives one thread, since without any a queued job would never
    // run and its future would never become ready.
    const auto count = std::max<std::int64_t>(1, threads);
    threads_.reserve(static_cast<std::size_t>(count));
    // `threads_` is the last member declared, so the mutex, the queues and the counters exist
    // before the first thread uses them.
    for (std::int64_t i = 0; i < count; ++i)
        threads_.emplace_back([this] { work(); });
}

WalkerPool::~WalkerPool() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the lock so that a worker about to wait cannot miss it. Workers look at it
        // only after finding their queues empty, so jobs still queued are run before the join
        // returns.
        closing_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_)
        thread.join();
}

std::future<JobOutput> WalkerPool::blocking(std::function<JobOutput()> body) {
    // The packaged task stores an exception from the body in the future, so it reaches whoever
    // calls get() and does not end the walker thread.
    std::packaged_task<JobOutput()> task([this, body = std::move(body)]() -> JobOutput {
        if (cancel_.isCancelled()) return {};
        return body();
    });
    auto future = task.get_future();
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    // Wakes everyone because waiters differ in what they accept: a single wake-up could go to a
    // thread inside serve, which never takes jobs.
    wake_.notify_all();
    return future;
}

Measurement WalkerPool::measure(const std::string& path) { return DiskWalker::measure(path, &cancel_, this); }

std::future<Measurement> WalkerPool::measureLater(std::string path,
                                                  std::function<void(const Measurement&)> measured) {
    std::packaged_task<Measurement()> task([this, path = std::move(path), measured = std::move(measured)] {
        Measurement m = measure(path);
        // Runs before the future becomes ready, so whoever sees the result can rely on the
        // callback having returned.
        if (measured) measured(m);
        return m;
    });
    auto future = task.get_future();
    {
        const std::lock_guard lock(mutex_);
        measurements_.push_back(std::move(task));
    }
    wake_.notify_all();
    return future;
}

// A hint read without the lock: with 3 idle threads, 2 queued parts ask for more and 3 do not. The
// answer may be outdated by the time the caller shares a part.
bool WalkerPool::wantsWork() const { return queuedParts_.load() < idle_.load(); }

void WalkerPool::share(std::function<void()> part) {
    {
        const std::lock_guard lock(mutex_);
        parts_.push_back(std::move(part));
        ++queuedParts_;
    }
    wake_.notify_all();
}

// The lock is held on entry and on normal return but released while the work runs, so other
// threads can queue and take work meanwhile. Callers must therefore check their conditions afresh
// afterwards.
bool WalkerPool::runOne(std::unique_lock<std::mutex>& lock, bool measurements) {
    if (!parts_.empty()) {
        auto part = std::move(parts_.front());
        parts_.pop_front();
        --queuedParts_;
        lock.unlock();
        part();
    } else if (measurements && !measurements_.empty()) {
        auto task = std::move(measurements_.front());
        measurements_.pop_front();
        lock.unlock();
        task();
    } else {
        return false;
    }
    lock.lock();
    // Someone may be waiting for what just ended.
    wake_.notify_all();
    return true;
}

void WalkerPool::serve(const std::function<bool()>& done, bool measurements) {
    std::unique_lock lock(mutex_);
    // `done` is called with the mutex held, so it must not call back into anything that locks it,
    // such as share.
    while (!done()) {
        if (runOne(lock, measurements)) continue;
        ++idle_;
        wake_.wait(lock);
        --idle_;
    }
}

// Only parts: they never wait themselves, so nothing nests.
void WalkerPool::helpUntil(const std::function<bool()>& done) { serve(done, false); }

void WalkerPool::finish(const std::vector<std::future<Measurement>*>& pending) {
    // An empty list returns at once. Measurements are run here too because a job may wait for its
    // own: in a pool of one thread nobody else could run them.
    serve(
        [&] {
            return std::all_of(pending.begin(), pending.end(), [](std::future<Measurement>* f) {
                return f->wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            });
        },
        true);
}

void WalkerPool::work() {
    // Every walk of the scan yields to the user's own disk work.
    const DiskWalker::IoThrottle throttle;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (runOne(lock, true)) continue;
        // Reached only when no part or measurement is queued, so work already begun is completed
        // before another job opens more.
        if (!queue_.empty()) {
            auto task = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            task();
            lock.lock();
            wake_.notify_all();
            continue;
        }
        if (closing_) return;
        ++idle_;
        wake_.wait(lock);
        --idle_;
    }
}

} // namespace havlorn::diskscan
