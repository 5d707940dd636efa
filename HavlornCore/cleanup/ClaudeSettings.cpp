#include "HavlornCore/cleanup/ClaudeSettings.h"

#include "HavlornLogic/foundation/Json.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>

namespace havlorn::ClaudeSettings {

namespace {

std::optional<std::string> readSmallRegularFile(const std::string& path) {
    struct stat before {};
    if (::lstat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode) || before.st_size > maxBytes)
        return std::nullopt;
    // O_NONBLOCK: a FIFO swapped in after the lstat must not block the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closer{fd};
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != before.st_dev ||
        opened.st_ino != before.st_ino || opened.st_size > maxBytes)
        return std::nullopt;
    std::string bytes;
    char buffer[8192];
    while (bytes.size() < static_cast<std::size_t>(maxBytes)) {
        const std::size_t want = std::min(sizeof buffer, static_cast<std::size_t>(maxBytes) - bytes.size());
        const ssize_t n = ::read(fd, buffer, want);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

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

std::string snippet(std::int64_t days) { return "\"cleanupPeriodDays\": " + std::to_string(days); }

} // namespace havlorn::ClaudeSettings
