#include "HavlornLogic/mcp/MCPRequestLog.h"

#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/shared-files/LockedFile.h"

namespace havlorn {

namespace {

std::string encodeLine(const MCPLogEntry& entry) {
    std::string line = json::write(entry.toJson(), JsonStyle::CompactFieldOrder, /*escapeSlash=*/true);
    line.push_back('\n');
    return line;
}

std::vector<MCPLogEntry> decodeFresh(std::string_view bytes, Timestamp now) {
    std::vector<MCPLogEntry> out;
    for (const auto line : splitLines(bytes)) {
        const auto value = json::parseObject(line);
        if (!value) continue;
        try {
            auto entry = MCPLogEntry::fromJson(*value);
            if (now - entry.time < MCPRequestLog::maxAge) out.push_back(std::move(entry));
        } catch (const DecodeError&) {
        }
    }
    return out;
}

} // namespace

std::string MCPLogEntry::id() const {
    // Whole seconds only survive a write, but an entry made in memory keeps
    // its fraction: the id shows it as the stored form would read.
    const double seconds = time.secondsSince1970();
    std::string number = text::formatShortest(seconds);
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
    const std::string line = encodeLine(entry);
    const auto path = url();
    withLockFile(lockFileName(fileName), directory_,
                 [&](const std::filesystem::path&) { appendWholeLine(path, line); });
}

std::vector<MCPLogEntry> MCPRequestLog::entries(Timestamp now) const noexcept {
    try {
        const auto bytes = readStateBytes(url());
        if (!bytes) return {};
        return decodeFresh(*bytes, now);
    } catch (...) {
        return {};
    }
}

void MCPRequestLog::rotate(Timestamp now) const {
    const auto path = url();
    withLockFile(lockFileName(fileName), directory_, [&](const std::filesystem::path&) {
        const auto bytes = readStateBytes(path);
        std::string content;
        if (bytes) {
            for (const auto& entry : decodeFresh(*bytes, now))
                content += encodeLine(entry);
        }
        atomicWrite(path, content);
    });
}

} // namespace havlorn
