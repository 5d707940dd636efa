/*
 * Counts detached threads under one mutex, so that a caller can wait, up to a limit, for the count
 * to reach zero.
 */
#include "HavlornCore/system/DetachedThreads.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace havlorn::detached {

namespace {

struct Running {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;

    void finish() {
        const std::lock_guard lock(mutex);
        if (--count == 0) ended.notify_all();
    }
};

// Never destroyed: a thread may still end after main's statics are gone.
Running& running() {
    static Running* const state = new Running;
    return *state;
}

} // namespace

void start(std::function<void()> body) {
    Running& state = running();
    {
        const std::lock_guard lock(state.mutex);
        // Counted before the thread exists, so a settle() right after start() cannot miss it.
        ++state.count;
    }
    try {
        std::thread([body = std::move(body), &state]() mutable {
            body();
            // Captures go first, because settle() may return as soon as the count drops.
            body = nullptr;
            state.finish();
        }).detach();
    } catch (...) {
        // No thread will run finish(), so the count is taken back here.
        state.finish();
        throw;
    }
}

bool settle(std::chrono::milliseconds limit) {
    Running& state = running();
    std::unique_lock lock(state.mutex);
    return state.ended.wait_for(lock, limit, [&] { return state.count == 0; });
}

} // namespace havlorn::detached
