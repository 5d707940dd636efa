#include "HavlornCore/process/ProcessIdentity.h"

#include <string>

namespace havlorn {

std::string ProcessIdentity::description() const {
    // Integers only, so std::to_string is locale independent here.
    return std::to_string(pid) + "@" + std::to_string(startTime);
}

Timestamp ProcessIdentity::startDate() const {
    // Start times beyond the int64 range cannot come from a kernel; clamp
    // rather than wrap into the past.
    constexpr std::uint64_t maxMicros = static_cast<std::uint64_t>(INT64_MAX);
    return Timestamp::fromMicrosSince1970(
        static_cast<std::int64_t>(startTime > maxMicros ? maxMicros : startTime));
}

} // namespace havlorn
