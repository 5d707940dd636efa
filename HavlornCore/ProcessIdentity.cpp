#include "HavlornCore/ProcessIdentity.h"

#include <charconv>

namespace havlorn {

std::string ProcessIdentity::description() const {
    char buf[48];
    auto r = std::to_chars(buf, buf + sizeof buf, pid);
    *r.ptr++ = '@';
    r = std::to_chars(r.ptr, buf + sizeof buf, startTime);
    return std::string(buf, r.ptr);
}

Timestamp ProcessIdentity::startDate() const {
    // Start times beyond the int64 range cannot come from a kernel; clamp
    // rather than wrap into the past.
    constexpr std::uint64_t maxMicros = static_cast<std::uint64_t>(INT64_MAX);
    return Timestamp::fromMicrosSince1970(
        static_cast<std::int64_t>(startTime > maxMicros ? maxMicros : startTime));
}

} // namespace havlorn
