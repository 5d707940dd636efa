// The sampler on one long-lived thread: a QThreadPool of one thread that
// never expires runs every operation in the order asked, so a tick, a quit
// plan, a row sample and an ancestry clear never overlap. The Sampler is
// made on that thread too (it reads signatures.json and ancestry.json).
// shutdown() waits for what is queued; the application calls it last.
// Thread-safety: call from the GUI thread.
#pragma once

#include "Havlorn/State/SamplerPort.h"

#include <QThreadPool>

#include <functional>
#include <memory>

namespace havlorn {

class SamplerExecutor final : public SamplerPort {
  public:
    explicit SamplerExecutor(std::function<std::unique_ptr<Sampler>()> make);
    ~SamplerExecutor() override;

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

  private:
    template <typename F> auto run(F job);

    QThreadPool pool_;
    // Touched only on the pool's thread (made there, destroyed by shutdown).
    std::unique_ptr<Sampler> sampler_;
    bool shutDown_ = false;
};

} // namespace havlorn
