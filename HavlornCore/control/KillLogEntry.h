// One line of killlog.jsonl: a tree that was quit, refused, or only recorded
// by a reaper dry run. The line is a contract with the command-line tool:
// compact JSON, keys in field order, "\/" inside texts, `time` in whole
// seconds with "Z" (a fractional time does not decode), optional fields left
// out. Built by the application and the reaper (from a KillReport or
// memberwise), read by the summaries. Thread-safe: plain value.
#pragma once

#include "HavlornCore/control/KillReport.h"
#include "HavlornCore/process/ProcessRecord.h"
#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn {

struct KillLogEntry {
    enum class Trigger { manual, killAll, reaper, cli, alert, mcp };
    static std::optional<Trigger> triggerFromRawValue(std::string_view raw);
    static std::string_view rawValue(Trigger trigger);

    Timestamp time;
    std::int32_t pid = 0;
    std::string command;
    std::optional<std::string> origin;
    std::optional<std::string> repo;
    std::uint64_t freedBytes = 0;
    std::string signal;
    std::string result;
    Trigger trigger = Trigger::manual;
    std::optional<std::string> repoPath;
    std::optional<std::string> rule;
    std::optional<double> cpuPercent;
    std::optional<std::uint64_t> wouldFreeBytes;
    // The tree's ports something still listened on after the kill, with the
    // holders; left out of the line when empty.
    std::vector<PortHolder> heldPorts;
    // The members the kill passed over that run on, with why ("owned by
    // another user", a protection's label in lower case); left out when empty.
    struct LeftRunning {
        std::int32_t pid = 0;
        std::string name;
        std::string reason;
        bool operator==(const LeftRunning&) const = default;
    };
    std::vector<LeftRunning> leftRunning;

    static constexpr std::string_view resultStopped = "stopped";
    static constexpr std::string_view resultPartlyStopped = "partly stopped";
    static constexpr std::string_view resultRefused = "refused";
    static constexpr std::string_view resultDryRun = "dry run";
    // A stop that was asked for and did not happen (a container the engine
    // would not stop): logged, but nothing was freed.
    static constexpr std::string_view resultFailed = "failed";

    bool isDryRun() const { return result == resultDryRun; }

    // The record of one tree kill: signals by name ("SIGTERM, SIGKILL"), the
    // verdict as a result text, the root's masked argv (its name without
    // argv) as the command, repoPath home-relative to the current user's
    // home, the report's held ports and the members it left running.
    static KillLogEntry from(const KillReport& report, const ProcessRecord& root,
                             std::optional<std::string> origin, std::optional<std::string> repo,
                             Trigger trigger, Timestamp time,
                             std::optional<std::string> repoPath = std::nullopt,
                             std::optional<std::string> rule = std::nullopt,
                             std::optional<double> cpuPercent = std::nullopt);
    // "SIGTERM", "SIGKILL", else "SIG<n>"; joined with ", ".
    static std::string signalText(const std::vector<std::int32_t>& signals);
    // home itself -> "~", home + "/x" -> "~/x", anything else unchanged.
    static std::optional<std::string> homeRelative(const std::optional<std::string>& path,
                                                   std::string_view home);

    // Keys in field order, a held port as {"port","pid","name"} (pid and
    // name left out when unknown), a member left running as
    // {"pid","name","reason"}; time truncated to whole seconds. Throws
    // HavlornError(Encoding) for a cpuPercent that is not finite.
    Json toJson() const;
    // One line without the line feed.
    std::string encodeLine() const;
    // Strict: throws DecodeError for a missing required key, a wrong type, an
    // unknown trigger or a time that is not whole-second internet date-time.
    static KillLogEntry fromJson(const Json& value);
    static std::optional<KillLogEntry> decodeLine(std::string_view line);

    bool operator==(const KillLogEntry&) const = default;
};

} // namespace havlorn
