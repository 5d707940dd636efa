// Whole scans of a temporary HOME whose caches the real tools filled offline
// (pip wheel of a local sdist, npm cache add of a local tarball, a venv made
// by python3 -m venv, a removed git worktree, a Hugging Face hub under
// ~/.cache): each is found once, under its rule, with du's bytes. Also the
// overlapping roots of app caches and the hub, a rule path that resolves to a
// relative one, other volumes, and a scan stopped before it starts.
#include "HavlornCore/disk/DiskPaths.h"
#include "HavlornCore/disk/DiskScanner.h"
#include "HavlornCore/process/ProcessEnumerator.h"
#include "HavlornCore/support/ChildProcess.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/support/DuFigures.h"
#include "HavlornCore/support/GitFixture.h"
#include "HavlornCore/support/ScopedEnvironment.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace havlorn {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, std::size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

std::uint64_t du(const fs::path& path) { return test::du(path, "-sxB1"); }

LeftoverRuleSet shippedRules() { return LeftoverRuleSet::load(fs::read_symlink("/proc/self/exe")); }

// The process's HOME points at a fixture and none of the path variables is
// set, so the tools see only the fixture, and answers are not kept past the
// scan; restored after.
class FixtureHome {
  public:
    explicit FixtureHome(const std::string& home) {
        environment_.set("HOME", home);
        for (auto name : DiskPaths::environmentNames)
            environment_.unset(std::string(name));
        environment_.unset("XDG_RUNTIME_DIR");
    }

  private:
    test::ScopedEnvironment environment_;
};

std::map<std::string, std::string> toolEnvironment(const std::string& home) {
    return {{"HOME", home},
            {"npm_config_update_notifier", "false"},
            {"npm_config_audit", "false"},
            {"PIP_NO_INDEX", "1"},
            {"PIP_DISABLE_PIP_VERSION_CHECK", "1"}};
}

void run(const std::vector<std::string>& argv, const std::string& home) {
    const auto [status, output] = test::ChildProcess::run(argv, 120, toolEnvironment(home));
    ASSERT_EQ(status, 0) << argv[0] << " " << argv[1] << ": " << output;
}

DiskScanOptions options(const std::string& home, bool lookups, std::uint64_t minimum = 1'000'000) {
    return DiskScanOptions(home, DiskRules{}, lookups, {}, minimum, Timestamp::now(), {});
}

