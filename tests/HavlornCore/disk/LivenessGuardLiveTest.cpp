// Real processes named as the build tools, as the process table shows them:
// scripts that sh runs, so the name is the script's and the command line
// starts with the shell. The guard counts each only while it builds, and the
// watchdogs know dpkg-buildpackage, whose process name is cut to 15 bytes,
// by its command line.
#include "HavlornCore/disk/LivenessGuard.h"
#include "HavlornCore/process/BuildTools.h"
#include "HavlornCore/process/ProcessEnumerator.h"
#include "HavlornCore/support/ChildProcess.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace havlorn;
namespace fs = std::filesystem;

// Each tool is a script that only sleeps, so the verdict rests on names and arguments alone, and
// the processes last long enough to be read from the table.
TEST(LivenessGuardLive, RealToolsCountOnlyWhileTheyBuild) {
    test::TempDir temp;
    const fs::path bin = temp / "bin";
    fs::create_directories(bin);
    for (const char* tool : {"cargo", "go", "java", "dpkg-buildpackage"}) {
        std::ofstream(bin / tool) << "#!/bin/sh\nsleep 600\n";
        // The execute bit is needed because the scripts are started directly by path.
        fs::permissions(bin / tool, fs::perms::owner_all);
    }
    struct Case {
        std::vector<std::string> argv;
        std::optional<std::string_view> tool;
    };
    const std::vector<Case> cases = {
        {{"cargo", "build", "--release"}, "cargo"},
        {{"cargo", "run"}, std::nullopt},
        {{"cargo", "watch", "-x", "run"}, std::nullopt},
        {{"go", "build", "./..."}, "go"},
        {{"go", "run", "./cmd/server"}, std::nullopt},
        {{"java", "-cp", "gradle-wrapper.jar", "org.gradle.wrapper.GradleWrapperMain", "assemble"}, "gradle"},
        {{"java", "-cp", "gradle-launcher.jar", "org.gradle.launcher.daemon.bootstrap.GradleDaemon", "8.5"},
         std::nullopt},
    };
    std::vector<std::unique_ptr<test::ChildProcess>> running;
    for (const auto& c : cases) {
        std::vector<std::string> argv = c.argv;
        // Only the copy gets the full path; the case keeps the short name, which is compared with
        // the process name below.
        argv[0] = (bin / argv[0]).string();
        running.push_back(std::make_unique<test::ChildProcess>(argv, (temp / "tool.log").string()));
    }
    const test::ChildProcess packaging({(bin / "dpkg-buildpackage").string(), "-us", "-uc"},
                                       (temp / "tool.log").string());

    ProcessEnumerator enumerator;
    ProcessSnapshot snapshot;
    // A child that has not yet run its script still shows another name, so both the name and a
    // command line of more than one word are awaited.
    const auto started = [&](pid_t pid, std::string_view name) {
        const auto* record = snapshot[pid];
        return record && record->name == name && record->argv && record->argv->size() > 1;
    };
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // The snapshot is kept outside the lambda, so the checks below use the very one in
            // which all tools were seen running.
            snapshot = enumerator.snapshot(Timestamp::now(), true);
            for (std::size_t i = 0; i < cases.size(); ++i)
                if (!started(running[i]->pid(), cases[i].argv[0])) return false;
            // The 17 bytes of dpkg-buildpackage are cut to these 15.
            return started(packaging.pid(), "dpkg-buildpacka");
        },
        std::chrono::seconds(30), std::chrono::milliseconds(20)))
        << "the tools did not start";

    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Each check gets a snapshot reduced to one process, so a verdict can't come from another
        // tool. The size check also shows that the process passed the filter for this user's uid.
        ProcessSnapshot one = snapshot;
        std::erase_if(one.processes, [&](const auto& entry) { return entry.first != running[i]->pid(); });
        const LivenessInput input(one, std::set<std::string>{}, ::getuid());
        ASSERT_EQ(input.processes.size(), 1u);
        EXPECT_EQ(LivenessGuard::buildTool(input.processes[0]), cases[i].tool) << cases[i].argv[1];
    }
    EXPECT_TRUE(BuildTools::isBuildCommand(snapshot[packaging.pid()]->argv));
}
