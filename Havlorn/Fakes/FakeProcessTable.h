// A pretend process table for the tree killer: an inspector that reads it, a
// signaller that ends what it signals (or answers as the test says, per pid)
// and a clock whose sleeps only move its own time. Kills through it are
// instant and touch no real process. Shared by the copies of one killer;
// every call takes the lock, as kills run on several threads.
// Thread-safe: yes.
#pragma once

#include "HavlornCore/control/KillClock.h"
#include "HavlornCore/control/Signaller.h"
#include "HavlornCore/control/TreeKiller.h"
#include "HavlornCore/process/ProcessRecord.h"
#include "HavlornCore/process/ProcessSnapshot.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace havlorn {

class FakeProcessTable : public std::enable_shared_from_this<FakeProcessTable> {
  public:
    // Every record of the snapshot is alive until signalled.
    void add(const ProcessSnapshot& snapshot);
    void add(const ProcessRecord& record);
    bool alive(std::int32_t pid) const;

    // What a signal to this pid gets; by default it ends the process.
    void answer(std::int32_t pid, SignalOutcome outcome);
    // The process survives SIGTERM (not SIGKILL).
    void ignoreTerm(std::int32_t pid);
    // A signal to this pid waits until release(): a kill caught in flight.
    void hold(std::int32_t pid);
    void release();
    // Whether a signal waits on a held pid now.
    bool holding() const;

    // (signal, pid) in order; a group signal is recorded per member.
    std::vector<std::pair<int, std::int32_t>> signals() const;

    // A tree killer over this table with the given rules and context.
    TreeKiller killer(ProtectedList list, ProtectionContext context);

    std::optional<LiveProcessState> state(std::int32_t pid) const;
    std::vector<std::int32_t> members(std::int32_t group) const;
    SignalOutcome signal(int sig, std::int32_t pid);
    SignalOutcome signalGroup(int sig, std::int32_t group);

  private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::set<std::int32_t> held_;
    bool waiting_ = false;
    std::map<std::int32_t, LiveProcessState> live_;
    std::map<std::int32_t, SignalOutcome> answers_;
    std::set<std::int32_t> ignoreTerm_;
    std::vector<std::pair<int, std::int32_t>> signals_;
};

} // namespace havlorn
