#include "HavlornCore/reaper/ReapLog.h"

#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <system_error>

namespace havlorn {

namespace fs = std::filesystem;

std::optional<std::string> ReapLog::note(std::string_view text, Timestamp now) const noexcept {
    try {
        // One line whatever the text holds.
        const std::string line = now.iso8601() + " " + text::terminalSafe(text) + "\n";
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
        return std::nullopt;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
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
