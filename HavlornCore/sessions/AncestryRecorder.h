// AncestryRecorder: remembers who started a process. The first time a process
// is seen, its parent links in that snapshot are walked up to (not including)
// pid 1 and the user's service manager, and the chain of ancestors is kept
// when at least one of them matched an agent, IDE or terminal signature. After
// the agent has gone and the process has been reparented, the chain at birth
// still names the session it came from.
// The application's sampler owns one for its life (restored from and saved to
// ancestry.json through the JSON store); the tool's ghost scanner builds one
// from the same file and never saves it.
// Thread-safe: no. observe/prune/markSaved mutate, and observe writes into
// the match cache; confine a recorder to one thread.
#pragma once

#include "HavlornCore/settings/JSONStore.h"
#include "HavlornCore/process/ProcessIdentity.h"
#include "HavlornCore/process/ProcessSnapshot.h"
#include "HavlornCore/signatures/SignatureEngine.h"
#include "HavlornCore/signatures/SignatureMatchCache.h"
#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace havlorn {

// One recorded ancestor.
struct AncestorEntry {
    std::int32_t pid = 0;
    std::uint64_t startTime = 0; // microseconds since 1970
    std::string name;
    std::optional<AgentRootMatch> root; // absent when it matched no signature

    ProcessIdentity identity() const { return {pid, startTime}; }

    // Keys "name", "pid", "root" (left out when absent), "startTime".
    Json toJson() const;
    // "root" may be missing or null; throws DecodeError otherwise.
    static AncestorEntry fromJson(const Json& value);

    bool operator==(const AncestorEntry&) const = default;
};

class AncestryRecorder {
  public:
    // The recorded chain of one process, nearest ancestor first.
    struct Record {
        std::int32_t pid = 0;
        std::uint64_t startTime = 0;
        Timestamp recordedAt; // the snapshot's time; informational
        std::vector<AncestorEntry> chain;

        ProcessIdentity identity() const { return {pid, startTime}; }

        // "chain", "pid", "recordedAt" (seconds since 2001), "startTime".
        Json toJson() const;
        static Record fromJson(const Json& value); // throws DecodeError

        bool operator==(const Record&) const = default;
    };

    // The file in the JSON store's folder.
    static constexpr std::string_view fileName = "ancestry.json";

    AncestryRecorder() = default;
    // A later record with the same identity replaces an earlier one.
    explicit AncestryRecorder(const std::vector<Record>& records);

    // Records the chain of every process seen for the first time whose
    // ancestors include a signature match. With a cache, ancestors are matched
    // through it; without one, once per call. The walk stops at pid 1 and at
    // the user's service manager (LaunchJobs::userManagerPID for this
    // program's effective uid), which adopts orphans here.
    void observe(const ProcessSnapshot& snapshot, const SignatureEngine& engine, MatchCache* cache = nullptr);

    // Adds records read again from the file: a record replaces the one of the
    // same identity, and chains recorded here that the file lacks are kept.
    // Leaves the dirty flag as it was.
    void merge(const std::vector<Record>& records);

    // The chain recorded for the identity, or nullopt.
    std::optional<std::vector<AncestorEntry>> chain(const ProcessIdentity& identity) const;

    // Keeps exactly the records of the identities in `alive`; dirty when any left.
    void prune(const std::unordered_set<ProcessIdentity>& alive);

    // In no particular order (for saving).
    std::vector<Record> allRecords() const;
    std::size_t size() const { return records_.size(); }

    bool isDirty() const { return isDirty_; }
    void markSaved() { isDirty_ = false; }

    // ancestry.json as a JSON array of records; reading is all or nothing.
    static Json recordsToJson(const std::vector<Record>& records);
    static std::vector<Record> recordsFromJson(const Json& value); // throws DecodeError
    // The records stored in the store's ancestry.json; empty when the file is
    // missing, unreadable or does not decode.
    static std::vector<Record> loadRecords(const JSONStore& store);
    // Writes allRecords() to the store's ancestry.json. Throws HavlornError.
    void save(const JSONStore& store) const;

  private:
    std::unordered_map<ProcessIdentity, Record> records_;
    std::unordered_set<ProcessIdentity> seen_;
    bool isDirty_ = false;
};

} // namespace havlorn
