// The agent-event inbox: a JSON Lines file, agent-events.jsonl, in the
// application-support folder. The command-line tool's `notify` appends one
// event per hook call; the application asks hasEvents() every 2 s and drains.
// Every change of the file happens under the exclusive lock of
// agent-events.lock (withLockFile), so any number of processes may append
// and drain at once and each event comes out of at most one drain.
// Thread-safe: holds only its folder; every call opens its own descriptors.
#pragma once

#include "HavlornLogic/agent-events/AgentEvent.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace havlorn {

class AgentEventInbox {
  public:
    // Above this size the next append starts the file afresh: an application
    // that never drains must not let hooks fill the disk.
    static constexpr std::uint64_t defaultMaxBytes = 262144;
    // Events at least this old (seconds) are dropped by a drain.
    static constexpr double staleAfter = 600.0;
    static constexpr const char* fileName = "agent-events.jsonl";

    // Creates nothing on disk.
    explicit AgentEventInbox(std::filesystem::path directory, std::uint64_t maxBytes = defaultMaxBytes);

    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path url() const;     // directory/agent-events.jsonl
    std::filesystem::path lockUrl() const; // directory/agent-events.lock
    std::uint64_t maxBytes() const { return maxBytes_; }

    // Appends one event as a compact JSON line (file 0600 when new). When the
    // file is larger than maxBytes it is truncated first and the new line is
    // the only one. Throws: the folder-creation error, HavlornError code 513
    // when the lock or inbox file cannot be opened or is not Havlorn's own
    // regular file (a link is never written through), or the write error
    // (the file is then cut back so no half line stays).
    void append(const AgentEvent& event) const;

    // Whether the inbox is a regular file and not empty. Takes no lock: a hint.
    bool hasEvents() const;

    // Empties the inbox and returns its events younger than staleAfter, in
    // the order they were appended. Lines that do not decode are dropped; an
    // inbox that is not Havlorn's own regular file is neither read nor emptied.
    // Never throws: any failure gives an empty list, and when the emptying
    // write fails the lines stay for a later drain.
    std::vector<AgentEvent> drain(Timestamp now) const noexcept;

  private:
    std::filesystem::path directory_;
    std::uint64_t maxBytes_;
};

} // namespace havlorn
