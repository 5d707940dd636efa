// The application on a busy machine under a low limit on open descriptors:
// its passes keep the files of thousands of processes open between ticks,
// the per-app views read every process again, and picking an app reads them
// all once more with details. Whatever reads them, Qt, GLib and the sockets
// must still find room: a GLib wakeup that cannot make its pipe aborts the
// application.
#include "Havlorn/State/support/StateHarness.h"

#include "Havlorn/State/AppsState.h"
#include "Havlorn/State/SystemMonitor.h"
#include "HavlornCore/apps/AppsFixture.h"
#include "common/TestChildren.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

namespace havlorn {
namespace {

namespace fs = std::filesystem;

long openDescriptors() {
    const auto entries = fs::directory_iterator("/proc/self/fd");
    return std::distance(fs::begin(entries), fs::end(entries));
}

// A child killed and reaped when the test ends.
struct Reaped {
    pid_t pid;
    ~Reaped() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

// The soft limit lowered for the test's life.
class LoweredFileLimit {
  public:
    explicit LoweredFileLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &found_);
        rlimit lowered = found_;
        lowered.rlim_cur = std::min(soft, found_.rlim_max);
        lowered_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
        now_ = lowered.rlim_cur;
    }
    ~LoweredFileLimit() { ::setrlimit(RLIMIT_NOFILE, &found_); }
    bool lowered() const { return lowered_; }
    rlim_t now() const { return now_; }

  private:
    rlimit found_{};
    rlim_t now_ = 0;
    bool lowered_ = false;
};

// The limit, where two tables' budgets together left the program a
// quarter, and a higher one, where they added up past the limit itself.
TEST(AppStateDescriptorsLive, ThousandsOfProcessesUnderALowLimitLeaveTheProgramRoom) {
    const test::IdleChildren crowd(3000);
    ASSERT_EQ(crowd.pids().size(), 3000u);
    // An installed AppImage with one instance running.
    const std::string home = AppsEnvironment::realPath(std::getenv("HOME"));
    const std::string tool = home + "/Applications/Crowd-1.0-x86_64.AppImage";
    test::writeFile(tool, test::appImageBytes(), 0755);
    std::string appImage = "APPIMAGE=" + tool;
    char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("600"), nullptr};
    char* envp[] = {appImage.data(), nullptr};
    const Reaped instance{test::forkDyingWithTest()};
    if (instance.pid == 0) {
        ::execve("/bin/sleep", argv, envp);
        ::_exit(127);
    }
    ASSERT_GT(instance.pid, 0);

    for (const rlim_t soft : {2048, 10240}) {
        SCOPED_TRACE(soft);
        const LoweredFileLimit limit(soft);
        ASSERT_TRUE(limit.lowered());
        if (limit.now() < soft) continue; // the hard limit is lower

        test::StateHarness h(Timestamp::now());
        h.fakes.services().useMachineProcesses();
        h.fakes.sampler = nullptr;
        h.fakes.vitals = nullptr;
        // The application's own cadence: a pass every 2 s with the popover open.
        h.fakes.services().time = std::make_unique<QtTimekeeper>();
        h.fakes.time = nullptr;

        // What the rest of the program needs at the most: a quarter of the limit.
        const long room = static_cast<long>(soft) / 4;
        long most = 0;
        const auto measured = [&](const std::function<bool()>& condition) {
            return h.until([&] {
                most = std::max(most, openDescriptors());
                return condition();
            });
        };

        AppState& s = h.start();
        s.setPopoverOpen(true);
        s.monitor().addWatcher();
        ASSERT_TRUE(measured([&] { return s.lastCheck().has_value(); }));
        s.apps().reload();
        ASSERT_TRUE(measured([&] { return s.apps().listing() && !s.apps().loading(); }));
        s.apps().setSelectedPath(tool);
        ASSERT_TRUE(measured([&] { return !s.apps().loadingReport() && s.apps().report(); }));
        ASSERT_EQ(s.apps().selectedRunning().size(), 1u);
        EXPECT_EQ(s.apps().selectedRunning().front().pid, instance.pid);

        // A few more passes of everything, with the app still shown.
        for (int pass = 0; pass < 3; ++pass) {
            const auto checked = s.lastCheck();
            const int ticks = s.monitor().tickCount();
            ASSERT_TRUE(
                measured([&] { return s.lastCheck() != checked && s.monitor().tickCount() > ticks; }));
        }
        EXPECT_GE(s.monitor().usage().processCount, 3000);
        EXPECT_LE(most, static_cast<long>(soft) - room) << "open at the most";
    }
}

} // namespace
} // namespace havlorn
