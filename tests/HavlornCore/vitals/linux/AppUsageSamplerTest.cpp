#include "HavlornCore/vitals/linux/AppUsageSampler.h"

#include "HavlornCore/process/ProcessEnumerator.h"

#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <map>

using namespace havlorn;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kOwn = 1000;
constexpr std::uint64_t kPage = 4096;

struct Proc {
    std::int32_t ppid = 1;
    std::uint32_t uid = kOwn;
    std::string comm;
    std::uint64_t startTicks = 100;
    std::uint64_t utime = 0, stime = 0;
    std::uint64_t resident = 0, shared = 0; // pages
    std::uint64_t swapKiB = 0;
    std::optional<std::uint64_t> readBytes{}, writeBytes{}; // no io file when unset
    std::string cgroup = "0::/user.slice/user-1000.slice/session-2.scope\n";
    bool statm = true;
    std::optional<std::string> exe{};     // the executable link's target
    std::optional<std::string> cmdline{}; // NUL-separated arguments
};

// A /proc tree in a temporary folder, rewritten between passes.
struct FakeProc : ::testing::Test {
    test::TempDir dir;
    fs::path proc = dir / "proc";
    fs::path share = dir / "share";
    std::map<std::int32_t, Proc> procs;

    void SetUp() override {
        fs::create_directories(proc);
        std::ofstream(proc / "stat") << "cpu  1 2 3 4\nbtime 1700000000\n";
        entry("org.example.Editor", "[Desktop Entry]\nType=Application\nName=Editor\nName[de]=Bearbeiter\n"
                                    "Icon=org.example.Editor\nExec=editor\n");
        entry("org.example.Viewer", "[Desktop Entry]\nType=Application\nName=Viewer\n");
    }
    void entry(const std::string& id, const std::string& text) {
        fs::create_directories(share / "applications");
        std::ofstream(share / "applications" / (id + ".desktop")) << text;
    }
    void write() {
        // The reader holds the root folder open: empty it, never replace it.
        for (const auto& e : fs::directory_iterator(proc))
            if (e.is_directory()) fs::remove_all(e.path());
        for (const auto& [pid, p] : procs) {
            const fs::path d = proc / std::to_string(pid);
            fs::create_directories(d);
            std::ofstream(d / "stat") << pid << " (" << p.comm << ") S " << p.ppid << " " << pid << " " << pid
                                      << " 0 -1 4194304 0 0 0 0 " << p.utime << " " << p.stime
                                      << " 0 0 20 0 1 0 " << p.startTicks << " 1000 10\n";
            if (p.statm)
                std::ofstream(d / "statm") << "5000 " << p.resident << " " << p.shared << " 10 0 100 0\n";
            std::ofstream(d / "status") << "Name:\t" << p.comm << "\nUid:\t" << p.uid << "\t" << p.uid << "\t"
                                        << p.uid << "\t" << p.uid << "\nVmSwap:\t" << p.swapKiB << " kB\n";
            if (p.readBytes || p.writeBytes)
                std::ofstream(d / "io")
                    << "rchar: 1\nwchar: 2\nread_bytes: " << p.readBytes.value_or(0)
                    << "\nwrite_bytes: " << p.writeBytes.value_or(0) << "\ncancelled_write_bytes: 0\n";
            std::ofstream(d / "cgroup") << p.cgroup;
            if (p.exe) fs::create_symlink(*p.exe, d / "exe");
            if (p.cmdline) std::ofstream(d / "cmdline") << *p.cmdline;
        }
    }
    std::shared_ptr<ProcFsProcessTable> table() const {
        ProcessTableConfig config;
        config.procRoot = proc;
        config.currentUID = kOwn;
        config.clockTicksPerSecond = 100;
        return std::make_shared<ProcFsProcessTable>(config);
    }
    AppUsageSampler sampler(std::vector<std::string> languages = {}) {
        return AppUsageSampler(table(), {{share}, std::move(languages), static_cast<long>(kPage)});
    }
    static const AppUsage* find(const AppUsageSample& s, const std::string& name) {
        for (const auto& a : s.apps)
            if (a.name == name) return &a;
        return nullptr;
    }
};

std::string scope(const std::string& unit) {
    return "0::/user.slice/user-1000.slice/user@1000.service/app.slice/" + unit + "\n";
}

} // namespace

