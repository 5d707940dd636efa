// The application's heartbeat for the MCP server: mcp-heartbeat.json in the
// application-support folder, one compact object {"time": ISO 8601}. The
// application rewrites it on a refresh pass once isDue says so; the `mcp`
// command judges the application running while the stamp is younger than
// freshLimit. Replaced whole by an atomic write, read without a lock (one
// writer).
// Thread-safe: stateless functions.
#pragma once

#include "HavlornLogic/foundation/Time.h"

#include <filesystem>
#include <optional>

namespace havlorn::MCPHeartbeat {

inline constexpr double freshLimit = 90.0;
inline constexpr const char* fileName = "mcp-heartbeat.json";
// A stamp this old is rewritten: a third of freshLimit, so a pass that comes
// late still finds it fresh, without a disk write on every 2 s pass.
inline constexpr double rewriteAfter = 30.0;

struct Stamp {
    Timestamp time;
    bool operator==(const Stamp&) const = default;
};

std::filesystem::path url(const std::filesystem::path& directory);
// Creates the folder when needed and replaces the file. Throws HavlornError.
void write(const std::filesystem::path& directory, Timestamp now);
// True when a pass at `now` must rewrite the stamp this run last wrote at
// `lastWritten`: never written, rewriteAfter old, or written in the future
// (the clock went back: that stamp would read as fresh long after a quit).
bool isDue(std::optional<Timestamp> lastWritten, Timestamp now) noexcept;
// True when the stamp is less than `limit` seconds old (a stamp from the
// future counts as fresh). False for a missing or unreadable file.
bool isFresh(const std::filesystem::path& directory, Timestamp now, double limit) noexcept;

} // namespace havlorn::MCPHeartbeat
