/*
 * Checks the limits on the grace period and how a process tree is stopped, using a simulated
 * system that keeps processes, signals and time in memory, so a grace period costs no real
 * waiting. A test describes the processes as the snapshot saw them in `records` and as they are
 * now in `world`; a difference between the two stands for a change since the snapshot. The killer
 * inspects, signals and sleeps through that one world, whose call log and clock then show what was
 * sent, in what order and when. The claims tests add another party that holds pids until the sleep
 * hook releases them.
 */
#include "HavlornCore/control/TreeKiller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <set>
#include <tuple>
#include <unistd.h>

namespace havlorn {
namespace {

// The killer's own user, and the default owner of each process here; a test makes a process
// foreign by changing its uid in the world.
constexpr std::uint32_t me = 1000;

// The defaults describe a running process that ends at its first SIGTERM, so a test sets only what
// departs from that.
struct FakeProc {
    ProcessIdentity id;
    std::uint32_t uid = me;
    std::int32_t pgid = 0;
    ProcessStatus status = ProcessStatus::running;
    bool ignoresTERM = false;
    bool ignoresKILL = false;
};

// One fake system: process table, signaller and clock. Processes are kept by
// identity, so a pin never reaches a newcomer on a reused pid.
class FakeWorld final : public ProcessInspecting, public Signaller, public KillClock {
  public:
    // Mutable because the signalling methods are const in their interfaces, yet a delivered signal
    // removes or changes a process here.
    mutable std::map<std::int32_t, FakeProc> procs;
    // An attempt is logged before its outcome is decided, so refused and late signals show up too.
    // The prefix tells the route: "pinned TERM 502", "TERM 502" or "group TERM 500".
    mutable std::vector<std::string> calls;
    mutable double t = 0;
    bool pinsAvailable = true;
    // A forced outcome replaces the delivery, leaving the process as it was. Pids and group ids
    // share the keys, so an entry for 500 would answer for both the root and its group.
    std::map<std::int32_t, SignalOutcome> forced; // per pid (or pgid for groups)
    // Run after each sleep: lets a test change the world mid-kill.
    mutable std::function<void(FakeWorld&)> onSleep;
    // Clock time each delivered signal takes (the killer losing the CPU to
    // members that exit), and when the first SIGKILL went.
    double deliverCost = 0;
    // Holds the clock before the delivery cost is added, which is the moment the signal went and
    // not when the call returned.
    mutable std::optional<double> firstKillAt;

    // The identity and group given here override those in `extra`. An entry already at this pid is
    // replaced, which is how a test hands a pid to another process.
    void add(std::int32_t pid, std::uint64_t start, std::int32_t pgid, FakeProc extra = {}) {
        extra.id = {pid, start};
        extra.pgid = pgid;
        procs[pid] = extra;
    }

    // A zombie still has a state, and only a pid absent from the table gives nullopt. The killer
    // has to tell these two cases apart, as they lead to different skip reasons.
    std::optional<LiveProcessState> state(std::int32_t pid) const override {
        auto it = procs.find(pid);
        if (it == procs.end()) return std::nullopt;
        return LiveProcessState{it->second.id.startTime, it->second.uid, it->second.pgid, it->second.status,
                                std::nullopt};
    }
    std::vector<std::int32_t> members(std::int32_t groupID) const override {
        std::vector<std::int32_t> out;
        for (const auto& [pid, p] : procs)
            if (p.pgid == groupID) out.push_back(pid);
        return out;
    }