TEST_F(FakeProc, GroupsByAppUnitAncestorsOwnerAndName) {
    const std::string editor = scope("app-gnome-org.example.Editor-4242.scope");
    procs[100] = {
        .comm = "editor", .startTicks = 500, .resident = 300, .shared = 100, .swapKiB = 8, .cgroup = editor};
    procs[90] = {.comm = "editor-helper", .startTicks = 600, .resident = 10, .cgroup = editor}; // later start
    procs[110] = {.ppid = 100, .comm = "sh", .resident = 1}; // another unit, but a child of the app
    // Only the named systemd line tells on a hybrid tree whose unified side is unused.
    procs[200] = {.comm = "viewer",
                  .cgroup = "1:name=systemd:/user.slice/app-flatpak-org.example.Viewer-81.scope\n0::/\n"};
    procs[300] = {.uid = 0, .comm = "cron", .resident = 50};
    procs[310] = {.uid = 0, .comm = "root-in-app", .cgroup = editor};
    procs[400] = {.comm = "Foo Helper", .resident = 2};
    procs[401] = {.comm = "Foo"};
    procs[500] = {.comm = "gone", .statm = false};
    procs[600] = {.comm = "mystery", .cgroup = scope("app-gnome-unknown.App-1.scope")};
    write();

    auto s = sampler({"de_DE.UTF-8"});
    const auto sample = s.sample(std::chrono::steady_clock::time_point(100s));
    EXPECT_EQ(sample.processCount, 10);
    EXPECT_EQ(sample.unmeasured, 1);
    EXPECT_FALSE(sample.powerMeasured);
    EXPECT_EQ(sample.seconds, 0);

    std::map<std::string, std::vector<std::int32_t>> members;
    for (const auto& a : sample.apps)
        for (const auto& p : a.procs)
            members[a.name].push_back(p.pid);
    const std::map<std::string, std::vector<std::int32_t>> want{
        {"Bearbeiter", {90, 100, 110, 310}},
        {"Viewer", {200}},
        {"System", {300}},
        {"Foo", {400, 401}},
        {"mystery", {600}},
    };
    EXPECT_EQ(members, want);

    const auto* app = find(sample, "Bearbeiter");
    ASSERT_TRUE(app);
    EXPECT_EQ(app->bundleID, "org.example.Editor");
    EXPECT_EQ(app->mainPID, 100); // the earliest member, not the lowest pid
    EXPECT_EQ(app->processes, 4);
    EXPECT_EQ(app->memory, (200 + 10 + 1) * kPage + 8 * 1024);
    for (const auto& p : app->procs)
        EXPECT_EQ(p.isMain, p.pid == 100) << p.pid;
    EXPECT_EQ(find(sample, "Viewer")->bundleID, "org.example.Viewer");
    EXPECT_EQ(find(sample, "System")->bundleID, std::nullopt);
    EXPECT_EQ(find(sample, "Foo")->mainPID, std::nullopt);

    // First pass: nothing to compare with.
    for (const auto& a : sample.apps) {
        EXPECT_EQ(a.cpu, 0);
        EXPECT_EQ(a.cpuSeconds, 0);
        EXPECT_EQ(a.power, 0);
    }
    EXPECT_TRUE(s.cpuByPID().empty());
    EXPECT_EQ(s.appOfPID().at(110), "Bearbeiter");
    EXPECT_FALSE(s.appOfPID().contains(500));
    EXPECT_TRUE(s.lastAt());

    EXPECT_EQ(s.icon(*app), "org.example.Editor");
    EXPECT_EQ(s.icon(*find(sample, "System")), "computer");
    EXPECT_EQ(s.icon(*find(sample, "Foo")), "utilities-terminal");
    EXPECT_EQ(s.icon(*find(sample, "Viewer")), "utilities-terminal"); // its entry has no Icon=
}

// A program run from memory has the memfd's name in its comm and executable
// link: it is named as it was started (argv[0]), and still joins the app of
// an ancestor.
TEST_F(FakeProc, AProgramRunFromAMemfdIsNamedAsItWasStarted) {
    const std::string memfd = "/memfd:sealed-0123456789 (deleted)";
    procs[100] = {.comm = "editor", .cgroup = scope("app-gnome-org.example.Editor-4242.scope")};
    procs[700] = {.comm = "memfd:sealed-01", .exe = memfd, .cmdline = std::string("/opt/x/runner\0--serve\0", 22)};
    procs[701] = {.comm = "memfd:sealed-01", .exe = memfd}; // arguments unreadable
    procs[702] = {.ppid = 100, .comm = "memfd:sealed-01", .exe = memfd, .cmdline = std::string("helper\0", 7)};
    procs[703] = {.comm = "ordinary-long-n", .exe = "/usr/bin/ordinary-long-name"};
    write();

    auto s = sampler();
    const auto sample = s.sample(std::chrono::steady_clock::time_point(100s));
    std::map<std::int32_t, std::pair<std::string, std::string>> named; // pid -> (member, group)
    for (const auto& a : sample.apps)
        for (const auto& p : a.procs)
            named[p.pid] = {p.name, a.name};
    EXPECT_EQ(named[700], std::make_pair(std::string("runner"), std::string("runner")));
    EXPECT_EQ(named[701], std::make_pair(std::string("PID 701"), std::string("PID 701")));
    EXPECT_EQ(named[702], std::make_pair(std::string("helper"), std::string("Editor")));
    EXPECT_EQ(named[703], std::make_pair(std::string("ordinary-long-name"), std::string("ordinary-long-name")));
}

