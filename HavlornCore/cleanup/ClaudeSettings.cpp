/*
 * The settings file is read in one bounded step, parsed as a JSON object and reduced to one signed
 * 64-bit day count. Every failure on that path gives none, so a caller can't tell a missing file
 * from a malformed one.
 */
#include "HavlornCore/cleanup/ClaudeSettings.h"

#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <cmath>
#include <limits>

namespace havlorn::ClaudeSettings {

namespace {

std::optional<std::string> readSmallRegularFile(const std::string& path) {
    auto bytes = readBoundedFile(path, static_cast<std::size_t>(maxBytes), /*followLinks=*/false);
    if (!bytes || bytes->empty()) return std::nullopt;
    return bytes;
}

// As a double the upper literal rounds to 2^63, one past the largest int64, so >= is needed:
// casting that value would be undefined. In range, 2.9 gives 2 and -2.9 gives -2.
std::int64_t clampToInt64(double v) {
    if (v >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(v));
}

} // namespace

std::optional<std::int64_t> cleanupPeriodDays(const std::string& configDir) {
    const auto bytes = readSmallRegularFile(configDir + "/settings.json");
    if (!bytes) return std::nullopt;
    const auto doc = json::parseObject(*bytes);
    if (!doc) return std::nullopt;
    const auto it = doc->find("cleanupPeriodDays");
    if (it == doc->end()) return std::nullopt;
    if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
    // Must come before the signed test, which also accepts unsigned values: a number above the
    // int64 maximum would otherwise be converted without the clamp.
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(u);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_float()) return clampToInt64(it->get<double>());
    return std::nullopt;
}

// Only the key and value, without braces or a comma, so it has to go inside an existing object.
std::string snippet(std::int64_t days) { return "\"cleanupPeriodDays\": " + std::to_string(days); }

} // namespace havlorn::ClaudeSettings
