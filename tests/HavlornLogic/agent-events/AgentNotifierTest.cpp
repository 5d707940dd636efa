/*
 * Runs the notifier through timelines to check which agent events are shown, when, and what stays
 * parked. A step either hands in an event with `receive`, asks with `due` for parked requests
 * whose delay has passed, or cancels by pid or session key. `run` carries out the steps in order
 * on one notifier, so each step sees the state left by those before it. Time is only an argument,
 * given in seconds after `kT0`, so nothing waits. The rules are passed on each call and may change
 * between steps.
 */
#include "HavlornLogic/agent-events/AgentNotifier.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

const Timestamp kT0 = *Timestamp::parseIso8601("2026-01-05T14:00:00Z");

// The delay counts in seconds and concerns approval requests only; with 0 they are shown at once
// instead of being parked.
AgentNotifyRules rules(bool finished, bool approval, double delay = 30) {
    AgentNotifyRules r;
    r.finished = finished;
    r.needsApproval = approval;
    r.approvalDelay = delay;
    return r;
}

// Both switches are off in a default-made value, as the first timeline relies on.
const AgentNotifyRules kDefaults{};
const AgentNotifyRules kAll0 = rules(true, true, 0);
const AgentNotifyRules kAll30 = rules(true, true, 30);
const AgentNotifyRules kFinishedOnly = rules(true, false);
const AgentNotifyRules kApprovalOnly30 = rules(false, true, 30);

// One step of a timeline: at kT0 + t, either receive an event or run due().
struct Step {
    // `op` decides which fields count: a cancel step reads only `pid` or `session`, and
    // `stillWaiting` is the answer that a Due step gives for each request it is asked about.
    enum Op { Receive, Due, CancelPid, CancelSession } op = Receive;
    double t = 0;
    std::string id; // Receive: the event's id (also its message)
    AgentEventKind kind = AgentEventKind::finished;
    std::string session = "s1"; // Receive: session id; CancelSession: the key
    std::optional<std::int32_t> pid = 10;
    AgentNotifyRules rules = kAll30;
    bool stillWaiting = true;
    std::vector<std::string> expected = {};
    int pendingAfter = -1; // -1: not checked
    // Since 0 stands for "same as t", an event time of exactly `kT0` cannot be asked for in a step
    // with another `t`.
    double eventTime = 0;  // Receive: the event's own time, relative to kT0 (0 = t)
};

using K = AgentEventKind;

// Session "s1" and pid 10 stay at their defaults, so the events of a timeline belong to one
// session unless the caller changes the step.
Step recv(double t, std::string id, K kind, AgentNotifyRules r, std::vector<std::string> expected,
          int pendingAfter = -1) {
    Step s;
    s.op = Step::Receive;
    s.t = t;
    s.id = std::move(id);
    s.kind = kind;
    s.rules = r;
    s.expected = std::move(expected);
    s.pendingAfter = pendingAfter;
    return s;
}

Step due(double t, AgentNotifyRules r, bool stillWaiting, std::vector<std::string> expected,
         int pendingAfter = -1) {
    Step s;
    s.op = Step::Due;
    s.t = t;
    s.rules = r;
    s.stillWaiting = stillWaiting;
    s.expected = std::move(expected);
    s.pendingAfter = pendingAfter;
    return s;
}

// The caller owns the notifier and hands it in empty. The trace names the failing step by index
// and time, as many steps look alike.
void run(AgentNotifier& notifier, const std::vector<Step>& steps) {
    int index = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE("step " + std::to_string(index++) + " at t=" + std::to_string(s.t));
        const Timestamp now = kT0 + s.t;
        std::vector<AgentEvent> out;
        switch (s.op) {
        case Step::Receive: {
            AgentEvent e(s.id, kT0 + (s.eventTime != 0 ? s.eventTime : s.t), "Codex", s.kind, s.id,
                         std::nullopt, s.pid);
            // An empty name leaves the session id unset, so the key falls back to the pid. Setting
            // an empty id instead would give the different key "Codex:".
            if (!s.session.empty()) e.sessionID = s.session;
            out = notifier.receive(e, s.rules, now);
            break;
        }
        case Step::Due: {
            int calls = 0;
            out = notifier.due(now, s.rules, [&](const AgentEvent&) {
                ++calls;
                return s.stillWaiting;
            });
            // A request may be returned only after the callback was asked about it. More calls
            // than results are fine, because a request that is no longer waiting is asked about
            // and then dropped.
            EXPECT_EQ(static_cast<std::size_t>(calls) >= out.size(), true);
            break;
        }
        case Step::CancelPid:
            // The type of the argument picks the overload: a number cancels by process, a string
            // by session.
            notifier.cancel(*s.pid);
            break;
        case Step::CancelSession:
            // Takes the full session key with the agent in front, such as "Codex:c", not the bare
            // session id.
            notifier.cancel(s.session);
            break;
        }
        std::vector<std::string> got;
        for (const auto& e : out)
            got.push_back(e.id);
        // Cancel steps return nothing, so `out` stays empty and their `expected` must be empty
        // too.
        EXPECT_EQ(got, s.expected);
        if (s.pendingAfter >= 0) {
            EXPECT_EQ(notifier.pendingCount(), static_cast<std::size_t>(s.pendingAfter));
        }
    }
}

