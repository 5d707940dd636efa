// Coroutines for the GUI thread: the application state's operations read as
// sequences with awaits, and interleave only at those awaits.
//  - Task: an eager, void coroutine. It runs at once up to its first await,
//    frees its own frame when it ends and can itself be awaited. A coroutine
//    whose first parameter is a TaskScope& or an object with taskScope()
//    (a member function's object) belongs to that scope.
//  - await(scope, future): resumes the coroutine on the GUI thread when the
//    future finishes, through a QFutureWatcher owned by the await record,
//    always in a later turn of the event loop, even for a future that has
//    already finished: what its worker queued for the GUI thread before it
//    ended is handled first, as it would be for a slower worker;
//    the record (and its watcher) goes with the awaiting frame, even when
//    that frame ends inside the watcher's finished signal. awaitTaking moves
//    the result out of a future no one else reads.
//  - whenAll(scope, futures, onEach): resumes once every future finished,
//    calling onEach(index, result) on the GUI thread as each one does.
//  - TaskScope::stop(): resumes every pending await with TaskStopped; after
//    it every await throws at once and no Task of the scope starts. A Task
//    swallows TaskStopped and nothing else.
// Thread-safety: GUI thread only; futures may finish on any thread.
#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <coroutine>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace havlorn {

// Thrown into a suspended coroutine when its scope stops.
struct TaskStopped : std::exception {
    const char* what() const noexcept override { return "task stopped"; }
};

class TaskScope {
  public:
    // One suspended await, resumed by stop().
    class Pending {
      public:
        virtual ~Pending() = default;
        virtual void stopNow() = 0;
    };

    TaskScope() = default;
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;
    ~TaskScope();

    // Idempotent. Resumes every pending await, each of which throws
    // TaskStopped into its coroutine.
    void stop();
    bool stopped() const { return stopped_; }
    std::size_t pendingCount() const { return pending_.size(); }

    void add(Pending* pending);
    void remove(Pending* pending);

  private:
    bool stopped_ = false;
    std::vector<Pending*> pending_;
};

namespace task_detail {

template <typename T> struct ScopeOf {
    static TaskScope* get(T&) { return nullptr; }
};

template <typename T>
concept HasScope = requires(T& t) {
    { t.taskScope() } -> std::convertible_to<TaskScope&>;
};

template <typename T> TaskScope* scopeOf(T& first) {
    if constexpr (std::is_same_v<std::remove_cvref_t<T>, TaskScope>)
        return &first;
    else if constexpr (HasScope<T>)
        return &first.taskScope();
    else if constexpr (std::is_pointer_v<std::remove_cvref_t<T>>) {
        using P = std::remove_pointer_t<std::remove_cvref_t<T>>;
        if constexpr (HasScope<P>)
            return first ? &first->taskScope() : nullptr;
        else
            return nullptr;
    } else
        return nullptr;
}

inline void throwIfStopped(const TaskScope* scope) {
    if (scope && scope->stopped()) throw TaskStopped{};
}

} // namespace task_detail

class Task {
  public:
    struct State {
        bool done = false;
        std::coroutine_handle<> waiter;
    };

    struct promise_type {
        TaskScope* scope = nullptr;
        std::shared_ptr<State> state = std::make_shared<State>();

        promise_type() = default;
        template <typename First, typename... Rest>
        explicit promise_type(First& first, Rest&...) : scope(task_detail::scopeOf(first)) {}

        Task get_return_object() { return Task(state, scope); }

        // Eager; a Task of a stopped scope ends before its body runs.
        struct Start {
            TaskScope* scope;
            bool await_ready() const noexcept { return true; }
            void await_suspend(std::coroutine_handle<>) const noexcept {}
            void await_resume() const { task_detail::throwIfStopped(scope); }
        };
        Start initial_suspend() noexcept { return {scope}; }

        struct Final {
            bool await_ready() const noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) const noexcept {
                const auto state = h.promise().state;
                state->done = true;
                const auto waiter = std::exchange(state->waiter, nullptr);
                h.destroy();
                return waiter ? waiter : std::noop_coroutine();
            }
            void await_resume() const noexcept {}
        };
        Final final_suspend() noexcept { return {}; }

        void return_void() {}
        void unhandled_exception() {
            try {
                throw;
            } catch (const TaskStopped&) {
            }
        }
    };

    Task() = default;

    bool done() const { return !state_ || state_->done; }

    // Awaiting a Task resumes when it ends; throws TaskStopped when the
    // awaiting scope has stopped meanwhile.
    struct Awaiter {
        std::shared_ptr<State> state;
        TaskScope* scope;
        bool await_ready() const { return !state || state->done || (scope && scope->stopped()); }
        void await_suspend(std::coroutine_handle<> h) const { state->waiter = h; }
        void await_resume() const { task_detail::throwIfStopped(scope); }
    };
    Awaiter operator co_await() const { return {state_, scope_}; }

  private:
    Task(std::shared_ptr<State> state, TaskScope* scope) : state_(std::move(state)), scope_(scope) {}
    std::shared_ptr<State> state_;
    TaskScope* scope_ = nullptr;
};

