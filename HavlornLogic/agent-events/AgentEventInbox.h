// The agent-event inbox: a JSON Lines file, agent-events.jsonl, in the
// application-support folder. The command-line tool's `notify` appends one
// event per hook call; the application asks hasEvents() every 2 s and drains.
// Every change of the file happens under the exclusive lock of
// agent-events.lock (withLockFile), so any number of processes may append
// and drain at once and each event comes out of exactly one drain.
// The file is bounded: above maxBytes an append first drops what no drain
// would deliver (stale and undecodable lines), and when that is not enough
// the inbox is full. An event that finds it full is not written; append()
// then counts it in agent-events.lost, which the application's drain takes
// and tells, so no accepted event is lost without a word.
// Thread-safe: holds only its folder; every call opens its own descriptors.
#pragma once

#include "HavlornLogic/agent-events/AgentEvent.h"
#include "HavlornLogic/foundation/Error.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace havlorn {

class AgentEventInbox {
  public:
    // Above this size an append first drops stale and undecodable lines;
    // when the inbox still holds more, it is full (an application that never
    // drains must not let hooks fill the disk).
    static constexpr std::uint64_t defaultMaxBytes = 262144;
    // Events at least this old (seconds) are dropped by a drain.
    static constexpr double staleAfter = 600.0;
    static constexpr const char* fileName = "agent-events.jsonl";
    // How many events found the inbox full since the last drain that asked.
    static constexpr const char* lostFileName = "agent-events.lost";

    // An event that append() could not keep; it has been counted as lost.
    class Full : public HavlornError {
      public:
        Full();
    };

    // Creates nothing on disk.
    explicit AgentEventInbox(std::filesystem::path directory, std::uint64_t maxBytes = defaultMaxBytes);

    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path url() const;     // directory/agent-events.jsonl
    std::filesystem::path lockUrl() const; // directory/agent-events.lock
    std::uint64_t maxBytes() const { return maxBytes_; }

    // Appends one event as a compact JSON line (file 0600 when new) and
    // returns true; returns false and writes nothing when the inbox is full.
    // Throws: the folder-creation error, HavlornError code 513 when the lock
    // or inbox file cannot be opened or is not Havlorn's own regular file (a
    // link is never written through), or the write error (the file is then
    // cut back so no half line stays).
    bool tryAppend(const AgentEvent& event) const;

    // tryAppend; when the inbox is full, counts the event as lost (for the
    // next drain that asks) and throws Full.
    void append(const AgentEvent& event) const;

    // Whether the inbox is larger than maxBytes. Takes no lock: a hint for a
    // writer that waits for a drain.
    bool looksFull() const;

    // Whether the inbox is a regular file and not empty, or lost events wait
    // to be told. Takes no lock: a hint.
    bool hasEvents() const;

    // Empties the inbox and returns its events younger than staleAfter, in
    // the order they were appended. Lines that do not decode are dropped; an
    // inbox that is not Havlorn's own regular file is neither read nor emptied.
    // When `lost` is given it gets the number of events that found the inbox
    // full since the last such drain, and the count starts again at 0.
    // Never throws: any failure gives an empty list, and when the emptying
    // write fails the lines stay for a later drain.
    std::vector<AgentEvent> drain(Timestamp now, std::uint64_t* lost = nullptr) const noexcept;

  private:
    std::filesystem::path directory_;
    std::uint64_t maxBytes_;
};

} // namespace havlorn
