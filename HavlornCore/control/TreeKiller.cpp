#include "HavlornCore/control/TreeKiller.h"

#include <algorithm>
#include <csignal>
#include <set>
#include <unistd.h>

namespace havlorn {

struct TreeKiller::Member {
    ProcessRecord record;
    // Taken at the first check; every later signal and look goes through it.
    std::unique_ptr<ProcessPin> pin;
    bool stopped = false; // live status at the first check
    bool resumed = false;

    std::int32_t pid() const { return record.pid(); }
    const ProcessIdentity& identity() const { return record.identity; }
};

namespace {

using Outcomes = std::unordered_map<ProcessIdentity, MemberOutcome>;

} // namespace

TreeKiller::TreeKiller(std::shared_ptr<const Signaller> signaller,
                       std::shared_ptr<const ProcessInspecting> inspector, ProtectedList protectedList,
                       ProtectionContext context, std::shared_ptr<const KillClock> clock,
                       std::shared_ptr<const PortHolders> ports, std::shared_ptr<const KillClaims> claims)
    : signaller_(std::move(signaller)), inspector_(std::move(inspector)),
      protectedList_(std::move(protectedList)), context_(std::move(context)), clock_(std::move(clock)),
      ports_(std::move(ports)), claims_(std::move(claims)) {}

std::optional<SkipReason> TreeKiller::check(Member& member, const ProtectionSubject& subjectIn,
                                            const ProtectionCheck& protectionCheck, bool second) const {
    const std::int32_t pid = member.pid();
    if (pid < KillLimits::minimumPID) return SkipReason::belowMinimumPID();
    if (!second) {
        // Pin first, then verify the start time: a pid reused after the pin
        // was taken shows another start time below, so the pin is the process
        // we mean whenever the check passes.
        auto pinned = signaller_->pin(pid);
        if (pinned.kind == Signaller::PinResult::Kind::gone) return SkipReason::gone();
        if (pinned.kind == Signaller::PinResult::Kind::pinned) member.pin = std::move(pinned.pin);
    } else if (member.pin && member.pin->exited()) {
        return SkipReason::gone();
    }
    const auto live = inspector_->state(pid);
    if (!live) return SkipReason::gone();
    if (live->startTime != member.identity().startTime) return SkipReason::pidReused();
    if (live->uid != context_.currentUID) return SkipReason::otherUser();
    ProtectionSubject subject = subjectIn;
    subject.uid = live->uid;
    if (live->path) subject.path = live->path;
    if (auto reason = protectedList_.reason(subject, context_, protectionCheck))
        return SkipReason::protectedBy(*reason);
    if (live->status == ProcessStatus::zombie) return SkipReason::zombie();
    member.stopped = live->status == ProcessStatus::stopped;
    return std::nullopt;
}

bool TreeKiller::alive(const Member& member) const {
    // The pin knows when its process ends, reused pid or not.
    if (member.pin) return !member.pin->exited();
    const auto live = inspector_->state(member.pid());
    return live && live->startTime == member.identity().startTime && live->status != ProcessStatus::zombie;
}

std::vector<TreeKiller::Member*> TreeKiller::wait(std::vector<Member*> members, double since,
                                                  double timeout) const {
    auto keepAlive = [&] { std::erase_if(members, [&](const Member* m) { return !alive(*m); }); };
    keepAlive();
    std::vector<const ProcessPin*> pins;
    while (true) {
        if (members.empty()) return members;
        const double left = since + timeout - clock_->now();
        if (left <= 0) return members;
        // Pinned members are waited on directly; any member without a pin
        // is looked at again after a short pause.
        pins.clear();
        for (const Member* m : members)
            if (m->pin && m->pin->exitDescriptor() >= 0) pins.push_back(m->pin.get());
        if (pins.size() == members.size())
            clock_->waitForExit(pins, left);
        else
            clock_->sleep(KillOptions::pollInterval);
        keepAlive();
    }
}

// One kill in progress: the tree deepest first (the root last), the
// outcome of each member as the stages decide it, and the signals sent.
struct TreeKiller::Run {
    struct SignalResult {
        bool reached = false;
        std::vector<Member*> signalled;
        // When the first signal went: the wait counts from there, so time
        // this thread loses to the members' exits counts as theirs.
        double sentAt = 0;
    };

