#include "HavlornLogic/agent-events/AgentEventInbox.h"

#include "HavlornLogic/shared-files/LockedFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

namespace havlorn {

namespace {

// JSON Lines records: compact in field order, "/" escaped as the platform's
// encoder writes it (readers accept both forms).
std::string encodeLine(const AgentEvent& event) {
    std::string line = json::write(toJson(event), JsonStyle::CompactFieldOrder, /*escapeSlash=*/true);
    line.push_back('\n');
    return line;
}

std::optional<AgentEvent> decodeLine(std::string_view line) {
    const auto value = json::parseObject(line);
    if (!value) return std::nullopt;
    try {
        return agentEventFromJson(*value);
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

// The lines a drain at `now` would still deliver, each with its line feed.
std::string deliverable(std::string_view bytes, Timestamp now) {
    std::string kept;
    for (const auto line : splitLines(bytes)) {
        const auto event = decodeLine(line);
        if (!event || now - event->time >= AgentEventInbox::staleAfter) continue;
        kept.append(line);
        kept.push_back('\n');
    }
    return kept;
}

// The size of a regular file at path (not through a link), else 0.
std::uint64_t regularSize(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

// Under the lock: appends the line unless the inbox is over maxBytes even
// without what no drain would deliver as of `now`.
bool appendIfRoom(const std::filesystem::path& path, std::string_view line, Timestamp now,
                  std::uint64_t maxBytes) {
    if (regularSize(path) > maxBytes) {
        // A file that is not Havlorn's own is left to the append, which refuses it.
        if (auto read = readStateFile(path); read.found == StateFileRead::Found::read) {
            const std::string kept = deliverable(read.bytes, now);
            if (kept.size() != read.bytes.size()) atomicWrite(path, kept);
            if (kept.size() > maxBytes) return false;
        }
    }
    appendWholeLine(path, line);
    return true;
}

constexpr const char* kLostKey = "lost";

std::uint64_t lostCount(const std::filesystem::path& path) {
    const auto bytes = readStateBytes(path);
    if (!bytes) return 0;
    const auto value = json::parseObject(*bytes);
    if (!value) return 0;
    try {
        return json::ObjectReader(*value).required<std::uint64_t>(kLostKey);
    } catch (const DecodeError&) {
        return 0;
    }
}

} // namespace

AgentEventInbox::Full::Full()
    : HavlornError(ErrorCode::FileWriteOutOfSpace,
                   "Havlorn's agent-event inbox is full, so the event was not kept") {}

AgentEventInbox::AgentEventInbox(std::filesystem::path directory, std::uint64_t maxBytes)
    : directory_(std::move(directory)), maxBytes_(maxBytes) {}

std::filesystem::path AgentEventInbox::url() const { return directory_ / fileName; }

std::filesystem::path AgentEventInbox::lockUrl() const { return directory_ / lockFileName(fileName); }

bool AgentEventInbox::tryAppend(const AgentEvent& event) const {
    // Encode before touching the disk: an encoding failure leaves nothing behind.
    const std::string line = encodeLine(event);
    const auto path = url();
    return withLockFile(lockFileName(fileName), directory_, [&](const std::filesystem::path&) {
        return appendIfRoom(path, line, event.time, maxBytes_);
    });
}

void AgentEventInbox::append(const AgentEvent& event) const {
    const std::string line = encodeLine(event);
    const auto path = url();
    const bool kept = withLockFile(lockFileName(fileName), directory_, [&](const std::filesystem::path& dir) {
        if (appendIfRoom(path, line, event.time, maxBytes_)) return true;
        const auto lost = dir / lostFileName;
        Json count = Json::object();
        count[kLostKey] = lostCount(lost) + 1;
        atomicWrite(lost, json::write(count, JsonStyle::CompactFieldOrder, false) + "\n");
        return false;
    });
    if (!kept) throw Full();
}

bool AgentEventInbox::looksFull() const { return regularSize(url()) > maxBytes_; }

bool AgentEventInbox::hasEvents() const {
    // The entry itself: a link is no inbox, whatever it points to.
    struct stat st {};
    return regularSize(url()) > 0 || ::lstat((directory_ / lostFileName).c_str(), &st) == 0;
}

std::vector<AgentEvent> AgentEventInbox::drain(Timestamp now, std::uint64_t* lost) const noexcept {
    if (lost) *lost = 0;
    std::string bytes;
    try {
        const auto path = url();
        bytes = withLockFile(lockFileName(fileName), directory_, [&](const std::filesystem::path& dir) {
            if (lost) {
                // Taken only once it is gone, so a count is told once.
                const auto lostPath = dir / lostFileName;
                const std::uint64_t count = lostCount(lostPath);
                if (::unlink(lostPath.c_str()) == 0) *lost = count;
            }
            auto content = readStateBytes(path);
            if (!content || content->empty()) return std::string();
            // Empty the file before decoding: each event leaves in one drain
            // only, and bad or stale lines leave with it.
            atomicWrite(path, "");
            return std::move(*content);
        });
    } catch (...) {
        return {};
    }

    std::vector<AgentEvent> events;
    try {
        for (const auto line : splitLines(bytes)) {
            auto event = decodeLine(line);
            if (event && now - event->time < staleAfter) events.push_back(std::move(*event));
        }
    } catch (...) {
        // Out of memory while decoding: what was decoded is still delivered.
    }
    return events;
}

} // namespace havlorn