    static std::string name(std::int32_t s) {
        return s == SIGTERM ? "TERM" : s == SIGKILL ? "KILL" : s == SIGCONT ? "CONT" : std::to_string(s);
    }
    // Applies one signal to one process and is shared by all three routes. SIGTERM has no effect
    // on a stopped process and is not kept pending, yet the outcome is still `sent`. A killer that
    // forgot to resume the process first would therefore see it live on until SIGKILL, which does
    // end a stopped process.
    SignalOutcome deliver(std::int32_t s, std::int32_t pid) const {
        auto it = procs.find(pid);
        if (it == procs.end() || it->second.status == ProcessStatus::zombie)
            return SignalOutcome::noSuchProcess;
        if (s == SIGKILL && !firstKillAt) firstKillAt = t;
        // Time passes per process reached, so a group signal to three members at a cost of 0.5
        // moves the clock by 1.5 s.
        t += deliverCost;
        FakeProc& p = it->second;
        if (s == SIGCONT)
            p.status = ProcessStatus::running;
        else if (s == SIGTERM && !p.ignoresTERM && p.status != ProcessStatus::stopped)
            procs.erase(it);
        else if (s == SIGKILL && !p.ignoresKILL)
            procs.erase(it);
        return SignalOutcome::sent;
    }
    SignalOutcome send(std::int32_t s, std::int32_t pid) const override {
        calls.push_back(name(s) + " " + std::to_string(pid));
        // Forced outcomes come before the pid check below, so a test can override even that.
        if (auto f = forced.find(pid); f != forced.end()) return f->second;
        if (pid < 100) return SignalOutcome::refused;
        return deliver(s, pid);
    }
    SignalOutcome sendToGroup(std::int32_t s, std::int32_t pgid) const override {
        calls.push_back("group " + name(s) + " " + std::to_string(pgid));
        if (auto f = forced.find(pgid); f != forced.end()) return f->second;
        // The pids are copied out first because a delivery may erase entries from `procs`. The
        // group answers `sent` as soon as it has one member, whatever became of each delivery.
        std::vector<std::int32_t> pids = members(pgid);
        if (pids.empty()) return SignalOutcome::noSuchProcess;
        for (auto pid : pids)
            deliver(s, pid);
        return SignalOutcome::sent;
    }

    // Refers to a process by pid and start time, and looks it up anew on each call. It keeps a
    // reference to the world, so it must not outlive it.
    class Pin final : public ProcessPin {
      public:
        Pin(const FakeWorld& w, ProcessIdentity id) : w_(w), id_(id) {}
        std::int32_t pid() const override { return id_.pid; }
        bool exited() const override {
            auto it = w_.procs.find(id_.pid);
            // Another process on the same pid has a different start time and so counts as an exit
            // of the pinned one. A zombie has exited too, though it is still in the table.
            return it == w_.procs.end() || it->second.id != id_ || it->second.status == ProcessStatus::zombie;
        }
        SignalOutcome send(std::int32_t s) const override {
            w_.calls.push_back("pinned " + name(s) + " " + std::to_string(id_.pid));
            if (auto f = w_.forced.find(id_.pid); f != w_.forced.end()) return f->second;
            // Without this check the delivery below, which goes by pid alone, would hit a newcomer
            // on a reused pid.
            if (exited()) return SignalOutcome::noSuchProcess;
            return w_.deliver(s, id_.pid);
        }

      private:
        const FakeWorld& w_;
        ProcessIdentity id_;
    };
    PinResult pin(std::int32_t pid) const override {
        PinResult r;
        // The untouched result says that pinning is not possible here, unlike `gone` below; the
        // killer then falls back to signals by pid.
        if (!pinsAvailable) return r;
        auto it = procs.find(pid);
        if (it == procs.end()) {
            r.kind = PinResult::Kind::gone;
            return r;
        }
        r.kind = PinResult::Kind::pinned;
        r.pin = std::make_unique<Pin>(*this, it->second.id);
        return r;
    }

