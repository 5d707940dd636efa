// A bound for work that would wait on a FIFO someone planted (an open of it
// blocks until a writer comes): the work runs on a thread, and once the
// limit (scaled) has passed the FIFOs are opened for writing and closed
// again, which ends such a wait, so the test fails instead of hanging.
// Header only, so the tests of every library can include it. Not
// thread-safe: one owner.
#pragma once

#include "common/TestTime.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

namespace havlorn::test {

// Whether `work` ended within `limit`.
template <typename Work, typename Rep, typename Period>
bool endsWithin(Work&& work, const std::vector<std::filesystem::path>& fifos,
                std::chrono::duration<Rep, Period> limit) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    const bool inTime = waitUntil([&] { return done.load(); }, limit);
    while (!done) {
        for (const auto& fifo : fifos) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    worker.join();
    return inTime;
}

} // namespace havlorn::test
