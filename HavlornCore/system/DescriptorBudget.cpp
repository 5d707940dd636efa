/*
 * Turns a soft descriptor limit into an allowance and counts shares against it without a lock.
 * Resizing touches only the allowance, so shares already out stay counted until given back.
 */
#include "HavlornCore/system/DescriptorBudget.h"

#include <sys/resource.h>

#include <algorithm>

namespace havlorn {

namespace {

constexpr std::uint64_t kLeastLeft = 768, kMostLeft = 4096, kMostKept = 32768;

std::uint64_t softLimit() {
    // An unreadable limit counts as zero, which gives no allowance.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return 0;
    return files.rlim_cur == RLIM_INFINITY ? kMostKept + kMostLeft : files.rlim_cur;
}

} // namespace

std::size_t DescriptorBudget::allowanceFor(std::uint64_t limit) {
    // For a limit of 1024, half is 512, raised to 768, which leaves 256 to keep.
    const std::uint64_t left = std::clamp(limit / 2, kLeastLeft, kMostLeft);
    if (limit <= left) return 0;
    return static_cast<std::size_t>(std::min(limit - left, kMostKept));
}

DescriptorBudget::DescriptorBudget(std::uint64_t limit) { resize(limit); }

DescriptorBudget& DescriptorBudget::program() {
    static DescriptorBudget budget(softLimit());
    return budget;
}

void DescriptorBudget::resize(std::uint64_t limit) {
    allowance_.store(allowanceFor(limit), std::memory_order_relaxed);
}

void DescriptorBudget::refresh() { resize(softLimit()); }

DescriptorBudget::Share DescriptorBudget::take() {
    std::size_t held = held_.load(std::memory_order_relaxed);
    do {
        // A failed exchange reloads held, so the allowance is checked again before another try.
        if (held >= allowance()) return {};
    } while (!held_.compare_exchange_weak(held, held + 1, std::memory_order_relaxed));
    return Share(this);
}

} // namespace havlorn
