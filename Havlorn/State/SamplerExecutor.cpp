/*
 * Owns a Sampler that lives on a single worker thread and turns each operation into a job there,
 * handing back a future at once. The constructor queues the creation of the Sampler, the public
 * operations go through run(), which binds their arguments into a lambda, and shutdown() queues
 * the destruction. Because one thread takes the jobs in order, sampler_ needs no lock. shutDown_
 * is read and written on the calling thread, so these methods belong on one thread.
 */
#include "Havlorn/State/SamplerExecutor.h"

#include <QtConcurrent/QtConcurrentRun>

#include <pthread.h>

namespace havlorn {

SamplerExecutor::SamplerExecutor(std::function<std::unique_ptr<Sampler>()> make) {
    pool_.setMaxThreadCount(1);
    // With the default expiry an idle pool thread ends and a new one serves the next job, which
    // would take the Sampler off the thread that made it and lose the thread's name.
    pool_.setExpiryTimeout(-1);
    // This job is queued before the constructor returns, so it runs ahead of anything run() adds
    // and later jobs find sampler_ set.
    pool_.start([this, make = std::move(make)] {
        // Named, so a profile or /proc/self/task tells the sampler's time apart.
        ::pthread_setname_np(::pthread_self(), "havlorn-sampler");
        sampler_ = make();
    });
}

SamplerExecutor::~SamplerExecutor() { shutdown(); }

template <typename F> auto SamplerExecutor::run(F job) {
    using R = std::invoke_result_t<F, Sampler&>;
    if (shutDown_) {
        // Nothing runs after the quit; a cancelled future ends every await.
        QPromise<R> promise;
        promise.start();
        auto future = promise.future();
        // Cancelled with no result stored, which takeFrom() in Task.h turns into TaskStopped. The
        // finish() below is still needed, since a watcher reports finished once the promise has
        // finished.
        future.cancel();
        promise.finish();
        return future;
    }
    // sampler_ is dereferenced inside the job, not here: on the calling thread it may still be
    // null while make() runs.
    return QtConcurrent::run(&pool_, [this, job = std::move(job)]() mutable { return job(*sampler_); });
}

QFuture<Sample> SamplerExecutor::sample(SampleRequest request) {
    return run([request = std::move(request)](Sampler& s) { return s.sample(request); });
}

QFuture<SessionQuitPlan> SamplerExecutor::quitPlan(AgentSession session, ProtectedList protectedList,
                                                   ProtectionContext context) {
    return run([session = std::move(session), list = std::move(protectedList),
                context = std::move(context)](Sampler& s) { return s.quitPlan(session, list, context); });
}

QFuture<std::optional<TreeUsage>> SamplerExecutor::detailUsage(std::vector<ProcessIdentity> members,
                                                               std::uint32_t uid) {
    return run([members = std::move(members), uid](Sampler& s) { return s.detailUsage(members, uid); });
}

QFuture<ProcessSnapshot> SamplerExecutor::freshSnapshot() {
    return run([](Sampler& s) { return s.freshSnapshot(); });
}

QFuture<void> SamplerExecutor::snooze(ProcessIdentity identity, Timestamp now) {
    return run([identity, now](Sampler& s) { s.snooze(identity, now); });
}

QFuture<void> SamplerExecutor::clearAncestry() {
    return run([](Sampler& s) { s.clearAncestry(); });
}

QFuture<void> SamplerExecutor::resetDetail() {
    return run([](Sampler& s) { s.resetDetail(); });
}

QFuture<void> SamplerExecutor::setMayReadProtectedFolders(bool allowed) {
    return run([allowed](Sampler& s) { s.setMayReadProtectedFolders(allowed); });
}

QFuture<std::set<std::uint16_t>> SamplerExecutor::typicalDevPorts() {
    return run([](Sampler& s) { return s.typicalDevPorts(); });
}

QFuture<FreedTotals> SamplerExecutor::freedTotals(Timestamp now, bool rotate) {
    return run([now, rotate](Sampler& s) { return s.freedTotals(now, rotate); });
}

void SamplerExecutor::shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    pool_.waitForDone();
    // The sampler's engines go on the thread that used them.
    pool_.start([this] { sampler_.reset(); });
    // The reset job captures this, so the members must stay alive until it has run.
    pool_.waitForDone();
}

} // namespace havlorn
