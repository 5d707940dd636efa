/*
 * Stores one time stamp in a small file and judges its age when reading it back. The writing side
 * asks isDue with the time of its last write and calls write when told to; isFresh turns every
 * failure into "not fresh".
 */
#include "HavlornLogic/mcp/MCPHeartbeat.h"

#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/shared-files/LockedFile.h"

namespace havlorn::MCPHeartbeat {

std::filesystem::path url(const std::filesystem::path& directory) { return directory / fileName; }

void write(const std::filesystem::path& directory, Timestamp now) {
    folders::ensurePrivateDirectory(directory);
    Json stamp = Json::object();
    stamp["time"] = now.iso8601();
    atomicWrite(url(directory), json::write(stamp, JsonStyle::CompactFieldOrder, /*escapeSlash=*/true));
}

bool isDue(std::optional<Timestamp> lastWritten, Timestamp now) noexcept {
    if (!lastWritten) return true;
    const double age = now - *lastWritten;
    return age >= rewriteAfter || age < 0;
}

bool isFresh(const std::filesystem::path& directory, Timestamp now, double limit) noexcept {
    try {
        const auto bytes = readStateBytes(url(directory));
        if (!bytes) return false;
        const auto value = json::parseObject(*bytes);
        if (!value) return false;
        // A missing or malformed time throws and ends in the catch below.
        const auto time = json::ObjectReader(*value).required<Timestamp>("time");
        // The limit itself is excluded: with 90, an age of 89.9 is fresh and 90 is not.
        return now - time < limit;
    } catch (...) {
        return false;
    }
}

} // namespace havlorn::MCPHeartbeat
