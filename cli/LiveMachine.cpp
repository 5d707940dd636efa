#include "cli/LiveMachine.h"

#include "HavlornCore/AgentSessionScan.h"
#include "HavlornCore/SecretMasker.h"
#include "HavlornCore/ghosts/GhostClassifier.h"
#include "HavlornCore/protection/HavlornPrograms.h"
#include "HavlornCore/signatures/SignatureLoader.h"

#include <algorithm>
#include <unistd.h>
#include <unordered_set>
#include <utility>

namespace havlorn::cli {

namespace fs = std::filesystem;

namespace {

// Shown while protected.json exists but cannot be read: nothing may be
// stopped on the built-in rules alone.
constexpr const char* kRulesUnreadable = "Your protection rules can't be read right now";

} // namespace

// The stamp is taken before the engine is loaded: a write in between shows as
// a change on the next look rather than being missed.
LiveMachine::LiveMachine(fs::path appSupport)
    : appSupport_(std::move(appSupport)), executable_(SignatureLoader::currentExecutable()),
      signaturePath_(SignatureLoader::locate(executable_)),
      signatureStamp_(signaturePath_ ? FileStamp::of(*signaturePath_) : std::nullopt),
      sockets_(static_cast<std::uint32_t>(::getuid())), store_(appSupport_),
      ghostScanner_(GhostScanner::loadEngine(executable_), store_), protection_(store_) {
    context_.currentUID = static_cast<std::uint32_t>(::getuid());
    context_.ownPID = static_cast<std::int32_t>(::getpid());
    context_.ownPrograms = HavlornPrograms::forRunningProgram();
}

void LiveMachine::reloadSignaturesIfChanged() {
    auto path = SignatureLoader::locate(executable_);
    auto stamp = path ? FileStamp::of(*path) : std::nullopt;
    if (path == signaturePath_ && stamp == signatureStamp_) return;
    const auto before = signaturePath_;
    signaturePath_ = std::move(path);
    signatureStamp_ = stamp;
    if (!signaturePath_) {
        notice_ = "The signature file " + (before ? before->string() : std::string("signatures.json")) +
                  " has gone; ghost detection goes on with the signatures read before.";
        return;
    }
    try {
        ghostScanner_.replaceEngine(GhostScanner::loadEngine(executable_));
        notice_.reset();
    } catch (const std::exception& e) {
        notice_ = std::string(e.what()) + " (ghost detection goes on with the signatures read before)";
    }
}

std::optional<std::string> LiveMachine::takeNotice() { return std::exchange(notice_, std::nullopt); }

LiveMachine::Look LiveMachine::look() {
    protection_.reloadIfChanged();
    reloadSignaturesIfChanged();
    ghostScanner_.reloadAncestryIfChanged();
    Look look;
    const Timestamp now = Timestamp::now();
    look.snapshot = enumerator_.snapshot(now, /*details=*/true);
    look.listening = sockets_.scan(look.snapshot);
    look.foreign = sockets_.foreignListeners(look.snapshot);
    for (const auto& l : look.listening)
        look.portsByPid[l.identity.pid] = l.ports;

    look.ghosts =
        ghostScanner_.scan(look.snapshot, protection_.list(), context_, GhostClassifier::defaultMinimumAge);
    for (auto& ghost : look.ghosts.ghosts)
        ghost.ports = ghost.memberPorts(look.portsByPid);

    const auto& recorder = ghostScanner_.recorder();
    const AgentSessionScan::ChainLookup chain = [&recorder](const ProcessIdentity& id) {
        return recorder.chain(id);
    };
    const AgentSessionScan::RepoNameLookup noRepo = [](const std::string&) {
        return std::optional<std::string>();
    };
    auto& matches = ghostScanner_.cache();
    look.sessions = AgentSessionScan::sessions(look.snapshot, matches, chain, noRepo, look.portsByPid, {},
                                               context_.currentUID, now);

    for (const auto& l : look.listening) {
        const auto* record = look.snapshot[l.identity.pid];
        if (record && matches.framework(*record)) look.devServerPids.push_back(l.identity.pid);
    }

    // Answers for processes that have gone would only pile up in a server
    // that runs for days.
    std::unordered_set<ProcessIdentity> alive;
    alive.reserve(look.snapshot.processes.size());
    for (const auto& [pid, record] : look.snapshot.processes)
        alive.insert(record.identity);
    matches.prune(alive);
    return look;
}

std::optional<std::string> LiveMachine::protectionLabel(const ProcessRecord& record, const Look& look) const {
    if (protection_.mustRefuseStopping()) return std::string(kRulesUnreadable);
    const auto it = look.portsByPid.find(record.pid());
    const ProtectionSubject subject(
        record, it == look.portsByPid.end() ? std::vector<std::uint16_t>{} : it->second, std::nullopt);
    const auto reason = protection_.list().reason(subject, context_);
    if (!reason) return std::nullopt;
    return reason->label();
}

StatusDocument LiveMachine::status(const Look& look) const {
    // What quitting the unprotected ghosts would free.
    std::uint64_t memory = 0;
    std::vector<std::uint16_t> ports;
    for (const auto& ghost : look.ghosts.ghosts) {
        memory += ghost.footprint;
        ports.insert(ports.end(), ghost.ports.begin(), ghost.ports.end());
    }
    return CLIReports::status(static_cast<std::int64_t>(look.ghosts.ghosts.size()),
                              static_cast<std::int64_t>(look.devServerPids.size()),
                              static_cast<std::int64_t>(look.sessions.size()), memory, ports);
}

PortsDocument LiveMachine::ports(const Look& look) const {
    std::vector<CLIReports::ListenerRow> rows;
    for (const auto& l : look.listening) {
        const auto* record = look.snapshot[l.identity.pid];
        if (!record) continue;
        const auto label = protectionLabel(*record, look);
        for (const auto port : l.ports)
            rows.push_back({port, l.identity.pid, record->name, std::nullopt, true, label});
    }
    // A listener whose owner cannot be seen has no pid, so it gets no row.
    for (const auto& f : look.foreign) {
        if (!f.pid) continue;
        rows.push_back(
            {f.port, *f.pid, f.processName, std::nullopt, false, ProtectionReason::otherUser().label()});
    }
    return CLIReports::ports(rows);
}

AgentsDocument LiveMachine::agents(const Look& look) const {
    std::vector<LeftBehindDocument> leftBehind;
    for (const auto& ghost : look.ghosts.ghosts) {
        leftBehind.push_back(LeftBehindDocument{
            ghost.root.pid(), SecretMasker::maskCommandLine(ghost.root.commandLine()), ghost.origin.label(),
            ghost.footprint, std::vector<std::int64_t>(ghost.ports.begin(), ghost.ports.end())});
    }
    return CLIReports::agents(look.sessions, leftBehind, look.snapshot.takenAt);
}

std::vector<IdleCandidate> LiveMachine::idleCandidates(const Look& look) const {
    std::vector<IdleCandidate> out;
    for (const auto pid : look.devServerPids) {
        const auto* record = look.snapshot[pid];
        if (!record) continue;
        const auto it = look.portsByPid.find(pid);
        out.push_back(IdleCandidate{
            pid, it == look.portsByPid.end() ? std::vector<std::uint16_t>{} : it->second, record->name,
            std::nullopt, record->uptime(look.snapshot.takenAt), record->footprint,
            record->uid == context_.currentUID, protectionLabel(*record, look)});
    }
    return out;
}

SafetyGate::Input LiveMachine::facts(const ProcessRecord& record, const Look& look) const {
    SafetyGate::Input in;
    in.found = true;
    in.name = record.name;
    in.otherUser = record.uid != context_.currentUID;
    in.havlorn = record.pid() == context_.ownPID || context_.ownPrograms.contains(record.path);
    const auto it = look.portsByPid.find(record.pid());
    const ProtectionSubject subject(
        record, it == look.portsByPid.end() ? std::vector<std::uint16_t>{} : it->second, std::nullopt);
    const auto reason = protection_.list().reason(subject, context_);
    if (reason) {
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
    if (protection_.mustRefuseStopping()) in.protectedReason = std::string(kRulesUnreadable);
    return in;
}

MCPSafetyVerdict LiveMachine::safety(const Look& look, std::optional<std::int32_t> pid,
                                     std::optional<std::int32_t> port,
                                     std::optional<std::int32_t> sessionPid) const {
    if (sessionPid) {
        const auto session = std::find_if(look.sessions.begin(), look.sessions.end(),
                                          [&](const AgentSession& s) { return s.pid == *sessionPid; });
        const auto* record = look.snapshot[*sessionPid];
        if (session == look.sessions.end() || !record) return SafetyGate::verdict({});
        auto in = facts(*record, look);
        in.name = session->agent;
        in.isSession = true;
        return SafetyGate::verdict(in);
    }
    if (pid) {
        const auto* record = look.snapshot[*pid];
        if (!record) return SafetyGate::verdict({});
        return SafetyGate::verdict(facts(*record, look));
    }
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
        const auto* record = f.pid ? look.snapshot[*f.pid] : nullptr;
        if (record) {
            verdicts.push_back(SafetyGate::verdict(facts(*record, look)));
        } else {
            SafetyGate::Input in;
            in.found = true;
            in.name = f.processName.empty() ? f.userName : f.processName;
            in.otherUser = true;
            verdicts.push_back(SafetyGate::verdict(in));
        }
    }
    if (verdicts.empty()) return SafetyGate::verdict({});
    for (const auto& v : verdicts)
        if (!v.asksFirst()) return v;
    MCPSafetyVerdict joined = verdicts.front();
    for (std::size_t i = 1; i < verdicts.size(); ++i) {
        const std::string name = verdicts[i].name.value_or("");
        if (joined.name && joined.name->find(name) == std::string::npos) *joined.name += ", " + name;
    }
    return joined;
}

} // namespace havlorn::cli
