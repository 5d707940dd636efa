/*
 * Takes one look at the machine and turns it into report documents and stop verdicts. look()
 * gathers servers, ghosts, listeners and the process snapshot, then adds the agent sessions; the
 * const methods read that Look without scanning again, so reports made from the same Look describe
 * the same moment. Protection rules and the current user's context are not part of the Look: they
 * are asked of live_ at the time of the call. ports() labels its rows through protectionLabel(),
 * while safety() goes through facts(), which keeps the kind of reason apart for SafetyGate.
 */
#include "cli/LiveMachine.h"

#include "HavlornLogic/foundation/SecretMasker.h"

#include <algorithm>
#include <utility>

namespace havlorn::cli {

namespace fs = std::filesystem;

namespace {

// Shown while protected.json exists but cannot be read: nothing may be
// stopped on the built-in rules alone.
constexpr const char* kRulesUnreadable = "Your protection rules can't be read right now";

} // namespace

LiveMachine::LiveMachine(fs::path appSupport, std::string home, std::string_view command,
                         bool looksRepeatedly)
    : live_(std::move(appSupport), std::move(home), command, looksRepeatedly) {}

std::optional<std::string> LiveMachine::takeNotice() { return live_.takeNotice(); }

LiveMachine::Look LiveMachine::look() {
    // The base part must be filled first, because the sessions are worked out from it.
    Look look{live_.look(), {}};
    look.sessions = live_.sessions(look);
    return look;
}

std::optional<std::string> LiveMachine::protectionLabel(const ProcessRecord& record, const Look& look) const {
    // Comes before the rule lookup, so while the rules are unreadable every record gets this
    // label, even one that no built-in rule covers.
    if (live_.protection().mustRefuseStopping()) return std::string(kRulesUnreadable);
    const auto it = look.portsByPid.find(record.pid());
    // A process missing from portsByPid is not an error: it is judged with an empty port list.
    const ProtectionSubject subject(
        record, it == look.portsByPid.end() ? std::vector<std::uint16_t>{} : it->second, std::nullopt);
    const auto reason = live_.protection().list().reason(subject, live_.context());
    if (!reason) return std::nullopt;
    return reason->label();
}

StatusDocument LiveMachine::status(const Look& look) const {
    // What quitting the unprotected ghosts would free: the app's own tally.
    const auto ghosts = GhostTotals::of(look.ghosts.ghosts);
    const auto devServers = DevServerList::ownCount(look.servers);
    return CLIReports::status(static_cast<std::int64_t>(ghosts.count), static_cast<std::int64_t>(devServers),
                              static_cast<std::int64_t>(look.sessions.size()), ghosts.bytes, ghosts.ports);
}

PortsDocument LiveMachine::ports(const Look& look) const {
    const auto projects = live_.projects(look);
    std::vector<CLIReports::ListenerRow> rows;
    // A process gives one row per port: listening on 3000 and 3001 yields two rows with the same
    // pid, project and label. A listener whose record is not in the snapshot is left out.
    for (const auto& l : look.listening) {
        const auto* record = look.snapshot[l.identity.pid];
        if (!record) continue;
        const auto label = protectionLabel(*record, look);
        const auto project = projects.find(l.identity.pid);
        const auto projectName =
            project == projects.end() ? std::nullopt : std::optional<std::string>(project->second);
        for (const auto port : l.ports)
            rows.push_back({port, l.identity.pid, record->name, projectName, true, label});
    }
    const std::uint32_t me = live_.context().currentUID;
    for (const auto& f : look.foreign) {
        const auto holder = DevServerList::holder(f, me);
        // Without a pid there is no process to name, so the row shows the user's name instead. The
        // project stays empty for these rows.
        rows.push_back({f.port, f.pid, f.pid ? f.processName : f.userName, std::nullopt,
                        holder.ownedByCurrentUser, holder.reason.label()});
    }
    return CLIReports::ports(rows);
}

AgentsDocument LiveMachine::agents(const Look& look) const {
    std::vector<LeftBehindDocument> leftBehind;
    for (const auto& ghost : look.ghosts.ghosts) {
        // Command lines can carry tokens or passwords as arguments, so they are masked before they
        // enter the document.
        leftBehind.push_back(LeftBehindDocument{
            ghost.root.pid(), SecretMasker::maskCommandLine(ghost.root.commandLine()), ghost.origin.label(),
            ghost.footprint, std::vector<std::int64_t>(ghost.ports.begin(), ghost.ports.end())});
    }
    return CLIReports::agents(look.sessions, leftBehind, look.snapshot.takenAt);
}

// Starts from what the record itself shows, then lets the protection reason add to it. A flag set
// here is never cleared by the reason, so a record can be both another user's and protected.
SafetyGate::Input LiveMachine::facts(const ProcessRecord& record, const Look& look) const {
    SafetyGate::Input in;
    in.found = true;
    in.name = record.name;
    in.otherUser = record.uid != live_.context().currentUID;
    in.havlorn = record.pid() == live_.context().ownPID || live_.context().ownPrograms.contains(record.path);
    const auto it = look.portsByPid.find(record.pid());
    const ProtectionSubject subject(
        record, it == look.portsByPid.end() ? std::vector<std::uint16_t>{} : it->second, std::nullopt);
    const auto reason = live_.protection().list().reason(subject, live_.context());
    if (reason) {
        // System, other-user and Havlorn reasons become flags of their own; the remaining kinds
        // are passed on as label text.
        switch (reason->kind()) {
        case ProtectionReason::Kind::systemProcess:
            in.system = true;
            break;
        case ProtectionReason::Kind::otherUser:
            in.otherUser = true;
            break;
        case ProtectionReason::Kind::havlorn:
            in.havlorn = true;
            break;
        default:
            in.protectedReason = reason->label();
            break;
        }
    }
    // Runs last so that it replaces a label from the list; the flags set above stay as they are.
    if (live_.protection().mustRefuseStopping()) in.protectedReason = std::string(kRulesUnreadable);
    return in;
}

MCPSafetyVerdict LiveMachine::safety(const Look& look, std::optional<std::int32_t> pid,
                                     std::optional<std::int32_t> port,
                                     std::optional<std::int32_t> sessionPid) const {
    // The targets are tried in order and the first one given decides: a session pid that matches
    // nothing does not fall back to pid or port.
    if (sessionPid) {
        const auto session = std::find_if(look.sessions.begin(), look.sessions.end(),
                                          [&](const AgentSession& s) { return s.pid == *sessionPid; });
        const auto* record = look.snapshot[*sessionPid];
        if (session == look.sessions.end() || !record) return SafetyGate::verdict({});
        auto in = facts(*record, look);
        // The verdict names the agent rather than the process that runs it.
        in.name = session->agent;
        in.isSession = true;
        return SafetyGate::verdict(in);
    }
    if (pid) {
        const auto* record = look.snapshot[*pid];
        if (!record) return SafetyGate::verdict({});
        return SafetyGate::verdict(facts(*record, look));
    }
    // The range is checked before the cast to 16 bits, which would otherwise wrap: 65537 would
    // become port 1 and the verdict would be about the wrong process.
    if (!port || *port < 1 || *port > 65535) return SafetyGate::verdict({});
    const auto wanted = static_cast<std::uint16_t>(*port);
    std::vector<MCPSafetyVerdict> verdicts;
    for (const auto& l : look.listening) {
        if (std::find(l.ports.begin(), l.ports.end(), wanted) == l.ports.end()) continue;
        if (const auto* record = look.snapshot[l.identity.pid])
            verdicts.push_back(SafetyGate::verdict(facts(*record, look)));
    }
    for (const auto& f : look.foreign) {
        if (f.port != wanted) continue;
        // A foreign holder that is in the snapshot gets the full facts; otherwise the verdict
        // rests on the holder's reason and on whichever name is known.
        const auto* record = f.pid ? look.snapshot[*f.pid] : nullptr;
        if (record) {
            verdicts.push_back(SafetyGate::verdict(facts(*record, look)));
        } else {
            const auto holder = DevServerList::holder(f, live_.context().currentUID);
            SafetyGate::Input in;
            in.found = true;
            in.name = f.processName.empty() ? f.userName : f.processName;
            if (holder.reason.kind() == ProtectionReason::Kind::otherUser)
                in.otherUser = true;
            else
                in.protectedReason = holder.reason.label();
            verdicts.push_back(SafetyGate::verdict(in));
        }
    }
    if (verdicts.empty()) return SafetyGate::verdict({});
    // One holder that may not be stopped decides for the whole port, so this runs before the
    // verdicts are joined.
    for (const auto& v : verdicts)
        if (!v.asksFirst()) return v;
    // Every verdict left asks first, so the first one stands for all and only collects the other
    // names. A name already found in the text is not added again: node, node and python give
    // "node, python".
    MCPSafetyVerdict joined = verdicts.front();
    for (std::size_t i = 1; i < verdicts.size(); ++i) {
        const std::string name = verdicts[i].name.value_or("");
        if (joined.name && joined.name->find(name) == std::string::npos) *joined.name += ", " + name;
    }
    return joined;
}

} // namespace havlorn::cli
