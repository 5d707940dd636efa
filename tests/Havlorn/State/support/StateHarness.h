// An AppState on FakeAppServices in a temporary folder, with helpers to make
// the records, ghosts and samples its tests feed it. The state is built by
// start(), so a test can set files and fakes first; it is shut down when the
// harness goes.
// Not thread-safe: the test's main thread.
#pragma once

#include "Havlorn/Fakes/FakeAppServices.h"
#include "Havlorn/Fakes/FakeProcessTable.h"
#include "Havlorn/State/AppState.h"

#include "Havlorn/State/support/QtApp.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/PrivateUser.h"

#include <QSignalSpy>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace havlorn::test {

// Far in the past for the manual clock, so no fabricated process starts in its future.
inline const Timestamp kHarnessStart = Timestamp::fromSecondsSince1970(1'900'000'000);

inline ProcessRecord ownRecord(std::int32_t pid, std::string name, std::int32_t ppid = 1,
                               double startedSecondsBefore = 86'400 * 2) {
    ProcessRecord r;
    r.identity = {pid, static_cast<std::uint64_t>((kHarnessStart - startedSecondsBefore).microsSince1970())};
    r.ppid = ppid;
    r.pgid = pid;
    r.uid = static_cast<std::uint32_t>(::getuid());
    r.status = ProcessStatus::running;
    r.name = name;
    r.path = "/home/dev/.local/bin/" + name;
    r.argv = std::vector<std::string>{name, "serve"};
    r.environment = std::vector<std::string>{};
    r.footprint = 1 << 20;
    return r;
}

inline Ghost ghostOf(const ProcessRecord& root, Origin origin = Origin::orphanedDevServer(),
                     std::vector<std::uint16_t> ports = {}) {
    Ghost g(root, {root.identity}, root.name, std::nullopt, std::move(origin), {});
    g.ports = std::move(ports);
    g.footprint = root.footprint;
    return g;
}

class StateHarness {
  public:
    TempDir dir;
    FakeAppServices fakes;
    std::shared_ptr<FakeProcessTable> table = std::make_shared<FakeProcessTable>();
    RecordingShell shell;
    std::unique_ptr<AppState> state;

    // Live tests start the clock at the wall time, so the kill log's dates agree.
    explicit StateHarness(Timestamp start = kHarnessStart) : fakes(dir.path(), start) { qtApp(); }
    ~StateHarness() {
        if (state) state->shutdown();
    }

    // Kills go to the pretend table instead of real processes.
    void useFakeKiller() {
        fakes.services().killerFactory = [t = table](ProtectedList list, ProtectionContext context) {
            return t->killer(std::move(list), std::move(context));
        };
    }

    AppState& start() {
        state = std::make_unique<AppState>(fakes.take());
        state->setShell(&shell);
        ManualTimekeeper::settle();
        return *state;
    }

    // Started with the scripted sampler holding its samples: nothing is
    // published until the test hands a sample in.
    AppState& startHeld() {
        fakes.sampler->holdSamples = true;
        return start();
    }

    // Runs the event loop until the condition holds.
    bool until(const std::function<bool()>& condition) { return waitUntil(condition); }

    std::filesystem::path appSupport() const { return dir / "data" / "Havlorn"; }
    // The environment of a `havlorn` the test starts: it keeps its files
    // where the state reads them, and none of the caller's.
    std::map<std::string, std::string> toolEnvironment() const {
        std::filesystem::create_directories(dir / "run");
        std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
        auto environment = privateUserEnvironment(dir.path(), dir / "run");
        environment["XDG_DATA_HOME"] = (dir / "data").string();
        environment["PATH"] = "/usr/bin:/bin";
        return environment;
    }
};

// A sample whose snapshot holds `records` and whose lists the test fills.
inline Sample sampleOf(std::vector<ProcessRecord> records, Timestamp at = kHarnessStart) {
    Sample s;
    s.snapshot = ProcessSnapshot(at, std::move(records));
    s.signaturesLoaded = true;
    return s;
}

// The fields announced while it lived, in order.
class FieldLog {
  public:
    explicit FieldLog(AppState& state) {
        QObject::connect(&state, &AppState::changed, &context_,
                         [this](StateField f) { fields.push_back(f); });
    }
    std::vector<StateField> fields;
    int count(StateField f) const { return static_cast<int>(std::count(fields.begin(), fields.end(), f)); }
    void clear() { fields.clear(); }

  private:
    QObject context_;
};

} // namespace havlorn::test
