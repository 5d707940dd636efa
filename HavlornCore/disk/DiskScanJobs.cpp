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
        if (!last_ || now - *last_ > interval) {
            last_ = now;
            due = true;
            figures = {HomePath::display(root, home_), bytes_, items_};
        }
    }
    if (due) report_(figures);
}

WalkerPool::WalkerPool(std::int64_t threads, const CancelFlag& cancel) : cancel_(cancel) {
    const auto count = std::max<std::int64_t>(1, threads);
    threads_.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
        threads_.emplace_back([this] { work(); });
}

WalkerPool::~WalkerPool() {
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_)
        thread.join();
}

std::future<JobOutput> WalkerPool::blocking(std::function<JobOutput()> body) {
    std::packaged_task<JobOutput()> task([this, body = std::move(body)]() -> JobOutput {
        if (cancel_.isCancelled()) return {};
        return DiskWalker::throttled(body);
    });
    auto future = task.get_future();
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
    return future;
}

void WalkerPool::work() {
    for (;;) {
        std::packaged_task<JobOutput()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}

} // namespace havlorn::diskscan
