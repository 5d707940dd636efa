// Which processes the mute of an app covers: its sampled members by identity
// only, anything whose own or an ancestor's app unit settles to a muted
// desktop ID (a child started after the sample included), and, without a
// unit, helpers named after the app.
#include "HavlornCore/vitals/MutedApps.h"

#include <gtest/gtest.h>

#include <map>

using namespace havlorn;

namespace {

ProcessRecord record(std::int32_t pid, std::int32_t ppid, std::string name, std::uint64_t start = 1000) {
    ProcessRecord r;
    r.identity = ProcessIdentity{pid, start};
    r.ppid = ppid;
    r.name = std::move(name);
    return r;
}

AppUsage editor() {
    AppUsage a;
    a.name = "Editor";
    a.bundleID = "org.example.Editor";
    ProcUsage p;
    p.pid = 500;
    p.startTime = 1000;
    a.procs.push_back(p);
    return a;
}

} // namespace

TEST(MutedAppsTest, CoversMembersUnitsAncestorsAndHelpersButNotAReusedPid) {
    AppUsage other;
    other.name = "Browser";
    const auto muted = MutedApps::of({editor(), other}, {"Editor", "Gone App"});
    EXPECT_EQ(muted.desktopIDs, (std::set<std::string>{"org.example.Editor"}));
    EXPECT_EQ(muted.processes, (std::set<ProcessIdentity>{{500, 1000}}));

    const std::map<std::int32_t, std::string> cgroups = {
        {600, "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
              "app-gnome-org.example.Editor-4242.scope\n"},
        {700,
         "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-flatpak-org.other.App-1.scope\n"},
        {800, "0::/user.slice/user-1000.slice/session-2.scope\n"},
    };
    const auto cgroupOf = [&](std::int32_t pid) -> std::optional<std::string> {
        const auto it = cgroups.find(pid);
        return it == cgroups.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    std::vector<ProcessRecord> records = {
        record(500, 1, "editor"),       // a sampled member
        record(501, 1, "editor", 2000), // pid 500's number reused? no: another pid, no unit
        record(600, 1, "launcher"),     // in the muted app's unit
        record(601, 600, "sh"),
        record(602, 601, "worker"),              // a later child, two levels down
        record(700, 1, "other"),                 // another app's unit
        record(701, 700, "Editor Helper"),       // named like a helper but in another unit
        record(800, 1, "bash"),                  // a session without an app unit
        record(801, 800, "Editor Helper (GPU)"), // a helper by name
        record(802, 800, "Editorial"),
    };
    const ProcessSnapshot snapshot(Timestamp::fromSecondsSince1970(0), records);
    const std::map<std::int32_t, bool> want = {{500, true}, {501, false}, {600, true},  {601, true},
                                               {602, true}, {700, false}, {701, false}, {800, false},
                                               {801, true}, {802, false}};
    for (const auto& [pid, covered] : want)
        EXPECT_EQ(muted.covers(*snapshot[pid], snapshot, cgroupOf), covered) << pid;

    // The pid of a sampled member now held by a new process is not covered by identity.
    const ProcessSnapshot reused(Timestamp::fromSecondsSince1970(0), {record(500, 800, "editor", 9999)});
    EXPECT_FALSE(muted.covers(*reused[500], reused, cgroupOf));
    EXPECT_FALSE(MutedApps{}.covers(*snapshot[500], snapshot, cgroupOf)) << "nothing muted";
}
