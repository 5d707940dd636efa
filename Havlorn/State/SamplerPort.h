// How the application state reaches the sampler: every operation is a future
// that finishes on the sampler's thread and is awaited on the GUI thread.
// SamplerExecutor is the real one; tests use ScriptedSampler (Havlorn/Fakes).
// Inputs are copied in and results move out: nothing is shared.
// Thread-safety: call from the GUI thread.
#pragma once

#ifndef Q_MOC_RUN
#include "Havlorn/State/Sample.h"
#include "Havlorn/State/Sampler.h"
#endif

#include <QFuture>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace havlorn {

class SamplerPort {
  public:
    virtual ~SamplerPort() = default;

    virtual QFuture<Sample> sample(SampleRequest request) = 0;
    virtual QFuture<SessionQuitPlan> quitPlan(AgentSession session, ProtectedList protectedList,
                                              ProtectionContext context) = 0;
    virtual QFuture<std::optional<TreeUsage>> detailUsage(std::vector<ProcessIdentity> members,
                                                          std::uint32_t uid) = 0;
    virtual QFuture<ProcessSnapshot> freshSnapshot() = 0;
    virtual QFuture<void> snooze(ProcessIdentity identity, Timestamp now) = 0;
    virtual QFuture<void> clearAncestry() = 0;
    virtual QFuture<void> resetDetail() = 0;
    virtual QFuture<void> setMayReadProtectedFolders(bool allowed) = 0;
    virtual QFuture<std::set<std::uint16_t>> typicalDevPorts() = 0;
    // The week's freed totals; `rotate` trims the kill log first.
    virtual QFuture<FreedTotals> freedTotals(Timestamp now, bool rotate) = 0;
    // Waits for the running and queued operations; later calls do nothing.
    virtual void shutdown() = 0;
};

} // namespace havlorn
