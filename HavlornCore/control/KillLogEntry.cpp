/*
 * Builds a kill log record from a finished kill and converts it to and from one line of JSON.
 * KillLogEntry::from flattens the report, the root process and the caller's context into plain
 * fields; encodeLine writes them through toJson, and decodeLine reads them back through fromJson.
 * Optional values and empty lists are left out when writing and accepted as absent when reading,
 * so toJson and fromJson must change together. Errors surface as exceptions when encoding, while
 * decodeLine turns bad input into an empty result.
 */
#include "HavlornCore/control/KillLogEntry.h"

#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/foundation/SecretMasker.h"

#include <array>
#include <cmath>
#include <csignal>

namespace havlorn {

namespace {

// Each name's position is the numeric value of its Trigger, because both conversions below cast
// between the two. These strings are also what stands in the log file, so renaming one makes
// existing lines with the old name undecodable.
constexpr std::array<std::string_view, 6> triggerNames = {"manual", "killAll", "reaper",
                                                          "cli",    "alert",   "mcp"};

} // namespace

std::optional<KillLogEntry::Trigger> KillLogEntry::triggerFromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < triggerNames.size(); ++i)
        if (triggerNames[i] == raw) return static_cast<Trigger>(i);
    return std::nullopt;
}

std::string_view KillLogEntry::rawValue(Trigger trigger) {
    // at() throws std::out_of_range for a value beyond the table instead of reading past it.
    return triggerNames.at(static_cast<std::size_t>(trigger));
}

// Keeps the order in which the signals were sent: SIGTERM then SIGKILL gives "SIGTERM, SIGKILL", a
// bare 2 gives "SIG2", and no signals give an empty string.
std::string KillLogEntry::signalText(const std::vector<std::int32_t>& signals) {
    std::string out;
    for (const std::int32_t s : signals) {
        if (!out.empty()) out += ", ";
        if (s == SIGTERM)
            out += "SIGTERM";
        else if (s == SIGKILL)
            out += "SIGKILL";
        else
            out += "SIG" + std::to_string(s);
    }
    return out;
}

// Shortens a path under the home folder: with home "/home/u", "/home/u/src" becomes "~/src" and
// the home itself "~". KillLog::lastKills expands this form again.
std::optional<std::string> KillLogEntry::homeRelative(const std::optional<std::string>& path,
                                                      std::string_view home) {
    if (!path) return std::nullopt;
    if (*path == home) return std::string("~");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict" // GCC 12 reports a false overlap in the inlined string insert
    // The slash test keeps a sibling such as "/home/u2" from counting as inside "/home/u".
    // Checking the size first makes the index behind the prefix valid.
    if (path->size() > home.size() && path->compare(0, home.size(), home) == 0 && (*path)[home.size()] == '/')
        return "~" + path->substr(home.size());
#pragma GCC diagnostic pop
    return path;
}

KillLogEntry KillLogEntry::from(const KillReport& report, const ProcessRecord& root,
                                std::optional<std::string> origin, std::optional<std::string> repo,
                                Trigger trigger, Timestamp time, std::optional<std::string> repoPath,
                                std::optional<std::string> rule, std::optional<double> cpuPercent) {
    KillLogEntry e;
    e.time = time;
    e.pid = root.pid();
    // Falls back to the process name when the arguments could not be had, so the command still
    // says something.
    const std::vector<std::string> words = root.argv ? *root.argv : std::vector<std::string>{root.name};
    // Masks before joining, while the masker can still see where each argument begins and ends;
    // only the masked text reaches the record.
    const auto masked = SecretMasker::mask(words);
    for (std::size_t i = 0; i < masked.size(); ++i) {
        if (i > 0) e.command += ' ';
        e.command += masked[i];
    }
    e.origin = std::move(origin);
    e.repo = std::move(repo);
    e.freedBytes = report.freedBytes;
    e.signal = signalText(report.signalsSent);
    // A report yields just these three results; the dry-run and failed results that
    // KillLog::lastKills also tests for are not set here.
    switch (report.status.kind()) {
    case KillReport::Status::Kind::done:
        e.result = resultStopped;
        break;
    case KillReport::Status::Kind::partial:
        e.result = resultPartlyStopped;
        break;
    case KillReport::Status::Kind::refused:
        e.result = resultRefused;
        break;
    }
    e.trigger = trigger;
    e.repoPath = homeRelative(repoPath, folders::homeDirectory().string());
    e.rule = std::move(rule);
    e.cpuPercent = cpuPercent;
    e.heldPorts = report.heldPorts;
    // Reasons are stored as finished text, so reading the log back needs no knowledge of the
    // report's reason type.
    for (const auto& m : report.leftRunning)
        e.leftRunning.push_back({m.identity.pid, m.name, m.reason.text()});
    return e;
}

