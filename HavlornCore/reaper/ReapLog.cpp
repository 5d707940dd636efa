#include "HavlornCore/reaper/ReapLog.h"

#include "HavlornLogic/shared-files/LockedFile.h"

#include <system_error>

namespace havlorn {

namespace fs = std::filesystem;

namespace {

// A note is one line whatever its text holds.
std::string oneLine(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\n' || c == '\r') c = ' ';
    return out;
}

} // namespace

void ReapLog::note(std::string_view text, Timestamp now) const noexcept {
    try {
        const std::string line = now.iso8601() + " " + oneLine(text) + "\n";
        withLockFile(lockFileName(fileName), directory_, [&](const fs::path& dir) {
            const fs::path file = dir / fileName;
            std::error_code ec;
            const auto size = fs::file_size(file, ec);
            if (!ec && size > maxBytes) {
                // Keep the newer half, from a line start on.
                if (auto bytes = readBoundedFile(file, 4 * maxBytes, /*followLinks=*/false)) {
                    std::string_view kept(*bytes);
                    kept.remove_prefix(kept.size() > maxBytes / 2 ? kept.size() - maxBytes / 2 : 0);
                    if (const auto nl = kept.find('\n'); nl != std::string_view::npos)
                        kept.remove_prefix(nl + 1);
                    atomicWrite(file, kept);
                }
            }
            appendWholeLine(file, line);
        });
    } catch (...) {
        // Lost; the reap itself is not affected.
    }
}

std::vector<std::string> ReapLog::lines() const {
    std::vector<std::string> out;
    const auto bytes = readBoundedFile(path(), 4 * maxBytes, /*followLinks=*/false);
    if (!bytes) return out;
    for (const auto line : splitLines(*bytes))
        out.emplace_back(line);
    return out;
}

} // namespace havlorn
