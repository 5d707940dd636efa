// Project discovery over a real fixture home (projects, a linked and a
// removed git worktree, personal media, the Trash, exclusions, hard links,
// claimed folders), checked against du; rule matching; and the Docker job.
#include "HavlornCore/disk/DiskScanner.h"
#include "HavlornCore/support/DuFigures.h"
#include "HavlornCore/support/GitFixture.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace havlorn {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, std::size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

// Independent figures from du: one sum per path, staying on one file system, in bytes of disk
// space used and not of file length. Folders' own blocks are included.
std::uint64_t du(const fs::path& path) { return test::du(path, "-sxB1"); }

// Loads the real rule set, found from the path of the running test program, so the rule ids
// checked below are those that are shipped. /proc makes this Linux only.
LeftoverRuleSet rules() { return LeftoverRuleSet::load(fs::read_symlink("/proc/self/exe")); }

// A temporary home with the job's cancel flag and progress. home is read from temp and progress
// from home, so their order matters.
struct DiscoveryFixture : ::testing::Test {
    test::TempDir temp;
    std::string home = temp.path().string();
    CancelFlag cancel;
    DiskScanner::Progress progress{home, {}};

    // With walkers, the folders found are measured by the others while the
    // discovery goes on.
    DiskScanner::JobOutput discover(DiskRules diskRules, const std::set<std::string>& claimed,
                                    std::int64_t walkers = 0) {
        const DiskScanOptions options(home, diskRules, false, {}, 8192, Timestamp::now(), {});
        // Trash, data and config folders are spelled out below the temporary home, which keeps the
        // result independent of the environment.
        const auto places =
            DiskScanner::homePlaces(home, home + "/.local/share/Trash", home + "/.local/share",
                                    home + "/.config", diskRules.includeProtectedFolders);
        // Zero walkers means a plain call on this thread without a pool, which gives the reference
        // the pooled runs are compared with.
        if (walkers == 0)
            return DiskScanner::discoveryJob(home, places, options, claimed, rules(), cancel, progress);
        diskscan::WalkerPool pool(walkers, cancel);
        // The discovery is itself a body and takes a slot, so with one walker it also has to do
        // the measuring. Waiting on get keeps the locals captured by reference alive until the
        // body has ended.
        return pool
            .blocking([&] {
                return DiskScanner::discoveryJob(home, places, options, claimed, rules(), cancel, progress,
                                                 &pool);
            })
            .get();
    }
};

