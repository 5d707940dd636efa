// The cleanup log cleanup.jsonl (with cleanup.jsonl.lock) in the
// application-support folder: one compact JSON line per attempt and result
// of every destructive step (cleanup runs, scripts handed to the terminal,
// put backs, app uninstalls). Lines are only appended, one write each; the
// file is emptied by clear() and never trimmed, so it is read in pieces,
// never whole. Read back it tells which
// trashed items can still be put back and which attempts got no result.
// Callers: the cleanup runner, the storage window, the app uninstaller, the
// command-line tool.
// Thread-safe: holds only its location; writers serialise on the lock file.
#pragma once

#include "HavlornCore/cleanup/LockedFile.h"
#include "HavlornCore/disk/FileIdentity.h"
#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Time.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

struct CleanupLogEntry {
    enum class Phase { attempt, result };
    enum class Trigger { manual, cli, terminal };

    Timestamp time;
    std::string planID;
    std::string ruleID;
    std::string path; // "~" form inside the home
    std::uint64_t bytes = 0;
    std::string action;
    Phase phase = Phase::attempt;
    std::optional<std::string> result;
    Trigger trigger = Trigger::manual;
    std::optional<std::string> trashPath;
    std::optional<FileIdentity> trashIdentity;

    bool operator==(const CleanupLogEntry&) const = default;
};

std::string_view toString(CleanupLogEntry::Phase phase);
std::optional<CleanupLogEntry::Phase> cleanupPhaseFromString(std::string_view text);
std::string_view toString(CleanupLogEntry::Trigger trigger);
std::optional<CleanupLogEntry::Trigger> cleanupTriggerFromString(std::string_view text);

// Absent optionals are left out; time as ISO 8601 UTC, whole seconds.
Json toJson(const CleanupLogEntry& entry);
// Strict: a missing key, a wrong type, an unknown phase or trigger, a time in
// another form or a negative or fractional size throws DecodeError.
CleanupLogEntry cleanupLogEntryFromJson(const Json& value);

class CleanupLog {
  public:
    static constexpr std::string_view file = "cleanup.jsonl";

    explicit CleanupLog(const std::filesystem::path& directory) : file_(directory / file) {}

    const std::filesystem::path& url() const { return file_.url(); }
    const LockedFile& lockedFile() const { return file_; }

    // One line, one write. Throws HavlornError (see LockedFile).
    void append(const CleanupLogEntry& entry) const;
    // Every readable line in file order, however large the file; never fails.
    std::vector<CleanupLogEntry> entries() const;
    // Attempts without a later result (key: plan, rule, path), oldest first.
    std::vector<CleanupLogEntry> interrupted() const;
    // Trash results with a location and identity not put back since, newest
    // first: the newest `limit` of them, reading no further back than that
    // needs.
    std::vector<CleanupLogEntry> restorable(std::size_t limit = SIZE_MAX) const;
    // Leaves the file empty (0600). Throws HavlornError.
    void clear() const;

  private:
    LockedFile file_;
};

} // namespace havlorn
