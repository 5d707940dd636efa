// A Timekeeper whose time moves only when a test calls advance(): sleeps
// finish in due order, and between two of them the event loop runs so the
// coroutines they wake can start new sleeps inside the same advance.
// Thread-safety: GUI thread only.
#pragma once

#include "Havlorn/State/Timekeeper.h"

#include <map>
#include <memory>

namespace havlorn {

class ManualTimekeeper final : public Timekeeper {
  public:
    explicit ManualTimekeeper(Timestamp start = Timestamp::fromSecondsSince1970(1'800'000'000))
        : now_(start) {}
    ~ManualTimekeeper() override;

    Timestamp now() const override { return now_; }
    QFuture<void> sleep(double seconds) override;

    // Moves the time forward by `seconds`, finishing every sleep that comes
    // due, in order, each at its own time.
    void advance(double seconds);
    // Moves the time forward by `seconds` at once: every sleep due by then
    // finishes at the new time, together. For spans (a week) that loops of a
    // few seconds would otherwise wake through hundreds of thousands of times.
    void jump(double seconds);
    // Runs the event loop until nothing more is posted.
    static void settle();
    // Sleeps not yet due.
    std::size_t pendingSleeps() const { return sleeps_.size(); }
    // Seconds until the next sleep is due; none without one.
    std::optional<double> nextDue() const;

  private:
    Timestamp now_;
    std::multimap<Timestamp, std::shared_ptr<QPromise<void>>> sleeps_;
};

} // namespace havlorn
