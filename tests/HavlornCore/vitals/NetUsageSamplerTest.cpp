// The per-process network sampler with a scripted socket table and a /proc
// tree of socket links; the day totals' stored form.
#include "HavlornCore/vitals/NetUsageSampler.h"
#include "HavlornCore/vitals/DayTotals.h"
#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace havlorn;
namespace fs = std::filesystem;

namespace {

class ScriptedTable final : public TcpSocketTable {
  public:
    std::vector<TcpSocket> sockets(bool) const override { return {}; }
    std::vector<TcpSocket> establishedWithCounters(std::uint32_t uid) const override {
        ++dumps;
        std::vector<TcpSocket> out;
        for (const auto& s : now)
            if (s.uid == uid) out.push_back(s);
        return out;
    }
    std::vector<TcpSocket> now;
    mutable int dumps = 0;
};

TcpSocket socketOf(std::uint64_t cookie, std::uint64_t inode, std::uint64_t received, std::uint64_t acked,
                   bool loopback = false) {
    TcpSocket s;
    s.state = TcpState::established;
    s.localAddress = {10, 0, 0, 2};
    s.remoteAddress =
        loopback ? std::array<std::uint8_t, 16>{127, 0, 0, 1} : std::array<std::uint8_t, 16>{1, 1, 1, 1};
    s.uid = 1000;
    s.inode = inode;
    s.cookie = cookie;
    s.bytesReceived = received;
    s.bytesAcked = acked;
    return s;
}

void socketLink(const fs::path& proc, int pid, int fd, std::uint64_t inode) {
    fs::create_directories(proc / std::to_string(pid) / "fd");
    fs::create_symlink("socket:[" + std::to_string(inode) + "]",
                       proc / std::to_string(pid) / "fd" / std::to_string(fd));
}

using Rates = NetUsageSampler::Rates;

} // namespace

TEST(NetUsageSampler, RatesPerProcessFromCounterGrowth) {
    test::TempDir proc;
    socketLink(proc.path(), 100, 3, 555);
    socketLink(proc.path(), 200, 4, 666);
    auto table = std::make_shared<ScriptedTable>();
    NetUsageSampler sampler(1000, table, {true, 10, proc.path()});

    table->now = {socketOf(1, 555, 1000, 500), socketOf(2, 666, 0, 0)};
    sampler.sample({100, 200}, 0);
    EXPECT_EQ(table->dumps, 0); // not running: no dump at all
    sampler.start();
    sampler.sample({100, 200}, 10);
    EXPECT_TRUE(sampler.latest().empty()); // baseline

    auto other = socketOf(9, 777, 1 << 20, 1 << 20);
    other.uid = 0; // another user's socket is never seen
    table->now = {socketOf(1, 555, 5000, 2500),
                  socketOf(2, 666, 100, 40),
                  socketOf(3, 555, 2000, 0),
                  socketOf(4, 888, 7000, 7000),
                  socketOf(5, 555, 1 << 20, 1 << 20, /*loopback=*/true),
                  other};
    sampler.sample({100, 200}, 12);
    // pid 100: socket 1 grew 4000/2000, socket 3 is new since the last sample (all its bytes);
    // socket 4 has no owner (dropped), socket 5 is a loopback pair.
    EXPECT_EQ(sampler.latest(), (std::map<std::int32_t, Rates>{{100, {3000, 1000}}, {200, {50, 20}}}));

    // A counter that went back counts 0; a closed socket is forgotten.
    table->now = {socketOf(1, 555, 4000, 2500), socketOf(2, 666, 100, 40)};
    sampler.sample({100, 200}, 14);
    EXPECT_TRUE(sampler.latest().empty());

    EXPECT_EQ(sampler.byApp({{100, "Browser"}}), (std::map<std::string, Rates>{}));
    table->now = {socketOf(1, 555, 6000, 2500), socketOf(2, 666, 300, 40)};
    sampler.sample({100, 200}, 16);
    EXPECT_EQ(sampler.byApp({{100, "Browser"}, {200, "Browser"}}),
              (std::map<std::string, Rates>{{"Browser", {1100, 0}}}));
    EXPECT_EQ(sampler.byApp({{200, "Editor"}}), (std::map<std::string, Rates>{{"Editor", {100, 0}}}));
}