TEST(DiskScannerLive, FindsWhatRealToolsLeftOnceWithDuBytes) {
    test::TempDir temp;
    const std::string home = fs::canonical(temp.path()).string();
    const FixtureHome env(home);

    // pip: a wheel built from a local sdist lands in ~/.cache/pip/wheels.
    const fs::path src = temp / "src" / "tinypkg-0.1";
    fs::create_directories(src);
    std::ofstream(src / "setup.py") << "from setuptools import setup\nsetup(name='tinypkg', version='0.1', "
                                       "py_modules=['tinypkg'])\n";
    std::ofstream(src / "tinypkg.py") << "x = 1\n";
    run({"/usr/bin/tar", "-C", (temp / "src").string(), "-czf",
         (temp / "src" / "tinypkg-0.1.tar.gz").string(), "tinypkg-0.1"},
        home);
    run({"/usr/bin/python3", "-m", "pip", "wheel", "--no-index", "--no-build-isolation", "--no-deps", "-w",
         (temp / "wheels").string(), (temp / "src" / "tinypkg-0.1.tar.gz").string()},
        home);
    // npm: a local tarball added to the cache.
    const fs::path npkg = temp / "npkg";
    fs::create_directories(npkg);
    std::ofstream(npkg / "package.json") << R"({"name":"tinynpm","version":"1.0.0"})";
    std::ofstream(npkg / "index.js") << "module.exports = 1;\n";
    run({"/usr/bin/tar", "-C", npkg.string(), "-czf", (temp / "tinynpm.tgz").string(), "--transform",
         "s,^\\.,package,", "."},
        home);
    run({"/usr/bin/npm", "cache", "add", (temp / "tinynpm.tgz").string(), "--offline"}, home);
    // A project venv, a removed worktree and a model hub inside the app caches.
    writeFile(temp / "proj" / "requirements.txt", 10);
    run({"/usr/bin/python3", "-m", "venv", "--without-pip", (temp / "proj" / ".venv").string()}, home);
    test::makeRepository(temp / "repo");
    test::git(temp / "repo", "worktree add -q ../feature");
    fs::remove_all(temp / "feature");
    writeFile(temp / ".cache" / "huggingface" / "hub" / "models--org--tiny" / "blobs" / "weights", 1'500'000);
    writeFile(temp / ".cache" / "huggingface" / "token", 40);
    writeFile(temp / ".cache" / "someapp" / "data", 1'200'000);
    writeFile(temp / ".cache" / "tinyapp" / "data", 100); // below the floor: context only

    const auto scanner = DiskScanner::live(shippedRules());
    const auto result = scanner.scan(options(home, true, 20'000), LivenessInput::nothingRunning(),
                                     DiskCache{}, {}, std::stop_token{});

    EXPECT_TRUE(result.complete);
    std::map<std::string, std::vector<const DiskItem*>> byPath;
    for (const auto& item : result.items)
        byPath[item.path].push_back(&item);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {home + "/.cache/pip", "pip-cache"},
        {home + "/.npm/_cacache", "npm-cache"},
        {home + "/proj/.venv", "python-venv"},
        {home + "/feature", "git-worktree-stale"},
        {home + "/.cache/huggingface/hub/models--org--tiny", "hf-cache"},
        {home + "/.cache/someapp", "app-caches"},
    };
    for (const auto& [path, rule] : expected) {
        const auto found = byPath.find(path);
        ASSERT_NE(found, byPath.end()) << path;
        ASSERT_EQ(found->second.size(), 1u) << path;
        const DiskItem& item = *found->second.front();
        EXPECT_EQ(item.ruleID, rule) << path;
        if (rule != "git-worktree-stale") {
            EXPECT_EQ(item.bytes, du(path)) << path;
        }
        EXPECT_TRUE(item.reasons.end() == std::find(item.reasons.begin(), item.reasons.end(),
                                                    "Couldn't ask npm where its cache is"));
    }
    // The hub's folder is not an app cache holding every model again.
    EXPECT_FALSE(byPath.contains(home + "/.cache/huggingface"));
    EXPECT_EQ(byPath.size(), expected.size());
    ASSERT_TRUE(result.trashBytes);
    EXPECT_EQ(*result.trashBytes, 0u);
    EXPECT_TRUE(result.freeBytes);
    EXPECT_EQ(result.rulesVersion, shippedRules().version);
}

LeftoverRule pathRule(std::string id, std::vector<std::string> paths) {
    LeftoverRule r;
    r.id = std::move(id);
    r.match = LeftoverRule::Match::path;
    r.safety = DiskSafety::safe;
    r.verified = true;
    r.paths = std::move(paths);
    r.clean.kind = CleanAction::Kind::trash;
    return r;
}

