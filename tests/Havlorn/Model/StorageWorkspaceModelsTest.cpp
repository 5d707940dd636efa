// The storage workspace's pure models: the sidebar's rows and figures, the
// recommendations' sections and empty texts, and the inspector's content.
#include "Havlorn/Model/Storage/DetailPaneModel.h"
#include "Havlorn/Model/Storage/Recommendations.h"
#include "Havlorn/Model/Storage/SidebarModel.h"
#include "HavlornCore/disk/DiskSize.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace havlorn {
namespace {

// The label is what follows the last slash; without a slash, find_last_of returns npos, npos + 1
// wraps to 0 and the whole path is used. The parameters are moved from first, so the later lines
// must read i.path and i.ruleID. Both sizes start out equal, meaning nothing is shared, and a test
// raises bytes to get a shared part.
DiskItem item(std::string path, DiskSafety safety, DiskCategory category, std::uint64_t unique,
              std::string rule = "pip-cache") {
    DiskItem i;
    i.ruleID = std::move(rule);
    i.path = std::move(path);
    i.id = i.ruleID + ":" + i.path;
    i.label = i.path.substr(i.path.find_last_of('/') + 1);
    i.tool = "pip";
    i.safety = safety;
    i.category = category;
    i.uniqueBytes = unique;
    i.bytes = unique;
    i.clean.kind = CleanAction::Kind::trash;
    i.verified = true;
    return i;
}

// Finds the nth row, counted from 0, with this title and header flag. The count goes down on
// matching rows alone, because && stops before nth-- for the others. The result refers into rows,
// so a temporary vector may be used just within the same full expression, as the calls on a fresh
// SidebarModel::rows() do.
const SidebarRow& rowTitled(const std::vector<SidebarRow>& rows, const std::string& title,
                            bool header = false, std::size_t nth = 0) {
    for (const auto& r : rows)
        if (r.title == title && r.header == header && nth-- == 0) return r;
    // ADD_FAILURE records the failure but doesn't leave the function, and a reference has to be
    // returned, so the first row stands in. This requires rows not to be empty.
    ADD_FAILURE() << "no row " << title;
    return rows.front();
}

TEST(SidebarModel, RowsBadgesAndSpokenTexts) {
    // Without a scan the fixed rows are all there already, in their final order, but carry no
    // badge. "Apps" and "Orphaned app files" are absent because no SidebarApps is passed.
    const auto none = SidebarModel::rows(std::nullopt);
    std::vector<std::string> titles;
    for (const auto& r : none) {
        titles.push_back(r.title);
        if (!r.header) {
            EXPECT_FALSE(r.badge) << r.title << " without a scan";
        }
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Overview", "Leftovers", "Safe to clear", "Review first",
                                                "Report only", "Categories", "Agent history", "Your files",
                                                "Build output", "Caches", "System and apps", "Docker",
                                                "AI models", "Not scanned", "History"}));
    EXPECT_EQ(rowTitled(none, "Overview").accessibleText, "Overview");
    // "Safe to clear" is the safety level's row alone; the caches' category has a name of its own.
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Safe to clear"), 1);
    EXPECT_EQ(rowTitled(none, "Safe to clear").section, StorageSection::of(DiskSafety::safe));
    EXPECT_EQ(rowTitled(none, "Caches").section, StorageSection::of(DiskCategory::safeToClear));

    DiskScanResult r;
    // The report-only item has 0 bytes, which separates two rules: a safety level shows a badge as
    // soon as it has an item, even "0 KB", while a category of no size shows none.
    r.items = {item("/h/a", DiskSafety::review, DiskCategory::buildOutput, 2'000'000),
               item("/h/b", DiskSafety::reportOnly, DiskCategory::docker, 0)};
    // The badge of "Not scanned" is the number of these entries, not a size.
    r.notScanned = {{"/h/Documents", NotScanned::Reason::needsConsent},
                    {"/h/Desktop", NotScanned::Reason::needsConsent},
                    {"/h/Downloads", NotScanned::Reason::needsConsent}};
    const auto rows = SidebarModel::rows(r);
    // An empty optional means no badge at all, which is a different result from the text "0 KB".
    const struct {
        std::string title;
        std::size_t nth;
        std::optional<std::string> badge;
    } cases[] = {
        {"Overview", 0, "0 KB"}, // a result without safe items still shows its total
        {"Safe to clear", 0, std::nullopt},
        {"Review first", 0, "2 MB"},
        {"Report only", 0, "0 KB"}, // a level with items of no size
        {"Build output", 0, "2 MB"},
        {"Docker", 0, std::nullopt}, // a category of no size
        {"Not scanned", 0, "3"},
        {"History", 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rowTitled(rows, c.title, false, c.nth).badge, c.badge) << c.title;
    // A size is spoken after the title in its own wording, which DiskSize::spoken supplies. Counts
    // are left out of the spoken text, so "Not scanned" stays bare despite its badge of 3.
    EXPECT_EQ(rowTitled(rows, "Review first").accessibleText, "Review first, " + DiskSize::spoken(2'000'000));
    EXPECT_EQ(rowTitled(rows, "Not scanned").accessibleText, "Not scanned");
    EXPECT_FALSE(
        std::any_of(rows.begin(), rows.end(), [](const SidebarRow& s) { return s.title == "Apps"; }));

    // The first figure is the badge of "Apps"; at 0 the row remains and loses its badge. For
    // "Orphaned app files" the third figure decides: 0 gives no badge, 2 gives one even though the
    // size shown is "0 KB".
    const auto withApps = SidebarModel::rows(r, SidebarApps{12, 0, 0});
    EXPECT_EQ(rowTitled(withApps, "Apps").badge, "12");
    EXPECT_EQ(rowTitled(withApps, "Apps").accessibleText, "Apps");
    EXPECT_FALSE(rowTitled(withApps, "Orphaned app files").badge) << "no group found";
    EXPECT_EQ(rowTitled(SidebarModel::rows(r, SidebarApps{0, 0, 2}), "Orphaned app files").badge, "0 KB");
    EXPECT_FALSE(rowTitled(SidebarModel::rows(r, SidebarApps{0, 0, 2}), "Apps").badge);
}

