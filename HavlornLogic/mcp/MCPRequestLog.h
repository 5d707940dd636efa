// The MCP request log, mcp-log.jsonl in the application-support folder: one
// MCPLogEntry per tool call the server handled (appended by the `mcp`
// command) and per answer the user gave in the application. Appends and
// rotations run under the lock of mcp-log.lock; entries are read back
// without the lock, only while younger than 30 days. The `mcp` command
// rotates the log when it starts, which keeps the file to 30 days.
// Thread-safe: holds only its folder; every call opens its own descriptors.
#pragma once

#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Time.h"

#include <filesystem>
#include <string>
#include <vector>

namespace havlorn {

struct MCPLogEntry {
    Timestamp time; // written to the whole second
    std::string tool;
    std::string summary;
    std::string result;

    // Seconds since 1970 in shortest form with ".0" when whole, "-", tool, "-", summary.
    std::string id() const;

    // Keys in field order: time, tool, summary, result.
    Json toJson() const;
    // All four keys required with their types; throws DecodeError.
    static MCPLogEntry fromJson(const Json& value);

    bool operator==(const MCPLogEntry&) const = default;
};

class MCPRequestLog {
  public:
    static constexpr const char* fileName = "mcp-log.jsonl";
    static constexpr double maxAge = 2592000.0; // 30 days

    explicit MCPRequestLog(std::filesystem::path directory) : directory_(std::move(directory)) {}

    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path url() const { return directory_ / fileName; }

    // Appends one compact JSON line under the lock. Throws the folder-creation
    // error, HavlornError code 513 (lock or log file cannot be opened) or the
    // write error.
    void append(const MCPLogEntry& entry) const;
    // Entries younger than maxAge, in file order; lines that do not decode
    // are skipped. A log larger than the state-file limit is read from its
    // end (the newest entries). Never fails; takes no lock.
    std::vector<MCPLogEntry> entries(Timestamp now) const noexcept;
    // When an entry is maxAge old or a line does not decode, replaces the
    // file (atomically, under the lock, through LogRotation) with the lines
    // of the younger entries, each as it was written, however large the
    // file; the lines that do not decode are first kept beside it in a
    // bounded mcp-log.jsonl.bad-<time>. A missing log becomes an empty one;
    // one that is refused (a link, another user's file) is left alone.
    // Throws; the old file then stays.
    void rotate(Timestamp now) const;

  private:
    std::filesystem::path directory_;
};

} // namespace havlorn
