// `havlorn stop [--idle] [--min-age DURATION] [--dry-run]`: stops the user's
// idle dev servers that have run at least the minimum age (45 minutes unless
// given: seconds, or a number with s, m or h). Protected ones are listed and
// left alone. It always asks first at the terminal on standard input;
// without a terminal it says so on standard error, exits 1 and stops
// nothing. --dry-run lists what would stop and asks nothing. Each confirmed
// server's tree is stopped by the tree killer (fresh checks, SIGTERM, the
// settings' grace period, SIGKILL) and logged in the kill log with trigger
// "cli". The JSON report goes to standard output, the prompt and the
// outcomes to standard error. Once the user was asked (or could not be) every
// row carries its outcome, a declined or unasked one included, and the
// summary counts only what stopped and frees only ports nothing listens on
// after the stop (one still held names its holder, and that server counts as
// not stopped); a member the stop passed over that runs on (another user's,
// a protected one) is named with why in the row and the summary. Exit 1 when
// any server was not stopped for any other reason than the user's no. Names
// go to the terminal escaped.
#include "cli/Command.h"
#include "cli/LiveDevServers.h"

#include "HavlornCore/control/KillLog.h"
#include "HavlornCore/control/TreeKiller.h"
#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/reports/CLIReports.h"
#include "HavlornLogic/sessions/IdleStop.h"
#include "HavlornLogic/sessions/StopConfirm.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <unistd.h>
#include <unordered_map>

namespace havlorn::cli {

namespace {

constexpr std::string_view kUsage =
    "usage: havlorn stop [--idle] [--min-age SECONDS|<n>s|<n>m|<n>h] [--dry-run]\n"
    "  Stops your dev servers that have run at least the minimum age (default 45m),\n"
    "  after asking at the terminal, and logs each stop in killlog.jsonl.\n"
    "  --dry-run   list what would stop; ask nothing, stop nothing\n"
    "  The JSON report goes to standard output.";

std::optional<double> parseDuration(std::string_view text) {
    double scale = 1;
    if (!text.empty()) {
        switch (text.back()) {
        case 's':
            scale = 1;
            text.remove_suffix(1);
            break;
        case 'm':
            scale = 60;
            text.remove_suffix(1);
            break;
        case 'h':
            scale = 3600;
            text.remove_suffix(1);
            break;
        default:
            break;
        }
    }
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size() ||
        !std::isfinite(value) || value < 0 || value * scale > 1e12)
        return std::nullopt;
    return value * scale;
}

std::optional<std::string> readAnswer() {
    std::string line;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, stdin)) {
        line += buffer;
        if (!line.empty() && line.back() == '\n') return line;
    }
    if (line.empty()) return std::nullopt;
    return line;
}

std::string describe(const IdleRow& row) {
    std::string text = "  " + text::formatInt(row.pid) + "  " + text::terminalSafe(row.name);
    if (!row.ports.empty()) {
        text += "  port";
        if (row.ports.size() > 1) text += "s";
        for (std::size_t i = 0; i < row.ports.size(); ++i)
            text += (i ? ", " : " ") + text::formatInt(row.ports[i]);
    }
    text += "  up " + text::formatInt(row.uptimeSeconds / 60) + " min  " +
            ByteCountFormatter::memoryString(row.memoryBytes);
    if (row.protectedReason) text += "  (" + text::terminalSafe(*row.protectedReason) + ")";
    return text;
}

// The user's own dev servers as idle candidates. While protected.json cannot
// be read, every one is shown as protected: nothing is stopped on the
// built-in rules alone.
std::vector<IdleCandidate> candidates(const LiveDevServers& live, const LiveDevServers::Look& look) {
    const auto projects = live.projects(look);
    const bool refuse = live.protection().mustRefuseStopping();
    std::vector<IdleCandidate> out;
    for (const auto& s : look.servers) {
        if (!s.ownedByCurrentUser || !s.identity || !s.pid) continue;
        const auto project = projects.find(*s.pid);
        std::optional<std::string> protectedReason;
        if (refuse)
            protectedReason = ProtectedRulesLoader::refusalMessage();
        else if (s.protection)
            protectedReason = s.protection->label();
        out.push_back(IdleCandidate{
            *s.pid, s.ports, s.name,
            project == projects.end() ? std::nullopt : std::optional<std::string>(project->second),
            look.snapshot.takenAt - s.identity->startDate(), s.footprint, true, protectedReason});
    }
    return out;
}

void printPlan(const IdleDocument& report) {
    std::cerr << "These idle processes would stop:\n";
    for (const auto& row : report.stop)
        std::cerr << describe(row) << "\n";
    if (!report.skipped.empty()) {
        std::cerr << "Left alone:\n";
        for (const auto& row : report.skipped)
            std::cerr << describe(row) << "\n";
    }
    std::cerr << report.summary << "\n";
}

constexpr std::string_view kStopped = "stopped";
constexpr std::string_view kChanged = "not stopped (it changed since the list was made)";

