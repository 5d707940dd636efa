// The hog watch over real processes through the real sampler, with a CPU
// limit of 50 %: a muted app's busy process raises no alert, nor does the
// helper it starts after the sample that listed the app, while an unmuted
// burner, started after them, raises one. Each muted process's own CPU time,
// read between the ticks, shows it was over the limit long enough to alert.
#include "Havlorn/State/Sampler.h"

#include "HavlornCore/process/ProcessTableReader.h"
#include "HavlornCore/support/ChildProcess.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace havlorn {
namespace {

namespace fs = std::filesystem;

// User and system CPU seconds the process has used so far; none once it is gone.
std::optional<double> cpuSeconds(std::int32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    // Fields 3 to 13, then utime and stime (14 and 15).
    for (int i = 3; i <= 13; ++i)
        fields >> field;
    fields >> user >> system;
    return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

std::vector<std::int32_t> childrenOf(std::int32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<std::int32_t> out;
    std::int32_t child = 0;
    while (in >> child)
        out.push_back(child);
    return out;
}

// Bounds a wait for something that normally takes well under a second.
template <typename F> bool until(F done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

struct Burners {
    test::TempDir dir;
    fs::path appSupport = dir / "support";

    Burners() {
        fs::create_directories(appSupport);
        // The kernel names a process after the file it ran: links give the shells their names.
        for (const char* name : {"burner", "burner Helper", "loud"})
            fs::create_symlink("/bin/sh", dir / name);
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    Sampler::Config config() const {
        Sampler::Config c;
        c.reader = makeProcessTableReader(ProcessTableConfig::forCurrentUser());
        c.appSupport = appSupport;
        c.home = dir.path().string();
        return c;
    }

    SampleRequest request(MutedApps muted) const {
        SampleRequest r;
        r.context.currentUID = static_cast<std::uint32_t>(::getuid());
        r.context.ownPID = ::getpid();
        r.hogRules.enabled = true;
        r.hogRules.includeTerminalProcesses = true;
        r.hogRules.thresholds.cpuPercent = 50;
        r.muted = std::move(muted);
        return r;
    }
};

// The suite runs many tests at once, and a busy machine would hold the burners
// under the limit. Raising a process needs root (as in CI); elsewhere it keeps
// its share. Children it starts later inherit the raise.
void runAhead(std::int32_t pid) { ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), -10); }

const ProcessRecord* recordOf(const Sample& sample, std::int32_t pid) {
    const auto it = sample.snapshot.processes.find(pid);
    return it == sample.snapshot.processes.end() ? nullptr : &it->second;
}

bool alerted(const std::vector<Sample::Hog>& hogs, std::int32_t pid) {
    return std::any_of(hogs.begin(), hogs.end(),
                       [&](const Sample::Hog& h) { return h.alert.identity.pid == pid; });
}

} // namespace

TEST(MutedHogLive, AMutedAppAndItsLaterHelperRaiseNoAlertWhileAnUnmutedBurnerDoes) {
    Burners b;
    const auto go = (b.dir / "go").string();
    // Spins until told, then starts a busy helper and spins on.
    test::ChildProcess muted({b.path("burner"), "-c",
                              "while [ ! -e '" + go + "' ]; do :; done; '" + b.path("burner Helper") +
                                  "' -c 'while :; do :; done' & while :; do :; done"},
                             (b.dir / "burner.log").string());
    runAhead(muted.pid());
    Sampler sampler(b.config());

    // The sample that lists the app: its member by pid and start time, as the usage sampler gives it.
    auto first = sampler.sample(b.request({}));
    const auto* parent = recordOf(first, muted.pid());
    ASSERT_NE(parent, nullptr);
    AppUsage app;
    app.name = "burner";
    ProcUsage member;
    member.pid = parent->pid();
    member.startTime = parent->identity.startTime;
    app.procs = {member};
    const auto mutedApps = MutedApps::of({app}, {"burner"});
    ASSERT_EQ(mutedApps.processes.size(), 1u);

    std::ofstream(go).put('\n');
    std::int32_t helper = 0;
    ASSERT_TRUE(until([&] {
        const auto kids = childrenOf(muted.pid());
        if (!kids.empty()) helper = kids.front();
        return helper != 0;
    }));

    // Each muted process's run of ticks in which it used well over the limit,
    // measured here from /proc: the proof that it would have alerted unmuted.
    struct Watched {
        std::int32_t pid;
        double cpu = 0;
        int streak = 0;
    };
    std::vector<Watched> watched = {{muted.pid()}, {helper}};
    const auto now = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    double at = now();
    for (auto& w : watched)
        w.cpu = cpuSeconds(w.pid).value_or(0);
    const auto proven = [&] {
        return std::all_of(watched.begin(), watched.end(),
                           [](const Watched& w) { return w.streak > HogRules::strikes; });
    };
    std::vector<Sample::Hog> hogs;
    // A tick after the pacing process has used a fifth of a second more, so each one measures real work.
    const auto tick = [&](std::int32_t pacer) {
        const auto before = cpuSeconds(pacer);
        if (!before || !until([&] { return cpuSeconds(pacer).value_or(0) >= *before + 0.2; })) return false;
        const double then = now();
        for (auto& w : watched) {
            const double cpu = cpuSeconds(w.pid).value_or(0);
            w.streak = (cpu - w.cpu) / (then - at) > 0.75 ? w.streak + 1 : 0;
            w.cpu = cpu;
        }
        at = then;
        auto sample = sampler.sample(b.request(mutedApps));
        hogs.insert(hogs.end(), sample.hogAlerts.begin(), sample.hogAlerts.end());
        return true;
    };

    // The muted two burn alone first: with the unmuted burner beside them, a
    // machine of two cores could not give each of the three the share the proof needs.
    for (int ticks = 0; ticks < 300 && !proven(); ++ticks)
        ASSERT_TRUE(tick(muted.pid()));
    ASSERT_TRUE(proven()) << "the muted processes were never busy for long enough to tell";

    // Then an unmuted one under the same sampler, alone, so it has a core even on a small machine.
    muted.stop(1);
    watched.clear();
    test::ChildProcess loud({b.path("loud"), "-c", "while :; do :; done"}, (b.dir / "loud.log").string());
    runAhead(loud.pid());
    for (int ticks = 0; ticks < 300 && !alerted(hogs, loud.pid()); ++ticks)
        ASSERT_TRUE(tick(loud.pid()));
    EXPECT_TRUE(alerted(hogs, loud.pid())) << "the unmuted burner";
    EXPECT_FALSE(alerted(hogs, muted.pid())) << "the muted app's own process";
    EXPECT_FALSE(alerted(hogs, helper)) << "the helper it started after the listing sample";
}

} // namespace havlorn
