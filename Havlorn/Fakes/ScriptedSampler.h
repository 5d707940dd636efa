// A SamplerPort for tests and the screenshot tool: ticks hand out queued
// Samples (the last one again when the queue runs dry), fresh snapshots and
// quit plans come from what the test set, and every call is recorded by
// name. A held tick stays pending until the test releases it, so a refresh
// can be caught in the middle.
// Thread-safety: GUI thread only; futures are finished on the caller's thread.
#pragma once

#include "Havlorn/State/SamplerPort.h"

#include <QPromise>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace havlorn {

class ScriptedSampler final : public SamplerPort {
  public:
    std::deque<Sample> samples;
    Sample last;
    ProcessSnapshot snapshot;
    SessionQuitPlan plan;
    std::deque<std::optional<TreeUsage>> usages;
    FreedTotals totals;
    std::set<std::uint16_t> devPorts;

    // Every call by name ("sample", "quitPlan", "detailUsage", …), in order.
    std::vector<std::string> calls;
    std::vector<SampleRequest> requests;
    std::vector<std::pair<ProcessIdentity, Timestamp>> snoozed;
    std::optional<bool> mayReadProtectedFolders;

    // While set, sample() answers with a pending future.
    bool holdSamples = false;
    std::size_t heldSamples() const { return held_.size(); }
    // Finishes the oldest held tick.
    void releaseSample();
    // While set, quitPlan() answers with a pending future.
    bool holdPlans = false;
    std::size_t heldPlans() const { return heldPlans_.size(); }
    // Finishes the oldest held plan with `plan`.
    void releasePlan();

    QFuture<Sample> sample(SampleRequest request) override;
    QFuture<SessionQuitPlan> quitPlan(AgentSession session, ProtectedList protectedList,
                                      ProtectionContext context) override;
    QFuture<std::optional<TreeUsage>> detailUsage(std::vector<ProcessIdentity> members,
                                                  std::uint32_t uid) override;
    QFuture<ProcessSnapshot> freshSnapshot() override;
    QFuture<void> snooze(ProcessIdentity identity, Timestamp now) override;
    QFuture<void> clearAncestry() override;
    QFuture<void> resetDetail() override;
    QFuture<void> setMayReadProtectedFolders(bool allowed) override;
    QFuture<std::set<std::uint16_t>> typicalDevPorts() override;
    QFuture<FreedTotals> freedTotals(Timestamp now, bool rotate) override;
    void shutdown() override;
    int count(const std::string& call) const;

  private:
    Sample next();
    std::deque<std::shared_ptr<QPromise<Sample>>> held_;
    std::deque<std::shared_ptr<QPromise<SessionQuitPlan>>> heldPlans_;
    bool shutDown_ = false;
};

} // namespace havlorn