// A real process named cargo, building the fixture's project from outside
// it (--manifest-path), holds the project's fresh target folder; the same
// scan without it does not. Only that process is given to the guard: every
// build on the machine counts, and another one would be named first.
TEST(DiskScannerLive, ACargoBuildHoldsItsTargetFolder) {
    test::TempDir temp;
    const std::string home = fs::canonical(temp.path()).string();
    const FixtureHome env(home);
    writeFile(temp / "proj" / "Cargo.toml", 10);
    writeFile(temp / "proj" / "target" / "CACHEDIR.TAG", 10);
    writeFile(temp / "proj" / "target" / "debug" / "deps" / "libtiny.rlib", 1'200'000);
    // Run as a script, the process takes the script's name.
    const fs::path cargo = temp / "bin" / "cargo";
    fs::create_directories(cargo.parent_path());
    std::ofstream(cargo) << "#!/bin/sh\nsleep 600\n";
    fs::permissions(cargo, fs::perms::owner_all);
    test::ChildProcess build(
        {cargo.string(), "build", "--manifest-path", (temp / "proj" / "Cargo.toml").string()},
        (temp / "build.log").string());

    ProcessEnumerator enumerator;
    ProcessSnapshot snapshot;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            snapshot = enumerator.snapshot(Timestamp::now(), true);
            std::erase_if(snapshot.processes, [&](const auto& entry) { return entry.first != build.pid(); });
            // Its arguments too: a look inside its exec has the new name
            // and no arguments yet, which a later look reads.
            return !snapshot.processes.empty() && snapshot.processes.begin()->second.name == "cargo" &&
                   snapshot.processes.begin()->second.argv;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(20)))
        << "the build did not start";

    const auto scanner = DiskScanner::live(shippedRules());
    const auto targetOf = [&](const LivenessInput& liveness) -> std::optional<DiskItem> {
        for (const auto& item : scanner.scan(options(home, false), liveness, DiskCache{}).items)
            if (item.path == home + "/proj/target") return item;
        return std::nullopt;
    };
    const auto held = targetOf(LivenessInput(snapshot, std::set<std::string>{}, ::getuid()));
    ASSERT_TRUE(held);
    EXPECT_EQ(held->blocked, "cargo is building");
    const auto free = targetOf(LivenessInput::nothingRunning());
    ASSERT_TRUE(free);
    EXPECT_EQ(free->blocked, std::nullopt);
}

TEST(DiskScannerLive, RelativeAndOtherVolumePathsAreNeverMeasured) {
    test::TempDir temp;
    const std::string home = fs::canonical(temp.path()).string();
    // A folder the unresolved token would name relative to the working folder.
    writeFile(temp / "cwd" / "{TYPO}" / "cache" / "data", 50000);
    writeFile(temp / "cache" / "data", 50000);
    const fs::path before = fs::current_path();
    fs::current_path(temp / "cwd");

    LeftoverRuleSet set;
    set.version = 7;
    set.rules = {pathRule("typo", {"{TYPO}/cache"}),
                 pathRule("media", {"/media/usb/cache", "/run/media/u/x"}), pathRule("twice", {"~/cache"}),
                 pathRule("again", {"~/cache"})};
    const DiskScanner scanner(set, {}, nullptr);
    const auto result = scanner.scan(options(home, false), LivenessInput::nothingRunning(), DiskCache{});
    fs::current_path(before);

    std::vector<std::string> ids;
    for (const auto& item : result.items) {
        EXPECT_EQ(item.path, home + "/cache");
        ids.push_back(item.ruleID);
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"again", "twice"})); // a path named twice is two items
    EXPECT_EQ(result.notScanned,
              (std::vector<NotScanned>{{"/media/usb/cache", NotScanned::Reason::otherVolume},
                                       {"/run/media/u/x", NotScanned::Reason::otherVolume}}));
    EXPECT_EQ(result.docker, DockerDiskState::notRunning);
    EXPECT_EQ(result.rulesVersion, 7);
}