TEST(NetUsageSampler, WatchersAndForgetting) {
    test::TempDir proc;
    socketLink(proc.path(), 100, 3, 555);
    auto table = std::make_shared<ScriptedTable>();
    NetUsageSampler sampler(1000, table, {true, 10, proc.path()});
    sampler.start();
    sampler.start();
    sampler.stop();
    EXPECT_TRUE(sampler.running());
    table->now = {socketOf(1, 555, 0, 0)};
    sampler.sample({100}, 0);
    table->now = {socketOf(1, 555, 200, 0)};
    sampler.sample({100}, 2);
    EXPECT_EQ(sampler.latest().at(100), (Rates{100, 0}));
    sampler.stop();
    EXPECT_FALSE(sampler.running());
    EXPECT_TRUE(sampler.latest().empty());
    sampler.stop();
    EXPECT_EQ(sampler.watchers(), 0);
    // Started again: a fresh baseline, not the old counters.
    sampler.start();
    table->now = {socketOf(1, 555, 900, 0)};
    sampler.sample({100}, 4);
    EXPECT_TRUE(sampler.latest().empty());
}

TEST(NetUsageSampler, OlderProcessesAreWalkedAgainOnlyAfterTheInterval) {
    test::TempDir proc;
    socketLink(proc.path(), 100, 3, 555);
    auto table = std::make_shared<ScriptedTable>();
    NetUsageSampler sampler(1000, table, {true, 10, proc.path()});
    sampler.start();
    table->now = {socketOf(1, 555, 0, 0)};
    sampler.sample({100}, 0);
    EXPECT_EQ(sampler.lastWalks(), 1u); // the new process
    sampler.sample({100}, 2);
    EXPECT_EQ(sampler.lastWalks(), 0u); // nothing unmapped, nothing new

    // pid 100 opens a second socket after it was walked.
    socketLink(proc.path(), 100, 4, 556);
    table->now = {socketOf(1, 555, 0, 0), socketOf(2, 556, 0, 0)};
    sampler.sample({100}, 3);
    EXPECT_EQ(sampler.lastWalks(), 1u); // the first unmapped socket is looked for at once
    table->now.push_back(socketOf(3, 557, 0, 0));
    socketLink(proc.path(), 100, 5, 557);
    sampler.sample({100}, 5);
    EXPECT_EQ(sampler.lastWalks(), 0u); // within 10 s of the last re-walk
    table->now = {socketOf(3, 557, 100, 0)};
    sampler.sample({100}, 13);
    EXPECT_EQ(sampler.lastWalks(), 1u);
    EXPECT_EQ(sampler.latest().at(100), (Rates{12.5, 0}));
}

TEST(DayTotals, StoredForm) {
    const Timestamp today = Timestamp::fromSecondsSince1970(1765584000); // a midnight
    DayTotals t = DayTotals::fresh(today);
    t.down = 1e9;
    t.up = 2.5e8;
    t.read = 4096;
    t.written = 8192;
    const std::string text = t.encode();
    const auto stored = json::parseObject(text);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 5u);
    EXPECT_EQ(stored->at("day"), 787276800); // seconds since 2001
    EXPECT_EQ(DayTotals::load(text, today), t);
    // Yesterday's, not JSON, a key missing: fresh totals for today.
    EXPECT_EQ(DayTotals::load(text, today + 86400), DayTotals::fresh(today + 86400));
    EXPECT_EQ(DayTotals::load(std::string("nope"), today), DayTotals::fresh(today));
    EXPECT_EQ(DayTotals::load(std::string(R"({"day":787276800,"down":1,"up":1,"read":1})"), today),
              DayTotals::fresh(today));
    EXPECT_EQ(DayTotals::load(std::nullopt, today), DayTotals::fresh(today));
    // The counters' boot and since when the network counts ride along, and load back.
    t.netSince = today + 3600;
    t.boot = "0f1e";
    t.rx = 1ull << 40;
    t.tx = 7;
    t.diskSince = today + 7200;
    t.diskWhileOpen = true;
    EXPECT_EQ(DayTotals::load(t.encode(), today), t);
    // A figure that is not a number is written as 0, so the value still loads.
    t.down = std::nan("");
    EXPECT_EQ(DayTotals::load(t.encode(), today).down, 0);
}