    double now() const override { return t; }
    void sleep(double seconds) const override {
        // The clock moves before the hook runs, so the hook sees the time at which the sleep ended
        // and its changes are in place for the killer's next look.
        t += seconds;
        // The cast is allowed because the fixtures create the world as a non-const object; the
        // hook needs it to call `add`.
        if (onSleep) onSleep(const_cast<FakeWorld&>(*this));
    }
};

// Builds the snapshot's side of a process; its live side must be added to the world separately.
// The default footprint of 1000 makes freed bytes easy to read: 2000 means two members were
// counted.
ProcessRecord record(std::int32_t pid, std::uint64_t start, std::int32_t ppid, std::int32_t pgid,
                     std::string name = "node", std::uint64_t footprint = 1000) {
    ProcessRecord r;
    r.identity = {pid, start};
    r.ppid = ppid;
    r.pgid = pgid;
    r.uid = me;
    r.status = ProcessStatus::running;
    r.name = name;
    r.argv = SharedTextList{name};
    r.environment = SharedTextList(SharedTextList::List{});
    r.footprint = footprint;
    return r;
}

class TreeKillerTest : public ::testing::Test {
  public:
    std::shared_ptr<FakeWorld> world = std::make_shared<FakeWorld>();
    std::vector<ProcessRecord> records;
    ProtectedList rules;