// A home on an overlay of two tmpfs layers (its files report their layer's
// device, its folders the overlay's) with a tmpfs mounted inside: the home is
// measured as du measures it without the mount, which is listed as another
// volume. Runs in a child with a private mount namespace.
TEST(DiskScannerLive, AHomeOnAnOverlayIsMeasuredAndAMountInsideIsNot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
    test::TempDir temp;
    const fs::path root = fs::canonical(temp.path());
    const fs::path lower = root / "lower", upper = root / "upper", home = root / "home";
    for (const auto& folder : {lower, upper, home})
        fs::create_directories(folder);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        std::string answer;
        const auto mounted = [&] {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return false;
            if (::mount("tmpfs", lower.c_str(), "tmpfs", 0, "size=8m") != 0 ||
                ::mount("tmpfs", upper.c_str(), "tmpfs", 0, "size=8m") != 0)
                return false;
            writeFile(lower / "code/app/src/main.c", 300'000);
            writeFile(lower / "notes.txt", 20'000);
            fs::create_directories(upper / "data");
            fs::create_directories(upper / "work");
            const std::string overlay = "lowerdir=" + lower.string() +
                                        ",upperdir=" + (upper / "data").string() +
                                        ",workdir=" + (upper / "work").string();
            if (::mount("overlay", home.c_str(), "overlay", 0, overlay.c_str()) != 0) {
                answer = "no overlay";
                return false;
            }
            writeFile(home / "code/app/src/new.c", 500'000);
            fs::create_directories(home / "disk");
            if (::mount("tmpfs", (home / "disk").c_str(), "tmpfs", 0, "size=8m") != 0) return false;
            writeFile(home / "disk/elsewhere", 700'000);
            return true;
        }();
        if (mounted) {
            const DiskScanner scanner(LeftoverRuleSet{}, {}, nullptr);
            const auto result =
                scanner.scan(options(home.string(), false, 1), LivenessInput::nothingRunning(), DiskCache{});
            std::uint64_t measured = 0;
            for (const auto& context : result.context)
                measured += context.bytes;
            for (const auto& item : result.items)
                measured += item.bytes;
            const bool listed =
                std::find(result.notScanned.begin(), result.notScanned.end(),
                          NotScanned{(home / "disk").string(), NotScanned::Reason::otherVolume}) !=
                result.notScanned.end();
            answer = std::to_string(measured) + " " +
                     std::to_string(test::duFigures({"--exclude=disk", home.string()}).at(0)) + " " +
                     std::to_string(listed);
        }
        [[maybe_unused]] const auto written = ::write(out[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string answer;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    ::waitpid(child, nullptr, 0);
    if (answer == "no overlay") GTEST_SKIP() << "this kernel mounts no overlay here";
    ASSERT_FALSE(answer.empty()) << "the child could not mount its file systems";
    std::uint64_t measured = 0, duBytes = 0;
    int listed = 0;
    std::istringstream(answer) >> measured >> duBytes >> listed;
    EXPECT_EQ(measured, duBytes);
    EXPECT_GE(measured, 820'000u);
    EXPECT_TRUE(listed);
}

TEST(DiskScannerLive, AStoppedScanReturnsAnIncompleteResult) {
    test::TempDir temp;
    const std::string home = fs::canonical(temp.path()).string();
    writeFile(temp / "cache" / "data", 50000);
    LeftoverRuleSet set;
    set.rules = {pathRule("cache", {"~/cache"})};
    bool dockerAsked = false;
    const DiskScanner scanner(
        set,
        [&](std::stop_token) {
            dockerAsked = true;
            return std::optional<DockerDiskUsage>{};
        },
        nullptr);
    std::stop_source stop;
    stop.request_stop();
    std::vector<DiskScanProgress> reports;
    const auto result = scanner.scan(
        options(home, false), LivenessInput::nothingRunning(), DiskCache{},
        [&](const DiskScanProgress& p) { reports.push_back(p); }, stop.get_token());
    EXPECT_FALSE(result.complete);
    EXPECT_TRUE(result.items.empty());
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(dockerAsked); // Docker is asked outside the walkers, stopped or not

    const auto full = scanner.scan(options(home, false), LivenessInput::nothingRunning(), DiskCache{},
                                   [&](const DiskScanProgress& p) { reports.push_back(p); });
    EXPECT_TRUE(full.complete);
    ASSERT_EQ(full.items.size(), 1u);
    EXPECT_FALSE(reports.empty());
}

// trash-put fills the home Trash (files/ and info/), which the scan measures
// with du's bytes; free space is statvfs's, as `stat -f` reports it.
TEST(DiskScannerLive, TrashFilledByTrashPutAndFreeSpaceAsStatReports) {
    const auto trashPut = test::ChildProcess::which("trash-put");
    if (!trashPut) {
        HAVLORN_SKIP_OR_FAIL("trash-put is missing (Debian package trash-cli)");
    }
    test::TempDir temp;
    const std::string home = fs::canonical(temp.path()).string();
    const FixtureHome env(home);
    writeFile(temp / "old" / "a.bin", 300'000);
    writeFile(temp / "old" / "b.bin", 70'000);
    run({*trashPut, (temp / "old").string()}, home);
    ASSERT_TRUE(fs::exists(temp / ".local/share/Trash/info/old.trashinfo"));

    LeftoverRuleSet set;
    const DiskScanner scanner(set, {}, nullptr);
    const auto result = scanner.scan(options(home, false), LivenessInput::nothingRunning(), DiskCache{});
    ASSERT_TRUE(result.trashBytes);
    EXPECT_EQ(*result.trashBytes, du(home + "/.local/share/Trash"));
    EXPECT_GE(*result.trashBytes, 370'000u);

    const auto [status, output] =
        test::ChildProcess::run({"/usr/bin/stat", "-f", "-c", "%a %S", home}, 10, {});
    ASSERT_EQ(status, 0) << output;
    unsigned long long blocks = 0, size = 0;
    ASSERT_EQ(std::sscanf(output.c_str(), "%llu %llu", &blocks, &size), 2) << output;
    ASSERT_TRUE(result.freeBytes);
    // Other processes write meanwhile: the same figure within 64 MiB.
    const double difference = double(*result.freeBytes) - double(blocks * size);
    EXPECT_LT(std::abs(difference), 64.0 * 1024 * 1024) << *result.freeBytes << " vs " << blocks * size;
}

} // namespace
} // namespace havlorn

namespace havlorn {
namespace {

// Desktop, Documents and Downloads (as user-dirs.dirs names them) are left
// out until the user includes them; an extra root inside one is walked all
// the same.
TEST(DiskScannerLive, DocumentsDesktopAndDownloadsNeedConsent) {
    test::TempDir temp;
    const std::string home = fs::canonical(temp.path()).string();
    const FixtureHome env(home);
    fs::create_directories(temp / ".config");
    std::ofstream(temp / ".config" / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desk\"\n"
                                                          "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
                                                          "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                                                          "XDG_MUSIC_DIR=\"$HOME\"\n";
    for (const char* project : {"Docs/p", "Docs/code/app", "Desk/q"}) {
        writeFile(temp / project / "package.json", 10);
        writeFile(temp / project / "node_modules" / "lib.js", 40000);
    }
    fs::create_directories(temp / "Downloads");
    fs::create_directories(temp / "Documents"); // not the one user-dirs.dirs names
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    for (const auto& entry : fs::recursive_directory_iterator(temp.path()))
        fs::last_write_time(entry.path(), old);

    const std::vector<NotScanned> consent = {{home + "/Desk", NotScanned::Reason::needsConsent},
                                             {home + "/Docs", NotScanned::Reason::needsConsent},
                                             {home + "/Downloads", NotScanned::Reason::needsConsent}};
    const struct {
        bool include;
        std::vector<NotScanned> notScanned;
        std::set<std::string> found;
    } cases[] = {
        {false, consent, {"/Docs/code/app/node_modules"}},
        {true, {}, {"/Desk/q/node_modules", "/Docs/code/app/node_modules", "/Docs/p/node_modules"}},
    };
    for (const auto& c : cases) {
        DiskRules rules;
        rules.includeProtectedFolders = c.include;
        rules.extraRoots = {"~/Docs/code"};
        const DiskScanner scanner(shippedRules(), {}, nullptr);
        const auto result = scanner.scan(DiskScanOptions(home, rules, false, {}, 1, Timestamp::now(), {}),
                                         LivenessInput::nothingRunning(), DiskCache{});
        std::set<std::string> found;
        for (const auto& item : result.items)
            if (item.path.ends_with("/node_modules")) {
                found.insert(item.path.substr(home.size()));
                EXPECT_EQ(item.ruleID, "node-modules-stale") << item.path;
            }
        EXPECT_EQ(result.notScanned, c.notScanned) << "include " << c.include;
        EXPECT_EQ(found, c.found) << "include " << c.include;
    }
}

} // namespace
} // namespace havlorn
