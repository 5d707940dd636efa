/*
 * Runs queued jobs one at a time on a detached thread that starts with the first job. Lane and
 * thread share one queue, and its mutex guards the jobs, the count and the flags.
 */
#include "Havlorn/State/Lane.h"

#include "HavlornCore/system/DetachedThreads.h"

namespace havlorn {

Lane::Lane(std::string name, double limitSeconds) : name_(std::move(name)), limit_(limitSeconds) {}

Lane::~Lane() {
    std::lock_guard lock(queue_->mutex);
    queue_->closed = true;
    queue_->jobs.clear();
    queue_->wake.notify_all();
}

int Lane::busy() const {
    std::lock_guard lock(queue_->mutex);
    return queue_->busy;
}

void Lane::enqueue(std::function<void()> job) {
    std::lock_guard lock(queue_->mutex);
    if (queue_->closed) return;
    queue_->jobs.push_back(std::move(job));
    ++queue_->busy;
    queue_->wake.notify_one();
    if (queue_->started) return;
    queue_->started = true;
    // The thread keeps the queue alive; it is never joined.
    detached::start([queue = queue_] {
        std::unique_lock lock(queue->mutex);
        for (;;) {
            queue->wake.wait(lock, [&] { return queue->closed || !queue->jobs.empty(); });
            // Awake with no jobs means the lane was closed.
            if (queue->jobs.empty()) return;
            auto next = std::move(queue->jobs.front());
            queue->jobs.pop_front();
            lock.unlock();
            next();
            // Frees the job's captures while the lock is released, so their destructors cannot
            // hold up enqueue() or busy().
            next = nullptr;
            lock.lock();
            --queue->busy;
        }
    });
}

} // namespace havlorn
