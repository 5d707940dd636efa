/*
 * Tests how disk write counters become rates, and how high rates become alerts. The sampler keeps
 * the earlier reading of each process and compares it with the next one, so its tests feed it
 * snapshots in time order. The watchdog takes such rates along with a snapshot, used to recognise
 * builds, and keeps its own record of how long each process has been over the limit and when it
 * last alerted. Both carry state from call to call, so the order and the times of the calls matter
 * in each test. A last test reads the real counter of the running process.
 */
#include "HavlornCore/control/DiskWriteWatchdog.h"
#include "HavlornCore/control/linux/ProcIoWrites.h"

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>

namespace havlorn {
namespace {

const Timestamp t0 = Timestamp::fromSecondsSince1970(1'767'225'600);

// The second half of the identity is 3000 plus the pid, so pid 701 has 3701. The watchdog test
// writes that number out by hand and must change along with this.
ProcessRecord rec(std::int32_t pid, std::string name = "node", std::int32_t ppid = 1,
                  std::uint32_t uid = 1000) {
    ProcessRecord r;
    r.identity = {pid, 3'000 + static_cast<std::uint64_t>(pid)};
    r.ppid = ppid;
    r.uid = uid;
    r.status = ProcessStatus::running;
    r.name = name;
    // The password argument is there so that the alert test can check that the command text comes
    // out masked.
    r.argv = SharedTextList{name, "--password", "hunter2hunter2"};
    return r;
}

TEST(DiskWriteSamplerTest, ratesFromTwoReadingsAndWrittenSinceFirst) {
    std::map<std::int32_t, std::uint64_t> counters{{500, 1000}, {600, 50}};
    // Reads the map by reference, so changing or erasing an entry between samples acts like a
    // changed or unreadable counter.
    DiskWriteSampler sampler([&](std::int32_t pid) -> std::optional<std::uint64_t> {
        auto it = counters.find(pid);
        return it == counters.end() ? std::nullopt : std::optional(it->second);
    });
    auto other = rec(600, "x", 1, 0);
    auto snap = [&](Timestamp at) { return ProcessSnapshot(at, {rec(500), other}); };
    // The first reading is only a starting point; a rate needs two.
    EXPECT_TRUE(sampler.sample(snap(t0), 1000).empty());
    counters[500] = 61'000;
    auto usage = sampler.sample(snap(t0 + 10), 1000);
    ASSERT_EQ(usage.size(), 1u); // the other user's process is never read into usage
    // 60,000 bytes in 10 seconds.
    EXPECT_DOUBLE_EQ(usage[0].bytesPerSecond, 6000.0);
    EXPECT_EQ(usage[0].written, 60'000u);
    EXPECT_EQ(usage[0].since, t0);
    EXPECT_TRUE(sampler.sample(snap(t0 + 10), 1000).empty()); // no time passed
    counters[500] = 10;                                       // counter went back
    usage = sampler.sample(snap(t0 + 20), 1000);
    ASSERT_EQ(usage.size(), 1u);
    // Both figures are 0 here. Subtracting the unsigned counters directly, 10 - 61,000, would wrap
    // to a huge number.
    EXPECT_EQ(usage[0].bytesPerSecond, 0.0);
    EXPECT_EQ(usage[0].written, 0u);
    counters.erase(500); // unreadable: forgotten, starts again
    EXPECT_TRUE(sampler.sample(snap(t0 + 30), 1000).empty());
    counters[500] = 100;
    // Had the old reading been kept, this sample would have given a usage entry. Its absence shows
    // that the process began anew.
    EXPECT_TRUE(sampler.sample(snap(t0 + 40), 1000).empty());
}

// A pass that read the counters itself is not read again; a process whose
// counter the pass could not read is still asked for it.
TEST(DiskWriteSamplerTest, countersTheSnapshotCarriesAreNotReadAgain) {
    std::map<std::int32_t, int> reads;
    // Answers 4,000 each time and counts the calls, so a process measured through it shows a rate
    // of 0, and any needless read shows up in the map.
    DiskWriteSampler sampler([&](std::int32_t pid) -> std::optional<std::uint64_t> {
        ++reads[pid];
        return 4'000;
    });
    auto snap = [&](Timestamp at, std::uint64_t written) {
        std::unordered_map<std::int32_t, ProcessCounters> counters;
        counters[500].writeBytes = written;
        counters[501] = {}; // the pass could not read it
        return ProcessSnapshot(at, {rec(500), rec(501)}, counters);
    };
    EXPECT_TRUE(sampler.sample(snap(t0, 1'000), 1000).empty());
    const auto usage = sampler.sample(snap(t0 + 10, 61'000), 1000);
    ASSERT_EQ(usage.size(), 2u);
    EXPECT_EQ(usage[0].identity, rec(500).identity);
    EXPECT_DOUBLE_EQ(usage[0].bytesPerSecond, 6000.0);
    EXPECT_EQ(usage[0].written, 60'000u);
    EXPECT_EQ(usage[1].bytesPerSecond, 0.0);
    // Pid 501 was asked for once per sample and pid 500 not at all, since its counter came with
    // the snapshot.
    EXPECT_EQ(reads, (std::map<std::int32_t, int>{{501, 2}}));
}

TEST(DiskWriteWatchdogTest, sustainedOverLimitAlertsOncePerHour) {
    DiskWriteWatchdog w;
    const auto node = rec(500);
    const ProcessSnapshot snap(t0, {rec(1, "systemd", 0, 0), node, rec(700, "make"), rec(701, "dd", 700)});
    const double fast = 10'000'000; // 600 MB a minute
    // Each tick also reports pid 701 at the fast rate, whatever rate the node process gets. The
    // empty results therefore also prove that the build's writer stays silent.
    auto tick = [&](double rate, Timestamp now, DiskWriteRules rules = {}) {
        return w.evaluate({{node.identity, rate, 5, t0}, {{701, 3'701}, fast, 5, t0}}, snap, rules,
                          6'000'000'000, nullptr, now);
    };
    EXPECT_TRUE(tick(fast, t0).empty());
    EXPECT_TRUE(tick(fast, t0 + 179).empty());
    // The rate has to stay over the limit for 180 seconds, counted from the first tick that saw
    // it; 179 is too short.
    auto alerts = tick(fast, t0 + 180);
    ASSERT_EQ(alerts.size(), 1u); // the writer below make is a build
    EXPECT_EQ(alerts[0].identity, node.identity);
    EXPECT_DOUBLE_EQ(alerts[0].bytesPerMinute, 600'000'000);
    // 6 GB free at 600 MB a minute lasts 10 minutes.
    EXPECT_DOUBLE_EQ(*alerts[0].minutesToFull, 10.0);
    EXPECT_EQ(alerts[0].command.find("hunter2"), std::string::npos);
    // The next alert waits 3600 seconds from the last one: 180 + 3600 = 3780.
    EXPECT_TRUE(tick(fast, t0 + 3779).empty());
    EXPECT_EQ(tick(fast, t0 + 3780).size(), 1u);
    // Exactly the limit is not over it; a break restarts the sustain time.
    EXPECT_TRUE(tick(500'000'000.0 / 60, t0 + 4000).empty());
    // The hour since the last alert is long over by now, so only the restarted sustain time can
    // keep this tick quiet.
    EXPECT_TRUE(tick(fast, t0 + 8000).empty());
    DiskWriteRules off;
    off.enabled = false;
    EXPECT_TRUE(tick(fast, t0 + 8100, off).empty());
    // This is 200 seconds after the tick at 8000, enough for an alert if the disabled tick had
    // left the history in place.
    EXPECT_TRUE(tick(fast, t0 + 8200).empty()); // history forgotten
    EXPECT_FALSE(DiskWriteWatchdog::minutesToFull(100, 0));
}

TEST(ProcIoWritesLiveTest, readsOwnCounter) {
    const auto bytes = ProcIoWrites::writeBytes(getpid());
    ASSERT_TRUE(bytes.has_value());
    // The second argument replaces the directory to read from; a missing one gives no value
    // instead of an exception.
    EXPECT_FALSE(ProcIoWrites::writeBytes(getpid(), "/nonexistent"));
}

} // namespace
} // namespace havlorn
