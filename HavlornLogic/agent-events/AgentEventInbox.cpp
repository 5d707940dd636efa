#include "HavlornLogic/agent-events/AgentEventInbox.h"

#include "HavlornLogic/shared-files/LockedFile.h"

#include <sys/stat.h>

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

} // namespace

AgentEventInbox::AgentEventInbox(std::filesystem::path directory, std::uint64_t maxBytes)
    : directory_(std::move(directory)), maxBytes_(maxBytes) {}

std::filesystem::path AgentEventInbox::url() const { return directory_ / fileName; }

std::filesystem::path AgentEventInbox::lockUrl() const { return directory_ / lockFileName(fileName); }

void AgentEventInbox::append(const AgentEvent& event) const {
    // Encode before touching the disk: an encoding failure leaves nothing behind.
    const std::string line = encodeLine(event);
    const auto path = url();
    withLockFile(lockFileName(fileName), directory_,
                 [&](const std::filesystem::path&) { appendWholeLine(path, line, maxBytes_); });
}

bool AgentEventInbox::hasEvents() const {
    // The entry itself: a link is no inbox, whatever it points to.
    struct stat st {};
    return ::lstat(url().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

std::vector<AgentEvent> AgentEventInbox::drain(Timestamp now) const noexcept {
    std::string bytes;
    try {
        const auto path = url();
        bytes = withLockFile(lockFileName(fileName), directory_, [&](const std::filesystem::path&) {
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