TEST_F(DiscoveryFixture, FindsProjectsAndWorktreesAndCountsTheRestLikeDu) {
    // The first folders come in pairs: web has the package.json that makes its node_modules a
    // candidate, while notes lacks it. The project under a to g has one too, but lies too deep to
    // be looked at.
    writeFile(temp / "web" / "package.json", 10);
    writeFile(temp / "web" / "node_modules" / "lib" / "index.js", 30000);
    writeFile(temp / "notes" / "node_modules" / "x.js", 30000); // no package.json: context
    writeFile(temp / "a/b/c/d/e/f/g/deep" / "package.json", 10);
    writeFile(temp / "a/b/c/d/e/f/g/deep" / "node_modules" / "x.js", 30000); // too deep: context
    writeFile(temp / "py" / ".venv" / "pyvenv.cfg", 10);
    writeFile(temp / "py" / ".venv" / "lib" / "site.py", 20000);
    writeFile(temp / "Pictures" / "photo.jpg", 50000);
    writeFile(temp / ".local" / "share" / "Trash" / "files" / "old", 50000);
    writeFile(temp / "skipme" / "big", 50000);
    writeFile(temp / ".cache" / "pip" / "w", 50000);
    writeFile(temp / "docs" / "a.txt", 9000);
    // Two names for one file, which must be counted once, as du does. The link to /usr must not be
    // followed, or the balance at the end would be off by a whole system folder.
    fs::create_hard_link(temp / "docs" / "a.txt", temp / "docs" / "b.txt");
    fs::create_symlink("/usr", temp / "docs" / "usr-link");
    test::makeRepository(temp / "repo");
    test::git(temp / "repo", "worktree add -q ../linked");
    test::git(temp / "repo", "worktree add -q ../gone");
    // Deleting the folder by hand leaves its entry in the repository's git data. That entry is how
    // a worktree that no longer exists can still be found.
    fs::remove_all(temp / "gone");

    DiskRules diskRules;
    diskRules.excludePatterns = {"skipme"};
    // .cache is claimed by another job and skipme is excluded by the user, so both must be missing
    // from the items and from the context.
    const auto out = discover(diskRules, {home + "/.cache"});
    // The same, item for item, when other walkers measure what it finds.
    for (const std::int64_t walkers : {1, 4}) {
        auto shared = discover(diskRules, {home + "/.cache"}, walkers);
        auto alone = out;
        // Measurements may finish in any order when shared, so both sides are sorted by path
        // before the whole outputs are compared.
        for (auto* o : {&shared, &alone})
            std::sort(o->items.begin(), o->items.end(),
                      [](const auto& a, const auto& b) { return a.path < b.path; });
        EXPECT_EQ(shared, alone) << walkers;
    }

    std::map<std::string, const DiskScanner::RawItem*> items;
    std::uint64_t itemBytes = 0;
    for (const auto& item : out.items) {
        // Keyed by the path below the home. The pointers lead into out.items, which is left
        // unchanged from here on.
        items[item.path.substr(home.size())] = &item;
        itemBytes += item.measurement.bytes;
    }
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items.at("/web/node_modules")->rule.id, "node-modules-stale");
    EXPECT_EQ(items.at("/web/node_modules")->projectPath, home + "/web");
    EXPECT_EQ(items.at("/web/node_modules")->measurement.bytes, du(temp / "web" / "node_modules"));
    EXPECT_EQ(items.at("/py/.venv")->rule.id, "python-venv");
    EXPECT_EQ(items.at("/linked")->rule.id, "git-worktree");
    EXPECT_EQ(items.at("/linked")->mainRepoPath, home + "/repo");
    EXPECT_EQ(items.at("/gone")->rule.id, "git-worktree-stale");
    // A removed worktree has nothing left to measure. It is marked as a stale entry with 0 bytes
    // and still offered, despite the minimum size of 8192.
    EXPECT_TRUE(items.at("/gone")->staleEntry);
    EXPECT_EQ(items.at("/gone")->measurement.bytes, 0u);

    // Only personal media is reported as not scanned. The Trash, the excluded folder and the
    // claimed one are passed over without an entry.
    EXPECT_EQ(out.notScanned,
              (std::vector<NotScanned>{{home + "/Pictures", NotScanned::Reason::personalMedia}}));

    std::uint64_t contextBytes = 0;
    for (const auto& [key, figure] : out.context)
        contextBytes += figure.bytes;
    // The node_modules without a project is counted as the user's own files, under a key of two
    // components.
    EXPECT_EQ(out.context.at("notes/node_modules").category, DiskCategory::yourFiles);
    EXPECT_EQ(out.context.at(".local/share").category, DiskCategory::systemAndApps);
    // Everything but what is skipped, each hard link once, as du counts it.
    const std::uint64_t skipped =
        du(temp / "Pictures") + du(temp / ".local/share/Trash") + du(temp / "skipme") + du(temp / ".cache");
    // The strongest check of the test: items and context together equal du's figure for the home
    // minus the skipped folders. A folder counted twice, a followed link or a doubled hard link
    // would break it.
    EXPECT_EQ(contextBytes + itemBytes, du(temp.path()) - skipped);
}

TEST_F(DiscoveryFixture, ExtraRootsInsideTheHomeAreWalkedOnlyInsideSkippedPlaces) {
    writeFile(temp / "Pictures" / "shoot" / "node_modules" / "x", 20000);
    writeFile(temp / "Pictures" / "shoot" / "package.json", 1);
    writeFile(temp / "src" / "app" / "node_modules" / "x", 20000);
    writeFile(temp / "src" / "app" / "package.json", 1);
    DiskRules diskRules;
    // Pictures is normally skipped, so the shoot folder is reached only because it is named here.
    // ~/src and ~ are covered by the ordinary walk already, and the relative path adds nothing.
    diskRules.extraRoots = {"~/Pictures/shoot", "~/src", "~", "relative/path"};
    const auto out = discover(diskRules, {});
    // A multiset, because a plain set would hide a folder found twice, once by the home walk and
    // once through ~/src.
    std::multiset<std::string> found;
    for (const auto& item : out.items)
        found.insert(item.path.substr(home.size()));
    EXPECT_EQ(found, (std::multiset<std::string>{"/Pictures/shoot/node_modules", "/src/app/node_modules"}));
}

