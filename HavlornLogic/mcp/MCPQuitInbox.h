// The MCP quit-request inbox, mcp-inbox.json in the application-support
// folder: one pretty-printed JSON array (keys ascending) of every quit
// request an agent made through the MCP server, oldest first, each with its
// status ("pending", then "confirmed", "denied" or "refused"). The `mcp`
// command enqueues; the application reads pending() and resolves. Every
// operation reads and writes under the lock of mcp-inbox.lock, and the file is
// always replaced whole by an atomic write.
// Notes are masked (SecretMasker's free text) when queued and again when
// read, so a file written before masking shows no secret either.
// The queue is bounded: asking again about a target that has a pending
// request joins that request, and at most maxPending requests wait; the
// oldest pending one is dropped (and handed back) to make room. Answered
// requests are history and stay.
// One bad request makes the whole file unreadable: pending() and resolve()
// then see an empty inbox and write nothing, and enqueue() first sets the
// unreadable file aside as mcp-inbox.json.bad-<time> so nothing an agent
// queued is destroyed, then starts a new queue.
// Thread-safe: holds only its folder; every call opens its own descriptors.
#pragma once

#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Time.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct MCPQuitRequest {
    std::string id;
    Timestamp time;
    std::string kind; // "pid", "port" or "session"
    std::optional<std::int32_t> pid;
    std::optional<std::int64_t> port;
    std::optional<std::int32_t> sessionPID; // JSON key "sessionPID"
    std::optional<std::string> note;        // masked by the server and again by the inbox
    std::string status;

    Json toJson() const;
    // id, time, kind and status required; optional keys missing or null are
    // absent; a value of the wrong type or range throws DecodeError.
    static MCPQuitRequest fromJson(const Json& value);

    bool operator==(const MCPQuitRequest&) const = default;
};

class MCPQuitInbox {
  public:
    static constexpr const char* fileName = "mcp-inbox.json";
    static constexpr std::size_t maxPending = 100;

    struct Enqueued {
        std::string id; // the new request's, or the pending one it joined
        bool joined = false;
        std::vector<MCPQuitRequest> dropped; // oldest first
    };

    explicit MCPQuitInbox(std::filesystem::path directory) : directory_(std::move(directory)) {}

    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path url() const { return directory_ / fileName; }

    // Appends the request, or joins the pending request for the same kind and
    // target. Throws the folder-creation error, HavlornError code 513 for the
    // lock file, an encoding error, the atomic write's error, or the error of
    // setting an unreadable file aside (nothing is then written).
    Enqueued enqueue(const MCPQuitRequest& request) const;
    // The requests whose status is exactly "pending", oldest first, notes
    // masked. Never fails.
    std::vector<MCPQuitRequest> pending() const noexcept;
    // Sets the status of the first request with this id; writes nothing when
    // there is none. Throws as enqueue() does.
    void resolve(const std::string& id, const std::string& status) const;

    // Where the last enqueue() set an unreadable file aside, if it did.
    const std::optional<std::filesystem::path>& lastBadCopy() const { return lastBadCopy_; }

  private:
    std::filesystem::path directory_;
    mutable std::optional<std::filesystem::path> lastBadCopy_;
};

} // namespace havlorn
