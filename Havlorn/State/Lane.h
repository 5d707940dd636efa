// A one-thread worker for work that can wait on a person or the network
// (pkexec prompts, keyring prompts, remote requests): such work never runs on
// the GUI thread nor on the short-work pools. Jobs run one after another in
// the order given; each job holds values and shared_ptrs only and reports
// through the future it returns, which the GUI awaits. Every lane states the
// longest a job may take (`limit`); jobs pass it to what they run and watch
// the application's stop token.
// A lane is never joined: destroying it lets the thread finish its current
// job and end, detached, so quitting never waits on a prompt or the network.
// Thread-safety: run() from any thread.
#pragma once

#include <QFuture>
#include <QPromise>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

namespace havlorn {

class Lane {
  public:
    Lane(std::string name, double limitSeconds);
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;
    ~Lane();

    const std::string& name() const { return name_; }
    // Seconds a job may take at most.
    double limit() const { return limit_; }
    // Jobs queued or running.
    int busy() const;

    template <typename F> auto run(F job) -> QFuture<std::invoke_result_t<F>> {
        using R = std::invoke_result_t<F>;
        auto promise = std::make_shared<QPromise<R>>();
        promise->start();
        auto future = promise->future();
        enqueue([promise, job = std::move(job)]() mutable {
            try {
                if constexpr (std::is_void_v<R>)
                    job();
                else
                    promise->addResult(job());
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }

  private:
    struct Queue {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        int busy = 0;
        bool closed = false;
        bool started = false;
    };

    void enqueue(std::function<void()> job);

    std::string name_;
    double limit_;
    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
};

} // namespace havlorn