    const TreeKiller& killer;
    const KillOptions& options;
    std::vector<Member> members;
    std::int32_t pgid;
    pid_t ownGroup = getpgrp();
    ProtectionCheck protectionCheck;
    // Pids another stop held while this one waited for them.
    std::set<std::int32_t> heldElsewhere;
    Outcomes outcomes;
    std::unordered_map<ProcessIdentity, std::uint64_t> footprints;
    std::vector<std::int32_t> signalsSent;

    Run(const TreeKiller& killer, const KillOptions& options, const ProcessRecord& root,
        const ProcessSnapshot& snapshot)
        : killer(killer), options(options), members(deepestFirst(root, snapshot)), pgid(root.pgid) {
        if (options.sessionQuit) {
            protectionCheck.ignoredDefaultIDs = {"agents"};
            protectionCheck.shellsOnlyForTTY = true;
        }
    }

    static std::vector<Member> deepestFirst(const ProcessRecord& root, const ProcessSnapshot& snapshot) {
        std::vector<std::pair<int, ProcessRecord>> byDepth;
        for (auto& d : snapshot.descendants(root.pid()))
            byDepth.emplace_back(snapshot.depth(d.pid(), root.pid()).value_or(0), std::move(d));
        std::stable_sort(byDepth.begin(), byDepth.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<Member> out;
        out.reserve(byDepth.size() + 1);
        for (auto& [depth, record] : byDepth)
            out.push_back(Member{std::move(record), nullptr, false, false});
        out.push_back(Member{root, nullptr, false, false});
        return out;
    }

    // Claimed in ascending pid order, held while waiting for the next, so
    // two stops over overlapping trees never wait for each other in a ring.
    void claim(KillClaims::Session& session) {
        std::vector<std::int32_t> pids;
        for (const Member& m : members)
            pids.push_back(m.pid());
        std::sort(pids.begin(), pids.end());
        const double until = killer.clock_->now() + claimWait;
        for (const std::int32_t pid : pids)
            while (session.claim(pid) == KillClaims::Claim::busy && killer.clock_->now() < until) {
                heldElsewhere.insert(pid);
                killer.clock_->sleep(KillOptions::pollInterval);
            }
    }

    // The first check of every member: those that pass, or why the root was
    // refused. Nothing has been signalled yet, so a refused tree is left as
    // it was: the user's stopped jobs stay stopped.
    std::optional<SkipReason> checkAll(const std::vector<std::uint16_t>& ports,
                                       const std::optional<std::string>& repoPath,
                                       std::vector<Member*>& live) {
        for (std::size_t i = 0; i < members.size(); ++i) {
            Member& m = members[i];
            const bool isRoot = i + 1 == members.size();
            const ProtectionSubject subject = isRoot ? ProtectionSubject(m.record, ports, repoPath)
                                                     : ProtectionSubject(m.record, {}, std::nullopt);
            if (auto skip = killer.check(m, subject, protectionCheck, false)) {
                // A member another stop held and left a zombie was ended by that stop.
                if (skip->kind() == SkipReason::Kind::zombie && heldElsewhere.contains(m.pid()))
                    skip = SkipReason::gone();
                if (isRoot) return skip;
                outcomes.insert_or_assign(m.identity(), MemberOutcome::skipped(*skip));
                m.pin.reset();
                continue;
            }
            live.push_back(&m);
            footprints[m.identity()] = m.record.footprint;
        }
        return std::nullopt;
    }

    // What the tree listens on now, to be looked at again once it is down.
    std::vector<std::uint16_t> listeningPorts(const std::vector<Member*>& live) const {
        if (!killer.ports_ || live.empty()) return {};
        std::vector<std::int32_t> pids;
        for (const Member* m : live)
            pids.push_back(m->pid());
        return killer.ports_->listeningPorts(pids);
    }

    SignalOutcome sendTo(const Member& m, std::int32_t signal) const {
        return m.pin ? m.pin->send(signal) : killer.signaller_->send(signal, m.pid());
    }

    // A stopped member only acts on SIGTERM once it runs again; it is resumed
    // right before its own SIGTERM.
    void resume(Member& m, std::int32_t signal) const {
        if (signal != SIGTERM || !m.stopped || m.resumed) return;
        m.resumed = true;
        (void)sendTo(m, SIGCONT);
    }

    // Whether the live group is exactly `list`, with its leader in it.
    bool groupIsExactly(const std::vector<Member*>& list) const {
        if (pgid < KillLimits::minimumPID || pgid == ownGroup || list.size() < 2) return false;
        std::set<std::int32_t> pids;
        bool leaderIn = false;
        for (const Member* m : list) {
            pids.insert(m->pid());
            leaderIn = leaderIn || m->pid() == pgid;
            // A member that ended may have left its pid to a newcomer.
            if (m->pin && m->pin->exited()) return false;
        }
        const auto groupMembers = killer.inspector_->members(pgid);
        return leaderIn && std::set<std::int32_t>(groupMembers.begin(), groupMembers.end()) == pids;
    }

    // One signal to a set of members: the whole group when it is exactly
    // the set, else each member in order. A member the signal cannot reach
    // gets its outcome here.
    SignalResult signalAll(std::int32_t signal, const std::vector<Member*>& list) {
        SignalResult result;
        if (list.empty()) return result;
        if (groupIsExactly(list)) {
            for (Member* m : list)
                resume(*m, signal);
            result.sentAt = killer.clock_->now();
            switch (killer.signaller_->sendToGroup(signal, pgid)) {
            case SignalOutcome::sent:
                result.reached = true;
                result.signalled = list;
                return result;
            case SignalOutcome::notPermitted:
                for (Member* m : list)
                    outcomes.insert_or_assign(m->identity(), MemberOutcome::notPermitted());
                return result;
            case SignalOutcome::noSuchProcess:
            case SignalOutcome::refused:
                break; // fall back to each member
            }
        }
        result.sentAt = killer.clock_->now();
        for (std::size_t i = 0; i < list.size(); ++i) {
            Member& m = *list[i];
            resume(m, signal);
            switch (sendTo(m, signal)) {
            case SignalOutcome::sent:
                result.signalled.push_back(&m);
                result.reached = true;
                break;
            case SignalOutcome::noSuchProcess:
                outcomes.insert_or_assign(m.identity(), signal == SIGKILL
                                                            ? MemberOutcome::stoppedBySIGKILL()
                                                            : MemberOutcome::stoppedBySIGTERM());
                break;
            case SignalOutcome::refused:
                outcomes.insert_or_assign(m.identity(),
                                          MemberOutcome::skipped(SkipReason::belowMinimumPID()));
                break;
            case SignalOutcome::notPermitted:
                for (std::size_t j = i; j < list.size(); ++j)
                    outcomes.insert_or_assign(list[j]->identity(), MemberOutcome::notPermitted());
                return result;
            }
        }
        return result;
    }

    // SIGTERM and the grace period: the members still there after it.
    std::vector<Member*> terminate(const std::vector<Member*>& live) {
        auto term = signalAll(SIGTERM, live);
        if (term.reached) signalsSent.push_back(SIGTERM);
        auto survivors = killer.wait(term.signalled, term.sentAt, options.gracePeriod);
        for (Member* m : live) {
            if (std::find(survivors.begin(), survivors.end(), m) != survivors.end()) continue;
            outcomes.try_emplace(m->identity(), MemberOutcome::stoppedBySIGTERM());
        }
        return survivors;
    }

    // The survivors' second check, SIGKILL and its wait; no escalation once
    // the system refused a signal: the rest are left alive.
    void killSurvivors(const std::vector<Member*>& survivors) {
        const bool anyNotPermitted = std::any_of(outcomes.begin(), outcomes.end(), [](const auto& kv) {
            return kv.second.kind() == MemberOutcome::Kind::notPermitted;
        });
        if (anyNotPermitted) {
            for (Member* m : survivors)
                outcomes.insert_or_assign(m->identity(), MemberOutcome::survived());
            return;
        }
        if (survivors.empty()) return;
        std::vector<Member*> killList;
        for (Member* m : survivors) {
            auto skip =
                killer.check(*m, ProtectionSubject(m->record, {}, std::nullopt), protectionCheck, true);
            if (!skip)
                killList.push_back(m);
            else if (skip->kind() == SkipReason::Kind::gone)
                outcomes.insert_or_assign(m->identity(), MemberOutcome::stoppedBySIGTERM());
            else
                outcomes.insert_or_assign(m->identity(), MemberOutcome::skipped(*skip));
        }
        auto killed = signalAll(SIGKILL, killList);
        if (killed.reached) signalsSent.push_back(SIGKILL);
        const auto left = killer.wait(killed.signalled, killed.sentAt, KillOptions::sigkillWait);
        for (Member* m : killed.signalled) {
            const bool survived = std::find(left.begin(), left.end(), m) != left.end();
            outcomes.insert_or_assign(m->identity(), survived ? MemberOutcome::survived()
                                                              : MemberOutcome::stoppedBySIGKILL());
        }
    }

    KillReport report(const ProcessIdentity& target, const std::vector<std::uint16_t>& listening) {
        KillReport out;
        out.target = target;
        out.signalsSent = std::move(signalsSent);
        bool partial = false;
        for (const auto& [identity, outcome] : outcomes) {
            if (outcome.stopped()) {
                auto it = footprints.find(identity);
                const std::uint64_t add = it == footprints.end() ? 0 : it->second;
                out.freedBytes = add > UINT64_MAX - out.freedBytes ? UINT64_MAX : out.freedBytes + add;
            }
            partial = partial || outcome.makesPartial();
        }
        for (const Member& m : members) {
            const auto it = outcomes.find(m.identity());
            if (it == outcomes.end() || !it->second.skipReason() || !it->second.skipReason()->runsOn())
                continue;
            out.leftRunning.push_back({m.identity(), m.record.name, *it->second.skipReason()});
        }
        if (!listening.empty()) out.heldPorts = killer.ports_->holders(listening);
        partial = partial || !out.heldPorts.empty();
        out.status = partial ? KillReport::Status::partial() : KillReport::Status::done();
        out.outcomes = std::move(outcomes);
        return out;
    }
};

KillReport TreeKiller::kill(const ProcessIdentity& target, const ProcessSnapshot& snapshot,
                            const std::vector<std::uint16_t>& ports,
                            const std::optional<std::string>& repoPath, const KillOptions& options) const {
    const ProcessRecord* rootRecord = snapshot[target.pid];
    if (!rootRecord || rootRecord->identity != target) return KillReport::refused(target, SkipReason::gone());
    Run run(*this, options, *rootRecord, snapshot);
    // Held until the report is made.
    const std::unique_ptr<KillClaims::Session> claimed = claims_ ? claims_->begin() : nullptr;
    if (claimed) run.claim(*claimed);
    std::vector<Member*> live;
    if (const auto refused = run.checkAll(ports, repoPath, live))
        return KillReport::refused(target, *refused);
    const auto listening = run.listeningPorts(live);
    const auto survivors = options.immediateSIGKILL ? live : run.terminate(live);
    run.killSurvivors(survivors);
    return run.report(target, listening);
}

} // namespace havlorn