// The server ended before this stop reached it (another stop, or itself):
// gone, or exited with its parent yet to collect it. Not logged.
bool endedBefore(const KillReport& report) {
    const auto& reason = report.status.refusal();
    return reason && (reason->kind() == SkipReason::Kind::gone || reason->kind() == SkipReason::Kind::zombie);
}

std::string outcomeText(const KillReport& report) {
    const std::string leftRunning =
        report.leftRunning.empty() ? std::string() : "left running: " + report.leftRunningText();
    switch (report.status.kind()) {
    case KillReport::Status::Kind::done:
        return leftRunning.empty() ? std::string(kStopped) : "stopped, but " + leftRunning;
    case KillReport::Status::Kind::partial:
        if (report.portsOnlyHeld())
            return "stopped, but " + report.heldPortsText() + (leftRunning.empty() ? "" : "; " + leftRunning);
        return "partly stopped (some processes survived)" + (leftRunning.empty() ? "" : "; " + leftRunning);
    case KillReport::Status::Kind::refused:
        break;
    }
    const auto& reason = report.status.refusal();
    if (endedBefore(report)) return "already gone";
    if (reason && reason->protection()) return "left alone: " + reason->protection()->label();
    return std::string(kChanged);
}

// What the stop did, row by row, and what it freed: only servers that
// stopped count, and only ports nothing listens on after the stop.
struct StopResult {
    std::unordered_map<std::int32_t, std::string> outcomes; // by pid
    std::size_t stopped = 0;
    std::uint64_t freedBytes = 0;
    std::vector<std::uint16_t> freedPorts;
    // "Port 8000 is still held by ….", "Left running: … (pid 4321), owned by another user."
    std::vector<std::string> held;
    bool allStopped = true;

    // Without a report the server was not stopped. A stopped one may leave
    // members running that a stop never signals (another user's, protected):
    // it still counts, and its sentence names them.
    void record(const IdleCandidate& candidate, const std::string& outcome,
                const KillReport* report = nullptr) {
        outcomes[candidate.pid] = outcome;
        const bool done = report && report->status.kind() == KillReport::Status::Kind::done;
        if (done)
            ++stopped;
        else
            allStopped = false;
        if (done || (report && report->portsOnlyHeld()))
            for (const std::uint16_t port : candidate.ports)
                if (!report->stillHeld(port)) freedPorts.push_back(port);
        if (report && !report->heldPorts.empty()) held.push_back(report->heldPortsSentence());
        if (report && !report->leftRunning.empty()) held.push_back(report->leftRunningSentence());
    }

    // "Stopped 1 of 2, freeing 40.0 MB and port 8000." or "Nothing was
    // stopped.", then a sentence for each server whose ports are still held
    // or that left members running.
    std::string summary(std::size_t planned) const {
        std::vector<std::uint16_t> ports = freedPorts;
        std::sort(ports.begin(), ports.end());
        ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
        std::string text = "Nothing was stopped.";
        if (stopped > 0 || freedBytes > 0 || !ports.empty()) {
            text = "Stopped " + text::formatUInt(stopped) + " of " + text::formatUInt(planned);
            std::string freed;
            if (freedBytes > 0) freed = ByteCountFormatter::memoryString(freedBytes);
            if (!ports.empty()) {
                if (!freed.empty()) freed += " and ";
                freed += ports.size() == 1 ? "port" : "ports";
                for (std::size_t i = 0; i < ports.size(); ++i)
                    freed += (i ? ", " : " ") + text::formatUInt(ports[i]);
            }
            if (!freed.empty()) text += ", freeing " + freed;
            text += ".";
        }
        for (const std::string& sentence : held)
            text += " " + sentence;
        return text;
    }
};