struct Timeline {
    const char* name;
    std::vector<Step> steps;
};

// A request parked at 0 with a delay of 30 is not released at 29 but is at 30. That moment is
// fixed on arrival: asking at 10 with a delay of 5 releases nothing, and asking at 30 with a delay
// of 120 still does.
TEST(AgentNotifier, Timelines) {
    // The repeat window is 10 s per session and kind and runs from the last event shown: after one
    // at 0, those at 5 and 9.999 are swallowed and the one at 10 passes. In the last timeline a
    // request parked at 1 for 2 s is due at 3, still inside the window of the one shown at 0, so
    // it is dropped and not parked again.
    const Timeline timelines[] = {
        {"default rules show nothing, but finished still clears a parked request",
         {recv(0, "ask", K::needsApproval, kApprovalOnly30, {}, 1),
          recv(1, "done", K::finished, kDefaults, {}, 0), recv(2, "ask2", K::needsApproval, kDefaults, {}, 0),
          recv(3, "wait", K::waiting, kDefaults, {}), due(100, kApprovalOnly30, true, {}, 0)}},
        {"approval without delay, then the repeat window",
         {recv(0, "a1", K::needsApproval, kAll0, {"a1"}, 0), recv(5, "a2", K::needsApproval, kAll0, {}),
          recv(9.999, "a3", K::needsApproval, kAll0, {}), recv(10, "a4", K::needsApproval, kAll0, {"a4"})}},
        {"a swallowed event does not refresh the window",
         {recv(0, "a1", K::needsApproval, kAll0, {"a1"}), recv(9, "a2", K::needsApproval, kAll0, {}),
          recv(10, "a3", K::needsApproval, kAll0, {"a3"})}},
        {"parked for the delay and released while still waiting",
         {recv(0, "ask", K::needsApproval, kAll30, {}, 1), due(29, kAll30, true, {}, 1),
          due(30, kAll30, true, {"ask"}, 0), due(31, kAll30, true, {}, 0)}},
        {"released but no longer waiting is dropped unseen",
         {recv(0, "ask", K::needsApproval, kAll30, {}, 1), due(30, kAll30, false, {}, 0),
          due(60, kAll30, true, {}, 0)}},
        {"a later request neither replaces the first nor pushes it back",
         {recv(0, "first", K::needsApproval, kAll30, {}, 1),
          recv(20, "second", K::needsApproval, kAll30, {}, 1), due(30, kAll30, true, {"first"}, 0),
          due(50, kAll30, true, {}, 0)}},
        {"finished drops the parked request",
         {recv(0, "ask", K::needsApproval, kAll30, {}, 1), recv(10, "done", K::finished, kAll30, {"done"}, 0),
          due(30, kAll30, true, {})}},
        {"a delay change affects only later requests",
         {recv(0, "ask", K::needsApproval, kAll30, {}, 1), due(10, rules(true, true, 5), true, {}, 1),
          due(30, rules(true, true, 120), true, {"ask"}, 0)}},
        {"due with approvals off empties even requests already due",
         {recv(0, "ask", K::needsApproval, kAll30, {}, 1), due(40, kFinishedOnly, true, {}, 0),
          due(41, kAll30, true, {}, 0)}},
        {"waiting is held back for 600 s after finished",
         {recv(0, "done", K::finished, kFinishedOnly, {"done"}),
          recv(599, "w1", K::waiting, kFinishedOnly, {}),
          recv(600, "w2", K::waiting, kFinishedOnly, {"w2"})}},
        {"waiting needs the finished switch",
         {recv(0, "w1", K::waiting, kApprovalOnly30, {}),
          recv(1, "w2", K::waiting, rules(false, true, 0), {}),
          recv(2, "w3", K::waiting, kFinishedOnly, {"w3"})}},
        {"finished and needsApproval of one session have different posting keys",
         {recv(0, "done", K::finished, kAll0, {"done"}), recv(1, "ask", K::needsApproval, kAll0, {"ask"}),
          recv(2, "done2", K::finished, kAll0, {})}},
        {"the repeat check also applies to released requests",
         {recv(0, "now", K::needsApproval, kAll0, {"now"}),
          recv(1, "parked", K::needsApproval, rules(true, true, 2), {}, 1), due(3, kAll0, true, {}, 0)}},
    };
    for (const auto& timeline : timelines) {
        SCOPED_TRACE(timeline.name);
        // A new notifier each time, so that no repeat window or parked request leaks into the next
        // timeline.
        AgentNotifier notifier;
        run(notifier, timeline.steps);
    }
}