TEST(DiskScannerRules, NamePatternsAndProjectMatching) {
    const std::set<std::string> names = {"package.json", "Cargo.toml"};
    EXPECT_TRUE(DiskScanner::anyNameMatches({"Cargo.*"}, names));
    EXPECT_TRUE(DiskScanner::anyNameMatches({"*"}, names));
    // Even a lone star needs at least one name to match, so an empty folder does not count.
    EXPECT_FALSE(DiskScanner::anyNameMatches({"*"}, {}));
    EXPECT_FALSE(DiskScanner::anyNameMatches({"*.json"}, names)); // "*" only counts at the end
    EXPECT_TRUE(DiskScanner::anyNameMatches({"x", "package.json"}, names));

    LeftoverRule prefixed;
    prefixed.namePrefixes = std::vector<std::string>{"cmake-build-"};
    LeftoverRule container;
    container.names = std::vector<std::string>{".claude/worktrees"};
    DiskScanner::SiblingListing listing;
    const std::vector<LeftoverRule> set = {prefixed, container};
    // The result points into set, so comparing addresses shows which rule matched. It also means
    // that the list must outlive the result.
    EXPECT_EQ(DiskScanner::matchingProjectRule("/p/cmake-build-debug", "cmake-build-debug", "/p", true, set,
                                               listing),
              &set[0]);
    EXPECT_EQ(DiskScanner::matchingProjectRule("/p/cmake-build-debug", "cmake-build-debug", "/p", false, set,
                                               listing),
              nullptr); // files match by whole names only
    // The rule's name has two components, so the parent folder takes part in the match:
    // "worktrees" fits because it lies in ".claude".
    EXPECT_EQ(DiskScanner::matchingProjectRule("/r/.claude/worktrees", "worktrees", "/r/.claude", true, set,
                                               listing),
              &set[1]);

    // The patterns are filled in by a lambda called on the spot, so the options can be built
    // complete in one const declaration.
    const DiskScanOptions options("/home/u",
                                  [] {
                                      DiskRules r;
                                      r.excludePatterns = {"vendor", "work/archive*"};
                                      return r;
                                  }(),
                                  false, {}, 0, Timestamp::now(), {});
    // A pattern without a slash matches a name at any depth. One with a slash is matched against
    // the path below the home, and its final star takes any ending, so "work/archive*" covers
    // "work/archive-2020".
    EXPECT_TRUE(DiskScanner::isExcluded("/home/u/a/b/vendor", "vendor", "/home/u", options));
    EXPECT_TRUE(DiskScanner::isExcluded("/home/u/work/archive-2020", "archive-2020", "/home/u", options));
    EXPECT_FALSE(DiskScanner::isExcluded("/home/u/work/live", "live", "/home/u", options));
}

TEST(DiskScannerRules, OtherVolumesAreMountFoldersOutsideTheHome) {
    // The mount folders match by whole components, so "/mediax" is not one. A home that itself
    // lies on a mount is not another volume, but its neighbour "/mnt/data/other" is.
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"/media/usb/cache", "/home/u", true},    {"/mnt", "/home/u", true},
        {"/run/media/u/x", "/home/u", true},      {"/mediax/cache", "/home/u", false},
        {"/home/u/.cache", "/home/u", false},     {"/mnt/data/u/.cache", "/mnt/data/u", false},
        {"/mnt/data/other", "/mnt/data/u", true},
    };
    for (const auto& [path, home, other] : cases)
        EXPECT_EQ(DiskScanner::isOnOtherVolume(path, home), other) << path;
}

TEST(DiskScannerDocker, OneCandidatePerDockerRuleWithSomethingInIt) {
    const LeftoverRuleSet set = rules();
    // An empty answer stands for Docker not running, and gives that state and no candidates.
    const auto none =
        DiskScanner::dockerJob([](std::stop_token) { return std::optional<DockerDiskUsage>{}; }, set);
    EXPECT_EQ(none.second, DockerDiskState::notRunning);
    EXPECT_TRUE(none.first.items.empty());

    // Each group holds bytes, reclaimable bytes and a count. The unique size is the smaller of the
    // first two: 500 of {500, 900} for the build cache and 400 of {1000, 400} for the volumes.
    DockerDiskUsage figures;
    figures.unusedImages = {0, 0, 3};      // a count alone is enough
    figures.buildCache = {500, 900, 2};    // reclaimable above bytes: unique is bytes
    figures.stoppedContainers = {0, 0, 0}; // nothing
    figures.volumes = {1000, 400, 1};
    const auto [out, state] =
        DiskScanner::dockerJob([&](std::stop_token) { return std::optional(figures); }, set);
    EXPECT_EQ(state, DockerDiskState::running);
    std::map<std::string, Measurement> byPath;
    for (const auto& item : out.items)
        byPath[item.path] = item.measurement;
    // The stopped containers are all zero and yield no candidate, while the images qualify by
    // their count of 3 alone.
    ASSERT_EQ(byPath.size(), 3u);
    EXPECT_EQ(byPath.at("docker://images").files, 3);
    EXPECT_EQ(byPath.at("docker://buildCache").uniqueBytes, 500u);
    EXPECT_EQ(byPath.at("docker://volumes").uniqueBytes, 400u);
    // The state reflects whether figures arrived, not whether a rule used them, so an empty rule
    // set still reports running.
    EXPECT_EQ(
        DiskScanner::dockerJob([&](std::stop_token) { return std::optional(figures); }, LeftoverRuleSet{})
            .second,
        DockerDiskState::running);
}

} // namespace
} // namespace havlorn