// Stops each planned server through the tree killer against a fresh
// snapshot and logs every kill once, after it.
StopResult stopAll(LiveDevServers& live, const LiveDevServers::Look& listed, const IdlePlan& plan) {
    StopResult result;
    const auto fresh = live.look();
    // The rules may have become unreadable while the user was asked.
    if (live.protection().mustRefuseStopping()) {
        std::cerr << "havlorn stop: " << ProtectedRulesLoader::refusalMessage() << "\n";
        for (const auto& candidate : plan.stop)
            result.record(candidate, "not stopped: " + ProtectedRulesLoader::refusalMessage());
        return result;
    }
    const TreeKiller killer = TreeKiller::system(live.protection().list(), live.context(), live.appSupport());
    const KillOptions options(live.settings().gracePeriod);
    const KillLog log(live.appSupport());
    for (const auto& candidate : plan.stop) {
        const auto server = std::find_if(listed.servers.begin(), listed.servers.end(),
                                         [&](const DevServer& s) { return s.pid == candidate.pid; });
        if (server == listed.servers.end() || !server->identity) {
            result.record(candidate, std::string(kChanged));
            continue;
        }
        const std::optional<std::string> repoPath = server->repo ? server->repo->repoPath() : std::nullopt;
        const KillReport report =
            killer.kill(*server->identity, fresh.snapshot, server->ports, repoPath, options);
        const std::string outcome = outcomeText(report);
        std::cerr << "  " << text::formatInt(candidate.pid) << "  " << text::terminalSafe(candidate.name)
                  << ": " << text::terminalSafe(outcome) << "\n";
        result.record(candidate, outcome, &report);
        // Partly stopped trees free what did stop; refused ones report nothing.
        result.freedBytes = report.freedBytes > UINT64_MAX - result.freedBytes
                                ? UINT64_MAX
                                : result.freedBytes + report.freedBytes;
        if (endedBefore(report)) continue;

        const ProcessRecord* now = fresh.snapshot[candidate.pid];
        const ProcessRecord* then = listed.snapshot[candidate.pid];
        const ProcessRecord& root = now && now->identity == *server->identity ? *now : *then;
        const std::optional<std::string> repo =
            server->repo ? std::optional<std::string>(server->repo->folderName()) : std::nullopt;
        std::optional<std::string> origin;
        for (const auto& ghost : listed.ghosts.ghosts)
            if (ghost.root.identity == *server->identity) origin = ghost.origin.label();
        try {
            log.append(KillLogEntry::from(report, root, origin, repo, KillLogEntry::Trigger::cli,
                                          Timestamp::now(), repoPath));
        } catch (const std::exception& e) {
            std::cerr << "havlorn stop: the kill log could not be written: " << text::terminalSafe(e.what())
                      << "\n";
            result.allStopped = false;
        }
    }
    return result;
}

int runStop(const std::vector<std::string>& args) {
    double minimumAge = IdleStop::defaultMinimumAge;
    bool dryRun = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::optional<std::string> value;
        if (arg == "--idle") continue;
        if (arg == "--dry-run") {
            dryRun = true;
            continue;
        }
        if (arg == "--min-age" && i + 1 < args.size()) {
            value = args[++i];
        } else if (arg.rfind("--min-age=", 0) == 0) {
            value = arg.substr(10);
        } else if (arg != "--min-age") {
            std::cerr << "havlorn stop: unexpected " << text::terminalSafe(arg) << "\n" << kUsage << "\n";
            return kExitUsage;
        }
        const auto parsed = value ? parseDuration(*value) : std::nullopt;
        if (!parsed) {
            std::cerr << "havlorn stop: --min-age needs a duration such as 2700, 45m or 1h\n";
            return kExitUsage;
        }
        minimumAge = *parsed;
    }

    std::optional<LiveDevServers> live;
    try {
        live.emplace(folders::appSupportDirectory(), folders::homeDirectory().string(), "stop");
    } catch (const std::exception& e) {
        std::cerr << "havlorn stop: " << text::terminalSafe(e.what()) << "\n";
        return kExitFailure;
    }
    const auto look = live->look();
    const IdlePlan plan = IdleStop::select(candidates(*live, look), minimumAge);
    IdleDocument report(plan, minimumAge);
    if (plan.stop.empty() || dryRun) {
        if (!plan.stop.empty()) printPlan(report);
        std::cout << CLIReports::encode(report) << std::endl;
        return std::cout ? kExitOK : kExitFailure;
    }

    const bool isTTY = ::isatty(STDIN_FILENO) == 1;
    std::optional<std::string> answer;
    if (isTTY) {
        printPlan(report);
        std::cerr << "Stop them? [y/N] " << std::flush;
        answer = readAnswer();
    }
    // Unasked or declined, the report still says what became of each row.
    const auto nothingStopped = [&](std::string_view outcome, int exitCode) {
        for (auto& row : report.stop)
            row.outcome = std::string(outcome);
        report.summary = StopResult().summary(report.stop.size());
        std::cout << CLIReports::encode(report) << std::endl;
        return std::cout ? exitCode : kExitFailure;
    };
    switch (StopConfirm::decide(isTTY, answer)) {
    case StopConfirm::Decision::needsTTY:
        std::cerr << "havlorn stop: stopping needs your confirmation at a terminal; nothing was stopped.\n";
        return nothingStopped("not stopped (no terminal to confirm at)", kExitFailure);
    case StopConfirm::Decision::declined:
        std::cerr << "Nothing was stopped.\n";
        return nothingStopped("not stopped (you answered no)", kExitOK);
    case StopConfirm::Decision::proceed:
        break;
    }
    const StopResult result = stopAll(*live, look, plan);
    for (auto& row : report.stop)
        row.outcome = result.outcomes.at(row.pid);
    report.summary = result.summary(report.stop.size());
    std::cout << CLIReports::encode(report) << std::endl;
    return result.allStopped && std::cout ? kExitOK : kExitFailure;
}

const CommandRegistrar registrar({"stop", "stop idle dev servers after asking (JSON report)", &runStop,
                                  kUsage});

} // namespace
} // namespace havlorn::cli
