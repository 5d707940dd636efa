// Makes one ProcessSnapshot per call and keeps, per process identity, the
// parts of a record that do not change while the process lives (path, argv,
// environment), so each is read once per identity. An exec keeps the identity
// but changes comm: a changed comm reads them again, so a child caught
// between fork and exec does not keep its parent's arguments. Records share the cached
// lists, and equal lists are stored once (a process tree mostly inherits one
// environment). The sampler owns one for the application's life; user actions get a
// fresh snapshot with details through the same one. The cache is pruned to the
// identities of each pass. A large table is read on a few short-lived
// threads (the reader is thread-safe); the records are put together on the
// caller's. A process that has had no CPU time since the previous pass keeps
// that pass's uid, memory figures and write count (none can move without it
// running), asked of the kernel again at least every 30 s. A pass may start
// from the reader's shared listing (SnapshotReads::sharedWithin); the
// snapshot's time then moves back by that listing's age.
// Not thread-safe: one caller at a time.
#pragma once

#include "HavlornCore/process/ProcessSnapshot.h"
#include "HavlornCore/process/ProcessTableReader.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

namespace havlorn {

// What a pass reads beyond the kernel facts of every process.
struct SnapshotReads {
    // cwd and the status memory figures into own records.
    bool details = false;
    // write_bytes of io into the counters of own, living processes.
    bool writeBytes = false;
    // The environment of own records; without it their environment stays
    // absent, for a caller that reads it only for the few records it asks.
    bool environment = true;
    // A pass the reader took this long ago at most, for another reader of
    // the same tick, serves instead of a listing of its own (TablePass);
    // zero reads afresh, as a kill's last look must.
    std::chrono::steady_clock::duration sharedWithin{};
    // A process this enumerator's previous pass did not read (a new pid, or
    // a pid with a new start time) is listed with its stat facts alone, its
    // name from comm: arguments, environment and path wait for its second
    // pass, so a process that lives less than a tick costs no more reads.
    // From a shared pass it gets its uid alone: its memory waits too
    // (memoryKnown false), and its write count is 0 when it was born since
    // the previous pass. The first pass reads everything.
    bool settleNew = false;
    // The memory of own records; without it their memoryKnown stays false,
    // for a caller that asks it only for the few records it shows
    // (readMemory).
    bool memory = true;
};

class ProcessEnumerator {
  public:
    explicit ProcessEnumerator(std::shared_ptr<const ProcessTableReader> reader);
    // The system reader for the current user.
    ProcessEnumerator();

    // One pass. Without details, own records have cwd absent and memory 0;
    // with details they get cwd and the status memory figures. Other users'
    // records never get path, argv, environment, cwd or memory.
    ProcessSnapshot snapshot(Timestamp at, bool details) { return snapshot(at, SnapshotReads{details}); }
    // One pass reading what `reads` asks for, on the same threads.
    ProcessSnapshot snapshot(Timestamp at, SnapshotReads reads);

    // Reads the memory of the own processes among `pids` whose counters in
    // `snapshot` lack it, in place; a pid that now names another process is
    // left without.
    void readMemory(ProcessSnapshot& snapshot, const std::vector<std::int32_t>& pids) const;

    const ProcessTableReader& reader() const { return *reader_; }
    std::size_t cachedIdentities() const { return cache_.size(); }

  private:
    // What this pass may hand the next one: a process's uid and counters, and
    // when its uid and memory, and its writes, were last asked of the kernel.
    struct Carry {
        EarlierRead earlier;
        std::chrono::steady_clock::time_point checkedAt{};
        std::chrono::steady_clock::time_point writesAt{};
    };

    struct Static {
        std::optional<std::string> path;
        SharedTextList argv;
        SharedTextList environment;
        bool environmentRead = false;
        std::string comm; // as it was when the parts above were read
        std::uint64_t lastPass = 0;
    };

    // One stored copy per distinct list: hash of the content -> the list.
    SharedTextList intern(std::vector<std::string>&& list);

    std::shared_ptr<const ProcessTableReader> reader_;
    std::unordered_map<ProcessIdentity, Static> cache_;
    std::unordered_map<std::int32_t, Carry> carry_;
    std::unordered_map<std::uint64_t, std::weak_ptr<const SharedTextList::List>> interned_;
    std::uint64_t pass_ = 0;
    // The reader's last shared pass this enumerator used.
    std::uint64_t sharedGeneration_ = 0;
    // When the previous pass was taken.
    std::optional<Timestamp> previousAt_;
};

} // namespace havlorn
