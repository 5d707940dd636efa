/*
 * Stores log entries as JSON lines and reads them back while they are fresh. Appending, reading
 * and rotating share one encoder, one decoder and one age test, so a reader and a rotation agree
 * on which entries still count. Writers hold the lock file; the reader does not take it and gives
 * an empty list when it fails.
 */
#include "HavlornLogic/mcp/MCPRequestLog.h"

#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/shared-files/LogRotation.h"

namespace havlorn {

namespace {

std::string encodeLine(const MCPLogEntry& entry) {
    std::string line = json::write(entry.toJson(), JsonStyle::CompactFieldOrder, /*escapeSlash=*/true);
    line.push_back('\n');
    return line;
}

// Broken JSON and wrong fields both end as nullopt, which entries skips and rotate judges
// unreadable. Other exceptions pass through.
std::optional<MCPLogEntry> decodeLine(std::string_view line) {
    const auto value = json::parseObject(line);
    if (!value) return std::nullopt;
    try {
        return MCPLogEntry::fromJson(*value);
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

// An entry exactly 2592000 seconds old is no longer fresh. One stamped later than now has a
// negative age and counts as fresh.
bool isFresh(const MCPLogEntry& entry, Timestamp now) { return now - entry.time < MCPRequestLog::maxAge; }

} // namespace

std::string MCPLogEntry::id() const {
    // Whole seconds only survive a write, but an entry made in memory keeps
    // its fraction: the id shows it as the stored form would read.
    const double seconds = time.secondsSince1970();
    std::string number = text::formatShortest(seconds);
    // A text of 12 becomes 12.0; one with a point or an exponent stays as it is.
    if (number.find_first_of(".e") == std::string::npos) number += ".0";
    return number + "-" + tool + "-" + summary;
}

Json MCPLogEntry::toJson() const {
    Json j = Json::object();
    j["time"] = time.iso8601();
    j["tool"] = tool;
    j["summary"] = summary;
    j["result"] = result;
    return j;
}

MCPLogEntry MCPLogEntry::fromJson(const Json& value) {
    const json::ObjectReader r(value);
    MCPLogEntry e;
    e.time = r.required<Timestamp>("time");
    e.tool = r.required<std::string>("tool");
    e.summary = r.required<std::string>("summary");
    e.result = r.required<std::string>("result");
    return e;
}

void MCPRequestLog::append(const MCPLogEntry& entry) const {
    // Encoded before the lock is taken, so a failure here writes nothing and the lock is held only
    // for the append.
    const std::string line = encodeLine(entry);
    const auto path = url();
    withLockFile(lockFileName(fileName), directory_,
                 [&](const std::filesystem::path&) { appendWholeLine(path, line); });
}

std::vector<MCPLogEntry> MCPRequestLog::entries(Timestamp now) const noexcept {
    try {
        const auto file = readStateTail(url());
        std::vector<MCPLogEntry> out;
        for (const auto line : splitLines(file.bytes)) {
            auto entry = decodeLine(line);
            if (entry && isFresh(*entry, now)) out.push_back(std::move(*entry));
        }
        return out;
    } catch (...) {
        return {};
    }
}

void MCPRequestLog::rotate(Timestamp now) const {
    LogRotation rotation;
    rotation.judge = [now](std::string_view line) {
        const auto entry = decodeLine(line);
        if (!entry) return LogRotation::Verdict::unreadable;
        return isFresh(*entry, now) ? LogRotation::Verdict::keep : LogRotation::Verdict::drop;
    };
    rotation.rewriteForUnreadable = true;
    const auto path = url();
    // The lock spans both the reading and the replacing; otherwise an append landing between them
    // would be lost with the old file.
    withLockFile(lockFileName(fileName), directory_, [&](const std::filesystem::path&) {
        // A missing log is started empty, so appends find it.
        if (rotation.rotate(path, now) == StateFileRead::Found::missing) atomicWrite(path, "");
    });
}

} // namespace havlorn
