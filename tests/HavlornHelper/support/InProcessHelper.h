// The helper class on a thread of its own, in the test's process, listening
// on `socket` for `allowed`, with a clock the test moves and its log kept.
// Thread-safety: the helper's thread logs; the test thread reads and moves the clock.
#pragma once

#include "HavlornHelper/Helper.h"
#include "HavlornHelper/ListenSocket.h"
#include "HavlornHelper/linux/LogindSleepSwitch.h"
#include "common/TestTime.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace havlorn::test {

class InProcessHelper {
  public:
    InProcessHelper(const std::filesystem::path& socket, const std::filesystem::path& allowed) {
        HelperOptions options;
        options.listenFd = listenUnixSocket(socket);
        options.allowedClient = allowed;
        options.trustedUid = ::getuid();
        options.tickInterval = std::chrono::milliseconds(20);
        options.clock = [this] {
            std::lock_guard lock(clockMutex_);
            readsOfNow_ = lastRead_ == now_ ? readsOfNow_ + 1 : 1;
            lastRead_ = now_;
            return Timestamp::fromMicrosSince1970(now_);
        };
        options.log = [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            log_ += line + "\n";
        };
        helper_ = std::make_unique<Helper>(std::move(options), switch_);
        thread_ = std::thread([this] {
            exitCode_ = helper_->run();
            done_ = true;
        });
    }
    ~InProcessHelper() {
        helper_->stop();
        thread_.join();
    }
    InProcessHelper(const InProcessHelper&) = delete;
    InProcessHelper& operator=(const InProcessHelper&) = delete;

    void advance(double seconds) {
        std::lock_guard lock(clockMutex_);
        now_ += static_cast<std::int64_t>(seconds * 1e6);
    }
    // Waits until a tick that saw the clock as it is now has run to its end
    // (each tick starts with one read of it: the second read at this time
    // comes after the first tick's end); false if the helper ended instead.
    // With no client talking, nothing else reads it.
    bool settle(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const bool seen = waitUntil(
            [&] {
                std::lock_guard lock(clockMutex_);
                return done_.load() || (lastRead_ == now_ && readsOfNow_ >= 2);
            },
            limit);
        return seen && !done_.load();
    }
    std::string log() {
        std::lock_guard lock(mutex_);
        return log_;
    }
    // How many times `text` was logged.
    int count(const std::string& text) {
        const std::string all = log();
        int n = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }
    bool waitForLog(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        return waitUntil([&] { return log().find(text) != std::string::npos; }, limit);
    }
    bool waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        return waitUntil([&] { return done_.load(); }, limit);
    }
    int exitCode() const { return exitCode_; }

  private:
    std::mutex clockMutex_;
    std::int64_t now_ = Timestamp::fromSecondsSince1970(1'800'000'000).microsSince1970();
    std::int64_t lastRead_ = 0;
    int readsOfNow_ = 0;
    std::mutex mutex_;
    std::string log_;
    LogindSleepSwitch switch_;
    std::unique_ptr<Helper> helper_;
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::atomic<int> exitCode_{-1};
};

} // namespace havlorn::test