TEST_F(FakeProc, RatesCoverTheSecondsSinceThePreviousPass) {
    procs[10] = {
        .comm = "busy", .utime = 1000, .stime = 0, .resident = 10, .readBytes = 0, .writeBytes = 1000};
    procs[11] = {.comm = "idle", .utime = 5, .resident = 10, .readBytes = 0, .writeBytes = 0};
    procs[12] = {.comm = "reused", .startTicks = 100, .utime = 900, .resident = 10};
    procs[13] = {.comm = "sh", .utime = 1, .resident = 10};
    write();
    auto s = sampler();
    const auto t0 = std::chrono::steady_clock::time_point(100s);
    s.sample(t0);

    procs[10].utime += 150; // 1.5 s of CPU
    procs[10].stime += 50;  // + 0.5 s
    procs[10].readBytes = 8192;
    procs[10].writeBytes = 1000 + 4'000'000;
    procs[12] = {.comm = "reused", .startTicks = 700, .utime = 10, .resident = 10}; // a new process, same pid
    procs[13].comm = "node";                                                        // exec'd in place
    procs[13].utime += 4;
    write();
    const auto sample = s.sample(t0 + 4s);
    EXPECT_DOUBLE_EQ(sample.seconds, 4.0);

    const auto* busy = find(sample, "busy");
    ASSERT_TRUE(busy);
    EXPECT_DOUBLE_EQ(busy->cpu, 50.0); // 2 s of CPU over 4 s
    EXPECT_DOUBLE_EQ(busy->cpuSeconds, 2.0);
    EXPECT_DOUBLE_EQ(busy->diskRead, 2048.0);
    EXPECT_DOUBLE_EQ(busy->diskWrite, 1'000'000.0);
    EXPECT_DOUBLE_EQ(s.cpuByPID().at(10), 50.0);
    EXPECT_DOUBLE_EQ(s.cpuByPID().at(11), 0.0);
    // A new process under an old pid starts over: no rate from the old one's counters.
    EXPECT_EQ(find(sample, "reused")->cpu, 0);
    EXPECT_FALSE(s.cpuByPID().contains(12));
    EXPECT_TRUE(find(sample, "node"));
    EXPECT_FALSE(find(sample, "sh"));

    // A counter that went down gives 0 for that pass, never a huge rate.
    procs[10].readBytes = 0;
    procs[10].utime += 100;
    write();
    const auto third = s.sample(t0 + 6s);
    EXPECT_EQ(find(third, "busy")->diskRead, 0);
    EXPECT_DOUBLE_EQ(find(third, "busy")->cpu, 50.0);
}

TEST_F(FakeProc, AnEntryInstalledLaterIsFoundWithoutRestart) {
    procs[100] = {.comm = "late", .cgroup = scope("app-gnome-org.example.Late-1.scope")};
    write();
    auto s = sampler();
    const auto t0 = std::chrono::steady_clock::time_point(1000s);
    EXPECT_TRUE(find(s.sample(t0), "late"));
    entry("org.example.Late", "[Desktop Entry]\nType=Application\nName=Late App\n");
    EXPECT_TRUE(find(s.sample(t0 + 2s), "late")); // not looked for again at once
    EXPECT_TRUE(find(s.sample(t0 + 70s), "Late App"));
}

TEST_F(FakeProc, AnEmptyTableGivesAnEmptySample) {
    write();
    auto s = sampler();
    const auto sample = s.sample();
    EXPECT_EQ(sample.processCount, 0);
    EXPECT_EQ(sample.unmeasured, 0);
    EXPECT_TRUE(sample.apps.empty());
}

