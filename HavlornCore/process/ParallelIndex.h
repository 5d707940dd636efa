// Runs a piece of work for every index below n on the calling thread and a
// few short-lived helpers, so a large process table is read while the kernel
// writes each file for another thread. Small counts stay on one thread: a
// helper costs more to start than it saves there. The first exception a
// piece throws stops the rest and is rethrown on the calling thread.
// Thread-safe: work(i) must be.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace havlorn {

// Indices per helper below which one thread reads faster; four helpers hide
// most of the kernel's time per file without taking a busy machine's cores.
inline constexpr std::size_t kIndicesPerHelper = 256;
inline constexpr unsigned kMostHelpers = 4;
// For a warm pass, whose reads go through kept descriptors or are mostly
// skipped: there starting helpers and the threads meeting in the kernel's
// process tables cost more CPU than the wait they save, so only a very
// large table gets them.
inline constexpr std::size_t kWarmIndicesPerHelper = 4096;

namespace detail {
inline std::atomic<unsigned> mostReaders{kMostHelpers};
}

// Caps the threads every later forEachIndex reads on, the caller's included
// (at least 1). A command that answers once and exits reads on its own
// thread: helpers halve its wait, but threads reading /proc side by side
// make every read cost more CPU, and its whole cost is what it adds to the
// machine.
inline void limitReaders(unsigned most) {
    detail::mostReaders.store(std::max(1u, most), std::memory_order_relaxed);
}

template <typename Work>
void forEachIndex(std::size_t n, const Work& work, std::size_t perHelper = kIndicesPerHelper) {
    // Handed out this many at a time: threads stay busy to the end without
    // contending on the counter.
    constexpr std::size_t batch = 32;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const auto readers = static_cast<unsigned>(
        std::min<std::size_t>({cores, detail::mostReaders.load(std::memory_order_relaxed),
                               n / std::max<std::size_t>(1, perHelper)}));
    if (readers <= 1) {
        for (std::size_t i = 0; i < n; ++i)
            work(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    const auto run = [&] {
        try {
            for (;;) {
                const std::size_t from = next.fetch_add(batch, std::memory_order_relaxed);
                if (from >= n) return;
                for (std::size_t i = from, end = std::min(n, from + batch); i < end; ++i)
                    work(i);
            }
        } catch (...) {
            if (!failed.exchange(true)) failure = std::current_exception();
            next.store(n, std::memory_order_relaxed);
        }
    };
    {
        std::vector<std::jthread> helpers;
        helpers.reserve(readers - 1);
        for (unsigned t = 1; t < readers; ++t) {
            try {
                helpers.emplace_back(run);
            } catch (const std::system_error&) {
                break; // no thread to be had: fewer helpers, this one reads the rest
            }
        }
        run();
    }
    if (failure) std::rethrow_exception(failure);
}

} // namespace havlorn