// Keeps the order of the group, so comparisons against it check sorting as well as content.
std::vector<std::string> paths(const RecommendationGroup& g) {
    std::vector<std::string> out;
    for (const auto& i : g.items)
        out.push_back(i.path);
    return out;
}

TEST(Recommendations, SectionsFiltersAndEmptyTexts) {
    DiskScanResult r;
    r.items = {item("/h/small", DiskSafety::safe, DiskCategory::safeToClear, 10),
               item("/h/big", DiskSafety::safe, DiskCategory::buildOutput, 900),
               item("/h/rev", DiskSafety::review, DiskCategory::buildOutput, 50),
               item("/h/rep", DiskSafety::reportOnly, DiskCategory::docker, 70)};
    // With 10 bytes against 900 this item would come second by size; the time set here has to lift
    // it to the top of its section.
    r.items[0].serverKilledAt = Timestamp::now(); // killed servers' folders come first
    // Stands in for the search: the model asks this predicate whether an item matches, so the
    // tests control hits and misses without relying on the search text.
    const auto everything = [](const DiskItem&) { return true; };

    // The four items cover three safety levels, hence three groups, with safe first and review
    // second. The first group's figure is 10 + 900 = 910 bytes over two items; the second holds
    // one item and must use the singular.
    const auto all = Recommendations::of(r, RecommendationFilter::all(), "", everything, 90);
    ASSERT_EQ(all.groups.size(), 3u);
    EXPECT_FALSE(all.emptyText);
    EXPECT_EQ(paths(all.groups[0]), (std::vector<std::string>{"/h/small", "/h/big"}));
    EXPECT_EQ(all.groups[0].figures(), "about " + DiskSize::text(910) + " \u00b7 2 items");
    EXPECT_EQ(all.groups[1].figures(), "about " + DiskSize::text(50) + " \u00b7 1 item");

    const auto build =
        Recommendations::of(r, RecommendationFilter::of(DiskCategory::buildOutput), "", everything, 90);
    // The category filter keeps the split by safety level but drops levels left without items: no
    // report-only item is build output, so two groups remain.
    ASSERT_EQ(build.groups.size(), 2u);
    EXPECT_EQ(build.groups[0].safety, DiskSafety::safe);
    EXPECT_EQ(paths(build.groups[0]), std::vector<std::string>{"/h/big"});
    EXPECT_EQ(build.groups[1].safety, DiskSafety::review);

    DiskScanResult noSafe;
    // Holds a review and a report-only item. Asking for safe items here has to give a different
    // text from asking an entirely empty result, because this scan did find something.
    noSafe.items = {r.items[2], r.items[3]};
    const DiskScanResult empty;
    const auto nothing = [](const DiskItem&) { return false; };
    // The results are held by reference, so r, noSafe and empty have to outlive this table. A
    // filter for one level keeps its group even when it is empty, hence 1 in the last column,
    // while the filter for everything yields no groups. The search text is quoted as typed, so two
    // spaces stay two spaces.
    const struct {
        const char* name;
        const DiskScanResult& result;
        RecommendationFilter filter;
        std::string search;
        std::function<bool(const DiskItem&)> matches;
        std::string text;
        std::size_t groups;
    } cases[] = {
        {"no safe items", noSafe, RecommendationFilter::of(DiskSafety::safe), "", everything,
         Recommendations::nothingSafeYet, 1},
        {"empty result, safe", empty, RecommendationFilter::of(DiskSafety::safe), "", everything,
         "Nothing here.", 1},
        {"no review items", empty, RecommendationFilter::of(DiskSafety::review), "", everything,
         "Nothing here.", 1},
        {"empty result, all", empty, RecommendationFilter::all(), "", everything, "Nothing here.", 0},
        {"search misses, all", r, RecommendationFilter::all(), "node", nothing,
         "Nothing matches \u201cnode\u201d.", 0},
        {"search misses, level", r, RecommendationFilter::of(DiskSafety::review), "  ", nothing,
         "Nothing matches \u201c  \u201d.", 1},
    };
    for (const auto& c : cases) {
        const auto got = Recommendations::of(c.result, c.filter, c.search, c.matches, 90);
        EXPECT_EQ(got.emptyText, c.text) << c.name;
        EXPECT_EQ(got.groups.size(), c.groups) << c.name;
        for (const auto& g : got.groups)
            EXPECT_EQ(g.figures(), "about 0 KB \u00b7 0 items") << c.name;
    }
}