Json KillLogEntry::toJson() const {
    // JSON has no form for NaN or infinity. Checking up front makes the whole record fail rather
    // than produce a line that cannot be read back.
    if (cpuPercent && !std::isfinite(*cpuPercent))
        throw HavlornError(ErrorCode::Encoding, "cpuPercent is not a finite number");
    Json j = Json::object();
    j["time"] = time.iso8601();
    j["pid"] = pid;
    j["command"] = command;
    // An absent value gets no key at all, which differs from an empty string: that one is written
    // and comes back as present.
    if (origin) j["origin"] = *origin;
    if (repo) j["repo"] = *repo;
    j["freedBytes"] = freedBytes;
    j["signal"] = signal;
    j["result"] = result;
    j["trigger"] = std::string(rawValue(trigger));
    if (repoPath) j["repoPath"] = *repoPath;
    if (rule) j["rule"] = *rule;
    if (cpuPercent) j["cpuPercent"] = *cpuPercent;
    if (wouldFreeBytes) j["wouldFreeBytes"] = *wouldFreeBytes;
    if (!heldPorts.empty()) {
        Json held = Json::array();
        for (const PortHolder& h : heldPorts) {
            Json one = Json::object();
            one["port"] = h.port;
            // A port whose holder is unknown is written with its number alone. The name depends on
            // the pid, and fromJson demands it under the same condition.
            if (h.pid) {
                one["pid"] = *h.pid;
                one["name"] = h.name;
            }
            held.push_back(std::move(one));
        }
        j["heldPorts"] = std::move(held);
    }
    if (!leftRunning.empty()) {
        Json left = Json::array();
        for (const LeftRunning& m : leftRunning) {
            Json one = Json::object();
            one["pid"] = m.pid;
            one["name"] = m.name;
            one["reason"] = m.reason;
            left.push_back(std::move(one));
        }
        j["leftRunning"] = std::move(left);
    }
    return j;
}

std::string KillLogEntry::encodeLine() const {
    // The compact style matters because KillLog ends each record with a line feed and splits the
    // file at line ends; a record spread over several lines would not decode.
    return json::write(toJson(), JsonStyle::CompactFieldOrder, true);
}

KillLogEntry KillLogEntry::fromJson(const Json& value) {
    json::ObjectReader r(value);
    KillLogEntry e;
    e.time = r.required<Timestamp>("time");
    e.pid = r.required<std::int32_t>("pid");
    e.command = r.required<std::string>("command");
    e.origin = r.optional<std::string>("origin");
    e.repo = r.optional<std::string>("repo");
    e.freedBytes = r.required<std::uint64_t>("freedBytes");
    e.signal = r.required<std::string>("signal");
    e.result = r.required<std::string>("result");
    const auto trigger = triggerFromRawValue(r.required<std::string>("trigger"));
    // An unknown trigger rejects the whole record instead of picking a default, so KillLog::read
    // skips the line and KillLog::rotate judges it unreadable.
    if (!trigger) throw DecodeError("kill log: unknown trigger");
    e.trigger = *trigger;
    e.repoPath = r.optional<std::string>("repoPath");
    e.rule = r.optional<std::string>("rule");
    e.cpuPercent = r.optional<double>("cpuPercent");
    e.wouldFreeBytes = r.optional<std::uint64_t>("wouldFreeBytes");
    // A missing list reads as empty, matching toJson. An element that does not decode fails the
    // entire record, not just itself.
    for (const Json& one : r.optional<std::vector<Json>>("heldPorts").value_or(std::vector<Json>{})) {
        const json::ObjectReader h(one);
        PortHolder holder{h.required<std::uint16_t>("port"), h.optional<std::int32_t>("pid"), {}};
        if (holder.pid) holder.name = h.required<std::string>("name");
        e.heldPorts.push_back(std::move(holder));
    }
    for (const Json& one : r.optional<std::vector<Json>>("leftRunning").value_or(std::vector<Json>{})) {
        const json::ObjectReader m(one);
        e.leftRunning.push_back({m.required<std::int32_t>("pid"), m.required<std::string>("name"),
                                 m.required<std::string>("reason")});
    }
    return e;
}

std::optional<KillLogEntry> KillLogEntry::decodeLine(std::string_view line) {
    auto value = json::parseObject(line);
    if (!value) return std::nullopt;
    try {
        return fromJson(*value);
    } catch (const HavlornError&) {
        return std::nullopt;
    }
}

} // namespace havlorn
