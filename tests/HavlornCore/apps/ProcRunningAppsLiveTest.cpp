/*
 * Checks how running processes are matched to apps. A hand-written /proc covers the sources of an
 * ID (sandbox info, cgroup unit names, the APPIMAGE variable), and a real child process confirms
 * that the last of these works on a live system. The remaining tests need no processes: they feed
 * hand-made process records to the rules for owning a folder, for display names and for belonging
 * to an app.
 */
#include "HavlornCore/apps/linux/ProcRunningApps.h"

#include "HavlornCore/apps/AppsFixture.h"
#include "HavlornCore/support/ChildProcess.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace havlorn;
using namespace havlorn::test;

namespace {

// One process of a fixture /proc: stat, status, cmdline, environ and cgroup.
void process(const std::string& proc, int pid, const std::string& comm, const std::string& environ,
             const std::string& cgroup) {
    const std::string dir = proc + "/" + std::to_string(pid);
    // Follows the kernel's field order: the name in parentheses, state S, parent 1, and further on
    // a start time of 100 clock ticks after boot.
    writeFile(
        dir + "/stat",
        std::to_string(pid) + " (" + comm + ") S 1 " + std::to_string(pid) +
            " 1 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 100 1000 10 0 0 0 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n");
    // The real and effective user IDs are those of the test process, so the entries look like the
    // current user's own.
    writeFile(dir + "/status", "Name:\t" + comm + "\nUid:\t" + std::to_string(::getuid()) + "\t" +
                                   std::to_string(::getuid()) + "\t0\t0\n");
    // The kernel ends each argument with a NUL. It is appended as a one-character string because
    // adding the literal "\0" would add nothing.
    writeFile(dir + "/cmdline", comm + std::string(1, '\0'));
    writeFile(dir + "/environ", environ);
    writeFile(dir + "/cgroup", cgroup);
}

} // namespace

TEST(RunningApps, IDsFromFlatpakInfoAndAppUnitsOnAFixtureProc) {
    AppsFixture f;
    const std::string proc = f.root + "/proc";
    // Start times in the stat files count from boot, so btime is what turns them into absolute
    // times.
    writeFile(proc + "/stat", "cpu 1 2 3 4\nbtime 1700000000\n");
    process(proc, 10, "flat", "A=1", "0::/user.slice/app-flatpak-org.example.Flat-55.scope\n");
    // In a real /proc, root leads into the process's own file system, where flatpak places this
    // file for sandboxed apps.
    writeFile(proc + "/10/root/.flatpak-info", "[Application]\nname=org.example.Flat\nruntime=x\n");
    // The ID sits between the app-gnome- prefix and the trailing number: org.example.Editor. It is
    // accepted because the desktop entry written below puts it in the index; process 12 has the
    // same form but no entry.
    process(proc, 11, "editor", "A=1", "0::/user.slice/app-gnome-org.example.Editor-77.scope\n");
    process(proc, 12, "unknown", "A=1", "0::/user.slice/app-gnome-org.example.Unknown-78.scope\n");
    // The length is given because a plain C string would end at the first NUL. It counts 4 bytes
    // for X=1 and its NUL, 9 for APPIMAGE= and 29 for the path, 42 in all.
    process(proc, 13, "AppRun", std::string("X=1\0APPIMAGE=/h/Applications/Tool.AppImage\0", 42), "0::/\n");
    AppsFixture::entry(f.env.dataHome, "org.example.Editor.desktop",
                       "Type=Application\nStartupWMClass=editor-window\n");
    // The integration entry of the AppImage that process 13 runs.
    AppsFixture::entry(
        f.env.dataHome, "appimagekit_7-Tool.desktop",
        "Type=Application\nExec=/h/Applications/Tool.AppImage %U\nStartupWMClass=ToolWindow\n");

    f.env.procRoot = proc;
    ProcessTableConfig config;
    // Both the environment and the process table must point at the fixture. The index is built
    // afterwards, once the desktop entries exist on disk.
    config.procRoot = proc;
    config.currentUID = f.env.userID;
    ProcRunningApps apps(f.env.userID, std::make_shared<ProcFsProcessTable>(config),
                         DesktopIndex::build({f.env.dataHome}));
    std::map<int, RunningAppInfo> byPid;
    for (const auto& a : apps.runningApps())
        byPid[a.pid] = a;
    // Has to be fatal: operator[] below would silently create an empty record for a PID that was
    // not found.
    ASSERT_EQ(byPid.size(), 4u);
    EXPECT_EQ(byPid[10].bundleID, "org.example.Flat");
    EXPECT_EQ(byPid[11].bundleID, "org.example.Editor");
    EXPECT_EQ(byPid[12].bundleID, std::nullopt); // an app unit the index does not know
    EXPECT_EQ(byPid[13].path, "/h/Applications/Tool.AppImage");
    EXPECT_EQ(byPid[11].startupWMClass, "editor-window");
    // Process 13 has no app unit. Its window class comes from the integration entry whose Exec
    // names the same AppImage.
    EXPECT_EQ(byPid[13].startupWMClass, "ToolWindow");
    EXPECT_EQ(byPid[10].startupWMClass, std::nullopt);
    EXPECT_FALSE(byPid[13].canQuit);
    // The PID is made up and could belong to a real process on the host, so it matters that
    // terminate() declines it.
    EXPECT_FALSE(apps.terminate(byPid[13]));

    // Only the name inside [Application] counts, with the spaces around key and value trimmed. A
    // [Runtime] section alone gives no ID.
    EXPECT_EQ(ProcRunningApps::flatpakID("[Instance]\nname=x\n[Application]\n name = org.a.B \n"), "org.a.B");
    EXPECT_EQ(ProcRunningApps::flatpakID("[Runtime]\nname=org.a.Platform\n"), std::nullopt);
}