TEST(Recommendations, FilterOfEachSection) {
    EXPECT_EQ(RecommendationFilter::forSection(StorageSection::of(DiskSafety::review)),
              RecommendationFilter::of(DiskSafety::review));
    EXPECT_EQ(RecommendationFilter::forSection(StorageSection::of(DiskCategory::docker)),
              RecommendationFilter::of(DiskCategory::docker));
    // notScanned is a DiskCategory like docker, yet its section has no recommendations filter. A
    // mapping that turned any category into a filter would fail here.
    for (const auto& s : {StorageSection::of(DiskCategory::notScanned), StorageSection::overview(),
                          StorageSection::history(), StorageSection::apps(), StorageSection::orphans()})
        EXPECT_FALSE(RecommendationFilter::forSection(s)) << toString(s);
}

TEST(DetailPaneModel, ContentPerKindOfItem) {
    const std::string home = "/home/dev";
    // 1.2 GB on disk with 800 MB unique leaves 400 MB shared, the three figures of the size text.
    // The project path is home itself, which must shorten to a bare "~", and the repo lies outside
    // home, so it has to appear in full.
    DiskItem trash = item(home + "/.cache/pip", DiskSafety::safe, DiskCategory::safeToClear, 800'000'000);
    trash.bytes = 1'200'000'000;
    trash.fileCount = 12345;
    trash.projectPath = home;
    trash.mainRepoPath = "/srv/repo";
    // An item that is removed by a command and not verified yet. Its one reason has to come before
    // the notice about verification, and its last fact has to mark the rule as unverified.
    DiskItem command = item(home + "/w", DiskSafety::review, DiskCategory::buildOutput, 5, "git-worktree");
    command.clean.kind = CleanAction::Kind::gitWorktreeRemove;
    command.mainRepoPath = home + "/repo";
    command.clean.note = "Uncommitted work is kept.";
    command.clean.terminalOnly = true;
    command.reasons = {"Branch merged"};
    command.verified = false;
    // The path is no file path, so the pane must show a name for it and report it as not on disk.
    // With a clean kind of none there is no command to preview, and the ifRemoved text takes that
    // place.
    DiskItem blocked = item("docker://images", DiskSafety::review, DiskCategory::docker, 0, "docker-images");
    blocked.clean.kind = CleanAction::Kind::none;
    blocked.ifRemoved = "Images are pulled again.";
    blocked.blocked = "A container uses it";
    blocked.bytes = 0;
    DiskItem chats = item(home + "/.claude/projects/-home-dev-web", DiskSafety::review,
                          DiskCategory::agentHistory, 9, "claude-projects");
    // Same category and safety as the item above, so these two can't be what brings up the chat
    // hint: the claude-projects item gets it and this one doesn't.
    DiskItem codex = item(home + "/.codex/sessions/2025", DiskSafety::review, DiskCategory::agentHistory, 9,
                          "codex-sessions");

    const auto t = DetailPaneModel::of(trash, home);
    EXPECT_EQ(t.commandHeading, "Action");
    EXPECT_FALSE(t.isCommand);
    EXPECT_EQ(t.preview, "Move to Trash: ~/.cache/pip");
    EXPECT_TRUE(t.reasons.empty()) << "no reasons, not blocked: no \"Why it's here\"";
    EXPECT_EQ(t.path, "~/.cache/pip");
    EXPECT_TRUE(t.onDisk);
    // Project and repo take positions 3 and 4 here because both paths are set on this item, and
    // the size is at 1. The checks go by index, so a fact added in front would shift them.
    EXPECT_EQ(t.facts.size(), 6u);
    EXPECT_EQ(t.facts[1], (std::pair<std::string, std::string>{"Size", DetailPaneModel::sizeText(trash)}));
    EXPECT_EQ(DetailPaneModel::sizeText(trash), "1.2 GB on disk, 800 MB unique, 400 MB shared");
    EXPECT_EQ(t.facts[3], (std::pair<std::string, std::string>{"Project", "~"}));
    EXPECT_EQ(t.facts[4], (std::pair<std::string, std::string>{"Repo", "/srv/repo"}));
    EXPECT_FALSE(t.chatHint);

    const auto c = DetailPaneModel::of(command, home);
    EXPECT_EQ(c.commandHeading, "Command");
    EXPECT_TRUE(c.isCommand);
    EXPECT_EQ(c.note, "Uncommitted work is kept.");
    EXPECT_TRUE(c.terminalOnly);
    EXPECT_EQ(c.reasons,
              (std::vector<DetailReason>{{DetailReason::Kind::reason, "Branch merged"},
                                         {DetailReason::Kind::unverified, DetailPaneModel::unverifiedText}}));
    EXPECT_EQ(c.facts.back().second, "git-worktree (not verified yet)");

    const auto b = DetailPaneModel::of(blocked, home);
    EXPECT_EQ(b.path, "Docker engine");
    EXPECT_FALSE(b.onDisk);
    EXPECT_EQ(b.figure, "0 KB");
    EXPECT_EQ(b.preview, "Images are pulled again.");
    EXPECT_EQ(b.commandHeading, "Command");
    EXPECT_FALSE(b.actionable);
    // The item is verified and has no reasons of its own, so the blocked notice, with its
    // "Blocked: " prefix, has to be the single entry.
    EXPECT_EQ(b.reasons,
              (std::vector<DetailReason>{{DetailReason::Kind::blocked, "Blocked: A container uses it"}}));
    // Equal sizes leave nothing shared, and the shared part is then dropped from the text instead
    // of reading 0 KB.
    EXPECT_EQ(DetailPaneModel::sizeText(blocked), "0 KB on disk, 0 KB unique");

    const auto k = DetailPaneModel::of(chats, home);
    EXPECT_EQ(k.chatHint, "Add this to ~/.claude/settings.json:");
    // The configuration folder comes out as an absolute path, while the hint shown to the user has
    // it shortened with "~".
    EXPECT_EQ(k.configDir, home + "/.claude");
    EXPECT_FALSE(DetailPaneModel::of(codex, home).chatHint);
    // An absent setting has a text of its own, which names the default, so it can't be mistaken
    // for a value that was set.
    EXPECT_EQ(DetailPaneModel::reading(std::nullopt), "Not set (Claude Code's default is 30 days)");
    EXPECT_EQ(DetailPaneModel::reading(14), "Now: 14 days");
}

} // namespace
} // namespace havlorn