TEST_F(FakeProc, AUnitIsReadAgainOnMovesInTheFirstMinuteThenAtMostOnceAMinute) {
    procs[100] = {.comm = "editor", .utime = 1, .resident = 10};
    write();
    auto s = sampler();
    const auto t0 = std::chrono::steady_clock::time_point(1000s);
    EXPECT_TRUE(find(s.sample(t0), "editor"));

    // The desktop places the fresh app in its unit just after starting it.
    procs[100].cgroup = scope("app-gnome-org.example.Editor-7.scope");
    procs[100].utime += 1;
    write();
    EXPECT_TRUE(find(s.sample(t0 + 2s), "Editor"));

    // Long after: a move is seen, but the next minute's moves reuse it.
    procs[100].cgroup = scope("app-gnome-org.example.Viewer-7.scope");
    procs[100].utime += 1;
    write();
    EXPECT_TRUE(find(s.sample(t0 + 100s), "Viewer"));
    procs[100].cgroup = scope("app-gnome-org.example.Editor-7.scope");
    procs[100].utime += 1;
    write();
    EXPECT_TRUE(find(s.sample(t0 + 102s), "Viewer"));
    procs[100].utime += 1;
    write();
    EXPECT_TRUE(find(s.sample(t0 + 160s), "Editor"));
}

TEST_F(FakeProc, FootprintsAreReadAgainAfterCPUTimeOrHalfAMinute) {
    procs[10] = {.comm = "worker", .utime = 1, .resident = 100, .shared = 20};
    procs[11] = {.comm = "idle", .utime = 1, .resident = 50, .shared = 10, .swapKiB = 4};
    write();
    auto s = sampler();
    const auto t0 = std::chrono::steady_clock::time_point(1000s);
    s.sample(t0);

    procs[10].resident = 200;
    procs[10].utime += 1;
    procs[11].resident = 80;
    write();
    const auto second = s.sample(t0 + 2s);
    EXPECT_EQ(find(second, "worker")->memory, 180 * kPage);
    EXPECT_EQ(find(second, "idle")->memory, 40 * kPage + 4096); // idle: the footprint it had

    const auto later = s.sample(t0 + 30s);
    EXPECT_EQ(find(later, "idle")->memory, 70 * kPage + 4096);

    // Unreadable when it is looked at: unmeasured, as before.
    procs[11].statm = false;
    procs[11].utime += 1;
    write();
    const auto gone = s.sample(t0 + 32s);
    EXPECT_FALSE(find(gone, "idle"));
    EXPECT_EQ(gone.unmeasured, 1);
}

// The sampler's enumerator and the monitor's per-app sampler over one table
// share a tick's listing and stat reads: a process that starts between the
// two is seen by neither until the next pass.
TEST_F(FakeProc, OneListingServesTheEnumeratorAndTheAppsOfATick) {
    procs[100] = {.comm = "editor", .utime = 10};
    write();
    const auto shared = table();
    // Windows far wider than the tick's, so a slow machine still shares.
    constexpr auto window = std::chrono::hours(1);
    ProcessEnumerator enumerator(shared);
    AppUsageSampler apps(shared, {{share}, {}, static_cast<long>(kPage), window});
    const auto pids = [](const ProcessSnapshot& s) {
        std::vector<std::int32_t> out;
        for (const auto& [pid, r] : s.processes)
            out.push_back(pid);
        return out;
    };

    const auto first = enumerator.snapshot(Timestamp::now(), {.sharedWithin = window});
    procs[200] = {.comm = "late"};
    write();
    const auto firstApps = apps.sample();
    EXPECT_EQ(shared->passesTaken(), 1u);
    EXPECT_EQ(pids(first), std::vector<std::int32_t>{100});
    EXPECT_EQ(firstApps.processCount, 1);

    // The next tick, the monitor first this time; its reader's uid and
    // memory still come for the enumerator's own records.
    procs[100].utime = 30;
    write();
    const auto secondApps = apps.sample();
    const auto second = enumerator.snapshot(Timestamp::now(), {.details = true, .sharedWithin = window});
    EXPECT_EQ(shared->passesTaken(), 2u);
    EXPECT_EQ(secondApps.processCount, 2);
    EXPECT_EQ(pids(second), (std::vector<std::int32_t>{100, 200}));
    ASSERT_TRUE(second.countersOf(100));
    EXPECT_EQ(second.countersOf(100)->cpuTicks, 30u);
    EXPECT_EQ(second[100]->uid, kOwn);

    // A reader never gets a pass it has used: its rates need time between.
    EXPECT_EQ(apps.sample().processCount, 2);
    EXPECT_EQ(shared->passesTaken(), 3u);
    // A kill's last look lists afresh and leaves the shared pass alone.
    procs.erase(200);
    write();
    EXPECT_EQ(pids(enumerator.snapshot(Timestamp::now(), true)), std::vector<std::int32_t>{100});
    EXPECT_EQ(shared->passesTaken(), 3u);
}

