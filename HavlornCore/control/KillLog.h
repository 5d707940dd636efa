// The kill log file killlog.jsonl, shared with the command-line tool: every
// change (append, rotate, clear) holds the exclusive lock on the sibling
// killlog.jsonl.lock; appends write whole lines in one go, rotation and clear
// replace the file atomically (0600), readers take no lock and skip lines
// that do not decode. A log larger than the state-file limit is read from
// its end (the newest records), so it is still counted; rotation reads it
// whole in pieces (LogRotation), keeps the lines it keeps as written, and
// keeps the lines it drops because they do not decode in a bounded
// killlog.jsonl.bad-<time> beside the log. The log is only used as
// Havlorn's own regular file: a link in its place is neither read nor
// written through, and a read says why. Also the per-repository last
// kills, the freed-bytes sum and the CSV export.
// Callers: the application state, the reaper, the `reap` command, the
// settings panes.
// Thread-safe: holds only its path; the flock wait blocks the calling thread.
#pragma once

#include "HavlornCore/control/KillLogEntry.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

class KillLog {
  public:
    static constexpr std::string_view fileName = "killlog.jsonl";
    static constexpr std::string_view lockName = "killlog.jsonl.lock";
    static constexpr std::size_t maxEntries = 10000;
    static constexpr double maxAge = 7776000.0; // 90 days
    // The most bytes of undecodable lines one rotation keeps aside (the newest).
    static constexpr std::size_t maxBadCopyBytes = std::size_t{4} << 20;

    explicit KillLog(const std::filesystem::path& directory);

    const std::filesystem::path& url() const { return url_; }
    std::filesystem::path directory() const { return url_.parent_path(); }

    // An empty list touches nothing. Encodes everything first (a non-finite
    // cpuPercent throws before the file is touched), then one locked write.
    // Throws HavlornError (513 when the lock file or log cannot be opened or
    // is refused; the message is one line naming the file).
    void append(const std::vector<KillLogEntry>& entries) const;
    void append(const KillLogEntry& entry) const;

    // What one read found: the records at or after `since` in file order,
    // and why the log could not be read (empty when it was, or is missing).
    struct Read {
        std::vector<KillLogEntry> entries;
        std::string problem;
    };
    Read read(std::optional<Timestamp> since = std::nullopt) const;
    // read(since).entries. Never fails.
    std::vector<KillLogEntry> entries(std::optional<Timestamp> since = std::nullopt) const;

    // Drops records aged maxAge or more, then keeps the last maxEntries;
    // rewrites only when a record was dropped, after keeping its undecodable
    // lines aside (bounded; a copy that cannot be written fails the
    // rotation, which then leaves the log as it is). A log that cannot be
    // read is left alone. Throws on lock/write errors.
    void rotate(Timestamp now) const;
    // Leaves an empty log. Throws on lock/write errors.
    void clear() const;

    // Absolute repository path -> latest kill time (real kills only).
    std::map<std::string, Timestamp> lastKills(std::string_view home) const;
    // Sum of freedBytes of entries(since), saturating.
    std::uint64_t freedBytes(Timestamp since) const;

    // "time,pid,command,origin,repo,freed_bytes,signal,result,trigger" and one
    // line per record, commands masked again, RFC 4180 quoting, final LF.
    static std::string csv(const std::vector<KillLogEntry>& entries);

  private:
    std::filesystem::path url_;
};

} // namespace havlorn