TEST(AgentNotifier, RequestsDueTogetherComeBackByEventTime) {
    AgentNotifier notifier;
    std::vector<Step> steps;
    // The three arrive together at 10 and so fall due together at 40, but their own times are 9, 1
    // and 5, which gives the order early, middle, late.
    const std::pair<const char*, double> parked[] = {{"late", 9}, {"early", 1}, {"middle", 5}};
    for (const auto& [name, eventTime] : parked) {
        Step s = recv(10, name, K::needsApproval, kAll30, {});
        // A session holds one parked request and ignores later ones, so each request needs a
        // session of its own to be parked at all.
        s.session = name;
        s.eventTime = eventTime;
        steps.push_back(s);
    }
    steps.push_back(due(40, kAll30, true, {"early", "middle", "late"}, 0));
    run(notifier, steps);
}

TEST(AgentNotifier, CancelByPidAndBySession) {
    AgentNotifier notifier;
    std::vector<Step> steps;
    // Parks a request at 0 that falls due at 30 and puts no check on the step itself.
    const auto park = [&](const char* id, std::string session, std::optional<std::int32_t> pid) {
        Step s = recv(0, id, K::needsApproval, kAll30, {});
        s.session = std::move(session);
        s.pid = pid;
        steps.push_back(s);
    };
    park("p7-a", "a", 7);
    park("p7-b", "b", 7);
    park("p8", "c", 8);
    park("nopid", "", std::nullopt); // key "Codex:pid0"
    Step byPid;
    byPid.op = Step::CancelPid;
    byPid.t = 1;
    byPid.pid = 7;
    // Four were parked. Pid 7 has two of them in different sessions and both must go, while the
    // request without a pid stays.
    byPid.pendingAfter = 2;
    steps.push_back(byPid);
    Step bySession;
    bySession.op = Step::CancelSession;
    bySession.t = 2;
    bySession.session = "Codex:c";
    bySession.pendingAfter = 1;
    steps.push_back(bySession);
    // Only the request without session and pid is left; the cancelled ones must not reappear when
    // their time comes.
    steps.push_back(due(30, kAll30, true, {"nopid"}, 0));
    run(notifier, steps);
}

TEST(AgentNotifier, FinishTimesAreForgottenOnceTheyNoLongerMatter) {
    AgentNotifier notifier;
    // The session name doubles as the event id. There is no pid, so the session id alone keeps the
    // events apart.
    const auto make = [](std::string session, K kind, Timestamp time) {
        return AgentEvent(session, time, "Codex", kind, std::nullopt, std::nullopt, std::nullopt, session);
    };
    for (int i = 0; i < 50; ++i)
        notifier.receive(make("s" + std::to_string(i), K::finished, kT0), kFinishedOnly, kT0);
    EXPECT_EQ(notifier.rememberedFinishCount(), 50u);
    // Session s0 finishes again, which restarts its 600 s. The others are 599 s old at this point,
    // so none is forgotten yet.
    notifier.receive(make("s0", K::finished, kT0 + 599), kFinishedOnly, kT0 + 599);
    EXPECT_EQ(notifier.rememberedFinishCount(), 50u);
    // At 600 the 49 other finishes have reached the full 600 s and can hold nothing back any more,
    // while that of s0 is one second old. No request is parked, so the call is here only for the
    // cleanup.
    notifier.due(kT0 + 600, kFinishedOnly, [](const AgentEvent&) { return true; });
    EXPECT_EQ(notifier.rememberedFinishCount(), 1u); // only s0, renewed at 599

    // Behaviour is unchanged: s0's waiting report is held back until 1199.
    EXPECT_TRUE(notifier.receive(make("s0", K::waiting, kT0 + 1198), kFinishedOnly, kT0 + 1198).empty());
    // 599 + 600 = 1199 is the first moment the report may pass; 1198 is one second short. The
    // finish has then served its purpose and is forgotten.
    EXPECT_EQ(notifier.receive(make("s0", K::waiting, kT0 + 1199), kFinishedOnly, kT0 + 1199).size(), 1u);
    EXPECT_EQ(notifier.rememberedFinishCount(), 0u);

    // A finish dated after `now` (the clock was set back) stays and still counts.
    notifier.receive(make("ahead", K::finished, kT0 + 5000), kFinishedOnly, kT0 + 5000);
    // At 4000 the finish lies 1000 s ahead, so its age is negative and below 600. It must neither
    // be forgotten as old nor stop holding the waiting report back.
    EXPECT_TRUE(notifier.receive(make("ahead", K::waiting, kT0 + 4000), kFinishedOnly, kT0 + 4000).empty());
    EXPECT_EQ(notifier.rememberedFinishCount(), 1u);
}

} // namespace
} // namespace havlorn
