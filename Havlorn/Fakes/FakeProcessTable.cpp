/*
 * Simulates processes and the signals sent to them, so that a TreeKiller can run against a map
 * instead of the system. killer() wires small adapters for inspecting and signalling to one shared
 * table, plus a clock of its own. Signals end in signal(), which waits if the pid is held, records
 * the call, then picks the outcome from the scripted answers, the live map and the SIGTERM
 * exceptions. One mutex guards all of the table's state, so methods that call each other must not
 * hold it.
 */
#include "Havlorn/Fakes/FakeProcessTable.h"

#include <csignal>

namespace havlorn {

namespace {

class Inspector final : public ProcessInspecting {
  public:
    explicit Inspector(std::shared_ptr<FakeProcessTable> table) : table_(std::move(table)) {}
    std::optional<LiveProcessState> state(std::int32_t pid) const override { return table_->state(pid); }
    std::vector<std::int32_t> members(std::int32_t group) const override { return table_->members(group); }

  private:
    std::shared_ptr<FakeProcessTable> table_;
};

class Sender final : public Signaller {
  public:
    explicit Sender(std::shared_ptr<FakeProcessTable> table) : table_(std::move(table)) {}
    SignalOutcome send(std::int32_t signal, std::int32_t pid) const override {
        return table_->signal(signal, pid);
    }
    SignalOutcome sendToGroup(std::int32_t signal, std::int32_t pgid) const override {
        return table_->signalGroup(signal, pgid);
    }
    // Gives a default-constructed result for any pid and leaves the table untouched.
    PinResult pin(std::int32_t) const override { return {}; }

  private:
    std::shared_ptr<FakeProcessTable> table_;
};

// Time starts at 1000 and moves only by sleeps: after sleep(0.5), now() gives 1000.5 with no real
// waiting. The fields are mutable because the interface's methods are const.
class Clock final : public KillClock {
  public:
    double now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void sleep(double seconds) const override {
        std::lock_guard lock(mutex_);
        now_ += seconds;
    }

  private:
    mutable std::mutex mutex_;
    mutable double now_ = 1000;
};

} // namespace

void FakeProcessTable::add(const ProcessSnapshot& snapshot) {
    // Takes no lock here, since add(record) locks the same non-recursive mutex for each entry.
    for (const auto& [pid, record] : snapshot.processes)
        add(record);
}

void FakeProcessTable::add(const ProcessRecord& record) {
    std::lock_guard lock(mutex_);
    // A pid added again replaces its old entry, but keeps its scripted answer, hold and SIGTERM
    // exception.
    live_[record.pid()] =
        LiveProcessState{record.identity.startTime, record.uid, record.pgid, record.status, record.path};
}

bool FakeProcessTable::alive(std::int32_t pid) const {
    std::lock_guard lock(mutex_);
    return live_.contains(pid);
}

void FakeProcessTable::answer(std::int32_t pid, SignalOutcome outcome) {
    std::lock_guard lock(mutex_);
    answers_[pid] = outcome;
}

void FakeProcessTable::ignoreTerm(std::int32_t pid) {
    std::lock_guard lock(mutex_);
    ignoreTerm_.insert(pid);
}

std::vector<std::pair<int, std::int32_t>> FakeProcessTable::signals() const {
    std::lock_guard lock(mutex_);
    return signals_;
}

TreeKiller FakeProcessTable::killer(ProtectedList list, ProtectionContext context) {
    // Throws std::bad_weak_ptr unless a shared_ptr already owns the table. The adapters share that
    // ownership, so the table lives as long as the killer needs it.
    auto self = shared_from_this();
    return TreeKiller(std::make_shared<Sender>(self), std::make_shared<Inspector>(self), std::move(list),
                      std::move(context), std::make_shared<Clock>());
}

std::optional<LiveProcessState> FakeProcessTable::state(std::int32_t pid) const {
    std::lock_guard lock(mutex_);
    const auto it = live_.find(pid);
    if (it == live_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::int32_t> FakeProcessTable::members(std::int32_t group) const {
    std::lock_guard lock(mutex_);
    std::vector<std::int32_t> out;
    for (const auto& [pid, state] : live_)
        if (state.pgid == group) out.push_back(pid);
    return out;
}

void FakeProcessTable::hold(std::int32_t pid) {
    std::lock_guard lock(mutex_);
    held_.insert(pid);
}

void FakeProcessTable::release() {
    std::lock_guard lock(mutex_);
    held_.clear();
    released_.notify_all();
}

bool FakeProcessTable::holding() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

SignalOutcome FakeProcessTable::signal(int sig, std::int32_t pid) {
    std::unique_lock lock(mutex_);
    if (held_.contains(pid)) {
        waiting_ = true;
        // Waiting gives up the mutex, so another thread can still call holding() or release().
        // Without that, release() could never get in.
        released_.wait(lock, [&] { return !held_.contains(pid); });
        waiting_ = false;
    }
    // Recorded after the hold but before the outcome is chosen, so signals to dead pids are listed
    // too.
    signals_.emplace_back(sig, pid);
    // A scripted answer wins over everything below and leaves the process alive, even when the
    // answer is sent.
    if (const auto it = answers_.find(pid); it != answers_.end()) return it->second;
    if (!live_.contains(pid)) return SignalOutcome::noSuchProcess;
    if (sig == SIGTERM && ignoreTerm_.contains(pid)) return SignalOutcome::sent;
    // Other signals report sent for a live pid and change nothing.
    if (sig == SIGTERM || sig == SIGKILL) live_.erase(pid);
    return SignalOutcome::sent;
}

SignalOutcome FakeProcessTable::signalGroup(int sig, std::int32_t group) {
    std::vector<std::int32_t> pids;
    {
        // Members are collected in a scope of their own, so the lock is free again before signal()
        // takes it.
        std::lock_guard lock(mutex_);
        for (const auto& [pid, state] : live_)
            if (state.pgid == group) pids.push_back(pid);
    }
    if (pids.empty()) return SignalOutcome::noSuchProcess;
    SignalOutcome last = SignalOutcome::sent;
    for (const auto pid : pids)
        last = signal(sig, pid);
    // The outcome is that of the highest pid, as the map is ordered: with members 10 and 11, the
    // answer for 11 is returned.
    return last;
}

} // namespace havlorn