TEST(RunningApps, LiveProcessOfAnAppImageBelongsToIt) {
    AppsFixture f;
    const auto image = f.appImage("Applications/Tool.AppImage");
    // env sets the variable and then replaces itself with sleep, so the PID stays the same and
    // sleep's own environment carries APPIMAGE.
    ChildProcess sleeper({"env", "APPIMAGE=" + image, "sleep", "30"}, f.root + "/sleep.log");
    InstalledApp app;
    app.path = image;
    app.resolvedPath = image;
    app.bundleID = "appimage:Tool.AppImage";
    auto apps = ProcRunningApps::live(f.env);
    bool found = false;
    // env execs sleep; wait until the exec happened.
    test::waitUntil(
        [&] {
            // The name is compared as well because the same PID is still called env for a moment
            // after the start.
            for (const auto& r : apps->runningApps())
                if (r.pid == sleeper.pid() && r.belongs(app) && r.name == "sleep") found = true;
            return found;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(20));
    EXPECT_TRUE(found);
    EXPECT_TRUE(sleeper.running());
}

// An AppImage owns the folder named after its stem without version and architecture, so
// Editor-2.0-x86_64.AppImage owns Editor but not Editor-2.0-x86_64. IDs and window classes match
// whole, and case is ignored. An ordinary program's file name gives no claim, nor does an empty
// window class on an empty folder name.
TEST(RunningApps, MayOwnAFolderOfItsStemIDOrWindowClass) {
    const struct {
        RunningAppInfo app;
        std::string folder;
        bool owns;
    } cases[] = {
        {{1, "x", std::nullopt, "/h/Apps/Editor-2.0-x86_64.AppImage", false}, "Editor", true},
        {{1, "x", std::nullopt, "/h/Apps/Editor-2.0-x86_64.AppImage", false}, "editor", true},
        {{1, "x", std::nullopt, "/h/Apps/Editor-2.0-x86_64.AppImage", false}, "Editor-2.0-x86_64", false},
        {{1, "x", "appimage:Editor-2.0-x86_64.AppImage", std::nullopt, false}, "Editor", true},
        {{1, "x", "org.example.Editor", "/usr/bin/editor", false}, "org.example.editor", true},
        {{1, "x", "org.example.Editor", "/usr/bin/editor", false},
         "editor",
         false}, // a process name is no owner
        {{1, "x", std::nullopt, "/usr/bin/ed", false, "Editor"}, "EDITOR", true},
        {{1, "x", std::nullopt, "/usr/bin/Editor", false}, "Editor", false},
        {{1, "x", std::nullopt, std::nullopt, false, ""}, "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.app.mayOwnFolderNamed(c.folder), c.owns)
            << c.app.path.value_or("-") << " " << c.app.bundleID.value_or("-") << " " << c.folder;
    // The kernel cuts process names to 15 characters, which leaves Editor-2.0-x86_ here. The full
    // name is recovered from the path.
    EXPECT_EQ((RunningAppInfo{1, "Editor-2.0-x86_", std::nullopt, "/h/Editor-2.0-x86_64.AppImage", false})
                  .displayName(),
              "Editor-2.0-x86_64");
    EXPECT_EQ((RunningAppInfo{1, "editor", std::nullopt, "/usr/bin/editor", false}).displayName(), "editor");
}

// A matching ID is enough even when the path lies elsewhere. Otherwise the path must match the
// app's given or resolved path; Foo.AppImage2 shows that a shared prefix does not count. With
// neither ID nor path nothing matches.
TEST(RunningApps, BelongsByIDOrPathInsideTheApp) {
    InstalledApp app;
    app.path = "/h/Apps/Foo.AppImage";
    app.resolvedPath = "/real/Foo.AppImage";
    app.bundleID = "appimage:Foo.AppImage";
    const std::pair<RunningAppInfo, bool> cases[] = {
        {{1, "x", "appimage:Foo.AppImage", "/elsewhere", false}, true},
        {{1, "x", std::nullopt, "/h/Apps/Foo.AppImage", false}, true},
        {{1, "x", std::nullopt, "/real/Foo.AppImage", false}, true},
        {{1, "x", std::nullopt, "/h/Apps/Foo.AppImage2", false}, false},
        {{1, "x", std::nullopt, std::nullopt, false}, false},
    };
    for (const auto& [info, want] : cases)
        EXPECT_EQ(info.belongs(app), want) << info.path.value_or("-");
}
