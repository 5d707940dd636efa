// The resource sampler against the live /proc: a child that spins uses CPU,
// one that sleeps does not, and a finished child drops out.
#include "HavlornCore/process/ResourceSampler.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace havlorn;

namespace {

// The child leaves on its own when the test process dies first.
pid_t spawnChild(bool spin) {
    // Read before the fork, so the child compares against the real parent even if that one dies
    // straight away.
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        // Volatile keeps the compiler from removing the loop that is meant to burn CPU.
        volatile unsigned long counter = 0;
        while (::getppid() == parent) {
            if (spin)
                for (int i = 0; i < 1000000; ++i)
                    counter = counter + 1;
            else
                ::usleep(100000);
        }
        ::_exit(0);
    }
    // A failed fork returns -1 here, which the caller's ASSERT_GT catches.
    return pid;
}

TEST(ResourceSamplerLive, measuresSpinningAndSleepingChildren) {
    ProcessTableConfig config;
    config.currentUID = ::getuid();
    config.clockTicksPerSecond = ::sysconf(_SC_CLK_TCK);
    config.bootTimePinFile = std::nullopt;
    auto reader = makeProcessTableReader(config);

    pid_t spinner = spawnChild(true), sleeper = spawnChild(false);
    ASSERT_GT(spinner, 0);
    ASSERT_GT(sleeper, 0);
    auto identity = [&](pid_t pid) {
        auto info = reader->info(pid);
        // A child that can't be read gets start time 0.
        return info ? info->identity() : ProcessIdentity{pid, 0};
    };
    std::vector<ProcessIdentity> ids{identity(spinner), identity(sleeper)};
    ResourceSampler sampler(reader);
    // The first pass has no earlier reading to compare with, so it gives no usage and just sets
    // the starting point.
    EXPECT_TRUE(sampler.sample(ids, Timestamp::now()).empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    auto usage = sampler.sample(ids, Timestamp::now());
    ASSERT_EQ(usage.size(), 2u);
    // At 100 ticks per second, 5 % of 600 ms is 3 ticks; the low bar leaves room for a busy
    // machine.
    EXPECT_GT(usage[0].cpuPercent, 5.0);
    EXPECT_LT(usage[1].cpuPercent, 5.0);
    EXPECT_GT(usage[0].footprint, 0u);
    EXPECT_EQ(usage[0].energy > 0, usage[0].cpuPercent > 0);

    ::kill(spinner, SIGKILL);
    ::waitpid(spinner, nullptr, 0);
    // The spinner has been reaped by now, so it is gone from /proc instead of staying there as a
    // zombie.
    usage = sampler.sample(ids, Timestamp::now());
    ASSERT_EQ(usage.size(), 1u);
    EXPECT_EQ(usage[0].identity.pid, sleeper);
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
}

} // namespace
