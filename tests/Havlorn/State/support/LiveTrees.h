// Real process trees for the state's live tests: each a shell in a session
// and group of its own (setsid), running a script; a thread reaps its root so
// a stopped tree leaves no zombie; what is left is killed with the group.
// Also the state on fakes with the real sampler, for stops that must see the
// real table.
// Not thread-safe: the test's main thread.
#pragma once

#include "Havlorn/State/SamplerExecutor.h"
#include "Havlorn/State/support/StateHarness.h"

#include "HavlornCore/process/ProcessEnumerator.h"

#include "common/GroupLeftovers.h"
#include "common/TestChildren.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace havlorn::test {

class LiveTree {
  public:
    explicit LiveTree(const std::string& script) {
        root_ = forkDyingWithTest();
        if (root_ == 0) {
            ::setsid();
            ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        reaper_ = std::thread([pid = root_, done = done_] {
            ::waitpid(pid, nullptr, 0);
            *done = true;
        });
    }
    LiveTree(const LiveTree&) = delete;
    LiveTree& operator=(const LiveTree&) = delete;
    ~LiveTree() {
        if (*done_)
            signalReapedLeadersGroup(root_, SIGKILL);
        else
            ::kill(-root_, SIGKILL);
        reaper_.join();
    }
    pid_t root() const { return root_; }
    bool rootEnded() const { return *done_; }
    // No process of the group is left.
    bool groupGone() const { return ::kill(-root_, 0) != 0; }

  private:
    pid_t root_ = -1;
    std::shared_ptr<std::atomic<bool>> done_ = std::make_shared<std::atomic<bool>>(false);
    std::thread reaper_;
};

// The ghost the classifier would make of a tree: its root and every descendant.
inline std::optional<Ghost> ghostOfTree(pid_t root, Origin origin = Origin::exact("Codex", {77, 1})) {
    ProcessEnumerator enumerator;
    const ProcessSnapshot snapshot = enumerator.snapshot(Timestamp::now(), true);
    const ProcessRecord* record = snapshot[root];
    if (!record) return std::nullopt;
    std::vector<ProcessIdentity> members{record->identity};
    for (const auto& d : snapshot.descendants(root))
        members.push_back(d.identity);
    Ghost g(*record, members, record->name, std::nullopt, std::move(origin), {});
    for (const auto& m : members)
        if (const auto* r = snapshot[m.pid]) g.footprint += r->footprint;
    return g;
}

// Waits until the tree has its expected number of processes.
inline bool treeHas(pid_t root, std::size_t processes) {
    // One enumerator for every look: after its first pass it reads little
    // more than stat, which matters on a busy machine.
    ProcessEnumerator enumerator;
    return waitUntil([&] {
        const auto snapshot = enumerator.snapshot(Timestamp::now(), false);
        return snapshot[root] && snapshot.descendants(root).size() + 1 >= processes;
    });
}

// The harness with the real sampler (no signatures) in place of the scripted one.
inline void useLiveSampler(StateHarness& h) {
    const auto appSupport = h.appSupport();
    const auto home = h.dir.path().string();
    h.fakes.services().sampler = std::make_unique<SamplerExecutor>([appSupport, home] {
        return std::make_unique<Sampler>(Sampler::live(appSupport, home, std::nullopt));
    });
    h.fakes.sampler = nullptr;
}

} // namespace havlorn::test
