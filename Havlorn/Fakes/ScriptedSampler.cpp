/*
 * Answers the application's sampling requests from values the test has queued or set. Each call is
 * logged by name and normally returns a finished future. With holdSamples or holdPlans set,
 * sample() and quitPlan() instead queue an unfinished promise, which the test completes oldest
 * first, or which shutdown() cancels.
 */
#include "Havlorn/Fakes/ScriptedSampler.h"

#include <algorithm>

namespace havlorn {

namespace {

template <typename T> QFuture<T> ready(T value) { return QtFuture::makeReadyFuture(std::move(value)); }
QFuture<void> readyVoid() { return QtFuture::makeReadyFuture(); }

} // namespace

Sample ScriptedSampler::next() {
    if (!samples.empty()) {
        // Kept in last, which is handed out again once the queue is empty: with A and B queued,
        // four ticks give A, B, B, B. Before any sample was queued, last is default-constructed.
        last = std::move(samples.front());
        samples.pop_front();
    }
    return last;
}

QFuture<Sample> ScriptedSampler::sample(SampleRequest request) {
    calls.push_back("sample");
    requests.push_back(std::move(request));
    if (!holdSamples) return ready(next());
    auto promise = std::make_shared<QPromise<Sample>>();
    // Started so that the future counts as running until it is released. Clearing holdSamples
    // later affects new calls only.
    promise->start();
    held_.push_back(promise);
    return promise->future();
}

void ScriptedSampler::releaseSample() {
    if (held_.empty()) return;
    auto promise = held_.front();
    // Taken off the queue before it is finished, because finishing may run code that asks for
    // another sample.
    held_.pop_front();
    // The sample is drawn at release, not at the request, so a test can still queue one while the
    // tick is held.
    promise->addResult(next());
    promise->finish();
}

QFuture<SessionQuitPlan> ScriptedSampler::quitPlan(AgentSession, ProtectedList, ProtectionContext) {
    calls.push_back("quitPlan");
    if (!holdPlans) return ready(plan);
    auto promise = std::make_shared<QPromise<SessionQuitPlan>>();
    promise->start();
    heldPlans_.push_back(promise);
    return promise->future();
}

void ScriptedSampler::releasePlan() {
    if (heldPlans_.empty()) return;
    auto promise = heldPlans_.front();
    heldPlans_.pop_front();
    // Uses plan as it is now, which may have changed since the call.
    promise->addResult(plan);
    promise->finish();
}

QFuture<std::optional<TreeUsage>> ScriptedSampler::detailUsage(std::vector<ProcessIdentity>, std::uint32_t) {
    calls.push_back("detailUsage");
    std::optional<TreeUsage> usage;
    // Unlike samples, nothing is repeated: an empty queue gives no usage.
    if (!usages.empty()) {
        usage = usages.front();
        usages.pop_front();
    }
    return ready(usage);
}

QFuture<ProcessSnapshot> ScriptedSampler::freshSnapshot() {
    calls.push_back("freshSnapshot");
    return ready(snapshot);
}

QFuture<void> ScriptedSampler::snooze(ProcessIdentity identity, Timestamp now) {
    calls.push_back("snooze");
    snoozed.emplace_back(identity, now);
    return readyVoid();
}

QFuture<void> ScriptedSampler::clearAncestry() {
    calls.push_back("clearAncestry");
    return readyVoid();
}

QFuture<void> ScriptedSampler::resetDetail() {
    calls.push_back("resetDetail");
    return readyVoid();
}

QFuture<void> ScriptedSampler::setMayReadProtectedFolders(bool allowed) {
    calls.push_back("setMayReadProtectedFolders");
    mayReadProtectedFolders = allowed;
    return readyVoid();
}

QFuture<std::set<std::uint16_t>> ScriptedSampler::typicalDevPorts() {
    calls.push_back("typicalDevPorts");
    return ready(devPorts);
}

QFuture<FreedTotals> ScriptedSampler::freedTotals(Timestamp, bool rotate) {
    // Rotating calls get their own name, so count("freedTotals") leaves them out.
    calls.push_back(rotate ? "freedTotals+rotate" : "freedTotals");
    return ready(totals);
}

void ScriptedSampler::shutdown() {
    // A second call does nothing and is not logged.
    if (shutDown_) return;
    shutDown_ = true;
    calls.push_back("shutdown");
    // Held ticks end as a worker's would at quit: cancelled.
    for (auto& p : held_) {
        // Cancelled before finishing, so waiters see a cancelled future without a result.
        p->future().cancel();
        p->finish();
    }
    held_.clear();
    for (auto& p : heldPlans_) {
        p->future().cancel();
        p->finish();
    }
    heldPlans_.clear();
}

int ScriptedSampler::count(const std::string& call) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

} // namespace havlorn
