// ActivityRule: dates a project folder by its latest sign of life (git's
// HEAD, index, logs/HEAD and FETCH_HEAD, the folder itself, its first 1000
// entries one level deep, the last time a live process was seen in it) and
// calls it active or stale against the stale limit. Item building applies it
// to every project folder of a scan.
// Thread-safe: pure functions of their arguments and the file system.
#pragma once

#include "HavlornCore/disk/DiskItem.h"
#include "HavlornLogic/foundation/Time.h"

#include <cstdint>
#include <optional>
#include <string>

namespace havlorn::ActivityRule {

// At most this many entries of the project's listing are dated.
inline constexpr std::size_t listingLimit = 1000;

std::optional<Timestamp> lastTouched(const std::string& project, std::optional<Timestamp> lastSeenLive);

// Stale when older than staleDays × 86,400 s (exactly the limit is active);
// unknown when nothing could be dated.
ProjectActivity classify(const std::string& project, std::int64_t staleDays, std::optional<Timestamp> lastSeenLive,
                         Timestamp now);

} // namespace havlorn::ActivityRule