namespace task_detail {

// A future cancelled without a result (its worker shut down) ends the
// awaiting coroutine as a stop does.
// A result is copied, since another copy of the future may still read it,
// unless the awaiter was handed the only copy.
template <typename T> T takeFrom(QFuture<T>& future, bool only) {
    if (future.isCanceled() && future.resultCount() == 0) throw TaskStopped{};
    if constexpr (std::is_void_v<T>)
        return;
    else if constexpr (std::is_copy_constructible_v<T>)
        return only ? future.takeResult() : future.result();
    else
        return future.takeResult();
}

// One suspended await on a future: owns the watcher, resumes the frame.
template <typename T> class FutureRecord final : public TaskScope::Pending {
  public:
    FutureRecord(TaskScope* scope, std::coroutine_handle<> handle) : scope_(scope), handle_(handle) {
        if (scope_) scope_->add(this);
    }
    ~FutureRecord() override {
        if (scope_ && !resumed_) scope_->remove(this);
    }

    void watch(const QFuture<T>& future) {
        QObject::connect(&watcher_, &QFutureWatcherBase::finished, &watcher_, [this] { resume(); });
        watcher_.setFuture(future);
    }
    void stopNow() override {
        watcher_.disconnect();
        resume();
    }

  private:
    void resume() {
        if (resumed_) return;
        resumed_ = true;
        if (scope_) scope_->remove(this);
        // The frame may end here and delete this record with its watcher.
        handle_.resume();
    }

    TaskScope* scope_;
    std::coroutine_handle<> handle_;
    bool resumed_ = false;
    QFutureWatcher<T> watcher_;
};

} // namespace task_detail

template <typename T> struct FutureAwaiter {
    TaskScope* scope;
    QFuture<T> future;
    std::unique_ptr<task_detail::FutureRecord<T>> record;
    bool only = false; // no other copy of the future reads its result

    // No shortcut for a finished future: the watcher's finished event comes
    // behind whatever the worker posted before it ended.
    bool await_ready() const { return scope && scope->stopped(); }
    void await_suspend(std::coroutine_handle<> h) {
        record = std::make_unique<task_detail::FutureRecord<T>>(scope, h);
        record->watch(future);
    }
    T await_resume() {
        task_detail::throwIfStopped(scope);
        return task_detail::takeFrom(future, only);
    }
};

template <typename T> FutureAwaiter<T> await(TaskScope* scope, QFuture<T> future) {
    return {scope, std::move(future), nullptr};
}
template <typename T> FutureAwaiter<T> await(TaskScope& scope, QFuture<T> future) {
    return {&scope, std::move(future), nullptr};
}
// As await, for a future whose result no one else reads (the caller hands
// over its only copy): the result is moved out rather than copied.
template <typename T> FutureAwaiter<T> awaitTaking(TaskScope& scope, QFuture<T>&& future) {
    return {&scope, std::move(future), nullptr, true};
}

namespace task_detail {

// Waits for several futures; one watcher per future still running.
template <typename T> class AllRecord final : public TaskScope::Pending {
  public:
    using OnEach = std::function<void(std::size_t, QFuture<T>&)>;

    AllRecord(TaskScope* scope, std::coroutine_handle<> handle, OnEach onEach)
        : scope_(scope), handle_(handle), onEach_(std::move(onEach)) {
        if (scope_) scope_->add(this);
    }
    ~AllRecord() override {
        if (scope_ && !resumed_) scope_->remove(this);
    }

    void watch(std::vector<QFuture<T>>& futures) {
        futures_ = &futures;
        seen_.assign(futures.size(), false);
        for (std::size_t i = 0; i < futures.size(); ++i) {
            auto watcher = std::make_unique<QFutureWatcher<T>>();
            QObject::connect(watcher.get(), &QFutureWatcherBase::finished, watcher.get(),
                             [this, i] { finished(i); });
            ++left_;
            watcher->setFuture(futures[i]);
            watchers_.push_back(std::move(watcher));
        }
    }
    void stopNow() override {
        for (auto& w : watchers_)
            w->disconnect();
        resume();
    }

  private:
    void finished(std::size_t i) {
        if (resumed_ || seen_[i]) return;
        seen_[i] = true;
        if (onEach_) onEach_(i, (*futures_)[i]);
        if (--left_ == 0) resume();
    }
    void resume() {
        if (resumed_) return;
        resumed_ = true;
        if (scope_) scope_->remove(this);
        handle_.resume();
    }

    TaskScope* scope_;
    std::coroutine_handle<> handle_;
    OnEach onEach_;
    std::vector<QFuture<T>>* futures_ = nullptr;
    std::vector<bool> seen_; // reported, so each future is at most once
    std::size_t left_ = 0;
    bool resumed_ = false;
    std::vector<std::unique_ptr<QFutureWatcher<T>>> watchers_;
};

} // namespace task_detail

template <typename T> struct AllAwaiter {
    TaskScope* scope;
    std::vector<QFuture<T>> futures;
    std::function<void(std::size_t, QFuture<T>&)> onEach;
    std::unique_ptr<task_detail::AllRecord<T>> record;

    // As await: even finished futures are reported through their watchers.
    bool await_ready() const { return (scope && scope->stopped()) || futures.empty(); }
    void await_suspend(std::coroutine_handle<> h) {
        record = std::make_unique<task_detail::AllRecord<T>>(scope, h, onEach);
        record->watch(futures);
    }
    std::vector<QFuture<T>> await_resume() {
        task_detail::throwIfStopped(scope);
        return std::move(futures);
    }
};

// Resumes when every future has finished, in a later turn of the event loop;
// onEach sees each as it finishes, in the order they finish (futures finished
// before the await in index order).
template <typename T, typename OnEach>
AllAwaiter<T> whenAll(TaskScope& scope, std::vector<QFuture<T>> futures, OnEach onEach) {
    return {&scope, std::move(futures), std::function<void(std::size_t, QFuture<T>&)>(std::move(onEach)),
            nullptr};
}
template <typename T> AllAwaiter<T> whenAll(TaskScope& scope, std::vector<QFuture<T>> futures) {
    return {&scope, std::move(futures), {}, nullptr};
}

} // namespace havlorn
