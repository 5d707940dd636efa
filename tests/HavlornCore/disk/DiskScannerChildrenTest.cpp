// Children walks over real folders (which entries become candidates under
// which rule, what goes to context, what another job claims), context keys,
// home categories and free space.
#include "HavlornCore/disk/DiskScanner.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>

namespace havlorn {
namespace {

namespace fs = std::filesystem;

// One fixed present for the whole run. Folder ages and the scan's own clock both derive from it,
// so time passing between the two cannot shift an age.
const Timestamp kNow = Timestamp::now();

void writeFile(const fs::path& path, std::size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

// Backdates a whole tree, so call it after the last write into it, since later writes would renew
// the times. lutimes changes a link itself and not its target. The iterator does not yield the
// starting folder, which is why that one is set separately at the end.
void age(const fs::path& dir, double days) {
    const double s = (kNow - days * 86400.0).secondsSince1970();
    const timeval times[2] = {{static_cast<time_t>(s), 0}, {static_cast<time_t>(s), 0}};
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        ::lutimes(entry.path().c_str(), times);
    ::lutimes(dir.c_str(), times);
}

LeftoverRule childrenRule(std::string id, DiskCategory category = DiskCategory::safeToClear) {
    LeftoverRule r;
    r.id = std::move(id);
    r.category = category;
    r.match = LeftoverRule::Match::children;
    r.clean.kind = CleanAction::Kind::trash;
    return r;
}

// The members depend on their order: home is read from temp, and progress is built from home.
// Moving them would use a member before it exists.
struct ChildrenFixture : ::testing::Test {
    test::TempDir temp;
    std::string home = temp.path().string();
    CancelFlag cancel;
    DiskScanner::Progress progress{home, {}};

    DiskScanOptions options(std::uint64_t minimum = 8192) const {
        return DiskScanOptions(home, DiskRules{}, false, {}, minimum, kNow, {});
    }
    // Runs one children walk. The claimed paths stand for folders that other jobs measure, and the
    // minimum is the size below which a folder is not offered.
    DiskScanner::JobOutput walk(const fs::path& root, const std::vector<LeftoverRule>& rules,
                                const std::set<std::string>& claimed = {}, std::uint64_t minimum = 8192) {
        return DiskScanner::walkChildren(root.string(), rules, claimed, options(minimum), cancel, progress);
    }
    // Keeps last path components only, as a set, so the checks depend neither on the temporary
    // folder's name nor on the walk order.
    static std::set<std::string> paths(const DiskScanner::JobOutput& out) {
        std::set<std::string> set;
        for (const auto& item : out.items)
            set.insert(fs::path(item.path).filename().string());
        return set;
    }
};

TEST_F(ChildrenFixture, AppCachesSkipDesktopCachesSmallFoldersAndWhatOthersClaim) {
    const fs::path cache = temp / ".cache";
    for (const char* name :
         {"big", "fontconfig", "mesa_shader_cache_db", "KDE-cache", "gnome-software", "xfce4"})
        writeFile(cache / name / "data", 20000);
    writeFile(cache / "small" / "data", 100);
    writeFile(cache / "loose-file", 20000);
    writeFile(cache / "pip" / "wheel", 20000);                 // a path job's folder
    writeFile(cache / "huggingface" / "hub" / "model", 20000); // holds another children root
    // pip is claimed itself, while huggingface merely contains a claimed folder. Both must be left
    // out entirely, since offering huggingface would take the other job's hub with it.
    const auto out = walk(cache, {childrenRule("app-caches")},
                          {(cache / "pip").string(), (cache / "huggingface" / "hub").string()}, 16384);
    EXPECT_EQ(paths(out), std::set<std::string>{"big"});
    ASSERT_EQ(out.context.size(), 1u);
    const auto& figure = out.context.at(".cache");
    EXPECT_EQ(figure.category, DiskCategory::safeToClear);
    // Five desktop caches, the small folder and the loose file, plus the root's own blocks;
    // nothing of pip or huggingface.
    const Measurement root = DiskWalker::measure(cache.string());
    // The walk reports nothing about the claimed folders, so their size is measured separately
    // here and taken off the whole.
    const std::uint64_t claimedBytes = DiskWalker::measure((cache / "pip").string()).bytes +
                                       DiskWalker::measure((cache / "huggingface").string()).bytes;
    // An exact balance: whatever is neither claimed nor offered has to be in the context figure,
    // so no byte is lost or counted twice.
    EXPECT_EQ(figure.bytes, root.bytes - claimedBytes - out.items[0].measurement.bytes);
}

TEST_F(ChildrenFixture, AgeRulesKeepRecentChatsInContextAndMarkTheNewest) {
    auto rule = childrenRule("claude-projects", DiskCategory::agentHistory);
    rule.olderThan = LeftoverRule::Age::agentHistory;
    const fs::path root = temp / "projects";
    // The rule's cut-off falls between 10 and 40 days, so a and b are old enough to offer and c is
    // not.
    for (const auto& [name, days] :
         std::vector<std::pair<std::string, double>>{{"a", 40}, {"b", 50}, {"c", 10}}) {
        writeFile(root / name / "chat.jsonl", 5000);
        age(root / name, days);
    }
    auto out = walk(root, {rule});
    EXPECT_EQ(paths(out), (std::set<std::string>{"a", "b"}));
    for (const auto& item : out.items)
        EXPECT_FALSE(item.isNewest) << item.path; // the newest (c) is too recent
    // c is not offered, but its space is still accounted for: its 5000-byte chat and the folders
    // around it end up in the context.
    EXPECT_GT(out.context.at("projects").bytes, 5000u);

    // With c gone, a at 40 days is the newest and gets the mark, although it is still offered.
    fs::remove_all(root / "c");
    out = walk(root, {rule});
    for (const auto& item : out.items)
        EXPECT_EQ(item.isNewest, item.path.ends_with("/a")) << item.path;
}

TEST_F(ChildrenFixture, DepthTwoRulesLookOneLevelDownAndPrefixesAreCaseSensitive) {
    auto deep = childrenRule("codex-sessions", DiskCategory::agentHistory);
    deep.childDepth = 2;
    // "Code Cache" matches this prefix and "code" does not, though both sit at the right depth.
    deep.childPrefix = "Code";
    const auto flat = childrenRule("flat");
    const fs::path root = temp / "sessions";
    writeFile(root / "2025" / "Code Cache" / "x", 20000);
    writeFile(root / "2025" / "code" / "x", 20000);
    writeFile(root / "Code top" / "x", 20000);
    // Two rules share one root here. "Code top" has the right prefix but lies one level too high
    // for the deep rule, and the flat rule yields nothing beside it either, so a single item
    // remains.
    const auto out = walk(root, {flat, deep});
    ASSERT_EQ(out.items.size(), 1u);
    EXPECT_EQ(out.items[0].path, (root / "2025" / "Code Cache").string());
    EXPECT_EQ(out.items[0].rule.id, "codex-sessions");
}

TEST_F(ChildrenFixture, NothingForMissingRootsOrSymlinkedOnes) {
    // A missing root gives an output equal to an empty one: no items, no context and no skipped
    // place reported.
    EXPECT_EQ(walk(temp / "missing", {childrenRule("r")}), DiskScanner::JobOutput{});
    writeFile(temp / "real" / "child" / "x", 20000);
    fs::create_directory_symlink(temp / "real", temp / "link");
    // child itself is an ordinary folder; the link lies above it. Checking the last component
    // alone would miss this.
    EXPECT_EQ(walk(temp / "link" / "child", {childrenRule("r")}), DiskScanner::JobOutput{});
}

TEST(DiskScannerContext, KeysAndCategories) {
    // A key keeps at most two components below the home, so deeper folders are summed together:
    // ".cache/pip/wheels/x" counts under ".cache/pip". Paths outside the home stay whole, and
    // "/home/uv" counts as outside because it only shares letters with "/home/u".
    const std::vector<std::tuple<std::string, std::string, DiskCategory>> cases = {
        {"/home/u", ".", DiskCategory::yourFiles},
        {"/home/u/.cache", ".cache", DiskCategory::systemAndApps},
        {"/home/u/.cache/pip/wheels/x", ".cache/pip", DiskCategory::systemAndApps},
        {"/home/u/src/app/deep", "src/app", DiskCategory::yourFiles},
        {"/home/u/.claude/projects", ".claude/projects", DiskCategory::agentHistory},
        {"/home/u/.lmstudio/models", ".lmstudio/models", DiskCategory::aiModels},
        {"/home/u/.docker/x", ".docker/x", DiskCategory::docker},
        {"/home/u/.config/Code", ".config/Code", DiskCategory::systemAndApps},
        {"/home/u/.var/app", ".var/app", DiskCategory::systemAndApps},
        {"/home/u/snap/firefox", "snap/firefox", DiskCategory::systemAndApps},
        {"/home/uv/x", "/home/uv/x", DiskCategory::yourFiles},
        {"/srv/data", "/srv/data", DiskCategory::yourFiles},
    };
    for (const auto& [path, key, category] : cases) {
        EXPECT_EQ(DiskScanner::contextKey(path, "/home/u"), key) << path;
        // The category is worked out from the key and not from the full path, so the first two
        // components have to be enough to decide it.
        EXPECT_EQ(DiskScanner::homeCategory(key), category) << path;
    }
}

TEST(DiskScannerFreeSpace, IsStatvfsAvailableBlocks) {
    test::TempDir temp;
    // The variable hides the namespace alias fs inside this test.
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(temp.path().c_str(), &fs), 0);
    const auto free = DiskScanner::freeSpace(temp.path().string());
    ASSERT_TRUE(free);
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. The cast makes the
    // product 64 bits wide even where these fields are narrower.
    const std::uint64_t expected = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
    // Other programs write meanwhile: within 64 MiB.
    EXPECT_LT(*free > expected ? *free - expected : expected - *free, 64u << 20);
    EXPECT_EQ(DiskScanner::freeSpace("/nonexistent/folder"), std::nullopt);
}

} // namespace
} // namespace havlorn
