/*
 * Writes reap notes to a size-limited log, reads them back, and words the outcome of a reap as one
 * line. A note is escaped first; then, under one hold of the log's lock, an oversized file is
 * trimmed and the line appended, so no other note can land between the two and be lost. Reading
 * takes no lock.
 */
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
            // The size is tested before the append, so the file may stand above maxBytes until the
            // next note trims it. When the size cannot be read, as for a missing file, trimming is
            // skipped and the append still runs.
            if (!ec && size > maxBytes) {
                // Keep the newer half, from a line start on.
                if (auto bytes = readBoundedFile(file, 4 * maxBytes, /*followLinks=*/false)) {
                    std::string_view kept(*bytes);
                    // With maxBytes at 262,144, a file of 300,000 bytes loses its first 168,928
                    // and keeps 131,072. The cut can fall inside a line, so the rest of that line
                    // is dropped next; a tail without a newline is kept whole.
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

std::string ReapLog::settingsRefusal(const std::string& notice) {
    return notice + ", so nothing is stopped (dry run)";
}

std::string ReapLog::summary(const ReapOutcome& outcome) {
    const ReapResult& result = outcome.result;
    const bool settingsUnreadable = !outcome.settingsNotice.empty();
    std::string line = settingsUnreadable ? settingsRefusal(outcome.settingsNotice) + "; " : "";
    if (result.ghosts.empty()) {
        line += result.dryRun ? "nothing would be reaped" : "nothing to reap";
        // The three outcomes differ: a session end blames the session, an empty `left` means there
        // were no ghosts, and otherwise the bare phrase stands because the list below gives the
        // reasons.
        if (result.trigger.kind == ReapTrigger::Kind::sessionEnd)
            line += ": no ghost was left by that session";
        else if (outcome.left.empty())
            line += ": no ghosts";
    } else if (result.dryRun) {
        line += (settingsUnreadable ? "would reap " : "dry run: would reap ") +
                text::formatUInt(result.ghosts.size());
    } else {
        // The first number counts reports that ended as done, the second the ghosts selected, so
        // refused or failed trees show as the difference.
        line +=
            "stopped " + text::formatInt(result.caught()) + " of " + text::formatUInt(result.ghosts.size());
        for (const auto& report : result.reports) {
            if (!report.heldPorts.empty()) line += "; " + report.heldPortsText();
            if (!report.leftRunning.empty()) line += "; left running: " + report.leftRunningText();
        }
    }
    if (outcome.otherSessions > 0)
        line += " (" +
                text::counted(static_cast<std::int64_t>(outcome.otherSessions), "ghost of another session",
                              "ghosts of other sessions") +
                ")";
    if (!outcome.left.empty()) {
        line += "; left " + text::formatUInt(outcome.left.size()) + ":";
        // With seven left, five are named with their reasons and the line ends in "; and 2 more".
        for (std::size_t i = 0; i < outcome.left.size() && i < leftInOneLine; ++i) {
            const auto& l = outcome.left[i];
            line += (i ? "; " : " ") + text::formatInt(l.pid) + " " + l.label + ": " + l.why;
        }
        if (outcome.left.size() > leftInOneLine)
            line += "; and " + text::formatUInt(outcome.left.size() - leftInOneLine) + " more";
    }
    return line;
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