    // The tree: 500 (root, group leader) -> 501 -> 502, all in group 500.
    void addTree(bool ownGroup = true) {
        // Group 400 is not led by any member of the tree, which makes the killer signal the
        // members one by one. With group 500 the root is the leader and one group signal can do.
        const std::int32_t g = ownGroup ? 500 : 400;
        // Start times are 10'000 plus the pid, so the root is {500, 10'500}. The snapshot and the
        // world must agree on them, or the killer takes the process for another one.
        for (auto [pid, ppid] : {std::pair{500, 1}, {501, 500}, {502, 501}}) {
            records.push_back(record(pid, 10'000 + static_cast<std::uint64_t>(pid), ppid, g));
            world->add(pid, 10'000 + static_cast<std::uint64_t>(pid), g);
        }
    }
    TreeKiller killer() const {
        ProtectionContext ctx;
        ctx.currentUID = me;
        ctx.ownPID = getpid();
        // The world is passed three times: as inspector, as signaller and as clock.
        return TreeKiller(world, world, rules, ctx, world);
    }
    KillReport kill(KillOptions options = KillOptions(3.0), std::vector<std::uint16_t> ports = {},
                    ProcessIdentity target = {500, 10'500}) {
        // The snapshot is built from `records` at this point, so changes made to them after the
        // call starts have no effect, while changes to the world are seen during the kill.
        return killer().kill(target, ProcessSnapshot(Timestamp::now(), records), ports, std::nullopt,
                             options);
    }
    // Looks for a resume as well as for ending signals, since waking a stopped process would also
    // be a touch. Attempts that failed count too, as they are in the log.
    bool sentAnything() const {
        for (const auto& c : world->calls)
            if (c.rfind("pinned", 0) == 0 || c.rfind("TERM", 0) == 0 || c.rfind("KILL", 0) == 0 ||
                c.rfind("CONT", 0) == 0 || c.rfind("group", 0) == 0)
                return true;
        return false;
    }
};

TEST(KillOptionsTest, clampsGracePeriodIntoRange) {
    // Values outside 1 to 15 s move to the nearer end: 0.2 becomes 1 and 60 becomes 15, while both
    // ends are themselves allowed.
    EXPECT_EQ(KillOptions(0.2).gracePeriod, 1.0);
    EXPECT_EQ(KillOptions(60).gracePeriod, 15.0);
    EXPECT_EQ(KillOptions(15).gracePeriod, 15.0);
    EXPECT_EQ(KillOptions(1).gracePeriod, 1.0);
    EXPECT_EQ(KillOptions(3).gracePeriod, 3.0);
    KillReport r;
    r.signalsSent = {SIGTERM, SIGKILL};
    EXPECT_TRUE(r.usedSIGTERM() && r.usedSIGKILL());
    r.signalsSent = {SIGKILL};
    EXPECT_TRUE(!r.usedSIGTERM() && r.usedSIGKILL());
}

// The refusal table: the root fails its first check and nothing is signalled.
TEST_F(TreeKillerTest, refusesRootAndSignalsNothing) {
    struct Case {
        std::string what;
        std::function<void(TreeKillerTest&)> arrange;
        ProcessIdentity target;
        SkipReason expected;
    };
    const std::vector<Case> cases = {
        {"pid below 100",
         [](TreeKillerTest& t) {
             t.records.push_back(record(99, 1, 1, 99));
             t.world->add(99, 1, 99);
         },
         {99, 1},
         SkipReason::belowMinimumPID()},
        {"another user",
         [](TreeKillerTest& t) { t.world->procs[500].uid = 0; },
         {500, 10'500},
         SkipReason::otherUser()},
        {"the application itself",
         [](TreeKillerTest& t) {
             const std::int32_t self = getpid();
             t.records.push_back(record(self, 7, 1, self));
             t.world->add(self, 7, self);
         },
         {getpid(), 7},
         SkipReason::protectedBy(ProtectionReason::havlorn())},
        {"protected by a port rule",
         [](TreeKillerTest& t) {
             t.rules.userRules.push_back({ProtectedUserRule::Kind::port, "5432"});
         },
         {500, 10'500},
         SkipReason::protectedBy(ProtectionReason::userRule({ProtectedUserRule::Kind::port, "5432"}))},
        {"reused pid",
         [](TreeKillerTest& t) { t.world->procs[500].id.startTime = 99'999; },
         {500, 10'500},
         SkipReason::pidReused()},
        {"zombie",
         [](TreeKillerTest& t) { t.world->procs[500].status = ProcessStatus::zombie; },
         {500, 10'500},
         SkipReason::zombie()},
        {"gone", [](TreeKillerTest& t) { t.world->procs.erase(500); }, {500, 10'500}, SkipReason::gone()},
        {"snapshot start differs", [](TreeKillerTest&) {}, {500, 1}, SkipReason::gone()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new world, records and rules before its `arrange` runs, so one case's
        // changes cannot cause the next one's refusal.
        world = std::make_shared<FakeWorld>();
        records.clear();
        rules = {};
        addTree();
        world->procs[502].status = ProcessStatus::stopped; // a stopped job stays stopped
        c.arrange(*this);
        // Port 5432 is passed in each case but matters only where a rule names it.
        const auto report = kill(KillOptions(3.0), {5432}, c.target);
        EXPECT_EQ(report.status, KillReport::Status::refused(c.expected)) << report.status.description();
        EXPECT_TRUE(report.outcomes.empty());
        EXPECT_TRUE(report.signalsSent.empty());
        EXPECT_EQ(report.freedBytes, 0u);
        EXPECT_FALSE(sentAnything());
        // Looked up first because operator[] would create a missing entry.
        if (world->procs.count(502)) {
            EXPECT_EQ(world->procs[502].status, ProcessStatus::stopped);
        }
    }
}

TEST_F(TreeKillerTest, ownGroupGetsOneGroupSignalAndEndsAfterFirstLook) {
    addTree();
    const auto report = kill();
    EXPECT_EQ(world->calls, (std::vector<std::string>{"group TERM 500"}));
    EXPECT_EQ(report.status, KillReport::Status::done());
    EXPECT_EQ(report.signalsSent, (std::vector<std::int32_t>{SIGTERM}));
    EXPECT_EQ(report.freedBytes, 3000u);
    EXPECT_EQ(report.outcomes.size(), 3u);
    for (const auto& [id, o] : report.outcomes)
        EXPECT_EQ(o, MemberOutcome::stoppedBySIGTERM());
    // The members are gone by the first look after the signal, so the killer has no reason to
    // sleep.
    EXPECT_EQ(world->t, 0.0); // no pause needed
}

TEST_F(TreeKillerTest, strangerInGroupMeansEachMemberDeepestFirst) {
    addTree();
    // A group signal would reach this process too, so the killer must give up the shortcut and
    // signal only the members of the tree, children before parents.
    world->add(777, 1, 500); // in the group, not in the tree
    kill();
    EXPECT_EQ(world->calls,
              (std::vector<std::string>{"pinned TERM 502", "pinned TERM 501", "pinned TERM 500"}));
}

TEST_F(TreeKillerTest, withoutPinsSignalsByPid) {
    addTree(false);
    world->pinsAvailable = false;
    const auto report = kill();
    EXPECT_EQ(world->calls, (std::vector<std::string>{"TERM 502", "TERM 501", "TERM 500"}));
    EXPECT_EQ(report.status, KillReport::Status::done());
}

TEST_F(TreeKillerTest, singleProcessNeverUsesGroup) {
    records.push_back(record(500, 10'500, 1, 500));
    world->add(500, 10'500, 500);
    kill();
    // The process leads its own group and is alone in it, and still the signal goes through its
    // pin.
    EXPECT_EQ(world->calls, (std::vector<std::string>{"pinned TERM 500"}));
}

TEST_F(TreeKillerTest, stoppedMemberResumedJustBeforeItsTERM) {
    addTree(false);
    world->procs[501].status = ProcessStatus::stopped;
    const auto report = kill();
    // The resume comes right before the SIGTERM of the same member and after its child's turn, so
    // the process gets little time to run between the two.
    EXPECT_EQ(world->calls, (std::vector<std::string>{"pinned TERM 502", "pinned CONT 501", "pinned TERM 501",
                                                      "pinned TERM 500"}));
    EXPECT_EQ(report.status, KillReport::Status::done());
}

TEST_F(TreeKillerTest, stoppedMemberResumedBeforeGroupTERM) {
    addTree();
    world->procs[502].status = ProcessStatus::stopped;
    kill();
    // Only the stopped member is resumed, through its own pin; the SIGTERM for all three then goes
    // out as one group signal.
    EXPECT_EQ(world->calls, (std::vector<std::string>{"pinned CONT 502", "group TERM 500"}));
}

TEST_F(TreeKillerTest, immediateKillNeverResumes) {
    addTree(false);
    world->procs[501].status = ProcessStatus::stopped;
    const auto report = kill(KillOptions(3.0, true));
    // SIGKILL ends a stopped process as it is, so a resume would only let it run for a moment.
    EXPECT_EQ(world->calls,
              (std::vector<std::string>{"pinned KILL 502", "pinned KILL 501", "pinned KILL 500"}));
    EXPECT_EQ(report.signalsSent, (std::vector<std::int32_t>{SIGKILL}));
    for (const auto& [id, o] : report.outcomes)
        EXPECT_EQ(o, MemberOutcome::stoppedBySIGKILL());
}

TEST_F(TreeKillerTest, ignoresTERMGetsKILLAfterGrace) {
    addTree(false);
    world->procs[501].ignoresTERM = true;
    const auto report = kill(KillOptions(3.0));
    EXPECT_EQ(report.signalsSent, (std::vector<std::int32_t>{SIGTERM, SIGKILL}));
    EXPECT_EQ(report.outcomes.at({501, 10'501}), MemberOutcome::stoppedBySIGKILL());
    EXPECT_EQ(report.outcomes.at({502, 10'502}), MemberOutcome::stoppedBySIGTERM());
    EXPECT_EQ(report.status, KillReport::Status::done());
    // One look per 0.1 s pause, KILL at the first look at or past the grace period.
    EXPECT_GE(world->t, 3.0 - 1e-9);
    // Repeated additions of 0.1 may land just below or above 3.0, so the limits leave room for
    // rounding and for one more look.
    EXPECT_LT(world->t, 3.2);
    EXPECT_EQ(world->calls.back(), "pinned KILL 501");
}

TEST_F(TreeKillerTest, graceCountsFromTheTERMNotFromTheEndOfTheSending) {
    addTree();
    world->procs[501].ignoresTERM = true;
    // Three deliveries at 0.5 s each use up half of the grace period. Counted from the SIGTERM,
    // the SIGKILL is due at 3.0; counted from the end of the sending, it would go at about 4.5 and
    // fail the upper limit below.
    world->deliverCost = 0.5; // the group TERM returns 1.5 s after it went
    const auto report = kill(KillOptions(3.0));
    EXPECT_EQ(report.status, KillReport::Status::done());
    ASSERT_TRUE(world->firstKillAt);
    EXPECT_GE(*world->firstKillAt, 3.0 - 1e-9);
    EXPECT_LT(*world->firstKillAt, 3.2);
}

TEST_F(TreeKillerTest, survivorOfKILLIsPartial) {
    addTree(false);
    world->procs[502].ignoresTERM = true;
    world->procs[502].ignoresKILL = true;
    const auto report = kill();
    EXPECT_EQ(report.outcomes.at({502, 10'502}), MemberOutcome::survived());
    EXPECT_EQ(report.status, KillReport::Status::partial());
    // The survivor's 1000 is left out: only the two members that ended count as freed.
    EXPECT_EQ(report.freedBytes, 2000u);
}

TEST_F(TreeKillerTest, reusedPidDuringGraceIsNeverKilled) {
    addTree(false);
    world->procs[502].ignoresTERM = true;
    world->onSleep = [](FakeWorld& w) {
        // The start time check makes the swap happen once. The original ignored SIGTERM and ends
        // by itself after 1 s, within the grace period.
        if (w.t > 1.0 && w.procs.count(502) && w.procs[502].id.startTime == 10'502) {
            w.procs.erase(502);
            FakeProc newcomer;
            newcomer.ignoresTERM = newcomer.ignoresKILL = true;
            w.add(502, 55'555, 900, newcomer);
        }
    };
    const auto report = kill();
    // The pinned process ended after SIGTERM and before any SIGKILL, so it is credited to SIGTERM
    // although its pid is in use again.
    EXPECT_EQ(report.outcomes.at({502, 10'502}), MemberOutcome::stoppedBySIGTERM());
    EXPECT_EQ(report.signalsSent, (std::vector<std::int32_t>{SIGTERM}));
    for (const auto& c : world->calls)
        EXPECT_EQ(c.find("KILL"), std::string::npos) << c;
    EXPECT_TRUE(world->procs.count(502));
}

TEST_F(TreeKillerTest, notPermittedStopsEscalation) {
    addTree(false);
    world->procs[502].ignoresTERM = true;
    world->forced[501] = SignalOutcome::notPermitted;
    const auto report = kill();
    EXPECT_EQ(report.outcomes.at({501, 10'501}), MemberOutcome::notPermitted());
    // The world would have let the root's SIGTERM through, so this outcome comes from the killer:
    // after the refusal at 501 it gives up on the members still to come. 502 had its SIGTERM
    // already, ignores it and gets no SIGKILL, hence `survived`.
    EXPECT_EQ(report.outcomes.at({500, 10'500}), MemberOutcome::notPermitted());
    EXPECT_EQ(report.outcomes.at({502, 10'502}), MemberOutcome::survived());
    EXPECT_EQ(report.status, KillReport::Status::partial());
    for (const auto& c : world->calls)
        EXPECT_EQ(c.find("KILL"), std::string::npos) << c;
}

TEST_F(TreeKillerTest, skippedMembersDoNotBlockTheRest) {
    addTree();
    // Only the live side changes; the snapshot still shows the killer's own uid and a running 501.
    // The members are thus judged by their state at the time of the kill.
    world->procs[502].uid = 0; // another user's child
    world->procs[501].status = ProcessStatus::zombie;
    const auto report = kill();
    EXPECT_EQ(report.outcomes.at({502, 10'502}), MemberOutcome::skipped(SkipReason::otherUser()));
    EXPECT_EQ(report.outcomes.at({501, 10'501}), MemberOutcome::skipped(SkipReason::zombie()));
    EXPECT_EQ(report.outcomes.at({500, 10'500}), MemberOutcome::stoppedBySIGTERM());
    // Skipped members do not make the kill partial.
    EXPECT_EQ(report.status, KillReport::Status::done());
    // The group holds a skipped member, so only the root is signalled.
    EXPECT_EQ(world->calls, (std::vector<std::string>{"pinned TERM 500"}));
    // The zombie has ended; the other user's child runs on, and the report says so.
    EXPECT_EQ(report.leftRunning,
              (std::vector<KillReport::LeftRunning>{{{502, 10'502}, "node", SkipReason::otherUser()}}));
}

// Members passed over that run on are named, deepest first, with why; one
// that ended or whose pid went to another process is not.
TEST_F(TreeKillerTest, membersLeftRunningAreNamedWithWhy) {
    for (auto [pid, ppid, name] : {std::tuple{500, 1, "node"},
                                   {501, 500, "warehouse"},
                                   {502, 501, "helper"},
                                   {503, 500, "gone"},
                                   {504, 500, "reused"}}) {
        records.push_back(record(pid, 10'000 + static_cast<std::uint64_t>(pid), ppid, 500, name));
        world->add(pid, 10'000 + static_cast<std::uint64_t>(pid), 500);
    }
    world->procs[502].uid = 0;
    world->procs.erase(503);
    // Replaces the entry just added: the live start time is 99 where the snapshot has 10'504.
    world->add(504, 99, 500); // the pid of another process now
    // Matches 501 alone. A rule that matched the root would refuse the whole kill instead of
    // passing over one member.
    rules.userRules.push_back({ProtectedUserRule::Kind::commandGlob, "warehouse*"});
    const auto report = kill();
    EXPECT_EQ(report.status, KillReport::Status::done());
    EXPECT_EQ(report.leftRunning,
              (std::vector<KillReport::LeftRunning>{
                  {{502, 10'502}, "helper", SkipReason::otherUser()},
                  {{501, 10'501},
                   "warehouse",
                   SkipReason::protectedBy(ProtectionReason::userRule(rules.userRules[0]))}}));
    EXPECT_EQ(report.leftRunningSentence(), "Left running: helper (pid 502), owned by another user; "
                                            "warehouse (pid 501), protected by your rule.");
}

// Another stop's claims, as the system's file of claims keeps them for
// other programs: a pid is busy while the other holds it.
struct FakeClaims final : KillClaims {
    // These pointers lead to the test fixture's fields, so a test can release a pid or read the
    // log while a kill is under way. All three must be set before the first session begins.
    std::set<std::int32_t>* busy = nullptr;
    std::vector<std::int32_t>* asked = nullptr;
    bool* holding = nullptr;
    struct Held final : Session {
        const FakeClaims& claims;
        // A session's lifetime marks how long claims are held: `holding` turns true here and false
        // in the destructor, which shows whether the killer let go by the time it returned.
        explicit Held(const FakeClaims& c) : claims(c) { *claims.holding = true; }
        ~Held() override { *claims.holding = false; }
        Claim claim(std::int32_t pid) override {
            // Repeated requests for a busy pid are logged each time, so the list may hold the same
            // pid several times in a row. The busy set is read anew on each request.
            claims.asked->push_back(pid);
            return claims.busy->contains(pid) ? Claim::busy : Claim::claimed;
        }
    };
    std::unique_ptr<Session> begin() const override { return std::make_unique<Held>(*this); }
};

class TreeKillerClaimsTest : public TreeKillerTest {
  public:
    std::set<std::int32_t> heldElsewhere;
    std::vector<std::int32_t> asked;
    bool holding = false;
    TreeKiller claimingKiller() {
        auto claims = std::make_shared<FakeClaims>();
        claims->busy = &heldElsewhere;
        claims->asked = &asked;
        claims->holding = &holding;
        ProtectionContext ctx;
        ctx.currentUID = me;
        ctx.ownPID = getpid();
        return TreeKiller(world, world, rules, ctx, world, nullptr, claims);
    }
    KillReport claimedKill() {
        return claimingKiller().kill({500, 10'500}, ProcessSnapshot(Timestamp::now(), records), {},
                                     std::nullopt, KillOptions(3.0));
    }
};

// Another stop got there first: this one waits for it to let go, then finds
// what it ended gone, so nothing is counted twice.
TEST_F(TreeKillerClaimsTest, whatAnotherStopEndedIsFoundGone) {
    struct Case {
        std::string what;
        std::vector<std::int32_t> theirs; // what the other stop holds and ends
        KillReport::Status status;
        std::uint64_t freed;
        bool leftZombies = false; // their parents have not collected them yet
    };
    const std::vector<Case> cases = {
        {"the whole tree", {500, 501, 502}, KillReport::Status::refused(SkipReason::gone()), 0},
        {"the whole tree, left as zombies",
         {500, 501, 502},
         KillReport::Status::refused(SkipReason::gone()),
         0,
         true},
        {"one member", {502}, KillReport::Status::done(), 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        world = std::make_shared<FakeWorld>();
        records.clear();
        addTree();
        heldElsewhere = {c.theirs.begin(), c.theirs.end()};
        int looks = 0;
        world->onSleep = [&](FakeWorld& w) {
            // The other stop keeps its pids for the first two sleeps. At the third it ends its
            // processes and releases its claims in one step, so the killer cannot claim a pid
            // before the process behind it has ended. The empty set then keeps this from running
            // again.
            if (++looks < 3 || heldElsewhere.empty()) return;
            for (const auto pid : c.theirs)
                if (c.leftZombies)
                    w.procs[pid].status = ProcessStatus::zombie;
                else
                    w.procs.erase(pid);
            heldElsewhere.clear();
        };
        const auto report = claimedKill();
        EXPECT_GE(looks, 3) << "the kill did not wait for the other stop";
        // A root left as a zombie is reported as gone here, unlike in the refusal table, where it
        // was a zombie before the kill began. With only 502 taken, the other two members are
        // freed: 2 * 1000 = 2000.
        EXPECT_EQ(report.status, c.status) << report.status.description();
        EXPECT_EQ(report.freedBytes, c.freed);
        if (report.status.kind() != KillReport::Status::Kind::refused) {
            EXPECT_EQ(report.outcomes.at({502, 10'502}), MemberOutcome::skipped(SkipReason::gone()));
        } else {
            EXPECT_FALSE(sentAnything());
        }
        EXPECT_FALSE(holding) << "the claims outlived the kill";
    }
}

// Claims go in pid order whatever the members' order, so overlapping stops
// never wait on each other in a ring; one held past any kill's length is
// passed over, and the stop goes on.
TEST_F(TreeKillerClaimsTest, claimsGoInPidOrderAndAStaleOneIsPassedOver) {
    addTree();
    // Nothing releases this claim, so the kill has to run out its wait.
    heldElsewhere = {501};
    const auto report = claimedKill();
    EXPECT_GE(world->t, TreeKiller::claimWait);
    EXPECT_EQ(report.status, KillReport::Status::done());
    // Only the claim is passed over, not the member: 501 is still signalled and ended.
    EXPECT_EQ(report.outcomes.at({501, 10'501}), MemberOutcome::stoppedBySIGTERM());
    ASSERT_GE(asked.size(), 3u);
    EXPECT_EQ(asked.front(), 500);
    EXPECT_EQ(asked.back(), 502);
    // The signals go deepest first, 502 to 500, but the claims go 500, 501, 502. Repeated requests
    // for 501 do not break the sorted order.
    EXPECT_TRUE(std::is_sorted(asked.begin(), asked.end()));
}

TEST_F(TreeKillerTest, sessionQuitLiftsAgentsRule) {
    records.push_back(record(500, 10'500, 1, 500, "claude"));
    world->add(500, 10'500, 500);
    // The refused kill sends nothing, so the same process is still there for the second attempt,
    // which differs only in the last option.
    EXPECT_EQ(kill().status.kind(), KillReport::Status::Kind::refused);
    EXPECT_EQ(kill(KillOptions(3.0, false, true)).status, KillReport::Status::done());
}

} // namespace
} // namespace havlorn
