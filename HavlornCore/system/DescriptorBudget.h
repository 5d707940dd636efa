// The descriptors a program may keep open from one pass to the next: the
// process table's stat, statm and io files, and any reader that keeps files
// for its next pass. One allowance for the whole program, however many
// readers it makes, so that two of them can never add up past the limit on
// open descriptors. What the allowance leaves of the soft limit is for the
// rest of the program: Qt, GLib and D-Bus, sockets, and the files every pass
// opens and closes again.
// Thread-safe: taking and giving back are atomic; refresh() may run beside them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace havlorn {

class DescriptorBudget {
  public:
    // One kept descriptor's place, given back when it goes; empty when the
    // budget had none left.
    class Share {
      public:
        Share() = default;
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;
        Share(Share&& other) noexcept : budget_(std::exchange(other.budget_, nullptr)) {}
        Share& operator=(Share&& other) noexcept {
            if (this != &other) {
                reset();
                budget_ = std::exchange(other.budget_, nullptr);
            }
            return *this;
        }
        ~Share() { reset(); }
        explicit operator bool() const { return budget_ != nullptr; }
        void reset() {
            if (budget_) std::exchange(budget_, nullptr)->giveBack();
        }

      private:
        friend class DescriptorBudget;
        explicit Share(DescriptorBudget* budget) : budget_(budget) {}
        DescriptorBudget* budget_ = nullptr;
    };

    // The allowance under a soft limit of `limit` descriptors.
    explicit DescriptorBudget(std::uint64_t limit);
    DescriptorBudget(const DescriptorBudget&) = delete;
    DescriptorBudget& operator=(const DescriptorBudget&) = delete;

    // This program's budget, sized from its soft limit on first use.
    static DescriptorBudget& program();

    // A place for one more kept descriptor, or an empty share.
    Share take();
    // Whether more are kept than the allowance now allows (the limit was
    // lowered): holders let go of theirs as they next read through them.
    bool over() const { return held() > allowance(); }
    std::size_t held() const { return held_.load(std::memory_order_relaxed); }
    std::size_t allowance() const { return allowance_.load(std::memory_order_relaxed); }
    // Sizes the allowance for `limit` (the limit was raised or lowered).
    void resize(std::uint64_t limit);
    // resize() to the soft limit as it stands; a program's passes ask this
    // before they keep anything. An unlimited soft limit counts as the most
    // the allowance can use.
    void refresh();

    // All but the rest of the program's part (half the limit, at least 768
    // and at most 4096), and at most 32768: a busy machine's table wants
    // three files for most of its processes, and a program needs far fewer
    // than 4096 besides. None under 768.
    static std::size_t allowanceFor(std::uint64_t limit);

  private:
    void giveBack() { held_.fetch_sub(1, std::memory_order_relaxed); }

    std::atomic<std::size_t> allowance_{0};
    std::atomic<std::size_t> held_{0};
};

} // namespace havlorn
