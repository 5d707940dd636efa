/*
 * Checks the arithmetic of the resource sampler with invented tick counts and times. A sampler
 * remembers the readings of its last pass, and a later pass turns the difference in ticks and time
 * into a CPU percentage, so the order of the sample() calls matters. One test feeds whole
 * snapshots with counters; the other asks for a list of identities, which the sampler reads
 * through FakeReader.
 */
#include "HavlornCore/process/ResourceSampler.h"

#include <gtest/gtest.h>
#include <map>

using namespace havlorn;

namespace {

// A table whose processes the test moves by hand.
class FakeReader : public ProcessTableReader {
  public:
    ProcessTableConfig cfg;
    std::map<std::int32_t, ProcessKernelInfo> table;

    const ProcessTableConfig& config() const override { return cfg; }
    std::vector<std::int32_t> allPIDs() const override {
        std::vector<std::int32_t> out;
        for (auto& [pid, i] : table)
            out.push_back(pid);
        return out;
    }
    std::optional<ProcessKernelInfo> info(std::int32_t pid) const override {
        auto it = table.find(pid);
        if (it == table.end()) return std::nullopt;
        return it->second;
    }
    // Path, arguments and folder stay empty, as the tests here look at CPU, memory and identity
    // alone.
    std::optional<std::string> path(std::int32_t) const override { return std::nullopt; }
    std::optional<ProcessArguments> arguments(std::int32_t) const override { return std::nullopt; }
    std::optional<std::string> cwd(std::int32_t) const override { return std::nullopt; }
    // Taken from info(), so both calls agree on which pids exist.
    std::optional<ProcessCounters> counters(std::int32_t pid) const override {
        auto i = info(pid);
        return i ? std::optional(i->counters) : std::nullopt;
    }

    void set(std::int32_t pid, std::uint64_t start, std::uint64_t ticks) {
        ProcessKernelInfo i;
        i.pid = pid;
        i.startTime = start;
        i.counters.cpuTicks = ticks;
        // 1000 + 24 gives the footprint of 1024 expected below.
        i.counters.rssAnon = 1000;
        i.counters.vmSwap = 24;
        table[pid] = i;
    }
};

ProcessRecord rec(std::int32_t pid, std::uint32_t uid, ProcessStatus status = ProcessStatus::running) {
    ProcessRecord r;
    r.identity = {pid, 5};
    r.uid = uid;
    r.status = status;
    return r;
}

// The two memory parts add up to the expected footprint of 8192.
ProcessCounters ticks(std::uint64_t t) {
    ProcessCounters c;
    c.cpuTicks = t;
    c.rssAnon = 4096;
    c.vmSwap = 4096;
    c.memoryKnown = true;
    return c;
}

Timestamp at(double seconds) { return Timestamp::fromSecondsSince1970(1'700'000'000 + seconds); }

TEST(ResourceSampler, snapshotPassesFromCounters) {
    auto reader = std::make_shared<FakeReader>();
    // One tick is 10 ms, so 50 ticks are 0.5 s.
    reader->cfg.clockTicksPerSecond = 100;
    ResourceSampler sampler(reader);
    auto snap = [&](double t, std::uint64_t a, std::uint64_t b) {
        // 12 is a zombie and 13 belongs to uid 0; both must be missing from the usage for uid
        // 1000.
        return ProcessSnapshot(
            at(t), {rec(10, 1000), rec(11, 1000), rec(12, 1000, ProcessStatus::zombie), rec(13, 0)},
            {{10, ticks(a)}, {11, ticks(b)}, {12, ticks(0)}, {13, ticks(0)}});
    };
    EXPECT_TRUE(sampler.sample(snap(0, 100, 500), 1000).empty());
    // 0.5 s of CPU in 1 s; 3 s in 2 s on the next pass.
    auto usage = sampler.sample(snap(1, 150, 400), 1000);
    ASSERT_EQ(usage.size(), 2u);
    EXPECT_DOUBLE_EQ(usage[0].cpuPercent, 50);
    EXPECT_EQ(usage[0].energy, 500'000'000u); // CPU time stands in for energy
    EXPECT_EQ(usage[0].footprint, 8192u);
    // A total that went backwards gives zero, never negative.
    EXPECT_DOUBLE_EQ(usage[1].cpuPercent, 0);
    EXPECT_EQ(usage[1].energy, 0u);
    usage = sampler.sample(snap(3, 450, 400), 1000);
    // 450 - 150 = 300 ticks, or 3 s of CPU in 2 s. More than 100 % is valid, since a process can
    // use several cores.
    EXPECT_DOUBLE_EQ(usage[0].cpuPercent, 150);
    // Same time again: no usage, but the readings move on.
    EXPECT_TRUE(sampler.sample(snap(3, 460, 400), 1000).empty());
    usage = sampler.sample(snap(4, 560, 400), 1000);
    // Counted from the 460 of the pass that gave no usage: 100 ticks in 1 s. Counted from 450 it
    // would be 110 %.
    EXPECT_DOUBLE_EQ(usage[0].cpuPercent, 100);
}

TEST(ResourceSampler, onlyKeepsTheSameProcesses) {
    auto reader = std::make_shared<FakeReader>();
    // One tick is 4 ms here, so the 125 ticks below are 0.5 s, or 50 % of one second.
    reader->cfg.clockTicksPerSecond = 250; // not a divisor of 100
    reader->set(20, 1, 0);
    reader->set(21, 1, 0);
    ResourceSampler sampler(reader);
    std::vector<ProcessIdentity> ids{{20, 1}, {21, 1}};
    EXPECT_TRUE(sampler.sample(ids, at(0)).empty());
    reader->set(20, 1, 125);
    // The start time is now 2 while the list still asks for 1, so this pid no longer matches its
    // identity.
    reader->set(21, 2, 125); // pid reused by a new process
    auto usage = sampler.sample(ids, at(1));
    ASSERT_EQ(usage.size(), 1u);
    EXPECT_EQ(usage[0].identity, (ProcessIdentity{20, 1}));
    EXPECT_DOUBLE_EQ(usage[0].cpuPercent, 50);
    EXPECT_EQ(usage[0].footprint, 1024u);
    EXPECT_EQ(sampler.rememberedCount(), 1u); // the reused pid is forgotten
    // The new process measured from scratch.
    EXPECT_TRUE(sampler.sample({{21, 2}}, at(2)).empty());
    EXPECT_EQ(sampler.rememberedCount(), 1u); // pid 20 was not asked for
}

} // namespace