// With settleNew, a process born after the first pass is left out of the pass
// that first lists it and nothing but its stat is read: one gone by the next
// pass never costs a statm, io or cgroup read. From its second pass on it is
// listed, its CPU rate from its first stat and its disk rates counting all it
// wrote since it started. A process seen again after a missed pass, but
// started long before, gets no disk rate from zero.
TEST_F(FakeProc, NewProcessesSettleForOnePass) {
    procs[10] = {.comm = "old", .utime = 5, .resident = 10};
    write();
    auto table = this->table();
    AppUsageSampler s(table, {{share}, {}, static_cast<long>(kPage), TablePass::tickWindow, true});
    const auto t0 = std::chrono::steady_clock::time_point(100s);
    const auto first = s.sample(t0);
    EXPECT_TRUE(find(first, "old")); // the first pass lists everything

    // Started after that pass (the fixture's boot time is 1700000000).
    const std::uint64_t nowTicks = (static_cast<std::uint64_t>(::time(nullptr)) + 1 - 1'700'000'000) * 100;

    procs[20] = {.comm = "writer", .startTicks = nowTicks, .utime = 10, .resident = 10};
    procs[20].writeBytes = 3000;
    procs[21] = {.comm = "brief", .startTicks = nowTicks, .statm = false}; // unreadable if looked at
    procs[22] = {.comm = "elder", .startTicks = 100, .utime = 1, .resident = 10};
    procs[22].writeBytes = 7'000'000;
    write();
    const auto second = s.sample(t0 + 2s);
    EXPECT_EQ(second.processCount, 4);
    EXPECT_EQ(second.unmeasured, 0); // "brief"'s statm was never asked for
    EXPECT_TRUE(find(second, "old"));
    EXPECT_FALSE(find(second, "writer"));
    EXPECT_FALSE(find(second, "brief"));
    EXPECT_FALSE(s.cpuByPID().contains(20));

    procs.erase(21);
    procs[20].utime += 100; // 1 s of CPU over 2 s
    procs[20].writeBytes = 9000;
    procs[22].writeBytes = 7'000'100;
    write();
    const auto third = s.sample(t0 + 4s);
    const auto* writer = find(third, "writer");
    ASSERT_TRUE(writer);
    EXPECT_DOUBLE_EQ(writer->cpu, 50.0);
    EXPECT_DOUBLE_EQ(writer->diskWrite, 4500.0);
    EXPECT_EQ(writer->memory, 10 * kPage);
    ASSERT_TRUE(find(third, "elder"));
    EXPECT_EQ(find(third, "elder")->diskWrite, 0);
    EXPECT_FALSE(find(third, "brief"));
}

// A child born between passes that has not run since starts in its parent's
// unit: its own cgroup is not read until it runs. One that runs reads its own
// at once (the desktop moves a fresh app just after starting it).
TEST_F(FakeProc, AnIdleNewChildSharesItsParentsUnitUntilItRuns) {
    procs[100] = {.comm = "editor",
                  .utime = 5,
                  .resident = 10,
                  .cgroup = scope("app-gnome-org.example.Editor-1.scope")};
    write();
    AppUsageSampler s(table(), {{share}, {}, static_cast<long>(kPage), TablePass::tickWindow, true});
    const auto t0 = std::chrono::steady_clock::time_point(100s);
    s.sample(t0);

    const std::uint64_t nowTicks = (static_cast<std::uint64_t>(::time(nullptr)) + 1 - 1'700'000'000) * 100;
    const std::string viewer = scope("app-gnome-org.example.Viewer-2.scope");
    procs[200] = {.ppid = 100, .comm = "waits", .startTicks = nowTicks, .resident = 10, .cgroup = viewer};
    procs[201] = {.ppid = 100, .comm = "starts", .startTicks = nowTicks, .resident = 10, .cgroup = viewer};
    write();
    s.sample(t0 + 2s); // both settle

    procs[201].utime += 10;
    write();
    const auto third = s.sample(t0 + 4s);
    EXPECT_EQ(s.appOfPID().find(200)->second, "Editor");
    EXPECT_EQ(s.appOfPID().find(201)->second, "Viewer");
    ASSERT_TRUE(find(third, "Viewer"));
    EXPECT_EQ(find(third, "Viewer")->processes, 1);

    procs[200].utime += 1;
    write();
    s.sample(t0 + 6s);
    EXPECT_EQ(s.appOfPID().find(200)->second, "Viewer");
}
