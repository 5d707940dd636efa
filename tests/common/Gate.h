// A gate that other threads wait at while it is shut: a test holds an
// operation in flight (a peer's answer, a listing, a measurement), looks at
// the state meanwhile, then lets it go. Open until shut. Thread-safe.
#pragma once

#include <condition_variable>
#include <mutex>

namespace havlorn::test {

class Gate {
  public:
    void shut() { set(false); }
    void open() { set(true); }
    // Returns at once while open; else when opened.
    void pass() {
        std::unique_lock held(lock_);
        opened_.wait(held, [&] { return open_; });
    }

  private:
    void set(bool open) {
        {
            const std::lock_guard guard(lock_);
            open_ = open;
        }
        opened_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable opened_;
    bool open_ = true;
};

} // namespace havlorn::test
