// A disk scan with tool lookups against the real npm and go, in a temporary
// home whose login files would leave a mark if any shell read them: the scan
// finds the tools on PATH, asks them in a private folder, and leaves the home
// as it found it; the answers are kept in the runtime folder for the next scan.
#include "HavlornCore/disk/DiskPaths.h"
#include "HavlornCore/disk/DiskScanner.h"
#include "HavlornCore/support/ChildProcess.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/support/ScopedEnvironment.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace havlorn {
namespace {

namespace fs = std::filesystem;

std::set<std::string> everythingUnder(const fs::path& root) {
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        found.insert(fs::relative(entry.path(), root).string());
    return found;
}

TEST(ToolLookupsLive, AScanWithLookupsLeavesTheHomeAsItWas) {
    if (!test::ChildProcess::which("npm")) HAVLORN_SKIP_OR_FAIL("npm is not installed");
    if (!test::ChildProcess::which("go")) HAVLORN_SKIP_OR_FAIL("go is not installed");
    test::TempDir temp;
    const fs::path home = fs::canonical(temp.path()) / "home";
    const fs::path runtime = fs::canonical(temp.path()) / "run";
    fs::create_directories(home / "code/app");
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    std::ofstream(home / "code/app/main.go") << "package main\n";
    for (const char* login : {".profile", ".bash_profile", ".bash_login", ".bashrc", ".zprofile", ".zshrc"})
        std::ofstream(home / login) << "touch \"$HOME/read-" << (login + 1) << "\"\n";
    const auto before = everythingUnder(home);

    test::ScopedEnvironment environment;
    environment.set("HOME", home.string());
    environment.set("XDG_RUNTIME_DIR", runtime.string());
    for (auto name : DiskPaths::environmentNames)
        environment.unset(std::string(name));
    for (const char* name :
         {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "TMPDIR"})
        environment.unset(name);

    const auto scan = [&] {
        const auto scanner = DiskScanner::live(LeftoverRuleSet::load(fs::read_symlink("/proc/self/exe")));
        return scanner.scan(DiskScanOptions(home.string(), DiskRules{}, true, {}, 1, Timestamp::now(), {}),
                            LivenessInput::nothingRunning(), DiskCache{});
    };
    EXPECT_TRUE(scan().complete);
    EXPECT_EQ(everythingUnder(home), before);

    // The answers wait in the runtime folder; the next scan asks no tool, so
    // it stores nothing.
    const fs::path answers = runtime / "havlorn" / std::string(ToolAnswerCache::fileName);
    struct stat first {};
    ASSERT_EQ(::stat(answers.c_str(), &first), 0);
    EXPECT_TRUE(scan().complete);
    struct stat second {};
    ASSERT_EQ(::stat(answers.c_str(), &second), 0);
    EXPECT_EQ(second.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
    EXPECT_EQ(second.st_mtim.tv_sec, first.st_mtim.tv_sec);
    EXPECT_EQ(everythingUnder(home), before);
}

} // namespace
} // namespace havlorn
