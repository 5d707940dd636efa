/*
 * Scans the io file of one process line by line for a single counter and gives nothing when the
 * file, the line or its number cannot be read, so a caller can tell that from a real 0.
 */
#include "HavlornCore/control/linux/ProcIoWrites.h"

#include "HavlornLogic/shared-files/LockedFile.h"

#include <charconv>
#include <string>
#include <string_view>

namespace havlorn::ProcIoWrites {

namespace {
// io is seven short lines; anything larger is not the kernel's.
constexpr std::size_t kIOLimit = 4096;
constexpr std::string_view kKey = "write_bytes:";
} // namespace

std::optional<std::uint64_t> writeBytes(std::int32_t pid, const std::filesystem::path& procRoot) {
    const auto text = readBoundedFile(procRoot / std::to_string(pid) / "io", kIOLimit, true);
    if (!text) return std::nullopt;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // The key must open the line, so cancelled_write_bytes does not match.
        if (!line.starts_with(kKey)) continue;
        line.remove_prefix(kKey.size());
        // from_chars skips no white space, so the padding has to go first.
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        std::uint64_t value = 0;
        const auto [ptr, error] = std::from_chars(line.data(), line.data() + line.size(), value);
        // A number too large for 64 bits also ends here.
        if (error != std::errc() || ptr == line.data()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

} // namespace havlorn::ProcIoWrites
